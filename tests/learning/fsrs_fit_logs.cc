// Generates the review logs of simulated learners and fits our optimizer to them, for the
// comparison with the reference optimizer of the FSRS project (fsrs_fit_oracle.sh).
//
// Prints one JSON object a line for each log:
//   {"name": "...", "truth": [21 weights], "cards": [[[day, grade], ...], ...],
//    "order": [[card, review], ...], "ours": {...}}
// "order" lists every review after a card's first (review >= 1 indexes the card's
// reviews) by day, then card: the reference's items in the order given to it.
//
// The reference prepares items before it evaluates or splits them: the items of a card's
// second review come first, grouped by first grade and by the days to that review, with
// the rare groups left out as outliers (and the card's later items with them), then the
// other items in their order (PreparedOrder). Its evaluateWithTimeSeriesSplits cuts that
// sequence into six equal segments (the last one taking the remainder); the fit on
// segments 0..k predicts segment k + 1, for k = 0..4, and the predictions of the five
// folds are scored together. "ours" holds, over the same split, the held-out figures of
// our fits ("heldout"); the figures of the default weights over the prepared items,
// weighted by recency as the reference's evaluate weighs them (the i-th of n by
// 0.25 + 0.75 (i / (n - 1))^3; "default_recency"), which tells that the preparation is
// the reference's own; and our fit on the whole log.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "learning/fsrs_optimizer.h"
#include "tests/learning/fsrs_log_generator.h"

namespace {

using namespace veska::learning;
using veska::learning::testing::GenerateLog;
using veska::learning::testing::ScaledWeights;
using veska::learning::testing::SimulatedLearner;

struct Item {
  int card;
  int review;  // index in the card's history, >= 1
};

std::vector<Item> TimeOrder(const std::vector<CardHistory>& cards) {
  std::vector<Item> items;
  for (int c = 0; c < static_cast<int>(cards.size()); ++c) {
    for (int k = 1; k < static_cast<int>(cards[c].size()); ++k) items.push_back({c, k});
  }
  std::stable_sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
    return cards[a.card][a.review].day < cards[b.card][b.review].day;
  });
  return items;
}

// The reference's preparation of the items (see the top of the file).
std::vector<Item> PreparedOrder(const std::vector<CardHistory>& cards,
                                const std::vector<Item>& in_time_order) {
  // first grade -> days to the second review -> the items of those cards' second reviews
  std::map<int, std::map<std::int64_t, std::vector<Item>>> groups;
  const auto first_gap = [&](int card) { return cards[card][1].day - cards[card][0].day; };
  const auto first_grade = [&](int card) { return static_cast<int>(cards[card][0].grade); };
  for (const Item& item : in_time_order) {
    if (item.review == 1) groups[first_grade(item.card)][first_gap(item.card)].push_back(item);
  }
  std::vector<Item> prepared;
  std::set<std::pair<int, std::int64_t>> removed;
  for (auto& [grade, by_gap] : groups) {
    std::vector<std::pair<std::int64_t, std::vector<Item>*>> sub_groups;
    std::size_t total = 0;
    for (auto& [gap, items] : by_gap) {
      sub_groups.push_back({gap, &items});
      total += items.size();
    }
    // The smallest groups first, of equal size the shortest gap first.
    std::sort(sub_groups.begin(), sub_groups.end(), [](const auto& a, const auto& b) {
      if (a.second->size() != b.second->size()) return a.second->size() < b.second->size();
      return a.first < b.first;
    });
    std::size_t dropped = 0;
    for (const auto& [gap, items] : sub_groups) {
      if (dropped + items->size() >= std::max<std::size_t>(20, total / 20)) {
        if (items->size() >= 6 && gap <= (grade != 4 ? 100 : 365)) {
          prepared.insert(prepared.end(), items->begin(), items->end());
        } else {
          removed.insert({grade, gap});
        }
      } else {
        dropped += items->size();
        removed.insert({grade, gap});
      }
    }
  }
  for (const Item& item : in_time_order) {
    if (item.review > 1 && !removed.count({first_grade(item.card), first_gap(item.card)})) {
      prepared.push_back(item);
    }
  }
  return prepared;
}

