#include "learning/answer_check.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/cp866.h"

namespace veska::learning {
namespace {

// The diff as text: '=' match, '~' wrong, '-' missing, '+' extra.
std::string Marks(const AnswerCheck& check) {
  std::string marks;
  for (const DiffCell& cell : check.diff) marks.push_back("=~-+"[static_cast<int>(cell.mark)]);
  return marks;
}

TEST(AnswerCheck, ProposedGradeAndDiff) {
  struct Case {
    const char* typed;
    const char* wording;
    Grade proposed;
    const char* marks;  // nullptr: not checked
  } cases[] = {
      {"the train leaves at seven", "The train leaves at seven.", Grade::kGood, nullptr},
      {"  THE   train leaves at seven!  ", "The train leaves at seven.", Grade::kGood, nullptr},
      {"«The train leaves at seven»", "The train leaves at seven.", Grade::kGood, nullptr},
      {"don’t worry", "Don't worry.", Grade::kGood, "============"},
      {"don`t worry", "Don't worry.", Grade::kGood, nullptr},
      {"поезд отправляется в семь", "Поезд отправляется в семь.", Grade::kGood, nullptr},
      {"ПОЕЗД ОТПРАВЛЯЕТСЯ В СЕМЬ", "Поезд отправляется в семь.", Grade::kGood, nullptr},
      {"я еще здесь", "Я ещё здесь.", Grade::kGood, nullptr},
      {"Ёлка", "ёлка", Grade::kGood, nullptr},
      {"the trian leaves at seven", "The train leaves at seven.", Grade::kHard, nullptr},
      {"I live on third floor", "I live on the third floor.", Grade::kAgain,
       "=========----============="},
      {"I live on the the third floor", "I live on the third floor.", Grade::kAgain, nullptr},
      {"I live on the third flor", "I live on the third floor.", Grade::kHard,
       "======================-==="},
      {"cat", "cut", Grade::kHard, "=~="},
      {"dog", "cut", Grade::kAgain, "~~~"},
      {"", "The train leaves at seven.", Grade::kAgain, nullptr},
      {"...", "Yes.", Grade::kAgain, "---="},
  };
  for (const Case& c : cases) {
    const AnswerCheck check = CheckAnswer(AnswerFromUtf8(c.typed), Cp(c.wording));
    SCOPED_TRACE(std::string(c.typed) + " | " + c.wording);
    EXPECT_EQ(check.proposed, c.proposed) << "distance " << check.distance;
    if (c.marks) {
      EXPECT_EQ(Marks(check), c.marks);
    }
  }
}

TEST(AnswerCheck, ExtraWordShowsAsExtraCellsWithTheTypedText) {
  const AnswerCheck check =
      CheckAnswer("I live on the the third floor", "I live on the third floor.");
  std::string extra;
  for (const DiffCell& cell : check.diff) {
    if (cell.mark == DiffMark::kExtra) {
      extra.push_back(cell.typed);
    } else {
      EXPECT_EQ(cell.mark, DiffMark::kMatch);
    }
  }
  EXPECT_EQ(extra, " the");
  EXPECT_EQ(check.distance, 4);
}

TEST(AnswerCheck, DiffKeepsTheWordingAndItsCase) {
  const AnswerCheck check = CheckAnswer(Cp("ПОЕЗД ушeл"), Cp("Поезд ушёл."));
  std::string shown;
  for (const DiffCell& cell : check.diff) {
    if (cell.mark != DiffMark::kExtra) shown.push_back(cell.wording);
  }
  EXPECT_EQ(shown, Cp("Поезд ушёл."));
  // The Latin e typed for ё is one wrong character.
  EXPECT_EQ(Marks(check), "========~==");
}

TEST(AnswerCheck, FoldedForm) {
  EXPECT_EQ(FoldAnswer(Cp("  \"Ёжик\"  В ТУМАНЕ... ")), Cp("ежик\" в тумане"));
  EXPECT_EQ(AnswerFromUtf8("“Hi” ☺"), "\"Hi\" ?");
}

}  // namespace
}  // namespace veska::learning
