// All time of the program comes through a Clock, so that tests can run on a fake one
// and never sleep.
#pragma once

#include <cstdint>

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

// Clock ticks of the PC timer: 18.2 per second. The idle blanking and the answer windows'
// wait are given in ticks.
constexpr std::int64_t TicksToHundredths(std::int64_t ticks) { return ticks * 55 / 10; }

}  // namespace veska
