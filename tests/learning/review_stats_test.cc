/*
 * Checks the statistics computed from a learner's review log and card states: card counts,
 * retention, streaks, the daily calendar and the text and TSV output. Tests record grades at fixed
 * times, compute the figures for a fixed "today" and compare them with hand counts, with the
 * review queue or with figures taken day by day. Computed figures are snapshots, so a test that
 * records or suspends something afterwards computes them again.
 */
#include "learning/review_stats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "history_fixture.h"
#include "learning/review_queue.h"
#include "platform/clock.h"
#include "platform/cp866.h"

namespace veska::learning {
namespace {

using testing::At;
using testing::HistoryTest;

constexpr Direction kRuEn = Direction::kRussianToEnglish;
constexpr Direction kEnRu = Direction::kEnglishToRussian;

// Four live phrases in two directions make eight cards. The new, learning, known and suspended
// counts split these eight between them, which is the quick way to check the expected numbers
// below.
class StatsTest : public HistoryTest {
 protected:
  // Phrases 1-4 of affects 01, 02, 02, 03; phrase 9 (affect 04) was deleted.
  std::vector<LivePhrase> live_{
      {1, "01", "", ""}, {2, "02", "", ""}, {3, "02", "", ""}, {4, "03", "", ""}};
  // Fixed at 18:00 so that answers given at 9:00 or 10:00 the same day lie in the past but still
  // count as today's.
  const std::int64_t today_ = At(2027, 3, 1, 18, 0);

