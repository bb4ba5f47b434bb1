// The spoken answer ends early on a whole wording: once the learner has been quiet for a
// moment after a wording that no longer wording goes on from, the input is stopped and the
// answer judged; otherwise the input's own silence wait ends it. First with a scripted
// input and recogniser, then with the host's recogniser on espeak-ng's speech, where a
// pause at a full stop inside a phrase must not cut it and another phrase is still refused
// (skipped without the recogniser, its model or the synthesiser).
#include "procedures/spoken_answer.h"

#include <gtest/gtest.h>

#include <optional>

#include "learning/phrase_hearing.h"
#include "platform/audio_input.h"
#include "platform/end_of_speech.h"
#include "tests/procedures/hearing_fixture.h"
#include "tests/procedures/procedure_fixture.h"
#include "tests/support/fake_recognizer.h"

namespace veska::testing {
namespace {

using Samples = std::vector<std::int16_t>;
constexpr std::size_t kPiece = 160;  // 10 ms, as the microphone hands them over

const std::vector<std::string> kWordings = {
    "Thank you.", "Thank you very much.", "The train leaves at seven.",
    "I live on the third floor.", "Age is just a number. In my case, a very big one."};

// 10 ms a read: a second of speech, then quiet that ends the utterance after `wait_ms`.
class ScriptedInput : public AudioInput {
 public:
  bool Start(std::string*) override {
    reads = 0;
    stopped = false;
    return true;
  }
  Read ReadSome(Samples& samples, int, std::string*) override {
    ++reads;
    samples.insert(samples.end(), kPiece, 0);
    return QuietMs() >= wait_ms ? Read::kEnded : Read::kMore;
  }
  void Stop() override { stopped = true; }
  int QuietMs() const override { return reads > kSpeechReads ? (reads - kSpeechReads) * 10 : 0; }

  static constexpr int kSpeechReads = 100;
  int wait_ms = 500;
  int reads = 0;
  bool stopped = false;
};

// A recording as the microphone would give it: 10 ms a read, its level followed by the end
// of speech, ending when that has seen the silence wait after speech.
class DetectedRecording : public AudioInput {
 public:
  explicit DetectedRecording(Samples samples) : samples_(std::move(samples)) {}
  bool Start(std::string*) override {
    next_ = 0;
    detector_ = EndOfSpeech();
    ended_by_itself = false;
    return true;
  }
  Read ReadSome(Samples& samples, int, std::string* problem) override {
    const std::size_t end = std::min(samples_.size(), next_ + kPiece);
    const std::span<const std::int16_t> piece(samples_.data() + next_, end - next_);
    samples.insert(samples.end(), piece.begin(), piece.end());
    next_ = end;
    detector_.Feed(piece);
    if (!EndOfSpeech::Final(detector_.state()) && next_ < samples_.size()) return Read::kMore;
    ended_by_itself = true;
    if (detector_.state() != EndOfSpeech::State::kEnded) *problem = "did not end on silence";
    return detector_.state() == EndOfSpeech::State::kEnded ? Read::kEnded : Read::kFailed;
  }
  void Stop() override {}
  int QuietMs() const override {
    if (detector_.state() != EndOfSpeech::State::kSpeaking) return 0;
    return static_cast<int>((static_cast<std::int64_t>(next_) - detector_.speech_end()) / 16);
  }

  bool ended_by_itself = false;
  // Where the speech of the utterance ended, in ms from its start.
  std::int64_t SpeechEndMs() const { return detector_.speech_end() / 16; }

