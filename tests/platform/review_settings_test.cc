#include "platform/review_settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace veska {
namespace {

TEST(ReviewSettingsTest, EnvironmentWinsOverTheFileAndBadValuesFallBack) {
  struct Case {
    const char* name;
    std::string conf;
    std::map<std::string, std::string> env;
    int new_per_day, reviews_per_day;
    double retention;
  };
  const Case cases[] = {
      {"defaults", "owner=abc\n", {}, 20, 200, 0.9},
      {"from the file, spaces around the names and values",
       "review_new_per_day = 5\r\nreview_per_day=50\n# "
       "review_retention=0.8\nreview_retention=0.85\n",
       {},
       5,
       50,
       0.85},
      {"the environment wins",
       "review_new_per_day=5\nreview_retention=0.85\n",
       {{"VESKA_REVIEW_NEW_PER_DAY", "7"}, {"VESKA_REVIEW_RETENTION", "0.95"}},
       7,
       200,
       0.95},
      {"an empty variable leaves the file's value",
       "review_per_day=30\n",
       {{"VESKA_REVIEW_PER_DAY", ""}},
       20,
       30,
       0.9},
      {"unreadable or out of range: the default",
       "review_new_per_day=-1\nreview_per_day=lots\nreview_retention=1.5\n",
       {},
       20,
       200,
       0.9},
      {"the ends of the ranges",
       "review_new_per_day=0\nreview_per_day=99999\nreview_retention=0.7\n",
       {},
       0,
       99999,
       0.7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string pattern = (std::filesystem::temp_directory_path() / "veska-rs-XXXXXX").string();
    const std::string dir = ::mkdtemp(pattern.data());
    std::ofstream(dir + "/veska.conf") << c.conf;
    const ReviewSettings s = ReadReviewSettings(dir, [&c](const char* name) -> const char* {
      auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    });
    EXPECT_EQ(s.new_per_day, c.new_per_day);
    EXPECT_EQ(s.reviews_per_day, c.reviews_per_day);
    EXPECT_DOUBLE_EQ(s.retention, c.retention);
    std::filesystem::remove_all(dir);
  }
}

}  // namespace
}  // namespace veska
