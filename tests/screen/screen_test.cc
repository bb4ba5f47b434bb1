/*
 * Drives a Screen through a fake terminal and a fake clock, with no real waiting. Drawing is
 * mostly checked on screen.grid(), the composed picture, while blanking and the stop screen are
 * checked on terminal.grid(), what was actually presented. Keys are queued before the call that
 * reads them, and a read that outlasts the queue throws OutOfKeys, which some tests use to halt
 * the screen in mid-wait. An opened window lives as long as its Window object, so scopes decide
 * when the picture beneath returns.
 */
#include "screen/screen.h"

#include <gtest/gtest.h>

#include "platform/cp866.h"
#include "tests/screen/main_menu_fixture.h"
#include "tests/screen/main_menu_golden.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_terminal.h"
#include "tests/support/golden_screen.h"

namespace veska {
namespace {

using testing::FakeClock;
using testing::FakeTerminal;
using testing::GoldenScreen;

// Declaration order matters: the terminal is built on the clock and the screen on both, so each
// must come after what it refers to.
struct ScreenTest : ::testing::Test {
  FakeClock clock;
  FakeTerminal terminal{clock};
  Screen screen{terminal, clock};
};

struct PlaceCase {
  int r, c, w, lines, columns;
  int want_line, want_column;
};

TEST(WindowPlace, FollowsTheRuleBelowAboveCentredRightAndLeft) {
  // Lines and columns count from 1 on a 25 by 80 screen. Centring leaves half the spare room in
  // front: (25 - 15) / 2 + 1 = 6 for lines and (80 - 30) / 2 + 1 = 26 for columns. Right-aligning
  // under column 70 gives 70 - 30 + 1 = 41.
  const PlaceCase cases[] = {
      {0, 1, 0, 25, 80, 1, 1},     // a position (1,1): exactly there
      {5, 13, 0, 10, 40, 6, 13},   // fits below and to the right
      {20, 10, 5, 7, 20, 13, 15},  // not below (20+7>25), above: 20-7
      {15, 10, 0, 15, 20, 6, 10},  // neither below nor above (15 >= 15): centred
      {5, 70, 5, 4, 30, 6, 41},    // not right, c >= columns: right edge under column 70
      {5, 20, 50, 4, 30, 6, 26},   // not right, c < columns: centred across
      {16, 46, 0, 7, 26, 17, 46},  // EMOT beside PRN's item 2
  };
  for (const PlaceCase& t : cases) {
    ScreenPosition p = Screen::PlaceBeside(t.r, t.c, t.w, t.lines, t.columns);
    EXPECT_EQ(p.line, t.want_line) << "r=" << t.r << " c=" << t.c;
    EXPECT_EQ(p.column, t.want_column) << "r=" << t.r << " c=" << t.c;
  }
}

// With an empty position the active field decides: one line below it, 12 + 1 = 13, and just past
// its width, 30 + 5 = 35. The window has no items, so the colour checked is its own fill.
TEST_F(ScreenTest, WindowWithoutPositionOpensBesideTheActiveField) {
  ScreenDesc desc{.lines = 3, .columns = 10, .position = {}, .colour = 0x1f, .items = {}};
  screen.SetActivePosition(12, 30, 5);
  Window w = screen.Open(desc);
  EXPECT_EQ(screen.WindowLine(), 13);
  EXPECT_EQ(screen.WindowColumn(), 35);
  EXPECT_EQ(screen.grid().at(13, 35).attr, 0x1f);
}

TEST_F(ScreenTest, ClosingAWindowRestoresTheScreenBeneath) {
  screen.SetColour(7, 0);
  screen.ClearArea();
  screen.ShowText(5, 5, "abc");
  // A copy, taken before the window opens, to compare the whole grid with later.
  CellGrid before = screen.grid();
  // An override colour would also paint the window, so it is dropped before opening.
  screen.ClearColour();
  {
    ScreenDesc desc{.lines = 5,
                    .columns = 20,
                    .position = ScreenPosition{4, 3},
                    .colour = 0x4e,
                    .items = {Text(2, 2, "XYZ")}};
    Window w = screen.Open(desc);
    EXPECT_EQ(screen.grid().at(5, 4).ch, 'X');
    EXPECT_NE(screen.grid(), before);
  }
  EXPECT_EQ(screen.grid(), before);
}

TEST_F(ScreenTest, TransparentBytesAndScreenColourOverPaintedAreas) {
  // The zero bytes are added by count because a plain literal would end at the first one. They
  // mark cells the text leaves as they are.
  std::string framed = "|" + std::string(8, '\0') + "|";
  ScreenDesc desc{
      .lines = 3,
      .columns = 10,
      .position = ScreenPosition{1, 1},
      .colour = 0x30,
      .items = {
          Paint(2, 1, 1, 10, Attr(0x74)), Text(2, 1, framed, Attr(0x31)),
          Paint(1, 5, 1, 2, Attr(0x1b)), Text(1, 5, "s", ScreenColour()),  // takes the painted 0x1b
          Text(1, 6, "b", ScreenColour().Bright()),                        // 0x1b | 0x08
          Text(1, 1, "r", Attr(0x07).Reversed()),                          // reverse(0x07) = 0x70
          Text(3, 1, "o", Attr(0x4f)),  // own colour replaces the window's
      }};
  // A stray character beneath the window shows that the transparent bytes reveal the painted area
  // and not the old screen.
  screen.grid().at(2, 4) = Cell{'q', 0x00};
  Window w = screen.Open(desc);
  EXPECT_EQ(screen.grid().at(2, 1), (Cell{'|', 0x31}));
  EXPECT_EQ(screen.grid().at(2, 10), (Cell{'|', 0x31}));
  for (int c = 2; c <= 9; ++c) EXPECT_EQ(screen.grid().at(2, c), (Cell{' ', 0x74})) << c;
  EXPECT_EQ(screen.grid().at(1, 5), (Cell{'s', 0x1b}));
  // Bright changes nothing here, since 0x1b already has bit 0x08 set.
  EXPECT_EQ(screen.grid().at(1, 6), (Cell{'b', 0x1b}));
  EXPECT_EQ(screen.grid().at(1, 1), (Cell{'r', 0x70}));
  EXPECT_EQ(screen.grid().at(3, 1), (Cell{'o', 0x4f}));
}

// The three colour bits of each half change places while 0x08 and 0x80 stay put. For 0x3e,
// background 3 and foreground 6 swap to give 0x63, and the bright bit makes it 0x6b.
TEST(Colours, ReverseSwapsForegroundAndBackgroundKeepingBrightAndBlink) {
  EXPECT_EQ(ReverseAttr(0x3e), 0x6b);
  EXPECT_EQ(ReverseAttr(0x30), 0x03);
  EXPECT_EQ(ReverseAttr(0x8f), 0xf8);
  EXPECT_EQ(ReverseAttr(0x1b), 0x39);
}

TEST_F(ScreenTest, OverrideColourPaintsOpeningClearingAndShowing) {
  screen.SetColour(20, 1);  // 20 = red (4) blinking, on blue
  // Blinking sets 0x80, blue background adds 0x10 and red adds 0x04, together 0x94.
  EXPECT_EQ(screen.override_colour(), std::optional<std::uint8_t>(0x94));
  ScreenDesc desc{.lines = 2,
                  .columns = 4,
                  .position = ScreenPosition{1, 1},
                  .colour = 0x30,
                  .items = {Text(1, 1, "ab", Attr(0x0e))}};
  Window w = screen.Open(desc);
  // The override wins over the text's own 0x0e here and over the window's 0x30 in the untouched
  // corner.
  EXPECT_EQ(screen.grid().at(1, 1).attr, 0x94);
  EXPECT_EQ(screen.grid().at(2, 4).attr, 0x94);
  screen.ClearColour();
  screen.ShowText(2, 1, "zz");  // keeps the colours there
  EXPECT_EQ(screen.grid().at(2, 1), (Cell{'z', 0x94}));
  // With no override set, clearing blanks the character but leaves the cell's colour.
  screen.ClearArea(1, 1, 1, 1);
  EXPECT_EQ(screen.grid().at(1, 1), (Cell{' ', 0x94}));
}

TEST_F(ScreenTest, ScrollAreaMovesLinesAndBlanksTheVacatedOnes) {
  for (int l = 1; l <= 4; ++l) screen.ShowText(l, 1, std::string(1, static_cast<char>('0' + l)));
  // Positive counts move the text up, negative ones down. The column reads 1234 at first, then 234
  // and a blank, then two blanks and 23, and finally blank, 2, 3, blank.
  screen.ScrollArea(1, 1, 4, 1, 1);
  EXPECT_EQ(screen.grid().at(1, 1).ch, '2');
  EXPECT_EQ(screen.grid().at(4, 1).ch, ' ');
  screen.ScrollArea(1, 1, 4, 1, -2);
  EXPECT_EQ(screen.grid().at(3, 1).ch, '2');
  EXPECT_EQ(screen.grid().at(1, 1).ch, ' ');
  screen.ScrollArea(1, 1, 4, 1, 0);  // 0 counts as 1
  EXPECT_EQ(screen.grid().at(2, 1).ch, '2');
}

TEST_F(ScreenTest, AlertKeepsAtMostSixteenEntries) {
  // The seventeenth code finds the list full and is dropped; the earlier ones stay.
  for (int k = 0; k < 17; ++k) screen.Alert(static_cast<key::Code>(2049 + k));
  EXPECT_TRUE(screen.IsAlerted(2049 + 15));
  EXPECT_FALSE(screen.IsAlerted(2049 + 16));
  // Without arguments the list is emptied, which also makes room for the range added next.
  screen.Alert();
  screen.Alert(600, 610);
  EXPECT_TRUE(screen.IsAlerted(605));
  EXPECT_FALSE(screen.IsAlerted(2049));
}

TEST_F(ScreenTest, MainMenuDrawsGoldenCellForCell) {
  std::vector<std::uint8_t> choice(32, ' ');
  Window w = screen.Open(testing::MainMenuScreen(), {std::span(choice)});
  std::vector<std::string> attrs(25, std::string(80, 'c'));
  for (int line : {8, 10, 12, 14, 17})
    attrs[static_cast<std::size_t>(line - 1)].replace(32, 2, "kk");
  std::string& help = attrs[22];
  help.replace(7, 3, "yyy");
  help.replace(23, 2, "yy");
  help.replace(40, 5, "yyyyy");
  help.replace(57, 2, "yy");
  help.replace(64, 5, "rrrrr");
  EXPECT_TRUE(GoldenScreen(screen.grid(), 1, 1)
                  .Text(testing::kMainMenuDrawn)
                  .Attrs(attrs)
                  .Legend({{'c', 0x30}, {'k', 0x00}, {'y', 0x3e}, {'r', 0x34}, {'Y', 0x0e}})
                  .Check());

  // While the menu waits for a key the bar shows the first item in yellow on black.
  screen.FieldInput();  // the two pass-through fields complete at once
  EXPECT_EQ(screen.CurrentField(), 1);
  screen.FieldInput();
  EXPECT_EQ(screen.CurrentField(), 2);
  // The third call reaches the menu and waits. With no key queued it throws, leaving the screen as
  // it looks during the wait.
  EXPECT_THROW(screen.FieldInput(), testing::OutOfKeys);
  attrs[7].replace(32, 2, "YY");
  EXPECT_TRUE(GoldenScreen(screen.grid(), 1, 1)
                  .Attrs(attrs)
                  .Legend({{'c', 0x30}, {'k', 0x00}, {'y', 0x3e}, {'r', 0x34}, {'Y', 0x0e}})
                  .Check());
  EXPECT_FALSE(terminal.cursor().visible);
}

TEST_F(ScreenTest, IdleBlankingBlanksTheScreenAndTheWakingKeyIsIgnored) {
  screen.ShowText(1, 1, "hello");
  const std::int64_t idle = TicksToHundredths(10920);
  // The second argument is the delay before the key arrives, in hundredths, so this one comes just
  // after the limit.
  terminal.Type('x', idle + 1);  // wakes the screen only
  terminal.Type('y', 10);
  EXPECT_EQ(screen.ReadKey(), 'y');
  EXPECT_EQ(screen.LastKey(), 'y');
  EXPECT_EQ(terminal.grid().at(1, 1).ch, 'h');  // presented again after waking

  terminal.Type('z', idle - 1);  // just before the limit: no blanking
  EXPECT_EQ(screen.ReadKey(), 'z');
}

TEST_F(ScreenTest, IdleBlankingShowsABlankScreenWhileWaiting) {
  screen.ShowText(1, 1, "hello");
  EXPECT_THROW(screen.ReadKey(), testing::OutOfKeys);  // waits past the limit, then for ever
  // Only the presented picture is blank, so the terminal's grid is the one to look at.
  EXPECT_EQ(terminal.grid().at(1, 1).ch, ' ');
  EXPECT_FALSE(terminal.cursor().visible);
}

TEST_F(ScreenTest, BeepStandardSilentAndSwitchedOff) {
  screen.Beep();
  EXPECT_EQ(terminal.bells(), 1);
  std::int64_t before = clock.NowHundredths();
  // The second argument is the length in hundredths, and the fake clock moves on by exactly that
  // much.
  screen.Beep(50, 30);  // below 100 Hz: a silent wait
  EXPECT_EQ(terminal.bells(), 1);
  EXPECT_EQ(clock.NowHundredths() - before, 30);
  // A frequency of -1 is a switch: 0 turns beeps off, also for explicit tones, and 1 turns them
  // on.
  screen.Beep(-1, 0);  // beeps off
  screen.Beep();
  screen.Beep(440, 10);
  EXPECT_EQ(terminal.bells(), 1);
  screen.Beep(-1, 1);  // beeps on again
  screen.Beep();
  EXPECT_EQ(terminal.bells(), 2);
  before = clock.NowHundredths();
  screen.Beep(440, 16);  // a tone never holds up the keyboard
  EXPECT_EQ(clock.NowHundredths(), before);
}

TEST_F(ScreenTest, StopScreenShowsTheBoxAndEndsOnEsc) {
  for (key::Code quit : {key::kEsc, key::kCtrlEsc, key::kCtrlQ}) {
    // A key the box does not accept rings the bell and the wait goes on, so the quitting key is
    // still read.
    terminal.Type('a');
    terminal.Type(quit);
    try {
      screen.Stop(Cp("файл испорчен"));
      ADD_FAILURE() << "the stop screen returned on " << quit;
    } catch (const ProgramExit& exit) {
      EXPECT_EQ(exit.status, 0);
    }
  }
  EXPECT_EQ(terminal.bells(), 3);  // the 'a' each time
  // Centred within the 46 columns from column 18, that is 48 inside the frame.
  auto centred = [](const std::string& utf8, int length) {
    // Length is passed separately because size() would count UTF-8 bytes. For 23 characters, 1 +
    // 23 / 2 gives 12 blanks before and 48 - 12 - 23 = 13 after.
    int before = 1 + (46 - length) / 2;
    return "║" + std::string(before, ' ') + utf8 + std::string(48 - before - length, ' ') + "║";
  };
  std::string top = "╔", bottom = "╚", empty = "║" + std::string(48, ' ') + "║";
  for (int k = 0; k < 48; ++k) top += "═", bottom += "═";
  top += "╗";
  bottom += "╝";
  EXPECT_TRUE(
      GoldenScreen(terminal.grid(), 10, 16)
          .Text({top, centred("Program Stop  VESKA 1.0", 23), empty, centred("'файл испорчен'", 15),
                 empty, centred("Press Esc to quit program, Enter to continue", 44), bottom})
          .Attrs(std::vector<std::string>(7, std::string(50, 'w')))
          .Legend({{'w', 0x4f}})
          .Check());
}

TEST_F(ScreenTest, StopScreenContinuesOnEnterAndRestoresTheScreen) {
  screen.ShowText(12, 20, "beneath");
  // Set beforehand to show that keys read by the stop screen do not replace the last key the
  // program saw.
  screen.SetLastKey(key::kF4);
  CellGrid before = screen.grid();
  for (key::Code go_on : {key::kEnter, key::kCtrlEnter}) {
    terminal.Type(key::kF1);  // beeps, the box stays
    terminal.Type(go_on);
    screen.Stop(std::nullopt);
    EXPECT_EQ(screen.grid(), before);
    EXPECT_EQ(screen.LastKey(), key::kF4);
  }
  EXPECT_EQ(terminal.bells(), 2);
}

TEST_F(ScreenTest, StopScreenCutsLongMessagesAndNamesNoReason) {
  terminal.Type(key::kEnter);
  screen.Stop(std::nullopt);
  EXPECT_EQ(testing::ScreenText(terminal.grid(), 13, 18, 46),
            "               NO REASON GIVEN                ");
  terminal.Type(key::kEnter);
  screen.Stop(std::string(60, 'x'));
  // The opening quote counts towards the 46 columns, leaving room for 45 characters and none for
  // the closing quote.
  EXPECT_EQ(testing::ScreenText(terminal.grid(), 13, 18, 46), "'" + std::string(45, 'x'));
}

TEST_F(ScreenTest, CtrlBreakShowsTheStopScreenAtTheNextDecision) {
  // Pressing break only leaves a request; the box appears when the program next asks the screen
  // something.
  terminal.PressBreak();
  terminal.Type(key::kEnter);
  EXPECT_EQ(screen.LastKey(), 0);  // the check happens here, Enter continues
  EXPECT_EQ(testing::ScreenText(terminal.grid(), 13, 18, 46).find("Ctrl-Break"), 18u);
  EXPECT_EQ(terminal.pending(), 0u);
  // No key is queued, so a request still pending would open the box again and run out of keys.
  screen.CheckBreak();  // cleared: nothing more to show
  terminal.PressBreak();
  terminal.Type(key::kEsc);
  EXPECT_THROW(screen.CurrentField(), ProgramExit);
}

}  // namespace
}  // namespace veska
