// The simulated learners of the drill simulation: the true memory of each of the 828
// cards (414 phrases in both directions), which no arm ever sees; an arm only shows cards
// and reads the grades. Every learner draws its own parameters and per-card difficulties
// from its seed, then one random number per showing (recalled or not) and one more for the
// grade of a recalled card; the random draw takes its phrase jumps from the same generator.
//
// Four kinds of memory:
//   - the FSRS-6 kind: every one of the 21 weights (the decay included) moved by up to
//     30 % for each seed, and a fixed difficulty of each card drawn at random (1..10);
//   - a forgetting curve of another shape (power law of decay 0.5), the same kind of
//     random difficulty (1.5..9.5) and moved growth weights; same-day repeats either do
//     nothing or consolidate a little as FSRS-6's same-day weights say;
//   - an activation model after Pavlik and Anderson's ACT-R account of the spacing
//     effect, of no FSRS family at all. Every showing (asked, then answered) lays down a
//     trace that fades as a power of its age; the card's activation is the log of the
//     summed traces, m(t) = ln sum_k (a_k + 1)^-d_k with a_k the trace's age in seconds;
//     recall is the logistic p = 1 / (1 + exp(-(m - tau) / s)) of the activation above the
//     card's threshold tau. A trace's decay is fixed when it is laid down from the
//     activation of that moment, d_k = alpha + c * exp(m(t_k)) (the first one: alpha), so
//     a showing while the card is still fresh fades fast: massed repeats help less than
//     spaced ones, and the more a card is known the less one more showing adds. Defaults
//     alpha 0.16, c 0.26, s 0.3; for each seed alpha and c are moved by one factor of up
//     to 30 % (the decay as a whole) and s by another (moving them apart gives learners
//     whose well-spaced cards stay below 75 % a day later). The threshold of a card is the
//     activation of a single day-old trace (so a middling card is recalled half the time a
//     day after it was first shown) plus its own difficulty offset drawn evenly from
//     -0.45..0.45. Recall a minute after a showing is about 0.98. Whether the card was
//     recalled does not matter to the trace: the answer is always shown afterwards.
//     ActivationLearner::PrintCalibration prints its curves (recall 1 minute to 30 days
//     after 1, 2, 4 and 8 spaced showings and after 4 massed ones) so a reader can judge it.
// A card never shown is recalled with probability 0; its first showing teaches it.
//
// Every learner also answers a what-if without moving its memory or drawing a random
// number (GainOfShowing): how much showing a card now would raise its expected recall
// on later mornings. The omniscient arm of the bench chooses its cards by it.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "learning/fsrs.h"

namespace veska::bench::drill {

inline constexpr int kPhrases = 414;
inline constexpr int kCards = kPhrases * 2;

enum class Memory {
  kFsrsMoved,           // FSRS-6 equations, all weights moved, own difficulty
  kPowerLaw,            // decay 0.5; a same-day repeat leaves the memory as it is
  kPowerLawRepeatsAdd,  // decay 0.5; a same-day repeat moves it as FSRS-6's same-day weights
  kActivation,          // ACT-R activation: summed power-law traces, spacing-dependent decay
};
inline constexpr std::array<Memory, 4> kMemories = {
    Memory::kFsrsMoved, Memory::kPowerLaw, Memory::kPowerLawRepeatsAdd, Memory::kActivation};

inline const char* MemoryName(Memory memory) {
  switch (memory) {
    case Memory::kFsrsMoved:
      return "FSRS-6 kind, all 21 weights (decay included) moved by up to 30 %, own random "
             "difficulty per card";
    case Memory::kPowerLaw:
      return "power law of decay 0.5, own random difficulty, same-day repeats do nothing";
    case Memory::kPowerLawRepeatsAdd:
      return "power law of decay 0.5, own random difficulty, same-day repeats consolidate";
    case Memory::kActivation:
      return "activation model (summed power-law traces, decay set by the activation when "
             "shown), own threshold per card; no FSRS family";
  }
  return "";
}

inline const char* MemoryShortName(Memory memory) {
  switch (memory) {
    case Memory::kFsrsMoved:
      return "FSRS-6 kind";
    case Memory::kPowerLaw:
      return "power law";
    case Memory::kPowerLawRepeatsAdd:
      return "power law+";
    case Memory::kActivation:
      return "activation";
  }
  return "";
}

struct Asked {
  bool recalled = false;
  double recall = 0;  // the probability of recall when asked
};

class Learner {
 public:
  virtual ~Learner() = default;

