/*
 * Checks when a learner's memory model is fitted again and what a fit changes. The first two tests
 * work on counts alone; RefitTest writes a simulated log into a real history, lets RefitIfDue or
 * BackgroundRefit fit it, and reads the weights and cards back. A fit that is kept resets the
 * count towards the next one, so the same call made twice in a row must refuse the second time.
 */
#include "learning/refit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "fsrs_log_generator.h"
#include "history_fixture.h"

namespace veska::learning {
namespace {

using testing::At;
using testing::HistoryTest;

TEST(RefitDueTest, FirstAtAHundredThenEveryTwoHundred) {
  // Fitted at 130 reviews, so the next fit falls at 330: 329 - 130 = 199 is one short, 330 - 130 =
  // 200 is enough.
  const LearnerWeights fitted{FsrsParameters{}.w, 130, 0.5, 0.4, 0};
  const struct {
    int reviews;
    bool fitted;
    bool due;
  } cases[] = {{99, false, false}, {100, false, true}, {329, true, false}, {330, true, true}};
  for (const auto& c : cases) {
    EXPECT_EQ(RefitDue(c.reviews, c.fitted ? std::optional(fitted) : std::nullopt), c.due)
        << c.reviews;
  }
}

// The fit counts what it can learn from: a card's first showing predicts nothing, so a
// learner who has only met new cards is not due however many it met.
TEST(RefitDueTest, OnlyReviewsOnALaterDayCount) {
  const std::vector<CardHistory> only_new(600, CardHistory{{1, Grade::kAgain}});
  EXPECT_EQ(MemoryReviewCount(only_new), 0);
  // Each card has one first showing and two reviews on later days, so 50 cards count 50 * 2 = 100,
  // just the first threshold.
  const std::vector<CardHistory> reviewed(
      50, CardHistory{{1, Grade::kAgain}, {2, Grade::kGood}, {5, Grade::kGood}});
  EXPECT_EQ(MemoryReviewCount(reviewed), 100);
  EXPECT_TRUE(RefitDue(MemoryReviewCount(reviewed), std::nullopt));
}

class RefitTest : public HistoryTest {
 protected:
  // Writes a simulated learner's log into the history as learner 1's grades, card by card
  // in time order; returns how many were written.
  int WriteLog(const testing::SimulatedLearner& learner, int limit) {
    // The day leads the tuple, so the sort turns the card-by-card log into one timeline. Record
    // moves a grade dated before the learner's last up to that last time, so writing unsorted
    // would push most cards onto wrong days.
    std::vector<std::tuple<std::int64_t, int, Grade>> grades;
    const std::vector<CardHistory> log = testing::GenerateLog(learner);
    for (std::size_t card = 0; card < log.size(); ++card) {
      for (const MemoryReview& review : log[card]) {
        grades.emplace_back(review.day, static_cast<int>(card) + 1, review.grade);
      }
    }
    std::sort(grades.begin(), grades.end());
    int written = 0;
    for (const auto& [day, phrase, grade] : grades) {
      if (written == limit) break;
      // Card indexes start at 0 and phrases at 1; days become seconds counted from 1 January.
      history().Record({1, phrase, Direction::kRussianToEnglish}, At(2027, 1, 1) + day * 86400,
                       grade, "", 0);
      ++written;
    }
    return written;
  }
};

TEST_F(RefitTest, AForgetfulLearnersModelIsFittedAndItsCardsReplayed) {
  testing::SimulatedLearner forgetful;
  forgetful.truth[20] = 0.5;  // a steeper forgetting curve than the default
  forgetful.cards = 150;
  forgetful.days = 200;
  EXPECT_FALSE(RefitIfDue(history(), 1, At(2027, 1, 1))) << "nothing to fit yet";
  WriteLog(forgetful, 99);
  EXPECT_FALSE(RefitIfDue(history(), 1, At(2027, 8, 1))) << "99 reviews: not due";
  const int written = WriteLog(forgetful, 5000);
  ASSERT_GT(written, 600);
  // Taken before the fit, while the cards still follow the default weights, to show that the fit
  // replays them.
  const std::vector<CardState> before = history().Cards(1);
  ASSERT_TRUE(RefitIfDue(history(), 1, At(2027, 8, 1)));
  const std::optional<LearnerWeights> weights = history().Weights(1);
  ASSERT_TRUE(weights);
  EXPECT_LT(weights->log_loss_after, weights->log_loss_before);
  EXPECT_NE(history().Cards(1), before) << "the cards replayed with the fitted weights";
  EXPECT_FALSE(RefitIfDue(history(), 1, At(2027, 8, 1))) << "not again before 200 more";
}

TEST_F(RefitTest, InTheBackgroundTheFitIsKeptWhenTheSittingEnds) {
  testing::SimulatedLearner learner;
  learner.truth[20] = 0.5;
  learner.cards = 100;
  learner.days = 150;
  WriteLog(learner, 3000);
  // The fit starts here, but its weights reach the history in Finish.
  BackgroundRefit refit(history(), 1, At(2027, 7, 1));
  EXPECT_TRUE(refit.running());
  EXPECT_TRUE(refit.Finish(history()));
  EXPECT_TRUE(history().Weights(1));
  // The weights kept by the first Finish make a second fit not due, so nothing runs and Finish has
  // nothing to store.
  BackgroundRefit again(history(), 1, At(2027, 7, 1));
  EXPECT_FALSE(again.running());
  EXPECT_FALSE(again.Finish(history()));
}

}  // namespace
}  // namespace veska::learning
