// PRO_UPD, the phrase form, called as the lists call it, on real files.
#include <gtest/gtest.h>

#include "procedures/phrase_form.h"
#include "tests/procedures/phrase_list_fixture.h"

namespace veska::testing {
namespace {

// The full 25 by 80 screen for phrase 3 in change mode. The affect menu runs down its columns, 20
// codes in each, so one step right adds 20 to the code; the chosen code, 05, is repeated in the
// heading line.
const std::vector<std::string> kProUpdText = {
    "╔══════╣ 00003 ╠═══════════╣ Изменение набора узусов ╠═════════════════════════╗",
    "║English:Hello there                                                           ║",
    "║Русский:Привет                                                                ║",
    "╠══════════════════════  05 ЭМОЦИОНАЛЬНАЯ ОКРАСКА ФРАЗЫ  ══════════════════════╣",
    "║ 01 БЕЗ ЭМОЦИЙ       21 удовлетворение      41 скука            61 отчаяние   ║",
    "║ 02 радость, удача   22 констатация         42 раздражение      62 понимание  ║",
    "║ 03 восхищение       23 невозмутимость      43 отвращение       63 утешение   ║",
    "║ 04 почтение         24 вопросы             44 оценки           64 поддержка  ║",
    "║ 05 любовь           25 пояснения           45 сомнение         65 ободрение  ║",
    "║ 06 ласка            26 проступок           46 отвергание       66 метафоры   ║",
    "║ 07 дружба           27 ложь                47 упрек, ссора     67 возгласы   ║",
    "║ 08 удивление        28 оправдания          48 недоверие        68 реплики    ║",
    "║ 09 одобрение        29 уверения            49 разочарование    69 отказ      ║",
    "║ 10 похвала          30 клятва              50 примирение       70 обзывки    ║",
    "║ 11 комплимент       31 извинения           51 нетерпение       71 сарказм    ║",
    "║ 12 шутка            32 покаяние            52 неизбежность     72 протест    ║",
    "║ 13 пожелания        33 назидание           53 уступка          73 одергивание║",
    "║ 14 благодарности    34 укоризна            54 просьба          74 презрение  ║",
    "║ 15 желания          35 совет               55 обещания         75 оскорбление║",
    "║ 16 намерения        36 рекомендация        56 команда          76 негодование║",
    "║ 17 предложения      37 предсказания        57 требование       77 ярость     ║",
    "║ 18 соглашение       38 внимание            58 беспокойство     78 проклятие  ║",
    "║ 19 настойчивость    39 предостережения     59 испуг            79 ненависть  ║",
    "║ 20 равнодушие       40 досада              60 жалоба           80 угрозы     ║",
    "╚══════════════════════╣        ИЗМЕНЕНИЕ ЗАПИСИ        ╠══════════════════════╝",
};
// One letter per screen cell, in step with the text above; the test's legend turns letters into
// attribute bytes. The number takes 5 cells from column 10, and each language line takes 70, its
// two 35-character halves side by side.
const std::vector<std::string> kProUpdAttrs = {
    "fffffffffsssssfffffffffffffffkkkkkkkkkkkkkkkkkkkkkkkffffffffffffffffffffffffffff",
    "fkkkkkkkkRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRf",
    "fkkkkkkkkGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGf",
    "fffffffffffffffffffffffffLLfkkkkkkkkkkkkkkkkkkkkkkkkkkkfffffffffffffffffffffffff",
    "fkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkf",
    "fkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkf",
    "fkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkf",
    "fkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkf",
    "fkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkf",
    "fkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkf",
    "fkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkf",
    "fkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkf",
    "fkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkf",
    "fkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkf",
    "fkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkf",
    "fkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkf",
    "fkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkf",
    "fkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkf",
    "fkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkf",
    "fkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkf",
    "fkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkf",
    "fkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkf",
    "fkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkf",
    "fkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkf",
    "fffffffffffffffffffffffffLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLfffffffffffffffffffffffff",
};

class ProUpdTest : public PhraseListTest {
 protected:
  // Reads phrase n and makes it current, as a list does before a change or delete.
  void Prepare(int n, std::int16_t action) {
    // ASSERT_TRUE inside a helper ends only the helper. If the phrase cannot be read the test is
    // marked failed but its body carries on, with ACTION not set.
    ASSERT_TRUE(ReadPhrase(n));
    program.ACTION = action;
  }
  // A new phrase as the list proposes it.
  void PrepareAdd(int n) {
    files.PHRASE.ClearBuffer();
    storage::AssignText(program.PHR.NUMBER(), Num(n));
    // GET(0) drops the current record while the number just assigned stays in the buffer, so the
    // form starts with a proposed number that belongs to no stored phrase.
    files.PHRASE.GET(0);
    // ACTION selects the form's mode: 1 adds, 2 changes and 3 deletes, as the cases of
    // LeavingWritesNothing show.
    program.ACTION = 1;
  }
};

TEST_F(ProUpdTest, GoldenScreenInChangeMode) {
  AddPhrase(3, "Hello there", "Привет", "05");
  Prepare(3, 2);
  // No keys are scripted, so the form is still waiting for input, which is the false result; the
  // tests expect true where PRO_UPD has returned. The screen can then be compared as the user
  // would see it.
  EXPECT_FALSE(Run(PRO_UPD));
  EXPECT_TRUE(
      GoldenScreen(terminal.grid(), 1, 1)
          .Text(kProUpdText)
          .Attrs(kProUpdAttrs)
          .Legend({{'f', 0x31}, {'k', 0x30}, {'s', 0x03}, {'R', 0x74}, {'G', 0x70}, {'L', 0x1b}})
          .Check());
  EXPECT_EQ(terminal.cursor().line, 1);
  EXPECT_EQ(terminal.cursor().column, 10);
}

TEST_F(ProUpdTest, LeavingWritesNothing) {
  AddPhrase(3, "Hello");
  struct Case {
    const char* name;
    std::int16_t action;
    std::vector<key::Code> keys;
  };
  // Each case leaves from a different place. In the third, five Enters pass the number, both
  // English halves and both Russian halves, so Ctrl-Esc arrives in the affect menu.
  const std::vector<Case> cases = {
      {"Esc in the unchanged number of a new phrase", 1, {key::kEsc}},
      {"Ctrl-Esc in the English line of a new phrase", 1, {key::kEnter, 'x', key::kCtrlEsc}},
      {"Ctrl-Esc in the affect menu of a change",
       2,
       {key::kEnter, key::kEnter, key::kEnter, key::kEnter, key::kEnter, key::kCtrlEsc}},
      {"Esc at the delete confirmation", 3, {key::kEsc}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.action == 1) {
      PrepareAdd(4);
    } else {
      Prepare(3, c.action);
    }
    for (key::Code k : c.keys) terminal.Type(k, 10);
    EXPECT_TRUE(Run(PRO_UPD));
    // ACTION keeping its value tells the caller that nothing was saved; after a completed write
    // the other tests find 0 here.
    EXPECT_EQ(program.ACTION, c.action);
    // Phrase 3 must still be the only one: number 4 from the add cases was not written, and the
    // delete case did not remove 3.
    EXPECT_EQ(FileNumbers(), std::vector<std::string>{Num(3)});
    ASSERT_TRUE(ReadPhrase(3));
    EXPECT_EQ(Field(program.PHR.PHR_RUSS1()), "Hello");
  }
}

TEST_F(ProUpdTest, CtrlEnterInTheFirstEnglishHalfAddsWithCode01) {
  PrepareAdd(8);
  // Enter accepts the proposed 00008 and moves to the first English half, so Ctrl-Enter is pressed
  // with the other wordings and the affect never visited.
  Keys({key::kEnter});
  Text("Good night");
  Keys({key::kCtrlEnter});
  EXPECT_TRUE(Run(PRO_UPD));
  EXPECT_EQ(program.ACTION, 0);
  ASSERT_TRUE(ReadPhrase(8));
  EXPECT_EQ(Field(program.PHR.PHR_RUSS1()), "Good night");
  // A new phrase has no code of its own, so completing the form at once takes 01, the first item
  // of the affect menu.
  EXPECT_EQ(Field(program.PHR.R_PROKL()), "01");
}

TEST_F(ProUpdTest, CtrlEnterInAChangeKeepsTheCode) {
  AddPhrase(3, "Hello", "ру", "33");
  Prepare(3, 2);
  // Two Enters pass the number and the first English half. Ctrl-Enter then completes from the
  // second half, skipping the affect menu, where a default of 01 would overwrite the stored 33.
  Keys({key::kEnter, key::kEnter, key::kCtrlEnter});
  EXPECT_TRUE(Run(PRO_UPD));
  EXPECT_EQ(program.ACTION, 0);
  // Record number 1, because this is the first phrase added to the file; it is not the phrase
  // number, which is 3.
  EXPECT_EQ(files.PHRASE.POINTER(), 1u);  // the rewritten phrase stays current
  ASSERT_TRUE(ReadPhrase(3));
  EXPECT_EQ(Field(program.PHR.R_PROKL()), "33");
}

TEST_F(ProUpdTest, ChoosingAnAffectWritesAtOnce) {
  // Code 01 puts the menu bar on the top left item, so the moves count from there: 01, 21, 41,
  // then six lines down to 47. Another starting code would need other keys.
  AddPhrase(3, "Hello", "ру", "01");
  Prepare(3, 2);
  // Five fields, then in the menu: Right twice to column three, Down six lines: "47".
  Keys({key::kEnter, key::kEnter, key::kEnter, key::kEnter, key::kEnter, key::kRight, key::kRight,
        key::kDown, key::kDown, key::kDown, key::kDown, key::kDown, key::kDown, key::kEnter});
  EXPECT_TRUE(Run(PRO_UPD));
  // The final Enter both chooses the item and stores the phrase; no further confirmation is
  // scripted.
  ASSERT_TRUE(ReadPhrase(3));
  EXPECT_EQ(Field(program.PHR.R_PROKL()), "47");
}

TEST_F(ProUpdTest, ZeroNumberCannotBeCompleted) {
  PrepareAdd(0);
  // Enter would normally move on to the English line, but with 00000 the form stays in the number
  // field and keeps waiting.
  Keys({key::kEnter});
  EXPECT_FALSE(Run(PRO_UPD));
  // Five block characters, given as UTF-8 bytes, fill the number field in place of its digits, so
  // the refused number has been cleared for retyping.
  EXPECT_EQ(At(1, 10, 5), "\xe2\x96\x88\xe2\x96\x88\xe2\x96\x88\xe2\x96\x88\xe2\x96\x88");
  EXPECT_TRUE(FileNumbers().empty());
}

TEST_F(ProUpdTest, MessageCarriesIntoTheNextFormUntilFieldOneCompletes) {
  // Leaves an older text in MESSAGE, as an earlier form might, to see whether the delete form
  // replaces it with its own request.
  program.MESSAGE.Assign(Cp("СТАРОЕ"));
  AddPhrase(3, "Hello");
  Prepare(3, 3);
  EXPECT_FALSE(Run(PRO_UPD));
  // The message line has 30 cells, so the request is cut after "запи". MESSAGE is checked as well,
  // since it holds the same cut text in CP866 and outlives the form.
  EXPECT_EQ(At(25, 26, 30), "Подтвердите УДАЛЕНИЕ этой запи");
  EXPECT_EQ(Cp866ToUtf8(std::string(program.MESSAGE.view())), "Подтвердите УДАЛЕНИЕ этой запи");
}

}  // namespace
}  // namespace veska::testing