  // Probability of recalling `card` at `time` (days).
  virtual double Recall(int card, double time) const = 0;
  virtual bool Seen(int card) const = 0;
  // Asks the card at `time` (days); the card is then shown with its answer, and the
  // memory moves.
  virtual Asked Review(int card, double time) = 0;
  // What a showing of `card` at `time` would do, the memory left as it is and no random
  // number drawn: the sum over `mornings` (times after `time`, days) of the card's
  // expected recall if it were shown then, less its recall if it were not. A stability
  // learner averages the two outcomes, recalled (with the card's recall at `time`) or
  // not; an activation learner's trace does not depend on the outcome.
  virtual double GainOfShowing(int card, double time, std::span<const double> mornings) const = 0;

  // The grade the learner gives: 1 when not recalled; else mostly 3, sometimes 2, and 4
  // for some of the cards that were nearly sure.
  learning::Grade GradeFor(const Asked& asked) {
    if (!asked.recalled) return learning::Grade::kAgain;
    const double toss = Uniform(0, 1);
    if (toss < 0.15) return learning::Grade::kHard;
    if (asked.recall > 0.95 && toss > 0.7) return learning::Grade::kEasy;
    return learning::Grade::kGood;
  }

  // The sum of the recall of all cards at `time`, an unseen card counting 0.
  double RecallSum(double time) const {
    double sum = 0;
    for (int card = 0; card < kCards; ++card) sum += Recall(card, time);
    return sum;
  }
  int CardsAtLeast(double time, double recall) const {
    int count = 0;
    for (int card = 0; card < kCards; ++card) count += Recall(card, time) >= recall;
    return count;
  }
  int Unseen() const {
    int count = 0;
    for (int card = 0; card < kCards; ++card) count += !Seen(card);
    return count;
  }

  std::mt19937& random() { return random_; }

 protected:
  explicit Learner(unsigned seed) : random_(seed) {}
  double Uniform(double from, double to) {
    return std::uniform_real_distribution<double>(from, to)(random_);
  }

 private:
  std::mt19937 random_;
};

// The FSRS-6 kind and the two power laws: one stability per card.
class StabilityLearner : public Learner {
 public:
  StabilityLearner(unsigned seed, Memory memory) : Learner(seed), memory_(memory) {
    const learning::FsrsParameters defaults;
    for (std::size_t i = 0; i < w_.size(); ++i) w_[i] = defaults.w[i] * Uniform(0.7, 1.3);
    decay_ = memory == Memory::kFsrsMoved ? w_[20] : 0.5;
    factor_ = std::pow(0.9, -1 / decay_) - 1;  // 90 % recall at t = S
    const double easiest = memory == Memory::kFsrsMoved ? 1 : 1.5;
    const double hardest = memory == Memory::kFsrsMoved ? 10 : 9.5;
    cards_.resize(kCards);
    for (Card& card : cards_) card.difficulty = Uniform(easiest, hardest);
  }

  double Recall(int index, double time) const override {
    const Card& card = cards_[index];
    if (card.stability <= 0) return 0;
    return RecallAfter(card.stability, time - card.last_time);
  }
  bool Seen(int index) const override { return cards_[index].stability > 0; }

  Asked Review(int index, double time) override {
    Card& card = cards_[index];
    const double r = Recall(index, time);
    const bool recalled = Uniform(0, 1) < r;
    card.stability = StabilityAfter(card, time, r, recalled);
    card.last_time = time;
    return {recalled, r};
  }

