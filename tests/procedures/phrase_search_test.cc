// F7 in PROSMOTR and ALPH: the bar goes to the next phrase that contains the text, in each
// list's own order and round from the start; an empty text searches again; no match beeps
// and says so; and the window that asks for the text, cell for cell.
#include <gtest/gtest.h>

#include <functional>

#include "procedures/alphabetical_list.h"
#include "procedures/phrase_list.h"
#include "tests/procedures/phrase_list_fixture.h"

namespace veska::testing {
namespace {

constexpr std::uint8_t kProsmotrBar = 0x47;  // reverse of 0x74
constexpr std::uint8_t kAlphBar = 0x07;      // reverse of 0x70

struct List {
  const char* name;
  void (*procedure)(Program&);
  int first_line;  // of row 1
  int lines_per_row;
  int rows;
  int english_offset;  // the row line that shows the English first half
  std::uint8_t bar;
};
const List kProsmotr = {"PROSMOTR", PROSMOTR, 3, 3, 7, 1, kProsmotrBar};
const List kAlph = {"ALPH", ALPH, 2, 2, 11, 0, kAlphBar};

class PhraseSearchTest : public PhraseListTest {
 protected:
  // Numbers 1..6 give one order, the English wordings another:
  //   by number:       Good news, All good, Zebra, Bad news, Keep calm, No news
  //   alphabetically:  All good, Bad news, Good news, Keep calm, No news, Zebra
  void AddDictionary() {
    AddPhrase(1, "Good news", "Хорошие новости");
    AddPhrase(2, "All good", "Всё хорошо");
    AddPhrase(3, "Zebra", "Зебра");
    AddPhrase(4, "Bad news", "Плохие новости");
    AddPhrase(5, "Keep", "Не");  // halves: "Keep calm", "Не волнуйся"
    ASSERT_TRUE(ReadPhrase(5));
    storage::AssignText(program.PHR.PHR_RUSS2(), "calm");
    storage::AssignText(program.PHR.PHR_ENGL2(), Cp("волнуйся"));
    ASSERT_EQ(files.PHRASE.PUT(), 0);
    AddPhrase(6, "No news", "Нет новостей");
  }
  // Searches: F7, the text (UTF-8; empty: search again), Enter.
  void Search(const std::string& text) {
    Keys({key::F(7)});
    Text(Cp(text));
    Keys({key::kEnter});
  }
  // The English first line of the row under the bar ("" when no row has it).
  std::string BarEnglish(const List& list) {
    for (int r = 1; r <= list.rows; ++r) {
      const int line = list.first_line + list.lines_per_row * (r - 1);
      if (AttrAt(line, 2) == list.bar) {
        std::string english = At(line + list.english_offset, 3, 35);
        return english.substr(0, english.find_last_not_of(' ') + 1);
      }
    }
    return "";
  }
  std::string MessageLine() { return At(24, 3, 76); }
};

TEST_F(PhraseSearchTest, MovesTheBarToTheNextMatchInEachListsOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> searches;
    const char* prosmotr;  // the English wording under the bar afterwards
    const char* alph;
    int bells;
  } const cases[] = {
      {"the next match after the bar", {"news"}, "Bad news", "Bad news", 0},
      {"an empty text searches again", {"news", ""}, "No news", "Good news", 0},
      {"round from the start", {"news", "", ""}, "Good news", "No news", 0},
      {"round once more", {"news", "", "", ""}, "Bad news", "Bad news", 0},
      {"Russian, capitals typed", {"ХОРОШ"}, "All good", "Good news", 0},
      {"е typed for ё: the bar's own phrase, last", {"все хорошо"}, "All good", "All good", 0},
      {"across the two halves", {"KEEP CALM"}, "Keep", "Keep", 0},
      {"the Russian halves", {"не волнуйся"}, "Keep", "Keep", 0},
      {"no match", {"xyz"}, "Good news", "All good", 1},
      {"no match after a match", {"news", "xyz"}, "Bad news", "Bad news", 1},
      {"empty with no text before", {""}, "Good news", "All good", 0},
  };
  AddDictionary();
  for (const List& list : {kProsmotr, kAlph}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(list.name) + ": " + c.name);
      terminal.reset_bells();
      for (const std::string& text : c.searches) Search(text);
      EXPECT_FALSE(Run(list.procedure));
      EXPECT_EQ(BarEnglish(list), list.procedure == PROSMOTR ? c.prosmotr : c.alph);
      EXPECT_EQ(terminal.bells(), c.bells);
      const std::string message = c.bells ? "Не найдено: \"xyz\"" : "";
      EXPECT_EQ(MessageLine(), message + std::string(76 - Cp(message).size(), ' '));
    }
  }
}

