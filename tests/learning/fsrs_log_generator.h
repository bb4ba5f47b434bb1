// Review logs of simulated learners whose memory follows FSRS-6 with known weights, for the
// optimizer's tests, its comparison with the reference optimizer and its benchmark.
//
// Each card is met on one of the first `intro_days` days and then reviewed until day `days`:
// on the due day the scheduler gives with the default weights (what the trainer asks before
// any fit), or, for a share of the reviews, after that interval stretched or shrunk by a
// factor of up to 3 either way. The learner recalls with the probability its own memory
// (the true weights) gives and grades a recall hard, good or easy at fixed odds; the first
// grade is drawn at the odds `first_grades`. The log holds only memory-moving reviews, one
// a day at most, as the trainer's log does.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "learning/fsrs.h"
#include "learning/fsrs_optimizer.h"

namespace veska::learning::testing {

struct SimulatedLearner {
  FsrsWeights truth = FsrsParameters{}.w;
  int cards = 500;
  int intro_days = 60;
  int days = 365;
  std::array<double, 4> first_grades = {1, 0, 0, 0};  // odds of each first grade
  double off_due_share = 0.5;                         // reviews away from the due day
  std::uint64_t seed = 1;
};

// A uniform draw in [0, 1) that is the same with every standard library.
inline double Uniform(std::mt19937_64& random) {
  return static_cast<double>(random() >> 11) * 0x1.0p-53;
}

inline std::vector<CardHistory> GenerateLog(const SimulatedLearner& learner) {
  FsrsParameters truth_parameters;
  truth_parameters.w = learner.truth;
  const Fsrs memory_model(truth_parameters);
  const Fsrs scheduler;
  std::mt19937_64 random(learner.seed);
  double odds_total = 0;
  for (double odds : learner.first_grades) odds_total += odds;

  std::vector<CardHistory> cards(learner.cards);
  for (CardHistory& card : cards) {
    std::int64_t day = static_cast<std::int64_t>(Uniform(random) * learner.intro_days);
    double toss = Uniform(random) * odds_total;
    int first = 1;
    while (first < 4 && toss >= learner.first_grades[first - 1]) {
      toss -= learner.first_grades[first - 1];
      ++first;
    }
    Grade grade = static_cast<Grade>(first);
    MemoryState truth = memory_model.Review(std::nullopt, 0, grade).memory;
    Outcome planned = scheduler.Review(std::nullopt, 0, grade);
    card.push_back({day, grade});
    while (true) {
      int gap = planned.interval_days;
      if (Uniform(random) < learner.off_due_share) {
        const double stretch = std::exp((2 * Uniform(random) - 1) * std::log(3.0));
        gap = std::max(1, static_cast<int>(std::lround(gap * stretch)));
      }
      if (day + gap > learner.days) break;
      day += gap;
      const bool recalled = Uniform(random) < memory_model.Retrievability(truth, gap);
      const double mood = Uniform(random);
      grade = !recalled     ? Grade::kAgain
              : mood < 0.15 ? Grade::kHard
              : mood > 0.9  ? Grade::kEasy
                            : Grade::kGood;
      truth = memory_model.Review(truth, gap, grade).memory;
      planned = scheduler.Review(planned.memory, gap, grade);
      card.push_back({day, grade});
    }
  }
  return cards;
}

// The default weights, each but w17-w19 scaled by its own factor drawn from
// [1 - spread, 1 + spread] and kept within the bounds.
inline FsrsWeights ScaledWeights(std::uint64_t seed, double spread) {
  std::mt19937_64 random(seed);
  FsrsWeights w = FsrsParameters{}.w;
  for (int i = 0; i < 21; ++i) {
    const double factor = 1 + spread * (2 * Uniform(random) - 1);
    if (i >= 17 && i <= 19) continue;
    w[i] = std::clamp(w[i] * factor, kWeightLower[i], kWeightUpper[i]);
  }
  return w;
}

inline int ReviewCount(const std::vector<CardHistory>& cards) {
  int reviews = 0;
  for (const CardHistory& card : cards) reviews += static_cast<int>(card.size());
  return reviews;
}

}  // namespace veska::learning::testing
