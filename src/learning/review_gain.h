// What a review is worth: the recall it is expected to add over the learner's horizon, by
// the learner's memory model. The review picks the card of the highest gain; a card just
// reviewed, or one that will be remembered anyway, gains little.
//
// With R(x) = (1 + f x / S)^-c the recall x days after a review (c = w20,
// f = 0.9^(-1/c) - 1), RecallArea(S, a, b) is the recall summed from day a to day b. A
// review now, t days after the last, at recall p, leaves stability S3 when remembered and
// S1 when forgotten; over a horizon of H days
//   gain = p A(S3, 0.6, 0.6 + H) + (1 - p) A(S1, 0.6, 0.6 + H) - A(S, t + 0.6, t + 0.6 + H)
// (the 0.6 day puts the next look at the memory in the next day's sitting). A new card's
// gain is A(max(w0, 0.1), 0.6, 0.6 + H): its first showing is most often not recalled.
//
// The horizon is the learner's own (learning/gain_horizon.h): a short one favours the
// cards about to be forgotten, a long one the reviews that make a memory last.
#pragma once

#include <array>

#include "learning/fsrs.h"

namespace veska::learning {

// The horizons a learner's gain may sum over, in days: the next morning, three days, a
// week and a month.
inline constexpr std::array<int, 4> kGainHorizons = {1, 3, 7, 30};
inline constexpr int kDefaultHorizonDays = 7;
inline constexpr double kGainOffsetDays = 0.6;
// The gain floor (the least gain worth a review) is given for this horizon and scaled to
// the learner's: a shorter horizon sums fewer days of recall.
inline constexpr double kReferenceHorizonDays = 30;

double RecallArea(const Fsrs& fsrs, double stability, double from_day, double to_day);
double ReviewGain(const Fsrs& fsrs, const MemoryState& memory, double elapsed_days,
                  int horizon_days = kDefaultHorizonDays);
double NewCardGain(const Fsrs& fsrs, int horizon_days = kDefaultHorizonDays);

}  // namespace veska::learning
