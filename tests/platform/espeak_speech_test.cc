// The trainer's speech on the host's espeak-ng where the host has no audio output (as on
// a build machine): auto mode finds that out before it speaks and is unavailable; on mode
// speaks at once and reports what its output check found. Skipped where a sound card
// can be played on, or without the library.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/speech.h"

namespace veska {
namespace {

bool HasPlaybackDevice() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/snd", error)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("pcm") && name.ends_with("p")) return true;
  }
  return false;
}

// Waits, for 10 s at most, until `done` holds.
template <typename Done>
bool Eventually(Done done) {
  for (int tries = 0; tries < 1000 && !done(); ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

TEST(EspeakSpeechTest, WithoutAnAudioOutputOnSpeaksAndSaysNothingIsHeard) {
  if (!SpeechLibraryPresent()) GTEST_SKIP() << "built without espeak-ng";
  if (HasPlaybackDevice()) GTEST_SKIP() << "this host has a sound card";
  SpeechSettings settings;
  settings.mode = SpeechMode::kAuto;
  {
    const std::unique_ptr<Speech> speech = OpenSpeech(settings);
    ASSERT_TRUE(Eventually([&] { return speech->Status() != SpeechStatus::kStarting; }));
    EXPECT_EQ(speech->Status(), SpeechStatus::kUnavailable);
    EXPECT_NE(speech->Problem(), "");
  }
  settings.mode = SpeechMode::kOn;
  const std::unique_ptr<Speech> speech = OpenSpeech(settings);
  speech->Speak("Good morning");
  ASSERT_TRUE(Eventually([&] { return !speech->Problem().empty(); })) << "nothing reported";
  if (speech->Status() == SpeechStatus::kUnavailable) GTEST_SKIP() << speech->Problem();
  EXPECT_EQ(speech->Status(), SpeechStatus::kReady);  // and it still speaks
  EXPECT_EQ(speech->Problem(), "no audio output can be opened");
}

}  // namespace
}  // namespace veska
