// Start-up and end of the program: the bottom-line texts while the files open, the
// repairs of a missing data file or key file, and the stop loop for everything else.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cp866.h"
#include "procedures/startup.h"
#include "tests/procedures/procedure_fixture.h"
#include "tests/support/golden_screen.h"

namespace veska::testing {
namespace {

std::string Centred(const std::string& utf8) {
  std::string cp = Cp(utf8);
  std::size_t left = (80 - cp.size()) / 2;
  return Cp866ToUtf8(std::string(left, ' ') + cp + std::string(80 - left - cp.size(), ' '));
}

struct OpenFilesTest : ProcedureTest {
  OpenFilesTest() {
    screen.SetColour(7, 0);  // as the program starts
    screen.ClearArea();
  }
  std::uint8_t BottomColour() { return screen.grid().at(25, 1).attr; }
  bool BottomLineIs(const std::string& utf8, std::uint8_t attr) {
    for (int c = 1; c <= 80; ++c) {
      if (screen.grid().at(25, c).attr != attr) return false;
    }
    return ScreenText(screen.grid(), 25, 1, 80) == Centred(utf8);
  }
};

TEST_F(OpenFilesTest, AnOpenedFileLeavesItsOpeningTextOnTheBottomLine) {
  G_OPENFILES2(program, phrase);
  EXPECT_EQ(phrase.calls, std::vector<std::string>{"OPEN"});
  EXPECT_TRUE(BottomLineIs("ОТКРЫТИЕ ФАЙЛА: DAT\\PHRASE.DAT", 0x07));
}

TEST_F(OpenFilesTest, AMissingKeyFileIsRebuiltUnderABlackOnGreyText) {
  phrase.open_codes = {46};
  bool shown_during_build = false;
  phrase.during_call = [&](const std::string& what) {
    if (what == "BUILD") {
      shown_during_build = BottomLineIs("ПЕРЕСТРОЕНИЕ КЛЮЧЕЙ ДЛЯ ФАЙЛА: DAT\\PHRASE.DAT", 0x70);
    }
  };
  G_OPENFILES2(program, phrase);
  EXPECT_EQ(phrase.calls, (std::vector<std::string>{"OPEN", "BUILD"}));
  EXPECT_TRUE(shown_during_build);
  EXPECT_TRUE(BottomLineIs("", 0x07));
  EXPECT_EQ(screen.override_colour(), std::optional<std::uint8_t>(0x07));
}

TEST_F(OpenFilesTest, AMissingDataFileIsCreated) {
  affekt.open_codes = {2};
  G_OPENFILES2(program, affekt);
  EXPECT_EQ(affekt.calls, (std::vector<std::string>{"OPEN", "CREATE"}));
  EXPECT_TRUE(BottomLineIs("ОТКРЫТИЕ ФАЙЛА: DAT\\AFFEKT.DAT", 0x07));
}

// What the stop box shows of its message: the first 46 characters, in apostrophes.
struct StopCase {
  const char* what;
  std::deque<int> open, create, build;
  std::vector<std::string> calls;
  std::string shown;  // UTF-8, the 46 cells of the message line of the box
};

const StopCase kStopCases[] = {
    {"the rebuild finds duplicates",
     {46},
     {},
     {40},
     {"OPEN", "BUILD"},
     "'Невозможно построить DAT\\PHRASE.DAT"},
    {"the data file cannot be created",
     {2},
     {5},
     {},
     {"OPEN", "CREATE"},
     "'Невозможно создать DAT\\PHRASE.DAT"},
    {"a memo file cannot be opened",
     {73},
     {},
     {},
     {"OPEN"},
     "'Невозможно открыть Memo-файл для DAT\\PHRASE.D"},
    {"the directory is missing", {3}, {}, {}, {"OPEN"}, "'Невозможно открыть DAT\\PHRASE.DAT"},
    {"the file is read-only (open, but not usable)",
     {67},
     {},
     {},
     {"OPEN"},
     "'Невозможно открыть DAT\\PHRASE.DAT"},
    {"the key file is invalid (no rebuild offered)",
     {38},
     {},
     {},
     {"OPEN"},
     "'Невозможно открыть DAT\\PHRASE.DAT"},
};

TEST_F(OpenFilesTest, WhatCannotBeRepairedKeepsTheUserOnTheStopScreen) {
  for (const StopCase& c : kStopCases) {
    SCOPED_TRACE(c.what);
    phrase.calls.clear();
    phrase.open_codes = c.open;
    phrase.create_codes = c.create;
    phrase.build_codes = c.build;
    // Enter continues, but only into the same stop screen; Esc ends the program.
    Type({key::kEnter, key::kEnter, key::kEsc});
    int status = -1;
    try {
      G_OPENFILES2(program, phrase);
    } catch (const ProgramExit& exit) {
      status = exit.status;
    }
    EXPECT_EQ(status, 0);
    EXPECT_EQ(terminal.pending(), 0u);
    EXPECT_EQ(phrase.calls, c.calls);
    // The name is padded to 64 characters, so the error text after it stays out of view.
    std::string expected = c.shown;
    while (Cp(expected).size() < 46) expected += ' ';
    EXPECT_EQ(ScreenText(terminal.grid(), 13, 18, 46), expected);
  }
}

TEST_F(OpenFilesTest, BothFilesOpenInTurnAndTheScreenIsBlankedAfterwards) {
  affekt.open_codes = {2};
  std::string bottom_while_affekt_opens;
  affekt.during_call = [&](const std::string& what) {
    if (what == "OPEN") bottom_while_affekt_opens = ScreenText(screen.grid(), 25, 1, 80);
  };
  G_OPENFILES(program);
  EXPECT_EQ(phrase.calls, std::vector<std::string>{"OPEN"});
  EXPECT_EQ(affekt.calls, (std::vector<std::string>{"OPEN", "CREATE"}));
  EXPECT_EQ(bottom_while_affekt_opens, Centred("ОТКРЫТИЕ ФАЙЛА: DAT\\AFFEKT.DAT"));
  for (int c = 1; c <= 80; ++c) EXPECT_EQ(screen.grid().at(25, c), (Cell{' ', 0x07})) << c;
}

using ProgramTest = ProcedureTest;

TEST_F(ProgramTest, TheProgramEndsOnABlankLightGreyScreenWithTheCursorAtTheBottom) {
  phrase.open_codes = {46};  // the rebuild leaves its colour set; the menu must not show it
  terminal.Type(key::kEsc);
  TALMO(program);
  for (int l = 1; l <= 25; ++l) {
    for (int c = 1; c <= 80; ++c)
      ASSERT_EQ(terminal.grid().at(l, c), (Cell{' ', 0x07})) << l << "," << c;
  }
  EXPECT_TRUE(terminal.cursor().visible);
  EXPECT_EQ(terminal.cursor().line, 25);
  EXPECT_EQ(terminal.cursor().column, 1);
  EXPECT_FALSE(screen.override_colour().has_value());
}

}  // namespace
}  // namespace veska::testing
