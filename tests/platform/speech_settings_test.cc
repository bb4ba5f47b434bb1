// The speech settings from the environment and veska.conf.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "platform/speech.h"

namespace veska {
namespace {

namespace fs = std::filesystem;

// Each test gets its own directory, so a veska.conf from elsewhere cannot affect the defaults
// expected here.
class SpeechSettingsTest : public ::testing::Test {
 protected:
  SpeechSettingsTest() {
    std::string pattern = (fs::temp_directory_path() / "veska-speech-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
  }
  ~SpeechSettingsTest() override { fs::remove_all(dir_); }

  // Removes the file of the previous case first, so a null conf really means no file. The lookup
  // borrows env and hands out pointers into its strings, so the map must outlive the call.
  SpeechSettings Read(const std::map<std::string, std::string>& env, const char* conf) {
    fs::remove(dir_ + "/veska.conf");
    if (conf != nullptr) std::ofstream(dir_ + "/veska.conf") << conf;
    return ReadSpeechSettings(dir_, [&env](const char* name) -> const char* {
      auto it = env.find(name);
      return it == env.end() ? nullptr : it->second.c_str();
    });
  }

  std::string dir_;
};

TEST_F(SpeechSettingsTest, TheEnvironmentWinsOverTheFileAndBadValuesFallBack) {
  struct Case {
    std::map<std::string, std::string> env;
    const char* conf;  // nullptr: no file
    SpeechMode mode;
    std::string voice;
    int rate;
  };
  // The defaults are auto, en-gb and 175. A rate of 450 is taken but 451 and 79 fall back, as does
  // 120wpm, since the whole value must be a number. Spaces and a carriage return around a value
  // are dropped, ON matches in capitals, and an empty variable leaves the choice to the file.
  const Case cases[] = {
      {{}, nullptr, SpeechMode::kAuto, "en-gb", 175},
      {{},
       "owner=x\nspeech=off\r\nspeech_voice= en-us \nspeech_rate=140\n",
       SpeechMode::kOff,
       "en-us",
       140},
      {{{"VESKA_SPEECH", "ON"}, {"VESKA_SPEECH_VOICE", "en-029"}, {"VESKA_SPEECH_RATE", "300"}},
       "speech=off\nspeech_voice=en-us\nspeech_rate=140\n",
       SpeechMode::kOn,
       "en-029",
       300},
      {{{"VESKA_SPEECH", ""}}, "speech=on\n# speech=off\n", SpeechMode::kOn, "en-gb", 175},
      {{}, "speech=auto\nspeech=loud\n", SpeechMode::kAuto, "en-gb", 175},  // the last line
      {{}, "speech_rate=79\n", SpeechMode::kAuto, "en-gb", 175},
      {{}, "speech_rate=451\n", SpeechMode::kAuto, "en-gb", 175},
      {{}, "speech_rate=450\n", SpeechMode::kAuto, "en-gb", 450},
      {{}, "speech_rate=120wpm\nspeech_voice=\n", SpeechMode::kAuto, "en-gb", 175},
  };
  for (const Case& c : cases) {
    const SpeechSettings s = Read(c.env, c.conf);
    // A std::string cannot be built from a null pointer, hence the substitute text.
    const std::string trace = c.conf != nullptr ? c.conf : "(no file)";
    EXPECT_EQ(s.mode, c.mode) << trace;
    EXPECT_EQ(s.voice, c.voice) << trace;
    EXPECT_EQ(s.rate, c.rate) << trace;
  }
}

}  // namespace
}  // namespace veska
