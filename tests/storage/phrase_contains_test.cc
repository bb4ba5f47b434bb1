// Searching a phrase record's wordings: case and ё/е set aside, the halves read as one line.
#include <gtest/gtest.h>

#include "platform/cp866.h"
#include "storage/records.h"
#include "storage/wording.h"

namespace veska::storage {
namespace {

struct Halves {
  const char* english1;
  const char* english2;
  const char* russian1;
  const char* russian2;
};

PhraseRecord Phrase(const Halves& h) {
  PhraseRecord phr;
  AssignText(phr.NUMBER(), "00001");
  AssignText(phr.PHR_RUSS1(), Cp(h.english1));
  AssignText(phr.PHR_RUSS2(), Cp(h.english2));
  AssignText(phr.PHR_ENGL1(), Cp(h.russian1));
  AssignText(phr.PHR_ENGL2(), Cp(h.russian2));
  AssignText(phr.R_PROKL(), "01");
  return phr;
}

TEST(PhraseContains, FindsTheTextInEitherWordingCaseAndYoAside) {
  const Halves hello = {"Hello there", "", "Привет, Ёжик", ""};
  // A full first half (35 characters) runs on into the second; a shorter one joins with
  // one space.
  const Halves full = {"I am very glad to see you here toda", "y, my friend", "Ещё", "раз"};
  struct Case {
    const char* name;
    Halves phrase;
    const char* text;
    bool found;
  } const cases[] = {
      {"English", hello, "there", true},
      {"English, other case", hello, "HELLO T", true},
      {"Russian, capital to small", hello, "ПРИВЕТ", true},
      {"Russian, small to capital", hello, "привет, ё", true},
      {"ё typed as е", hello, "ежик", true},
      {"е typed as ё", {"", "", "Елка", ""}, "ёлка", true},
      {"across a full first half", full, "today, my", true},
      {"across halves joined with a space", full, "ещё раз", true},
      {"the padding is not a space of the line", full, "ещё  раз", false},
      {"not in the phrase", hello, "goodbye", false},
      {"English text not found in Russian only", hello, "Ежик there", false},
      {"Latin letters do not fold to Cyrillic", {"Cat", "", "", ""}, "Сat", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PhraseContains(Phrase(c.phrase).data, Cp(c.text)), c.found);
  }
}

TEST(PhraseContains, FoldingMapsEveryCapitalToItsSmallLetter) {
  const std::string capitals = Cp("ABCXYZАБВЕЁЖЗИЙПРСТЯЄЇЎ");
  const std::string small = Cp("abcxyzабвеежзийпрстяєїў");
  EXPECT_EQ(FoldCp866(capitals), small);
  EXPECT_EQ(FoldCp866(small), small);
  // Box drawing and the other bytes stay as they are.
  EXPECT_EQ(FoldCp866(Cp("░║═ 1-9.")), Cp("░║═ 1-9."));
}

}  // namespace
}  // namespace veska::storage