  // The parameter type is written learning::Grade because this method's own name hides the enum
  // inside the class. Grade::kEasy still works in the tests, since a name before "::" is looked up
  // without regard to functions.
  void Grade(int phrase, Direction direction, std::int64_t time, learning::Grade grade) {
    history().Record({1, phrase, direction}, time, grade, "", 0);
  }
};

TEST_F(StatsTest, Figures) {
  // Phrase 1 ru-en: known (a long easy chain); phrase 2 both directions learning, one of
  // them failed today; phrase 3 a leech; phrase 9 reviewed, then deleted.
  // Given in the order of their times, as the log always has them.
  for (int month = 1; month <= 12; ++month) Grade(1, kRuEn, At(2025, month, 1), Grade::kEasy);
  for (int day = 1; day <= 8; ++day) Grade(3, kRuEn, At(2027, 2, day), Grade::kAgain);
  Grade(9, kRuEn, At(2027, 2, 10), Grade::kGood);
  Grade(2, kRuEn, At(2027, 2, 20), Grade::kGood);
  Grade(9, kRuEn, At(2027, 2, 25), Grade::kGood);
  Grade(2, kEnRu, At(2027, 2, 27), Grade::kGood);
  Grade(2, kRuEn, At(2027, 3, 1), Grade::kAgain);
  Grade(2, kRuEn, At(2027, 3, 1, 9, 10), Grade::kGood);  // a repeat

  const LearnerStats stats = ComputeStats(history(), 1, live_, today_, 80);
  // Learning are phrase 2 both ways and phrase 3 ru-en. New are phrase 1 en-ru, phrase 3 en-ru and
  // phrase 4 both ways. Phrase 9 is not live and adds to none of these.
  EXPECT_EQ(stats.known_cards, 1);
  EXPECT_EQ(stats.learning_cards, 3);
  EXPECT_EQ(stats.new_cards, 4);
  // The failed answer and its repeat ten minutes later both count here, whereas retention below
  // leaves the repeat out.
  EXPECT_EQ(stats.reviews_today, 2);
  // Within 30 days: phrase 2 ru-en failed, phrase 3 failed seven times after its first
  // review, phrase 9 recalled once.
  EXPECT_EQ(stats.retention_reviews, 9);
  ASSERT_TRUE(stats.retention);
  EXPECT_DOUBLE_EQ(*stats.retention, 1.0 / 9);
  ASSERT_EQ(stats.weakest_affects.size(), 1u);
  EXPECT_EQ(stats.weakest_affects[0].affect, "02");
  // Seven reviews of phrase 3 and one of phrase 2, which share this affect.
  EXPECT_EQ(stats.weakest_affects[0].reviews, 8);
  ASSERT_EQ(stats.leeches.size(), 1u);
  EXPECT_EQ(stats.leeches[0].key, (CardKey{1, 3, kRuEn}));
  int forecast = 0;
  for (int due : stats.forecast) forecast += due;
  EXPECT_EQ(forecast, 3) << "phrase 1 is due beyond 30 days";
  EXPECT_GE(stats.forecast[0], 1) << "the overdue leech";

  const std::string text = FormatStats(stats, [](const std::string& code) {
    return code == "02" ? std::string("радость") : std::string();
  });
  EXPECT_NE(text.find("1 known"), std::string::npos) << text;
  EXPECT_NE(text.find("02 радость"), std::string::npos) << text;
  // All eight failed days count for a leech, including the first review that retention skips.
  EXPECT_NE(text.find("3 ru-en  8 days failed"), std::string::npos) << text;
}

// The screen's header, the review's summary and the statistics count the same day.
TEST_F(StatsTest, TheFiguresAgreeWithTheReviewQueue) {
  Grade(1, kRuEn, At(2027, 2, 1), Grade::kGood);
  Grade(2, kRuEn, At(2027, 2, 20), Grade::kHard);
  Grade(9, kRuEn, At(2027, 2, 25), Grade::kGood);  // deleted since
  Grade(2, kRuEn, At(2027, 3, 1), Grade::kAgain);
  Grade(2, kRuEn, At(2027, 3, 1, 9, 10), Grade::kGood);  // a repeat
  Grade(3, kEnRu, At(2027, 3, 1, 10, 0), Grade::kEasy);
  // The queue gets the same live phrases, so deleted phrase 9 is absent from both sides of the
  // comparison.
  const ReviewQueue queue(history(), 1, {1, 2, 3, 4}, today_);
  const LearnerStats stats = ComputeStats(history(), 1, live_, today_, 80);
  EXPECT_EQ(stats.reviews_today, queue.answered_today());
  EXPECT_EQ(stats.reviews_today, 3);
  EXPECT_NEAR(stats.memorized, queue.Memorized(today_), 1e-9);
  EXPECT_DOUBLE_EQ(stats.memorized_by_day.back(), stats.memorized);
  // A month ago nothing was learnt; the day before yesterday phrases 1 and 2 were, half
  // forgotten.
  EXPECT_EQ(stats.memorized_by_day[0], 0);
  EXPECT_GT(stats.memorized_by_day[27], 1.2);
  EXPECT_LT(stats.memorized_by_day[27], 2.0);
}

TEST_F(StatsTest, CalendarAndStreaks) {
  // Records answers to one card a minute apart from 9:00; each counts towards the day's total,
  // even on the same card.
  auto answers = [&](int year, int month, int day, int count) {
    for (int i = 0; i < count; ++i) Grade(1, kRuEn, At(year, month, day, 9, i), Grade::kGood);
  };
  for (int day = 1; day <= 5; ++day) answers(2026, 11, day, 2);  // before the 84 days
  for (int day = 1; day <= 3; ++day) answers(2027, 2, day, 2);
  answers(2027, 2, 25, 2);
  answers(2027, 2, 26, 1);
  answers(2027, 2, 27, 2);
  answers(2027, 2, 28, 3);
  answers(2027, 3, 1, 1);

  struct Case {
    const char* name;
    int goal;
    int streak, longest;
    bool today;
  };
  // With a goal of 2, the streak is 27 and 28 February, since the 26th has one answer; the longest
  // is the five November days. With a goal of 0, 25 February to 1 March make five. No day has four
  // answers.
  const Case cases[] = {
      {"today not yet reached: the days up to yesterday", 2, 2, 5, false},
      {"a goal of 0 counts a day with any answer", 0, 5, 5, true},
      {"a goal never reached", 4, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LearnerStats stats = ComputeStats(history(), 1, live_, today_, c.goal);
    EXPECT_EQ(stats.streak, c.streak);
    EXPECT_EQ(stats.longest_streak, c.longest);
    EXPECT_EQ(stats.goal_reached_today, c.today);
  }
  // Falls on the same minute as today's earlier answer, and both count, which brings today to 2.
  answers(2027, 3, 1, 1);
  LearnerStats stats = ComputeStats(history(), 1, live_, today_, 2);
  EXPECT_EQ(stats.streak, 3) << "reached today: today counts";
  EXPECT_TRUE(stats.goal_reached_today);
  // Index 83 is today (2027-03-01), 55 is 2027-02-01; November lies before index 0.
  const std::vector<int> last_days(stats.reviews_by_day.begin() + 79, stats.reviews_by_day.end());
  EXPECT_EQ(last_days, (std::vector<int>{2, 1, 2, 3, 2}));
  EXPECT_EQ(stats.reviews_by_day[55], 2);
  int sum = 0;
  for (int count : stats.reviews_by_day) sum += count;
  // Six answers from 1 to 3 February and ten from the 25th on; the ten of November are outside the
  // calendar.
  EXPECT_EQ(sum, 16);
  EXPECT_EQ(stats.reviews_by_day.back(), stats.reviews_today);

  const std::string text = FormatStats(stats, nullptr);
  EXPECT_NE(text.find("reached today: yes; days in a row with the goal reached: 3 (longest 5)"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("  2026-12-08  0  0\n"), std::string::npos) << "the first of the 84 days";
  EXPECT_NE(text.find("  2027-03-01  2  "), std::string::npos) << text;
}

// The known cards replayed from the log at each day's end are the ones the stored card
// states counted on that day: a card becoming known, one lapsing, a deleted phrase's.
TEST_F(StatsTest, KnownCardsAtEachDaysEndAgreeWithTheStatesOfThatDay) {
  struct Step {
    int month, day, phrase;
    Direction direction;
    learning::Grade grade;
  };
  const Step steps[] = {
      {12, 10, 1, kRuEn, Grade::kEasy}, {12, 10, 9, kRuEn, Grade::kEasy},
      {12, 10, 2, kEnRu, Grade::kGood}, {12, 20, 1, kRuEn, Grade::kEasy},
      {12, 20, 9, kRuEn, Grade::kEasy}, {12, 24, 2, kEnRu, Grade::kEasy},
      {1, 15, 1, kRuEn, Grade::kEasy},  {1, 15, 9, kRuEn, Grade::kEasy},
      {1, 20, 2, kEnRu, Grade::kEasy},  {2, 10, 1, kRuEn, Grade::kAgain},
      {2, 11, 1, kRuEn, Grade::kGood},  {2, 25, 3, kRuEn, Grade::kEasy},
  };
  std::map<std::int64_t, int> expected;  // day: known cards at its end
  for (const Step& s : steps) {
    const int year = s.month == 12 ? 2026 : 2027;
    Grade(s.phrase, s.direction, At(year, s.month, s.day, 9, 0), s.grade);
    const std::int64_t end = At(year, s.month, s.day, 23, 59);
    // Taken right after each grade, so the figure comes from the states as they stood then. A
    // second step on the same day overwrites the first, leaving the day's final count.
    expected[LocalDay(end)] = ComputeStats(history(), 1, live_, end, 80).known_cards;
  }
  const LearnerStats stats = ComputeStats(history(), 1, live_, today_, 80);
  const std::int64_t first = stats.today - static_cast<std::int64_t>(kCalendarDays) + 1;
  int held = 0, most = 0;
  for (std::int64_t day = first; day <= stats.today; ++day) {
    // A day without a step keeps the previous count. Starting from 0 is right because the first
    // step, on 10 December, comes after the calendar's first day, 8 December.
    if (auto it = expected.find(day); it != expected.end()) held = it->second;
    most = std::max(most, held);
    EXPECT_EQ(stats.known_by_day[static_cast<std::size_t>(day - first)], held)
        << FormatLocalDay(day);
  }
  EXPECT_EQ(stats.known_by_day.back(), stats.known_cards);
  // Without this and the next check, the comparison above could pass on zeros alone or without a
  // lapse ever showing.
  EXPECT_EQ(most, 2) << "phrase 1 and phrase 2 known at once, phrase 9 deleted";
  EXPECT_LT(expected[LocalDay(At(2027, 2, 10))], most) << "the lapse drops phrase 1";
}

// A suspended card is not asked until resumed: it counts apart, neither new nor known,
// and the known cards of today's calendar day agree with the figure.
TEST_F(StatsTest, SuspendedCardsCountApart) {
  for (int month = 1; month <= 12; ++month) Grade(1, kRuEn, At(2025, month, 1), Grade::kEasy);
  const LearnerStats before = ComputeStats(history(), 1, live_, today_, 80);
  ASSERT_EQ(before.known_cards, 1);
  history().Suspend({1, 1, kRuEn}, At(2027, 3, 1, 9, 0));  // the known card
  history().Suspend({1, 4, kEnRu}, At(2027, 3, 1, 9, 0));  // a new one
  const LearnerStats stats = ComputeStats(history(), 1, live_, today_, 80);
  EXPECT_EQ(stats.suspended_cards, 2);
  // Only phrase 4's card leaves the new ones; the other suspended card comes out of the known.
  EXPECT_EQ(stats.new_cards, before.new_cards - 1);
  EXPECT_EQ(stats.known_cards, 0);
  EXPECT_EQ(stats.learning_cards, before.learning_cards);
  EXPECT_EQ(stats.known_by_day.back(), stats.known_cards);
  EXPECT_NE(FormatStats(stats, nullptr).find(", 0 known, 2 suspended\n"), std::string::npos);
  const LearnerStats ru_en = ComputeStats(history(), 1, live_, today_, 80, {kRuEn});
  EXPECT_EQ(ru_en.suspended_cards, 1) << "only the direction asked";
}

TEST_F(StatsTest, NoReviews) {
  const LearnerStats stats = ComputeStats(history(), 2, live_, today_, 80);
  EXPECT_EQ(stats.new_cards, 8);
  // Without reviews the retention is empty, not 0, which would read as everything forgotten.
  EXPECT_FALSE(stats.retention);
  EXPECT_NE(FormatStats(stats, nullptr).find("no reviews"), std::string::npos);
}

TEST_F(StatsTest, ScheduleAndLogAsTsv) {
  Grade(2, kEnRu, At(2027, 3, 1, 9, 30), Grade::kGood);
  history().Record({1, 2, kRuEn}, At(2027, 3, 1, 9, 31), Grade::kHard, Cp("ушёл\tдомой"), 1500);
  history().Suspend({1, 3, kRuEn}, At(2027, 3, 1, 9, 32));
  history().Suspend({1, 2, kEnRu}, At(2027, 3, 1, 9, 32));
  // Another learner's suspension: phrase 1 ru-en must still be "new" in learner 1's schedule.
  history().Suspend({2, 1, kRuEn}, At(2027, 3, 1, 9, 32));
  const std::string schedule = ScheduleTsv(history(), 1, live_, today_);
  EXPECT_EQ(schedule.substr(0, schedule.find('\n')),
            "phrase\tdirection\tstate\tdue\tstability\tdifficulty\tretrievability");
  EXPECT_NE(schedule.find("1\tru-en\tnew\t\t\t\t\n"), std::string::npos) << schedule;
  // A suspended card that has been reviewed keeps its due date and memory figures; one never
  // reviewed, like phrase 3 below, has empty columns.
  EXPECT_NE(schedule.find("2\ten-ru\tsuspended\t2027-03-04\t2.3065\t2.1181\t1.0000\n"),
            std::string::npos)
      << schedule;
  EXPECT_NE(schedule.find("3\tru-en\tsuspended\t\t\t\t\n"), std::string::npos) << schedule;

  const std::string log = ReviewLogTsv(history(), 1);
  const std::size_t line = log.find("2\t1\t2\tru-en\t2027-03-01T09:31:00\t2\tушёл");
  // Must stop the test here, because substr throws when given npos as its start.
  ASSERT_NE(line, std::string::npos) << log;
  const std::string row = log.substr(line, log.find('\n', line) - line);
  // Ten columns need nine tabs; the typed tab, if written as it is, would make ten. The last
  // column is empty, hence the tab that ends the row.
  EXPECT_EQ(std::count(row.begin(), row.end(), '\t'), 9) << "a tab typed stays in its column";
  EXPECT_TRUE(row.ends_with("\t1500\tfirst\t")) << row;
  // A learner without reviews gets the header alone: the first line break is also the last
  // character.
  EXPECT_EQ(ReviewLogTsv(history(), 4).find('\n') + 1, ReviewLogTsv(history(), 4).size());
}

}  // namespace
}  // namespace veska::learning
