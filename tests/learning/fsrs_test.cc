// The arithmetic itself is compared with ts-fsrs by fsrs_oracle.sh; these cases cover the
// settings and bounds that the comparison holds fixed.
#include "learning/fsrs.h"

#include <gtest/gtest.h>

namespace veska::learning {
namespace {

TEST(Fsrs, DesiredRetentionSetsTheIntervals) {
  const MemoryState memory{30, 5};
  struct Case {
    double retention;
    int good_interval;
  } cases[] = {{0.9, 0}, {0.8, 0}, {0.95, 0}};
  for (Case& c : cases) {
    FsrsParameters parameters;
    parameters.desired_retention = c.retention;
    c.good_interval = Fsrs(parameters).Review(memory, 30, Grade::kGood).interval_days;
  }
  EXPECT_LT(cases[0].good_interval, cases[1].good_interval);
  EXPECT_GT(cases[0].good_interval, cases[2].good_interval);
  // At the desired retention the interval is where recall falls to it.
  const Fsrs fsrs;
  const Outcome good = fsrs.Review(memory, 30, Grade::kGood);
  EXPECT_NEAR(fsrs.Retrievability(good.memory, good.interval_days), 0.9, 0.01);
}

TEST(Fsrs, IntervalsStayOrderedAndWithinTheMaximum) {
  const Fsrs fsrs;
  for (const MemoryState memory : {MemoryState{0.5, 9}, MemoryState{36000, 1}}) {
    for (int elapsed : {0, 1, 400, 40000}) {
      const auto outcomes = fsrs.Preview(memory, elapsed);
      for (int g = 1; g < 4; ++g) {
        EXPECT_LE(outcomes[g - 1].interval_days, outcomes[g].interval_days);
        EXPECT_LE(outcomes[g].interval_days, 36500);
        EXPECT_GE(outcomes[g - 1].interval_days, 1);
      }
      EXPECT_LE(outcomes[0].memory.stability, memory.stability) << "a lapse never helps";
    }
  }
}

}  // namespace
}  // namespace veska::learning
