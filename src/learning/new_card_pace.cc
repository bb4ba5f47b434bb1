#include "learning/new_card_pace.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "learning/review_gain.h"

namespace veska::learning {
namespace {

constexpr int kCandidatePaces[] = {0,  1,  2,  3,  5,  8,   10,  15,  20,  25,
                                   30, 40, 50, 60, 80, 100, 150, 200, 300, 500};
constexpr double kTieShare = 0.001;

struct SimCard {
  MemoryState memory;
  double last_day = 0;  // simulated day of the last review, 0 = today
};

class PaceSimulation {
 public:
  PaceSimulation(const Fsrs& fsrs, std::vector<SimCard> sample, double scale,
                 const PaceOptions& options)
      : fsrs_(fsrs), start_(std::move(sample)), scale_(scale), options_(options) {}

  // The expected recall summed over all simulated cards and the mornings of the horizon.
  double Run(int pace, int new_left) const {
    double recall = 0;
    std::vector<SimCard> cards = start_;
    // New cards of the sample still unseen; at least one while any is left.
    double pool = std::ceil(new_left * scale_);
    double budget = 0;
    double new_quota = 0;
    std::vector<std::pair<double, std::size_t>> ranked;
    for (int day = 0; day < options_.horizon_days; ++day) {
      budget += options_.goal * scale_;
      new_quota += pace * scale_;
      const double met = std::floor(std::min({new_quota, pool, budget}));
      for (int k = 0; k < static_cast<int>(met); ++k) cards.push_back({FirstShowing(), 1.0 * day});
      new_quota -= met;
      pool -= met;
      budget -= met;
      ranked.clear();
      for (std::size_t i = 0; i < cards.size(); ++i) {
        if (cards[i].last_day >= day) continue;
        const double gain =
            ReviewGain(fsrs_, cards[i].memory, day - cards[i].last_day, options_.gain_horizon_days);
        if (gain >= options_.gain_floor) ranked.emplace_back(gain, i);
      }
      const auto reviews = static_cast<std::size_t>(std::min<double>(budget, ranked.size()));
      std::partial_sort(ranked.begin(), ranked.begin() + reviews, ranked.end(),
                        [](const auto& a, const auto& b) { return a.first > b.first; });
      for (std::size_t k = 0; k < reviews; ++k) Review(cards[ranked[k].second], day);
      budget -= std::floor(budget);  // a day's unused reviews are not kept for the next
      for (const SimCard& card : cards) {
        recall += fsrs_.Retrievability(card.memory, day + 1 - card.last_day);
      }
    }
    return recall;
  }

 private:
  MemoryState FirstShowing() const { return fsrs_.Review(std::nullopt, 0, Grade::kAgain).memory; }

  // The review's expected outcome: the memory of the remembered and of the forgotten
  // card, weighed by the recall probability (a smooth stand-in for drawing the outcome,
  // so that a few cards plan as steadily as many).
  void Review(SimCard& card, int day) const {
    const int elapsed = static_cast<int>(day - card.last_day);
    const double p = fsrs_.Retrievability(card.memory, elapsed);
    const auto outcomes = fsrs_.Preview(card.memory, elapsed);
    const MemoryState& remembered = outcomes[GradeIndex(Grade::kGood)].memory;
    const MemoryState& forgotten = outcomes[GradeIndex(Grade::kAgain)].memory;
    card.memory = {p * remembered.stability + (1 - p) * forgotten.stability,
                   p * remembered.difficulty + (1 - p) * forgotten.difficulty};
    card.last_day = day;
  }

  const Fsrs& fsrs_;
  std::vector<SimCard> start_;
  double scale_;
  PaceOptions options_;
};

}  // namespace

int PlanNewCardsPerDay(const Fsrs& fsrs, std::span<const PaceCard> introduced, int new_left,
                       std::int64_t today, const PaceOptions& options) {
  if (new_left <= 0 || options.goal <= 0) return 0;
  const std::size_t sample_size =
      std::min(introduced.size(), static_cast<std::size_t>(std::max(options.sample_cards, 1)));
  std::vector<SimCard> sample;
  sample.reserve(sample_size);
  for (std::size_t k = 0; k < sample_size; ++k) {
    const PaceCard& card = introduced[k * introduced.size() / sample_size];
    sample.push_back({card.memory, static_cast<double>(card.last_day - today)});
  }
  const double scale = introduced.empty() ? 1.0 : 1.0 * sample_size / introduced.size();
  const PaceSimulation simulation(fsrs, std::move(sample), scale, options);

  std::vector<std::pair<int, double>> results;
  double best = -1;
  for (int pace : kCandidatePaces) {
    if (pace > options.goal || pace > new_left) break;
    const double recall = simulation.Run(pace, new_left);
    results.emplace_back(pace, recall);
    best = std::max(best, recall);
  }
  const int fastest = std::min(options.goal, new_left);
  if (results.empty() || results.back().first < fastest) {
    results.emplace_back(fastest, simulation.Run(fastest, new_left));
    best = std::max(best, results.back().second);
  }
  // No new cards at all only when that is plainly best: a last few cards add too little
  // to a large collection's recall to stand out, and must not wait for ever.
  const bool zero_best = results.front().second >= best;
  for (const auto& [pace, recall] : results) {
    if (pace == 0 && !zero_best) continue;
    if (recall >= best * (1 - kTieShare)) return pace;
  }
  return results.back().first;
}

}  // namespace veska::learning
