// The FSRS-6 memory model and scheduler, pure arithmetic without I/O or clocks.
//
// A card's memory is its stability S (days until recall falls to 90 %) and difficulty D
// (1..10). A review at whole-day distance t with grade 1..4 moves the memory and gives
// the next interval in whole days (1..maximum_interval, no fuzz). A new card has no
// memory; its first review gives the initial one. The arithmetic rounds to 8 decimals at
// the same points as the reference implementation ts-fsrs 5 (with short-term steps and
// fuzz off), so both agree exactly on stabilities, difficulties and intervals.
//
// Same-day reviews are the caller's business: this model is only asked once per card and
// day (see learning/card.h).
#pragma once

#include <array>
#include <optional>

namespace veska::learning {

enum class Grade : int { kAgain = 1, kHard = 2, kGood = 3, kEasy = 4 };
inline constexpr std::array<Grade, 4> kGrades = {Grade::kAgain, Grade::kHard, Grade::kGood,
                                                 Grade::kEasy};
inline int GradeIndex(Grade grade) { return static_cast<int>(grade) - 1; }

struct MemoryState {
  double stability = 0;   // days
  double difficulty = 0;  // 1..10
  bool operator==(const MemoryState&) const = default;
};

struct FsrsParameters {
  // The 21 published default weights of FSRS-6.
  std::array<double, 21> w = {0.212,  1.2931, 2.3065, 8.2956, 6.4133, 0.8334, 3.0194,
                              0.001,  1.8722, 0.1666, 0.796,  1.4835, 0.0614, 0.2629,
                              1.6483, 0.6014, 1.8729, 0.5425, 0.0912, 0.0658, 0.1542};
  double desired_retention = 0.9;  // (0, 1]
  int maximum_interval = 36500;    // days
};

// The memory after a review and the days until the next one.
struct Outcome {
  MemoryState memory;
  int interval_days = 0;
};

class Fsrs {
 public:
  explicit Fsrs(const FsrsParameters& parameters = {});

  // Probability of recall `elapsed_days` after the last review.
  double Retrievability(const MemoryState& memory, double elapsed_days) const;

  // The outcome of each grade (index GradeIndex) for a card with `memory` (nullopt: a new
  // card) reviewed `elapsed_days` whole days after its last review. The intervals keep
  // the grades apart: again <= hard < good < easy, below the maximum interval.
  std::array<Outcome, 4> Preview(const std::optional<MemoryState>& memory, int elapsed_days) const;
  Outcome Review(const std::optional<MemoryState>& memory, int elapsed_days, Grade grade) const {
    return Preview(memory, elapsed_days)[GradeIndex(grade)];
  }

  // The stability after a review graded `grade` at retrievability `retrievability`.
  double StabilityAfter(const MemoryState& memory, double retrievability, Grade grade) const;
  // The forgetting curve's decay (-w20) and factor: R(t) = (1 + factor * t / S)^decay.
  double decay() const { return decay_; }
  double factor() const { return factor_; }

  const FsrsParameters& parameters() const { return parameters_; }

 private:
  double InitialDifficulty(Grade grade) const;
  MemoryState Initial(Grade grade) const;
  MemoryState Next(const MemoryState& memory, int elapsed_days, Grade grade) const;
  double NextDifficulty(double difficulty, Grade grade) const;
  int Interval(double stability) const;

  FsrsParameters parameters_;
  double decay_;
  double factor_;
  double interval_modifier_;
};

}  // namespace veska::learning
