// The review's and the speech's settings: each from its environment variable, else the
// learner's own, else veska.conf, else the default; a value out of range is refused with
// its range and the next source down gives the setting.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "platform/settings.h"

namespace veska::settings {
namespace {

// Googletest builds a new fixture for each test, so every test has its own directory and its
// settings file can't leak into another.
class ReviewSettingsTest : public ::testing::Test {
 protected:
  ReviewSettingsTest() {
    std::string pattern = (std::filesystem::temp_directory_path() / "veska-rs-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
  }
  ~ReviewSettingsTest() override { std::filesystem::remove_all(dir_); }

  // Runs the layers in the order the program's functions need: file and environment first, then
  // the learner's values on top. The learner ranks below the environment, so the second step must
  // leave a setting alone when a valid variable gave it.
  EffectiveSettings Read(const std::string& conf, const std::map<std::string, std::string>& env,
                         const std::map<std::string, std::string>& learner) {
    // Opening the stream truncates the file left by the previous row, and the temporary closes it
    // before the settings are read.
    std::ofstream(dir_ + "/veska.conf") << conf;
    const EnvLookup lookup = [&env](const char* name) -> const char* {
      auto it = env.find(name);
      return it == env.end() ? nullptr : it->second.c_str();
    };
    return WithLearnerValues(ReadStartSettings(dir_, lookup), learner);
  }

  std::string dir_;
};

TEST_F(ReviewSettingsTest, TheEnvironmentWinsOverTheLearnerOverTheFileOverTheDefault) {
  using S = SettingSource;
  // The refused flag covers the whole read, not the source that won: with "lots" in the
  // environment, the learner's 60 is used and the refusal is still reported.
  struct Case {
    const char* conf;
    std::map<std::string, std::string> env, learner;
    const char* name;
    std::string text;
    SettingSource source;
    bool refused;
  } cases[] = {
      {"", {}, {}, "reviews_per_day", "80", S::kDefault, false},
      {"reviews_per_day=50\n", {}, {}, "reviews_per_day", "50", S::kFile, false},
      {"reviews_per_day=50\n",
       {},
       {{"reviews_per_day", "60"}},
       "reviews_per_day",
       "60",
       S::kLearner,
       false},
      {"reviews_per_day=50\n",
       {{"VESKA_REVIEWS_PER_DAY", "70"}},
       {{"reviews_per_day", "60"}},
       "reviews_per_day",
       "70",
       S::kEnvironment,
       false},
      // A value refused leaves the setting to the source below it.
      {"reviews_per_day=50\n",
       {{"VESKA_REVIEWS_PER_DAY", "lots"}},
       {{"reviews_per_day", "60"}},
       "reviews_per_day",
       "60",
       S::kLearner,
       true},
      {"reviews_per_day=50\n",
       {},
       {{"reviews_per_day", "abc"}},
       "reviews_per_day",
       "50",
       S::kFile,
       true},
      {"reviews_per_day=100000\n", {}, {}, "reviews_per_day", "80", S::kDefault, true},
      {"", {}, {}, "new_cards_per_day", "20", S::kDefault, false},
      {"new_cards_per_day=auto\n", {}, {}, "new_cards_per_day", "auto", S::kFile, false},
      {"new_cards_per_day=5\n",
       {},
       {{"new_cards_per_day", "AUTO"}},
       "new_cards_per_day",
       "auto",
       S::kLearner,
       false},
      {"repeat_failed=off\n",
       {{"VESKA_REPEAT_FAILED", "on"}},
       {},
       "repeat_failed",
       "on",
       S::kEnvironment,
       false},
      {"speech=off\n", {}, {{"speech", " On "}}, "speech", "on", S::kLearner, false},
      {"speech_voice= en-us \n", {}, {}, "speech_voice", "en-us", S::kFile, false},
      {"speech_rate=1000\n", {}, {}, "speech_rate", "175", S::kDefault, true},
      {"speech_rate=140\n", {{"VESKA_SPEECH_RATE", ""}}, {}, "speech_rate", "140", S::kFile, false},
      // Not a learner's to set: its own value is passed over.
      {"desired_retention=0.8\n",
       {},
       {{"desired_retention", "0.5"}},
       "desired_retention",
       "0.8",
       S::kFile,
       false},
  };
  // Some rows show what isn't a refusal. An empty environment variable counts as unset, so the
  // file's 140 stands, and a learner's desired_retention is ignored silently. Accepted text is
  // normalised as well: " On " becomes "on".
  for (const Case& c : cases) {
    const EffectiveSettings got = Read(c.conf, c.env, c.learner);
    EXPECT_EQ(got.Text(c.name), c.text) << c.conf << " " << c.name;
    EXPECT_EQ(got.SourceOf(c.name), c.source) << c.conf << " " << c.name;
    EXPECT_EQ(!got.refused.empty(), c.refused) << c.conf << " " << c.name;
  }
  // The values reach the structures the review and the speech read.
  const EffectiveSettings got = Read("new_cards_per_day=auto\nspeech=off\nspeech_rate=300\n", {},
                                     {{"repeat_failed", "on"}, {"reviews_per_day", "7"}});
  // The word auto is held as an empty optional, so code that uses the limit must handle the
  // missing number. The last check below shows that the default is a real 20, not auto.
  EXPECT_EQ(got.review.new_cards_per_day, std::nullopt);
  EXPECT_EQ(got.review.reviews_per_day, 7);
  EXPECT_TRUE(got.review.repeat_failed);
  EXPECT_EQ(got.speech.mode, SpeechMode::kOff);
  EXPECT_EQ(got.speech.rate, 300);
  EXPECT_EQ(Read("", {}, {}).review.new_cards_per_day, 20);
}

TEST_F(ReviewSettingsTest, AValueOutOfRangeIsRefusedWithItsRange) {
  // The rows sit on both sides of the limits: 9999 new cards pass and 10000 don't, 99999 reviews
  // pass and 100000 don't. The expected text is the normalised form, so OFF is returned as off.
  struct Case {
    const char* name;
    const char* value;
    std::optional<std::string> checked;  // nullopt: refused
  } cases[] = {
      {"speech_rate", "1000", std::nullopt},
      {"speech_rate", "79", std::nullopt},
      {"speech_rate", "450", "450"},
      {"speech_rate", "120wpm", std::nullopt},
      {"new_cards_per_day", "abc", std::nullopt},
      {"new_cards_per_day", "-1", std::nullopt},
      {"new_cards_per_day", "10000", std::nullopt},
      {"new_cards_per_day", "auto", "auto"},
      {"new_cards_per_day", "0", "0"},
      {"new_cards_per_day", "9999", "9999"},
      {"reviews_per_day", "99999", "99999"},
      {"reviews_per_day", "100000", std::nullopt},
      {"reviews_per_day", "", std::nullopt},
      {"repeat_failed", "yes", std::nullopt},
      {"repeat_failed", "OFF", "off"},
      {"speech", "loud", std::nullopt},
      {"speech_voice", "en gb", std::nullopt},
      {"speech_voice", "en-us+f3", "en-us+f3"},
      {"desired_retention", "1.5", std::nullopt},
      {"review_gain_floor", "0.5", "0.5"},
  };
  for (const Case& c : cases) {
    const SettingInfo* setting = FindSetting(c.name);
    // An unknown name would give a null pointer, so the loop must stop before the pointer is
    // dereferenced.
    ASSERT_NE(setting, nullptr) << c.name;
    // This calls the check directly, without the layers. An empty reviews_per_day is refused here,
    // although an empty environment variable is simply passed over when settings are read.
    EXPECT_EQ(CheckSetting(*setting, c.value), c.checked) << c.name << "=" << c.value;
  }
  // The start of the trainer and veska-data name what was refused and its range.
  const EffectiveSettings got =
      Read("speech_rate=1000\n", {{"VESKA_NEW_CARDS_PER_DAY", "abc"}}, {{"speech", "loud"}});
  // Each source supplies one bad value, and the list keeps the order environment, file, learner.
  // The count is asserted first because the lines below index into the list.
  ASSERT_EQ(got.refused.size(), 3u);
  EXPECT_EQ(RefusalText(got.refused[0]),
            "VESKA_NEW_CARDS_PER_DAY=abc is refused: a number from 0 to 9999 or auto");
  EXPECT_EQ(RefusalText(got.refused[1]),
            "speech_rate=1000 in veska.conf is refused: a number from 80 to 450");
  EXPECT_EQ(RefusalText(got.refused[2]), "the learner's speech=loud is refused: on, off or auto");
  // The refusal points to the setting's own description, so a message in Russian can take its
  // range from the same place.
  EXPECT_EQ(got.refused[1].setting->range_ru, "от 80 до 450");
}

}  // namespace
}  // namespace veska::settings
