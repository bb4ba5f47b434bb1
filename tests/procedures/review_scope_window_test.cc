// "Что повторять", F4 in the review: each choice of the window (an affect, a deck, a range
// of numbers, the direction and the order) is kept for the learner and the review asks
// only the cards it takes; an unknown affect is refused; F4 keeps a half-typed answer and
// works on the nothing-due screen and after the check; Ctrl-E keeps the scope; the window
// against its screen.
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "learning/card.h"
#include "learning/review_scope.h"
#include "tests/procedures/review_fixture.h"

namespace veska::testing {
namespace {

using key::kCtrlEsc;
using key::kDown;
using key::kEnter;
using key::kEsc;
using learning::Direction;

constexpr key::Code kF4 = key::F(4);
constexpr Direction kRuEn = Direction::kRussianToEnglish;
constexpr Direction kEnRu = Direction::kEnglishToRussian;

class ReviewScopeWindowTest : public ReviewTest {
 protected:
  // Phrases 1 and 2 of affect 01, 3 and 4 of affect 07, 5 of affect 01; a deck "trip"
  // of phrases 2 and 5.
  ReviewScopeWindowTest() {
    AddAffect("01", "радость");
    AddAffect("07", "грусть");
    for (int n = 1; n <= 5; ++n) {
      AddPhrase(n, "english " + std::to_string(n), "русский " + std::to_string(n),
                n == 3 || n == 4 ? "07" : "01");
    }
    History()->AddToDecks({{"trip", {2, 5}}});
  }
  // The cards graded by the learner, as (phrase, direction).
  std::set<std::pair<int, Direction>> Reviewed(int learner) {
    std::set<std::pair<int, Direction>> cards;
    History()->ForEachReview(learner, [&](const learning::ReviewEntry& e) {
      cards.emplace(e.key.phrase, e.key.direction);
    });
    return cards;
  }
};

struct ScopeCase {
  const char* name;
  std::vector<key::Code> keys;  // from F4 to the window closed
  learning::LearnerScope kept;
  std::string header;  // UTF-8, line 3 from column 36
  // In both directions a phrase is asked one way a day (new cards Russian first).
  std::set<std::pair<int, Direction>> asked;
};

const ScopeCase kScopeCases[] = {
    {"one affect",
     {kF4, kDown, kEnter, '0', '7', kEnter, kEsc},
     {"affect=07", "both", false},
     "эмоция 07",
     {{3, kRuEn}, {4, kRuEn}}},
    {"a code of one digit",
     {kF4, kDown, kEnter, '7', kEnter, kEsc},
     {"affect=07", "both", false},
     "эмоция 07",
     {{3, kRuEn}, {4, kRuEn}}},
    {"a range of numbers, English to Russian",
     {kF4, kDown, kDown, kDown, kEnter, '2', kEnter, '3', kEnter, kDown, kEnter, kEnter, kEsc},
     {"numbers=2-3", "en-ru", false},
     "номера 2-3, англ►рус",
     {{2, kEnRu}, {3, kEnRu}}},
    {"a range typed the other way round",
     {kF4, kDown, kDown, kDown, kEnter, '4', kEnter, '3', kEnter, kEsc},
     {"numbers=3-4", "both", false},
     "номера 3-4",
     {{3, kRuEn}, {4, kRuEn}}},
    {"a deck, Russian to English, new cards first",
     {kF4, kDown, kDown, kEnter, kEnter, kDown, kDown, kEnter, kDown, kEnter, kEsc},
     {"deck=trip", "ru-en", true},
     "колода trip, рус►англ, новые первыми",
     {{2, kRuEn}, {5, kRuEn}}},
};

TEST_F(ReviewScopeWindowTest, TheChoiceIsKeptAndOnlyItsCardsAreAsked) {
  int learner = 0;  // one learner a case, each with a fresh history
  for (const ScopeCase& c : kScopeCases) {
    SCOPED_TRACE(c.name);
    program.LEARNER_NUMB.Assign(std::to_string(++learner));
    for (key::Code k : c.keys) terminal.Type(k);
    // Each card given up and graded 4, once more than the scope holds.
    for (std::size_t k = 0; k <= c.asked.size(); ++k) Press({kEsc, '4'});
    EXPECT_TRUE(RunReview());
    EXPECT_EQ(History()->Scope(learner), c.kept);
    EXPECT_EQ(Reviewed(learner), c.asked);
    if (learner < 5) {
      EXPECT_EQ(History()->Scope(learner + 1), std::nullopt) << "the learner's own";
    }
    EXPECT_EQ(At(6, 6, 32), "Сегодня повторять больше нечего.");
    std::string header = c.header;
    header.resize(header.size() + 38 - Cp(c.header).size(), ' ');
    EXPECT_EQ(At(3, 41, 38), header);
  }
}

TEST_F(ReviewScopeWindowTest, AnUnknownAffectOrNoDeckIsRefused) {
  Press({kF4, kDown, kEnter, '9', '9', kEnter});
  EXPECT_FALSE(RunReview());
  EXPECT_EQ(terminal.bells(), 1);
  EXPECT_EQ(At(16, 19, 25), "Нет эмоции с кодом \"99\"  ");
  EXPECT_EQ(At(10, 19, 13), "  Одна эмоция") << "not chosen";
  EXPECT_EQ(History()->Scope(1), std::nullopt);

  History()->Retire(2);
  History()->Retire(5);
  terminal.reset_bells();
  Press({kF4, kDown, kDown, kEnter});
  EXPECT_FALSE(RunReview());
  EXPECT_EQ(terminal.bells(), 1);
  EXPECT_EQ(At(16, 19, 36), "Колод нет (veska-data import --deck)");
}

// The deck list counts the deck's phrases that the dictionary holds, as the review of the
// deck takes them: phrase 99 was deleted outside the review.
TEST_F(ReviewScopeWindowTest, TheDeckListCountsLivePhrases) {
  History()->AddToDecks({{"trip", {99}}});
  Press({kF4, kDown, kDown, kEnter});
  EXPECT_FALSE(RunReview());
  std::string row;
  for (int line = 1; line <= kScreenLines && row.empty(); ++line) {
    if (Line(line).find(" trip ") != std::string::npos) row = Line(line);
  }
  ASSERT_FALSE(row.empty());
  const std::size_t count = row.find_first_not_of(' ', row.find(" trip ") + 5);
  EXPECT_EQ(row.substr(count, 2), "2 ") << row;
}

TEST_F(ReviewScopeWindowTest, F4KeepsTheTypedAnswerAndWorksWhenNothingIsDue) {
  TypeAnswer("eng");
  Press({kF4, kEsc});
  TypeAnswer("lish 1");
  EXPECT_FALSE(RunReview());
  EXPECT_EQ(At(9, 6, 10), "english 1 ");
  EXPECT_EQ(terminal.bells(), 0);
  // A new scope that still takes the card keeps it and the typing.
  TypeAnswer("eng");
  Press({kF4, key::kEnd, kEnter, kEsc});
  TypeAnswer("lish");
  EXPECT_FALSE(RunReview());
  EXPECT_EQ(At(2, 20, 5), "00001");
  EXPECT_EQ(At(9, 6, 8), "english ");
  EXPECT_EQ(AtTrimmed(3, 41, 38), "все, новые первыми");

  learning::SaveScope(*History(), 1,
                      {learning::ScopeKind::kNumbers, "", 9, 9, std::nullopt, false});
  Press({kF4, key::kHome, kEnter, kEsc});  // the bar starts on the numbers
  EXPECT_FALSE(RunReview());
  EXPECT_EQ(At(2, 20, 5), "00001") << "all phrases again";
  EXPECT_EQ(At(3, 35, 44), std::string(44, ' '));
  EXPECT_EQ(History()->Scope(1), learning::LearnerScope{});
}

// After the check the card shown is graded first; the next card comes from the new scope.
TEST_F(ReviewScopeWindowTest, F4AfterTheCheckGradesTheCardFirst) {
  TypeAnswer("english 1");
  Press({kEnter, kF4, kDown, kDown, kDown, kEnter, '4', kEnter, kEnter, kEsc, kEnter});
  EXPECT_FALSE(RunReview());
  EXPECT_EQ(Reviewed(1), (std::set<std::pair<int, Direction>>{{1, kRuEn}}));
  EXPECT_EQ(At(2, 20, 5), "00004");
  EXPECT_EQ(AtTrimmed(3, 41, 38), "номера 4");
}

// The phrase form (Ctrl-E) re-reads the dictionary; the queue stays within the scope.
TEST_F(ReviewScopeWindowTest, CorrectingAPhraseKeepsTheScope) {
  learning::SaveScope(*History(), 1,
                      {learning::ScopeKind::kNumbers, "", 2, 2, std::nullopt, false});
  Press({key::Ctrl('E'), kCtrlEsc});
  TypeAnswer("english 2");
  Press({kEnter, kEnter});
  EXPECT_FALSE(RunReview());
  EXPECT_EQ(Reviewed(1), (std::set<std::pair<int, Direction>>{{2, kRuEn}}));
  EXPECT_EQ(At(6, 6, 32), "Сегодня повторять больше нечего.");
}

TEST_F(ReviewScopeWindowTest, TheWindowAgainstItsScreen) {
  learning::SaveScope(*History(), 1, {learning::ScopeKind::kAffect, "07", 0, 0, kEnRu, false});
  Press({kF4, kDown});
  EXPECT_FALSE(RunReview());
  const std::vector<std::string> text = {
      "╔══════════════╣ Что повторять ╠═══════════════╗",
      "║                                              ║",
      "║   Все фразы                                  ║",
      "║ ► Одна эмоция: 07 грусть                     ║",
      "║   Колода                                     ║",
      "║   Номера фраз                                ║",
      "║   Направление: английский ► русский          ║",
      "║   Порядок: как подберёт повторение           ║",
      "║                                              ║",
      "║                                              ║",
      "║ Enter-выбрать  ↑↓-строка  Esc-закрыть        ║",
      "╚══════════════════════════════════════════════╝",
  };
  for (int line = 0; line < 12; ++line) {
    EXPECT_EQ(At(7 + line, 17, 48), text[static_cast<std::size_t>(line)]) << line;
  }
  // The bar on the row under the cursor, the other rows in the values' colour.
  EXPECT_EQ(terminal.grid().at(10, 19).attr, 0x1f);
  EXPECT_EQ(terminal.grid().at(11, 19).attr, 0x30);
  EXPECT_EQ(terminal.grid().at(11, 62).attr, 0x30);
  EXPECT_EQ(terminal.grid().at(11, 63).attr, 0x1b);
  EXPECT_EQ(terminal.grid().at(7, 17).attr, 0x1b);
}

}  // namespace
}  // namespace veska::testing
