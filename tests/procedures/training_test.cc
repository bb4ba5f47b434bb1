// The two translation lists and their answer windows on real files: the screen against
// its table, stepping, the answer shown for four seconds without reading keys, the
// random jump within the phrase count, freed slots, delete and the empty file.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "procedures/english_russian_list.h"
#include "procedures/russian_english_list.h"
#include "tests/procedures/training_fixture.h"

namespace veska::testing {
namespace {

// The expected screen as 25 rows of 80 cells, one character to a cell. Rows 3 to 5 hold the number
// and both Russian halves of the phrase that ScreensMatchTheirTables adds, so a change to that
// sample phrase must be made here too.
const std::vector<std::string> kRusEngText = {
    "╔════════════════════════╣ Выразить мысль по английски ╠═══════════════════════╗",
    "║                                                                              ║",
    "║ 00012                                                                        ║",
    "║ Доброе утро                                                                  ║",
    "║ и хорошего дня                                                               ║",
    "╟──────────────────────────────────────────────────────────────────────────────╢",
    "║                                                                              ║",
    "║  Если можете выразить, нажмите ↓↑ \"cтрелка вниз/вверх\" для новой попытки.    ║",
    "║                                                                              ║",
    "║  Если хотите проверить себя и получить перевод, нажмите Enter.               ║",
    "║                                                                              ║",
    "║  Чтобы выйти из игры, дважды нажмите Esc.                                    ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                             Играйте без заботы !                             ║",
    "║                                                                              ║",
    "║                               Пока Вы играете,                               ║",
    "║                          программа изучает Ваш стиль                         ║",
    "║           и через некоторое время будет делать все от нее зависящее,         ║",
    "║                          чтобы улучшить Ваши знания                          ║",
    "║                                  Good luck !                                 ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "╚══════════════════════════════════════════════════════════════════════════════╝",
};
// Cell for cell the colours of kRusEngText, one letter to an attribute. The letters get their
// values from the legend of the test case; in row 8, for instance, the seven t cells lie under the
// verb before the arrows and the two y cells under the arrows themselves. A text that moves by one
// column has to move here as well.
const std::vector<std::string> kRusEngAttrs = {
    "bbbbbbbbbbbbbbbbbbbbbbbbbbwwwwwwwwwwwwwwwwwwwwwwwwwwwwbbbbbbbbbbbbbbbbbbbbbbbbbb",
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
    "bsssssssssssssssssssssssssssssssssssssbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
    "bsssssssssssssssssssssssssssssssssssssbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
    "bsssssssssssssssssssssssssssssssssssssbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
    "bbkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkbb",
    "bbkkkkkkkkkkkkkkkkkkkkkkktttttttkyykkyyyyyyyyyyyyyyyyyykktttttttttttttttttkkkkbb",
    "bbkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkbb",
    "bbkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkktttttttkkkkkkkkkkyyyyykkkkkkkkkkkkkkkbb",
    "bbkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkbb",
    "bbkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkyyykkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkbb",
    "bbkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkbb",
    "bbkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkbb",
    "bbkkkkkkkkkkkkkkkkkkkkkkkkkkkkttttttttttttttttttttkkkkkkkkkkkkkkkkkkkkkkkkkkkkbb",
    "bbkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkbb",
    "bbkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkrrrrrrrrrrrrrrrrkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkbb",
    "bbkkkkkkkkkkkkkkkkkkkkkkkkkrrrrrrrrrrtttttttrrrrrrrrrrkkkkkkkkkkkkkkkkkkkkkkkkbb",
    "bbkkkkkkkkkkrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrkkkkkkkkbb",
    "bbkkkkkkkkkkkkkkkkkkkkkkkkkrrrrrrrrrrrrrrrrrrrrrrrrrrkkkkkkkkkkkkkkkkkkkkkkkkkbb",
    "bbkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkrrrrrrrrrrrkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkbb",
    "bbkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkbb",
    "bbkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkbb",
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
};

// This list has no blank row under its title, so the number stands in row 2 and the English halves
// in rows 3 and 4, each one row higher than in kRusEngText.
const std::vector<std::string> kEngRusText = {
    "╔══════════════════════════╣Осознать английскую фразу╠═════════════════════════╗",
    "║ 00012                                                                        ║",
    "║ Good morning                                                                 ║",
    "║ and a nice day                                                               ║",
    "╟──────────────────────────────────────────────────────────────────────────────╢",
    "║                                                                              ║",
    "║                                                                              ║",
    "║  Если осознаете фразу, чтобы получить следующую, нажмите ↓ или ↑             ║",
    "║                                                                              ║",
    "║  Для подсказки нажмите Enter.                                                ║",
    "║                                                                              ║",
    "║  Чтобы выйти из игры, нажмите дважды Esc.                                    ║",
    "║                                                                              ║",
    "║                             Играйте без заботы !                             ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                Пока Вы играете,                              ║",
    "║                          Программа изучает Ваш стиль                         ║",
    "║          и через некоторое время будет делать все от нее зависящее,          ║",
    "║                          чтобы улучшить Ваши знания                          ║",
    "║                                   Good Luck!                                 ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "╚══════════════════════════════════════════════════════════════════════════════╝",
};
// Uses the same letters as kRusEngAttrs but with other values, and has g for the last line where
// the other table has r in its closing lines. The s cells in rows 2 to 4 are the bar over the
// current phrase.
const std::vector<std::string> kEngRusAttrs = {
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbwwwwwwwwwwwwwwwwwwwwwwwwwbbbbbbbbbbbbbbbbbbbbbbbbbbb",
    "bsssssssssssssssssssssssssssssssssssssbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
    "bsssssssssssssssssssssssssssssssssssssbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
    "bsssssssssssssssssssssssssssssssssssssbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
    "bbkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkbb",
    "bbkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkbb",
    "bbkkkkkkkkkkkkkkkkkkkkkkkkkkkkkttttttttkkkkkkkkkkkkkkkkkkkkyktttkykkkkkkkkkkkkbb",
    "bbkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkbb",
    "bbkkkkkkkkkkkkkkkkkkkkkkkyyyyykkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkbb",
    "bbkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkbb",
    "bbkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkyyykkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkbb",
    "bbkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkbb",
    "bbkkkkkkkkkkkkkkkkkkkkkkkkkkkkttttttttttttttttttttkkkkkkkkkkkkkkkkkkkkkkkkkkkkbb",
    "bbkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkbb",
    "bbkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkbb",
    "bbkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkyyyyyyyyyyyyyyyykkkkkkkkkkkkkkkkkkkkkkkkkkkkkbb",
    "bbkkkkkkkkkkkkkkkkkkkkkkkkkyyyyyyyyyytttttttyyyyyyyyyykkkkkkkkkkkkkkkkkkkkkkkkbb",
    "bbkkkkkkkkkyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyykkkkkkkkkbb",
    "bbkkkkkkkkkkkkkkkkkkkkkkkkkyyyyyyyyyyyyyyyyyyyyyyyyyykkkkkkkkkkkkkkkkkkkkkkkkkbb",
    "bbkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkggggggggggkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkbb",
    "bbkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkbb",
    "bbkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkbb",
    "bbkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkbb",
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
};

// What differs between the two lists, so that one test body can run over both. Lines and columns
// count from 1, as in the calls to At and ScreenText.
struct TrainingList {
  const char* name;
  std::function<void(Program&)> run;
  // The number is five digits with leading zeros starting in column 3, which is where Shown reads
  // it.
  int number_line;  // screen line of the row's number
  int answer_line;  // screen line and column of the answer window's first text line
  int answer_column;
  // Expected on the first cell of the answer's text.
  std::uint8_t answer_colour;
  std::uint8_t hidden_digit;  // colour of the number's first cell outside the bar
  // Expected on the number's second digit while the answer window is open; the Enter test also
  // picks the colour of the cell above the answer text by it.
  std::uint8_t window_colour;
};

// A DOS attribute has the background in its high half and the foreground in its low half, so 0x11
// is a digit drawn in its own background colour, while 0x1b on the next digit can be read.
const TrainingList kRusEng{"RUS_ENG_PODG", RUS_ENG_PODG, 3, 4, 44, 0x1b, 0x11, 0x1b};
// The same holds here with a black background: 0x00 hides the first digit and 0x0a shows the
// others.
const TrainingList kEngRus{"ENG_RUS_PODG", ENG_RUS_PODG, 2, 3, 45, 0x0a, 0x00, 0x0a};

// Each test gets a new fixture with its own scratch directory, clock and script. Loops inside one
// test share them, so phrases, queued draws and presented frames carry over from one pass to the
// next unless the test resets them.
class TrainingTest : public ListTest {
 protected:
  // Reads the terminal's present grid, which stays as it was when the script ran out, so it gives
  // the phrase the list stood on at the end of the run.
  std::string Shown(const TrainingList& list) { return At(list.number_line, 3, 5); }
  // The frames presented before and after the answer window's wait.
  const Frame* AnswerFrame(const TrainingList& list, const std::string& first_line) {
    // Searched from the oldest frame, so the hit is the first showing of the answer and its time
    // is when the window appeared. The result points into terminal.frames: clearing that vector or
    // running a list again makes it invalid.
    for (const Frame& f : terminal.frames) {
      // The comparison is by prefix because the window pads its text to 35 columns. A line of 35
      // blanks is refused, as it would match any screen that is empty there.
      if (ScreenText(f.grid, list.answer_line, list.answer_column, 35).starts_with(first_line) &&
          first_line != std::string(35, ' ')) {
        return &f;
      }
    }
    // Callers must check for null before they use the frame; they do so with ASSERT_NE, which ends
    // the test.
    return nullptr;
  }
};

TEST_F(TrainingTest, ScreensMatchTheirTables) {
  struct Case {
    const char* name;
    std::function<void(Program&)> run;
    // References to the tables above, which live as long as the program, so the cases need no
    // copies.
    const std::vector<std::string>& text;
    const std::vector<std::string>& attrs;
    // Kept per case because a letter has a different value in each list: b is 0x1b in the first
    // and 0x0a in the second.
    std::map<char, std::uint8_t> legend;
  };
  const Case cases[] = {
      {"RUS_ENG_PODG",
       RUS_ENG_PODG,
       kRusEngText,
       kRusEngAttrs,
       {{'b', 0x1b}, {'w', 0x1f}, {'k', 0x70}, {'t', 0x7b}, {'y', 0x7e}, {'r', 0x74}, {'s', 0x39}}},
      {"ENG_RUS_PODG",
       ENG_RUS_PODG,
       kEngRusText,
       kEngRusAttrs,
       {{'b', 0x0a}, {'w', 0x0f}, {'k', 0x60}, {'t', 0x6b}, {'y', 0x6e}, {'g', 0x69}, {'s', 0x28}}},
  };
  // The second halves come after the affect code in AddPhrase, so the two parts of one wording are
  // not next to each other in this call.
  AddPhrase(12, "Good morning", "Доброе утро", "01", "and a nice day", "и хорошего дня");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // With no key in the script the first wait throws OutOfKeys, which Run turns into false. The
    // grid then still holds the list as it was first drawn.
    EXPECT_FALSE(Run(c.run));
    EXPECT_TRUE(
        GoldenScreen(terminal.grid(), 1, 1).Text(c.text).Attrs(c.attrs).Legend(c.legend).Check());
    EXPECT_FALSE(terminal.cursor().visible);
  }
}

// Every run opens the list anew on the lowest number, so each case counts its steps from phrase 1
// and does not depend on the case before it.
TEST_F(TrainingTest, StepsThroughThePhrasesInNumberOrder) {
  struct Case {
    std::vector<key::Code> keys;
    std::string shown;
  };
  // A page is one row here, so PgDn and PgUp move by one phrase: two PgDn lead from 1 to 3. With
  // five Down keys the fourth already reaches 5 and the fifth changes nothing.
  const std::vector<Case> cases = {
      {{key::kDown, key::kDown, key::kDown}, "00004"},  // from phrase 3
      {{key::kDown, key::kDown, key::kUp}, "00002"},
      {{key::kDown, key::kDown, key::kDown, key::kDown, key::kDown}, "00005"},  // stays on 5
      {{key::kUp}, "00001"},                                                    // stays on 1
      {{key::kPgDn, key::kPgDn}, "00003"},
      {{key::kPgDn, key::kPgUp}, "00001"},
      {{key::kCtrlPgDn}, "00005"},
      {{key::kCtrlPgDn, key::kPgDn}, "00005"},
      {{key::kCtrlPgDn, key::kCtrlPgUp}, "00001"},
      {{key::kHome, key::kEnd, key::kTab}, "00001"},  // bar keys of a one-row page
  };
  AddNumbers(1, 5);
  for (const TrainingList* list : {&kRusEng, &kEngRus}) {
    for (const Case& c : cases) {
      // Keys takes an initializer list and cannot be given a vector, so the keys are typed one by
      // one with the same spacing of a second.
      for (key::Code k : c.keys) terminal.Type(k, 100);
      EXPECT_FALSE(Run(list->run));
      EXPECT_EQ(Shown(*list), c.shown) << list->name << " after " << c.keys.size() << " keys";
    }
  }
}

// Down comes first, so the list is left from a phrase other than the one it opened on.
TEST_F(TrainingTest, EscOrCtrlEscClosesTheList) {
  AddNumbers(1, 2);
  for (const TrainingList* list : {&kRusEng, &kEngRus}) {
    for (key::Code k : {key::kEsc, key::kCtrlEsc}) {
      Keys({key::kDown, k});
      // True means that the procedure returned by itself; had the key not closed the list, the
      // next wait would have found the script empty and given false.
      EXPECT_TRUE(Run(list->run)) << list->name;
      EXPECT_FALSE(screen.HasWindow());
    }
  }
}

TEST_F(TrainingTest, EnterShowsTheOtherWordingForFourSecondsAndRewritesThePhrase) {
  struct Case {
    const TrainingList* list;
    std::string line1, line2;  // the window's two lines
  };
  const std::vector<Case> cases = {
      {&kRusEng, "Good morning", "and a nice day"},  // the English wording
      {&kEngRus, "Доброе утро", "и хорошего дня"},   // the Russian wording
  };
  // The record number, not the phrase number 12, is what the random jump works with, so it is kept
  // for the queue of draws.
  const std::uint32_t record =
      AddPhrase(12, "Good morning", "Доброе утро", "07", "and a nice day", "и хорошего дня");
  AddPhrase(13, "Second", "Второй", "07", "", "");  // blank second halves
  for (const Case& c : cases) {
    terminal.frames.clear();
    // Sends the jump after the answer back to the same record. Without it a seeded draw could land
    // on phrase 13 and the check of the shown number would fail.
    random.queued = {record};
    Keys({key::kEnter});
    // Taken before the run, since the clock moves on while the list reads its script. Enter
    // arrives 100 hundredths, one second, after this moment.
    const std::int64_t enter_at = clock.NowHundredths() + 100;
    EXPECT_FALSE(Run(c.list->run));

    const Frame* answer = AnswerFrame(*c.list, c.line1);
    ASSERT_NE(answer, nullptr) << c.list->name << ": the answer was never presented";
    const int l = c.list->answer_line, col = c.list->answer_column;
    // The padding is counted on the CP866 form, where a letter is one byte and one cell. The
    // Russian first line has 11 cells and gets 24 blanks; its UTF-8 length of 21 bytes would give
    // only 14.
    EXPECT_EQ(ScreenText(answer->grid, l, col, 35),
              c.line1 + std::string(35 - Cp(c.line1).size(), ' '));
    EXPECT_EQ(ScreenText(answer->grid, l + 1, col, 35),
              c.line2 + std::string(35 - Cp(c.line2).size(), ' '));
    EXPECT_EQ(answer->grid.at(l, col).attr, c.list->answer_colour);
    // The row above the text has a colour of its own in the first list, 0x1a against 0x1b, whereas
    // in the second list both are 0x0a.
    EXPECT_EQ(answer->grid.at(l - 1, col).attr, c.list->window_colour == 0x1b ? 0x1a : 0x0a);
    // Outside the bar the number's first digit is drawn in a colour equal to its
    // background; the other digits stay readable.
    EXPECT_EQ(answer->grid.at(c.list->number_line, 3).attr, c.list->hidden_digit);
    EXPECT_EQ(answer->grid.at(c.list->number_line, 4).attr, c.list->window_colour);
    // Nothing else was presented until the four seconds were over.
    EXPECT_EQ(answer->at, enter_at);
    // The clock counts hundredths, so four seconds are 400. The last frame is the list drawn again
    // after the window has closed.
    EXPECT_GE(terminal.frames.back().at, enter_at + 400);
    EXPECT_EQ(Shown(*c.list), "00012");  // the draw hit the same record

    // Reads the phrase back from the file into the record buffer, so the next checks see what was
    // stored and not what the procedure left in memory.
    ASSERT_EQ(files.PHRASE.GET(record), 0);
    // The RUSS fields hold the English wording and the ENGL fields the Russian one, the way
    // AddPhrase fills them.
    EXPECT_EQ(Trimmed(program.PHR.PHR_RUSS2()), "and a nice day");
    EXPECT_EQ(Trimmed(program.PHR.PHR_ENGL1()), "Доброе утро");
    EXPECT_EQ(program.ACTION, 0);
  }

  // A blank second half leaves the window's last line empty.
  terminal.frames.clear();
  // The list opens on 12, Down goes to 13 and Enter shows its answer; the draw then leads back to
  // 12. The frames were cleared, so the search below sees this run alone.
  random.queued = {record};
  Keys({key::kDown, key::kEnter});
  EXPECT_FALSE(Run(RUS_ENG_PODG));
  const Frame* answer = AnswerFrame(kRusEng, "Second");
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(ScreenText(answer->grid, 5, 44, 35), std::string(35, ' '));
}

// The order of events shows in the number: the jump goes to 2 and the waiting Down then moves to
// 3. Had the window swallowed the key, or had it been handled before the jump, the list would end
// on 2.
TEST_F(TrainingTest, KeysTypedDuringTheWaitAreReadAfterwardsByTheList) {
  AddNumbers(1, 5);
  for (const TrainingList* list : {&kRusEng, &kEngRus}) {
    random.queued = {2};  // the jump lands on phrase 2
    terminal.Type(key::kEnter, 100);
    const std::int64_t enter_at = clock.NowHundredths() + 100;
    terminal.Type(key::kDown, 100);  // one second into the four
    EXPECT_FALSE(Run(list->run));
    EXPECT_EQ(Shown(*list), "00003") << list->name;
    EXPECT_GE(clock.NowHundredths(), enter_at + 400);
  }
}

// The phrases are added in order to an empty file, so slot and phrase numbers agree until the
// deletes leave gaps.
TEST_F(TrainingTest, TheDrawStaysWithinThePhraseCountAndAFreedSlotShowsTheSamePhrase) {
  // Six slots, two of them freed: four phrases, in slots 1, 3, 4 and 6.
  AddNumbers(1, 6);
  DeleteRecord(files.PHRASE, 2);
  DeleteRecord(files.PHRASE, 5);
  // RECORDS counts the phrases that remain and not the slots, so it is smaller than the highest
  // slot in use.
  ASSERT_EQ(files.PHRASE.RECORDS(), 4u);
  struct Case {
    std::uint32_t drawn;
    std::string shown;
  };
  // Down goes from 1 straight to 3, as 2 is deleted, and every case therefore draws while 3 is
  // shown. A draw of 4 is the highest the count allows; phrase 6 in slot 6 lies beyond it.
  const std::vector<Case> cases = {
      {1, "00001"},
      {2, "00003"},  // a freed slot: phrase 3 stays
      {3, "00003"},
      {4, "00004"},
  };
  for (const TrainingList* list : {&kRusEng, &kEngRus}) {
    for (const Case& c : cases) {
      random.queued = {c.drawn};
      Keys({key::kDown, key::kEnter});  // phrase 3 shown, then its answer
      EXPECT_FALSE(Run(list->run));
      EXPECT_EQ(Shown(*list), c.shown) << list->name << " drew " << c.drawn;
    }
  }
  // Many seeded draws: every one asks for a slot from 1 to the phrase count.
  random.ranges.clear();
  // The cases above have used up their queued values, so these draws come from the seeded source.
  // Their ranges are recorded all the same.
  for (int k = 0; k < 20; ++k) Keys({key::kEnter});
  EXPECT_FALSE(Run(RUS_ENG_PODG));
  // One draw for each Enter; the list cleared above would otherwise also hold the ranges of the
  // earlier cases.
  ASSERT_EQ(random.ranges.size(), 20u);
  for (auto [low, high] : random.ranges) {
    EXPECT_EQ(low, 1u);
    EXPECT_EQ(high, 4u);
  }
}

TEST_F(TrainingTest, DeleteWaitsForItsConfirmation) {
  struct Case {
    key::Code confirm;
    bool deleted;
  };
  for (const Case& c :
       {Case{key::kEsc, false}, Case{key::kCtrlEsc, false}, Case{key::kEnter, true}}) {
    // Both phrases must be there before each pass: 7 is the one the list opens on and the key
    // deletes, 8 the one it moves to afterwards.
    for (int n : {7, 8}) {
      if (!HasPhrase(n)) AddPhrase(n, "phrase " + std::to_string(n), "фраза");
    }
    terminal.reset_bells();
    Keys({key::kDel, 'x', c.confirm});  // the letter only beeps
    const std::int64_t before = clock.NowHundredths();
    // False for Esc and Ctrl-Esc too: they close only the question, and the list goes on to wait
    // for another key.
    EXPECT_FALSE(Run(RUS_ENG_PODG));
    EXPECT_EQ(terminal.bells(), 1);
    // HasPhrase looks the number up in the file through its key, so this tests the stored data and
    // not the screen.
    EXPECT_EQ(!HasPhrase(7), c.deleted) << "confirmation key " << c.confirm;
    // The keys took three seconds; a delete then waits four more before the write.
    EXPECT_EQ(clock.NowHundredths() - before, c.deleted ? 700 : 300);
    EXPECT_EQ(Shown(kRusEng), c.deleted ? "00008" : "00007");
  }
}

// Opening a list on an empty file is enough to add the phrase; no key is typed.
TEST_F(TrainingTest, AnEmptyFileGetsAPhraseNumberedOneWithBlankWording) {
  for (const TrainingList* list : {&kRusEng, &kEngRus}) {
    EXPECT_FALSE(Run(list->run));
    EXPECT_EQ(Shown(*list), "00001") << list->name;
    ASSERT_EQ(files.PHRASE.RECORDS(), 1u);
    // With a single phrase in the file, the NEXT after this SET loads it into the buffer, which
    // the field checks and the POINTER below rely on.
    files.PHRASE.SET(1);
    ASSERT_EQ(files.PHRASE.NEXT(), 0);
    EXPECT_EQ(Trimmed(program.PHR.PHR_RUSS1()), "");
    EXPECT_EQ(Trimmed(program.PHR.PHR_ENGL1()), "");
    // Empties the file again, so that the second list also starts without a phrase.
    DeleteRecord(files.PHRASE, files.PHRASE.POINTER());
  }
}

// After phrase 99999 one more would wrap round to 00000; the lists propose the lowest
// free number instead, so each Ins adds a phrase and none is refused as a duplicate.
TEST_F(TrainingTest, AnAddAfterPhrase99999TakesTheLowestFreeNumber) {
  // The numbers 0, 1, 2 and 4 are taken as well, which leaves 3 as the lowest free one.
  for (int n : {99999, 0, 1, 2, 4}) AddPhrase(n, "phrase", "фраза");
  auto stop_shown = [this] { return At(13, 1, 80).find("CREATES DUPLICATE KEY"); };
  int expected = 3;
  for (const TrainingList* list : {&kRusEng, &kEngRus, &kRusEng}) {
    Keys({key::kIns});
    EXPECT_FALSE(Run(list->run));
    EXPECT_EQ(stop_shown(), std::string::npos) << list->name;
    EXPECT_TRUE(HasPhrase(expected)) << list->name << " " << expected;
    // Follows the gaps: 3 is filled first, 4 is taken already, so the next add gets 5 and the
    // third gets 6.
    expected = expected == 3 ? 5 : expected + 1;
  }
  // Five phrases from the start and one for each of the three runs.
  EXPECT_EQ(files.PHRASE.RECORDS(), 8u);
}

}  // namespace
}  // namespace veska::testing
