// The main menu: its screen cell for cell, its keys, and what each item calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "procedures/main_menu.h"
#include "procedures/menu_calls.h"
#include "tests/procedures/procedure_fixture.h"
#include "tests/screen/main_menu_golden.h"
#include "tests/support/golden_screen.h"

namespace veska::testing {
namespace {

// The screen with the bar on "Пополнение" is kMainMenuDrawn: the unselected slots hold
// "-►" black on black.
const std::vector<std::string> kColours = {
    "cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc",
    "cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc",
    "cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc",
    "cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc",
    "cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc",
    "cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc",
    "cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc",
    "ccccccccccccccccccccccccccccccccsscccccccccccccccccccccccccccccccccccccccccccccc",
    "cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc",
    "cccccccccccccccccccccccccccccccckkcccccccccccccccccccccccccccccccccccccccccccccc",
    "cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc",
    "cccccccccccccccccccccccccccccccckkcccccccccccccccccccccccccccccccccccccccccccccc",
    "cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc",
    "cccccccccccccccccccccccccccccccckkcccccccccccccccccccccccccccccccccccccccccccccc",
    "cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc",
    "cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc",
    "cccccccccccccccccccccccccccccccckkcccccccccccccccccccccccccccccccccccccccccccccc",
    "cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc",
    "cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc",
    "cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc",
    "cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc",
    "cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc",
    "cccccccyyycccccccccccccyycccccccccccccccyyyyyccccccccccccyycccccrrrrrccccccccccc",
    "cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc",
    "cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc",
};
// Each letter stands for one attribute byte, with the background in the high half and the
// character's colour in the low half: 0x30 is black on cyan, 0x0e yellow on black. The 's' cells
// are the slot under the bar; the 'k' cells are the other slots, where 0x00 hides the text.
const std::map<char, std::uint8_t> kLegend = {
    {'c', 0x30}, {'y', 0x3e}, {'r', 0x34}, {'k', 0x00}, {'s', 0x0e}};

// Puts recorders in place of the four procedures, so a test can see which items were chosen, and
// in what order, without opening their real screens.
struct MainMenuTest : ProcedureTest {
  std::vector<std::string> called;
  // The result is filled by position, in the order of the first four items: Пополнение, Аффекты,
  // _Veska_Game, Печать. The fifth item, Выход, ends the menu and calls nothing.
  MainMenuCalls Recording() {
    auto record = [this](std::string name) {
      // `name` is captured by value because the returned callable outlives the parameter; `this`
      // is a plain pointer, so the calls may be used only while the fixture lives.
      return [this, name](Program&) { called.push_back(name); };
    };
    return {record("PROSMOTR"), record("AFFEKTY"), record("GAME"), record("PRN")};
  }
  // The keys have to be queued before this call: the menu reads them from the terminal and returns
  // when one of them ends it.
  void Run() { TALMO_(program, Recording()); }
};

TEST_F(MainMenuTest, DrawsTheScreenCellForCellWithTheBarOnTheFirstItem) {
  Type({key::kEsc});
  Run();
  // The grid is compared after the menu has returned, so this also relies on leaving the menu not
  // erasing its picture.
  EXPECT_TRUE(GoldenScreen(terminal.grid(), 1, 1)
                  .Text(kMainMenuDrawn)
                  .Attrs(kColours)
                  .Legend(kLegend)
                  .Check());
  EXPECT_FALSE(terminal.cursor().visible);
}

TEST_F(MainMenuTest, TheBarRecoloursTheSlotItStandsOn) {
  Type({key::kDown, key::kDown, key::kEsc});
  Run();
  const CellGrid& g = terminal.grid();
  for (int line : {8, 10, 14, 17}) {
    EXPECT_EQ(g.at(line, 33).attr, 0x00) << line;
    EXPECT_EQ(g.at(line, 34).attr, 0x00) << line;
  }
  EXPECT_EQ(g.at(12, 33).attr, 0x0e);
  EXPECT_EQ(g.at(12, 34).attr, 0x0e);
  // The bar is exactly two cells wide: the first letter of the item's name, just right of the
  // slot, keeps the background colours.
  EXPECT_EQ(g.at(12, 35).attr, 0x30);
}

struct KeyCase {
  const char* what;
  std::vector<key::Code> keys;
  std::vector<std::string> called;
  // The cases that leave this out expect no beep at all.
  int bells = 0;
};

// Every script ends the menu; a menu that ended early would leave keys unread, one that
// did not end would run out of keys.
const KeyCase kKeyCases[] = {
    {"Esc leaves at once", {key::kEsc}, {}},
    {"Ctrl-Esc leaves at once", {key::kCtrlEsc}, {}},
    {"Enter on Выход leaves", {key::kEnd, key::kEnter}, {}},
    {"Up from the first item wraps to Выход", {key::kUp, key::kEnter}, {}},
    {"Shift-Tab from the first item wraps to Выход", {key::kShiftTab, key::kEnter}, {}},
    {"Enter on Пополнение", {key::kEnter, key::kEsc}, {"PROSMOTR"}},
    {"Enter on Аффекты", {key::kDown, key::kEnter, key::kEsc}, {"AFFEKTY"}},
    {"Enter on _Veska_Game", {key::kDown, key::kDown, key::kEnter, key::kEsc}, {"GAME"}},
    {"Enter on Печать", {key::kDown, key::kDown, key::kDown, key::kEnter, key::kEsc}, {"PRN"}},
    {"Down on Выход goes to Пополнение",
     {key::kEnd, key::kDown, key::kEnter, key::kEsc},
     {"PROSMOTR"}},
    {"Tab on Выход goes to Пополнение",
     {key::kEnd, key::kTab, key::kEnter, key::kEsc},
     {"PROSMOTR"}},
    {"the bar is back on the first item after a procedure returns",
     {key::kDown, key::kDown, key::kDown, key::kEnter, key::kEnter, key::kEsc},
     {"PRN", "PROSMOTR"}},
    {"Ctrl-Enter opens PROSMOTR wherever the bar stands",
     {key::kDown, key::kDown, key::kCtrlEnter, key::kEsc},
     {"PROSMOTR"}},
    {"Ctrl-Enter on Выход opens PROSMOTR too",
     {key::kEnd, key::kCtrlEnter, key::kEsc},
     {"PROSMOTR"}},
    {"five hot keys visit every item and come back",
     {'-', '-', '-', '-', '-', key::kEnter, key::kEsc},
     {"PROSMOTR"}},
    {"three hot keys reach Печать", {'-', '-', '-', key::kEnter, key::kEsc}, {"PRN"}},
    {"a letter beeps and leaves the bar", {'a', key::kEnter, key::kEsc}, {"PROSMOTR"}, 1},
    {"F1 opens the help, Esc closes it and the bar stays",
     {key::kDown, key::kF1, key::kEsc, key::kEnter, key::kEsc},
     {"AFFEKTY"}},
    {"F1 closes the help too",
     {key::kEnd, key::kF1, key::kF1, key::kLeft, key::kEnter, key::kEsc},
     {"PRN"}},
    {"other keys beep in the help",
     {key::kF1, 'a', key::kEnter, key::kEsc, key::kEnter, key::kEsc},
     {"PROSMOTR"},
     2},
    {"Right from Пополнение goes to Аффекты", {key::kRight, key::kEnter, key::kEsc}, {"AFFEKTY"}},
    {"Left from Аффекты goes to Пополнение (the earlier of two)",
     {key::kDown, key::kLeft, key::kEnter, key::kEsc},
     {"PROSMOTR"}},
    {"Left from _Veska_Game goes to Аффекты",
     {key::kDown, key::kDown, key::kLeft, key::kEnter, key::kEsc},
     {"AFFEKTY"}},
    {"Right from Печать goes to _Veska_Game",
     {key::kDown, key::kDown, key::kDown, key::kRight, key::kEnter, key::kEsc},
     {"GAME"}},
    {"Left from Выход goes to Печать", {key::kEnd, key::kLeft, key::kEnter, key::kEsc}, {"PRN"}},
    {"Home goes to Пополнение", {key::kEnd, key::kHome, key::kEnter, key::kEsc}, {"PROSMOTR"}},
    {"Esc after a procedure leaves", {key::kDown, key::kEnter, key::kEsc}, {"AFFEKTY"}},
};

// All the cases share one fixture, so the recorder and the beep counter are cleared for each. As
// an example, in "other keys beep in the help" F1 opens the help, 'a' and Enter beep there (two
// bells), Esc closes it, the next Enter chooses Пополнение and the last Esc leaves the menu.
TEST_F(MainMenuTest, Keys) {
  for (const KeyCase& c : kKeyCases) {
    SCOPED_TRACE(c.what);
    called.clear();
    terminal.reset_bells();
    for (key::Code k : c.keys) terminal.Type(k);
    Run();
    EXPECT_EQ(called, c.called);
    EXPECT_EQ(terminal.bells(), c.bells);
    // Keys left unread are reported here and then drained, since they would otherwise be taken as
    // the first keys of the next case.
    EXPECT_EQ(terminal.pending(), 0u);
    while (terminal.pending() > 0) terminal.ReadKey(0);
    // Each way out of the menu, also by way of the help, has to close every window it opened.
    EXPECT_FALSE(screen.HasWindow());
  }
}

TEST_F(MainMenuTest, AProcedureOpensOverTheMenuAndTheMenuComesBackUnchanged) {
  // Holds a copy of the screen as the procedure finds it, because the live grid changes as soon as
  // the cover is opened.
  CellGrid seen{};
  MainMenuCalls calls = Recording();
  calls.game = [&](Program& p) {
    seen = p.screen.grid();
    // The cover fills all 25 lines and 80 columns in a colour the menu does not use, so any cell
    // not restored afterwards shows up in the final comparison.
    static const ScreenDesc kCover{.lines = 25,
                                   .columns = 80,
                                   .position = ScreenPosition{1, 1},
                                   .colour = 0x47,
                                   .items = {Pause(1, 1)}};
    // The window needs a name: it has to stay open until `FieldInput` has taken its key, and it
    // goes when the procedure returns.
    Window w = p.screen.Open(kCover);
    p.screen.FieldInput();
  };
  // Two Downs and Enter open the procedure, 'x' answers the pause in its cover, and Esc is left
  // for the menu that comes back.
  Type({key::kDown, key::kDown, key::kEnter, 'x', key::kEsc});
  TALMO_(program, calls);
  // GAME starts over the menu; when it returns, its window is gone and the bar is back
  // on the first item.
  EXPECT_EQ(ScreenText(seen, 12, 35, 11), "_Veska_Game");
  // The expected picture is the one with the bar on the first item, although the procedure was
  // started from the third.
  EXPECT_TRUE(GoldenScreen(terminal.grid(), 1, 1)
                  .Text(kMainMenuDrawn)
                  .Attrs(kColours)
                  .Legend(kLegend)
                  .Check());
}

}  // namespace
}  // namespace veska::testing