// The reviews of `items[0..end)` with each card's first review: a prefix of each card.
std::vector<CardHistory> Prefix(const std::vector<CardHistory>& cards,
                                const std::vector<Item>& items, std::size_t end) {
  std::vector<int> keep(cards.size(), 0);
  std::vector<int> count(cards.size(), 0);
  for (std::size_t i = 0; i < end; ++i) {
    keep[items[i].card] = std::max(keep[items[i].card], items[i].review + 1);
    ++count[items[i].card];
  }
  std::vector<CardHistory> prefix;
  for (std::size_t c = 0; c < cards.size(); ++c) {
    if (keep[c] == 0) continue;
    if (count[c] != keep[c] - 1) {
      std::fprintf(stderr, "the training items of card %zu are not a prefix of its reviews\n", c);
      std::exit(1);
    }
    prefix.emplace_back(cards[c].begin(), cards[c].begin() + keep[c]);
  }
  return prefix;
}

// Log loss and RMSE(bins) with a weight for each prediction, as the reference weighs them:
// the log loss is the weighted mean; a bin's gap between mean prediction and mean outcome
// is unweighted, the bins are weighed by the sum of their weights.
LogQuality Weighted(const std::vector<RecallPrediction>& predictions,
                    const std::vector<double>& weights) {
  struct Bin {
    double predicted = 0, actual = 0, count = 0, weight = 0;
  };
  std::map<std::array<long, 3>, Bin> bins;
  double loss = 0;
  double total = 0;
  for (std::size_t i = 0; i < predictions.size(); ++i) {
    const RecallPrediction& p = predictions[i];
    const double recall = std::clamp(p.recall, 1e-9, 1 - 1e-9);
    loss += weights[i] * (p.recalled ? -std::log(recall) : -std::log1p(-recall));
    total += weights[i];
    Bin& bin = bins[RmseBinOf(p)];
    bin.predicted += p.recall;
    bin.actual += p.recalled;
    bin.count += 1;
    bin.weight += weights[i];
  }
  double squares = 0;
  for (const auto& [key, bin] : bins) {
    const double gap = (bin.predicted - bin.actual) / bin.count;
    squares += gap * gap * bin.weight;
  }
  return {loss / total, std::sqrt(squares / total), static_cast<int>(predictions.size())};
}

std::vector<RecallPrediction> InOrder(const std::vector<CardHistory>& cards,
                                      const std::vector<Item>& items, const FsrsWeights& w) {
  const std::vector<RecallPrediction> predictions = PredictRecalls(cards, w);
  std::vector<std::size_t> first(cards.size());
  for (std::size_t c = 0, position = 0; c < cards.size(); ++c) {
    first[c] = position;
    position += cards[c].size() - 1;
  }
  std::vector<RecallPrediction> ordered;
  for (const Item& item : items) ordered.push_back(predictions[first[item.card] + item.review - 1]);
  return ordered;
}

LogQuality HeldOut(const std::vector<CardHistory>& cards, const std::vector<Item>& items) {
  constexpr std::size_t kSplits = 5;
  const std::size_t segment = items.size() / (kSplits + 1);
  std::vector<RecallPrediction> held_out;
  for (std::size_t k = 0; k < kSplits; ++k) {
    const std::size_t test_begin = (k + 1) * segment;
    const std::size_t test_end = k + 1 == kSplits ? items.size() : (k + 2) * segment;
    const FitResult fit = Fit(Prefix(cards, items, test_begin), FsrsParameters{}.w);
    const std::vector<RecallPrediction> predictions = InOrder(cards, items, fit.weights);
    held_out.insert(held_out.end(), predictions.begin() + test_begin,
                    predictions.begin() + test_end);
  }
  return Score(held_out);
}

std::string Json(const LogQuality& q) {
  char text[160];
  std::snprintf(text, sizeof text, "{\"log_loss\": %.9g, \"rmse_bins\": %.9g, \"reviews\": %d}",
                q.log_loss, q.rmse_bins, q.reviews);
  return text;
}

std::string Json(const FsrsWeights& w) {
  std::string text = "[";
  for (int i = 0; i < 21; ++i) {
    char number[32];
    std::snprintf(number, sizeof number, "%s%.6g", i ? ", " : "", w[i]);
    text += number;
  }
  return text + "]";
}

