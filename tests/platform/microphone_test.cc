// The microphone through a private PulseAudio server whose source hears what the test
// says into it: espeak-ng's speech with silence after it is captured, ends on the silence
// and is heard by the recogniser; silence alone says nothing was said, and speech without
// end is cut; Stop ends an utterance early and the next one starts afresh; the silence wait
// is a setting; a missing server or source is reported.
// Skipped without the PulseAudio client library or the pulseaudio binary; the recogniser's
// part also without espeak-ng, PocketSphinx or its model.
#include "platform/microphone.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/speech.h"
#include "platform/speech_recognizer.h"
#include "platform/wav_file.h"
#include "tests/support/pulse_server.h"

namespace veska {
namespace {

using ::testing::HasSubstr;
using Samples = std::vector<std::int16_t>;
constexpr std::size_t kPerMs = 16;

Samples Silence(int ms) { return Samples(static_cast<std::size_t>(ms) * kPerMs, 0); }

Samples Join(std::initializer_list<Samples> parts) {
  Samples all;
  for (const Samples& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

struct Utterance {
  AudioInput::Read last = AudioInput::Read::kMore;
  std::string problem;
  Samples samples;
  int most_quiet_ms = 0;  // the longest quiet QuietMs told while reading
};

// Reads until the utterance ends or fails, giving up after `give_up_ms`.
// Reads until the utterance ends, giving up after `give_up_ms` of real time (a read
// returns as soon as samples come, so the reads are not counted).
Utterance ReadUtterance(AudioInput& input, int give_up_ms = 15000) {
  Utterance utterance;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(give_up_ms);
  while (std::chrono::steady_clock::now() < give_up) {
    utterance.last = input.ReadSome(utterance.samples, 50, &utterance.problem);
    utterance.most_quiet_ms = std::max(utterance.most_quiet_ms, input.QuietMs());
    if (utterance.last != AudioInput::Read::kMore) break;
  }
  return utterance;
}

class MicrophoneTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!MicrophoneLibraryPresent()) {
      why_not_ = new std::string("built without microphone input (libpulse-dev)");
      return;
    }
    std::string why_not;
    server_ = testing::PulseServer::Start(&why_not).release();
    if (server_ == nullptr) why_not_ = new std::string(why_not);
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
    delete why_not_;
    why_not_ = nullptr;
  }
  void SetUp() override {
    if (why_not_ != nullptr) GTEST_SKIP() << *why_not_;
    std::string problem;
    microphone_ = OpenMicrophone(server_->Env(), &problem);
    ASSERT_NE(microphone_, nullptr) << problem;
  }

  // espeak-ng's en-us voice at 16 kHz; empty (and the test skipped) without it.
  Samples Spoken(const char* text) {
    if (!SpeechLibraryPresent()) return {};
    SpeechSettings settings;
    settings.voice = "en-us";
    std::string problem;
    const auto audio = SynthesizeSpeech(settings, text, &problem);
    if (!audio) return {};
    return Resample(audio->samples, audio->sample_rate, kHearingSampleRate);
  }

  // What one test said and the microphone did not take is not heard by the next.
  void TearDown() override {
    if (microphone_) microphone_->Stop();
    if (server_ != nullptr) server_->Hush();
  }

