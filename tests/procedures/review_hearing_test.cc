// The review's spoken answer (F7): phrases said by espeak-ng into WAV files, heard by the
// host's recogniser against the dictionary's wordings, shown, graded as the typed check
// proposes and logged as spoken. Skipped without the recogniser, its model or the
// synthesiser, except where hearing is missing on purpose.
#include <gtest/gtest.h>

#include <map>

#include "learning/review_scope.h"
#include "tests/procedures/hearing_fixture.h"
#include "tests/procedures/review_fixture.h"

namespace veska::testing {
namespace {

using key::kCtrlEsc;
using key::kEnter;
using key::kEsc;
using learning::Direction;

constexpr key::Code kF7 = key::F(7);
// Keys after F7 come later than the listening, which takes no time on the fake clock.
constexpr std::int64_t kAfterListening = 100;

class ReviewHearingTest : public ReviewTest {
 protected:
  ReviewHearingTest() {
    // Phrases of the starter dictionary, asked from Russian into English.
    AddPhrase(1, "The train leaves at seven.", "Поезд уходит в семь.");
    AddPhrase(2, "I live on the third floor.", "Я живу на третьем этаже.");
    AddPhrase(3, "The shop is closed on Sundays.", "Магазин закрыт по воскресеньям.");
    learning::SaveScope(*History(), 1,
                        {learning::ScopeKind::kAll, "", 0, 0, Direction::kRussianToEnglish});
    auto input = std::make_shared<ChosenRecordings>([this] {
      // The learner says what the test has them say for the phrase on the screen.
      said_for.push_back(std::stoi(At(2, 20, 5)));
      return recordings[said_for.back()];
    });
    this->input = input.get();
    program.open_audio_input = [input](std::string*) { return std::make_unique<Proxy>(input); };
  }

  // The real recogniser, or a reason to skip.
  std::string Unavailable() {
    std::string reason;
    program.recognizer = SharedRecognizer(&reason);
    if (!program.recognizer) return reason;
    for (int n : {1, 2, 3}) {
      const std::string path = dir.At("phrase" + std::to_string(n) + ".wav");
      WriteSpoken(path, Wording(n));
      spoken[n] = path;
    }
    silence = dir.At("silence.wav");
    WriteSilence(silence, 2);
    return "";
  }
  static std::string Wording(int n) {
    return n == 1   ? "The train leaves at seven."
           : n == 2 ? "I live on the third floor."
                    : "The shop is closed on Sundays.";
  }
  std::vector<learning::ReviewEntry> Log() {
    std::vector<learning::ReviewEntry> log;
    History()->ForEachReview(1, [&](const learning::ReviewEntry& e) { log.push_back(e); });
    return log;
  }

  // The program keeps the input it opened; the test keeps looking at it.
  struct Proxy : AudioInput {
    explicit Proxy(std::shared_ptr<ChosenRecordings> to) : to(std::move(to)) {}
    bool Start(std::string* problem) override { return to->Start(problem); }
    Read ReadSome(std::vector<std::int16_t>& s, int ms, std::string* problem) override {
      return to->ReadSome(s, ms, problem);
    }
    void Stop() override { to->Stop(); }
    std::shared_ptr<ChosenRecordings> to;
  };