  double GainOfShowing(int index, double time, std::span<const double> mornings) const override {
    const Card& card = cards_[index];
    const double r = Recall(index, time);
    const double recalled = StabilityAfter(card, time, r, true);
    const double forgotten = StabilityAfter(card, time, r, false);
    double gain = 0;
    for (double at : mornings) {
      const double shown =
          r * RecallAfter(recalled, at - time) + (1 - r) * RecallAfter(forgotten, at - time);
      gain += shown - Recall(index, at);
    }
    return gain;
  }

 private:
  struct Card {
    double difficulty = 5;  // fixed, 1..10
    double stability = 0;   // days; 0 never seen
    double last_time = 0;   // days
  };

  double RecallAfter(double stability, double elapsed) const {
    return std::pow(1 + factor_ * elapsed / stability, -decay_);
  }

  // The card's stability after a showing at `time`, when its recall was `r`.
  double StabilityAfter(const Card& card, double time, double r, bool recalled) const {
    if (card.stability <= 0) return FirstStability(card);
    if (time - card.last_time < 0.5) {
      return memory_ == Memory::kPowerLaw ? card.stability : SameDayStability(card, recalled);
    }
    if (recalled) {
      return card.stability *
             (1 + std::exp(w_[8]) * (11 - card.difficulty) * std::pow(card.stability, -w_[9]) *
                      (std::exp((1 - r) * w_[10]) - 1));
    }
    const double relearnt = w_[11] * std::pow(card.difficulty, -w_[12]) *
                            (std::pow(card.stability + 1, w_[13]) - 1) * std::exp((1 - r) * w_[14]);
    return std::clamp(relearnt, 0.05, card.stability);
  }

  // The first showing of a card it never saw: the answer learnt once.
  double FirstStability(const Card& card) const {
    if (memory_ == Memory::kFsrsMoved) return w_[0];
    return w_[0] * (1.6 - card.difficulty / 10);
  }
  double SameDayStability(const Card& card, bool recalled) const {
    const double grade = recalled ? 3 : 1;
    double gain = std::exp(w_[17] * (grade - 3 + w_[18])) * std::pow(card.stability, -w_[19]);
    if (recalled) gain = std::max(gain, 1.0);
    return std::max(0.05, card.stability * gain);
  }

  Memory memory_;
  std::array<double, 21> w_{};
  double decay_ = 0.5;
  double factor_ = 0;
  std::vector<Card> cards_;
};

struct ActivationParameters {
  double base_decay = 0.16;    // alpha: the decay of a trace laid on a card not in memory
  double decay_scale = 0.26;   // c: how much a trace's decay grows with the activation then
  double noise = 0.3;          // s: the logistic's scale, in units of activation
  double offset_range = 0.45;  // a card's threshold offset is drawn from -range..range
};

class ActivationLearner : public Learner {
 public:
  ActivationLearner(unsigned seed, ActivationParameters parameters = {})
      : Learner(seed), parameters_(parameters) {
    const double decay_move = Uniform(0.7, 1.3);
    parameters_.base_decay *= decay_move;
    parameters_.decay_scale *= decay_move;
    parameters_.noise *= Uniform(0.7, 1.3);
    const double range = parameters_.offset_range;
    thresholds_.resize(kCards);
    for (double& threshold : thresholds_) {
      threshold = MiddlingThreshold(parameters_) + Uniform(-range, range);
    }
    traces_.resize(kCards);
  }

  double Recall(int card, double time) const override {
    if (traces_[card].empty()) return 0;
    return RecallOf(parameters_, thresholds_[card], Activation(traces_[card], time));
  }
  bool Seen(int card) const override { return !traces_[card].empty(); }

  Asked Review(int card, double time) override {
    const double r = Recall(card, time);
    const bool recalled = Uniform(0, 1) < r;
    Show(parameters_, traces_[card], time);
    return {recalled, r};
  }

