// REVIEW_STATS: the statistics window of a learner's review (F3 in REVIEW): the cards
// new, learning and known, the reviews of today, the retention of the last 30 days, a
// bar chart of the cards due in the next 30 days, the weakest affects and the leeches.
// Any of Esc, Enter, F3 or Ctrl-Esc closes it; F8 runs `suspended` (the list of the
// suspended cards), when given.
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

}  // namespace veska