  static testing::PulseServer* server_;
  static std::string* why_not_;
  std::unique_ptr<Microphone> microphone_;
};

testing::PulseServer* MicrophoneTest::server_ = nullptr;
std::string* MicrophoneTest::why_not_ = nullptr;

TEST_F(MicrophoneTest, CapturesAPhraseEndsOnTheSilenceAndIsHeard) {
  const Samples speech = Spoken("The train leaves at seven.");
  if (speech.empty()) GTEST_SKIP() << "no espeak-ng speech";
  std::string problem;
  ASSERT_TRUE(microphone_->Start(&problem)) << problem;
  server_->Say(Join({Silence(1000), speech, Silence(2000)}), 4);
  const Utterance heard = ReadUtterance(*microphone_);
  ASSERT_EQ(heard.last, AudioInput::Read::kEnded) << heard.problem;
  EXPECT_EQ(heard.problem, "");
  const MicrophoneProgress progress = microphone_->Progress();
  EXPECT_EQ(progress.state, EndOfSpeech::State::kEnded);
  // Handed over: from 300 ms before speech began to the end of the silence wait, and
  // nothing of the second of silence before nor of the silence after that.
  EXPECT_EQ(static_cast<std::int64_t>(heard.samples.size()),
            progress.decided_at - progress.first_handed_over);
  EXPECT_EQ(progress.speech_begin - progress.first_handed_over, 300 * 16);
  EXPECT_GT(heard.samples.size(), speech.size());
  EXPECT_LT(heard.samples.size(), speech.size() + 900 * kPerMs);
  EXPECT_LT(progress.captured,
            static_cast<std::int64_t>(1000 + 900) * 16 + static_cast<std::int64_t>(speech.size()));
  // The quiet after the phrase was told as it grew, up to just short of the wait.
  EXPECT_GE(heard.most_quiet_ms, 400);
  EXPECT_LT(heard.most_quiet_ms, EndOfSpeechLimits{}.silence_ms);
  EXPECT_EQ(microphone_->QuietMs(), 0);
  microphone_->Stop();

  std::string why_not;
  const auto recognizer =
      OpenSpeechRecognizer(RecognizerModelFolder(settings::ProcessEnvironment()), &why_not);
  if (!recognizer) GTEST_SKIP() << why_not;
  const std::string fsg =
      "FSG_BEGIN answer\nNUM_STATES 13\nSTART_STATE 0\nFINAL_STATE 1\n"
      "TRANSITION 0 2 1.0 the\nTRANSITION 2 3 1.0 train\nTRANSITION 3 4 1.0 leaves\n"
      "TRANSITION 4 5 1.0 at\nTRANSITION 5 1 1.0 seven\n"
      "TRANSITION 0 6 1.0 i\nTRANSITION 6 7 1.0 live\nTRANSITION 7 8 1.0 on\n"
      "TRANSITION 8 9 1.0 the\nTRANSITION 9 10 1.0 third\nTRANSITION 10 1 1.0 floor\n"
      "TRANSITION 0 11 1.0 the\nTRANSITION 11 12 1.0 shop\nTRANSITION 12 1 1.0 closed\n"
      "FSG_END\n";
  ASSERT_TRUE(recognizer->SetGrammar(fsg, {}, &problem)) << problem;
  // The best path is told during the utterance too.
  ASSERT_TRUE(recognizer->Begin(&problem)) << problem;
  recognizer->Feed(heard.samples);
  EXPECT_EQ(recognizer->Partial(), "the train leaves at seven");
  const auto words = recognizer->End(&problem);
  ASSERT_TRUE(words) << problem;
  EXPECT_EQ(*words, "the train leaves at seven");
}

TEST_F(MicrophoneTest, SilenceSaysNothingWasSaidAndEndlessSpeechIsCut) {
  std::string problem;
  ASSERT_TRUE(microphone_->Start(&problem)) << problem;
  server_->Say(Silence(6000), 8);
  const Utterance silent = ReadUtterance(*microphone_);
  EXPECT_EQ(silent.last, AudioInput::Read::kEnded);
  EXPECT_EQ(silent.problem, "nothing was said");
  EXPECT_TRUE(silent.samples.empty());
  EXPECT_EQ(microphone_->Progress().state, EndOfSpeech::State::kNothingSaid);
  microphone_->Stop();
  server_->Hush();

  const Samples speech = Spoken("Never put off till tomorrow what you can do today");
  if (speech.empty()) GTEST_SKIP() << "no espeak-ng speech";
  Samples endless = Silence(200);
  while (endless.size() < 17 * 16000) endless.insert(endless.end(), speech.begin(), speech.end());
  ASSERT_TRUE(microphone_->Start(&problem)) << problem;
  server_->Say(endless, 8);
  const Utterance cut = ReadUtterance(*microphone_);
  EXPECT_EQ(cut.last, AudioInput::Read::kEnded);
  EXPECT_EQ(cut.problem, "spoke for too long");
  const MicrophoneProgress progress = microphone_->Progress();
  EXPECT_EQ(progress.state, EndOfSpeech::State::kTooLong);
  EXPECT_EQ(progress.decided_at - progress.speech_begin, 15000 * 16);
  EXPECT_EQ(static_cast<std::int64_t>(cut.samples.size()),
            progress.decided_at - progress.first_handed_over);
}

TEST_F(MicrophoneTest, StopEndsAnUtteranceEarlyAndTheNextStartsAfresh) {
  const Samples speech = Spoken("I live on the third floor.");
  if (speech.empty()) GTEST_SKIP() << "no espeak-ng speech";
  std::string problem;
  ASSERT_TRUE(microphone_->Start(&problem)) << problem;
  server_->Say(Join({Silence(300), speech, speech, Silence(1000)}));  // in real time
  Samples samples;
  for (int waited = 0; waited < 5000 && samples.size() < 500 * kPerMs; waited += 20) {
    ASSERT_EQ(microphone_->ReadSome(samples, 20, &problem), AudioInput::Read::kMore) << problem;
  }
  ASSERT_GE(samples.size(), 500 * kPerMs);
  EXPECT_EQ(microphone_->Progress().state, EndOfSpeech::State::kSpeaking);
  const auto stop_began = std::chrono::steady_clock::now();
  microphone_->Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - stop_began, std::chrono::milliseconds(500));
  EXPECT_EQ(microphone_->ReadSome(samples, 10, &problem), AudioInput::Read::kFailed);
  server_->Hush();