TEST_F(PhraseSearchTest, TheMessageGoesAtTheNextKeyAndEscKeepsTheBar) {
  AddDictionary();
  for (const List& list : {kProsmotr, kAlph}) {
    SCOPED_TRACE(list.name);
    Search("xyz");
    Keys({key::kDown});
    EXPECT_FALSE(Run(list.procedure));
    EXPECT_EQ(MessageLine(), std::string(76, ' '));
    // Esc leaves the window without searching (the first Esc takes back what was typed).
    Keys({key::kDown, key::F(7)});
    Text("news");
    Keys({key::kEsc, key::kEsc});
    EXPECT_FALSE(Run(list.procedure));
    EXPECT_EQ(BarEnglish(list), list.procedure == PROSMOTR ? "All good" : "Bad news");
  }
}

TEST_F(PhraseSearchTest, AMatchOffThePageShowsThePageAtIt) {
  AddNumbers(1, 30);
  struct Case {
    const char* name;
    std::vector<std::string> searches;
    const char* top;  // the number on the top row
    const char* bar;  // the English wording under the bar
  } const cases[] = {
      {"a later page", {"phrase 12"}, "00012", "phrase 12"},
      {"near the end: the last page", {"phrase 26"}, "00024", "phrase 26"},
      // "phrase 3" is in phrase 30 before phrase 3 comes round again.
      {"on from a page, then round", {"phrase 12", "phrase 3", ""}, "00003", "phrase 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& text : c.searches) Search(text);
    EXPECT_FALSE(Run(PROSMOTR));
    EXPECT_EQ(At(3, 2, 5), c.top);
    EXPECT_EQ(BarEnglish(kProsmotr), c.bar);
  }
}

TEST_F(PhraseSearchTest, GoldenScreenOfTheWindow) {
  AddDictionary();
  Keys({key::F(7)});
  Text(Cp("новост"));
  EXPECT_FALSE(Run(PROSMOTR));
  EXPECT_TRUE(GoldenScreen(terminal.grid(), 11, 17)
                  .Text({"┌──────────────── Поиск фразы ─────────────────┐",
                         "│ Найти: новост                                │",
                         "│ Enter - искать (пусто: снова)  Esc - отмена  │",
                         "└──────────────────────────────────────────────┘"})
                  .Attrs({"ffffffffffffffffffffffffffffffffffffffffffffffff",
                          "fwwwwwwwweeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeewwwf",
                          "fwkkkkkwwwwwwwwwwwwwwwwwwwwwwwwwwkkkwwwwwwwwwwwf",
                          "ffffffffffffffffffffffffffffffffffffffffffffffff"})
                  .Legend({{'f', 0x79}, {'w', 0x70}, {'e', 0x0f}, {'k', 0x74}})
                  .Check());
  EXPECT_TRUE(terminal.cursor().visible);
  EXPECT_EQ(terminal.cursor().line, 12);
  EXPECT_EQ(terminal.cursor().column, 17 + 9 + 6);
  // Leaving it shows the list as it was.
  std::vector<std::string> before;
  EXPECT_FALSE(Run(PROSMOTR));
  for (int line = 11; line <= 14; ++line) before.push_back(At(line, 1, 80));
  Keys({key::F(7), key::kEsc});
  EXPECT_FALSE(Run(PROSMOTR));
  for (int line = 11; line <= 14; ++line) EXPECT_EQ(At(line, 1, 80), before[line - 11]);
}

}  // namespace
}  // namespace veska::testing
