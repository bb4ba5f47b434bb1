// F1 on the screens that offer help: the help window lists exactly the rows of the
// screen's key table, and Esc or F1 closes it with the screen, its cursor and its keys as
// they were.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "patterns/key_help.h"
#include "patterns/menu.h"
#include "procedures/dialog.h"
#include "procedures/main_menu.h"
#include "procedures/review_scope_window.h"
#include "procedures/review_settings_window.h"
#include "procedures/review_stats_window.h"
#include "procedures/training_menu.h"
#include "screen/fields.h"
#include "tests/procedures/review_fixture.h"

namespace veska::testing {
namespace {

using Row = std::pair<std::string, std::string>;  // key name, what it does (UTF-8)

std::vector<Row> RowsOf(const KeyTable& table) {
  std::vector<Row> rows;
  for (const KeyHelp& k : table) rows.emplace_back(Cp866ToUtf8(k.label), Cp866ToUtf8(k.action));
  return rows;
}

std::string Strip(const std::string& s) {
  const std::size_t first = s.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// The help window on the screen, found by its title: its rows, split where the key name
// ends (two spaces or more), and whether "Esc - закрыть" closes the list.
struct ShownHelp {
  bool found = false;
  std::vector<Row> rows;
  std::string closing;
};

ShownHelp ReadHelp(const CellGrid& grid, const std::string& title_utf8) {
  ShownHelp help;
  const std::string title = *Utf8ToCp866(" Клавиши: " + title_utf8 + " ");
  for (int line = 1; line <= kScreenLines && !help.found; ++line) {
    std::string bytes;
    for (int c = 1; c <= kScreenColumns; ++c)
      bytes.push_back(static_cast<char>(grid.at(line, c).ch));
    const std::size_t at = bytes.find(title);
    if (at == std::string::npos) continue;
    const std::size_t left = bytes.rfind('\xc9', at), right = bytes.find('\xbb', at);  // ╔ ╗
    if (left == std::string::npos || right == std::string::npos) continue;
    help.found = true;
    const int first = static_cast<int>(left) + 2, width = static_cast<int>(right - left) - 1;
    int row_line = line + 1;
    for (; row_line <= kScreenLines && grid.at(row_line, first - 1).ch == 0xba; ++row_line) {  // ║
      const std::string text = Strip(ScreenText(grid, row_line, first, width));
      const std::size_t gap = text.find("  ");
      help.rows.emplace_back(text.substr(0, gap),
                             gap == std::string::npos ? "" : Strip(text.substr(gap)));
    }
    if (row_line < kScreenLines && grid.at(row_line, first - 1).ch == 0xc7) {  // ╟
      help.closing = Strip(ScreenText(grid, row_line + 1, first, width));
    }
  }
  return help;
}

class KeyHelpTest : public ReviewTest {
 protected:
  KeyHelpTest() {
    AddAffect("05", "любовь");
    AddPhrase(1, "love one", "любовь", "05");
    AddPhrase(2, "love two", "любовь вторая", "05");
  }
};

struct HelpCase {
  const char* screen;
  std::function<void(Program&)> run;
  std::vector<key::Code> before;  // the keys that reach the screen
  std::string title;
  std::function<KeyTable()> keys;
};

const std::vector<HelpCase>& HelpCases() {
  static const std::vector<HelpCase> cases = {
      {"main menu", [](Program& p) { TALMO_(p); }, {}, "Главное меню", MainMenuKeys},
      {"training menu, number menu", [](Program& p) { GAME(p); }, {}, "Занятия", GameKeys},
      {"training menu, final menu",
       [](Program& p) { GAME(p); },
       {key::kEnter, key::kDown},
       "Занятия",
       GameKeys},
      {"dialog list", DIALOG, {key::kDown}, "Выбрать эмоциональный ответ", DialogKeys},
      {"review, answer half typed", REVIEW, {'l', 'o', 'v'}, "Повторение", ReviewKeys},
      {"review, grades", REVIEW, {'l', 'o', key::kEnter, key::kRight}, "Повторение", ReviewKeys},
      {"review scope window", REVIEW, {key::F(4)}, "Что повторять", ReviewScopeKeys},
      {"review settings window", REVIEW, {key::F(9)}, "Настройки", ReviewSettingsKeys},
      {"review statistics", REVIEW, {key::F(3)}, "Статистика ученика", ReviewStatsKeys},
      {"review statistics, second page",
       REVIEW,
       {key::F(3), key::kPgDn},
       "Статистика ученика",
       ReviewStatsKeys},
  };
  return cases;
}

TEST_F(KeyHelpTest, F1ListsTheScreensKeyTableAndEscOrF1LeavesTheScreenAsItWas) {
  for (const HelpCase& c : HelpCases()) {
    SCOPED_TRACE(c.screen);
    const KeyTable keys = c.keys();
    EXPECT_TRUE(Lists(keys, key::kF1));
    auto script = [&](std::initializer_list<key::Code> after) {
      for (key::Code k : c.before) terminal.Type(k, 100);
      for (key::Code k : after) terminal.Type(k, 100);
      terminal.reset_bells();
      EXPECT_FALSE(Run(c.run));
    };
    script({});
    const CellGrid before = terminal.grid();
    const CursorState cursor = terminal.cursor();

    script({key::kF1});
    const ShownHelp help = ReadHelp(terminal.grid(), c.title);
    ASSERT_TRUE(help.found);
    EXPECT_EQ(help.rows, RowsOf(keys));
    EXPECT_EQ(help.closing, "Esc - закрыть");
    EXPECT_FALSE(terminal.cursor().visible);

    for (key::Code close : {key::kEsc, key::kF1}) {
      script({key::kF1, close});
      EXPECT_EQ(terminal.grid().cells, before.cells);
      EXPECT_EQ(terminal.cursor().visible, cursor.visible);
      if (cursor.visible) {
        EXPECT_EQ(terminal.cursor().line, cursor.line);
        EXPECT_EQ(terminal.cursor().column, cursor.column);
      }
      EXPECT_EQ(terminal.bells(), 0);
    }
  }
}

// The review goes on after the help: the answer typed on from where the cursor stood,
// the grade taken after the help of the grades.
TEST_F(KeyHelpTest, TheReviewGoesOnAfterTheHelp) {
  Press({'l', 'o', 'v', 'e', key::kF1, key::kEsc, ' ', 'o', 'n', 'e', key::kEnter, key::kF1,
         key::kF1, '2'});
  EXPECT_FALSE(RunReview());
  std::vector<std::string> answers;
  History()->ForEachReview(1, [&](const learning::ReviewEntry& e) {
    answers.push_back(e.answer + " " + std::to_string(static_cast<int>(e.grade)));
  });
  EXPECT_EQ(answers, std::vector<std::string>{"love one 2"});
}

// Every key the dialog's help names is one the list acts on (none of them beeps there),
// and a key it does not name beeps.
TEST_F(KeyHelpTest, TheDialogActsOnEveryKeyItsHelpNames) {
  for (const KeyHelp& row : DialogKeys()) {
    std::vector<key::Code> codes = row.keys;
    if (row.characters) codes.push_back('7');
    for (key::Code code : codes) {
      SCOPED_TRACE(code);
      terminal.reset_bells();
      Keys({code});
      Run(DIALOG);
      while (terminal.pending() > 0) terminal.ReadKey(0);
      EXPECT_EQ(terminal.bells(), 0);
    }
  }
  terminal.reset_bells();
  Keys({key::F(9)});
  EXPECT_FALSE(Run(DIALOG));
  EXPECT_EQ(terminal.bells(), 1);
}

// The dialog's list has one row: the keys its help names for the row below and above move
// to the next and the previous phrase, as Down and Up do (Tab, Right, Shift-Tab and Left
// move the bar within a page only, so there they do nothing and are not named).
TEST_F(KeyHelpTest, TheDialogsRowKeysMoveToTheNextAndThePreviousPhrase) {
  auto screen_after = [&](std::vector<key::Code> keys) {
    for (key::Code k : keys) terminal.Type(k);
    EXPECT_FALSE(Run(DIALOG));
    return terminal.grid().cells;
  };
  const auto first = screen_after({});
  const auto second = screen_after({key::kDown});
  ASSERT_NE(first, second);
  int named = 0;
  for (const KeyHelp& row : DialogKeys()) {
    const std::string action = Cp866ToUtf8(row.action);
    if (action != "строка ниже" && action != "строка выше") continue;
    for (key::Code code : row.keys) {
      SCOPED_TRACE(code);
      ++named;
      if (action == "строка ниже") {
        EXPECT_TRUE(screen_after({code}) == second);
      } else {
        EXPECT_TRUE(screen_after({key::kDown, code}) == first);
      }
    }
  }
  EXPECT_EQ(named, 2) << "Down and Up";
}

// The menus' help names every key the menu fields act on, and nothing they do not.
TEST(MenuKeysTest, NameTheKeysOfTheMenuEditorAndThePattern) {
  const KeyTable keys = MenuKeys();
  std::vector<key::Code> handled = MenuEditorKeys();
  for (key::Code code : handled) EXPECT_TRUE(Lists(keys, code)) << code;
  handled.insert(handled.end(), {key::kCtrlEsc, key::kCtrlEnter, key::kF1});
  for (const KeyHelp& row : keys) {
    for (key::Code code : row.keys) {
      EXPECT_NE(std::find(handled.begin(), handled.end(), code), handled.end()) << code;
    }
  }
  EXPECT_TRUE(Lists(keys, 'x'));  // a hot key
}

// The help of the main menu over it, in the middle of the screen: the title in the top
// frame line, the key names in red, "Esc - закрыть" under a rule.
TEST_F(KeyHelpTest, MainMenuHelpMatchesItsScreen) {
  Press({key::kDown, key::kF1});
  EXPECT_FALSE(Run([](Program& p) { TALMO_(p); }));
  EXPECT_TRUE(GoldenScreen(terminal.grid(), 6, 14)
                  .Text({"╔══════════════ Клавиши: Главное меню ══════════════╗",
                         "║ ↓↑             пункт ниже, выше                   ║",
                         "║ ←→             соседний пункт в сторону           ║",
                         "║ Home End       первый, последний пункт            ║",
                         "║ Tab Shift-Tab  следующий, предыдущий пункт        ║",
                         "║ символ         пункт, который с него начинается   ║",
                         "║ Enter          выбрать пункт                      ║",
                         "║ Esc            назад; из первого поля - выход     ║",
                         "║ Ctrl-Enter     принять всё и войти в первый пункт ║",
                         "║ Ctrl-Esc       выход                              ║",
                         "║ F1             эта помощь                         ║",
                         "╟───────────────────────────────────────────────────╢",
                         "║ Esc - закрыть                                     ║",
                         "╚═══════════════════════════════════════════════════╝"})
                  .Attrs({"kkkkkkkkkkkkkkkwwwwwwwwwwwwwwwwwwwwwwwkkkkkkkkkkkkkkk",
                          "kkrrkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk",
                          "kkrrkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk",
                          "kkrrrrrrrrkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk",
                          "kkrrrrrrrrrrrrrkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk",
                          "kkrrrrrrkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk",
                          "kkrrrrrkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk",
                          "kkrrrkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk",
                          "kkrrrrrrrrrrkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk",
                          "kkrrrrrrrrkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk",
                          "kkrrkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk",
                          "kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk",
                          "kkrrrkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk",
                          "kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk"})
                  .Legend({{'k', 0x70}, {'r', 0x74}, {'w', 0x7f}})
                  .Check());
}

}  // namespace
}  // namespace veska::testing
