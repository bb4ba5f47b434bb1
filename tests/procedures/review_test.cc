// The review on real files and a real history database: grading by the check and by the
// learner, giving up with Esc, undo, the nothing-due screen, days later, the learners
// kept apart, deleted phrases, a restart, a history that cannot be opened, leeches.
#include <gtest/gtest.h>

#include "learning/card.h"
#include "learning/review_scope.h"
#include "procedures/phrase_list.h"
#include "procedures/review_sitting.h"
#include "procedures/training_menu.h"
#include "tests/procedures/review_fixture.h"
#include "tests/support/fake_speech.h"

namespace veska::testing {
namespace {

using key::kCtrlEsc;
using key::kEnter;
using key::kEsc;
using learning::Direction;

TEST_F(ReviewTest, F2InGameOpensTheReviewOfTheLearnerUnderTheBar) {
  AddNumbers(1, 1);
  Press({key::kRight, key::F(2)});
  EXPECT_FALSE(Run([](Program& p) { GAME(p); }));
  EXPECT_EQ(At(1, 34, 12), " Повторение ");
  EXPECT_EQ(At(2, 3, 8), "Ученик 2");
  EXPECT_EQ(std::string(program.LEARNER_NUMB.view()), "2");
}

struct GradeCase {
  const char* name;
  const char* typed;            // UTF-8
  std::vector<key::Code> keys;  // after the answer
  int grade;
};

const GradeCase kGradeCases[] = {
    {"the exact wording, accepted", "Good morning", {kEnter, kEnter}, 3},
    {"case, spaces and end punctuation do not count", "good   MORNING!", {kEnter, kEnter}, 3},
    {"one letter short proposes 2", "Good mornin", {kEnter, kEnter}, 2},
    {"something else proposes 1", "Hello there", {kEnter, kEnter}, 1},
    {"a digit overrides the proposal", "Good morning", {kEnter, '4'}, 4},
    {"Left moves the choice, Enter takes it", "Good morning", {kEnter, key::kLeft, kEnter}, 2},
    {"Right from 4 wraps to 1", "Good morning", {kEnter, '9', key::kRight, key::kRight, kEnter}, 1},
    {"Esc on an empty answer shows the wording and proposes 1", "", {kEsc, kEnter}, 1},
    {"after giving up another grade may still be taken", "", {kEsc, '3'}, 3},
    {"Esc restores a changed half, Esc again gives up", "Good", {kEsc, kEsc, kEnter}, 1},
    {"Ctrl-Enter checks like Enter", "Good morning", {key::kCtrlEnter, kEnter}, 3},
};

TEST_F(ReviewTest, GradesAsTheCheckProposesOrAsTheLearnerPicks) {
  AddPhrase(1, "Good morning", "Доброе утро");
  for (const GradeCase& c : kGradeCases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(HistoryPath());
    TypeAnswer(c.typed);
    for (key::Code k : c.keys) Press({k});
    Press({kCtrlEsc});
    EXPECT_TRUE(RunReview());
    EXPECT_EQ(Grades(1), std::vector<int>{c.grade});
  }
}

// A grade of 3 or 4 after a check that proposed 1 or 2 asks once whether the answer is to
// count as right; Y (or Н, the Cyrillic letter on its key) keeps it as a variant of the
// card, which the check then proposes 3 for, naming it.
TEST_F(ReviewTest, AGradeAboveTheCheckMayKeepTheAnswerAsAVariant) {
  using learning::CardKey;
  using learning::Direction;
  const CardKey card{1, 1, Direction::kRussianToEnglish};
  AddPhrase(1, "I forgot", "Я забыл");
  struct Case {
    const char* name;
    const char* typed;
    std::vector<key::Code> keys;  // after the check
    std::vector<std::string> kept;
    std::size_t grades = 1;
  };
  const std::vector<Case> cases = {
      {"Н keeps it", "I do not remember", {'3', 0xad}, {"I do not remember"}},
      {"Y keeps it", "I forgt", {'4', 'Y'}, {"I forgt"}},
      {"N does not", "I do not remember", {'3', 'N'}, {}},
      {"a grade of 2 does not ask", "I do not remember", {'2', 'Y'}, {}},
      {"a proposed 3 does not ask", "I forgot", {'4', 'Y'}, {}},
      {"Ctrl-Z takes the grade and the variant back", "I forgt", {'4', 'Y', key::Ctrl('Z')}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(HistoryPath());
    TypeAnswer(c.typed);
    Press({kEnter});
    for (key::Code k : c.keys) terminal.Type(k);
    EXPECT_FALSE(RunReview());
    EXPECT_EQ(Grades(1).size(), c.grades);
    EXPECT_EQ(History()->Variants(card), c.kept);
  }
  std::filesystem::remove(HistoryPath());
  TypeAnswer("I do not remember");
  Press({kEnter, '3'});
  EXPECT_FALSE(RunReview());
  EXPECT_NE(Line(20).find("Запомнить ответ как верный? (Y/N)"), std::string::npos) << Line(20);
  Press({'y'});
  EXPECT_FALSE(RunReview()) << "the question again: the first review was left before it";
  TypeAnswer("I do not remember");
  Press({kEnter, '3', 'y'});
  EXPECT_FALSE(RunReview());
  EXPECT_NE(Line(20).find("оценка 3; ответ запомнен как верный"), std::string::npos) << Line(20);

  clock.SetLocal(2027, 2, 1, 9, 0);  // the card is due again
  program.start_settings.review.new_cards_per_day = 0;
  TypeAnswer("i do NOT remember!");
  Press({kEnter});
  EXPECT_FALSE(RunReview());
  EXPECT_EQ(AttrAt(17, 45), 0x30) << "3 is proposed";
  EXPECT_NE(Line(20).find("принят вариант \"I do not remember\""), std::string::npos) << Line(20);
  EXPECT_EQ(At(12, 6, 8), "I forgot") << "the wording stays shown";
}

TEST_F(ReviewTest, TypingRunsOnFromTheFirstHalfIntoTheSecond) {
  const std::string wording = "I would like to book a table for two tonight.";
  AddPhrase(1, wording.substr(0, 35), "Я хотел бы заказать столик", "01", wording.substr(35));
  TypeAnswer(wording);
  Press({kEnter});
  EXPECT_FALSE(RunReview());
  EXPECT_EQ(At(9, 6, 35), wording.substr(0, 35));
  EXPECT_EQ(At(9, 41, 10), wording.substr(35));
  EXPECT_EQ(At(12, 6, 45), wording);
  EXPECT_EQ(AttrAt(17, 45), 0x30) << "3 is proposed";
}

// A slip at the end of the first half, seen only once typing has run on into the second:
// Backspace and Left at the start of the second half go on into the first. Backspace over
// the whole answer leaves it empty, so that Esc then gives up.
TEST_F(ReviewTest, BackspaceAndLeftRunBackFromTheSecondHalfIntoTheFirst) {
  const std::string wording = "I would like to book a table for two tonight.";
  AddPhrase(1, wording.substr(0, 35), "Я хотел бы заказать столик", "01", wording.substr(35));
  const std::string slip = wording.substr(0, 34) + "X" + wording.substr(35);  // "tX"
  auto backspaces = [](std::size_t count) {
    return std::vector<key::Code>(count, key::kBackspace);
  };
  struct Case {
    const char* name;
    std::vector<key::Code> keys;  // after the slip is typed
    std::string retyped;
    std::vector<key::Code> then;
    std::string answer;  // as logged
    int grade;
  } cases[] = {
      {"Backspace erases the second half, then the slip",
       backspaces(wording.size() - 34),
       wording.substr(34),
       {kEnter, kEnter},
       wording,
       3},
      {"Home, then Left steps onto the slip",
       {key::kHome, key::kLeft},
       "w",
       {kEnter, kEnter},
       wording,
       3},
      {"Backspace over it all, then Esc gives up",
       backspaces(wording.size()),
       "",
       {kEsc, kEnter},
       "",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(HistoryPath());
    TypeAnswer(slip);
    for (key::Code k : c.keys) Press({k});
    TypeAnswer(c.retyped);
    for (key::Code k : c.then) Press({k});
    Press({kCtrlEsc});
    EXPECT_TRUE(RunReview());
    EXPECT_EQ(Grades(1), std::vector<int>{c.grade});
    std::vector<std::string> answers;
    History()->ForEachReview(1,
                             [&](const learning::ReviewEntry& e) { answers.push_back(e.answer); });
    EXPECT_EQ(answers, std::vector<std::string>{c.answer});
  }
}

// Keys that leave the answer for a moment (the statistics, speech, an undo with nothing
// to undo) put the cursor back where it stood: typing goes on after what was typed.
TEST_F(ReviewTest, TypingGoesOnWhereItStoodAfterF3F6OrCtrlZ) {
  const std::string wording = "I would like to book a table for two tonight.";
  AddPhrase(1, wording.substr(0, 35), "Я хотел бы заказать столик", "01", wording.substr(35));
  const std::pair<const char*, std::vector<key::Code>> cases[] = {
      {"F3 and back", {key::F(3), kEsc}},
      {"F6", {key::F(6)}},
      {"Ctrl-Z with nothing to undo", {key::Ctrl('Z')}},
  };
  for (const auto& [name, keys] : cases) {
    SCOPED_TRACE(name);
    for (std::size_t cut : {std::size_t{4}, std::size_t{35}, std::size_t{40}}) {
      SCOPED_TRACE(cut);
      std::filesystem::remove(HistoryPath());
      TypeAnswer(wording.substr(0, cut));
      for (key::Code k : keys) Press({k});
      TypeAnswer(wording.substr(cut));
      Press({kEnter, kEnter, kCtrlEsc});
      EXPECT_TRUE(RunReview());
      EXPECT_EQ(Grades(1), std::vector<int>{3});
    }
  }
}

TEST_F(ReviewTest, ShowsTheProposedGradeAndTheDayEachGradeGives) {
  AddPhrase(1, "Good morning", "Доброе утро");
  TypeAnswer("Good mornin");
  Press({kEnter});
  EXPECT_FALSE(RunReview());
  EXPECT_EQ(At(17, 13, 16), "1 не помню      ");
  EXPECT_EQ(AttrAt(17, 29), 0x30) << "2 is proposed";
  EXPECT_EQ(AttrAt(17, 46), 0x1b);
  // A new card: again and hard come back soon, good and easy later (days from 12-24).
  EXPECT_EQ(At(18, 13, 64), "2026-12-25      2026-12-26      2026-12-27      2027-01-01      ");
}

TEST_F(ReviewTest, TheMessageLineSaysWhatTheCheckTookAsEqual) {
  AddPhrase(1, "There's a cat, look!", "Смотри, кошка!");
  TypeAnswer("There is a cat look");
  Press({kEnter});
  EXPECT_FALSE(RunReview());
  EXPECT_EQ(At(20, 4, 62), "Засчитано: \"There is\" = \"There's\"; знаки препинания не учтены ");
  EXPECT_EQ(AttrAt(17, 45), 0x30) << "3 is proposed";
}

TEST_F(ReviewTest, AFailedCardLeavesTheSittingUnlessRepeatFailedIsOn) {
  AddPhrase(1, "Good morning", "Доброе утро");
  Press({kEsc, kEnter});  // gives up: graded 1
  EXPECT_FALSE(RunReview());
  EXPECT_EQ(At(6, 6, 32), "Сегодня повторять больше нечего.");
  EXPECT_EQ(Grades(1), (std::vector<int>{1}));

  program.start_settings.review.repeat_failed = true;
  AddPhrase(2, "Good night", "Спокойной ночи");
  Press({kEsc, kEnter});  // phrase 2 given up too
  TypeAnswer("Good morning");
  Press({kEnter, kEnter, kCtrlEsc});
  EXPECT_TRUE(RunReview());
  EXPECT_EQ(Grades(1), (std::vector<int>{1, 1, 3}));
}

TEST_F(ReviewTest, CtrlZTakesTheLastGradeBackAndAsksThatCardAgain) {
  AddNumbers(1, 2);
  TypeAnswer("english 1");
  Press({kEnter, kEnter});
  Press({key::Ctrl('Z')});  // while the second card waits for its answer
  EXPECT_FALSE(RunReview());
  EXPECT_TRUE(Grades(1).empty());
  EXPECT_NE(Line(2).find("00001"), std::string::npos) << Line(2);
  EXPECT_NE(Line(20).find("Оценка фразы 00001 отменена"), std::string::npos) << Line(20);

  // Alt-Z does the same where the terminal cannot send Ctrl-Z, here with the second card
  // revealed; phrase 1 is asked again.
  TypeAnswer("english 1");
  Press({kEnter, '4', kEsc, key::Alt('Z')});
  TypeAnswer("english 1");
  Press({kEnter, '2', kCtrlEsc});
  EXPECT_TRUE(RunReview());
  EXPECT_EQ(Grades(1), std::vector<int>{2});
}

// F8 suspends the card shown, before its answer or after the check, without a grade; F8 in
// the statistics lists the suspended cards, and Enter or F8 there resumes one, which the
// review then asks. The other direction of a suspended card waits for the next day, as
// after a grade: its answer was on the screen. (Each run is a review opened anew.)
TEST_F(ReviewTest, F8SuspendsTheCardAndTheStatisticsResumeIt) {
  using learning::CardKey;
  using learning::Direction;
  AddNumbers(1, 1);
  Press({key::F(8)});  // phrase 1, Russian to English, waits for its answer
  EXPECT_FALSE(RunReview());
  EXPECT_NE(Line(20).find("Фраза 00001 (рус ► англ) отложена; вернуть: F3, затем F8"),
            std::string::npos)
      << Line(20);
  EXPECT_EQ(Line(2).find("английский ► русский"), std::string::npos) << Line(2);
  EXPECT_NE(Line(6).find("Сегодня повторять больше нечего."), std::string::npos) << Line(6);
  Press({kEsc});
  EXPECT_TRUE(RunReview()) << "nor in the next review of the day";
  EXPECT_EQ(Line(2).find("английский ► русский"), std::string::npos) << Line(2);
  clock.SetLocal(2026, 12, 25, 9, 0);
  Press({kCtrlEsc});
  EXPECT_TRUE(RunReview()) << "the next day it is asked";
  EXPECT_NE(Line(2).find("английский ► русский"), std::string::npos) << Line(2);

  TypeAnswer("русский 1");
  Press({kEnter, key::F(8), key::F(3), key::F(8)});  // suspended after the check
  EXPECT_FALSE(RunReview());
  EXPECT_TRUE(Grades(1).empty());
  EXPECT_EQ(History()->Suspended(1), (std::vector<CardKey>{{1, 1, Direction::kRussianToEnglish},
                                                           {1, 1, Direction::kEnglishToRussian}}));
  EXPECT_NE(Line(5).find("Отложенные, ученик 1"), std::string::npos) << Line(5);
  EXPECT_NE(Line(6).find("Карточек: 2"), std::string::npos) << Line(6);
  EXPECT_NE(Line(7).find("00001  рус ► англ  русский 1"), std::string::npos) << Line(7);
  EXPECT_NE(Line(8).find("00001  англ ► рус  english 1"), std::string::npos) << Line(8);
  EXPECT_EQ(terminal.grid().at(7, 11).attr, 0x30) << "the bar on the first card";

  // A resumed card is asked again, the next day: its other direction was on the screen.
  Press({key::F(3), key::F(8), key::kDown, key::F(8)});
  EXPECT_FALSE(RunReview());
  EXPECT_NE(Line(6).find("Карточек: 1"), std::string::npos) << Line(6);
  EXPECT_EQ(terminal.grid().at(7, 11).attr, 0x30) << "the bar on the card left";
  EXPECT_EQ(History()->Suspended(1), (std::vector<CardKey>{{1, 1, Direction::kRussianToEnglish}}));
  clock.SetLocal(2026, 12, 26, 9, 0);
  Press({key::F(8), key::F(3), key::F(8), kEnter, kEsc, kEsc});
  EXPECT_FALSE(RunReview());
  EXPECT_EQ(History()->Suspended(1), (std::vector<CardKey>{{1, 1, Direction::kEnglishToRussian}}));
  EXPECT_EQ(Line(2).find("русский ► английский"), std::string::npos) << Line(2);
  clock.SetLocal(2026, 12, 27, 9, 0);
  Press({kCtrlEsc});
  EXPECT_TRUE(RunReview());
  EXPECT_NE(Line(2).find("русский ► английский"), std::string::npos) << Line(2);
  EXPECT_EQ(At(6, 6, 9), "русский 1");
}

// Ctrl-E (Alt-E where the terminal cannot send it) opens the phrase form on the phrase
// shown, while the answer is typed or after the check; the card is asked again with the
// wording as corrected, and graded against it.
TEST_F(ReviewTest, CtrlEOpensThePhraseFormAndTheCardIsAskedAgain) {
  AddNumbers(1, 1);
  // The form's keys apart, each past the typing pause.
  const auto form_keys = [&](std::initializer_list<key::Code> keys) {
    for (key::Code k : keys) terminal.Type(k, 100);
  };
  Press({key::Ctrl('E')});
  EXPECT_FALSE(RunReview());
  EXPECT_NE(Line(1).find("Изменение набора узусов"), std::string::npos) << Line(1);
  EXPECT_NE(Line(2).find("english 1"), std::string::npos) << Line(2);

  // Past the number to the English wording, cleared and typed anew, and written.
  form_keys({key::Ctrl('E'), kEnter, key::kHome, key::kCtrlEnd});
  TypeAnswer("english one");
  Press({key::kCtrlEnter});
  EXPECT_FALSE(RunReview());
  EXPECT_NE(Line(1).find("Повторение"), std::string::npos) << Line(1);
  EXPECT_EQ(At(6, 6, 9), "русский 1");
  EXPECT_EQ(At(12, 6, 11), "           ") << "asked, not revealed";
  TypeAnswer("english one");
  Press({kEnter});
  EXPECT_FALSE(RunReview());
  EXPECT_EQ(At(12, 6, 11), "english one");
  EXPECT_NE(Line(17).find("3 помню"), std::string::npos);

  // After the check, with Alt-E: the check before the edit gives no grade.
  TypeAnswer("english 1");
  form_keys({kEnter, key::Alt('E'), kEnter, key::kHome, key::kCtrlEnd});
  TypeAnswer("english 1");
  Press({key::kCtrlEnter});
  TypeAnswer("english 1");
  Press({kEnter, kEnter, kCtrlEsc});
  EXPECT_TRUE(RunReview());
  EXPECT_EQ(Grades(1), std::vector<int>{3});
  EXPECT_EQ(History()->Reviews(1, 0, 1LL << 40).at(0).answer, "english 1");
}

TEST_F(ReviewTest, NothingDueSaysWhenTheNextCardIsDueAndThreeDaysLaterItIsAsked) {
  AddNumbers(1, 2);
  TypeAnswer("english 1");
  Press({kEnter, '3'});
  TypeAnswer("english 2");
  Press({kEnter, '4'});
  EXPECT_FALSE(RunReview());
  // The other direction of a phrase graded today waits for another day.
  EXPECT_EQ(At(6, 6, 40), "Сегодня повторять больше нечего.        ");
  EXPECT_EQ(At(12, 6, 40), "Следующее повторение: 2026-12-25.       ");
  // Nothing to type: no answer prompt, and the answer halves are not drawn.
  EXPECT_EQ(At(8, 4, 52), std::string(52, ' '));
  EXPECT_EQ(AttrAt(9, 6), 0x70);
  EXPECT_EQ(AttrAt(9, 75), 0x70);
  EXPECT_EQ(Grades(1), (std::vector<int>{3, 4}));

  program.start_settings.review.new_cards_per_day = 0;  // no new cards: phrase 1 is due
  clock.SetLocal(2026, 12, 27, 9, 0);
  TypeAnswer("english 1");
  Press({kEnter, kEnter});
  // Phrase 2 is due on 01-01, but due days are advice: it helps more to see it now.
  TypeAnswer("english 2");
  Press({kEnter, kEnter});
  EXPECT_FALSE(RunReview());
  EXPECT_NE(Line(20).find("Фраза 00002: оценка 3"), std::string::npos) << Line(20);
  EXPECT_EQ(Grades(1), (std::vector<int>{3, 4, 3, 3}));
  EXPECT_EQ(At(12, 6, 40), "Следующее повторение: 2027-01-10.       ");
}

// Why nothing is asked, for each reason the queue gives, with and without a scope: the
// headline, then the lines under it, each within the 70 columns of the card's area.
TEST(NothingDueTextTest, SaysWhyAndWhichKeyHelps) {
  using Nothing = learning::ReviewQueue::Nothing;
  using review_sitting::StopFacts;
  const std::int64_t christmas = LocalDay(LocalSeconds({2026, 12, 25}));
  const std::string scope = "№21-414, рус►англ";
  const std::string names_scope = "Выбрано: №21-414, рус►англ. F4 - выбрать другое.";
  struct Case {
    const char* name;
    Nothing reason;
    std::optional<std::int64_t> next_due;
    int new_today;
    std::optional<int> new_cap;
    int suspended;
    bool dictionary_empty;
    std::string_view scope;  // UTF-8
    std::vector<std::string> text;
  };
  const std::vector<Case> cases = {
      {"none worth a review: the next due day",
       Nothing::kNoneWorth,
       christmas,
       3,
       20,
       0,
       false,
       "",
       {"Сегодня повторять больше нечего.", "Следующее повторение: 2026-12-25."}},
      {"none worth it in a scope: the scope and F4",
       Nothing::kNoneWorth,
       christmas,
       3,
       20,
       0,
       false,
       scope,
       {"Сегодня повторять больше нечего.", "Следующее повторение: 2026-12-25.", names_scope}},
      {"no new cards a day and no schedule",
       Nothing::kNoneWorth,
       std::nullopt,
       0,
       0,
       0,
       false,
       "",
       {"Сегодня повторять больше нечего.",
        "Новых карточек 0 в день (new_cards_per_day=0), повторять нечего."}},
      {"the new cards at their cap",
       Nothing::kNewAtCap,
       christmas,
       20,
       20,
       0,
       false,
       "",
       {"Сегодня повторять больше нечего.",
        "Новых сегодня 20 из 20; следующее повторение: 2026-12-25.",
        "F9 - настройки (новых в день)."}},
      {"the new cards at the planner's pace, in a scope",
       Nothing::kNewAtCap,
       christmas,
       7,
       std::nullopt,
       0,
       false,
       scope,
       {"Сегодня повторять больше нечего.",
        "Новых сегодня 7, по плану (auto); следующее повторение: 2026-12-25.",
        "F9 - настройки (новых в день).", names_scope}},
      {"every card suspended",
       Nothing::kAllSuspended,
       std::nullopt,
       0,
       20,
       12,
       false,
       "",
       {"Повторять нечего.", "Все карточки отложены (12). F3, затем F8 - вернуть."}},
      {"every card of the scope suspended",
       Nothing::kAllSuspended,
       std::nullopt,
       0,
       20,
       4,
       false,
       scope,
       {"Повторять нечего.", "Все карточки отложены (4). F3, затем F8 - вернуть.", names_scope}},
      {"an empty scope",
       Nothing::kScopeEmpty,
       std::nullopt,
       0,
       20,
       0,
       false,
       scope,
       {"Повторять нечего.", "В выбранном (F4) нет карточек. F4 - выбрать другое.",
        "Выбрано: №21-414, рус►англ."}},
      {"an empty dictionary",
       Nothing::kScopeEmpty,
       std::nullopt,
       0,
       20,
       0,
       true,
       "",
       {"Повторять нечего.", "В словаре нет фраз для повторения."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StopFacts facts;
    facts.reason = c.reason;
    facts.next_due = c.next_due;
    facts.new_today = c.new_today;
    facts.new_cap = c.new_cap;
    facts.suspended = c.suspended;
    facts.dictionary_empty = c.dictionary_empty;
    facts.scope = Cp(c.scope);
    std::vector<std::string> shown;
    for (const std::string& line : review_sitting::NothingDueText(facts)) {
      EXPECT_LE(line.size(), 70U) << Cp866ToUtf8(line);
      shown.push_back(Cp866ToUtf8(line));
    }
    EXPECT_EQ(shown, c.text);
  }
}

// A stop screen in a scope names it with F4 on the card's area, and its key line has the
// keys it takes.
TEST_F(ReviewTest, TheStopScreenNamesTheScopeAndItsKeys) {
  AddNumbers(1, 3);
  learning::SaveScope(*History(), 1,
                      {learning::ScopeKind::kNumbers, "", 2, 3, Direction::kEnglishToRussian});
  Press({kEsc, kEnter, kEsc, kEnter});  // both cards of the scope given up
  EXPECT_FALSE(RunReview());
  EXPECT_EQ(AtTrimmed(6, 6, 70), "Сегодня повторять больше нечего.");
  EXPECT_EQ(AtTrimmed(13, 6, 70), "Выбрано: номера 2-3, англ►рус. F4 - выбрать другое.");
  EXPECT_EQ(AtTrimmed(24, 3, 76),
            "Esc-выход  F3-статистика  F4-что повторять  Ctrl-Z-отмена  F1-помощь");
}

TEST_F(ReviewTest, AtTheDaysGoalTheSummaryOffersMore) {
  AddNumbers(1, 3);
  program.start_settings.review.reviews_per_day = 2;
  TypeAnswer("english 1");
  Press({kEnter, kEnter});
  Press({kEsc, kEnter});  // phrase 2 given up: graded 1
  EXPECT_FALSE(RunReview());
  EXPECT_NE(Line(6).find("Цель дня достигнута: ответов 2, верно 1, новых 2."), std::string::npos)
      << Line(6);
  EXPECT_NE(Line(12).find("Enter - продолжить, Esc - выход."), std::string::npos) << Line(12);
  EXPECT_EQ(At(2, 57, 16), "2 из 2, новых 2 ");
  Press({kEnter});  // go on past the goal
  EXPECT_FALSE(RunReview());
  EXPECT_EQ(At(2, 20, 5), "00003");
  Press({kCtrlEsc});
  EXPECT_TRUE(RunReview());
}

TEST_F(ReviewTest, NoNewCardsAndNoScheduleSaysWhy) {
  AddNumbers(1, 2);
  program.start_settings.review.new_cards_per_day = 0;
  EXPECT_FALSE(RunReview());
  EXPECT_NE(Line(12).find("Новых карточек 0 в день (new_cards_per_day=0)"), std::string::npos)
      << Line(12);
}

// Line 3 of the header from column 35: the trial and the learner's scope side by side,
// neither cut, the words getting shorter only where the longest scopes need it; a long
// deck name alone is cut.
TEST_F(ReviewTest, TheHeaderShowsTheTrialAndTheScopeTogetherInFull) {
  using learning::ScopeKind;
  AddNumbers(1, 1);
  const auto en_ru = Direction::kEnglishToRussian;
  const auto ru_en = Direction::kRussianToEnglish;
  struct Case {
    const char* name;
    bool trial;
    ScopeKind kind;
    const char* value;
    int first, last;
    std::optional<Direction> direction;
    bool new_first;
    const char* shown;  // trailing spaces cut
  } cases[] = {
      {"neither", false, ScopeKind::kAll, "", 0, 0, std::nullopt, false, ""},
      {"the trial alone", true, ScopeKind::kAll, "", 0, 0, std::nullopt, false, "ПРОБА"},
      {"a range, a direction and the order in full", true, ScopeKind::kNumbers, "", 21, 414, en_ru,
       true, "ПРОБА номера 21-414, англ►рус, новые первыми"},
      {"the widest range: the number sign", true, ScopeKind::kNumbers, "", 10000, 99999, en_ru,
       true, "ПРОБА №10000-99999, англ►рус, новые первыми"},
      {"no trial: the scope in its place", false, ScopeKind::kAffect, "07", 0, 0, ru_en, false,
       "      эмоция 07, рус►англ"},
      {"a long deck name is cut, the rest stays", true, ScopeKind::kDeck,
       "поездка в Лондон и Эдинбург летом", 0, 0, ru_en, true,
       "ПРОБА колода поездка в Л..., рус►англ, новые"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    learning::ReviewScope scope;
    scope.kind = c.kind;
    scope.value = c.value;
    scope.first = c.first;
    scope.last = c.last;
    scope.direction = c.direction;
    scope.new_first = c.new_first;
    learning::SaveScope(*History(), 1, scope);
    program.review_trial = c.trial;
    EXPECT_FALSE(RunReview());
    EXPECT_EQ(AtTrimmed(3, 35, 44), std::string(c.shown));
    EXPECT_EQ(At(3, 3, 7), "Эмоция:") << "line 3 keeps its affect";
  }
}

// A trial copy found damaged and made again (the opener says so) is told once, on the
// notice line of the review that opened it.
TEST_F(ReviewTest, ATrialMadeAgainIsToldOnce) {
  AddNumbers(1, 3);
  program.review_trial = true;
  program.review_trial_remade = true;
  EXPECT_FALSE(RunReview());
  EXPECT_EQ(AtTrimmed(23, 4, 75), "Проба: veska-review-trial.db была повреждена и сделана заново");
  EXPECT_FALSE(program.review_trial_remade);
  EXPECT_FALSE(RunReview());
  EXPECT_EQ(AtTrimmed(23, 4, 75), "") << "the next review says nothing";
}

// The message line tells what came of the card before (a grade taken back, a grade, a
// suspension) while the next card is typed, and gives way to that card's check.
TEST_F(ReviewTest, TheLastCardsMessageGoesAtTheNextCheck) {
  AddNumbers(1, 3);
  struct Case {
    const char* name;
    std::vector<key::Code> keys;
    std::string while_typed;  // on the message line before the check
  } cases[] = {
      {"a grade taken back", {kEnter, kEnter, key::Ctrl('Z')}, "Оценка фразы 00001 отменена"},
      {"a grade", {kEnter, kEnter}, "Фраза 00001: оценка 3"},
      {"a suspension", {key::F(8)}, "Фраза 00001 (рус ► англ) отложена; вернуть: F3, затем F8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(HistoryPath());
    TypeAnswer("english 1");
    for (key::Code k : c.keys) Press({k});
    EXPECT_FALSE(RunReview());
    EXPECT_EQ(AtTrimmed(20, 4, 75), c.while_typed);
    Press({kEsc});  // the next card given up: its check
    EXPECT_FALSE(RunReview());
    EXPECT_EQ(AtTrimmed(20, 4, 75), "") << "the check replaces it";
    EXPECT_EQ(At(11, 4, 10), "Правильно:");
  }
}

// Esc on a typed answer erases it, both halves, and typing starts again at the beginning;
// Esc on the empty answer shows the wording. The key line says so while typing, and says
// what Esc does once the check is shown.
TEST_F(ReviewTest, EscErasesATypedAnswerAndOnTheEmptyOneShowsTheWording) {
  const std::string wording = "I would like to book a table for two tonight.";
  AddPhrase(1, wording.substr(0, 35), "Я хотел бы заказать столик", "01", wording.substr(35));
  TypeAnswer(wording);  // runs on into the second half
  Press({kEsc});
  EXPECT_FALSE(RunReview());
  EXPECT_EQ(At(9, 6, 70), std::string(70, ' '));
  EXPECT_EQ(AtTrimmed(24, 3, 76),
            "Enter-проверка  Esc-ответ  Ctrl-Esc-выход  F3-статистика  F7-речь  F1-помощь");
  TypeAnswer("I would");
  Press({kEsc});
  TypeAnswer("I'd");  // typed from the start of the first half
  Press({kEnter});
  EXPECT_FALSE(RunReview());
  EXPECT_EQ(At(9, 6, 4), "I'd ");
  EXPECT_EQ(AtTrimmed(24, 3, 76),
            "Enter-принять  1-4-оценка  Esc-выход  Ctrl-Z-отмена  F8-отложить  F1-помощь");
  TypeAnswer("I would");
  Press({kEsc, kEsc, kEnter, kCtrlEsc});
  EXPECT_TRUE(RunReview());
  EXPECT_EQ(Grades(1), std::vector<int>{1}) << "the second Esc gave up";
}

TEST_F(ReviewTest, TheDayLimitsComeFromTheSettings) {
  AddNumbers(1, 3);
  program.start_settings.review.new_cards_per_day = 1;
  TypeAnswer("english 1");
  Press({kEnter, kEnter});
  EXPECT_FALSE(RunReview());
  EXPECT_EQ(At(6, 6, 32), "Сегодня повторять больше нечего.");
  EXPECT_EQ(At(2, 57, 23), "1 из 80, новых 1       ");
}

// A long day: 220 answers, 20 of them new cards, past the goal of 80.
TEST_F(ReviewTest, TheHeaderShowsTheDayCountsInFull) {
  {
    auto history = History();
    const std::int64_t yesterday = LocalSeconds({2026, 12, 23, 9, 0, 0, 0});
    const std::int64_t today = LocalSeconds({2026, 12, 24, 8, 0, 0, 0});
    auto card = [](int phrase) {
      return learning::CardKey{1, phrase, learning::Direction::kRussianToEnglish};
    };
    for (int phrase = 21; phrase <= 220; ++phrase) {
      history->Record(card(phrase), yesterday, learning::Grade::kAgain, "", 1000);
    }
    for (int phrase = 1; phrase <= 220; ++phrase) {
      history->Record(card(phrase), today, learning::Grade::kGood, "", 1000);
    }
  }
  EXPECT_FALSE(RunReview());
  EXPECT_EQ(At(2, 48, 32), "Сегодня: 220 из 80, новых 20    ");
}

TEST_F(ReviewTest, FiveLearnersKeepApart) {
  AddNumbers(1, 2);
  for (int learner = 1; learner <= 5; ++learner) {
    SCOPED_TRACE(learner);
    program.LEARNER_NUMB.Assign(std::to_string(learner));
    // Each learner starts on phrase 1 and grades it with its own number (4 at most).
    TypeAnswer("english 1");
    Press({kEnter, static_cast<key::Code>('0' + std::min(learner, 4)), kCtrlEsc});
    EXPECT_TRUE(RunReview());
    EXPECT_EQ(Grades(learner), std::vector<int>{std::min(learner, 4)});
  }
  program.LEARNER_NUMB.Assign("3");
  EXPECT_FALSE(RunReview());
  EXPECT_EQ(At(2, 3, 23), "Ученик 3   Фраза 00002 ") << "phrase 1 is done for learner 3";
}

TEST_F(ReviewTest, ADeletedPhraseLeavesTheQueue) {
  const std::uint32_t first = AddPhrase(1, "english 1", "русский 1");
  AddPhrase(2, "english 2", "русский 2");
  TypeAnswer("english 1");
  Press({kEnter, '1', kCtrlEsc});
  EXPECT_TRUE(RunReview());
  DeleteRecord(files.PHRASE, first);
  EXPECT_FALSE(RunReview());
  EXPECT_EQ(At(2, 20, 5), "00002");
}

TEST_F(ReviewTest, TheLearnersScopeChoosesTheCards) {
  for (int n = 1; n <= 4; ++n) {
    AddPhrase(n, "english " + std::to_string(n), "русский " + std::to_string(n));
  }
  learning::SaveScope(*History(), 1,
                      {learning::ScopeKind::kNumbers, "", 3, 4, Direction::kEnglishToRussian});
  Press({kCtrlEsc});
  EXPECT_TRUE(RunReview());
  EXPECT_EQ(At(2, 20, 5), "00003");
  EXPECT_EQ(At(2, 27, 20), "английский ► русский");
  EXPECT_EQ(AtTrimmed(3, 41, 38), "номера 3-4, англ►рус") << "the header says what is asked";
  TypeAnswer("русский 3");
  Press({kEnter, kEnter, kCtrlEsc});
  EXPECT_TRUE(RunReview());
  EXPECT_EQ(At(2, 20, 5), "00004") << "the next card in scope, not 1 or 2";
}

TEST_F(ReviewTest, ARestartKeepsTheDay) {
  AddNumbers(1, 2);
  TypeAnswer("english 1");
  Press({kEnter, kEnter, kCtrlEsc});
  EXPECT_TRUE(RunReview());
  EXPECT_FALSE(RunReview());  // the history opened again, as after a restart
  EXPECT_EQ(history_opens, 2);
  EXPECT_EQ(At(2, 20, 5), "00002");
  EXPECT_EQ(At(2, 57, 23), "1 из 80, новых 1       ");
}

TEST_F(ReviewTest, AChangedWordingKeepsItsCard) {
  const std::uint32_t record = AddPhrase(1, "english 1", "русский 1");
  TypeAnswer("english 1");
  Press({kEnter, '1', kCtrlEsc});
  EXPECT_TRUE(RunReview());
  ASSERT_EQ(files.PHRASE.GET(record), 0);
  storage::AssignText(program.PHR.PHR_RUSS1(), "changed wording");
  ASSERT_EQ(files.PHRASE.PUT(), 0);
  clock.SetLocal(2026, 12, 25, 9, 0);  // the failed card comes the next day
  program.start_settings.review.new_cards_per_day = 0;
  TypeAnswer("changed wording");
  Press({kEnter, kEnter, kCtrlEsc});
  EXPECT_TRUE(RunReview());
  EXPECT_EQ(Grades(1), (std::vector<int>{1, 3}));
}

// A phrase deleted in the list takes its history along; one replaced behind the review's
// back (both wordings new under the old number, as after a restore or an import into a
// freed number) is known by its wordings.
TEST_F(ReviewTest, ANewPhraseUnderAFreedNumberStartsAsNewCards) {
  using learning::Direction;
  AddPhrase(1, "english 1", "русский 1");
  const std::uint32_t second = AddPhrase(2, "english 2", "русский 2");
  TypeAnswer("english 1");
  Press({kEnter, kEnter});
  TypeAnswer("english 2");
  Press({kEnter, kEnter, kCtrlEsc});
  EXPECT_TRUE(RunReview());
  ASSERT_TRUE(History()->Card({1, 1, Direction::kRussianToEnglish}));

  Press({key::kDel, kEnter});  // phrase 1, under the bar
  EXPECT_FALSE(Run(PROSMOTR));
  AddPhrase(1, "Good night", "Спокойной ночи");
  EXPECT_FALSE(History()->Card({1, 1, Direction::kRussianToEnglish}));
  int retired = 0;
  History()->ForEachReview(
      1, [&](const learning::ReviewEntry& e) { retired += e.retired && e.key.phrase == 1; }, true);
  EXPECT_EQ(retired, 1) << "the log keeps the deleted phrase's review, marked";
  EXPECT_EQ(Grades(1), std::vector<int>{3}) << "only phrase 2's review counts";

  ASSERT_EQ(files.PHRASE.GET(second), 0);
  storage::AssignText(program.PHR.PHR_RUSS1(), "Thank you");
  storage::AssignText(program.PHR.PHR_ENGL1(), "Спасибо");
  ASSERT_EQ(files.PHRASE.PUT(), 0);
  clock.SetLocal(2026, 12, 30, 9, 0);
  Press({kCtrlEsc});
  EXPECT_TRUE(RunReview());
  EXPECT_FALSE(History()->Card({1, 2, Direction::kRussianToEnglish})) << "phrase 2 was replaced";
}

TEST_F(ReviewTest, AHistoryThatCannotBeOpenedIsReportedAndTheReviewReturns) {
  AddNumbers(1, 1);
  std::filesystem::create_directory(HistoryPath());  // a directory where the file should be
  Press({kEnter});
  EXPECT_TRUE(RunReview());
  EXPECT_NE(Line(6).find("Повторение недоступно: не открывается база veska-review.db"),
            std::string::npos)
      << Line(6);

  program.open_review_history = nullptr;
  Press({kEnter});
  EXPECT_TRUE(RunReview());
  EXPECT_NE(Line(6).find("нет базы повторений"), std::string::npos) << Line(6);
}

TEST_F(ReviewTest, ACardFailedEightTimesIsMarkedAsALeech) {
  AddNumbers(1, 1);
  const learning::CardKey card{1, 1, learning::Direction::kRussianToEnglish};
  {
    auto history = History();
    for (int day = 1; day <= learning::kLeechLapses; ++day) {
      history->Record(card, LocalSeconds({2026, 12, day, 9, 0, 0, 0}), learning::Grade::kAgain, "",
                      1000);
    }
  }
  program.start_settings.review.new_cards_per_day = 0;  // not the new direction first
  EXPECT_FALSE(RunReview());
  EXPECT_EQ(At(2, 20, 5), "00001");
  EXPECT_EQ(At(5, 66, 10), "◄ пиявка ►");
  EXPECT_EQ(AttrAt(5, 66), 0x74);
}

struct SpeechCase {
  const char* name;
  std::string typed;
  std::vector<key::Code> keys;
  std::vector<std::string> calls;
  int bells = 0;
};

TEST_F(ReviewTest, SpeaksTheEnglishWordingWhenTheAnswerIsShownAndStopsWhenItGoes) {
  AddPhrase(1, "Good morning", "Доброе утро");
  AddPhrase(2, "See you", "Увидимся");
  const SpeechCase cases[] = {
      {"shown, F6 again, the next card silences it",
       "Good morning",
       {kEnter, key::F(6), '3', kCtrlEsc},
       {"speak:Good morning", "speak:Good morning", "stop"}},
      {"the statistics over the shown answer silence it; F6 back on the answer speaks again",
       "Good morning",
       {kEnter, key::F(3), kEsc, key::F(6), kCtrlEsc},
       {"speak:Good morning", "stop", "speak:Good morning", "stop"}},
      {"leaving from the shown answer silences it",
       "",
       {kEsc, kEsc},
       {"speak:Good morning", "stop"}},
      {"F6 before the check would give the English answer away: it beeps",
       "",
       {key::F(6), kCtrlEsc},
       {},
       1},
  };
  for (const SpeechCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(HistoryPath());
    FakeSpeech speech;
    program.speech = &speech;
    terminal.reset_bells();
    TypeAnswer(c.typed);
    for (key::Code k : c.keys) Press({k});
    EXPECT_TRUE(RunReview());
    EXPECT_EQ(speech.calls, c.calls);
    EXPECT_EQ(terminal.bells(), c.bells);
  }
  program.speech = nullptr;
}

TEST_F(ReviewTest, F6SpeaksTheEnglishQuestionOfAnEnglishToRussianCard) {
  AddPhrase(1, "Good morning", "Доброе утро");
  {
    auto history = History();  // the first direction was graded yesterday
    history->Record({1, 1, learning::Direction::kRussianToEnglish},
                    LocalSeconds({2026, 12, 23, 9, 0, 0, 0}), learning::Grade::kEasy, "", 1000);
  }
  FakeSpeech speech;
  program.speech = &speech;
  Press({key::F(6), kCtrlEsc});
  EXPECT_TRUE(RunReview());
  EXPECT_EQ(speech.calls, (std::vector<std::string>{"speak:Good morning", "stop"}));
  program.speech = nullptr;
}

TEST_F(ReviewTest, WithoutSoundTheReviewSaysSoOnceAndGoesOn) {
  AddNumbers(1, 2);
  FakeSpeech speech(SpeechStatus::kUnavailable);
  program.speech = &speech;
  Press({kEsc});
  EXPECT_FALSE(RunReview());
  EXPECT_EQ(At(23, 4, 33), "Нет звука: фразы не произносятся.");
  EXPECT_TRUE(speech.calls.empty());
  program.speech = nullptr;
}

// Speech switched on speaks without waiting for the audio output check; when that check
// finds no output, the review says so as well, once, and speaking is still tried.
TEST_F(ReviewTest, SpeechSwitchedOnWithoutAnOutputSaysSoToo) {
  AddNumbers(1, 2);
  FakeSpeech speech(SpeechStatus::kReady);
  program.speech = &speech;
  Press({kEsc});
  EXPECT_FALSE(RunReview());
  EXPECT_EQ(At(23, 4, 33), std::string(33, ' '));  // the check has found nothing wrong yet
  speech.problem = "no audio output can be opened";
  Press({kEsc});
  EXPECT_FALSE(RunReview());
  EXPECT_EQ(At(23, 4, 33), "Нет звука: фразы не произносятся.");
  EXPECT_FALSE(speech.calls.empty());
  program.speech = nullptr;
}

// Ctrl-Z (or Alt-Z) with no grade of this sitting to take back beeps, wherever it is
// pressed: while typing, at the grades, and when nothing is due.
TEST_F(ReviewTest, CtrlZWithNothingToUndoBeeps) {
  AddPhrase(1, "Good morning", "Доброе утро");
  const struct {
    const char* name;
    std::vector<key::Code> keys;
    bool nothing_due = false;
  } cases[] = {
      {"while typing", {key::Ctrl('Z'), kEsc, kEsc}},
      {"at the grades", {kEsc, key::Ctrl('Z'), kEsc}},
      {"at the grades, Alt-Z", {kEsc, key::Alt('Z'), kEsc}},
      {"nothing due", {key::Ctrl('Z'), kEsc}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(HistoryPath());
    {
      auto history = History();  // graded earlier today, in another sitting
      if (c.nothing_due) {
        history->Record({1, 1, learning::Direction::kEnglishToRussian},
                        LocalSeconds({2026, 12, 24, 8, 0, 0, 0}), learning::Grade::kGood, "", 1000);
      }
    }
    terminal.reset_bells();
    for (key::Code k : c.keys) Press({k});
    EXPECT_TRUE(RunReview());
    EXPECT_EQ(terminal.bells(), 1);
    if (terminal.bells() != 1) Dump();
    EXPECT_EQ(Grades(1).size(), c.nothing_due ? 1u : 0u) << "nothing was taken back";
  }
}

}  // namespace
}  // namespace veska::testing
