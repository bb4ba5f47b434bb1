#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "platform/settings.h"

namespace veska::settings {
namespace {

TEST(ReviewSettings, EnvironmentOverFileOverDefaults) {
  std::string pattern = (std::filesystem::temp_directory_path() / "veska-rs-XXXXXX").string();
  const std::string dir = ::mkdtemp(pattern.data());
  std::map<std::string, std::string> env;
  EnvLookup lookup = [&](const char* name) -> const char* {
    auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  };
  struct Case {
    const char* file;  // veska.conf text
    std::map<std::string, std::string> env;
    ReviewSettings expected;
    bool problem;
  } cases[] = {
      {"", {}, {20, 200, 0.9}, false},
      {"new_cards_per_day=5\nreviews_per_day=50\r\ndesired_retention=0.85\n",
       {},
       {5, 50, 0.85},
       false},
      {"new_cards_per_day=5\n", {{"VESKA_NEW_CARDS_PER_DAY", "7"}}, {7, 200, 0.9}, false},
      {"reviews_per_day=lots\ndesired_retention=1.5\n", {}, {20, 200, 0.9}, true},
      {"", {{"VESKA_NEW_CARDS_PER_DAY", "-1"}}, {20, 200, 0.9}, true},
  };
  for (const Case& c : cases) {
    std::ofstream(dir + "/veska.conf") << c.file;
    env = c.env;
    std::string problem;
    const ReviewSettings got = ReadReviewSettings(dir, lookup, &problem);
    EXPECT_EQ(got.new_cards_per_day, c.expected.new_cards_per_day) << c.file;
    EXPECT_EQ(got.reviews_per_day, c.expected.reviews_per_day) << c.file;
    EXPECT_DOUBLE_EQ(got.desired_retention, c.expected.desired_retention) << c.file;
    EXPECT_EQ(!problem.empty(), c.problem) << c.file << ": " << problem;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace veska::settings
