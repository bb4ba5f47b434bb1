/*
 * Checks the critical error box and the program halt box against a scripted terminal and clock.
 * The wording is tested without a screen, through the static Lines call. The interactive tests
 * queue keys first, run the box until it has its answer, then compare the screen's grid with a
 * copy taken beforehand.
 */
#include "screen/critical_error_box.h"

#include <gtest/gtest.h>

#include "tests/support/fake_clock.h"
#include "tests/support/fake_terminal.h"
#include "tests/support/golden_screen.h"

namespace veska {
namespace {

using testing::FakeClock;
using testing::FakeTerminal;

TEST(CriticalErrorBox, TextsForDiskAndPrinter) {
  CriticalError disk;
  disk.drive = 'C';
  disk.writing = false;
  disk.kind = CriticalKind::kSectorNotFound;
  EXPECT_EQ(CriticalErrorBox::Lines(disk),
            (std::vector<std::string>{"Error on disk C: during read", "Sector not found",
                                      "Action:", "(R)etry  - After correcting error",
                                      "(A)bort  - End this program!"}));
  // A device error names the device in place of drive and direction, and a general failure on the
  // standard printer reads as off-line. Its last choice is Ignore, where the disk's list ends with
  // Abort.
  CriticalError printer;
  printer.is_device = true;
  printer.is_standard_printer = true;
  printer.device_name = "PRN";
  printer.kind = CriticalKind::kGeneralFailure;
  std::vector<std::string> lines = CriticalErrorBox::Lines(printer);
  EXPECT_EQ(lines[0], "Error on PRN");
  EXPECT_EQ(lines[1], "Printer off-line");
  EXPECT_EQ(lines.back(), "(I)gnore - Error is not important");
}

TEST(CriticalErrorBox, KeysChooseAndTheScreenComesBack) {
  struct Case {
    bool device;
    key::Code key;
    CriticalChoice choice;
    int beeps;
  };
  const Case cases[] = {
      {false, 'r', CriticalChoice::kRetry, 0}, {false, 'A', CriticalChoice::kAbort, 0},
      {true, 'f', CriticalChoice::kFail, 0},   {true, 'I', CriticalChoice::kIgnore, 0},
      {false, 'x', CriticalChoice::kRetry, 1},  // beeps, then the scripted 'R'
      {false, 'F', CriticalChoice::kRetry, 0},  // not offered for a disk: nothing happens
  };
  for (const Case& c : cases) {
    FakeClock clock;
    FakeTerminal terminal(clock);
    Screen screen(terminal, clock);
    screen.ShowText(12, 30, "under the box");
    // Copied after the text is drawn, so a box that blanked its area on closing would fail the
    // comparison.
    CellGrid before = screen.grid();
    CriticalError error;
    error.is_device = c.device;
    error.device_name = "LPT1";
    terminal.Type(c.key);
    // Ends Ask when the first key is refused; when that key is accepted, this one stays unread.
    terminal.Type('R');
    CriticalErrorBox box(screen);
    EXPECT_EQ(box.Ask(error), c.choice) << c.key;
    EXPECT_EQ(terminal.bells(), c.beeps) << c.key;
    EXPECT_EQ(screen.grid(), before);
  }
}

TEST(ProgramHalt, BreaksLongLinesAndWaitsForAKey) {
  FakeClock clock;
  FakeTerminal terminal(clock);
  Screen screen(terminal, clock);
  CellGrid before = screen.grid();
  terminal.Type(key::kEnter);
  ShowProgramHalt(screen, "MORVENT VESKA 1.0\r\n" + std::string(75, 'x') + "\r\n");
  // The screen's grid is already restored here, but the terminal still shows the box, so the text
  // is read from terminal.grid().
  EXPECT_EQ(screen.grid(), before);
  // Three lines: the first, 70 x's and the remaining 5.
  EXPECT_EQ(testing::ScreenText(terminal.grid(), 12, 6, 17), "MORVENT VESKA 1.0");
  EXPECT_EQ(testing::ScreenText(terminal.grid(), 13, 6, 71), std::string(70, 'x') + " ");
  EXPECT_EQ(testing::ScreenText(terminal.grid(), 14, 6, 6), "xxxxx ");
  EXPECT_NE(testing::ScreenText(terminal.grid(), 11, 4, 74).find("Program Halt"),
            std::string::npos);
}

}  // namespace
}  // namespace veska
