// The training and printing menus: their screens, where they open, and their keys.
#include <gtest/gtest.h>

#include <map>
#include <span>
#include <string>
#include <vector>

#include "procedures/main_menu.h"
#include "procedures/menu_calls.h"
#include "tests/procedures/procedure_fixture.h"
#include "tests/support/golden_screen.h"

namespace veska::testing {
namespace {

const std::vector<std::string> kGameText = {
    "╔══════════════════════◄ ЗАНЯТИЯ ►═════════════════════╗",
    "║                                                      ║",
    "║            ┌─────Выберите Ваш номер─────┐            ║",
    "║            │                            │            ║",
    "║            └─► 1    2    3    4    5 ◄──┘            ║",
    "╟──────────────────────────────────────────────────────╢",
    "║                                                      ║",
    "║             ┌─►──выразить мысль по-английский        ║",
    "║             │                                        ║",
    "║     ┌────-►─┘                                        ║",
    "║     │    -►───► ПОДОБРАТЬ ЭМОЦИОНАЛЬНЫЙ ОТВЕТ        ║",
    "║     └────-►─┐                                        ║",
    "║             │                                        ║",
    "║             └─►─────ОСОЗНАТЬ АНГЛИЙСКУЮ ФРАЗУ        ║",
    "║                                                      ║",
    "║                                                      ║",
    "║ Esc - выход, ↓↑ - переход, Enter - вход, F1 - помощь ║",
    "╚══════════════════════════════════════════════════════╝",
};
// One letter for each cell of `kGameText`, so the two tables must keep the same shape. The single
// 'b' in the fifth row, column 18, is the bar on the number 1; the other numbers look like the
// ground around them.
const std::vector<std::string> kGameColours = {
    "gggggggggggggggggggggggggggggggggggggggggggggggggggggggg",
    "gggggggggggggggggggggggggggggggggggggggggggggggggggggggg",
    "gggggggggggggggggggCCCCCCCCCCCCCCCCCCggggggggggggggggggg",
    "gggggggggggggggggggggggggggggggggggggggggggggggggggggggg",
    "gggggggggggggggggbgggggggggggggggggggggggggggggggggggggg",
    "gggggggggggggggggggggggggggggggggggggggggggggggggggggggg",
    "gggggggggggggggggggggggggggggggggggggggggggggggggggggggg",
    "gggggggggggggggggggggggggggggggggggggggggggggggggggggggg",
    "gggggggggggggggggggggggggggggggggggggggggggggggggggggggg",
    "gggggggggggkkggggggggggggggggggggggggggggggggggggggggggg",
    "ggggggggaCgkkggggRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRggggggggg",
    "gggggggggggkkggggggggggggggggggggggggggggggggggggggggggg",
    "gggggggggggggggggggggggggggggggggggggggggggggggggggggggg",
    "gggggggggggggggggggggggggggggggggggggggggggggggggggggggg",
    "gggggggggggggggggggggggggggggggggggggggggggggggggggggggg",
    "gggggggggggggggggggggggggggggggggggggggggggggggggggggggg",
    "ggyyygwgwwwwwwgyygwgwwwwwwwwgyyyyygwgwwwwwgRRgggwwwwwwgg",
    "gggggggggggggggggggggggggggggggggggggggggggggggggggggggg",
};
const std::vector<std::string> kPrnText = {
    "╔═══════════════════════════════════════╤══════════════════════════════════════╗",
    "║  Сначала выберите имя файла,      │   ││ Затем выберите тип REPORTа, если    ║",
    "║  в который будет помещен REPORT   │   ││ данные идут на принткр (LPT1), то   ║",
    "║  ────┬────────────────────────────┘   ││ убедитесь что он готов, и нажмите   ║",
    "║      │          ┌ LPT1     (принтер)  │└──┬──────────┤ Enter ├────────────── ║",
    "║      │          │                     │   ↓                                  ║",
    "║      │          ├ numb.txt (диск) ...... -►__по возрастанию номеров          ║",
    "║      ↓          │                                                            ║",
    "║          ◄──────┼─alph.txt (диск) ......                                     ║",
    "║                 │                                                            ║",
    "║                 └─emot.txt (диск) ...... -►__по эмоциям                      ║",
    "║                                                                              ║",
    "║                                       │                                      ║",
    "║                                       │                                      ║",
    "╚═══════════════════════════════════════╧══════════════════════════════════════╝",
};
// The four 'b' cells in the fifth row are the bar on LPT1, as wide as that name. Both slots of the
// final menu are still 'k', hidden, because the script leaves from the destination menu before the
// final one is entered.
const std::vector<std::string> kPrnColours = {
    "yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy",
    "yyylllllllllllllllllllllllllllyyyyyylyyyylyllllllllllllllllllllllllllllllllyyyyy",
    "yyyllllllllllllllllllllllllllllllyyylyyyylylllllllllllllllllllllllllllllllllyyyy",
    "yyyllllllllllllllllllllllllllllllllllyyyylylllllllllllllllllyyyyylllllllllllyyyy",
    "yyyyyyylyyyyyyyyyyyybbbbyyyyyyyyyyyyyyyyyllllllllllllllllcccccllllllllllllllllyy",
    "yyyyyyylyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyylyyyyyyyyycccyyyyyyyyyyyyyyyyyyyyyyy",
    "yyyyyyylyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyykkyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy",
    "yyyyyyylyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy",
    "yyywwwwwwwwyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy",
    "yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy",
    "yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyykkyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy",
    "yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy",
    "yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy",
    "yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy",
    "yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy",
};
// The expected picture after Esc in the first number: that field shows 00000, while the place of
// the second number is still empty because its field has not been reached.
const std::vector<std::string> kRangeText = {
    "┌─────────────────────────────────────┐", "│  Начать печать с номера      00000  │",
    "│                                     │", "│  Закончить печать на номере         │",
    "│                        нажмите      │", "│  Запуск на печать  ◄── Enter        │",
    "└─────────────────────────────────────┘",
};
// The five 'w' cells in the second row are the input field of the first number. The fourth row has
// none, so a second field drawn too early would fail the comparison.
const std::vector<std::string> kRangeColours = {
    "uuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuu", "ukkkkkkkkkkkkkkkkkkkkkkkkkkkkkkwwwwwkku",
    "ukkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkku", "ukkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkku",
    "ukkkkkkkkkkkkkkkkkkkkkkkkuuuuuuukkkkkku", "ukkrrrrrrrrrrrrrrrrkkuuukuuuuukkkkkkkku",
    "uuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuu",
};
const std::vector<std::string> kAffectText = {
    "┌────────────────────────┐", "│ напечатайте спарава    │", "│ номер эмоции ─────►    │",
    "│    (от 01 до 80)       │", "│ Запуск на печать       │", "│          Enter         │",
    "└────────────────────────┘",
};
// The two 'w' cells in the third row are the field for the code, at columns 23 and 24 of the
// window.
const std::vector<std::string> kAffectColours = {
    "uuuuuuuuuuuuuuuuuuuuuuuuuu", "ukfffffffffffffffffffkkkku", "ukffffffffffffkuuuuuukwwku",
    "ukkkkkkkkkkkkkkkkkkkkkkkku", "ukrrrrrrrrrrrrrrrrkkkkkkku", "ukkkkkkkkkkeeeeekkkkkkkkku",
    "uuuuuuuuuuuuuuuuuuuuuuuuuu",
};

// Shared letters: g grey, w white, y yellow, k black, b and a bars, ...
const std::map<char, std::uint8_t> kGameLegend = {{'g', 0x07}, {'C', 0x7b}, {'R', 0x0c},
                                                  {'y', 0x0e}, {'w', 0x0f}, {'k', 0x00},
                                                  {'b', 0x70}, {'a', 0x77}};
// Letters have a meaning only within their own legend: 'y' is 0x4e here and 0x0e in `kGameLegend`,
// so a colour table has to be checked with the legend made for it.
const std::map<char, std::uint8_t> kPrnLegend = {{'y', 0x4e}, {'l', 0x47}, {'c', 0x4b},
                                                 {'w', 0x0f}, {'k', 0x00}, {'b', 0x6c}};
// Shared by the range and the emotion windows. Here 'k' is the ordinary black on grey, 0x70, not
// the hidden 0x00 it means in the two legends above.
const std::map<char, std::uint8_t> kSmallLegend = {{'k', 0x70}, {'u', 0x79}, {'w', 0x0f},
                                                   {'r', 0x74}, {'f', 0xf0}, {'e', 0x7a}};

// Runs the menus with recorders in place of the procedures they call, and gives the tests the raw
// contents of the program's variables.
struct MenusTest : ProcedureTest {
  std::vector<std::string> called;
  // The name is copied into the callable, which is called long after this function has returned;
  // the calls append to `called` in the order the menu makes them.
  MenuCall Record(std::string name) {
    return [this, name](Program&) { called.push_back(name); };
  }
  // The first three entries follow the items of the final menu, and the fourth is what F2 calls.
  // That one reads `LEARNER_NUMB` at the moment of the call, which proves that the number is
  // stored before the review starts: with the bar on 3 it records "REVIEW 3".
  GameCalls GameRecording() {
    return {Record("RUS_ENG_PODG"), Record("DIALOG"), Record("ENG_RUS_PODG"), [this](Program& p) {
              called.push_back("REVIEW " + std::string(p.LEARNER_NUMB.view()));
            }};
  }
  PrnCalls PrnRecording() { return {Record("DIAPAZ_NUMB"), Record("EMOT")}; }
  // Takes the whole width of the variable, padding included, so the expected values have to be
  // written with their spaces: LPT1 in the eight bytes of `DEVICE` reads as "LPT1" and four
  // spaces.
  std::string Value(std::span<std::uint8_t> var) {
    return std::string(reinterpret_cast<const char*>(var.data()), var.size());
  }
};

TEST_F(MenusTest, GameDrawsItsScreenAtItsFixedPlace) {
  Type({key::kEsc});
  GAME(program, GameRecording());
  EXPECT_TRUE(GoldenScreen(terminal.grid(), 6, 13)
                  .Text(kGameText)
                  .Attrs(kGameColours)
                  .Legend(kGameLegend)
                  .Check());
}

TEST_F(MenusTest, PrnDrawsItsScreenBesideTheActivePosition) {
  screen.SetActivePosition(14, 33, 2);  // the main menu's item "Печать"
  Type({key::kEsc});
  PRN(program, PrnRecording());
  EXPECT_TRUE(GoldenScreen(terminal.grid(), 6, 1)
                  .Text(kPrnText)
                  .Attrs(kPrnColours)
                  .Legend(kPrnLegend)
                  .Check());
}

// The window is 39 columns wide. Starting right of the slot, at column 46, it would end at column
// 84, beyond the screen; it is expected one line below the slot with its right edge on the slot's
// first column: 6 + 39 - 1 = 44.
TEST_F(MenusTest, DiapazNumbDrawsItsScreenBesideTheFirstPrintItem) {
  screen.SetActivePosition(12, 44, 2);  // PRN's item 1 on the screen
  Type({key::kEsc});
  DIAPAZ_NUMB(program, Record("PRN_NUMB"));
  EXPECT_TRUE(GoldenScreen(terminal.grid(), 13, 6)
                  .Text(kRangeText)
                  .Attrs(kRangeColours)
                  .Legend(kSmallLegend)
                  .Check());
}

TEST_F(MenusTest, EmotDrawsItsScreenBesideTheSecondPrintItem) {
  screen.SetActivePosition(16, 44, 2);  // PRN's item 2 on the screen
  Type({key::kEsc});
  EMOT(program, Record("PRN_EMOT"));
  EXPECT_TRUE(GoldenScreen(terminal.grid(), 17, 46)
                  .Text(kAffectText)
                  .Attrs(kAffectColours)
                  .Legend(kSmallLegend)
                  .Check());
}

// Each menu reached through the real chain from the main menu opens where the chain's
// active position puts it.
TEST_F(MenusTest, PlacementsThroughTheMenuChain) {
  struct Place {
    const char* what;
    int line, column;
  };
  std::vector<Place> places;
  // Makes a procedure that notes where the current window stands when it is called. Since the
  // caller's window is still the current one then, the note describes the menu that made the call.
  auto here = [&](const char* what) {
    return [&places, what](Program& p) {
      places.push_back({what, p.screen.WindowLine(), p.screen.WindowColumn()});
    };
  };
  MainMenuCalls calls;
  // The fourth entry, the review, is left empty, so the script below must not press F2 in this
  // menu.
  calls.game = [&](Program& p) { GAME(p, {here("GAME"), here("GAME"), here("GAME")}); };
  // The position of PRN is noted before `DIAPAZ_NUMB` opens its own window, which would otherwise
  // be the one measured. PRN is noted only on this branch, so the list gets one entry for each
  // menu.
  calls.prn = [&](Program& p) {
    PRN(p, {[&](Program& q) {
              here("PRN")(q);
              DIAPAZ_NUMB(q, here("DIAPAZ_NUMB"));
            },
            [&](Program& q) { EMOT(q, here("EMOT")); }});
  };
  // The first row opens GAME, takes number 1 and runs the first exercise. After Ctrl-Esc the main
  // menu's bar is back on its first item, so three Downs reach Печать. There the first Enter takes
  // LPT1 and the second opens the range. Three Enters pass both numbers and start the listing.
  // PRN's final menu then starts on its first item again, so one Down reaches EMOT. The last two
  // keys leave PRN and the main menu.
  Type({key::kDown,    key::kDown,  key::kEnter, key::kEnter,   key::kEnter,
        key::kCtrlEsc,  // GAME
        key::kDown,    key::kDown,  key::kDown,  key::kEnter,   key::kEnter,
        key::kEnter,                                                            // PRN
        key::kEnter,   key::kEnter, key::kEnter, key::kCtrlEsc,                 // range
        key::kDown,    key::kEnter, key::kEnter, key::kEnter,   key::kCtrlEsc,  // affect
        key::kCtrlEsc, key::kEsc});
  TALMO_(program, calls);
  EXPECT_EQ(terminal.pending(), 0u);
  // Stops the test here if a menu was missed, because the loop below indexes four entries.
  ASSERT_EQ(places.size(), 4u);
  const Place expected[] = {
      {"GAME", 6, 13}, {"PRN", 6, 1}, {"DIAPAZ_NUMB", 13, 6}, {"EMOT", 17, 46}};
  for (std::size_t k = 0; k < 4; ++k) {
    // Compares the characters of the names; comparing the pointers would depend on how equal
    // literals are stored.
    EXPECT_STREQ(places[k].what, expected[k].what);
    EXPECT_EQ(places[k].line, expected[k].line) << expected[k].what;
    EXPECT_EQ(places[k].column, expected[k].column) << expected[k].what;
  }
}

// One run of a menu: the values of its variables before and after, the keys, the
// procedures it called and the beeps. Every script ends the menu with no key left over.
struct MenuCase {
  const char* what;
  // One value for each variable passed to `RunCases`, in the same order; `after` is matched in the
  // same way, so both need at least as many entries as there are variables.
  std::vector<std::string> before;
  std::vector<key::Code> keys;
  std::vector<std::string> called;
  std::vector<std::string> after;
  // Left out by the cases that expect no beep.
  int bells = 0;
};

// Runs each case on the same fixture. `vars` are views of the program's own storage, so the values
// are set and read back in place, and `run` starts the menu under test with its recorders.
template <typename RunMenu>
void RunCases(MenusTest& t, std::span<const MenuCase> cases,
              std::vector<std::span<std::uint8_t>> vars, RunMenu run) {
  for (const MenuCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Every variable is set anew, as the program keeps the values the previous case left. A short
    // text is padded with spaces: "" in `DEVICE` reads back as eight spaces when the menu does not
    // change it.
    for (std::size_t k = 0; k < vars.size(); ++k) storage::AssignText(vars[k], c.before[k]);
    t.called.clear();
    t.terminal.reset_bells();
    // The whole script is queued before the menu starts, since `run` does not return until the
    // menu has ended.
    for (key::Code k : c.keys) t.terminal.Type(k);
    run();
    EXPECT_EQ(t.called, c.called);
    for (std::size_t k = 0; k < vars.size(); ++k) EXPECT_EQ(t.Value(vars[k]), c.after[k]);
    EXPECT_EQ(t.terminal.bells(), c.bells);
    // A key left over means the menu ended too early. The failure is recorded and the rest is
    // drained, so that it does not spoil the next case.
    EXPECT_EQ(t.terminal.pending(), 0u);
    while (t.terminal.pending() > 0) t.terminal.ReadKey(0);
    EXPECT_FALSE(t.screen.HasWindow());
  }
}

using key::kCtrlEnter, key::kCtrlEsc, key::kDown, key::kEnd, key::kEnter, key::kEsc, key::kLeft,
    key::kRight, key::kTab, key::kUp;

// The one variable is `LEARNER_NUMB`. Moving the bar does not store anything; leaving the number
// menu forward does. With "2" stored, two Rights bring the bar to 4, but Up drops that and returns
// to 2, which Enter then takes. Up on the first item of the final menu wraps to ENG_RUS_PODG, the
// third, so the review is reached with F2 and not by the bar.
const MenuCase kGameCases[] = {
    {"Esc in the number menu returns", {" "}, {kEsc}, {}, {" "}},
    {"Ctrl-Esc in the number menu returns", {" "}, {kCtrlEsc}, {}, {" "}},
    {"Ctrl-Esc in the final menu returns", {" "}, {kEnter, kCtrlEsc}, {}, {"1"}},
    {"Esc in the final menu goes back to the number menu, Esc there returns",
     {" "},
     {kEnter, kEsc, kEsc},
     {},
     {"1"}},
    {"Enter, Enter runs the first exercise",
     {" "},
     {kEnter, kEnter, kCtrlEsc},
     {"RUS_ENG_PODG"},
     {"1"}},
    {"the second and third items",
     {" "},
     {kEnter, kDown, kEnter, kDown, kDown, kEnter, kCtrlEsc},
     {"DIALOG", "ENG_RUS_PODG"},
     {"1"}},
    {"after a procedure the final menu starts on its first item again",
     {" "},
     {kEnter, kUp, kEnter, kEnter, kCtrlEsc},
     {"ENG_RUS_PODG", "RUS_ENG_PODG"},
     {"1"}},
    {"Ctrl-Enter in the number menu takes the starting number, not the bar's",
     {" "},
     {kRight, kRight, kCtrlEnter, kCtrlEsc},
     {"RUS_ENG_PODG"},
     {"1"}},
    {"Ctrl-Enter in the final menu runs the first exercise at once",
     {" "},
     {kEnter, kDown, kCtrlEnter, kCtrlEsc},
     {"RUS_ENG_PODG"},
     {"1"}},
    {"Down chooses the number under the bar", {" "}, {kRight, kDown, kCtrlEsc}, {}, {"2"}},
    {"Right on 5 goes to 1", {"5"}, {kRight, kEnter, kCtrlEsc}, {}, {"1"}},
    {"Left on 1 goes to 5", {" "}, {kLeft, kEnter, kCtrlEsc}, {}, {"5"}},
    {"the digits are hot keys", {" "}, {'4', kEnter, kCtrlEsc}, {}, {"4"}},
    {"the menu starts on the number chosen before", {"3"}, {kEnter, kCtrlEsc}, {}, {"3"}},
    {"Up leaves the number menu and comes straight back to its value",
     {"2"},
     {kRight, kRight, kUp, kEnter, kCtrlEsc},
     {},
     {"2"}},
    {"F1 opens the help, Esc closes it and the bar stays",
     {" "},
     {kRight, key::kF1, kEsc, kEnter, kCtrlEsc},
     {},
     {"2"}},
    {"F2 in the number menu opens the review of the number under the bar",
     {" "},
     {kRight, kRight, key::F(2), kCtrlEsc},
     {"REVIEW 3"},
     {"3"}},
    {"F2 in the final menu opens the review of the number chosen, then Esc walks back as before",
     {" "},
     {'4', kEnter, key::F(2), kEsc, kEsc},
     {"REVIEW 4"},
     {"4"}},
    {"after the review the number menu goes on",
     {"2"},
     {key::F(2), kEnter, kEnter, kCtrlEsc},
     {"REVIEW 2", "RUS_ENG_PODG"},
     {"2"}},
};

// The recorders are made afresh for each run, but all of them write to the fixture's `called`,
// which `RunCases` clears between cases.
TEST_F(MenusTest, GameKeys) {
  RunCases(*this, kGameCases, {program.LEARNER_NUMB.span()},
           [&] { GAME(program, GameRecording()); });
}

// The one variable is `DEVICE`, eight characters wide. Down or Tab on the last destination goes on
// to the final menu without storing it, whereas Down in GAME's number menu stores the number under
// the bar. Ctrl-Enter ignores the bar: after one Down it stands on numb.txt, yet LPT1 is stored
// and DIAPAZ_NUMB is called. F1 only beeps, as this menu has no help.
const MenuCase kPrnCases[] = {
    {"a blank destination starts on LPT1",
     {""},
     {kEnter, kEnter, kCtrlEsc},
     {"DIAPAZ_NUMB"},
     {"LPT1    "}},
    {"the menu starts on the destination chosen before",
     {"alph.txt"},
     {kEnter, kCtrlEsc},
     {},
     {"alph.txt"}},
    {"by emotions to numb.txt",
     {""},
     {kDown, kEnter, kDown, kEnter, kCtrlEsc},
     {"EMOT"},
     {"numb.txt"}},
    {"Up on LPT1 leaves backwards and comes straight back",
     {""},
     {kUp, kEnter, kCtrlEsc},
     {},
     {"LPT1    "}},
    {"Down on emot.txt moves on without changing the destination",
     {""},
     {kEnd, kDown, kEnter, kCtrlEsc},
     {"DIAPAZ_NUMB"},
     {"        "}},
    {"Tab past emot.txt moves on without changing the destination",
     {"numb.txt"},
     {kEnd, kTab, kEnter, kCtrlEsc},
     {"DIAPAZ_NUMB"},
     {"numb.txt"}},
    {"hot keys are the first letters, in either case",
     {""},
     {'e', 'A', kEnter, kCtrlEsc},
     {},
     {"alph.txt"}},
    {"Ctrl-Enter in the destination menu takes the starting item",
     {""},
     {kDown, kCtrlEnter, kCtrlEsc},
     {"DIAPAZ_NUMB"},
     {"LPT1    "}},
    {"Ctrl-Enter in the final menu opens DIAPAZ_NUMB at once",
     {""},
     {kEnter, kDown, kCtrlEnter, kCtrlEsc},
     {"DIAPAZ_NUMB"},
     {"LPT1    "}},
    {"Up and Down wrap in the final menu",
     {""},
     {kEnter, kUp, kEnter, kDown, kDown, kEnter, kCtrlEsc},
     {"EMOT", "DIAPAZ_NUMB"},
     {"LPT1    "}},
    {"Esc in the final menu goes back, Esc again leaves",
     {""},
     {kEnter, kEsc, kEsc},
     {},
     {"LPT1    "}},
    {"F1 beeps", {""}, {key::kF1, kCtrlEsc}, {}, {"        "}, 1},
};

TEST_F(MenusTest, PrnKeys) {
  RunCases(*this, kPrnCases, {program.DEVICE.span()}, [&] { PRN(program, PrnRecording()); });
}

// The variables are `NUMB_FROM` and `NUMB_TO`. Five digits fill a field, but Enter is still needed
// to leave it, hence the Enter after each number. In the case with Up, two Enters pass the fields,
// Up returns to the second number, 00007 replaces 00002, and two more Enters accept it and start
// the listing. The numbers are not compared with each other: 00500 to 00100 reaches the listing
// unchanged.
const MenuCase kRangeCases[] = {
    {"two numbers, then the listing",
     {"", ""},
     {'0', '0', '0', '1', '2', kEnter, '0', '0', '3', '4', '5', kEnter, kEnter, kCtrlEsc},
     {"PRN_NUMB"},
     {"00012", "00345"}},
    {"a range in the wrong order is passed on",
     {"", ""},
     {'0', '0', '5', '0', '0', kEnter, '0', '0', '1', '0', '0', kEnter, kEnter, kCtrlEsc},
     {"PRN_NUMB"},
     {"00500", "00100"}},
    {"the values entered before are kept",
     {"00042", "00099"},
     {kEnter, kEnter, kEnter, kCtrlEsc},
     {"PRN_NUMB"},
     {"00042", "00099"}},
    {"Esc walks back from the menu through both numbers and leaves",
     {"00001", "00002"},
     {kEnter, kEnter, kEsc, kEsc, kEsc},
     {},
     {"00001", "00002"}},
    {"Up on the menu goes back to the second number",
     {"00001", "00002"},
     {kEnter, kEnter, kUp, '0', '0', '0', '0', '7', kEnter, kEnter, kCtrlEsc},
     {"PRN_NUMB"},
     {"00001", "00007"}},
    {"Down on the menu starts the listing",
     {"00001", "00002"},
     {kEnter, kEnter, kDown, kCtrlEsc},
     {"PRN_NUMB"},
     {"00001", "00002"}},
    {"Ctrl-Enter in the first number starts the listing",
     {"00003", "00004"},
     {kCtrlEnter, kCtrlEsc},
     {"PRN_NUMB"},
     {"00003", "00004"}},
    {"F1 beeps", {"00001", "00002"}, {key::kF1, kCtrlEsc}, {}, {"00001", "00002"}, 1},
};

// The order of the two spans decides which entry of `before` and `after` belongs to which number.
TEST_F(MenusTest, DiapazNumbKeys) {
  RunCases(*this, kRangeCases, {program.NUMB_FROM.span(), program.NUMB_TO.span()},
           [&] { DIAPAZ_NUMB(program, Record("PRN_NUMB")); });
}

// The one variable is `EMOT_CODE`, two characters. A leading space is taken out and the rest moves
// left, so a typed space and 7 are stored as 7 and a space. Ctrl-Enter takes the code as it stands
// in the field and calls the listing without stopping at the menu.
const MenuCase kAffectCases[] = {
    {"a leading space is removed",
     {""},
     {' ', '7', kEnter, kEnter, kCtrlEsc},
     {"PRN_EMOT"},
     {"7 "}},
    {"two digits as typed", {""}, {'8', '1', kEnter, kEnter, kCtrlEsc}, {"PRN_EMOT"}, {"81"}},
    {"Esc in the code leaves", {"05"}, {kEsc}, {}, {"05"}},
    {"Esc in the menu goes back to the code, Esc there leaves",
     {"05"},
     {kEnter, kEsc, kEsc},
     {},
     {"05"}},
    {"the code entered before is kept", {"05"}, {kEnter, kEnter, kCtrlEsc}, {"PRN_EMOT"}, {"05"}},
    {"Ctrl-Enter in the code starts the listing with the code typed so far",
     {""},
     {'1', '2', kCtrlEnter, kCtrlEsc},
     {"PRN_EMOT"},
     {"12"}},
    {"F1 beeps", {"05"}, {key::kF1, kCtrlEsc}, {}, {"05"}, 1},
};

// The recorder stands for the listing that EMOT starts, so only the stored code and the call
// itself are checked, not any printed output.
TEST_F(MenusTest, EmotKeys) {
  RunCases(*this, kAffectCases, {program.EMOT_CODE.span()},
           [&] { EMOT(program, Record("PRN_EMOT")); });
}

}  // namespace
}  // namespace veska::testing
