// The dialog list on real files: the screen against its table, the hidden phrase, the
// affect locator, stepping in the affect order, F5 printing through PRN_DIAL and the
// phrase form.
#include <gtest/gtest.h>

#include "procedures/dialog.h"
#include "tests/procedures/training_fixture.h"

namespace veska::testing {
namespace {

// The whole screen, 25 rows of 80 cells. Cyrillic and frame characters take several bytes in
// UTF-8, so a row lines up with its attributes by characters, not by string length. Rows 2 and 3
// hold the phrase; the affects fill rows 5 to 24 in four columns of twenty, so code 47, the
// seventh from 41, stands on row 11.
const std::vector<std::string> kDialogText = {
    "╔════════════════════════╣ ВЫБРАТЬ ЭМОЦИОНАЛЬНЫЙ ОТВЕТ ╠═══════════════════════╗",
    "║    Hello there                           Привет                              ║",
    "║ ↑  second line                           вторая строка                       ║",
    "║ └─ напечатайте номер нужного Вам ответа из списка внизу, Произносите !!!     ║",
    "║ 01 БЕЗ ЭМОЦИЙ       21 удовлетворение     41 скука            61 отчаяние    ║",
    "║ 02 радость, удача   22 констатация        42 раздражение      62 понимание   ║",
    "║ 03 восхищение       23 невозмутимость     43 отвращение       63 утешение    ║",
    "║ 04 почтение         24 вопросы            44 оценки           64 поддержка   ║",
    "║ 05 любовь           25 пояснения          45 сомнение         65 ободрение   ║",
    "║ 06 ласка            26 проступок          46 отвергание       66 метафоры    ║",
    "║ 07 дружба           27 ложь               47 упрек, ссора     67 возгласы    ║",
    "║ 08 удивление        28 оправдания         48 недоверие        68 реплики     ║",
    "║ 09 одобрение        29 уверения           49 разочарование    69 отказ       ║",
    "║ 10 похвала          30 клятва             50 примирение       70 обзывки     ║",
    "║ 11 комплимент       31 извинение          51 нетерпение       71 сарказм     ║",
    "║ 12 шутка            32 покаяние           52 неизбежность     72 протест     ║",
    "║ 13 пожелания        33 назидание          53 уступка          73 одергивание ║",
    "║ 14 благодарности    34 укоризна           54 просьба          74 презрение   ║",
    "║ 15 желание          35 совет              55 обещания         75 оскорбление ║",
    "║ 16 намерение        36 рекомендация       56 команда          76 негодование ║",
    "║ 17 предложение      37 предсказания       57 требование       77 ярость      ║",
    "║ 18 согласие         38 внимание           58 беспокойство     78 проклятия   ║",
    "║ 19 настойчивость    39 предостережения    59 испуг            79 ненависть   ║",
    "║ 20 равнодушие       40 досада             60 жалоба           80 угрозы      ║",
    "╚════════════════════╣ F1 - помощь  F5 - напечатать фразу ╠════════════════════╝",
};
// One letter for each cell, looked up in kDialogLegend, so a row must keep its length when it is
// edited. A colour run covers code and name together: 01 БЕЗ ЭМОЦИЙ is the 13 K's from column 3.
const std::vector<std::string> kDialogAttrs = {
    "BBBBBBBBBBBBBBBBBBBBBBBBBBBDDDDDDDDDDDDDDDDDDDDDDDDDDDBBBBBBBBBBBBBBBBBBBBBBBBBB",
    "BKLLsssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssB",
    "BKRKsssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssB",
    "BBRRDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDFFFFFFFFFFFFFFFBBBBBB",
    "BBKKKKKKKKKKKKKBBBBBBBYYYYYYYYYYYYYYYYYBBBBBDDKKKKKKBBBBBBBBBBBBRRRRRRRRRRRBBBBB",
    "BBYYYYYYYYYYYYYYYYYBBBKKKKKKKKKKKKKKBBBBBBBBRRRRRRRRRRRRRRBBBBBBBBBBBBBBBBBBBBBB",
    "BBYYYYYYYYYYYYYBBBBBBBKKKKKKKKKKKKKKKKKBBBBBRRRRRRRRRRRRRBBBBBBBBBBBBBBBBBBBBBBB",
    "BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBYYYYYYYYYBBBBBBBBBBBBBBBBBBBBBBBBBBB",
    "BBYYYYYYYYYBBBBBBBBBBBKKKKKKKKKKKKBBBBBBBBBBYYYYYYYYYYYBBBBBBBBBBBBBBBBBBBBBBBBB",
    "BBBBBBBBBBBBBBBBBBBBBBRRRRRRRRRRRRBBBBBBBBBBYYYYYYYYYYYYYBBBBBBBRRRRRRRRRRRBBBBB",
    "BBBBBBBBBBBBBBBBBBBBBBRRRRRRRBBBBBBBBBBBBBBBRRRRRRRRRRRRRRRBBBBBRRRRRRRRRRRBBBBB",
    "BBYYYYYYYYYYYYBBBBBBBBYYYYYYYYYYYYYBBBBBBBBBYYYYYYYYYYYYBBBBBBBBKKKKKKKKKKBBBBBB",
    "BBBBBBBBBBBBBBBBBBBBBBYYYYYYYYYYYBBBBBBBBBBBKKKKKKKKKKKKKKKKBBBBKKKKKKKKBBBBBBBB",
    "BBBBBBBBBBBBBBBBBBBBBBYYYYYYYYYBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBRRRRRRRRRRBBBBBB",
    "BBBBBBBBBBBBBBBBBBBBBBRRRRRRRRRRRRBBBBBBBBBBRRRRRRRRRRRRRBBBBBBBRRRRRRRRRRBBBBBB",
    "BBYYYYYYYYBBBBBBBBBBBBYYYYYYYYYYYBBBBBBBBBBBKKKKKKKKKKKKKKKBBBBBKKKKKKKKKKBBBBBB",
    "BBTTTTTTTTTTTTBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBRRRRRRRRRRRRRRBB",
    "BBTTTTTTTTTTTTTTTTBBBBBBBBBBBBBBBBBBBBBBBBBBYYYYYYYYYYBBBBBBBBBBKKKKKKKKKKKKBBBB",
    "BBTTTTTTTTTTBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBRRRRRRRRRRRRRRBB",
    "BBTTTTTTTTTTTTBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBYYYYYYYYYYBBBBBBBBBBRRRRRRRRRRRRRRBB",
    "BBRRRRRRRRRRRRRRBBBBBBKKKKKKKKKKKKKKKBBBBBBBRRRRRRRRRRRRRBBBBBBBRRRRRRRRRBBBBBBB",
    "BBRRRRRRRRRRRBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBYYYYYYYYYYYYYYYBBBBBRRRRRRRRRRRRBBBB",
    "BBRRRRRRRRRRRRRRRRBBBBYYYYYYYYYYYYYYYYYYBBBBYYYYYYYYBBBBBBBBBBBBRRRRRRRRRRRRBBBB",
    "BBKKKKKKKKKKKKKBBBBBBBRRRRRRRRRBBBBBBBBBBBBBKKKKKKKKKBBBBBBBBBBBRRRRRRRRRBBBBBBB",
    "BBBBBBBBBBBBBBBBBBBBBBBRRRWWWWWWWWBBRRKWWWWWWWWWWWWWWWWWWBBBBBBBBBBBBBBBBBBBBBBB",
};

// In these PC text attributes the low hex digit is the text colour and the high one the
// background. H is 0x77, the same colour for both, so its letters are in the grid but cannot be
// seen; only the hidden phrase uses it. The s, 0x07, is the phrase under the bar.
const std::map<char, std::uint8_t> kDialogLegend = {
    {'B', 0x71}, {'K', 0x70}, {'L', 0x1b}, {'R', 0x74}, {'D', 0x78}, {'F', 0xfb},
    {'Y', 0x7e}, {'T', 0x7b}, {'W', 0x7f}, {'H', 0x77}, {'s', 0x07}};

// A test adds phrases to the files, queues keys and then calls Run(DIALOG), which plays them; the
// checks read the screen that is left. Keys must therefore be queued before the run they belong
// to.
class DialogTest : public ListTest {
 protected:
  // The first English line of the shown phrase.
  std::string Shown() { return At(2, 6, 12); }
  // Types a burst of locator characters, a second after the previous key.
  void Locate(const std::string& text) {
    for (std::size_t k = 0; k < text.size(); ++k) {
      // The delay of 100 sets a burst apart from earlier keys, and 10 keeps its characters
      // together, so "05" is searched as one code. The cast stops a byte above 127 from becoming
      // negative where char is signed.
      terminal.Type(static_cast<unsigned char>(text[k]), k == 0 ? 100 : 10);
    }
  }
};

TEST_F(DialogTest, ScreenMatchesItsTable) {
  AddPhrase(3, "Hello there", "Привет", "05", "second line", "вторая строка");
  EXPECT_FALSE(Run(DIALOG));
  EXPECT_TRUE(GoldenScreen(terminal.grid(), 1, 1)
                  .Text(kDialogText)
                  .Attrs(kDialogAttrs)
                  .Legend(kDialogLegend)
                  .Check());
  // The cursor waits in the locator field.
  EXPECT_TRUE(terminal.cursor().visible);
  // This is the first of the two L cells in row 2 of the attribute table, as nothing has been
  // typed yet.
  EXPECT_EQ(terminal.cursor().line, 2);
  EXPECT_EQ(terminal.cursor().column, 3);
}

TEST_F(DialogTest, ThePhraseIsHiddenWhileTheBarIsNotOnIt) {
  AddPhrase(3, "Hello there", "Привет", "05", "second line", "вторая строка");
  Locate("0");  // the typing pause presents the row without the bar
  EXPECT_FALSE(Run(DIALOG));
  bool seen = false;
  for (const Frame& f : terminal.frames) {
    // Column 6 is the first letter of the phrase, so its attribute tells whether the bar is on the
    // row. Only the first frame without the bar is compared.
    if (f.grid.at(2, 6).attr == 0x07) continue;  // under the bar
    seen = true;
    // The words are still expected in the text, because it is the H attribute alone that hides
    // them. The typed 0 shows in the locator field.
    EXPECT_TRUE(
        GoldenScreen(f.grid, 2, 2)
            .Text(
                {" 0  Hello there                           Привет                              ",
                 " ↑  second line                           вторая строка                       "})
            .Attrs(
                {"KLLKHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHKKKHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHK",
                 "KRKKHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHKKKHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHK"})
            .Legend(kDialogLegend)
            .Check());
    break;
  }
  // Without this check the test would pass when no frame lacked the bar, having compared nothing.
  EXPECT_TRUE(seen);
}

TEST_F(DialogTest, TypedCodeFindsTheFirstPhraseOfThatAffectOrTheNextHigher) {
  AddPhrase(1, "love one", "а", "05");
  AddPhrase(2, "love two", "б", "05");
  AddPhrase(3, "joke", "в", "12");
  AddPhrase(4, "wish", "г", "20");
  AddPhrase(5, "no affect", "д", "  ");  // never in the list
  struct Case {
    std::string typed;
    std::vector<key::Code> then;
    std::string shown;
  };
  // The list runs love one, love two, joke, wish: by affect code, and by number within 05. The
  // search takes the first code not below the typed text, so 13 goes past 12 to 20. A space sorts
  // below the digit 2, which puts "1 " after 05 but before 12. The further keys move on from the
  // phrase found.
  const std::vector<Case> cases = {
      {"05", {}, "love one"},
      {"05", {key::kDown}, "love two"},
      {"05", {key::kDown, key::kDown}, "joke"},
      {"05", {key::kDown, key::kDown, key::kDown, key::kDown}, "wish"},  // the last stays
      {"13", {}, "wish"},                                                // next higher code
      {"99", {}, "wish"},                                                // the last phrase
      {"1", {}, "joke"},                                                 // "1 " sorts before "12"
      {"00", {}, "love one"},
      {"20", {key::kCtrlPgUp}, "love one"},
      {"00", {key::kCtrlPgDn}, "wish"},
      {"12", {key::kUp}, "love two"},
      {"12", {key::kPgDn}, "wish"},
  };
  for (const Case& c : cases) {
    Locate(c.typed);
    for (key::Code k : c.then) terminal.Type(k, 100);
    EXPECT_FALSE(Run(DIALOG));
    // Shown() returns 12 cells, blanks included, so joke is padded with 8 spaces.
    EXPECT_EQ(Shown(), c.shown + std::string(12 - c.shown.size(), ' '))
        << "typed " << c.typed << " and " << c.then.size() << " keys";
  }
}

TEST_F(DialogTest, F5PrintsThePhraseAndShowsTheSamePhraseAgain) {
  AddPhrase(1, "love one", "любовь", "05");
  AddPhrase(2, "joke", "шутка", "12", "goes on", "дальше");
  // Moves off the first phrase, so that printing or redrawing the start of the list would be
  // noticed.
  Locate("12");
  Keys({key::kF5});
  EXPECT_FALSE(Run(DIALOG));
  EXPECT_EQ(Shown(), "joke        ");
  // Column 44 is where the Russian half begins, so this shows that the second line came back too.
  EXPECT_EQ(At(3, 44, 6), "дальше");
  const std::string printed = PrinterOutput();
  EXPECT_NE(printed.find("joke"), std::string::npos);
  EXPECT_NE(printed.find("goes on"), std::string::npos);
  // The English words are searched for as plain ASCII, but the Russian one has to go through Cp to
  // match the printed bytes.
  EXPECT_NE(printed.find(Cp("шутка")), std::string::npos);
  EXPECT_EQ(printed.find("love one"), std::string::npos);
  EXPECT_EQ(Trimmed(program.DIAL_L1.span()), "joke");
}

TEST_F(DialogTest, F1OpensTheHelpAndEscGoesBackToTheList) {
  AddPhrase(1, "love one", "любовь", "05");
  AddPhrase(2, "love two", "любовь", "05");
  // Down comes last to show that Esc closed only the help: the key must reach the list and move
  // the bar to the second phrase.
  Keys({key::kF1, key::kEsc, key::kDown});
  EXPECT_FALSE(Run(DIALOG));
  EXPECT_EQ(terminal.bells(), 0);
  EXPECT_EQ(Shown(), "love two    ");
}

TEST_F(DialogTest, InsEnterAndDelOpenThePhraseForm) {
  AddPhrase(1, "one", "а", "05");
  AddPhrase(2, "two", "б", "05");
  AddPhrase(7, "seven", "в", "12");
  struct Case {
    key::Code key;
    std::int16_t action;
    std::string number;  // in the form's number field
  };
  // Ins proposes the highest number plus one, here 7 + 1, and not the count of phrases plus one,
  // which would be 4. Enter and Del open the phrase under the bar, at first number 1.
  for (const Case& c :
       {Case{key::kIns, 1, "00008"}, Case{key::kEnter, 2, "00001"}, Case{key::kDel, 3, "00001"}}) {
    Keys({c.key});
    EXPECT_FALSE(Run(DIALOG));
    EXPECT_EQ(At(1, 30, 23), "Изменение набора узусов");
    EXPECT_EQ(At(1, 10, 5), c.number);
    EXPECT_EQ(program.ACTION, c.action);
    // Cleared so that the next case cannot see the action left by this one.
    program.ACTION = 0;
  }
  // Leaving the form with Ctrl-Esc brings the list back on the same phrase.
  Keys({key::kDown, key::kEnter, key::kCtrlEsc});
  EXPECT_FALSE(Run(DIALOG));
  EXPECT_EQ(Shown(), "two         ");
}

TEST_F(DialogTest, WithoutAnyAffectCodedPhraseTheFormOpensAndLeavingItClosesTheList) {
  AddPhrase(1, "no affect", "нет", "  ");
  EXPECT_FALSE(Run(DIALOG));
  EXPECT_EQ(At(1, 30, 23), "Изменение набора узусов");
  // The phrase with a blank code is not listed, but its number still counts, so the form proposes
  // 1 + 1.
  EXPECT_EQ(At(1, 10, 5), "00002");
  Keys({key::kCtrlEsc});
  // The list is still empty after the form, so there is nothing to go back to: the dialog itself
  // ends and Run gives true, where the other runs stop with it on the screen.
  EXPECT_TRUE(Run(DIALOG));
  EXPECT_FALSE(screen.HasWindow());
}

}  // namespace
}  // namespace veska::testing
