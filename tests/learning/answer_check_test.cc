#include "learning/answer_check.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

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
      {"dog", "cut", Grade::kAgain, ""},  // another word: compared word by word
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

// The notes as one line, in UTF-8: "note | note".
std::string Notes(const AnswerCheck& check) {
  std::string joined;
  for (const std::string& note : check.notes) {
    joined += (joined.empty() ? "" : " | ") + Cp866ToUtf8(note);
  }
  return joined;
}

// Contractions, numbers and punctuation inside the answer: equal after normalising, with
// what was ignored or equated said; a near or wrong answer stays so.
TEST(AnswerCheck, NormalisedAnswers) {
  struct Case {
    const char* typed;
    const char* wording;
    Grade proposed;
    const char* notes;
  } cases[] = {
      // Contractions, both ways; "'s" only for the listed words.
      {"There is a cat", "There's a cat.", Grade::kGood, "\"There is\" = \"There's\""},
      {"there's a cat", "There is a cat.", Grade::kGood, "\"there's\" = \"There is\""},
      {"I am fine", "I'm fine.", Grade::kGood, "\"I am\" = \"I'm\""},
      {"We don't know", "We do not know.", Grade::kGood, "\"don't\" = \"do not\""},
      {"I can't swim", "I cannot swim.", Grade::kGood, "\"can't\" = \"cannot\""},
      {"I can not swim", "I can't swim.", Grade::kGood, "\"can not\" = \"can't\""},
      {"He won't come", "He will not come.", Grade::kGood, "\"won't\" = \"will not\""},
      {"Let us go", "Let's go!", Grade::kGood, "\"Let us\" = \"Let's\""},
      {"I’d go", "I would go.", Grade::kGood, "\"I'd\" = \"I would\""},
      {"I had gone", "I'd gone.", Grade::kGood, "\"I had\" = \"I'd\""},
      {"I would gone", "I had gone.", Grade::kAgain, ""},
      {"I'M HERE", "I'm here.", Grade::kGood, ""},
      {"John is car", "John's car.", Grade::kAgain, ""},
      {"its fine", "It's fine.", Grade::kHard, ""},
      // Numbers in digits or words.
      {"I am 12", "I am twelve.", Grade::kGood, "12 = twelve"},
      {"twenty one days", "21 days", Grade::kGood, "twenty one = 21"},
      {"21 days", "twenty-one days", Grade::kGood, "21 = twenty-one"},
      {"twenty one days", "twenty-one days", Grade::kGood, ""},
      {"300 pages", "three hundred pages", Grade::kGood, "300 = three hundred"},
      {"two thousand people", "2,000 people.", Grade::kGood, "two thousand = 2,000"},
      {"100", "One hundred.", Grade::kGood, "100 = One hundred"},
      {"0", "zero", Grade::kGood, "0 = zero"},
      {"12 people", "Twenty people.", Grade::kAgain, ""},
      {"Мне 12 лет", "Мне двенадцать лет.", Grade::kGood, "12 = двенадцать"},
      {"в 40 минутах", "В сорока минутах.", Grade::kAgain, ""},  // no case forms
      {"Сорок два", "42", Grade::kGood, "Сорок два = 42"},
      {"Их 2", "Их две.", Grade::kGood, "2 = две"},
      // Punctuation inside the answer.
      {"Yes I do", "Yes, I do.", Grade::kGood, "знаки препинания не учтены"},
      {"Нет, спасибо!", "Нет спасибо", Grade::kGood, "знаки препинания не учтены"},
      {"He said no", "He said: \"No\".", Grade::kGood, "знаки препинания не учтены"},
      {"a well known fact", "A well-known fact.", Grade::kGood, "знаки препинания не учтены"},
      {"Yes,I do", "Yes, I do.", Grade::kGood, ""},
      {"Yes I dont", "Yes, I don't.", Grade::kHard, "знаки препинания не учтены"},
      {"Nothing at all", "There's a cat, look.", Grade::kAgain, ""},
  };
  for (const Case& c : cases) {
    const AnswerCheck check = CheckAnswer(AnswerFromUtf8(c.typed), Cp(c.wording));
    SCOPED_TRACE(std::string(c.typed) + " | " + c.wording);
    EXPECT_EQ(check.proposed, c.proposed) << "distance " << check.distance;
    EXPECT_EQ(Notes(check), c.notes);
  }
}