 private:
  Samples samples_;
  std::size_t next_ = 0;
  EndOfSpeech detector_;
};

class SpokenAnswerTest : public ProcedureTest {
 protected:
  SpokenAnswer::Result Listen(std::size_t expected) {
    return SpokenAnswer(program).Listen(kWordings, expected, {}, [](std::string_view) {});
  }
};

TEST_F(SpokenAnswerTest, OnlyAWholeWordingThatNothingGoesOnFromEndsTheAnswerEarly) {
  auto recognizer = std::make_shared<FakeRecognizer>();
  auto input = std::make_shared<ScriptedInput>();
  program.recognizer = recognizer;
  program.audio_input = input;
  const int early_reads = ScriptedInput::kSpeechReads + learning::kWholeWordingQuietMs / 10;
  const int full_reads = ScriptedInput::kSpeechReads + input->wait_ms / 10;
  const struct {
    std::optional<std::string> partial;  // the best path so far, all through the quiet
    int reads;
  } cases[] = {
      {"the train leaves at seven", early_reads},
      {"thank you very much", early_reads},
      {"thank you", full_reads},  // "very much" may be coming
      {"age is just a number", full_reads},
      {"the train leaves at seven ph_s", full_reads},
      {std::nullopt, full_reads},
  };
  for (const auto& c : cases) {
    recognizer->partial = [&](std::size_t) { return c.partial; };
    recognizer->heard = c.partial.value_or("");
    const SpokenAnswer::Result result = Listen(2);
    EXPECT_EQ(result.outcome, SpokenAnswer::Outcome::kHeard) << result.notice;
    EXPECT_EQ(input->reads, c.reads) << c.partial.value_or("(none)");
    EXPECT_TRUE(input->stopped);
    EXPECT_EQ(recognizer->fed, static_cast<std::size_t>(c.reads) * kPiece);
  }
}

// espeak-ng's en-us voice at 16 kHz, a second of silence before and after.
Samples Spoken(const std::string& text) {
  SpeechSettings settings;
  settings.voice = "en-us";
  std::string problem;
  const std::optional<SpeechAudio> audio = SynthesizeSpeech(settings, text, &problem);
  if (!audio) return {};
  Samples samples(kHearingSampleRate, 0);
  const Samples speech = Resample(audio->samples, audio->sample_rate, kHearingSampleRate);
  samples.insert(samples.end(), speech.begin(), speech.end());
  samples.resize(samples.size() + kHearingSampleRate, 0);
  return samples;
}

TEST_F(SpokenAnswerTest, TheHostRecognizerEndsEarlyWithoutCuttingAPhraseOrTakingAnother) {
  std::string reason;
  program.recognizer = SharedRecognizer(&reason);
  if (!program.recognizer) GTEST_SKIP() << reason;
  const std::optional<std::size_t> none;
  const struct {
    std::string said;
    std::size_t expected;
    std::optional<std::size_t> heard;
    bool early;  // ended before the silence wait was over
  } cases[] = {
      {kWordings[2], 2, 2, true},
      {kWordings[3], 3, 3, true},
      {kWordings[4], 4, 4, true},  // the pause at its full stop does not cut it
      {kWordings[2], 3, 2, true},  // another phrase is heard as itself, not as the answer
      {kWordings[4], 2, 4, true},
      {"Where is the nearest bus stop?", 2, none, false},  // no phrase of the dictionary
  };
  for (const auto& c : cases) {
    const Samples samples = Spoken(c.said);
    ASSERT_FALSE(samples.empty()) << "no espeak-ng speech";
    auto input = std::make_shared<DetectedRecording>(samples);
    program.audio_input = input;
    const SpokenAnswer::Result result = Listen(c.expected);
    SCOPED_TRACE(c.said + " for " + kWordings[c.expected]);
    ASSERT_EQ(result.outcome, SpokenAnswer::Outcome::kHeard) << result.notice;
    EXPECT_EQ(result.verdict.heard, c.heard) << result.heard;
    EXPECT_EQ(result.verdict.matched, c.heard == c.expected);
    EXPECT_EQ(input->ended_by_itself, !c.early);
    // The utterance went on to the end of the phrase (a second of silence follows it).
    EXPECT_GT(input->SpeechEndMs(), static_cast<std::int64_t>(samples.size()) / 16 - 1300);
  }
}

}  // namespace
}  // namespace veska::testing
