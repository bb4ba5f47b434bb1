// What a review is worth: the recall it is expected to add over the coming month, by the
// learner's memory model. The review picks the card of the highest gain; a card just
// reviewed, or one that will be remembered anyway, gains little.
//
// With R(x) = (1 + f x / S)^-c the recall x days after a review (c = w20,
// f = 0.9^(-1/c) - 1), RecallArea(S, a, b) is the recall summed from day a to day b. A
// review now, t days after the last, at recall p, leaves stability S3 when remembered and
// S1 when forgotten:
//   gain = p A(S3, 0.6, 30.6) + (1 - p) A(S1, 0.6, 30.6) - A(S, t + 0.6, t + 30.6)
// (the 0.6 day puts the next look at the memory in the next day's sitting). A new card's
// gain is A(max(w0, 0.1), 0.6, 30.6): its first showing is most often not recalled.
#pragma once

#include "learning/fsrs.h"

namespace veska::learning {

inline constexpr int kDefaultHorizonDays = 30;
inline constexpr double kGainHorizonDays = kDefaultHorizonDays;
inline constexpr double kGainOffsetDays = 0.6;

double RecallArea(const Fsrs& fsrs, double stability, double from_day, double to_day);
double ReviewGain(const Fsrs& fsrs, const MemoryState& memory, double elapsed_days);
double NewCardGain(const Fsrs& fsrs);

}  // namespace veska::learning
