// PROSMOTR and ALPH over real files: paging, the bar, the locators, add, change, delete,
// the empty file, F4, and their screens cell for cell.
#include <gtest/gtest.h>

#include "procedures/alphabetical_list.h"
#include "procedures/phrase_list.h"
#include "tests/procedures/phrase_list_fixture.h"

namespace veska::testing {
namespace {

constexpr std::uint8_t kBar = 0x47;  // reverse of the window colour 0x74

class ProsmotrTest : public PhraseListTest {
 protected:
  // The numbers shown in rows 1..7 ("" for a blank row) and the bar row.
  std::vector<std::string> Rows() {
    std::vector<std::string> out;
    for (int r = 1; r <= 7; ++r) {
      std::string n = At(3 + 3 * (r - 1), 2, 5);
      // Blank rows become empty strings so that the result compares directly with what Page builds
      // for a short file.
      out.push_back(n == "     " ? "" : n);
    }
    return out;
  }
  int BarRow() {
    for (int r = 1; r <= 7; ++r) {
      // One cell is enough, because the bar colours the start of its row. The result 0 means that
      // no row carries the bar.
      if (AttrAt(3 + 3 * (r - 1), 2) == kBar) return r;
    }
    return 0;
  }
  // The expected rows for count consecutive numbers from first, filled up to seven: Page(1, 3)
  // gives 00001, 00002, 00003 and four empty strings.
  std::vector<std::string> Page(int first, int count = 7) {
    std::vector<std::string> out;
    for (int k = 0; k < 7; ++k) out.push_back(k < count ? Num(first + k) : "");
    return out;
  }
};

struct PagingCase {
  const char* name;
  std::vector<key::Code> keys;
  int first;  // number on the top row
  int bar;
};

TEST_F(ProsmotrTest, PagingOnTwentyPhrases) {
  // With 20 phrases and seven rows the last full page starts at 20 - 7 + 1 = 14. That is why a
  // second PgDn from 8 stops at 14 and not at 15.
  const std::vector<PagingCase> cases = {
      {"start", {}, 1, 1},
      {"PgDn", {key::kPgDn}, 8, 1},
      {"PgDn twice ends with the last", {key::kPgDn, key::kPgDn}, 14, 1},
      {"PgDn at the end changes nothing", {key::kPgDn, key::kPgDn, key::kPgDn}, 14, 1},
      {"Ctrl-PgDn", {key::kCtrlPgDn}, 14, 7},
      {"PgUp from the last page", {key::kCtrlPgDn, key::kPgUp}, 7, 7},
      {"PgUp on the first page", {key::kPgUp}, 1, 1},
      {"Ctrl-PgUp", {key::kCtrlPgDn, key::kCtrlPgUp}, 1, 1},
      {"Down to the last row",
       {key::kDown, key::kDown, key::kDown, key::kDown, key::kDown, key::kDown},
       1,
       7},
      {"Down on the last row scrolls one", {key::kEnd, key::kDown}, 2, 7},
      {"Down on the last row of the last page", {key::kCtrlPgDn, key::kDown}, 14, 7},
      {"Up on the top row scrolls back", {key::kPgDn, key::kUp}, 7, 1},
      {"Up on the first record", {key::kUp}, 1, 1},
      {"End, Home", {key::kEnd, key::kHome}, 1, 1},
      {"Shift-Tab on the top row keeps page and bar", {key::kPgDn, key::kShiftTab}, 8, 1},
      {"Tab moves down", {key::kTab, key::kTab}, 1, 3},
  };
  AddNumbers(1, 20);
  for (const PagingCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The keys are 100 hundredths apart, well beyond the typing pause, so one key does not cancel
    // the one before it.
    for (key::Code k : c.keys) terminal.Type(k, 100);
    // Each case calls PROSMOTR afresh and the list opens on its first page, so a case does not
    // depend on where the previous one ended.
    EXPECT_FALSE(Run(PROSMOTR));
    EXPECT_EQ(Rows(), Page(c.first));
    EXPECT_EQ(BarRow(), c.bar);
  }
}

TEST_F(ProsmotrTest, SmallFileKeepsItsRowsAndBarOffBlankRows) {
  AddNumbers(1, 3);
  // kNone stands for pressing nothing. Three phrases fit on one page, so none of the paging keys
  // may shift the rows.
  for (key::Code k : {key::kNone, key::kPgDn, key::kPgUp, key::kCtrlPgDn, key::kCtrlPgUp}) {
    SCOPED_TRACE(k);
    if (k != key::kNone) Keys({k});
    EXPECT_FALSE(Run(PROSMOTR));
    EXPECT_EQ(Rows(), Page(1, 3));
  }
  // Four Downs and End aim past the third phrase; the bar has to stop there, as rows 4 to 7 are
  // blank.
  Keys({key::kDown, key::kDown, key::kDown, key::kDown, key::kEnd});
  EXPECT_FALSE(Run(PROSMOTR));
  EXPECT_EQ(BarRow(), 3);
}

TEST_F(ProsmotrTest, EscAndCtrlEscClose) {
  AddNumbers(1, 3);
  for (key::Code k : {key::kEsc, key::kCtrlEsc}) {
    Keys({key::kDown, k});
    EXPECT_TRUE(Run(PROSMOTR));
    EXPECT_EQ(program.ACTION, 0);
  }
}

TEST_F(ProsmotrTest, LocatorBurstMakesOneSearch) {
  AddNumbers(1, 20);
  terminal.TypeText("12");  // both within the typing pause
  EXPECT_FALSE(Run(PROSMOTR));
  EXPECT_EQ(Rows(), Page(12));
  EXPECT_EQ(BarRow(), 1);
  EXPECT_EQ(At(2, 2, 5), "00012");
  // The two digits arrive together, so the list waits and looks up 12 once. Searching after each
  // digit would make this 2.
  EXPECT_EQ(phrase.searches, 1);
}

TEST_F(ProsmotrTest, LocatorJumps) {
  for (int n : {1, 2, 7, 9}) AddPhrase(n, "p" + std::to_string(n));
  struct Case {
    std::string typed;
    int bar;  // the four phrases fill rows 1-4 of the last page
  };
  // A number that is not in the file finds the next higher one, so 8 lands on phrase 9 in row 4.
  // Past the highest number, as with 99999, the last phrase is taken.
  for (const Case& c : std::vector<Case>{{"7", 3}, {"8", 4}, {"99999", 4}, {"1", 1}}) {
    SCOPED_TRACE(c.typed);
    Text(c.typed);
    EXPECT_FALSE(Run(PROSMOTR));
    EXPECT_EQ(BarRow(), c.bar);
  }
}

TEST_F(ProsmotrTest, LocatorOnALargerFilePutsTheRecordOnTop) {
  AddNumbers(1, 30);
  Text("17");
  EXPECT_FALSE(Run(PROSMOTR));
  // "1" alone jumped to 1, then "17" to 17 at the top.
  EXPECT_EQ(Rows(), Page(17));
  Text("28");
  EXPECT_FALSE(Run(PROSMOTR));
  // Phrase 28 cannot be on top, since the last full page starts at 30 - 7 + 1 = 24. The page stays
  // full and the bar goes to row 5 instead.
  EXPECT_EQ(Rows(), Page(24));
  EXPECT_EQ(BarRow(), 5);
}

TEST_F(ProsmotrTest, TypingRightAfterAKeyDropsThatKey) {
  AddNumbers(1, 20);
  terminal.Type(key::kPgDn, 100);
  // The two gaps, 10 here and 60 below, lie on either side of the typing pause. A change to the
  // length of the pause must keep it between them.
  terminal.Type(key::kBackspace, 10);  // within the pause: PgDn is dropped
  EXPECT_FALSE(Run(PROSMOTR));
  EXPECT_EQ(Rows(), Page(1));

  terminal.Type(key::kPgDn, 100);
  terminal.Type(key::kBackspace, 60);  // after the pause: PgDn takes effect
  EXPECT_FALSE(Run(PROSMOTR));
  EXPECT_EQ(Rows(), Page(8));
}

TEST_F(ProsmotrTest, InsProposesHighestNumberPlusOne) {
  for (int n : {1, 2, 7}) AddPhrase(n, "p" + std::to_string(n));
  for (auto list : {PROSMOTR, ALPH}) {
    // Down moves the bar to another phrase first, which shows that the proposal depends on the
    // whole file, 7 + 1, and not on the phrase under the bar.
    Keys({key::kDown, key::kIns});
    EXPECT_FALSE(Run(list));
    EXPECT_EQ(At(1, 10, 5), "00008");
    EXPECT_EQ(At(25, 26, 30), "      ДОБАВЛЕНИЕ ЗАПИСИ       ");
  }
  // After 99999 the lowest free number, whatever negative numbers and 00000 are taken.
  for (int n : {99999, 0, -3, 3}) AddPhrase(n, "p" + std::to_string(n));
  for (auto list : {PROSMOTR, ALPH}) {
    Keys({key::kDown, key::kIns});
    EXPECT_FALSE(Run(list));
    // 99999 is the highest number that five digits can hold, so adding one is no longer possible.
    // Counting up from 1, the numbers 1, 2 and 3 are taken and 4 is the first free one.
    EXPECT_EQ(At(1, 10, 5), "00004");
  }
}

TEST_F(ProsmotrTest, AddPutsTheNewPhraseUnderTheBar) {
  AddNumbers(1, 20);
  // Number accepted, English typed, then Ctrl-Enter completes the rest.
  Keys({key::kIns, key::kEnter});
  Text("Hello");
  Keys({key::kCtrlEnter});
  EXPECT_FALSE(Run(PROSMOTR));
  // The new phrase gets number 21 and is the last, so the page runs from 15 to 21 with the bar on
  // row 7.
  EXPECT_EQ(Rows(), Page(15));
  EXPECT_EQ(BarRow(), 7);
  ASSERT_TRUE(ReadPhrase(21));
  EXPECT_EQ(Field(program.PHR.PHR_RUSS1()), "Hello");
  EXPECT_EQ(Field(program.PHR.R_PROKL()), "01");  // the affect menu's first item
  EXPECT_EQ(program.ACTION, 0);
}

TEST_F(ProsmotrTest, ChangeShowsThePhraseOnTop) {
  AddNumbers(1, 20);
  Keys({key::kDown, key::kDown, key::kEnter, key::kEnter});
  Text("Changed");
  Keys({key::kCtrlEnter});
  EXPECT_FALSE(Run(PROSMOTR));
  // Phrase 3 was in row 3 before the change; afterwards the page is rebuilt to start with it.
  EXPECT_EQ(Rows(), Page(3));
  EXPECT_EQ(BarRow(), 1);
  EXPECT_EQ(At(4, 3, 9), "Changed3 ");  // typed over "phrase 3"
  ASSERT_TRUE(ReadPhrase(3));
  EXPECT_EQ(Field(program.PHR.PHR_RUSS1()), "Changed3");
}

TEST_F(ProsmotrTest, ChangeNearTheEndShowsTheLastPage) {
  AddNumbers(1, 20);
  // Ctrl-PgDn and Up select phrase 19. Enter opens the form and Ctrl-Enter in the number field
  // saves it unchanged.
  Keys({key::kCtrlPgDn, key::kUp, key::kEnter, key::kCtrlEnter});
  EXPECT_FALSE(Run(PROSMOTR));
  EXPECT_EQ(Rows(), Page(14));
  // Starting at 19 would leave five blank rows, so the last full page is shown and the bar moves
  // to phrase 19: 14 + 5, row 6.
  EXPECT_EQ(BarRow(), 6);
}

TEST_F(ProsmotrTest, LeavingTheFormKeepsPageAndBar) {
  AddNumbers(1, 20);
  // Ins, Esc in the unchanged number; Enter, Ctrl-Esc; Del, Esc at the confirmation.
  Keys({key::kPgDn, key::kDown, key::kIns, key::kEsc, key::kEnter, key::kCtrlEsc, key::kDel,
        key::kEsc});
  EXPECT_FALSE(Run(PROSMOTR));
  // After all three forms the list is still on the page from 8 to 14 with the bar on phrase 9,
  // because a form left without saving does not rebuild the page.
  EXPECT_EQ(Rows(), Page(8));
  EXPECT_EQ(BarRow(), 2);
  EXPECT_EQ(FileNumbers().size(), 20u);
}

TEST_F(ProsmotrTest, DeleteInTheMiddleAndAtTheTop) {
  AddNumbers(1, 20);
  Keys({key::kDown, key::kDown, key::kDel, key::kEnter});
  EXPECT_FALSE(Run(PROSMOTR));
  EXPECT_EQ(Rows(),
            (std::vector<std::string>{Num(1), Num(2), Num(4), Num(5), Num(6), Num(7), Num(8)}));
  // The phrases below move up one row, so the bar keeps its place and now stands on phrase 4.
  EXPECT_EQ(BarRow(), 3);

  // This run opens on the first page again with the bar on row 1, so the phrase deleted is number
  // 1 and the page then begins with 2.
  Keys({key::kDel, key::kEnter});
  EXPECT_FALSE(Run(PROSMOTR));
  EXPECT_EQ(Rows(),
            (std::vector<std::string>{Num(2), Num(4), Num(5), Num(6), Num(7), Num(8), Num(9)}));
  EXPECT_EQ(BarRow(), 1);
}

TEST_F(ProsmotrTest, DeleteConfirmationKeys) {
  AddNumbers(1, 5);
  // A letter beeps and waits; Esc leaves without deleting.
  Keys({key::kDel, 'x', key::kEsc});
  EXPECT_FALSE(Run(PROSMOTR));
  EXPECT_EQ(terminal.bells(), 1);
  EXPECT_EQ(FileNumbers().size(), 5u);
  // Up walks back to field 1 and brings the confirmation back; Ctrl-Enter deletes.
  Keys({key::kDel});
  EXPECT_FALSE(Run(PROSMOTR));
  EXPECT_EQ(At(25, 26, 30), "Подтвердите УДАЛЕНИЕ этой запи");
  // The form left open by the previous run is gone and the list starts anew, so Del has to be
  // pressed again before Up and Ctrl-Enter.
  Keys({key::kDel, key::kUp, key::kCtrlEnter});
  EXPECT_FALSE(Run(PROSMOTR));
  EXPECT_EQ(FileNumbers(), (std::vector<std::string>{Num(2), Num(3), Num(4), Num(5)}));
}

TEST_F(ProsmotrTest, DeletingTheLastPhraseOpensTheAddForm) {
  // The file holds phrase 4 alone. Once it is deleted the highest number no longer counts, and the
  // add form proposes 00001, not 00005.
  AddNumbers(4, 4);
  Keys({key::kDel, key::kEnter});
  EXPECT_FALSE(Run(PROSMOTR));
  EXPECT_EQ(At(1, 10, 5), "00001");  // the add form, on an empty file
}

TEST_F(ProsmotrTest, EmptyFileAddsAtOnceAndClosesWhenNothingSaved) {
  Keys({key::kEsc});  // in the number field of the add form
  // Leaving the add form on an empty file closes the list as well, since there is no phrase to put
  // the bar on.
  EXPECT_TRUE(Run(PROSMOTR));
  EXPECT_TRUE(FileNumbers().empty());
  EXPECT_EQ(program.ACTION, 0);

  // Ctrl-Enter in the number field accepts the proposed 00001 and stores a phrase with blank
  // wordings, which is enough for the list to stay open.
  Keys({key::kCtrlEnter});
  EXPECT_FALSE(Run(PROSMOTR));
  EXPECT_EQ(FileNumbers(), std::vector<std::string>{Num(1)});
  EXPECT_EQ(Rows(), Page(1, 1));
  EXPECT_EQ(BarRow(), 1);
}

TEST_F(ProsmotrTest, F4RunsAlphAndComesBackToTheSamePage) {
  AddNumbers(1, 20);
  Keys({key::kPgDn, key::kDown, key::kF4});
  EXPECT_FALSE(Run(PROSMOTR));
  EXPECT_EQ(At(1, 30, 22), "╣ English Dictionary ╠");
  // ALPH starts on its own first page: phrase 1, 10, 11 ... sort as text.
  EXPECT_EQ(At(2, 3, 8), "phrase 1");
  EXPECT_EQ(At(4, 3, 9), "phrase 10");

  // Change the English of phrase 10 in ALPH, then back.
  Keys({key::kPgDn, key::kDown, key::kF4, key::kDown, key::kEnter, key::kEnter});
  Text("zz");
  Keys({key::kCtrlEnter, key::kEsc});
  EXPECT_FALSE(Run(PROSMOTR));
  EXPECT_EQ(Rows(), Page(8));
  EXPECT_EQ(BarRow(), 2);
  EXPECT_EQ(At(3 + 3 * 2 + 1, 3, 10), "zzrase 10 ");
}

TEST_F(ProsmotrTest, AlphLocatorIgnoresCase) {
  AddPhrase(1, "Zebra");
  AddPhrase(2, "apple");
  AddPhrase(3, "About");
  AddPhrase(4, "Banana");
  AddPhrase(5, "");  // no entry in the alphabetical key
  terminal.TypeText("ab");
  EXPECT_FALSE(Run(ALPH));
  // The locator shows the letters as typed; only the comparison ignores case.
  EXPECT_EQ(At(25, 24, 3), "ab ");
  // The last page holds all four, from "About" (the first at or after "AB"), bar on it.
  EXPECT_EQ(At(2, 3, 5), "About");
  EXPECT_EQ(At(4, 3, 5), "apple");
  EXPECT_EQ(At(8, 3, 5), "Zebra");
  EXPECT_EQ(AttrAt(2, 2), 0x07);
  EXPECT_EQ(At(10, 3, 5), "     ");
}

TEST_F(ProsmotrTest, NumberCheckRefusesATakenNumber) {
  AddNumbers(1, 5);
  Keys({key::kDown, key::kDown, key::kEnter});
  // The digits replace the phrase's own 00003. The check runs when Enter completes the field, so
  // the refusal leaves the cursor back on the first digit.
  Text("00005");
  Keys({key::kEnter});
  EXPECT_FALSE(Run(PROSMOTR));
  EXPECT_EQ(At(25, 26, 30), "ЗАПИСЬ С ТАКИМ КЛЮЧЕМ УЖЕ СУЩЕ");
  EXPECT_EQ(terminal.bells(), 1);
  EXPECT_EQ(terminal.cursor().line, 1);
  EXPECT_EQ(terminal.cursor().column, 10);
  // Its own number passes: the cursor moves on to the English line.
  Keys({key::kDown, key::kDown, key::kEnter, key::kEnter});
  EXPECT_FALSE(Run(PROSMOTR));
  EXPECT_EQ(terminal.cursor().line, 2);
}

TEST_F(ProsmotrTest, DownOnTheLastLineOfTheAffectMenuLeavesWithoutChoosing) {
  AddPhrase(1, "one", "ру", "20");
  // The first Enter opens the form and five more pass its fields. Code 20 is on the bottom line of
  // the menu, so a single Down goes out of it and ends the form without a choice.
  Keys({key::kEnter, key::kEnter, key::kEnter, key::kEnter, key::kEnter, key::kEnter, key::kDown});
  EXPECT_FALSE(Run(PROSMOTR));
  ASSERT_TRUE(ReadPhrase(1));
  EXPECT_EQ(Field(program.PHR.R_PROKL()), "20");
  // The list row shows the code in brackets, and columns 12 and 13 are its two digits.
  EXPECT_EQ(At(3, 12, 2), "20");
}

const std::vector<std::string> kProsmotrText = {
    "╔══════════════════════════════════════════════════════════════════════════════╗",
    "║      Подкрутка по No F4 - Engl.Dict.                                         ║",
    "║00001   ( 02 )                                                                ║",
    "║ Hello                                   Привет                               ║",
    "║                                                                              ║",
    "║00002   ( 01 )                                                                ║",
    "║ Good morning                            Доброе утро                          ║",
    "║                                                                              ║",
};
const std::vector<std::string> kProsmotrAttrs = {
    "rrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrr",
    "rcccccrrrrrrrrrrrrrrrrrRRCCCCCCCCCCCCCrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrr",
    "rBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBrrr",
    "rBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBrrr",
    "rBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBrrr",
    "rrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrr",
    "rrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrr",
    "rrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrr",
};

TEST_F(ProsmotrTest, GoldenScreen) {
  AddPhrase(1, "Hello", "Привет", "02");
  AddPhrase(2, "Good morning", "Доброе утро", "01");
  EXPECT_FALSE(Run(PROSMOTR));
  EXPECT_TRUE(GoldenScreen(terminal.grid(), 1, 1)
                  .Text(kProsmotrText)
                  .Attrs(kProsmotrAttrs)
                  .Legend({{'r', 0x74}, {'c', 0x7b}, {'R', 0x0c}, {'C', 0x0b}, {'B', kBar}})
                  .Check());
  std::vector<std::string> rest(
      16, "║                                                                              ║");
  rest.push_back(
      "╚══════════════════════════════════════════════════════════════════════════════╝");
  EXPECT_TRUE(GoldenScreen(terminal.grid(), 9, 1)
                  .Text(rest)
                  .Attrs(std::vector<std::string>(17, std::string(80, 'r')))
                  .Legend({{'r', 0x74}})
                  .Check());
  EXPECT_TRUE(terminal.cursor().visible);
  EXPECT_EQ(terminal.cursor().line, 2);
  EXPECT_EQ(terminal.cursor().column, 2);

  // With the bar off the first row its bracket and code cells show blue on light grey.
  Keys({key::kDown});
  EXPECT_FALSE(Run(PROSMOTR));
  EXPECT_TRUE(GoldenScreen(terminal.grid(), 3, 1)
                  .Text({"║00001   ( 02 ) "})
                  .Attrs({"rrrrrrrrrbrbbrbr"})
                  .Legend({{'r', 0x74}, {'b', 0x71}})
                  .Check());
}

TEST_F(ProsmotrTest, AlphGoldenScreen) {
  AddPhrase(1, "Hello", "Привет", "02");
  AddPhrase(2, "Good morning", "Доброе утро", "01");
  EXPECT_FALSE(Run(ALPH));
  // Phrase 2 comes first because this list is ordered by the English text, not by number.
  std::vector<std::string> text = {
      "╔════════════════════════════╣ English Dictionary ╠════════════════════════════╗",
      "║ Good morning                             Доброе утро                         ║",
      "║                                                                              ║",
      "║ Hello                                    Привет                              ║",
  };
  // The 4 lines above, these 20 blank ones and the bottom border make up the 25 lines of the
  // screen.
  for (int k = 0; k < 20; ++k) text.push_back("║" + std::string(78, ' ') + "║");
  text.push_back(
      "╚════════════════════╣                                     ╠═══════════════════╝");
  std::vector<std::string> attrs(25, std::string(80, 'g'));
  attrs[1] = "g" + std::string(78, 'B') + "g";
  attrs[2] = attrs[1];
  // The locator is 35 cells wide from column 24, the same width as one English half: 23 + 35 + 22
  // = 80.
  attrs[24] = std::string(23, 'g') + std::string(35, 'y') + std::string(22, 'g');
  EXPECT_TRUE(GoldenScreen(terminal.grid(), 1, 1)
                  .Text(text)
                  .Attrs(attrs)
                  .Legend({{'g', 0x70}, {'B', 0x07}, {'y', 0x1e}})
                  .Check());
  EXPECT_EQ(terminal.cursor().line, 25);
  EXPECT_EQ(terminal.cursor().column, 24);
}

}  // namespace
}  // namespace veska::testing
