// Fits the FSRS-6 weights to one learner's own review log, pure arithmetic without I/O.
//
// The log is the reviews that moved each card's memory (learning/card.h: the first review
// of a card on each local day), card by card in order. Every review after a card's first
// is a prediction of the model: the recall it expected after the days since the card's
// previous review, against the outcome "grade > 1". Evaluate measures how well weights
// predict a log (mean log loss, and the RMSE over bins of the FSRS benchmark); Fit finds the
// weights of greatest likelihood under a prior that pulls each weight towards its default,
// within the published bounds of each weight.
//
// The model is the scheduler's (learning/fsrs.h) without its rounding to 8 decimals, so a
// predicted recall agrees with Fsrs::Retrievability after the same reviews to about 1e-8.
// The same-day weights w17-w19 never move: the scheduler leaves same-day repeats out.
//
// Use (the caller keeps the weights it already has unless the fit is better):
//   FitResult fit = Fit(cards, current_weights);
//   if (fit.better) current_weights = fit.weights;   // fit.before / fit.after: the figures
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "learning/fsrs.h"

namespace veska::learning {

using FsrsWeights = std::array<double, 21>;

// The published bounds of each FSRS-6 weight, and the spread of each across learners
// around its default (FsrsParameters::w), which sets the strength of the prior.
inline constexpr FsrsWeights kWeightLower = {0.001, 0.001, 0.001, 0.001, 1.0,   0.001, 0.001,
                                             0.001, 0.0,   0.0,   0.001, 0.001, 0.001, 0.001,
                                             0.0,   0.0,   1.0,   0.0,   0.0,   0.0,   0.1};
inline constexpr FsrsWeights kWeightUpper = {100.0, 100.0, 100.0, 100.0, 10.0, 4.0,  4.0,
                                             0.75,  4.5,   0.8,   3.5,   5.0,  0.25, 0.9,
                                             4.0,   1.0,   6.0,   2.0,   2.0,  0.8,  0.8};
inline constexpr FsrsWeights kWeightSpread = {6.43, 9.66, 17.58, 27.85, 0.57, 0.28, 0.6,
                                              0.12, 0.39, 0.18,  0.33,  0.3,  0.09, 0.16,
                                              0.57, 0.25, 1.03,  0.31,  0.32, 0.14, 0.27};

// One review that moved a card's memory. A card's reviews come in order of their days;
// one on the same day as the review before it, or earlier, is left out like a repeat,
// and so is one with a grade outside 1..4.
struct MemoryReview {
  std::int64_t day = 0;  // local day
  Grade grade = Grade::kGood;
};
using CardHistory = std::vector<MemoryReview>;

// The model's expectation for one review after a card's first, and what it is binned by.
struct RecallPrediction {
  double recall = 0;       // predicted probability of recall
  bool recalled = false;   // the grade was above 1
  int elapsed_days = 0;    // since the card's previous review
  int review_number = 0;   // 1 for a card's second review, 2 for its third, ...
  int earlier_lapses = 0;  // of the card's reviews before this one but its first, graded 1
};

// The predictions of every review after a card's first, card by card in their order.
std::vector<RecallPrediction> PredictRecalls(const std::vector<CardHistory>& cards,
                                             const FsrsWeights& w);

struct LogQuality {
  double log_loss = 0;   // mean binary cross-entropy of the predictions; lower is better
  double rmse_bins = 0;  // RMSE of predicted against actual recall over the benchmark's bins
  int reviews = 0;       // reviews predicted
  bool operator==(const LogQuality&) const = default;
};

// Log loss and RMSE(bins) of a set of predictions. RMSE(bins) groups the reviews by their
// elapsed days, review number and earlier lapses on the benchmark's logarithmic scales and
// weighs each group's squared gap between mean prediction and mean outcome by its size.
LogQuality Score(const std::vector<RecallPrediction>& predictions);
// The bin of a prediction in RMSE(bins): its elapsed days, review number + 1 and earlier
// lapses, each rounded down to a power of its own base (3.62, 1.89, 1.73) and scaled.
std::array<long, 3> RmseBinOf(const RecallPrediction& prediction);
LogQuality Evaluate(const std::vector<CardHistory>& cards, const FsrsWeights& w);

struct FitOptions {
  // Fewer predicted reviews than this leave the weights as they are.
  int min_reviews = 50;
  // The initial stability after a first grade g (weight g - 1) is fitted only when at
  // least this many cards began with that grade and were reviewed again.
  int min_first_grade_cards = 20;
  // Strength of the prior: it adds prior_strength * sum(((w - default) / spread)^2) to the
  // summed log loss, as the FSRS reference optimizer does.
  double prior_strength = 1.0;
  int max_iterations = 40;
};

struct FitResult {
  FsrsWeights weights{};          // the fitted weights (the start weights when nothing was fitted)
  LogQuality before;              // of the start weights on the log
  LogQuality after;               // of the fitted weights on the log
  bool better = false;            // the fitted weights have the lower log loss
  int iterations = 0;             // steps of the optimisation taken
  std::array<bool, 21> fitted{};  // which weights the fit was free to move
};

// Maximum a posteriori weights for the log, from `start`: every weight but w17-w19 is
// fitted, the initial stabilities w0-w3 only for the first grades the log has enough of
// (see FitOptions). Bounds: the published ones, except that w0-w3 stay at or above 0.1,
// the least initial stability the scheduler uses. Deterministic: the same log and start
// give the same weights, bit for bit.
FitResult Fit(const std::vector<CardHistory>& cards, const FsrsWeights& start,
              const FitOptions& options = {});

}  // namespace veska::learning