// An answer equal to no wording but to an accepted variant proposes 3 and says which one.
TEST(AnswerCheck, AcceptedVariants) {
  const std::vector<std::string> variants = {Cp("Я не помню."), Cp("Не могу вспомнить"),
                                             "I can't recall.", "I do not remember"};
  struct Case {
    const char* typed;
    const char* wording;
    int variant;  // -1: none
    Grade proposed;
    const char* notes;
  } cases[] = {
      {"не могу, вспомнить", "Забыл.", 1, Grade::kGood,
       "принят вариант \"Не могу вспомнить\" | знаки препинания не учтены"},
      {"I don't remember", "I forgot.", 3, Grade::kGood,
       "принят вариант \"I do not remember\" | \"don't\" = \"do not\""},
      {"I cannot recall", "I forgot.", 2, Grade::kGood,
       "принят вариант \"I can't recall\" | \"cannot\" = \"can't\""},
      {"я не помню", "Я не помню!", -1, Grade::kGood, ""},  // the wording itself
      {"я не пмню", "Забыл.", -1, Grade::kAgain, ""},       // near a variant is not enough
      {"", "Забыл.", -1, Grade::kAgain, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const AnswerCheck check = CheckAnswer(Cp(c.typed), Cp(c.wording), variants);
    EXPECT_EQ(check.proposed, c.proposed);
    EXPECT_EQ(check.variant, c.variant < 0 ? std::nullopt : std::optional<std::size_t>(c.variant));
    EXPECT_EQ(Notes(check), c.notes);
  }
  // The diff shows the variant matched, not the wording.
  const AnswerCheck check = CheckAnswer("I don't remember", "I forgot.", variants);
  std::string shown;
  for (const DiffCell& cell : check.diff) shown.push_back(cell.wording);
  EXPECT_EQ(shown, "I do not remember");
  EXPECT_EQ(Marks(check), "=================");
}

// The word comparison as "<mark><wording word>/<typed word>", the typed word only where
// it differs, marks as in Marks.
std::string Words(const AnswerCheck& check) {
  std::string out;
  for (const WordDiff& word : check.words) {
    if (!out.empty()) out += ' ';
    out += "=~-+"[static_cast<int>(word.mark)];
    out += Cp866ToUtf8(word.wording);
    if (word.mark == DiffMark::kWrong) out += "/";
    if (word.mark == DiffMark::kWrong || word.mark == DiffMark::kExtra) {
      out += Cp866ToUtf8(word.typed);
    }
  }
  return out;
}

// Half of the wording's words not typed, or half of the answer's words not asked for
// (misspelt ones count as typed): word by word.
TEST(AnswerCheck, WordByWordWhenMostWordsAreWrong) {
  struct Case {
    const char* typed;
    const char* wording;
    const char* words;  // "": the character diff
  } cases[] = {
      {"dog", "cut", "~cut/dog"},
      {"The cat sleeps on the sofa", "The dog barks at the moon.",
       "=The ~dog/cat ~barks/sleeps ~at/on =the ~moon/sofa"},
      {"I 'm inovevr th e moon!", "I'm over the moon!", "~I'm/I m ~over/inovevr ~the/th +e =moon"},
      {"Yesterday I went to school", "I go home.", "+Yesterday =I ~go/went ~home/to +school"},
      {"I do like it", "I'm not into that.", "~I'm/I do ~not/like ~into/it -that"},
      {"Мы пойдём завтра в кино", "Я иду в кино.", "~Я/Мы ~иду/пойдём +завтра =в =кино"},
      {"Good night", "Good evening!", "=Good ~evening/night"},
      // Near answers and half the words right keep the character diff.
      {"Sea you latter", "See you later.", ""},
      {"I live on third floor", "I live on the third floor.", ""},
      {"the train leaves at noon", "The train leaves at seven.", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const AnswerCheck check = CheckAnswer(Cp(c.typed), Cp(c.wording));
    EXPECT_EQ(Words(check), c.words);
    EXPECT_EQ(check.diff.empty(), !check.words.empty());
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
  // An answer over the line protocol takes the stand-ins that typing takes.
  EXPECT_EQ(AnswerFromUtf8("café — wait…"), "cafe - wait...");
}

}  // namespace
}  // namespace veska::learning