  ASSERT_TRUE(microphone_->Start(&problem)) << problem;
  EXPECT_EQ(microphone_->Progress().captured, 0);
  server_->Say(Join({Silence(500), speech, Silence(1500)}), 4);
  const Utterance next = ReadUtterance(*microphone_);
  EXPECT_EQ(next.last, AudioInput::Read::kEnded) << next.problem;
  EXPECT_GT(next.samples.size(), speech.size());
}

TEST_F(MicrophoneTest, TheSilenceWaitIsASetting) {
  const Samples speech = Spoken("The shop is closed on Sundays.");
  if (speech.empty()) GTEST_SKIP() << "no espeak-ng speech";
  const struct {
    const char* setting;
    int wait_ms;
  } cases[] = {{"1200", 1200}, {"250", 250}, {"50", 500}, {"5s", 500}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    std::string problem;
    auto microphone =
        OpenMicrophone(server_->Env(testing::PulseServer::source(),
                                    {std::string("VESKA_HEAR_SILENCE_MS=") + c.setting}),
                       &problem);
    ASSERT_NE(microphone, nullptr) << problem;
    ASSERT_TRUE(microphone->Start(&problem)) << problem;
    server_->Say(Join({Silence(300), speech, Silence(1500)}), 8);
    EXPECT_EQ(ReadUtterance(*microphone).last, AudioInput::Read::kEnded);
    const MicrophoneProgress progress = microphone->Progress();
    EXPECT_EQ(progress.decided_at - progress.speech_end, c.wait_ms * 16);
    microphone->Stop();
    server_->Hush();
  }
}

TEST_F(MicrophoneTest, AMissingServerOrSourceIsReported) {
  const std::string nowhere = "unix:/nonexistent/veska/native";
  const settings::EnvLookup no_server = [&](const char* name) -> const char* {
    return std::string(name) == "PULSE_SERVER" ? nowhere.c_str() : nullptr;
  };
  std::string problem;
  EXPECT_EQ(OpenMicrophone(no_server, &problem), nullptr);
  EXPECT_THAT(problem, HasSubstr("no microphone (PulseAudio: "));
  problem.clear();
  EXPECT_EQ(OpenMicrophone(server_->Env("headset"), &problem), nullptr);
  EXPECT_THAT(problem, HasSubstr("no microphone headset (PulseAudio: "));
}

}  // namespace
}  // namespace veska
