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
      {"", {}, {std::nullopt, 80, false, 0.25, 0.9}, false},
      {"new_cards_per_day=5\nreviews_per_day=50\r\ndesired_retention=0.85\nrepeat_failed=on\n"
       "review_gain_floor=0.5\n",
       {},
       {5, 50, true, 0.5, 0.85},
       false},
      {"new_cards_per_day=5\n",
       {{"VESKA_NEW_CARDS_PER_DAY", "7"}},
       {7, 80, false, 0.25, 0.9},
       false},
      {"reviews_per_day=lots\ndesired_retention=1.5\nrepeat_failed=yes\n",
       {},
       {std::nullopt, 80, false, 0.25, 0.9},
       true},
      {"", {{"VESKA_NEW_CARDS_PER_DAY", "-1"}}, {std::nullopt, 80, false, 0.25, 0.9}, true},
      {"repeat_failed=off\n",
       {{"VESKA_REPEAT_FAILED", "on"}},
       {std::nullopt, 80, true, 0.25, 0.9},
       false},
  };
  for (const Case& c : cases) {
    std::ofstream(dir + "/veska.conf") << c.file;
    env = c.env;
    std::string problem;
    const ReviewSettings got = ReadReviewSettings(dir, lookup, &problem);
    EXPECT_EQ(got.new_cards_per_day, c.expected.new_cards_per_day) << c.file;
    EXPECT_EQ(got.reviews_per_day, c.expected.reviews_per_day) << c.file;
    EXPECT_EQ(got.repeat_failed, c.expected.repeat_failed) << c.file;
    EXPECT_DOUBLE_EQ(got.gain_floor, c.expected.gain_floor) << c.file;
    EXPECT_DOUBLE_EQ(got.desired_retention, c.expected.desired_retention) << c.file;
    EXPECT_EQ(!problem.empty(), c.problem) << c.file << ": " << problem;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace veska::settings
