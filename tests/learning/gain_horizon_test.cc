/*
 * Feeds made-up recall predictions to ChooseHorizon and checks how far ahead the predictions hold,
 * then checks that a horizon stored with a learner's weights is read back for that learner alone.
 * The first test needs no database, as the bands are filled directly through Add.
 */
#include "learning/gain_horizon.h"

#include <gtest/gtest.h>

#include <vector>

#include "learning/review_history.h"

namespace veska::learning {
namespace {

// `count` reviews `elapsed` days after the previous one, predicted at `predicted` and
// recalled in `recalled` of them.
void Add(std::vector<RecallPrediction>& predictions, int elapsed, int count, double predicted,
         int recalled) {
  for (int k = 0; k < count; ++k) {
    // The first `recalled` entries succeed and the rest fail, so 88 of 100 gives a recall rate of
    // exactly 0.88.
    predictions.push_back({predicted, k < recalled, elapsed, 1, 0});
  }
}

TEST(GainHorizonTest, TheLongestHorizonTheLogBearsOut) {
  struct Case {
    const char* name;
    int day3_recalled, day6_recalled, day20_recalled;  // of 100 each, predicted 0.9
    int day20_count;
    int horizon;
  };
  // A rate of 0.88 against 0.9 passes, while 0.60 ends the horizon at the band before. In the last
  // case 9 of 10 matches 0.9 exactly, so only the small count keeps the horizon at 7 instead of
  // 30.
  const Case cases[] = {
      {"every band as predicted", 90, 88, 91, 100, 30},
      {"the month off", 90, 88, 60, 100, 7},
      {"the week off, the month right: the horizon ends at the first band off", 90, 60, 90, 100, 3},
      {"three days off", 70, 88, 91, 100, 1},
      {"too few reviews a month after", 90, 88, 9, 10, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<RecallPrediction> predictions;
    Add(predictions, 1, 100, 0.95, 60);  // the next morning is taken even when off
    Add(predictions, 3, 100, 0.9, c.day3_recalled);
    Add(predictions, 6, 100, 0.9, c.day6_recalled);
    Add(predictions, 20, c.day20_count, 0.9, c.day20_recalled);
    const HorizonChoice choice = ChooseHorizon(predictions);
    EXPECT_EQ(choice.days, c.horizon);
    // The last band reports its count even when an earlier band has already ended the horizon.
    EXPECT_EQ(choice.bands[3].reviews, c.day20_count);
    EXPECT_EQ(choice.bands[3].from_days, 8);
  }
  EXPECT_EQ(ChooseHorizon({}).days, 1) << "an empty log";
}

TEST(GainHorizonTest, KeptWithTheWeightsAndReadBackByTheQueue) {
  ReviewHistory history(":memory:");
  EXPECT_EQ(history.HorizonFor(2), kDefaultHorizonDays);
  LearnerWeights weights;
  weights.w = FsrsParameters{}.w;
  weights.horizon_days = 3;
  history.SetWeights(2, weights);
  EXPECT_EQ(history.HorizonFor(2), 3);
  EXPECT_EQ(history.Weights(2)->horizon_days, 3);
  EXPECT_EQ(history.HorizonFor(1), kDefaultHorizonDays) << "the other learners keep theirs";
}

}  // namespace
}  // namespace veska::learning