  ChosenRecordings* input = nullptr;
  std::map<int, std::string> recordings;  // phrase on the screen -> what is said
  std::map<int, std::string> spoken;      // phrase -> its wording said
  std::string silence;
  std::vector<int> said_for;
};

TEST_F(ReviewHearingTest, SpokenWordingsAreHeardGradedAndLoggedAsSpoken) {
  if (const std::string reason = Unavailable(); !reason.empty()) GTEST_SKIP() << reason;
  recordings = spoken;
  std::string prompt_while_listening;
  input->reading = [&] {
    if (prompt_while_listening.empty()) prompt_while_listening = AtTrimmed(8, 4, 52);
  };
  // What was heard stands on the answer line with the check's proposal.
  Press({kF7});
  EXPECT_FALSE(RunReview());
  EXPECT_EQ(prompt_while_listening, "Говорите... (F7 или Enter - хватит, Esc - отмена)");
  ASSERT_EQ(said_for.size(), 1u);
  const int first = said_for[0];
  EXPECT_EQ(AtTrimmed(8, 4, 52), "Услышано (совпало):");
  EXPECT_EQ(AtTrimmed(9, 6, 70), Wording(first));
  EXPECT_EQ(AtTrimmed(12, 6, 70), Wording(first));
  EXPECT_EQ(AttrAt(17, 13 + 2 * 16), 0x30) << "3 помню proposed";
  EXPECT_TRUE(Log().empty());
  // Enter takes the proposal, card after card.
  for (int card = 0; card < 3; ++card) {
    terminal.Type(kF7, kAfterListening);
    terminal.Type(kEnter, kAfterListening);
  }
  EXPECT_FALSE(RunReview());
  const std::vector<learning::ReviewEntry> log = Log();
  ASSERT_EQ(log.size(), 3u);
  for (const learning::ReviewEntry& entry : log) {
    SCOPED_TRACE("phrase " + std::to_string(entry.key.phrase));
    EXPECT_TRUE(entry.spoken);
    EXPECT_EQ(static_cast<int>(entry.grade), 3);
    EXPECT_EQ(Cp866ToUtf8(entry.answer), Wording(entry.key.phrase));
    EXPECT_EQ(entry.key.direction, Direction::kRussianToEnglish);
  }
}

TEST_F(ReviewHearingTest, AnotherPhraseOrSilenceIsNotTakenForTheAnswer) {
  if (const std::string reason = Unavailable(); !reason.empty()) GTEST_SKIP() << reason;
  // Phrase 1 is said when another is asked, silence when it is.
  for (int n : {1, 2, 3}) recordings[n] = n == 1 ? silence : spoken[1];
  for (int asked : {2, 1}) {
    SCOPED_TRACE("phrase " + std::to_string(asked) + " asked");
    learning::SaveScope(
        *History(), 1,
        {learning::ScopeKind::kNumbers, "", asked, asked, Direction::kRussianToEnglish});
    Press({kF7});
    EXPECT_FALSE(RunReview());
    EXPECT_EQ(AtTrimmed(8, 4, 52),
              asked == 1 ? "Услышано: ни одна фраза словаря" : "Услышано (не совпало):");
    EXPECT_EQ(AtTrimmed(9, 6, 70), asked == 1 ? "" : Wording(1));
    EXPECT_EQ(AttrAt(17, 13), 0x30) << "1 не помню proposed";
    terminal.Type(kF7);
    terminal.Type(kEnter, kAfterListening);
    terminal.Type(kCtrlEsc, kAfterListening);
    EXPECT_TRUE(RunReview());
  }
  const std::vector<learning::ReviewEntry> log = Log();
  ASSERT_EQ(log.size(), 2u);
  for (const learning::ReviewEntry& entry : log) {
    SCOPED_TRACE("phrase " + std::to_string(entry.key.phrase));
    EXPECT_TRUE(entry.spoken);
    EXPECT_EQ(static_cast<int>(entry.grade), 1);
    EXPECT_EQ(Cp866ToUtf8(entry.answer), entry.key.phrase == 1 ? "" : Wording(1));
  }
}

// Esc while listening goes back to typing, with nothing recorded; Enter ends the listening
// early, and what was said so far (here: nothing) is heard; Ctrl-Esc leaves the review.
TEST_F(ReviewHearingTest, EscCancelsTheListeningAndEnterEndsIt) {
  if (const std::string reason = Unavailable(); !reason.empty()) GTEST_SKIP() << reason;
  // Endless silence: the listening goes on until a key; the fake clock runs meanwhile.
  input->reading = [this] { clock.Advance(5); };
  terminal.Type(kF7);
  terminal.Type(kEsc, 50);
  EXPECT_FALSE(RunReview());
  EXPECT_EQ(input->starts, 1);
  EXPECT_EQ(input->stops, 1);
  EXPECT_EQ(AtTrimmed(8, 4, 52), "Ваш перевод (Esc на пустом ответе - показать ответ):");
  terminal.Type(kF7);
  terminal.Type(kEnter, 50);
  EXPECT_FALSE(RunReview());
  EXPECT_EQ(AtTrimmed(8, 4, 52), "Услышано: ни одна фраза словаря");
  EXPECT_TRUE(Log().empty());
  terminal.Type(kF7);
  terminal.Type(kCtrlEsc, 50);
  EXPECT_TRUE(RunReview());
  EXPECT_TRUE(Log().empty());
}

// Without a recogniser the first F7 says why on the notice line, later ones only beep, and
// the answer is typed as before. A card asked in English has a Russian answer: F7 beeps.
TEST_F(ReviewHearingTest, AMissingModelIsSaidOnceAndTypingGoesOn) {
  int opened = 0;
  std::string prompt_while_loading;
  program.open_recognizer = [&](std::string* problem) -> std::unique_ptr<SpeechRecognizer> {
    ++opened;
    prompt_while_loading = AtTrimmed(8, 4, 52);
    *problem = "no speech recognition model in /nowhere";
    return nullptr;
  };
  Press({kF7});
  EXPECT_FALSE(RunReview());
  EXPECT_EQ(AtTrimmed(23, 4, 75),
            "Нет распознавания речи: no speech recognition model in /nowhere");
  EXPECT_EQ(terminal.bells(), 0);
  EXPECT_EQ(prompt_while_loading, "Загружается распознавание речи...");
  EXPECT_EQ(AtTrimmed(8, 4, 52), "Ваш перевод (Esc на пустом ответе - показать ответ):");
  EXPECT_EQ(AtTrimmed(24, 3, 76),
            "Enter-проверка  Esc-ответ  Ctrl-Esc-выход  F3-статистика  F7-речь  F1-помощь");
  // Again in the same review: the notice stands, F7 beeps without trying again; another
  // review says it once more.
  Press({kF7, kF7});
  EXPECT_FALSE(RunReview());
  EXPECT_EQ(AtTrimmed(23, 4, 75),
            "Нет распознавания речи: no speech recognition model in /nowhere");
  EXPECT_EQ(terminal.bells(), 1);
  EXPECT_EQ(opened, 1);
  const std::string asked = std::to_string(std::stoi(At(2, 20, 5)));
  TypeAnswer(Wording(std::stoi(asked)));
  Press({kEnter, kEnter});
  EXPECT_FALSE(RunReview());
  ASSERT_EQ(Log().size(), 1u);
  EXPECT_FALSE(Log()[0].spoken);
  EXPECT_EQ(static_cast<int>(Log()[0].grade), 3);
  EXPECT_EQ(input->starts, 0);

  learning::SaveScope(*History(), 1,
                      {learning::ScopeKind::kAll, "", 0, 0, Direction::kEnglishToRussian});
  terminal.reset_bells();
  Press({kCtrlEsc});
  ASSERT_TRUE(RunReview());
  terminal.reset_bells();
  Press({kF7});
  EXPECT_FALSE(RunReview());
  EXPECT_EQ(terminal.bells(), 1);
  EXPECT_EQ(AtTrimmed(24, 3, 76),
            "Enter-проверка  Esc-ответ  Ctrl-Esc-выход  F3-статистика  F6-звук  F1-помощь");
}

}  // namespace
}  // namespace veska::testing
