#include "learning/review_queue.h"

#include <gtest/gtest.h>

#include <numeric>

#include "history_fixture.h"
#include "tests/support/fake_clock.h"

namespace veska::learning {
namespace {

using testing::At;
using testing::HistoryTest;

constexpr Direction kRuEn = Direction::kRussianToEnglish;
constexpr Direction kEnRu = Direction::kEnglishToRussian;

std::vector<int> Phrases(int first, int last) {
  std::vector<int> numbers(last - first + 1);
  std::iota(numbers.begin(), numbers.end(), first);
  return numbers;
}

QueueOptions Options(std::optional<Direction> direction, int new_per_day = 20,
                     int reviews_per_day = 200, int relearn_gap = 3) {
  QueueOptions options;
  options.direction = direction;
  options.new_per_day = new_per_day;
  options.reviews_per_day = reviews_per_day;
  options.relearn_gap = relearn_gap;
  return options;
}

class QueueTest : public HistoryTest {
 protected:
  // Grades the next cards of the queue with `grade` at `now`; returns them.
  std::vector<CardKey> GradeNext(ReviewQueue& queue, std::int64_t now, int count, Grade grade) {
    std::vector<CardKey> graded;
    for (int i = 0; i < count; ++i) {
      auto card = queue.Next(now);
      if (!card) break;
      queue.Grade(*card, now, grade, "", 1000);
      graded.push_back(*card);
    }
    return graded;
  }
};

TEST_F(QueueTest, NewCardsInNumberOrderOneDirectionOfAPhraseADay) {
  ReviewQueue queue(history(), 1, {5, 3, 9}, At(2027, 1, 1));
  const auto graded = GradeNext(queue, At(2027, 1, 1), 10, Grade::kGood);
  EXPECT_EQ(graded, (std::vector<CardKey>{{1, 3, kRuEn}, {1, 5, kRuEn}, {1, 9, kRuEn}}));
  EXPECT_EQ(queue.NextDueDay(At(2027, 1, 1)), LocalDay(At(2027, 1, 2)));
  // The other directions come the next day, after the cards due then.
  EXPECT_EQ(queue.Next(At(2027, 1, 2)), (CardKey{1, 3, kEnRu}));
}

TEST_F(QueueTest, DueCardsMostOverdueFirstThenNewOnes) {
  // Phrases 1..3 learnt on three different days, all due by 2027-03-01.
  history().Record({1, 2, kRuEn}, At(2027, 1, 1), Grade::kGood, "", 0);
  history().Record({1, 3, kRuEn}, At(2027, 1, 2), Grade::kGood, "", 0);
  history().Record({1, 1, kRuEn}, At(2027, 1, 3), Grade::kGood, "", 0);
  ReviewQueue queue(history(), 1, Phrases(1, 4), At(2027, 3, 1), Options(kRuEn));
  const auto graded = GradeNext(queue, At(2027, 3, 1), 4, Grade::kGood);
  EXPECT_EQ(graded,
            (std::vector<CardKey>{{1, 2, kRuEn}, {1, 3, kRuEn}, {1, 1, kRuEn}, {1, 4, kRuEn}}));
}

TEST_F(QueueTest, DailyLimitsOfNewCardsAndReviews) {
  const std::int64_t day1 = At(2027, 1, 1);
  ReviewQueue queue(history(), 1, Phrases(1, 50), day1, Options(std::nullopt, 5, 3));
  EXPECT_EQ(GradeNext(queue, day1, 20, Grade::kGood).size(), 5u);
  EXPECT_EQ(queue.new_today(), 5);
  // A later day: five cards due, three reviews allowed, then five new ones.
  const std::int64_t later = At(2027, 2, 1);
  const auto graded = GradeNext(queue, later, 20, Grade::kGood);
  ASSERT_EQ(graded.size(), 8u);
  for (int i = 0; i < 3; ++i) EXPECT_LE(graded[i].phrase, 5) << i;
  EXPECT_EQ(queue.reviews_today(), 3);
  EXPECT_EQ(queue.NextDueDay(later), LocalDay(later) + 1);
}

TEST_F(QueueTest, FailedCardComesBackInTheSittingAndAfterARestart) {
  const std::int64_t now = At(2027, 1, 1);
  auto queue = std::make_unique<ReviewQueue>(history(), 1, Phrases(1, 10), now,
                                             Options(std::nullopt, 20, 200, 2));
  const CardKey failed = *queue->Next(now);
  queue->Grade(failed, now, Grade::kAgain, "", 0);
  const CardState after_failure = *history().Card(failed);
  EXPECT_NE(queue->Next(now), failed);
  GradeNext(*queue, now, 2, Grade::kGood);
  EXPECT_EQ(queue->Next(now), failed) << "back after two other cards";

  queue = std::make_unique<ReviewQueue>(history(), 1, Phrases(1, 10), now,
                                        Options(std::nullopt, 20, 200, 2));
  EXPECT_EQ(queue->Next(now), failed) << "a restart keeps the day's failures";
  queue->Grade(failed, now, Grade::kGood, "", 0);
  EXPECT_EQ(*history().Card(failed), after_failure) << "one memory update a day";
  // Nothing but the failed card left: it comes back at once.
  ReviewQueue single(history(), 1, {failed.phrase}, now, Options(failed.direction, 20, 200, 5));
  single.Grade(failed, now, Grade::kAgain, "", 0);
  EXPECT_EQ(single.Next(now), failed);
}

TEST_F(QueueTest, UndoRestoresTheCardAndTheCounts) {
  const std::int64_t now = At(2027, 1, 1);
  ReviewQueue queue(history(), 1, Phrases(1, 3), now);
  EXPECT_FALSE(queue.Undo());
  const CardKey card = *queue.Next(now);
  queue.Grade(card, now, Grade::kAgain, "", 0);
  ASSERT_TRUE(queue.CanUndo());
  const auto removed = queue.Undo();
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->key, card);
  EXPECT_FALSE(history().Card(card));
  EXPECT_EQ(queue.new_today(), 0);
  EXPECT_EQ(queue.Next(now), card) << "the same card again, as new";
}

TEST_F(QueueTest, EightFailuresMakeALeech) {
  const CardKey card{1, 1, kRuEn};
  ReviewQueue queue(history(), 1, {1}, At(2027, 1, 1));
  for (int day = 1; day <= 8; ++day) {
    EXPECT_FALSE(queue.IsLeech(card)) << day;
    queue.Grade(card, At(2027, 1, day), Grade::kAgain, "", 0);
  }
  EXPECT_TRUE(queue.IsLeech(card));
}

TEST_F(QueueTest, FiveLearnersKeepApart) {
  const std::int64_t now = At(2027, 1, 1);
  for (int learner = 1; learner <= kLearnerCount; ++learner) {
    ReviewQueue queue(history(), learner, Phrases(1, 10), now);
    EXPECT_EQ(GradeNext(queue, now, learner, Grade::kGood).size(), static_cast<size_t>(learner));
  }
  for (int learner = 1; learner <= kLearnerCount; ++learner) {
    EXPECT_EQ(history().Cards(learner).size(), static_cast<size_t>(learner)) << learner;
    ReviewQueue queue(history(), learner, Phrases(1, 10), now);
    EXPECT_EQ(queue.new_today(), learner);
    EXPECT_EQ(queue.Next(now), (CardKey{learner, learner + 1, kRuEn}));
  }
}

TEST_F(QueueTest, DeletedPhraseLeavesTheQueueAndChangedOneKeepsItsCard) {
  const std::int64_t day1 = At(2027, 1, 1);
  ReviewQueue queue(history(), 1, {1, 2}, day1, Options(kRuEn));
  GradeNext(queue, day1, 2, Grade::kGood);
  const CardState kept = *history().Card({1, 2, kRuEn});
  // Phrase 1 deleted; phrase 2 got a new wording under the same number.
  const std::int64_t later = At(2027, 3, 1);
  queue.SetLivePhrases({2});
  EXPECT_EQ(queue.Next(later), (CardKey{1, 2, kRuEn}));
  EXPECT_EQ(queue.State({1, 2, kRuEn}), kept);
  queue.Grade({1, 2, kRuEn}, later, Grade::kGood, "", 0);
  EXPECT_FALSE(queue.Next(later));
  EXPECT_EQ(history().Reviews(1, 0, At(2030, 1, 1)).front().key.phrase, 1) << "log stays";
}

TEST_F(QueueTest, AClockThreeDaysLaterShowsTheCardsDueThen) {
  veska::testing::FakeClock clock;
  clock.SetLocal(2027, 1, 1, 9, 0);
  ReviewQueue queue(history(), 1, Phrases(1, 2), LocalSecondsNow(clock), Options(kRuEn));
  queue.Grade({1, 1, kRuEn}, LocalSecondsNow(clock), Grade::kGood, "", 0);  // due in 3 days
  queue.Grade({1, 2, kRuEn}, LocalSecondsNow(clock), Grade::kEasy, "", 0);  // due later
  EXPECT_FALSE(queue.Next(LocalSecondsNow(clock)));
  EXPECT_EQ(queue.NextDueDay(LocalSecondsNow(clock)), LocalDay(At(2027, 1, 4)));
  clock.SetLocal(2027, 1, 4, 8, 0);
  EXPECT_EQ(queue.Next(LocalSecondsNow(clock)), (CardKey{1, 1, kRuEn}));
  const auto due = queue.DueDays({1, 1, kRuEn}, LocalSecondsNow(clock));
  for (int g = 1; g < 4; ++g) EXPECT_LT(due[g - 1], due[g]);
}

}  // namespace
}  // namespace veska::learning
