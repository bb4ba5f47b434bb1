/*
 * Holds the planned number of new cards a day to a range, so the plan may shift within it but may
 * neither flood nor starve a learner. Cards builds the introduced collection, dated back from the
 * fixed kToday, so no clock is read.
 */
#include "learning/new_card_pace.h"

#include <gtest/gtest.h>

#include <vector>

namespace veska::learning {
namespace {

constexpr std::int64_t kToday = 20820;

// `count` cards last reviewed `days_ago`, all of stability `stability`.
std::vector<PaceCard> Cards(int count, double stability, int days_ago) {
  return std::vector<PaceCard>(static_cast<std::size_t>(count),
                               PaceCard{{stability, 5.0}, kToday - days_ago});
}

TEST(NewCardPaceTest, NeitherFloodsNorStarves) {
  const Fsrs fsrs;
  const struct {
    const char* name;
    std::vector<PaceCard> introduced;
    int new_left;
    int goal;
    // Equal bounds pin the answer: with one new card left the pace must be 1, not rounded down to
    // 0.
    int at_least;
    int at_most;
  } cases[] = {
      {"a beginner meets new cards from the first day", {}, 828, 80, 10, 80},
      {"the last card of a large collection still comes", Cards(827, 30, 10), 1, 80, 1, 1},
      {"well-known cards leave the goal to new ones", Cards(800, 200, 3), 500, 80, 20, 80},
      {"nothing new is left", Cards(10, 5, 1), 0, 80, 0, 0},
      {"no goal, no new cards", {}, 100, 0, 0, 0},
  };
  for (const auto& c : cases) {
    PaceOptions options;
    options.goal = c.goal;
    const int pace = PlanNewCardsPerDay(fsrs, c.introduced, c.new_left, kToday, options);
    EXPECT_GE(pace, c.at_least) << c.name;
    EXPECT_LE(pace, c.at_most) << c.name;
  }
}

TEST(NewCardPaceTest, ALargeCollectionPlansOnASampleAsASmallOneDoes) {
  const Fsrs fsrs;
  const int small = PlanNewCardsPerDay(fsrs, Cards(400, 10, 5), 400, kToday);
  // New and introduced cards both grow a hundredfold, so their proportion stays; the tolerance of
  // 10 leaves room for the sample.
  const int large = PlanNewCardsPerDay(fsrs, Cards(40000, 10, 5), 40000, kToday);
  EXPECT_NEAR(small, large, 10) << "the same shape of collection, a hundred times larger";
}

}  // namespace
}  // namespace veska::learning
