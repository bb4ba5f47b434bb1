// The optimizer on logs of simulated learners whose memory follows FSRS-6 with known
// weights (fsrs_log_generator.h). The comparison with the FSRS project's reference
// optimizer is fsrs_fit_oracle.sh.
#include "learning/fsrs_optimizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "learning/card.h"
#include "tests/learning/fsrs_log_generator.h"

namespace veska::learning {
namespace {

using testing::GenerateLog;
using testing::SimulatedLearner;

const FsrsWeights kDefaults = FsrsParameters{}.w;

SimulatedLearner Learner(const FsrsWeights& truth, int cards, std::uint64_t seed) {
  SimulatedLearner learner;
  learner.truth = truth;
  learner.cards = cards;
  learner.seed = seed;
  learner.first_grades = {0.55, 0.1, 0.3, 0.05};
  learner.off_due_share = 0.5;
  return learner;
}

// The objective the fit minimises: the summed log loss and the prior on the fitted weights.
double Objective(const std::vector<CardHistory>& cards, const FitResult& fit) {
  const LogQuality quality = Evaluate(cards, fit.weights);
  double value = quality.log_loss * quality.reviews;
  for (int i = 0; i < 21; ++i) {
    if (!fit.fitted[i]) continue;
    const double z = (fit.weights[i] - kDefaults[i]) / kWeightSpread[i];
    value += z * z;
  }
  return value;
}

TEST(FsrsOptimizer, PredictsTheRecallOfTheScheduler) {
  FsrsWeights w = kDefaults;
  w[0] = 0.4;
  w[8] = 1.5;
  w[20] = 0.3;
  FsrsParameters parameters;
  parameters.w = w;
  const Fsrs fsrs(parameters);
  std::vector<CardHistory> cards = GenerateLog(Learner(w, 80, 3));
  std::vector<double> expected;
  std::vector<int> expected_lapses;
  for (const CardHistory& card : cards) {
    std::optional<CardState> state;
    int lapses = 0;
    for (std::size_t k = 0; k < card.size(); ++k) {
      if (k > 0) {
        expected.push_back(fsrs.Retrievability(state->memory, card[k].day - state->last_day));
        expected_lapses.push_back(lapses);
        if (card[k].grade == Grade::kAgain) ++lapses;
      }
      state = ApplyReview(fsrs, {}, state, card[k].day, card[k].grade).state;
    }
  }
  const std::vector<RecallPrediction> predictions = PredictRecalls(cards, w);
  ASSERT_EQ(predictions.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NEAR(predictions[i].recall, expected[i], 1e-6) << "review " << i;
    EXPECT_EQ(predictions[i].earlier_lapses, expected_lapses[i]) << "review " << i;
  }

  // A same-day repeat, a review dated before the one it follows and a grade outside 1..4
  // move no memory: they predict nothing and change no prediction.
  std::vector<CardHistory> noisy = cards;
  for (CardHistory& card : noisy) {
    const MemoryReview first = card.front();
    card.insert(card.begin() + 1, {{first.day, Grade::kAgain},
                                   {first.day - 3, Grade::kGood},
                                   {first.day + 1, static_cast<Grade>(7)}});
  }
  EXPECT_EQ(Evaluate(noisy, w), Evaluate(cards, w));
}

TEST(FsrsOptimizer, ScoresLogLossAndRmseOverBins) {
  // Two reviews 1 day after a card's first (one bin), two 10 days after its fourth review
  // with one earlier lapse (another bin).
  const std::vector<RecallPrediction> predictions = {
      {0.9, true, 1, 1, 0}, {0.7, false, 1, 1, 0}, {0.6, true, 10, 4, 1}, {0.6, true, 10, 4, 1}};
  const LogQuality quality = Score(predictions);
  EXPECT_EQ(quality.reviews, 4);
  EXPECT_NEAR(quality.log_loss, -(std::log(0.9) + std::log(0.3) + 2 * std::log(0.6)) / 4, 1e-12);
  // Gaps of the bins' mean prediction to their mean outcome: 0.8 - 0.5 and 0.6 - 1.
  EXPECT_NEAR(quality.rmse_bins, std::sqrt((2 * 0.3 * 0.3 + 2 * 0.4 * 0.4) / 4), 1e-12);

  struct Case {
    RecallPrediction prediction;
    std::array<long, 3> bin;
  } cases[] = {
      {{0.9, true, 1, 1, 0}, {248, 4, 0}},        {{0.9, true, 3, 1, 0}, {248, 4, 0}},
      {{0.9, true, 4, 2, 1}, {898, 4, 2}},        {{0.9, true, 14, 3, 2}, {3250, 7, 3}},
      {{0.9, true, 100, 30, 9}, {11765, 48, 15}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RmseBinOf(c.prediction), c.bin) << c.prediction.elapsed_days << " days";
  }
}

TEST(FsrsOptimizer, RecoversTheWeightsOfItsLearner) {
  // Two learners far from the defaults on the weights a log of ~30 000 reviews tells
  // apart: w0 (initial stability after a 1), w6 (difficulty step), w15 (hard penalty) and
  // w20 (decay). The others trade off against each other (w4 against w8, w11 against
  // w13) and are judged by what the weights predict.
  FsrsWeights slow = kDefaults;  // stable memories that fade slowly, hard grades costly
  slow[0] = 0.5, slow[2] = 3.5, slow[4] = 5.5, slow[6] = 1.8, slow[8] = 1.6, slow[9] = 0.25;
  slow[14] = 1.2, slow[15] = 0.25, slow[20] = 0.35;
  FsrsWeights quick = kDefaults;  // a good start, then steep forgetting
  quick[0] = 0.8, quick[2] = 3.0, quick[4] = 7.3, quick[6] = 3.9, quick[8] = 2.1, quick[9] = 0.1;
  quick[14] = 2.2, quick[15] = 0.85, quick[20] = 0.45;
  struct Tolerance {
    int weight;
    double within;
  } tolerances[] = {{0, 0.15}, {6, 0.5}, {15, 0.2}, {20, 0.15}};
  for (const FsrsWeights& truth : {slow, quick}) {
    const std::vector<CardHistory> cards = GenerateLog(Learner(truth, 3000, 11));
    const FitResult fit = Fit(cards, kDefaults);
    ASSERT_GT(fit.before.reviews, 25000);
    for (const Tolerance& t : tolerances) {
      ASSERT_GT(std::abs(kDefaults[t.weight] - truth[t.weight]), t.within);
      EXPECT_NEAR(fit.weights[t.weight], truth[t.weight], t.within) << "w" << t.weight;
    }
    // The fitted weights predict as the learner's own do; the defaults are 0.02 off.
    const std::vector<RecallPrediction> fitted = PredictRecalls(cards, fit.weights);
    const std::vector<RecallPrediction> true_recall = PredictRecalls(cards, truth);
    double gap = 0;
    for (std::size_t i = 0; i < fitted.size(); ++i) {
      gap += std::abs(fitted[i].recall - true_recall[i].recall);
    }
    EXPECT_LT(gap / fitted.size(), 0.01);
    EXPECT_TRUE(fit.better);
    EXPECT_LT(fit.after.log_loss, fit.before.log_loss - 0.003);
    EXPECT_LT(fit.after.log_loss, Evaluate(cards, truth).log_loss + 1e-4);
    EXPECT_LT(fit.after.rmse_bins, fit.before.rmse_bins);
  }
}

TEST(FsrsOptimizer, EndsWhereNoWeightAloneDoesBetter) {
  const std::vector<CardHistory> cards = GenerateLog(Learner(kDefaults, 300, 5));
  const FitResult fit = Fit(cards, kDefaults);
  const double optimum = Objective(cards, fit);
  const double slack = 1e-6 * fit.after.reviews;  // the fit stops at smaller gains
  for (int i = 0; i < 21; ++i) {
    if (!fit.fitted[i]) continue;
    for (double direction : {-1.0, 1.0}) {
      FitResult moved = fit;
      const double step = 0.02 * kWeightSpread[i] * direction;
      moved.weights[i] =
          std::clamp(fit.weights[i] + step, i < 4 ? 0.1 : kWeightLower[i], kWeightUpper[i]);
      EXPECT_GE(Objective(cards, moved), optimum - slack) << "w" << i << " moved by " << step;
    }
  }
}

TEST(FsrsOptimizer, KeepsTheWeightsWithinTheirBounds) {
  std::vector<CardHistory> forgotten;  // every review after the first graded 1
  std::vector<CardHistory> easy;       // every review graded 4, a day apart
  for (int c = 0; c < 200; ++c) {
    forgotten.push_back({{c, Grade::kAgain}, {c + 1, Grade::kAgain}, {c + 40, Grade::kAgain}});
    easy.push_back({{c, Grade::kEasy}});
    for (int k = 1; k < 6; ++k) easy.back().push_back({c + k * k * 30, Grade::kEasy});
  }
  FsrsWeights wild = kDefaults;  // start outside the bounds
  wild[0] = 0.01, wild[9] = 2, wild[15] = -1, wild[20] = 0.01;
  for (const auto& cards : {forgotten, easy, GenerateLog(Learner(kDefaults, 300, 7))}) {
    for (const FsrsWeights& start : {kDefaults, wild}) {
      const FitResult fit = Fit(cards, start);
      EXPECT_TRUE(std::isfinite(fit.after.log_loss));
      for (int i = 0; i < 21; ++i) {
        if (!fit.fitted[i]) continue;
        EXPECT_GE(fit.weights[i], i < 4 ? 0.1 : kWeightLower[i]) << "w" << i;
        EXPECT_LE(fit.weights[i], kWeightUpper[i]) << "w" << i;
      }
      EXPECT_EQ(fit.better, fit.after.log_loss < fit.before.log_loss);
    }
  }
}

TEST(FsrsOptimizer, LeavesTheWeightsWhenTheLogIsTooSmall) {
  std::vector<CardHistory> only_first_reviews(500, CardHistory{{3, Grade::kGood}});
  std::vector<CardHistory> short_log;  // 49 reviews after a card's first
  for (int c = 0; c < 49; ++c) short_log.push_back({{c, Grade::kAgain}, {c + 2, Grade::kGood}});
  FsrsWeights start = kDefaults;
  start[8] = 1.5;
  for (const auto& cards : {std::vector<CardHistory>{}, only_first_reviews, short_log}) {
    const FitResult fit = Fit(cards, start);
    EXPECT_EQ(fit.weights, start);
    EXPECT_FALSE(fit.better);
    EXPECT_EQ(fit.iterations, 0);
    EXPECT_EQ(fit.after, fit.before);
  }
  short_log.push_back({{60, Grade::kAgain}, {62, Grade::kGood}});
  EXPECT_NE(Fit(short_log, start).weights, start) << "50 reviews are enough";
}

TEST(FsrsOptimizer, FitsOnlyWhatTheLogTellsAndAlwaysAlike) {
  SimulatedLearner learner = Learner(kDefaults, 400, 9);
  learner.first_grades = {1, 0, 0, 0};  // every card failed on its first showing
  const std::vector<CardHistory> cards = GenerateLog(learner);
  FsrsWeights start = kDefaults;
  start[17] = 1.0, start[18] = 0.5, start[19] = 0.3;
  const FitResult fit = Fit(cards, start);
  EXPECT_TRUE(fit.fitted[0]);
  for (int i : {1, 2, 3, 17, 18, 19}) {
    EXPECT_FALSE(fit.fitted[i]) << "w" << i;
    EXPECT_EQ(fit.weights[i], start[i]) << "w" << i;
  }
  for (int i : {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 20}) {
    EXPECT_TRUE(fit.fitted[i]) << "w" << i;
  }
  const FitResult again = Fit(cards, start);
  EXPECT_EQ(again.weights, fit.weights);
  EXPECT_EQ(again.after, fit.after);
}

}  // namespace
}  // namespace veska::learning
