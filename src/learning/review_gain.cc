#include "learning/review_gain.h"

#include <algorithm>
#include <cmath>

namespace veska::learning {

double RecallArea(const Fsrs& fsrs, double stability, double from_day, double to_day) {
  const double f = fsrs.factor();
  const double e = 1 + fsrs.decay();  // 1 - c
  const double s = std::max(stability, 1e-3);
  return s / (f * e) * (std::pow(1 + f * to_day / s, e) - std::pow(1 + f * from_day / s, e));
}

double ReviewGain(const Fsrs& fsrs, const MemoryState& memory, double elapsed_days,
                  int horizon_days) {
  const double t = std::max(elapsed_days, 0.0);
  const double s = std::max(memory.stability, 1e-3);
  const double p = std::pow(1 + fsrs.factor() * t / s, fsrs.decay());
  const double remembered = fsrs.StabilityAfter(memory, p, Grade::kGood);
  const double forgotten = fsrs.StabilityAfter(memory, p, Grade::kAgain);
  const double a = kGainOffsetDays;
  const double b = kGainOffsetDays + horizon_days;
  return p * RecallArea(fsrs, remembered, a, b) + (1 - p) * RecallArea(fsrs, forgotten, a, b) -
         RecallArea(fsrs, s, t + a, t + b);
}

double NewCardGain(const Fsrs& fsrs, int horizon_days) {
  const double first = std::max(fsrs.parameters().w[0], 0.1);
  return RecallArea(fsrs, first, kGainOffsetDays, kGainOffsetDays + horizon_days);
}

}  // namespace veska::learning
