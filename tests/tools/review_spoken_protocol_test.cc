// The review protocol's spoken answer: {"spoken":"FILE.wav"} heard by the host's recogniser
// against the dictionary's English wordings, answered as a check with what was heard and
// whether it is the card's wording, the grade then logged as spoken. Recordings are made
// by espeak-ng; the hearing cases are skipped without it, the recogniser or its model.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "learning/review_history.h"
#include "platform/clock.h"
#include "platform/cp866.h"
#include "platform/speech.h"
#include "platform/wav_file.h"
#include "review_protocol.h"
#include "tests/tools/tool_home_fixture.h"

namespace veska::tools {
namespace {

using learning::Direction;
using nlohmann::json;
using ::testing::HasSubstr;

// Talks to the sitting object directly: one JSON line goes into Handle and the reply lines come
// back, with no command line between. Sitting starts a sitting on a new history, Spoken wraps the
// name of a sound file made by Said or Silence, One parses the single reply, and Log reads what
// reached the history. The hearing test lends every sitting one real recogniser, loaded once; the
// error test passes an opener that fails. Index 0 belongs to no phrase, so kEnglish[n] is the
// wording of phrase n.
const char* const kEnglish[] = {"", "The train leaves at seven.", "I live on the third floor.",
                                "The shop is closed on Sundays."};

class SpokenProtocolTest : public ToolHomeTest {
 protected:
  // A sitting that asks phrase 1 from Russian, over a dictionary of three phrases.
  std::unique_ptr<ProtocolSitting> Sitting(ProtocolSitting::RecognizerOpener open,
                                           Direction direction = Direction::kRussianToEnglish) {
    // A new file name for each sitting (history1.db, history2.db) starts every case with an empty
    // log. The sitting is handed *history_, which the next call replaces, so a test lets go of one
    // sitting before it asks for another.
    history_ = std::make_unique<learning::ReviewHistory>(
        (home_ / ("history" + std::to_string(++sittings_) + ".db")).string());
    // Only phrase 1 can be asked. Phrases 2 and 3 reach the sitting through the dictionary's
    // English below, so they can be heard without being cards.
    std::map<int, SittingPhrase> phrases = {{1, {kEnglish[1], Cp("Поезд уходит в семь."), "01"}}};
    learning::ReviewScope scope;
    scope.direction = direction;
    auto sitting = std::make_unique<ProtocolSitting>(
        *history_, 1, phrases,
        settings::ReadStartSettings(home_.string(), [](const char*) { return nullptr; }), scope,
        [] {
          // A fixed noon, so that nothing depends on the day the test runs.
          return LocalSeconds({2027, 1, 10, 12, 0, 0, 0});
        },
        false);
    // The opener and the wordings are handed over before Start, so they are in place when the
    // first line is handled.
    sitting->SetRecognizerOpener(std::move(open));
    sitting->SetDictionaryEnglish({{1, kEnglish[1]}, {2, kEnglish[2]}, {3, kEnglish[3]}});
    const json card = json::parse(sitting->Start().at(0));
    // Not an ASSERT: those return without a value, which a function with a result cannot do.
    EXPECT_EQ(card["card"]["phrase"], 1);
    return sitting;
  }
  static json One(const std::vector<std::string>& lines) {
    EXPECT_EQ(lines.size(), 1u);
    // With no reply the test has already failed above; a null value stands in so that lines[0] is
    // not read.
    return lines.empty() ? json() : json::parse(lines[0]);
  }
  // The double braces make an object with one key, and dump escapes whatever the path contains.
  std::string Spoken(const json& path) { return json({{"spoken", path}}).dump(); }

  // The host's recogniser (loaded once), or a reason to skip.
  static std::string Unavailable() {
    static std::string reason;
    // Kept apart from recognizer_, so that a failed opening is not tried again and its reason
    // serves later callers.
    static bool tried = false;
    if (!tried) {
      tried = true;
      // Asked first, because without the synthesiser there would be no recordings to hear.
      if (!SpeechLibraryPresent()) {
        reason = "built without espeak-ng";
      } else {
        recognizer_ =
            OpenSpeechRecognizer(RecognizerModelFolder(settings::ProcessEnvironment()), &reason);
      }
    }
    return recognizer_ != nullptr ? "" : reason;
  }
  // Hands the shared recogniser to a sitting, which keeps it for the sitting's life.
  static ProtocolSitting::RecognizerOpener Shared() {
    // Dereferences recognizer_ when the sitting opens it, so use this only after Unavailable() has
    // returned an empty string.
    return [](std::string*) { return std::make_unique<Borrowed>(*recognizer_); };
  }
  // The sitting takes a unique_ptr and destroys what it gets. This thin forwarder can be destroyed
  // with it while the loaded recogniser lives on for the next sitting.
  struct Borrowed : SpeechRecognizer {
    explicit Borrowed(SpeechRecognizer& to) : to(to) {}
    std::optional<std::string> Pronunciation(std::string_view word) override {
      return to.Pronunciation(word);
    }
    bool SetGrammar(std::string_view fsg, std::span<const RecognizerWord> words,
                    std::string* problem) override {
      return to.SetGrammar(fsg, words, problem);
    }
    bool Begin(std::string* problem) override { return to.Begin(problem); }
    void Feed(std::span<const std::int16_t> samples) override { to.Feed(samples); }
    std::optional<std::string> End(std::string* problem) override { return to.End(problem); }
    SpeechRecognizer& to;
  };

