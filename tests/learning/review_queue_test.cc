/*
 * Checks which card the review queue asks next, when it stops and why. Next offers a card or
 * nothing; Grade writes the answer to the history and updates the day's counts; after nothing,
 * stop() gives the reason, nothing() refines it, and GoOn carries a sitting past its goal. A queue
 * takes the day's counts from the history when it is made, so the tests record past grades first
 * and build the queue after. Time is passed into each call, which lets a test jump weeks ahead
 * without waiting.
 */
#include "learning/review_queue.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <numeric>

#include "history_fixture.h"
#include "learning/review_gain.h"
#include "tests/support/fake_clock.h"

namespace veska::learning {
namespace {

using testing::At;
using testing::HistoryTest;

constexpr Direction kRuEn = Direction::kRussianToEnglish;
constexpr Direction kEnRu = Direction::kEnglishToRussian;

// Both ends are included: Phrases(1, 3) gives 1, 2, 3.
std::vector<int> Phrases(int first, int last) {
  std::vector<int> numbers(last - first + 1);
  std::iota(numbers.begin(), numbers.end(), first);
  return numbers;
}

// With one direction fixed a phrase has a single card, so the other direction cannot turn up and
// blur what a test expects.
QueueOptions Options(std::optional<Direction> direction, int goal = 80) {
  QueueOptions options;
  options.direction = direction;
  options.goal = goal;
  return options;
}

class QueueTest : public HistoryTest {
 protected:
  // Grades the next cards of the queue with `grade` at `now`; returns them.
  std::vector<CardKey> GradeNext(ReviewQueue& queue, std::int64_t now, int count, Grade grade) {
    std::vector<CardKey> graded;
    for (int i = 0; i < count; ++i) {
      auto card = queue.Next(now);
      // The queue may stop first, so the result can be shorter than `count`. Tests ask for more
      // than they expect and check the size to see where it stopped.
      if (!card) break;
      queue.Grade(*card, now, grade, "", 1000);
      graded.push_back(*card);
    }
    return graded;
  }
};

using Stop = ReviewQueue::Stop;

// One step of a sitting: the card Next must give (or, with no card, why it stops) and the
// grade it then gets; `go_on` answers a stop at the goal with GoOn.
using Nothing = ReviewQueue::Nothing;
// The helpers below fill this by position, so the order of the members matters. `stop` and `why`
// are compared only in a step without a card.
struct Step {
  std::optional<CardKey> card;
  Grade grade = Grade::kGood;
  Stop stop = Stop::kNone;
  bool go_on = false;
  Nothing why = Nothing::kNoneWorth;  // of a stop at kNothing
};
Step Pick(int phrase, Direction direction, Grade grade = Grade::kGood) {
  return {CardKey{1, phrase, direction}, grade};
}
// Leaves `why` at kNoneWorth, so a plain stop at kNothing also checks that no other reason was
// given.
Step Stopped(Stop stop, bool go_on = false) { return {std::nullopt, Grade::kGood, stop, go_on}; }
Step NothingBecause(Nothing why) {
  return {std::nullopt, Grade::kGood, Stop::kNothing, false, why};
}

struct History {
  int phrase;
  Direction direction;
  int day;  // of January 2027
  Grade grade;
};

// The history is recorded before the queue is made, all of it for learner 1, and then the steps
// are played on `day`. `suspended` comes last with a default, so most cases leave it out.
struct SittingCase {
  const char* name;
  std::vector<History> history;
  std::vector<int> live;
  QueueOptions options;
  int day;  // of January 2027
  std::vector<Step> steps;
  std::vector<CardKey> suspended = {};
};

// Sets the gap before a failed card returns to one other card, which keeps the cases with
// repeat_failed short. Without `new_cap` no cap is given.
QueueOptions With(int goal, std::optional<int> new_cap = std::nullopt, bool repeat = false,
                  double floor = kDefaultGainFloor) {
  QueueOptions options;
  options.goal = goal;
  options.new_cap = new_cap;
  options.repeat_failed = repeat;
  options.relearn_gap = 1;
  options.gain_floor = floor;
  return options;
}

QueueOptions RuEn(QueueOptions options) {
  options.direction = kRuEn;
  return options;
}

QueueOptions NewFirst(QueueOptions options) {
  options.new_first = true;
  return options;
}

TEST_F(QueueTest, SittingsPickTheCardEachStepMust) {
  // Two cases traced. With repeat_failed, card 1 fails and waits for one other card; card 2 fails
  // in that gap, so 1 returns, then 2. In the small scope, the four phrases introduced on 5
  // January are outside the scope but still count as that day's new cards, so a cap of 6 leaves
  // room for two: 21 and 22. The stop is then kNoneWorth and not kNewAtCap, since the scope has no
  // new card left for the cap to hold back.
  const SittingCase cases[] = {
      {"a new learner meets new cards in phrase order, one direction of a phrase a day",
       {},
       {5, 3, 9},
       With(10, 3),
       1,
       {Pick(3, kRuEn), Pick(5, kRuEn), Pick(9, kRuEn), Stopped(Stop::kNothing)}},
      {"the goal stops the sitting, Enter goes on past it",
       {},
       {1, 2, 3, 4},
       With(2, 4),
       1,
       {Pick(1, kRuEn), Pick(2, kRuEn), Stopped(Stop::kGoal, true), Pick(3, kRuEn), Pick(4, kRuEn),
        Stopped(Stop::kNothing)}},
      {"a failed card leaves the sitting",
       {},
       {1, 2},
       With(10, 2),
       1,
       {Pick(1, kRuEn, Grade::kAgain), Pick(2, kRuEn), Stopped(Stop::kNothing)}},
      {"with repeat_failed it comes back after one other card, and when nothing else is left",
       {},
       {1, 2},
       With(10, 2, true),
       1,
       {Pick(1, kRuEn, Grade::kAgain), Pick(2, kRuEn, Grade::kAgain), Pick(1, kRuEn),
        Pick(2, kRuEn), Stopped(Stop::kNothing)}},
      {"the new card's gain beats a well-known card's review",
       {{1, kRuEn, 1, Grade::kEasy}, {1, kRuEn, 10, Grade::kEasy}, {1, kRuEn, 30, Grade::kEasy}},
       {1, 2},
       With(10, 1),
       31,
       {Pick(1, kEnRu)}},
      {"a review gaining less than the floor is not made, until the goal is passed",
       {{1, kRuEn, 1, Grade::kEasy}, {1, kRuEn, 10, Grade::kEasy}, {1, kRuEn, 30, Grade::kEasy}},
       {1},
       With(0, 0, false, 5.0),
       31,
       {Stopped(Stop::kGoal, true), Pick(1, kRuEn), Stopped(Stop::kNothing)}},
      // With the default weights a new card's gain beats any review's, so the picker's
      // order is the same here; fitted weights can rate a review higher.
      {"new first: the day's new cards come before a review, up to the cap",
       {{1, kRuEn, 1, Grade::kGood}},
       {1, 2, 3, 4, 5},
       NewFirst(RuEn(With(10, 3))),
       3,
       {Pick(2, kRuEn), Pick(3, kRuEn), Pick(4, kRuEn), Pick(1, kRuEn),
        NothingBecause(Nothing::kNewAtCap)}},
      {"a card failed on the last sitting day comes first, before the new cards",
       {{2, kRuEn, 1, Grade::kGood}, {1, kRuEn, 1, Grade::kAgain}},
       {1, 2, 3},
       NewFirst(RuEn(With(10, 5))),
       2,
       {Pick(1, kRuEn), Pick(3, kRuEn), Pick(2, kRuEn), Stopped(Stop::kNothing)}},
      {"so does one failed days ago, oldest failure first; a later good grade clears it",
       {{1, kRuEn, 1, Grade::kAgain},
        {2, kRuEn, 2, Grade::kAgain},
        {3, kRuEn, 3, Grade::kAgain},
        {3, kRuEn, 4, Grade::kGood}},
       {1, 2, 3},
       RuEn(With(2, 5)),
       9,
       {Pick(1, kRuEn), Pick(2, kRuEn), Stopped(Stop::kGoal)}},
      {"a suspended failed card waits, and one outside the scope",
       {{1, kRuEn, 1, Grade::kAgain}, {2, kRuEn, 1, Grade::kAgain}, {3, kRuEn, 1, Grade::kAgain}},
       {2, 3, 4, 5},
       NewFirst(RuEn(With(10, 1))),
       2,
       {Pick(3, kRuEn), Pick(4, kRuEn), NothingBecause(Nothing::kNewAtCap)},
       {{1, 2, kRuEn}}},
      {"the cap holds however many new cards are left, and the stop says so",
       {},
       {1, 2, 3},
       With(10, 2),
       1,
       {Pick(1, kRuEn), Pick(2, kRuEn), NothingBecause(Nothing::kNewAtCap)}},
      {"a small scope offers its new cards while the day's are under the cap",
       {{1, kRuEn, 5, Grade::kGood},
        {2, kRuEn, 5, Grade::kGood},
        {3, kRuEn, 5, Grade::kGood},
        {4, kRuEn, 5, Grade::kGood}},
       {21, 22},
       RuEn(With(80, 6)),
       5,
       {Pick(21, kRuEn), Pick(22, kRuEn), NothingBecause(Nothing::kNoneWorth)}},
      {"every card of the scope suspended",
       {},
       {1},
       With(10),
       1,
       {NothingBecause(Nothing::kAllSuspended)},
       {{1, 1, kRuEn}, {1, 1, kEnRu}}},
      {"an empty scope", {}, {}, With(10), 1, {NothingBecause(Nothing::kScopeEmpty)}},
      {"due days are advice: a card reviewed yesterday comes when it helps",
       {{1, kRuEn, 1, Grade::kGood}},
       {1},
       With(10, 0),
       2,
       {Pick(1, kRuEn), Stopped(Stop::kNothing)}},
  };
  for (const SittingCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty history. The database is closed before its file is removed,
    // or the old connection would go on with a deleted file.
    history_.reset();
    std::filesystem::remove(path_);
    history_ = std::make_unique<ReviewHistory>(path_);
    // Recorded in the order listed, so the entries must run forward in time; for failures on the
    // same day that order also decides which card comes first.
    for (const History& h : c.history) {
      history().Record({1, h.phrase, h.direction}, At(2027, 1, h.day), h.grade, "", 0);
    }
    for (const CardKey& key : c.suspended) history().Suspend(key, At(2027, 1, 1));
    // One moment serves the whole sitting, so every step falls on the same day.
    const std::int64_t now = At(2027, 1, c.day);
    ReviewQueue queue(history(), 1, c.live, now, c.options);
    const std::vector<Step>& steps = c.steps;
    for (std::size_t i = 0; i < steps.size(); ++i) {
      const Step& step = steps[i];
      const std::optional<CardKey> card = queue.Next(now);
      EXPECT_EQ(card, step.card) << "step " << i;
      if (!card) {
        // Read straight after the empty Next, before GoOn lets the sitting continue.
        EXPECT_EQ(queue.stop(), step.stop) << "step " << i;
        if (step.stop == Stop::kNothing) {
          EXPECT_EQ(queue.nothing(), step.why) << "step " << i;
        }
        if (step.go_on) queue.GoOn();
        continue;
      }
      // After a wrong card the remaining steps would only fail in its wake, so this case ends and
      // the next one still runs.
      if (card != step.card) break;
      queue.Grade(*card, now, step.grade, "", 0);
    }
  }
}

// No new cards are allowed, so three cards are in play: both directions of phrase 1 and one of
// phrase 2. Only one direction of a phrase is asked in a day, so five tries give two cards.
TEST_F(QueueTest, ADueCardWaitsWhenItsOtherDirectionWasGradedToday) {
  history().Record({1, 1, kRuEn}, At(2027, 1, 1), Grade::kGood, "", 0);
  history().Record({1, 1, kEnRu}, At(2027, 1, 2), Grade::kGood, "", 0);
  history().Record({1, 2, kRuEn}, At(2027, 1, 1), Grade::kGood, "", 0);
  const std::int64_t now = At(2027, 1, 20);
  ReviewQueue queue(history(), 1, {1, 2}, now, With(10, 0));
  const std::vector<CardKey> graded = GradeNext(queue, now, 5, Grade::kGood);
  ASSERT_EQ(graded.size(), 2u);
  EXPECT_NE(graded[0].phrase, graded[1].phrase);
  EXPECT_EQ(queue.stop(), Stop::kNothing);
  EXPECT_EQ(queue.NextDueDay(now), LocalDay(now) + 1) << "the other direction tomorrow";
}

// Among the introduced cards the queue always asks the one of the highest gain.
TEST_F(QueueTest, TheReviewOfHighestGainFirst) {
  // Phrase p gets p % 4 + 1 grades, read from the table starting at index p. Phrase 3 reads
  // indexes 3 to 6 and ends on a 1; phrases 5, 7 and 9 end on a 1 too, which makes them the failed
  // ones below.
  const int grades[] = {1, 3, 4, 2, 3, 3, 1, 4, 3, 2};
  for (int phrase = 1; phrase <= 10; ++phrase) {
    for (int k = 0; k <= phrase % 4; ++k) {
      // The days start over with each phrase, and Record moves those before the last grade up to
      // it. Phrase 5's grades for 3 and 6 January therefore land on the 10th, after phrase 3's
      // failure, and the failures end up in phrase order.
      history().Record({1, phrase, kRuEn}, At(2027, 1, 1 + 3 * k + phrase % 3),
                       static_cast<Grade>(grades[(phrase + k) % 10]), "", 0);
    }
  }
  const std::int64_t now = At(2027, 2, 10);
  // A floor of 0 lets in reviews of little gain and a goal of 100 is out of reach, so the queue
  // runs until every card was asked once.
  ReviewQueue queue(history(), 1, Phrases(1, 10), now, With(100, 0, false, 0));
  std::vector<double> gains;
  // The cards last graded 1 come first, in the order of their failures (the log keeps the
  // order of recording), then the rest by gain.
  for (int phrase : {3, 5, 7, 9}) {
    const std::optional<CardKey> card = queue.Next(now);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->phrase, phrase);
    queue.Grade(*card, now, Grade::kGood, "", 0);
  }
  while (auto card = queue.Next(now)) {
    // Read before the card is graded, since grading changes the memory the gain is computed from.
    const CardState state = *history().Card(*card);
    gains.push_back(ReviewGain(history().fsrs(), state.memory, LocalDay(now) - state.last_day));
    for (int phrase = 1; phrase <= 10; ++phrase) {
      const CardState other = *history().Card({1, phrase, kRuEn});
      // Cards already graded today are out of the running, so only those still waiting are
      // compared.
      if (other.last_day == LocalDay(now)) continue;
      EXPECT_GE(gains.back(),
                ReviewGain(history().fsrs(), other.memory, LocalDay(now) - other.last_day))
          << "picked " << card->phrase << " over " << phrase;
    }
    queue.Grade(*card, now, Grade::kGood, "", 0);
  }
  // Ten cards less the four failed ones.
  EXPECT_EQ(gains.size(), 6u);
}

TEST_F(QueueTest, TheDaysCountsSurviveARestart) {
  const std::int64_t now = At(2027, 1, 1);
  auto queue = std::make_unique<ReviewQueue>(history(), 1, Phrases(1, 10), now, With(3, 5));
  GradeNext(*queue, now, 1, Grade::kAgain);
  GradeNext(*queue, now, 1, Grade::kGood);
  // A new queue on the same history knows nothing of the old one, so its counts can only come from
  // the log. The failed card is an answer and a new card, but not a right one.
  queue = std::make_unique<ReviewQueue>(history(), 1, Phrases(1, 10), now, With(3, 5));
  EXPECT_EQ(queue->answered_today(), 2);
  EXPECT_EQ(queue->right_today(), 1);
  EXPECT_EQ(queue->new_today(), 2);
  // Two of the goal of three are used up, so only one of the five tries gets a card.
  EXPECT_EQ(GradeNext(*queue, now, 5, Grade::kGood).size(), 1u) << "one more to the goal";
  EXPECT_EQ(queue->stop(), Stop::kGoal);
}

TEST_F(QueueTest, UndoRestoresTheCardAndTheCounts) {
  const std::int64_t now = At(2027, 1, 1);
  ReviewQueue queue(history(), 1, Phrases(1, 3), now);
  // Nothing has been graded in this sitting, so there is nothing to take back.
  EXPECT_FALSE(queue.Undo());
  const CardKey card = *queue.Next(now);
  queue.Grade(card, now, Grade::kAgain, "", 0);
  ASSERT_TRUE(queue.CanUndo());
  const auto removed = queue.Undo();
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->key, card);
  EXPECT_FALSE(history().Card(card));
  // The undone grade gives its place under the cap back as well.
  EXPECT_EQ(queue.new_today(), 0);
  EXPECT_EQ(queue.Next(now), card) << "the same card again, as new";
}

