/*
 * Checks the conversions between calendar fields, seconds, day numbers and ISO text, then the
 * start time taken from the environment and the real clock that runs on from it. Local seconds are
 * the common measure: times are turned into them before being compared.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

#include "platform/real_clock.h"
#include "platform/settings.h"

namespace veska {
namespace {

// Days count from 1970-01-01. One second before it is second -1 and must fall on day -1, so the
// division has to round down; rounding toward zero would give day 0.
TEST(LocalTime, SecondsDaysAndTextAgree) {
  struct Case {
    LocalDateTime time;
    std::int64_t day;
    const char* text;
  } cases[] = {
      {{1970, 1, 1, 0, 0, 0, 0}, 0, "1970-01-01T00:00:00"},
      {{1969, 12, 31, 23, 59, 59, 0}, -1, "1969-12-31T23:59:59"},
      {{2024, 2, 29, 12, 30, 5, 0}, 19782, "2024-02-29T12:30:05"},
      {{2027, 1, 3, 9, 0, 0, 0}, 20821, "2027-01-03T09:00:00"},
  };
  for (const Case& c : cases) {
    const std::int64_t seconds = LocalSeconds(c.time);
    EXPECT_EQ(LocalDay(seconds), c.day) << c.text;
    EXPECT_EQ(FormatLocalSeconds(seconds), c.text);
    EXPECT_EQ(LocalSeconds(FromLocalSeconds(seconds)), seconds) << c.text;
    EXPECT_EQ(ParseLocalDateTime(c.text).has_value(), true) << c.text;
  }
}

// Date and time may be joined by "T" or a space, and parts left out count as zero. A day that the
// month lacks, hour 24 and a one-digit hour are refused.
TEST(LocalTime, ParseAcceptsTheIsoFormsOnly) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> seconds;
  } cases[] = {
      {"2027-01-03T09:00", LocalSeconds({2027, 1, 3, 9, 0, 0, 0})},
      {"2027-01-03 09:00:30", LocalSeconds({2027, 1, 3, 9, 0, 30, 0})},
      {"2027-01-03", LocalSeconds({2027, 1, 3, 0, 0, 0, 0})},
      {"2027-02-29T09:00", std::nullopt},
      {"2027-13-01", std::nullopt},
      {"2027-01-03T24:00", std::nullopt},
      {"2027-01-03T9:00", std::nullopt},
      {"03.01.2027", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    auto parsed = ParseLocalDateTime(c.text);
    // An assertion that stops the test, because the comparison below reads both optionals and
    // needs them to agree on having a value.
    ASSERT_EQ(parsed.has_value(), c.seconds.has_value()) << c.text;
    if (parsed) {
      EXPECT_EQ(LocalSeconds(*parsed), *c.seconds) << c.text;
    }
  }
}

TEST(RealClockStart, VeskaNowSetsTheLocalTimeAndTheClockRunsOn) {
  std::string problem;
  // Makes a lookup that knows one variable and returns null for other names. It keeps the pointer,
  // so the text must outlive it, as the literals here do.
  auto env = [](const char* value) -> settings::EnvLookup {
    return [value](const char* name) { return std::string(name) == "VESKA_NOW" ? value : nullptr; };
  };
  // An unset variable is no error: there is no start time and no message. Unreadable text gives a
  // message as well.
  EXPECT_FALSE(settings::StartTime(env(nullptr), &problem));
  EXPECT_TRUE(problem.empty());
  EXPECT_FALSE(settings::StartTime(env("tomorrow"), &problem));
  EXPECT_FALSE(problem.empty());
  // Before 2000 or after 2999 is refused with the range; its ends are taken.
  struct Case {
    const char* now;
    bool taken;
  } cases[] = {{"1969-12-31T23:00", false}, {"0001-01-01", false},      {"1999-12-31T23:59", false},
               {"2000-01-01T00:00", true},  {"2999-12-31T23:59", true}, {"3000-01-01", false}};
  for (const Case& c : cases) {
    problem.clear();
    EXPECT_EQ(settings::StartTime(env(c.now), &problem).has_value(), c.taken) << c.now;
    EXPECT_EQ(problem, c.taken ? ""
                               : std::string("VESKA_NOW ") + c.now +
                                     " is outside 2000-01-01T00:00 to 2999-12-31T23:59");
  }

  problem.clear();
  auto start = settings::StartTime(env("2027-01-03T09:00"), &problem);
  ASSERT_TRUE(start);
  RealClock clock(start);
  const std::int64_t first = LocalSecondsNow(clock);
  EXPECT_GE(first, LocalSeconds(*start));
  // Time passes between setting the clock and reading it, so the upper bound leaves an hour for a
  // slow machine.
  EXPECT_LT(first, LocalSeconds(*start) + 3600);
  // At 1.1 seconds the sleep is longer than a whole second, so the count must go up wherever
  // within a second the first reading fell.
  clock.SleepHundredths(110);
  EXPECT_GT(LocalSecondsNow(clock), first);
}

}  // namespace
}  // namespace veska
