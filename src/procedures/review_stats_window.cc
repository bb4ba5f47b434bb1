// REVIEW_STATS: the statistics window of a learner's review, over the review screen. The
// figures come from learning/review_stats; this window only lays them out.
#include "procedures/review_stats_window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "learning/refit.h"
#include "platform/clock.h"
#include "platform/cp866.h"
#include "procedures/text_runs.h"
#include "screen/fields.h"

namespace veska {

namespace {

// Each colour byte holds the background in its high half and the foreground in its low half: 0x6e
// is background 6, brown, with foreground 14, yellow. A bar colour must keep the high half of
// kChartArea, or the bars' blank cells would show as a patch on the painted area.
constexpr std::uint8_t kWindow = 0x0a;     // light green on black
constexpr std::uint8_t kTitle = 0x0f;      // white on black
constexpr std::uint8_t kValue = 0x0e;      // yellow on black
constexpr std::uint8_t kChartArea = 0x60;  // black on brown
constexpr std::uint8_t kBars = 0x6e;       // yellow on brown
constexpr std::uint8_t kLeech = 0x0c;      // light red on black

constexpr int kChartRows = 8;
constexpr int kChartLine = 6;
constexpr int kChartColumn = 9;
constexpr int kListRows = 5;

// These numbers tie each DisplayText of StatsScreen to the WriteDisplay calls of ShowStats.
// CalendarDisplay starts again at 1, so ShowCalendar may write only after the second page has been
// opened.
enum Display : int {
  kLearner = 1,
  kNewCards,
  kLearningCards,
  kKnownCards,
  kSuspendedCards,
  kReviewsToday,
  kRetention,
  kChartTop,
  kChart,
  kAffects,
  kLeeches,
  kMemorized,
  kMemorizedChart,
  kModel,
};

constexpr int kMemorizedLine = 21;
constexpr int kMemorizedRows = 2;

// The description is built on the first call by a lambda run on the spot, then kept for the whole
// run, so the returned reference stays valid.
const ScreenDesc& StatsScreen() {
  static const ScreenDesc desc = [] {
    ScreenDesc d = WholeScreen(kWindow);
    const Colour window = Attr(kWindow);
    auto& items = d.items;
    // A Repeat entry works on the entries right after it: its first number is how many lines, its
    // last how many entries. Later entries lie over earlier ones, so the frame and the painted
    // area come before the texts. The axis text depends on two cells a day: "└сегодня" and 12
    // spaces make 20 cells, which puts the +10 mark under day 10, and the closing corner falls at
    // offset 58, under day 29.
    items = {
        Text(1, 1, Cp("╔") + Times("═", 26) + Cp("╣"), window),
        Text(1, 29, Cp(" Статистика ученика   "), Attr(kTitle)),
        DisplayText(1, 49, 1, kLearner, Attr(kTitle)),
        Text(1, 51, Cp("╠") + Times("═", 28) + Cp("╗"), window),
        Repeat(2, 1, 1, 0, 2),
        Text(2, 1, Cp("║"), window),
        Text(2, 80, Cp("║"), window),
        Text(4, 1,
             Cp("╟──── Прогноз: карточек к повторению на 30 дней ") + Times("─", 31) + Cp("╢"),
             window),
        Repeat(10, 1, 1, 0, 2),
        Text(5, 1, Cp("║"), window),
        Text(5, 80, Cp("║"), window),
        Text(15, 1,
             Cp("╟──── Слабые эмоции (удержание) ") + Times("─", 7) +
                 Cp("┬──── Пиявки (забыты в 8 разных днях) ") + Times("─", 2) + Cp("╢"),
             window),
        Repeat(9, 1, 1, 0, 2),
        Text(16, 1, Cp("║"), window),
        Text(16, 80, Cp("║"), window),
        Repeat(6, 1, 1, 0, 1),
        Text(16, 40, Cp("│"), window),
        Text(25, 1, Cp("╚") + Times("═", 78) + Cp("╝"), window),
        Paint(5, 3, 10, 76, Attr(kChartArea)),
        // Six places: a dictionary of 99999 phrases holds 199998 cards.
        Text(2, 3, Cp("Карточки:  новых"), window),
        DisplayText(2, 20, 6, kNewCards, Attr(kValue)),
        Text(2, 27, Cp("изучаемых"), window),
        DisplayText(2, 37, 6, kLearningCards, Attr(kValue)),
        Text(2, 44, Cp("выученных"), window),
        DisplayText(2, 54, 6, kKnownCards, Attr(kValue)),
        // Suspended cards are in none of the three: they are not asked until resumed.
        Text(2, 61, Cp("отложено"), window),
        DisplayText(2, 70, 6, kSuspendedCards, Attr(kValue)),
        Text(3, 3, Cp("Ответов сегодня:"), window),
        DisplayText(3, 23, 5, kReviewsToday, Attr(kValue)),
        Text(3, 30, Cp("Удержание повторов, 30 дн.:"), window),
        DisplayText(3, 58, 21, kRetention, Attr(kValue)),
        DisplayText(kChartLine, 3, 6, kChartTop, Attr(kChartArea)),
        Text(kChartLine + kChartRows - 1, 7, "0", Attr(kChartArea)),
        Repeat(kChartRows, 1, 1, 0, 1),
        DisplayText(kChartLine, kChartColumn, 60, kChart, Attr(kBars)),
        Text(kChartLine + kChartRows, kChartColumn,
             Cp("└сегодня") + std::string(12, ' ') + Cp("└+10") + std::string(16, ' ') +
                 Cp("└+20") + std::string(11, ' ') + Cp("+29┘"),
             Attr(kChartArea)),
        Repeat(kListRows, 1, 1, 0, 1),
        DisplayText(16, 3, 36, kAffects, Attr(kValue)),
        Repeat(kListRows, 1, 1, 0, 1),
        DisplayText(16, 42, 37, kLeeches, Attr(kLeech)),
        Text(kMemorizedLine, 3, Cp("Запомнено сейчас:"), window),
        DisplayText(kMemorizedLine, 21, 9, kMemorized, Attr(kValue)),
        Text(kMemorizedLine, 31, Cp("(ожидаемо вспомнят), за 30 дней:"), window),
        Text(kMemorizedLine + kMemorizedRows, 3, "-29", window),
        Repeat(kMemorizedRows, 1, 1, 0, 1),
        DisplayText(kMemorizedLine + 1, kChartColumn, 60, kMemorizedChart, Attr(kValue)),
        Text(kMemorizedLine + kMemorizedRows, 70, Cp("сегодня"), window),
        DisplayText(24, 15, 64, kModel, window),
    };
    // "Esc - назад" takes 11 cells, columns 3 to 13, just short of the model line at column 15.
    AppendRuns(items, 24, 3, {{"Esc", kValue}, {" - назад", kTitle}});
    return d;
  }();
  return desc;
}

// The second page: the calendar of the last 12 weeks (a column a week, Monday on top,
// each day a cell four wide), the legend of its shades, the days in a row with the goal
// reached, and the known cards at the end of each of those weeks as bars under the
// weeks' columns.
constexpr int kWeeks = 12;
// Twelve weeks of six cells make 72, from column 8 to 79, the last column inside the frame. The
// dates, cells, bars and figures share this pitch so that they stand under one another.
constexpr int kWeekPitch = 6;
constexpr int kCellWidth = 4;
constexpr int kCalendarColumn = 8;
constexpr int kDatesLine = 3;
constexpr int kCalendarLine = 4;
constexpr int kKnownLine = 14;
constexpr int kKnownRows = 8;
constexpr int kLegendWidth = 76;

enum CalendarDisplay : int {
  kPageLearner = 1,
  kWeekDates,
  kCalendar,
  kLegend,
  kStreak,
  kLongestStreak,
  kToday,
  kKnownTop,
  kKnownChart,
  kKnownFigures,
};

const ScreenDesc& CalendarScreen() {
  static const ScreenDesc desc = [] {
    ScreenDesc d = WholeScreen(kWindow);
    const Colour window = Attr(kWindow);
    const char* const kDays[] = {"Пн", "Вт", "Ср", "Чт", "Пт", "Сб", "Вс"};
    auto& items = d.items;
    items = {
        Text(1, 1, Cp("╔") + Times("═", 24) + Cp("╣"), window),
        Text(1, 27, Cp(" Статистика ученика   (2) "), Attr(kTitle)),
        DisplayText(1, 47, 1, kPageLearner, Attr(kTitle)),
        Text(1, 53, Cp("╠") + Times("═", 26) + Cp("╗"), window),
        Repeat(11, 1, 1, 0, 2),
        Text(2, 1, Cp("║"), window),
        Text(2, 80, Cp("║"), window),
        Text(13, 1,
             Cp("╟──── Выученные карточки (устойчивость от 21 дня) на конец недели ") +
                 Times("─", 13) + Cp("╢"),
             window),
        Repeat(11, 1, 1, 0, 2),
        Text(14, 1, Cp("║"), window),
        Text(14, 80, Cp("║"), window),
        Text(25, 1, Cp("╚") + Times("═", 78) + Cp("╝"), window),
        Text(2, 3, Cp("Ответы за 12 недель, неделя с понедельника:"), window),
        DisplayText(kDatesLine, kCalendarColumn, kWeeks * kWeekPitch, kWeekDates, Attr(kTitle)),
        Paint(kCalendarLine, 2, 7, 78, Attr(kChartArea)),
        Repeat(7, 1, 1, 0, 1),
        DisplayText(kCalendarLine, kCalendarColumn, kWeeks * kWeekPitch, kCalendar, Attr(kBars)),
        DisplayText(11, 3, kLegendWidth, kLegend, window),
        Text(12, 3, Cp("Дней подряд с целью дня:"), window),
        DisplayText(12, 28, 5, kStreak, Attr(kValue)),
        Text(12, 35, Cp("лучшая серия:"), window),
        DisplayText(12, 49, 5, kLongestStreak, Attr(kValue)),
        Text(12, 56, Cp("сегодня:"), window),
        DisplayText(12, 65, 14, kToday, Attr(kValue)),
        Paint(kKnownLine, 2, kKnownRows + 1, 78, Attr(kChartArea)),
        DisplayText(kKnownLine, 2, 5, kKnownTop, Attr(kChartArea)),
        Text(kKnownLine + kKnownRows - 1, 6, "0", Attr(kChartArea)),
        Repeat(kKnownRows, 1, 1, 0, 1),
        DisplayText(kKnownLine, kCalendarColumn, kWeeks * kWeekPitch, kKnownChart, Attr(kBars)),
        DisplayText(kKnownLine + kKnownRows, kCalendarColumn, kWeeks * kWeekPitch, kKnownFigures,
                    Attr(kChartArea)),
    };
    // The weekday names go in after the painted area, one beside each calendar line, in the same
    // Monday-first order that Weekday counts in.
    for (int day = 0; day < 7; ++day) {
      items.push_back(Text(kCalendarLine + day, 3, Cp(kDays[day]), Attr(kChartArea)));
    }
    AppendRuns(
        items, 24, 3,
        {{"Esc", kValue}, {" - назад   ", kTitle}, {"PgUp", kValue}, {" - страница 1", kTitle}});
    return d;
  }();
  return desc;
}

// The shades' legend: the answers each shade stands for, from the same rule as the cells.
std::string CalendarLegend(int goal) {
  // Indexed by the shade itself, so place 0 is only a filler. The glyphs are UTF-8 here and are
  // converted together with the rest of the legend.
  static const char* const kShades[] = {"", "░", "▒", "▓"};
  const int reference = std::max(goal, 1);
  std::string legend;
  // Finds each shade's range by trying every count below the goal. A goal of 20 gives 1-6, 7-13
  // and 14-19, then "20 и больше".
  for (int shade = 1; shade <= 3; ++shade) {
    int low = 0, high = 0;
    for (int answers = 1; answers < reference; ++answers) {
      if (CalendarShade(answers, goal) != shade) continue;
      if (low == 0) low = answers;
      high = answers;
    }
    // A small goal leaves some shades without any count: with a goal of 2 the single answer below
    // it already has shade 2, so shades 1 and 3 are left out.
    if (low == 0) continue;
    legend.append(kShades[shade]).append(" ").append(std::to_string(low));
    if (high > low) legend.append("-").append(std::to_string(high));
    legend.append("  ");
  }
  legend = Cp(legend + "█ " + std::to_string(reference) + " и больше (цель дня)");
  // The note on empty cells goes when a large goal leaves no room for it.
  const std::string empty = Cp("   пусто - нет ответов");
  // Both strings are already in code page 866, one byte a cell, so size() is the width on screen.
  // A goal of 200 gives 54 + 22 = 76 cells and just fits; a goal of 1000 gives 57 + 22 and loses
  // the note.
  return legend.size() + empty.size() <= static_cast<std::size_t>(kLegendWidth) ? legend + empty
                                                                                : legend;
}

// Monday 0 .. Sunday 6 of a local day (day 0, 1970-01-01, was a Thursday).
int Weekday(std::int64_t day) { return static_cast<int>(((day + 3) % 7 + 7) % 7); }

// Fills the second page, which must be open already. The vectors by day are indexed from first_day
// and end with today.
void ShowCalendar(Screen& screen, const learning::LearnerStats& stats) {
  // The place in the array is the result of CalendarShade, 0 to 4. The bytes are already in code
  // page 866 and must not pass through Cp.
  static const char kShadeGlyphs[] = {' ', '\xb0', '\xb1', '\xb2', '\xdb'};  // ░▒▓█
  const std::int64_t first_day =
      stats.today - static_cast<std::int64_t>(learning::kCalendarDays) + 1;
  // The last column is the current week, the first one 11 weeks earlier. On a Wednesday that is
  // today - 2 - 77; on a Sunday it reaches furthest back, to today - 83, so kCalendarDays must be
  // at least 84 for the indexes below to stay in range.
  const std::int64_t first_monday = stats.today - Weekday(stats.today) - 7 * (kWeeks - 1);
  screen.WriteDisplay(kPageLearner, std::to_string(stats.learner));
  std::string dates;
  std::vector<std::string> rows(7);
  std::vector<int> known;
  for (int week = 0; week < kWeeks; ++week) {
    const std::int64_t monday = first_monday + 7 * week;
    // Days are counted in local time, so a day times 86400 is its local midnight in seconds.
    const LocalDateTime date = FromLocalSeconds(monday * 86400);
    char label[16];
    std::snprintf(label, sizeof label, "%02d.%02d", date.day % 100, date.month % 100);
    dates += label;
    // Pads to an absolute position, not by a fixed number of spaces, so each date starts exactly
    // over its week's cells.
    dates.resize(static_cast<std::size_t>((week + 1) * kWeekPitch), ' ');
    for (int day = 0; day < 7; ++day) {
      const std::int64_t d = monday + day;
      // The rest of the current week has no entries, since the vector ends with today: those days
      // are left blank and must not be looked up.
      const int shade =
          d > stats.today
              ? 0
              : CalendarShade(stats.reviews_by_day[static_cast<std::size_t>(d - first_day)],
                              stats.goal);
      rows[static_cast<std::size_t>(day)].append(kCellWidth, kShadeGlyphs[shade]);
      rows[static_cast<std::size_t>(day)].append(kWeekPitch - kCellWidth, ' ');
    }
    // The current week has not ended yet, so it takes today's count in place of Sunday's.
    known.push_back(
        stats
            .known_by_day[static_cast<std::size_t>(std::min(monday + 6, stats.today) - first_day)]);
  }
  screen.WriteDisplay(kWeekDates, dates);
  // The seven lines are repeats of one display field, numbered from 1.
  for (int day = 0; day < 7; ++day) {
    screen.WriteDisplay(kCalendar, rows[static_cast<std::size_t>(day)], day + 1);
  }
  screen.WriteDisplay(kLegend, CalendarLegend(stats.goal));
  screen.WriteDisplay(kStreak, std::to_string(stats.streak));
  screen.WriteDisplay(kLongestStreak, std::to_string(stats.longest_streak));
  // The goal is raised to at least 1, as in CalendarShade, so the text agrees with the shade of
  // today's cell.
  screen.WriteDisplay(kToday, Cp(std::to_string(stats.reviews_by_day.back()) + " из " +
                                 std::to_string(std::max(stats.goal, 1))));
  char top[16];
  // There is one count for each of the 12 weeks, so the maximum exists. It labels the top row
  // because BarChart lets the largest value fill the full height.
  std::snprintf(top, sizeof top, "%5d", *std::max_element(known.begin(), known.end()));
  screen.WriteDisplay(kKnownTop, top);
  const std::vector<std::string> chart = BarChart(known, kKnownRows, kCellWidth, kWeekPitch);
  for (int row = 0; row < kKnownRows; ++row) {
    screen.WriteDisplay(kKnownChart, chart[static_cast<std::size_t>(row)], row + 1);
  }
  std::string figures;
  for (std::size_t week = 0; week < known.size(); ++week) {
    // Under its bar; a figure too long for its column pushes the next one along.
    const std::size_t at = week * kWeekPitch;
    // Figures always keep at least one space between them: after a six-digit first figure the next
    // one starts at offset 7, not 6. A shorter figure later brings the row back to its columns.
    if (!figures.empty()) figures.resize(std::max(figures.size() + 1, at), ' ');
    figures += std::to_string(known[week]);
  }
  screen.WriteDisplay(kKnownFigures, figures);
}

// Rounds to the nearest whole percent: 0.856 gives "86 %", and 0.996 already gives "100 %".
std::string Percent(double share) {
  return std::to_string(static_cast<int>(std::lround(share * 100))) + " %";
}

// The result is UTF-8; the caller converts it with Cp.
std::string DirectionArrow(learning::Direction direction) {
  return direction == learning::Direction::kRussianToEnglish ? "рус ► англ" : "англ ► рус";
}

// Fills the first page, which must be open already. `affect_name` is called for each affect
// listed, so it must hold a function whenever there are any.
void ShowStats(Screen& screen, const learning::LearnerStats& stats,
               const std::function<std::string(const std::string&)>& affect_name) {
  screen.WriteDisplay(kLearner, std::to_string(stats.learner));
  screen.WriteDisplay(kNewCards, std::to_string(stats.new_cards));
  screen.WriteDisplay(kLearningCards, std::to_string(stats.learning_cards));
  screen.WriteDisplay(kKnownCards, std::to_string(stats.known_cards));
  screen.WriteDisplay(kSuspendedCards, std::to_string(stats.suspended_cards));
  screen.WriteDisplay(kReviewsToday, std::to_string(stats.reviews_today));
  // Without a retention value the field says that there were no reviews, since 0 % would read as
  // everything forgotten.
  screen.WriteDisplay(kRetention, stats.retention
                                      ? Cp(Percent(*stats.retention) + " (из " +
                                           std::to_string(stats.retention_reviews) + ")")
                                      : Cp("нет повторов"));
  char memorized[16];
  std::snprintf(memorized, sizeof memorized, "%.1f", stats.memorized);
  screen.WriteDisplay(kMemorized, memorized);
  // The chart takes whole numbers, so the values go in as tenths: 2.4 and 2.0 become 24 and 20 and
  // may differ in height, where rounding would make both 2. The scale does not matter, as the bars
  // are relative to the largest.
  std::array<int, 30> tenths{};
  for (std::size_t i = 0; i < tenths.size(); ++i) {
    tenths[i] = static_cast<int>(std::lround(stats.memorized_by_day[i] * 10));
  }
  // The text is built in UTF-8, where a Cyrillic letter takes two bytes, so the buffer is much
  // larger than the 64 cells of the field.
  char model[160];
  if (stats.weights) {
    std::snprintf(model, sizeof model,
                  "Модель своя (%d повт.), log loss %.3f->%.3f, горизонт %d дн.",
                  stats.weights->reviews, stats.weights->log_loss_before,
                  stats.weights->log_loss_after, stats.horizon_days);
  } else {
    // The fit counts the answers that move a card's memory: its first answer of a day.
    std::snprintf(model, sizeof model, "Модель стандартная, горизонт %d дн.; своя от %d повторов",
                  stats.horizon_days, learning::kFirstRefitReviews);
  }
  screen.WriteDisplay(kModel, Cp(model));
  // Two rows give only four steps of height, in half blocks.
  const std::vector<std::string> memorized_chart = ForecastChart(tenths, kMemorizedRows);
  for (int row = 0; row < kMemorizedRows; ++row) {
    screen.WriteDisplay(kMemorizedChart, memorized_chart[static_cast<std::size_t>(row)], row + 1);
  }
  // The number beside the top row is the value of a bar that fills the chart, so it must be the
  // same maximum that BarChart scales by.
  const int busiest = *std::max_element(stats.forecast.begin(), stats.forecast.end());
  char top[8];
  std::snprintf(top, sizeof top, "%4d", busiest);
  screen.WriteDisplay(kChartTop, top);
  const std::vector<std::string> chart = ForecastChart(stats.forecast, kChartRows);
  for (int row = 0; row < kChartRows; ++row) {
    screen.WriteDisplay(kChart, chart[static_cast<std::size_t>(row)], row + 1);
  }
  // Both lists are written row by row, and a row with nothing to show gets an empty string. A note
  // stands in the first row when a list is empty.
  for (int row = 0; row < kListRows; ++row) {
    std::string affect, leech;
    if (static_cast<std::size_t>(row) < stats.weakest_affects.size()) {
      const learning::AffectRetention& a = stats.weakest_affects[static_cast<std::size_t>(row)];
      affect = a.affect + " " + affect_name(a.affect);
      // Code and name are cut to 22 cells and padded to 23, so the percentages line up with at
      // least one space before them.
      affect.resize(std::min<std::size_t>(affect.size(), 22));
      affect.resize(23, ' ');
      affect += Cp(Percent(a.retention) + " из " + std::to_string(a.reviews));
    } else if (row == 0 && stats.weakest_affects.empty()) {
      affect = Cp("нет повторений");
    }
    // When there are more leeches than rows, the last row gives the number left over. With 8
    // leeches, four are listed and the last row says 8 - 5 + 1 = 4 more; exactly 5 are all listed.
    if (row == kListRows - 1 && stats.leeches.size() > static_cast<std::size_t>(kListRows)) {
      leech = Cp("и ещё " + std::to_string(stats.leeches.size() - kListRows + 1));
    } else if (static_cast<std::size_t>(row) < stats.leeches.size()) {
      const learning::Leech& l = stats.leeches[static_cast<std::size_t>(row)];
      leech = FormatNumber(l.key.phrase, 5) + Cp("  " + DirectionArrow(l.key.direction) +
                                                 "  забыта в " + std::to_string(l.lapses) + " дн.");
    } else if (row == 0 && stats.leeches.empty()) {
      leech = Cp("нет");
    }
    screen.WriteDisplay(kAffects, affect, row + 1);
    screen.WriteDisplay(kLeeches, leech, row + 1);
  }
}

}  // namespace

// Thirty bars at a pitch of two make the 60 cells of the chart fields.
std::vector<std::string> ForecastChart(const std::array<int, 30>& forecast, int rows) {
  return BarChart({forecast.begin(), forecast.end()}, rows, 1, 2);
}

// `pitch` must not be less than `bar_width`: the difference becomes an unsigned count of spaces,
// and a negative one would turn huge. With no values the result is still `rows` strings, all
// empty.
std::vector<std::string> BarChart(const std::vector<int>& values, int rows, int bar_width,
                                  int pitch) {
  const int busiest = values.empty() ? 0 : *std::max_element(values.begin(), values.end());
  std::vector<std::string> chart(static_cast<std::size_t>(rows));
  // Each value adds one column of cells to every row. Its height is rounded up: with 8 rows and a
  // maximum of 40, a count of 6 gives (96 + 39) / 40 = 3 half rows, and 40 gives 16, the full
  // chart. Zero and negative counts give none.
  for (int count : values) {
    // Height in half rows; any count above 0 shows at least a half block.
    const int units =
        busiest <= 0 || count <= 0 ? 0 : std::max(1, (count * 2 * rows + busiest - 1) / busiest);
    // Row 0 is the top, so the height is compared from the bottom. With 3 half rows the bottom row
    // gets a full block, the one above a lower half block, and the rest blanks.
    for (int row = 0; row < rows; ++row) {
      const int from_bottom = rows - 1 - row;
      const char glyph = units >= 2 * (from_bottom + 1) ? '\xdb'  // full block
                         : units == 2 * from_bottom + 1 ? '\xdc'  // lower half block
                                                        : ' ';
      std::string& line = chart[static_cast<std::size_t>(row)];
      line.append(static_cast<std::size_t>(bar_width), glyph);
      line.append(static_cast<std::size_t>(pitch - bar_width), ' ');
    }
  }
  return chart;
}

// The order of the tests matters. No answers is shade 0 whatever the goal, and a reached goal
// leaves before the division, so the quotient below is at most 2 and the shade at most 3. With a
// goal of 20, 7 answers give 1 + 21 / 20 = 2.
int CalendarShade(int answers, int goal) {
  if (answers <= 0) return 0;
  if (learning::GoalReached(answers, goal)) return 4;
  return 1 + answers * 3 / std::max(goal, 1);
}

// The order of the rows is fixed by the Row enumeration in REVIEW_STATS, which picks them by
// index. A new key row goes after the ones listed there, or into both places.
const KeyTable& ReviewStatsKeys() {
  static const KeyTable keys = {
      {{key::kEsc, key::kEnter, key::F(3), key::kCtrlEsc},
       "Esc Enter F3",
       Cp("закрыть статистику")},
      {{key::kPgDn}, "PgDn", Cp("страница 2: календарь, дни подряд с целью, выученные")},
      {{key::kPgUp}, "PgUp", Cp("страница 1: карточки, прогноз, слабые эмоции, пиявки")},
      {{key::kTab, key::kShiftTab}, "Tab", Cp("другая страница")},
      {{key::F(8)}, "F8", Cp("отложенные карточки: вернуть в повторение")},
      HelpKey(),
  };
  return keys;
}

// Runs the window until a closing key is pressed. `stats` is read again each time the second page
// opens, so it must stay alive for the whole call.
void REVIEW_STATS(Program& program, const learning::LearnerStats& stats,
                  const std::function<std::string(const std::string&)>& affect_name,
                  const std::function<void()>& suspended) {
  // Indexes into the rows of ReviewStatsKeys, in the same order; the help row at the end has no
  // name here.
  enum Row { kClose, kSecondPage, kFirstPage, kOtherPage, kSuspended };
  const KeyTable& keys = ReviewStatsKeys();
  Screen& screen = program.screen;
  Window window = screen.Open(StatsScreen());
  screen.HideCursor();
  SetKeyHelp(screen, Cp("Статистика ученика"), keys);
  ShowStats(screen, stats, affect_name);
  // Also serves as the record of which page is shown: it holds a window only while the second page
  // is up. Being declared after `window`, it is destroyed first on return, so the upper page goes
  // before the lower.
  std::optional<Window> second;  // the second page, over the first
  for (;;) {
    const key::Code code = screen.ReadKey();
    if (Lists(keys[kClose], code)) return;
    // Tab counts as PgDn on the first page and as PgUp on the second, so at most one of the two
    // flags is set for it.
    const bool to_second =
        Lists(keys[kSecondPage], code) || (Lists(keys[kOtherPage], code) && !second);
    const bool to_first =
        Lists(keys[kFirstPage], code) || (Lists(keys[kOtherPage], code) && second);
    // PgDn on the second page and PgUp on the first fail these tests and fall through to the beep.
    if (to_second && !second) {
      // The page has to be opened before ShowCalendar writes to its fields. It is made and filled
      // anew on each visit.
      second.emplace(screen.Open(CalendarScreen()));
      SetKeyHelp(screen, Cp("Статистика ученика"), keys);
      ShowCalendar(screen, stats);
    } else if (to_first && second) {
      second.reset();
    } else if (Lists(keys[kSuspended], code) && suspended) {
      // Reached only when a function was given; with the default empty one F8 beeps, and calling
      // it would throw.
      suspended();
    } else {
      screen.Beep();
    }
  }
}

}  // namespace veska
