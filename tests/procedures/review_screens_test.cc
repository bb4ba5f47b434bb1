// The review and its statistics window drawn against their screens: the question with
// the answer being typed, the revealed answer with its character diff and the grades, and
// the statistics with the forecast chart, the weakest affects and a leech.
#include <gtest/gtest.h>

#include <tuple>

#include "learning/card.h"
#include "procedures/review_stats_window.h"
#include "tests/procedures/review_fixture.h"

namespace veska::testing {
namespace {

// Letters: c window, w values, y keys and the message line, r the trial, l the leech mark
// on the card, k the grey area,
// q the question, a an answer half or the chosen grade, e the half being typed, and the
// diff: m matching, x wrong, y missing, z extra.
const std::map<char, std::uint8_t> kReviewLegend = {
    {'c', 0x1b}, {'w', 0x1f}, {'y', 0x1e}, {'r', 0x1c}, {'k', 0x70}, {'q', 0x71},
    {'a', 0x30}, {'e', 0x0f}, {'m', 0x72}, {'x', 0x4f}, {'z', 0x5f}, {'l', 0x74}};

// The whole 25-row screen, 80 cells to a row, so the string at index n is screen row n + 1.
// Nothing has been checked yet: the grade and repeat rows, 17 and 18, hold only their labels, and
// row 9 echoes the answer as typed. A changed label, hint or column must be changed here and in
// kQuestionColours alike, since the two lists describe the same cells.
const std::vector<std::string> kQuestionText = {
    "╔═══════════════════════════════╣ Повторение ╠═════════════════════════════════╗",
    "║ Ученик 1   Фраза 00007  русский ► английский Сегодня: 0 из 80, новых 0       ║",
    "║ Эмоция: 02 радость, удача                                                    ║",
    "╟──────────────────────────────────────────────────────────────────────────────╢",
    "║  Русский:                                                                    ║",
    "║    До встречи                                                                ║",
    "║                                                                              ║",
    "║  Ваш перевод (Esc на пустом ответе - показать ответ):                        ║",
    "║    Sea you latter                                                            ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "╟──────────────────────────────────────────────────────────────────────────────╢",
    "║  Оценка:                                                                     ║",
    "║  Повтор:                                                                     ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║ Enter-проверка  Esc-ответ  Ctrl-Esc-выход  F3-статистика  F7-речь  F1-помощь ║",
    "╚══════════════════════════════════════════════════════════════════════════════╝",
};
// One letter for each cell of kQuestionText, looked up in kReviewLegend. Blank cells have a colour
// too: the r run on row 3 and the l run on row 5 stand under spaces, so these fields must be
// painted even when they have nothing to say. Row 9 changes from e to a halfway along, as the
// input field is drawn in two halves and only the first is being typed in.
const std::vector<std::string> kQuestionColours = {
    "cccccccccccccccccccccccccccccccccwwwwwwwwwwwwccccccccccccccccccccccccccccccccccc",
    "cccccccccwcccccccccwwwwwccwwwwwwwwwwwwwwwwwwwwccccccccccwwwwwwwwwwwwwwwwwwwwwwwc",
    "ccccccccccwwwwwwwwwwwwwwwwwwwwwwwcrrrrrcwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwcc",
    "cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc",
    "cckkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkllllllllllllkcc",
    "cckkkqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqkkkcc",
    "cckkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkcc",
    "cckkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkcc",
    "cckkkeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaakkkcc",
    "cckkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkcc",
    "cckkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkcc",
    "cckkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkcc",
    "cckkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkcc",
    "cckkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkcc",
    "cckkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkcc",
    "cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc",
    "cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc",
    "cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc",
    "cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc",
    "cccyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyycc",
    "cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc",
    "cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc",
    "cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc",
    "ccyyyyywwwwwwwwwwwyyywwwwwwwwyyyyyyyywwwwwwwwyywwwwwwwwwwwwwyywwwwwwwyywwwwwwwcc",
    "cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc",
};

// Lines 9 to 18 after Enter: "Sea you latter" against "See you later".
const std::vector<std::string> kRevealText = {
    "║    Sea you latter                                                            ║",
    "║                                                                              ║",
    "║  Правильно:                                                                  ║",
    "║    See you later                                                             ║",
    "║    See you latter                                                            ║",
    "║                                                                              ║",
    "║     совпало    неверно    пропущено    лишнее                                ║",
    "╟──────────────────────────────────────────────────────────────────────────────╢",
    "║  Оценка:  1 не помню      2 трудно        3 помню         4 легко            ║",
    "║  Повтор:  2026-12-25      2026-12-26      2026-12-27      2027-01-01         ║",
};
// The fifth row colours the diff. "See you latter" there is the right wording with the typed
// surplus worked in: the third letter is x because e was expected and a typed, and the first t of
// "latter" is z because the wording has only one. That makes 13 letters of the wording and one
// extra, 14 coloured cells. On the grade row the a run covers "1 не помню", the grade already
// chosen after this faulty answer.
const std::vector<std::string> kRevealColours = {
    "cckkkaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaakkkcc",
    "cckkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkcc",
    "cckkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkcc",
    "cckkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkcc",
    "cckkkmmxmmmmmmmzmmmkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkcc",
    "cckkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkcc",
    "cckkkmmmmmmmmmkkxxxxxxxxxkkyyyyyyyyyyykkzzzzzzzzkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkcc",
    "cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc",
    "ccccccccccccaaaaaaaaaaaaaaccycccccccccccccccycccccccccccccccyccccccccccccccccccc",
    "ccccccccccccwwwwwwwwwwccccccwwwwwwwwwwccccccwwwwwwwwwwccccccwwwwwwwwwwcccccccccc",
};

// Lines 9 to 15 after Enter on an answer mostly wrong: word by word, the wording's words
// above the typed ones.
const std::vector<std::string> kWordDiffText = {
    "║    I 'm inovevr th e moon                                                    ║",
    "║                                                                              ║",
    "║  Правильно:                                                                  ║",
    "║    I'm over the moon!                                                        ║",
    "║    I'm over    the   moon                                                    ║",
    "║    I m inovevr th  e moon                                                    ║",
    "║     совпало    неверно    пропущено    лишнее                                ║",
};
const std::vector<std::string> kWordDiffColours = {
    "cckkkaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaakkkcc",
    "cckkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkcc",
    "cckkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkcc",
    "cckkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkcc",
    "cckkkxxxkxxxxkkkkxxxkkkmmmmkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkcc",
    "cckkkxxxkxxxxxxxkxxkkzkmmmmkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkcc",
    "cckkkmmmmmmmmmkkxxxxxxxxxkkyyyyyyyyyyykkzzzzzzzzkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkcc",
};

// Letters: g window, w title, y figures, b the chart area, Y bars, r leeches.
const std::map<char, std::uint8_t> kStatsLegend = {{'g', 0x0a}, {'w', 0x0f}, {'y', 0x0e},
                                                   {'b', 0x60}, {'Y', 0x6e}, {'r', 0x0c}};

// Each forecast day takes two columns starting at column 9, so day d stands at 9 + 2d: the bars at
// columns 9, 15, 23 and 35 are days 0, 3, 7 and 13. Each has one card, which is also the maximum,
// so all four reach the full eight rows. The lower chart uses the same step for days -29 to 0. Its
// first bar, in column 21, is day -23, the day of the first recorded answer, 1 December, when
// today is the 24th.
const std::vector<std::string> kStatsText = {
    "╔══════════════════════════╣ Статистика ученика 1 ╠════════════════════════════╗",
    "║ Карточки:  новых 8      изучаемых 4      выученных 0      отложено 0         ║",
    "║ Ответов сегодня:    1      Удержание повторов, 30 дн.: 20 % (из 10)          ║",
    "╟──── Прогноз: карточек к повторению на 30 дней ───────────────────────────────╢",
    "║                                                                              ║",
    "║    1  █     █       █           █                                            ║",
    "║       █     █       █           █                                            ║",
    "║       █     █       █           █                                            ║",
    "║       █     █       █           █                                            ║",
    "║       █     █       █           █                                            ║",
    "║       █     █       █           █                                            ║",
    "║       █     █       █           █                                            ║",
    "║     0 █     █       █           █                                            ║",
    "║       └сегодня            └+10                └+20           +29┘            ║",
    "╟──── Слабые эмоции (удержание) ───────┬──── Пиявки (забыты в 8 разных днях) ──╢",
    "║ 01 БЕЗ ЭМОЦИЙ          11 % из 9     │ 00001  рус ► англ  забыта в 8 дн.     ║",
    "║ 02 радость, удача      100 % из 1    │                                       ║",
    "║                                      │                                       ║",
    "║                                      │                                       ║",
    "║                                      │                                       ║",
    "║ Запомнено сейчас: 3.8       (ожидаемо вспомнят), за 30 дней:                 ║",
    "║                                                             ▄ █ █            ║",
    "║ -29               █ █ █ █ █ █ █ █ ▄ ▄ ▄ ▄ ▄ ▄ ▄ ▄ ▄ ▄ ▄ █ █ █ █ █  сегодня   ║",
    "║ Esc - назад Модель стандартная, горизонт 7 дн.; своя от 100 повторов         ║",
    "╚══════════════════════════════════════════════════════════════════════════════╝",
};
// The Y run in the forecast is 60 cells wide, 30 days of two cells, and is painted whether or not
// a bar stands there; bars differ from the empty area by their glyph alone. The five rows of weak
// affects and leeches are likewise coloured in full when most of them are empty.
const std::vector<std::string> kStatsColours = {
    "ggggggggggggggggggggggggggggwwwwwwwwwwwwwwwwwwwwwwgggggggggggggggggggggggggggggg",
    "gggggggggggggggggggyyyyyygggggggggggyyyyyygggggggggggyyyyyyggggggggggyyyyyyggggg",
    "ggggggggggggggggggggggyyyyyggggggggggggggggggggggggggggggyyyyyyyyyyyyyyyyyyyyygg",
    "gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg",
    "ggbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbgg",
    "ggbbbbbbYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYbbbbbbbbbbgg",
    "ggbbbbbbYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYbbbbbbbbbbgg",
    "ggbbbbbbYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYbbbbbbbbbbgg",
    "ggbbbbbbYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYbbbbbbbbbbgg",
    "ggbbbbbbYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYbbbbbbbbbbgg",
    "ggbbbbbbYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYbbbbbbbbbbgg",
    "ggbbbbbbYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYbbbbbbbbbbgg",
    "ggbbbbbbYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYbbbbbbbbbbgg",
    "ggbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbgg",
    "gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg",
    "ggyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyygggrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrgg",
    "ggyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyygggrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrgg",
    "ggyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyygggrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrgg",
    "ggyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyygggrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrgg",
    "ggyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyygggrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrgg",
    "ggggggggggggggggggggyyyyyyyyyggggggggggggggggggggggggggggggggggggggggggggggggggg",
    "ggggggggyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyygggggggggggg",
    "ggggggggyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyygggggggggggg",
    "ggyyywwwwwwwwggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg",
    "gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg",
};

// Runs the same answer twice, stopping at different points. The first run has no Enter, so the
// keys run out while the answer is still being typed and the question screen stays in the grid for
// comparison; RunReview returns false because the review was not left. The second run adds Enter
// and stops at the choice of grade, so no grade is taken in either run.
TEST_F(ReviewTest, QuestionAndRevealedAnswerMatchTheirScreens) {
  AddAffect("02", "радость, удача");
  AddPhrase(7, "See you later", "До встречи", "02");
  TypeAnswer("Sea you latter");
  EXPECT_FALSE(RunReview());
  EXPECT_TRUE(GoldenScreen(terminal.grid(), 1, 1)
                  .Text(kQuestionText)
                  .Attrs(kQuestionColours)
                  .Legend(kReviewLegend)
                  .Check());

  // The second run has to meet the phrase as a first trial again. Without the history file,
  // nothing the first run may have stored can move the repeat dates or the grade offered in
  // kRevealText.
  std::filesystem::remove(HistoryPath());
  TypeAnswer("Sea you latter");
  Press({key::kEnter});
  EXPECT_FALSE(RunReview());
  // The comparison starts at row 9 and covers the ten rows given, down to the repeat dates in row
  // 18. The rows above and the key hints below are left out of this check.
  EXPECT_TRUE(GoldenScreen(terminal.grid(), 9, 1)
                  .Text(kRevealText)
                  .Attrs(kRevealColours)
                  .Legend(kReviewLegend)
                  .Check());
}

// The answer differs from the wording in so many places that a letter diff would be unreadable,
// and the review goes over to comparing word by word. "See you latter" in the test above stays on
// the letter diff, so the two tests hold the choice between the forms from both sides. Only rows 9
// to 15 are compared, which leaves the grades out.
TEST_F(ReviewTest, WordByWordComparisonMatchesItsScreen) {
  AddAffect("02", "радость, удача");
  AddPhrase(7, "I'm over the moon!", "Я на седьмом небе!", "02");
  TypeAnswer("I 'm inovevr th e moon");
  Press({key::kEnter});
  EXPECT_FALSE(RunReview());
  EXPECT_TRUE(GoldenScreen(terminal.grid(), 9, 1)
                  .Text(kWordDiffText)
                  .Attrs(kWordDiffColours)
                  .Legend(kReviewLegend)
                  .Check());
}

// The figures on the screen follow from the answers recorded here plus one given in the review
// itself. Six phrases in two directions make 12 cards; four of them have a history, hence 4 being
// learnt and 8 new. Any record added or moved to another day changes several places of kStatsText
// at once: the counts, the retention, both charts and perhaps the leeches.
TEST_F(ReviewTest, StatisticsWindowMatchesItsScreen) {
  AddAffect("01", "БЕЗ ЭМОЦИЙ");
  AddAffect("02", "радость, удача");
  // Odd phrases get affect 01 and even ones 02, so each record below also decides which affect's
  // retention it counts towards.
  for (int n = 1; n <= 6; ++n) {
    AddPhrase(n, "english " + std::to_string(n), "русский " + std::to_string(n),
              n % 2 == 1 ? "01" : "02");
  }
  {
    using learning::Direction;
    using learning::Grade;
    // The inner block keeps this handle and the two using names to the setup; the handle is gone
    // before RunReview works with the same history.
    auto history = History();
    // Nine in the morning, local time, of a day in December 2026. The hour is well away from
    // midnight, so each answer falls on the day named.
    auto on = [](int day) { return LocalSeconds({2026, 12, day, 9, 0, 0, 0}); };
    // Eight failures on eight different days bring this card to the limit in the leech heading,
    // "забыты в 8 разных днях". Failures on the same day would not do, as days are counted and not
    // answers. The first of them meets a new card and is no review, so the retention gains seven
    // failed reviews from this loop and not eight.
    for (int day = 1; day <= 8; ++day) {
      history->Record({1, 1, Direction::kRussianToEnglish}, on(day), Grade::kAgain, "", 1000);
    }
    // The first answers to cards 2, 3 and 4 do not count as reviews. The second ones to 2 and 3
    // do: one passed with kGood, one failed with kAgain. With the seven failures above and today's
    // passed answer that makes 10 reviews, 2 of them passed, the "20 % (из 10)" on the screen.
    // Phrase 3 is recorded in the other direction, which is a card of its own.
    history->Record({1, 2, Direction::kRussianToEnglish}, on(20), Grade::kGood, "", 1000);
    history->Record({1, 3, Direction::kEnglishToRussian}, on(22), Grade::kHard, "", 1000);
    history->Record({1, 2, Direction::kRussianToEnglish}, on(23), Grade::kGood, "", 1000);
    history->Record({1, 3, Direction::kEnglishToRussian}, on(23), Grade::kAgain, "", 1000);
    history->Record({1, 4, Direction::kRussianToEnglish}, on(23), Grade::kEasy, "", 1000);
  }
  // Without this limit the review could offer a new card. Grading one would leave 7 new cards and
  // 5 being learnt, and would add nothing to the retention, so three figures of the expected
  // screen would be off.
  program.start_settings.review.new_cards_per_day = 0;  // a review, not a new card
  // Esc on the empty answer reveals the wording, 3 grades the card as remembered, and F3 then
  // opens the window. The card graded belongs to affect 01, which therefore has 7 + 1 + 1 = 9
  // reviews with one passed, shown as 11 %. Affect 02 has just the one passed review of phrase 2,
  // 100 %.
  Press({key::kEsc, '3', key::F(3)});                   // one grade today, then the statistics
  EXPECT_FALSE(RunReview());
  EXPECT_TRUE(GoldenScreen(terminal.grid(), 1, 1)
                  .Text(kStatsText)
                  .Attrs(kStatsColours)
                  .Legend(kStatsLegend)
                  .Check());
}

// The second page on a Wednesday, 2026-12-23, with a goal of 80: the weeks from Monday
// 2026-10-05, a day of each shade, today's cell and the days after it.
learning::LearnerStats CalendarStats() {
  learning::LearnerStats stats;
  stats.learner = 2;
  // The calendar is laid out back from this day, so the date and the indices set below must agree:
  // index 83 is today.
  stats.today = LocalDay(LocalSeconds({2026, 12, 23, 12, 0, 0, 0}));
  stats.goal = 80;
  // Index 0 is Thursday 2026-10-01, 4 the first Monday shown; the days cycle through the
  // shades from 2026-10-01 to 2026-11-29.
  const int week[] = {0, 1, 26, 27, 53, 54, 79};
  // The cycle holds both edges of each shade for a goal of 80: 1 and 26 light, 27 and 53 medium,
  // 54 and 79 dark, with 0 for an empty cell. As index 0 is a Thursday, Thursdays are the empty
  // row. From index 60, Monday 2026-11-30, the value is 140 or more, past the goal, and is drawn
  // as a full block.
  for (std::size_t i = 0; i < learning::kCalendarDays; ++i) {
    stats.reviews_by_day[i] = i < 60 ? week[i % 7] : 80 + static_cast<int>(i);
    // Integer division raises the count by 3 every seven days. A week is drawn with its value on
    // Sunday: the first shown ends at index 10, 10 / 7 * 3 = 3, and the eleventh at index 80,
    // which gives 33. The last week is cut off at today, index 83, and also gives 33, so the last
    // two bars are equal.
    stats.known_by_day[i] = static_cast<int>(i / 7) * 3;
  }
  stats.reviews_by_day[79] = 0;  // 2026-12-19 missed
  // The same number is given again in reviews_today, and the two must stay equal: this one shades
  // today's cell, 12 of 80 being light, and the other is printed as "сегодня: 12 из 80".
  stats.reviews_by_day[83] = 12;
  stats.reviews_today = 12;
  // The streaks are set by hand, not computed from the days above, but they are chosen to fit
  // them. Indices 80 to 82 reach the goal after the missed day, which makes 3 with today still
  // unfinished, and indices 60 to 78 make the longest run, 19.
  stats.streak = 3;
  stats.longest_streak = 19;
  return stats;
}

// A week takes six columns, four for its block and two for the gap. The lower chart has eight
// rows, or 16 half rows, for the highest value, 33, and rounds a part of a half row up: 9 of 33 is
// 4.4 halves and is drawn as 5, two full rows and a half block. Days after today stay blank, just
// like days without answers.
const std::vector<std::string> kCalendarText = {
    "╔════════════════════════╣ Статистика ученика 2 (2) ╠══════════════════════════╗",
    "║ Ответы за 12 недель, неделя с понедельника:                                  ║",
    "║      05.10 12.10 19.10 26.10 02.11 09.11 16.11 23.11 30.11 07.12 14.12 21.12 ║",
    "║ Пн   ▒▒▒▒  ▒▒▒▒  ▒▒▒▒  ▒▒▒▒  ▒▒▒▒  ▒▒▒▒  ▒▒▒▒  ▒▒▒▒  ████  ████  ████  ████  ║",
    "║ Вт   ▓▓▓▓  ▓▓▓▓  ▓▓▓▓  ▓▓▓▓  ▓▓▓▓  ▓▓▓▓  ▓▓▓▓  ▓▓▓▓  ████  ████  ████  ████  ║",
    "║ Ср   ▓▓▓▓  ▓▓▓▓  ▓▓▓▓  ▓▓▓▓  ▓▓▓▓  ▓▓▓▓  ▓▓▓▓  ▓▓▓▓  ████  ████  ████  ░░░░  ║",
    "║ Чт                                                   ████  ████  ████        ║",
    "║ Пт   ░░░░  ░░░░  ░░░░  ░░░░  ░░░░  ░░░░  ░░░░  ░░░░  ████  ████  ████        ║",
    "║ Сб   ░░░░  ░░░░  ░░░░  ░░░░  ░░░░  ░░░░  ░░░░  ░░░░  ████  ████              ║",
    "║ Вс   ▒▒▒▒  ▒▒▒▒  ▒▒▒▒  ▒▒▒▒  ▒▒▒▒  ▒▒▒▒  ▒▒▒▒  ▒▒▒▒  ████  ████  ████        ║",
    "║ ░ 1-26  ▒ 27-53  ▓ 54-79  █ 80 и больше (цель дня)   пусто - нет ответов     ║",
    "║ Дней подряд с целью дня: 3      лучшая серия: 19     сегодня: 12 из 80       ║",
    "╟──── Выученные карточки (устойчивость от 21 дня) на конец недели ─────────────╢",
    "║   33                                                       ▄▄▄▄  ████  ████  ║",
    "║                                                      ████  ████  ████  ████  ║",
    "║                                          ▄▄▄▄  ████  ████  ████  ████  ████  ║",
    "║                                    ▄▄▄▄  ████  ████  ████  ████  ████  ████  ║",
    "║                              ████  ████  ████  ████  ████  ████  ████  ████  ║",
    "║                  ▄▄▄▄  ████  ████  ████  ████  ████  ████  ████  ████  ████  ║",
    "║            ▄▄▄▄  ████  ████  ████  ████  ████  ████  ████  ████  ████  ████  ║",
    "║    0 ████  ████  ████  ████  ████  ████  ████  ████  ████  ████  ████  ████  ║",
    "║      3     6     9     12    15    18    21    24    27    30    33    33    ║",
    "║                                                                              ║",
    "║ Esc - назад   PgUp - страница 1                                              ║",
    "╚══════════════════════════════════════════════════════════════════════════════╝",
};
// In both charts the labels take six cells of b and the weeks 72 cells of Y, 12 weeks of six. All
// the shades share one attribute, so only the glyphs in kCalendarText tell them apart.
const std::vector<std::string> kCalendarColours = {
    "ggggggggggggggggggggggggggwwwwwwwwwwwwwwwwwwwwwwwwwwgggggggggggggggggggggggggggg",
    "gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg",
    "gggggggwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwg",
    "gbbbbbbYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYg",
    "gbbbbbbYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYg",
    "gbbbbbbYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYg",
    "gbbbbbbYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYg",
    "gbbbbbbYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYg",
    "gbbbbbbYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYg",
    "gbbbbbbYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYg",
    "gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg",
    "gggggggggggggggggggggggggggyyyyyggggggggggggggggyyyyygggggggggggyyyyyyyyyyyyyygg",
    "gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg",
    "gbbbbbbYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYg",
    "gbbbbbbYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYg",
    "gbbbbbbYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYg",
    "gbbbbbbYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYg",
    "gbbbbbbYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYg",
    "gbbbbbbYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYg",
    "gbbbbbbYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYg",
    "gbbbbbbYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYg",
    "gbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbg",
    "gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg",
    "ggyyywwwwwwwwwwwyyyywwwwwwwwwwwwwggggggggggggggggggggggggggggggggggggggggggggggg",
    "gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg",
};

// The window is opened directly with prepared figures instead of through the review, so the
// calendar depends neither on a history nor on the clock. PgDn is the only key; the window is
// still open when the keys run out, hence the false from Run.
TEST_F(ReviewTest, StatisticsSecondPageMatchesItsScreen) {
  const learning::LearnerStats stats = CalendarStats();
  Press({key::kPgDn});
  EXPECT_FALSE(Run([&](Program& p) {
    REVIEW_STATS(p, stats, [](const std::string&) { return std::string(); });
  }));
  EXPECT_TRUE(GoldenScreen(terminal.grid(), 1, 1)
                  .Text(kCalendarText)
                  .Attrs(kCalendarColours)
                  .Legend(kStatsLegend)
                  .Check());
}

// PgDn and PgUp go to their page, Tab to the other one; a page key for the page shown
// beeps; Esc closes the window from the second page too.
TEST_F(ReviewTest, StatisticsPagesTurnWithPgDnPgUpAndTab) {
  // One set of figures serves every run below, so a difference between two grids can only come
  // from the keys pressed.
  const learning::LearnerStats stats = CalendarStats();
  // Opens the window anew with the given keys and returns whether it closed, the cells on the
  // screen and the number of beeps. The bells are reset before the run because the terminal is
  // shared by all the runs and would carry over earlier beeps. The tuple holds the cells by value,
  // which is needed since the next run draws over the same grid.
  auto after = [&](std::initializer_list<key::Code> keys) {
    Press(keys);
    terminal.reset_bells();
    const bool closed = Run([&](Program& p) {
      REVIEW_STATS(p, stats, [](const std::string&) { return std::string(); });
    });
    return std::tuple{closed, terminal.grid().cells, terminal.bells()};
  };
  const auto first = after({});
  const auto second = after({key::kPgDn});
  // The cases below recognise a page by comparing its cells with these two grids. If both pages
  // looked alike, each case would pass whatever page was shown.
  EXPECT_NE(std::get<1>(first), std::get<1>(second));
  // The key lists are initializer_list members, which do not own their elements. They stay valid
  // here because the array is filled by aggregate initialisation, which ties the lists' lifetime
  // to that of cases. With a constructor in Case, or with cases returned from a function, they
  // would dangle.
  struct Case {
    const char* name;
    std::initializer_list<key::Code> keys;
    bool on_second;
    int bells;
  };
  const Case cases[] = {
      {"PgUp goes back", {key::kPgDn, key::kPgUp}, false, 0},
      {"Tab turns", {key::kTab}, true, 0},
      {"Tab turns back", {key::kTab, key::kTab}, false, 0},
      {"Shift-Tab turns too", {key::kPgDn, key::kShiftTab}, false, 0},
      {"PgDn on the second page", {key::kPgDn, key::kPgDn}, true, 1},
      {"PgUp on the first page", {key::kPgUp}, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [closed, cells, bells] = after(c.keys);
    EXPECT_FALSE(closed);
    EXPECT_EQ(cells, std::get<1>(c.on_second ? second : first));
    EXPECT_EQ(bells, c.bells);
  }
  // The only run here that ends with the window closed. The table starts Esc from no page at all,
  // so this line alone holds that the second page does not need a return to the first.
  EXPECT_TRUE(std::get<0>(after({key::kPgDn, key::kEsc})));
}

// A dictionary of 99999 phrases holds 199998 cards, and one day may bring them all.
TEST_F(ReviewTest, StatisticsShowSixDigitFiguresInFull) {
  // The numbers are six digits wide, the most the cards of a full dictionary need, to find fields
  // that are too narrow. Esc closes the window first, and the figures are then read from what it
  // left on the grid.
  learning::LearnerStats stats;
  stats.new_cards = 199998;
  stats.learning_cards = 123456;
  stats.known_cards = 100000;
  stats.forecast[0] = 199998;
  Press({key::kEsc});
  EXPECT_TRUE(Run([&](Program& p) {
    REVIEW_STATS(p, stats, [](const std::string&) { return std::string(); });
  }));
  // The arguments are row, column and width, and the columns are those of the single digits in
  // kStatsText. Each figure starts at its field's first cell and fills six; the next label begins
  // one blank later, so a seventh digit would touch it.
  EXPECT_EQ(At(2, 20, 6), "199998");
  EXPECT_EQ(At(2, 37, 6), "123456");
  EXPECT_EQ(At(2, 54, 6), "100000");
  // The scale of the forecast takes its top label from the busiest day, here forecast[0]. Six
  // digits fill columns 3 to 8, right up to the first bar in column 9.
  EXPECT_EQ(At(6, 3, 6), "199998");
}

// A forecast and the bars expected from it. The columns stand for the days sampled in the test, in
// the order of its days array, so the two must be changed together.
struct ChartCase {
  const char* name;
  std::array<int, 30> forecast;
  std::vector<std::string> columns;  // per day shown, the glyphs from the top row down
};

// Four rows give eight half rows, and the busiest day has 8 cards, so one card is exactly one half
// row and no rounding comes into it. The chart is made of single-byte glyphs, \xdb the full block
// and \xdc the lower half. The empty forecast covers a maximum of zero, where there is nothing to
// scale by and the chart must come out blank.
TEST(ForecastChartTest, ScalesTheBusiestDayToTheFullHeightInHalfRows) {
  const std::array<int, 30> empty{};
  std::array<int, 30> mixed{};
  mixed[0] = 8;   // full: four rows of blocks
  mixed[1] = 1;   // a half block at the bottom
  mixed[2] = 3;   // one and a half rows
  mixed[29] = 4;  // two rows
  const ChartCase cases[] = {
      {"nothing due draws nothing", empty, {"    ", "    ", "    ", "    "}},
      {"mixed days", mixed, {"\xdb\xdb\xdb\xdb", "   \xdc", "  \xdc\xdb", "  \xdb\xdb"}},
  };
  for (const ChartCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> chart = ForecastChart(c.forecast, 4);
    ASSERT_EQ(chart.size(), 4u);
    // 30 days of two cells each. The width holds for the empty chart too, so rows can be placed
    // without looking at their contents.
    for (const std::string& row : chart) EXPECT_EQ(row.size(), 60u);
    // Day 29 is sampled to hold the far end of the row: its glyph is at index 58 and its gap at
    // 59, the last cell.
    const int days[] = {0, 1, 2, 29};
    for (std::size_t d = 0; d < 4; ++d) {
      std::string column;
      // Collects one day's glyphs from the top row down, so three cards read as two blanks, a half
      // block and a full one.
      for (const std::string& row : chart) column += row[static_cast<std::size_t>(days[d]) * 2];
      EXPECT_EQ(column, c.columns[d]) << "day " << days[d];
      // The second cell of each day must stay blank, otherwise the bars of neighbouring days would
      // run together.
      for (const std::string& row : chart)
        EXPECT_EQ(row[static_cast<std::size_t>(days[d]) * 2 + 1], ' ');
    }
  }
}

// The goal of 80 is drawn in the second page's screen; small goals and none here.
TEST(CalendarShadeTest, ThirdsOfTheGoalAndAFullBlockForTheGoalReached) {
  struct Case {
    int answers, goal, shade;
  };
  // The shades agree with 1 + answers * 3 / goal in whole numbers, held to 4: 1 of 2 gives 1 + 1 =
  // 2, and 2 of 3 gives 1 + 2 = 3, so exactly two thirds already has the third shade. No answers
  // give 0 even with a goal of 0, while a single answer with that goal is a full block; that goal
  // must be handled without dividing by it.
  const Case cases[] = {
      {0, 80, 0}, {79, 80, 3}, {80, 80, 4}, {1000, 80, 4}, {0, 0, 0},
      {1, 0, 4},  {1, 1, 4},   {1, 2, 2},   {2, 3, 3},     {3, 3, 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CalendarShade(c.answers, c.goal), c.shade) << c.answers << " of " << c.goal;
  }
}

}  // namespace
}  // namespace veska::testing