void PrintLog(const std::string& name, const SimulatedLearner& learner) {
  const std::vector<CardHistory> cards = GenerateLog(learner);
  const std::vector<Item> in_time_order = TimeOrder(cards);
  const std::vector<Item> items = PreparedOrder(cards, in_time_order);
  std::printf("{\"name\": \"%s\", \"truth\": %s, \"cards\": [", name.c_str(),
              Json(learner.truth).c_str());
  for (std::size_t c = 0; c < cards.size(); ++c) {
    std::printf("%s[", c ? ", " : "");
    for (std::size_t k = 0; k < cards[c].size(); ++k) {
      std::printf("%s[%lld, %d]", k ? ", " : "", static_cast<long long>(cards[c][k].day),
                  static_cast<int>(cards[c][k].grade));
    }
    std::printf("]");
  }
  std::printf("], \"order\": [");
  for (std::size_t i = 0; i < in_time_order.size(); ++i) {
    std::printf("%s[%d, %d]", i ? ", " : "", in_time_order[i].card, in_time_order[i].review);
  }
  const FitResult whole = Fit(cards, FsrsParameters{}.w);
  const std::vector<RecallPrediction> predictions = InOrder(cards, items, FsrsParameters{}.w);
  std::vector<double> recency(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    const double position = static_cast<double>(i) / std::max<double>(items.size() - 1, 1);
    recency[i] = 0.25 + 0.75 * position * position * position;
  }
  // With equal weights the weighted figures are Score's own.
  const LogQuality plain = Weighted(predictions, std::vector<double>(items.size(), 1.0));
  const LogQuality scored = Score(predictions);
  if (std::abs(plain.log_loss - scored.log_loss) > 1e-12 ||
      std::abs(plain.rmse_bins - scored.rmse_bins) > 1e-12) {
    std::fprintf(stderr, "weighted figures disagree with Score\n");
    std::exit(1);
  }
  std::printf(
      "], \"ours\": {\"default\": %s, \"default_recency\": %s, \"heldout\": %s, "
      "\"fit_before\": %s, \"fit_after\": %s, \"fitted\": %s}}\n",
      Json(Evaluate(cards, FsrsParameters{}.w)).c_str(),
      Json(Weighted(predictions, recency)).c_str(), Json(HeldOut(cards, items)).c_str(),
      Json(whole.before).c_str(), Json(whole.after).c_str(), Json(whole.weights).c_str());
}

}  // namespace

int main() {
  struct Log {
    const char* name;
    SimulatedLearner learner;
  };
  auto learner = [](FsrsWeights truth, std::array<double, 4> first_grades, double off_due,
                    int cards, std::uint64_t seed) {
    SimulatedLearner l;
    l.truth = truth;
    l.first_grades = first_grades;
    l.off_due_share = off_due;
    l.cards = cards;
    l.seed = seed;
    return l;
  };
  FsrsWeights forgetful = FsrsParameters{}.w;
  forgetful[8] = 1.2;   // stability grows more slowly
  forgetful[11] = 0.8;  // and falls further after a lapse
  forgetful[20] = 0.45;
  const std::array<double, 4> firsts_failed = {1, 0, 0, 0};
  const std::array<double, 4> firsts_mixed = {0.55, 0.1, 0.3, 0.05};
  const Log logs[] = {
      {"default weights, first grades 1, due days",
       learner(FsrsParameters{}.w, firsts_failed, 0, 300, 1)},
      {"weights +-30% (a), mixed intervals",
       learner(ScaledWeights(11, 0.3), firsts_mixed, 0.5, 400, 2)},
      {"weights +-30% (b), mixed intervals",
       learner(ScaledWeights(12, 0.3), firsts_mixed, 0.5, 500, 3)},
      {"weights +-50%, mixed intervals, first grades 1",
       learner(ScaledWeights(13, 0.5), firsts_failed, 0.5, 450, 4)},
      {"forgetful learner, mixed intervals", learner(forgetful, firsts_mixed, 0.5, 200, 5)},
  };
  for (const Log& log : logs) PrintLog(log.name, log.learner);
  return 0;
}
