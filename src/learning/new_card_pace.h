// How many new cards a day the learner's daily goal can sustain.
//
// Each new card costs reviews later; too many a day and the goal no longer holds the
// cards already met, too few and the learner runs out of things to learn. The pace is
// chosen by simulating the learner's own memory model (its fitted weights) for four
// weeks ahead at a few candidate paces: each simulated day first meets the pace's new
// cards, then spends the rest of the goal on the cards of the highest gain
// (learning/review_gain.h) down to the gain floor, each review leaving the memory the
// model expects (remembered and forgotten weighed by the recall). The pace that keeps the
// most expected recall, summed over all cards and the mornings of the four weeks, wins;
// of paces within a thousandth of the best, the slowest, as it leaves the lightest load
// behind; no new cards at all only when no pace keeps more.
//
// A large collection is simulated on an even sample of its cards, with the goal and the
// pace scaled to the sample, so that planning costs the same for 800 cards as for 200 000.
#pragma once

#include <cstdint>
#include <span>

#include "learning/fsrs.h"

namespace veska::learning {

struct PaceCard {
  MemoryState memory;
  std::int64_t last_day = 0;  // local day of the review that last moved the memory
};

struct PaceOptions {
  int goal = 80;               // answers a day
  double gain_floor = 0.25;    // a review gaining less is not made
  int gain_horizon_days = 30;  // the horizon of the reviews' gains (learning/review_gain.h)
  int horizon_days = 28;
  int sample_cards = 512;  // introduced cards simulated at most
};

// New cards a day from `today` on, for a learner with the `introduced` cards and
// `new_left` cards never shown.
int PlanNewCardsPerDay(const Fsrs& fsrs, std::span<const PaceCard> introduced, int new_left,
                       std::int64_t today, const PaceOptions& options = {});

}  // namespace veska::learning
