// The guard that speaks a screen's text: what it says for each speech status and text,
// F6-style repeats, and silence when it goes.
#include "patterns/spoken.h"

#include <gtest/gtest.h>

#include "tests/support/fake_speech.h"

namespace veska::testing {
namespace {

using Calls = std::vector<std::string>;

TEST(SpokenWhileOpenTest, SpeaksRepeatsAndSilencesOnlyWhatCanBeHeard) {
  struct Case {
    SpeechStatus status;
    std::string text;
    Calls calls;
  };
  const Case cases[] = {
      {SpeechStatus::kReady, "Hello", {"speak:Hello", "speak:Hello", "stop"}},
      {SpeechStatus::kStarting, "Hello", {"speak:Hello", "speak:Hello", "stop"}},
      {SpeechStatus::kOff, "Hello", {}},
      {SpeechStatus::kUnavailable, "Hello", {}},
      {SpeechStatus::kReady, "", {}},
  };
  for (const Case& c : cases) {
    FakeSpeech speech(c.status);
    {
      SpokenWhileOpen spoken(&speech, c.text);
      spoken.Again();
      EXPECT_EQ(speech.playing, c.calls.empty() ? "" : c.text);
    }
    EXPECT_EQ(speech.calls, c.calls) << static_cast<int>(c.status) << " '" << c.text << "'";
    EXPECT_EQ(speech.playing, "");
  }
  SpokenWhileOpen without_speech(nullptr, "Hello");  // a program without speech
  without_speech.Again();
}

}  // namespace
}  // namespace veska::testing