  std::string Said(const std::string& utf8) {
    // Numbered, so that several recordings can exist side by side: the table of cases makes them
    // all before the first is heard.
    const std::string path = (home_ / ("said" + std::to_string(++recordings_) + ".wav")).string();
    std::string problem;
    const std::optional<SpeechAudio> audio = SynthesizeSpeech(SpeechSettings{}, utf8, &problem);
    EXPECT_TRUE(audio) << problem;
    if (audio)
      std::ofstream(path, std::ios::binary) << WavFileBytes(audio->samples, audio->sample_rate);
    return path;
  }
  std::string Silence() {
    const std::string path = (home_ / "silence.wav").string();
    // Samples of zero: a well-formed recording with nothing said in it, unlike text.wav below,
    // which is no recording at all.
    std::ofstream(path, std::ios::binary)
        << WavFileBytes(std::vector<std::int16_t>(32000, 0), kHearingSampleRate);
    return path;
  }
  std::vector<learning::ReviewEntry> Log() {
    std::vector<learning::ReviewEntry> log;
    history_->ForEachReview(1, [&](const learning::ReviewEntry& e) { log.push_back(e); });
    return log;
  }

  // Static, because the test framework builds a new fixture object for each test and loading
  // should happen once.
  static std::unique_ptr<SpeechRecognizer> recognizer_;
  std::unique_ptr<learning::ReviewHistory> history_;
  int sittings_ = 0, recordings_ = 0;
};
std::unique_ptr<SpeechRecognizer> SpokenProtocolTest::recognizer_;

TEST_F(SpokenProtocolTest, TheRecordingIsHeardCheckedAndItsGradeLoggedAsSpoken) {
  // The skip returns from the function it stands in, so it has to be here in the test body and not
  // in a helper.
  if (const std::string reason = Unavailable(); !reason.empty()) GTEST_SKIP() << reason;
  // A null `heard` means that nothing was recognised. The proposed grade is 3 when the wording
  // matches and 1 otherwise, for silence as for a wrong phrase.
  const struct {
    const char* name;
    std::string recording;
    json heard;
    bool matched;
    int proposed;
  } cases[] = {
      {"the card's wording", Said(kEnglish[1]), kEnglish[1], true, 3},
      {"a phrase outside the sitting", Said(kEnglish[2]), kEnglish[2], false, 1},
      {"silence", Silence(), nullptr, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::unique_ptr<ProtocolSitting> sitting = Sitting(Shared());
    const json check = One(sitting->Handle(Spoken(c.recording)))["check"];
    EXPECT_EQ(check["heard"], c.heard);
    EXPECT_EQ(check["matched"], c.matched);
    EXPECT_EQ(check["proposed"], c.proposed);
    EXPECT_EQ(check["wording"], kEnglish[1]);
    if (!c.matched) {
      // Sent before the grade, while the check is still open. The refusal must not use up the
      // card: the grade after it is still logged.
      EXPECT_EQ(One(sitting->Handle(R"({"accept":true})")),
                json({{"error", "a spoken answer is not kept as a variant"}}));
    }
    sitting->Handle(json({{"grade", c.proposed}}).dump());
    const std::vector<learning::ReviewEntry> log = Log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0].spoken);
    // The history keeps answers in code page 866, hence the conversion; silence is logged as an
    // empty answer.
    EXPECT_EQ(Cp866ToUtf8(log[0].answer), c.heard.is_null() ? "" : c.heard.get<std::string>());
    EXPECT_EQ(static_cast<int>(log[0].grade), c.proposed);
  }
}

// What keeps a recording from being heard is an error line; nothing is logged, and the
// card still waits for its answer (typed here).
TEST_F(SpokenProtocolTest, WhatCannotBeHeardIsAnErrorAndTheCardStillWaits) {
  // It exists and can be read, but its content is not WAV, which separates this case from the
  // missing file.
  std::ofstream(home_ / "text.wav") << "hello";
  int opened = 0;
  const auto no_model = [&](std::string* problem) -> std::unique_ptr<SpeechRecognizer> {
    // Counts the calls, so that the end of the test can tell which cases got as far as the
    // recogniser.
    ++opened;
    *problem = "no speech recognition model in /nowhere";
    return nullptr;
  };
  const struct {
    const char* name;
    std::string line;
    Direction direction;
    const char* error;
  } cases[] = {
      {"no such file", Spoken((home_ / "none.wav").string()), Direction::kRussianToEnglish,
       "the spoken answer cannot be heard: "},
      {"not audio", Spoken((home_ / "text.wav").string()), Direction::kRussianToEnglish,
       "the spoken answer cannot be heard: "},
      {"no model", Spoken(Silence()), Direction::kRussianToEnglish,
       "hearing is unavailable: no speech recognition model in /nowhere"},
      {"a Russian answer", Spoken(Silence()), Direction::kEnglishToRussian,
       "a spoken answer is English; this card's answer is Russian"},
      {"not a file name", R"({"spoken":3})", Direction::kRussianToEnglish,
       "unknown message spoken"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::unique_ptr<ProtocolSitting> sitting = Sitting(no_model, c.direction);
    EXPECT_THAT(One(sitting->Handle(c.line)).value("error", ""), HasSubstr(c.error));
    EXPECT_TRUE(Log().empty());
    // A typed answer still gets its check in the same sitting, so the error left the card open.
    EXPECT_EQ(One(sitting->Handle(R"({"answer":"x"})")).count("check"), 1u);
  }
  // Of the five cases only "no model" gets this far: two files fail when read, the en-ru card
  // refuses speech, and 3 is not a file name.
  EXPECT_EQ(opened, 1) << "the files are read before the recogniser is opened";
}

}  // namespace
}  // namespace veska::tools