  double GainOfShowing(int card, double time, std::span<const double> mornings) const override {
    const std::vector<Trace>& traces = traces_[card];
    const double decay = DecayOfShowing(parameters_, traces, time);
    const double threshold = thresholds_[card];
    double gain = 0;
    for (double at : mornings) {
      const double before = TraceSum(traces, at);
      const double added = std::pow((at - time) * kSecondsPerDay + 1, -decay);
      gain += RecallOf(parameters_, threshold, std::log(before + added));
      if (!traces.empty()) gain -= RecallOf(parameters_, threshold, std::log(before));
    }
    return gain;
  }

  // The threshold of a card without offset: the activation of one trace a day old.
  static double MiddlingThreshold(const ActivationParameters& parameters) {
    return -parameters.base_decay * std::log(kSecondsPerDay + 1);
  }

  // Prints, with the default parameters and a middling card, the recall 1 minute and 1,
  // 7 and 30 days after the last of 1, 2, 4 or 8 showings spaced days apart and of 4
  // showings a minute apart.
  static void PrintCalibration() {
    const ActivationParameters parameters;
    const double threshold = MiddlingThreshold(parameters);
    struct Schedule {
      const char* name;
      std::vector<double> days;
    };
    const double minute = 1.0 / 1440;
    const std::array<Schedule, 5> schedules = {{
        {"1 showing", {0}},
        {"2 (days 0, 1)", {0, 1}},
        {"4 (days 0, 1, 4, 11)", {0, 1, 4, 11}},
        {"8 (to day 235)", {0, 1, 4, 11, 25, 55, 115, 235}},
        {"4 massed (1 min apart)", {0, minute, 2 * minute, 3 * minute}},
    }};
    std::printf(
        "  activation learner (default parameters, a middling card): recall 1 min / 1 / 7 "
        "/ 30 days after the last showing:\n   ");
    for (const Schedule& schedule : schedules) {
      std::vector<Trace> traces;
      for (double day : schedule.days) Show(parameters, traces, day);
      std::printf(" %s:", schedule.name);
      for (double after : {minute, 1.0, 7.0, 30.0}) {
        const double time = schedule.days.back() + after;
        std::printf(" %.2f", RecallOf(parameters, threshold, Activation(traces, time)));
      }
      std::printf(";");
    }
    std::printf("\n");
  }

 private:
  struct Trace {
    double time;   // days
    double decay;  // fixed when laid down
  };
  static constexpr double kSecondsPerDay = 86400;

  // exp(m(time)): the traces summed.
  static double TraceSum(const std::vector<Trace>& traces, double time) {
    double sum = 0;
    for (const Trace& trace : traces) {
      sum += std::pow((time - trace.time) * kSecondsPerDay + 1, -trace.decay);
    }
    return sum;
  }
  static double Activation(const std::vector<Trace>& traces, double time) {
    return std::log(TraceSum(traces, time));
  }
  static double RecallOf(const ActivationParameters& parameters, double threshold,
                         double activation) {
    return 1 / (1 + std::exp(-(activation - threshold) / parameters.noise));
  }
  // The decay of a trace laid down at `time`.
  static double DecayOfShowing(const ActivationParameters& parameters,
                               const std::vector<Trace>& traces, double time) {
    double decay = parameters.base_decay;
    if (!traces.empty()) decay += parameters.decay_scale * TraceSum(traces, time);
    return decay;
  }
  static void Show(const ActivationParameters& parameters, std::vector<Trace>& traces,
                   double time) {
    traces.push_back({time, DecayOfShowing(parameters, traces, time)});
  }

  ActivationParameters parameters_;
  std::vector<double> thresholds_;
  std::vector<std::vector<Trace>> traces_;
};

inline std::unique_ptr<Learner> MakeLearner(unsigned seed, Memory memory) {
  if (memory == Memory::kActivation) return std::make_unique<ActivationLearner>(seed);
  return std::make_unique<StabilityLearner>(seed, memory);
}

}  // namespace veska::bench::drill