// A suspended card is passed by as new, as due, as failed and after an undo, and comes
// back when resumed.
TEST_F(QueueTest, ASuspendedCardIsNeverAskedUntilResumed) {
  const std::int64_t day1 = At(2027, 1, 1);
  // repeat_failed is on, so a failed card would come back if its suspension did not hold it.
  QueueOptions options = With(80, 10, true);
  options.direction = kRuEn;
  auto queue = std::make_unique<ReviewQueue>(history(), 1, Phrases(1, 3), day1, options);
  ASSERT_EQ(queue->Next(day1), (CardKey{1, 1, kRuEn}));
  queue->Grade({1, 1, kRuEn}, day1, Grade::kAgain, "", 0);
  // An undone card is normally asked again at once, so suspending it right after tests that path.
  queue->Undo();
  EXPECT_TRUE(queue->Suspend({1, 1, kRuEn}, day1));
  EXPECT_EQ(queue->Next(day1), (CardKey{1, 2, kRuEn})) << "not the undone card";
  queue->Grade({1, 2, kRuEn}, day1, Grade::kAgain, "", 0);
  queue->Suspend({1, 2, kRuEn}, day1);
  EXPECT_EQ(queue->Next(day1), (CardKey{1, 3, kRuEn})) << "not the failed card";
  queue->Suspend({1, 3, kRuEn}, day1);
  EXPECT_FALSE(queue->Next(day1));
  const std::int64_t later = At(2027, 3, 1);
  // Only phrase 2 has a card by now: the grade of 1 was undone and 3 was never graded. All three
  // are suspended, so there is neither a card nor a next due day.
  queue = std::make_unique<ReviewQueue>(history(), 1, Phrases(1, 3), later, options);
  EXPECT_TRUE(queue->IsSuspended({1, 2, kRuEn})) << "kept in the history";
  EXPECT_FALSE(queue->Next(later)) << "the due card 2 is suspended too";
  EXPECT_FALSE(queue->NextDueDay(later));
  history().Resume({1, 2, kRuEn});
  // Resume went straight to the history, and the queue keeps its own list of suspended cards until
  // told to read it again.
  queue->ReloadSuspended();
  EXPECT_EQ(queue->Next(later), (CardKey{1, 2, kRuEn}));
}

