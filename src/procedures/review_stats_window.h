// REVIEW_STATS: the statistics window of a learner's review (F3 in REVIEW): the cards
// new, learning and known, the reviews of today, the retention of the last 30 days, a
// bar chart of the cards due in the next 30 days, the weakest affects and the leeches.
// PgDn (or Tab) shows its second page: the calendar of the last 12 weeks (a cell a day,
// shaded by the day's answers, a full block for the goal reached), the days in a row
// with the goal reached and the known cards at the end of each of those weeks as a
// chart; PgUp (or Tab) goes back. Any of Esc, Enter, F3 or Ctrl-Esc closes it.
// F8 runs `suspended` (the list of the suspended cards), when given.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "learning/review_stats.h"
#include "patterns/key_help.h"
#include "patterns/program.h"

namespace veska {

// `affect_name` gives the name of an affect code in code page 866 (empty when unknown).
void REVIEW_STATS(Program& program, const learning::LearnerStats& stats,
                  const std::function<std::string(const std::string&)>& affect_name,
                  const std::function<void()>& suspended = {});

// The keys of the statistics window: its first row closes it.
const KeyTable& ReviewStatsKeys();

// The rows of the forecast chart, top row first: `rows` lines of 60 cells, each day a bar
// one cell wide and a gap, in code page 866 block glyphs (a full block for each whole
// row, a lower half block for half a row), scaled so that the busiest day fills the
// chart; a day with any card due shows at least a half block.
std::vector<std::string> ForecastChart(const std::array<int, 30>& forecast, int rows);

// The same for any values: each a bar `bar_width` cells wide, `pitch` cells apart.
std::vector<std::string> BarChart(const std::vector<int>& values, int rows, int bar_width,
                                  int pitch);

// The shade of a calendar day: 0 (no answers), 1 to 3 (░▒▓: the answers in thirds of the
// goal) or 4 (█: the goal reached). A goal of 0 counts as 1.
int CalendarShade(int answers, int goal);

}  // namespace veska
