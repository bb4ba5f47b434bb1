// All time of the program comes through a Clock, so that tests can run on a fake one
// and never sleep.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veska {

struct LocalDateTime {
  int year = 2000;  // e.g. 2026
  int month = 1;    // 1..12
  int day = 1;      // 1..31
  int hour = 0;     // 0..23
  int minute = 0;
  int second = 0;
  int hundredth = 0;  // 0..99
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Monotonic time in hundredths of a second since an arbitrary start.
  virtual std::int64_t NowHundredths() = 0;
  // The local calendar date and time of day.
  virtual LocalDateTime LocalNow() = 0;
  // Waits for the given time. A fake clock just advances.
  virtual void SleepHundredths(std::int64_t hundredths) = 0;
};

// Local time as a count: seconds since 1970-01-01 00:00:00 of the local calendar (no time
// zone or daylight saving involved; the clock's local time is taken as it reads). Day n
// of the local calendar covers [n * 86400, (n + 1) * 86400).
std::int64_t LocalSeconds(const LocalDateTime& time);
LocalDateTime FromLocalSeconds(std::int64_t seconds);  // hundredth 0
std::int64_t LocalDay(std::int64_t local_seconds);     // rounds towards the past
// "2027-01-03" for a local day number.
std::string FormatLocalDay(std::int64_t day);
// "2027-01-03T09:00:05" (seconds always written).
std::string FormatLocalSeconds(std::int64_t seconds);
// Reads "YYYY-MM-DD", "YYYY-MM-DDTHH:MM" or "YYYY-MM-DDTHH:MM:SS" (a space may stand for
// the T); nullopt for anything else or an impossible date.
std::optional<LocalDateTime> ParseLocalDateTime(std::string_view text);

// The times a clock may be set to ($VESKA_NOW, the review protocol's "now"): a year
// before 2000 or after 2999 is a mistake, and before 1970 the grades would be stored at
// its start.
inline constexpr int kEarliestSetYear = 2000;
inline constexpr int kLatestSetYear = 2999;
inline constexpr const char* kSetTimeRange = "2000-01-01T00:00 to 2999-12-31T23:59";
inline bool InSetTimeRange(const LocalDateTime& time) {
  return time.year >= kEarliestSetYear && time.year <= kLatestSetYear;
}

inline std::int64_t LocalSecondsNow(Clock& clock) { return LocalSeconds(clock.LocalNow()); }

// Clock ticks of the PC timer: 18.2 per second. The idle blanking and the answer windows'
// wait are given in ticks.
constexpr std::int64_t TicksToHundredths(std::int64_t ticks) { return ticks * 55 / 10; }

}  // namespace veska