TEST_F(QueueTest, EightFailuresMakeALeech) {
  const CardKey card{1, 1, kRuEn};
  ReviewQueue queue(history(), 1, {1}, At(2027, 1, 1));
  for (int day = 1; day <= 8; ++day) {
    // Asked before each grade, so after seven failures the card is not yet a leech. The failure at
    // its first showing counts as one of the eight.
    EXPECT_FALSE(queue.IsLeech(card)) << day;
    // One failure a day, since a second on the same day would be logged as a repeat.
    queue.Grade(card, At(2027, 1, day), Grade::kAgain, "", 0);
  }
  EXPECT_TRUE(queue.IsLeech(card));
}

TEST_F(QueueTest, FiveLearnersKeepApart) {
  const std::int64_t now = At(2027, 1, 1);
  for (int learner = 1; learner <= kLearnerCount; ++learner) {
    ReviewQueue queue(history(), learner, Phrases(1, 10), now);
    // Each learner grades as many cards as its number, so grades leaking from one learner to
    // another would show in the counts below.
    EXPECT_EQ(GradeNext(queue, now, learner, Grade::kGood).size(), static_cast<size_t>(learner));
  }
  for (int learner = 1; learner <= kLearnerCount; ++learner) {
    EXPECT_EQ(history().Cards(learner).size(), static_cast<size_t>(learner)) << learner;
    ReviewQueue queue(history(), learner, Phrases(1, 10), now);
    EXPECT_EQ(queue.new_today(), learner);
    // Learner 3 has met phrases 1 to 3, so phrase 4 is next.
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
  // The queue goes on with the new list without being rebuilt. Phrase 1 is no longer asked, though
  // it would be due as well.
  queue.SetLivePhrases({2});
  EXPECT_EQ(queue.Next(later), (CardKey{1, 2, kRuEn}));
  // The state belongs to the phrase number, so a new wording does not touch it.
  EXPECT_EQ(queue.State({1, 2, kRuEn}), kept);
  queue.Grade({1, 2, kRuEn}, later, Grade::kGood, "", 0);
  EXPECT_FALSE(queue.Next(later));
  // The oldest review is still that of the phrase no longer live: leaving the queue does not
  // retire it in the history.
  EXPECT_EQ(history().Reviews(1, 0, At(2030, 1, 1)).front().key.phrase, 1) << "log stays";
}

TEST_F(QueueTest, AClockThreeDaysLaterShowsTheCardsDueThen) {
  veska::testing::FakeClock clock;
  clock.SetLocal(2027, 1, 1, 9, 0);
  ReviewQueue queue(history(), 1, Phrases(1, 2), LocalSecondsNow(clock), Options(kRuEn));
  // Graded without asking Next first, which fixes the grade of each card whatever the queue would
  // have picked.
  queue.Grade({1, 1, kRuEn}, LocalSecondsNow(clock), Grade::kGood, "", 0);  // due in 3 days
  queue.Grade({1, 2, kRuEn}, LocalSecondsNow(clock), Grade::kEasy, "", 0);  // due later
  EXPECT_FALSE(queue.Next(LocalSecondsNow(clock)));
  // The earlier of the two due days: 1 January plus 3 is the 4th.
  EXPECT_EQ(queue.NextDueDay(LocalSecondsNow(clock)), LocalDay(At(2027, 1, 4)));
  clock.SetLocal(2027, 1, 4, 8, 0);
  EXPECT_EQ(queue.Next(LocalSecondsNow(clock)), (CardKey{1, 1, kRuEn}));
  const auto due = queue.DueDays({1, 1, kRuEn}, LocalSecondsNow(clock));
  // One day for each of the four grades, worst first: the better the answer, the later the card is
  // due.
  for (int g = 1; g < 4; ++g) EXPECT_LT(due[g - 1], due[g]);
}

}  // namespace
}  // namespace veska::learning
