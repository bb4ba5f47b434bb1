/*
 * Computes how a review changes a card's memory and when the next one is due. Preview runs all
 * four grades: Initial for a new card, otherwise Next, which feeds the recall at review time to
 * StabilityAfter; Interval then turns each stability into days. The constructor derives the
 * curve's constants once, and the other methods only read them.
 */
#include "learning/fsrs.h"

#include <algorithm>
#include <cmath>

namespace veska::learning {
namespace {

constexpr double kMinStability = 0.001;
constexpr double kMaxStability = 36500;

// Rounds half up, as JavaScript's Math.round does also for negative values.
double Round8(double value) { return std::floor(value * 1e8 + 0.5) / 1e8; }

}  // namespace

Fsrs::Fsrs(const FsrsParameters& parameters) : parameters_(parameters) {
  decay_ = -parameters_.w[20];
  // Chosen so that recall is 0.9 when the elapsed days equal the stability.
  factor_ = Round8(std::exp(std::log(0.9) / decay_) - 1);
  // Inverts the curve for the desired retention: stability times this is the day recall falls to
  // it, so at 0.9 it is about 1.
  interval_modifier_ = Round8((std::pow(parameters_.desired_retention, 1 / decay_) - 1) / factor_);
}

double Fsrs::Retrievability(const MemoryState& memory, double elapsed_days) const {
  if (memory.stability <= 0) return 0;
  return Round8(std::pow(1 + factor_ * elapsed_days / memory.stability, decay_));
}

// Not clamped: the mean reversion of the difficulty aims at the easy grade's value, which
// lies below 1 with the default weights.
double Fsrs::InitialDifficulty(Grade grade) const {
  const auto& w = parameters_.w;
  return Round8(w[4] - std::exp((static_cast<int>(grade) - 1) * w[5]) + 1);
}

MemoryState Fsrs::Initial(Grade grade) const {
  const double stability = std::max(parameters_.w[static_cast<int>(grade) - 1], 0.1);
  return {stability, std::clamp(InitialDifficulty(grade), 1.0, 10.0)};
}

double Fsrs::NextDifficulty(double difficulty, Grade grade) const {
  const auto& w = parameters_.w;
  const double delta = -w[6] * (static_cast<int>(grade) - 3);
  // The step shrinks as the difficulty nears 10: full at 1, none at 10. With default weights,
  // Again at 5 gives 5 + 6.0388 * 5 / 9, about 8.35.
  const double damped = difficulty + Round8(delta * (10 - difficulty) / 9);
  const double easy_initial = InitialDifficulty(Grade::kEasy);
  return std::clamp(Round8(w[7] * easy_initial + (1 - w[7]) * damped), 1.0, 10.0);
}

double Fsrs::StabilityAfter(const MemoryState& memory, double r, Grade grade) const {
  const auto& w = parameters_.w;
  const double s = memory.stability;
  const double d = memory.difficulty;
  if (grade == Grade::kAgain) {
    double forgotten = Round8(std::clamp(
        w[11] * std::pow(d, -w[12]) * (std::pow(s + 1, w[13]) - 1) * std::exp((1 - r) * w[14]),
        kMinStability, kMaxStability));
    // A lapse never raises the stability.
    return std::clamp(Round8(s), kMinStability, forgotten);
  }
  const double hard_penalty = grade == Grade::kHard ? w[15] : 1;
  const double easy_bonus = grade == Grade::kEasy ? w[16] : 1;
  // At r = 1 the growth term is zero and the stability stays; with the default weights, a lower
  // recall brings a larger gain.
  return Round8(
      std::clamp(s * (1 + std::exp(w[8]) * (11 - d) * std::pow(s, -w[9]) *
                              (std::exp((1 - r) * w[10]) - 1) * hard_penalty * easy_bonus),
                 kMinStability, kMaxStability));
}

MemoryState Fsrs::Next(const MemoryState& memory, int elapsed_days, Grade grade) const {
  const double r = Retrievability(memory, elapsed_days);
  return {StabilityAfter(memory, r, grade), NextDifficulty(memory.difficulty, grade)};
}

int Fsrs::Interval(double stability) const {
  const double days = std::floor(stability * interval_modifier_ + 0.5);
  // Bounded as a double before the cast, so a huge value cannot overflow int; the maximum is
  // applied last and wins over the one-day floor.
  return static_cast<int>(std::min<double>(std::max(1.0, days), parameters_.maximum_interval));
}

std::array<Outcome, 4> Fsrs::Preview(const std::optional<MemoryState>& memory,
                                     int elapsed_days) const {
  std::array<Outcome, 4> outcomes;
  for (Grade grade : kGrades) {
    Outcome& outcome = outcomes[GradeIndex(grade)];
    outcome.memory = memory ? Next(*memory, elapsed_days, grade) : Initial(grade);
    outcome.interval_days = Interval(outcome.memory.stability);
  }
  int& again = outcomes[0].interval_days;
  int& hard = outcomes[1].interval_days;
  int& good = outcomes[2].interval_days;
  int& easy = outcomes[3].interval_days;
  // The order matters, as each line builds on the one before. A new card under the default
  // parameters has raw intervals 1, 1, 2, 8 and leaves with 1, 2, 3, 8; the stabilities are not
  // touched.
  again = std::min(again, hard);
  hard = std::max(hard, again + 1);
  good = std::max(good, hard + 1);
  easy = std::max(easy, good + 1);
  // Keeping the grades apart may push the longest intervals one day past the maximum.
  for (Outcome& outcome : outcomes) {
    outcome.interval_days = std::min(outcome.interval_days, parameters_.maximum_interval);
  }
  return outcomes;
}

}  // namespace veska::learning
