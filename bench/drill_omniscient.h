// The omniscient arm of the drill simulation: a scheduler that reads the learner's true
// memory, the yardstick of the others. Each day it shows the day's budget of distinct
// cards whose showing raises the learner's expected recall the most, summed over the
// mornings of the next `horizon` days (Learner::GainOfShowing). The cards of a learner
// are independent, so each card's gain is taken once a day, at the sitting's start, and
// the best are shown, the most gain first; a card never shown counts like any other (its
// showing lifts it from recall 0 to its first curve), at most `new_cap` of them a day
// when there is a cap.
#pragma once

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "drill_learners.h"

namespace veska::bench::drill {

inline constexpr std::array<int, 4> kOmniscientHorizons = {1, 3, 7, 30};  // days

// The cards to show on day `day` (index), a sitting that starts at `time` (days).
inline std::vector<int> OmniscientChoice(const Learner& learner, int day, double time, int horizon,
                                         int budget, std::optional<int> new_cap) {
  std::vector<double> mornings(horizon);
  for (int ahead = 0; ahead < horizon; ++ahead) mornings[ahead] = day + 1 + ahead;
  struct Gain {
    double gain;
    int card;
  };
  std::vector<Gain> gains;
  gains.reserve(kCards);
  for (int card = 0; card < kCards; ++card) {
    gains.push_back({learner.GainOfShowing(card, time, mornings), card});
  }
  // Equal gains (new cards of one kind) keep the list's order: phrase by phrase.
  std::stable_sort(gains.begin(), gains.end(),
                   [](const Gain& a, const Gain& b) { return a.gain > b.gain; });
  std::vector<int> chosen;
  int unseen = 0;
  for (const Gain& gain : gains) {
    if (static_cast<int>(chosen.size()) >= budget) break;
    if (!learner.Seen(gain.card)) {
      if (new_cap && unseen >= *new_cap) continue;
      ++unseen;
    }
    chosen.push_back(gain.card);
  }
  return chosen;
}

}  // namespace veska::bench::drill
