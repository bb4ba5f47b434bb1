// A clock that only moves when told to (or when something waits on it).
#pragma once

#include "platform/clock.h"

namespace veska::testing {

class FakeClock : public Clock {
 public:
  std::int64_t NowHundredths() override { return now_; }
  LocalDateTime LocalNow() override {
    LocalDateTime t = date_;
    std::int64_t h = base_of_day_ + now_;
    t.hundredth = static_cast<int>(h % 100);
    t.second = static_cast<int>((h / 100) % 60);
    t.minute = static_cast<int>((h / 6000) % 60);
    t.hour = static_cast<int>((h / 360000) % 24);
    return t;
  }
  void SleepHundredths(std::int64_t hundredths) override {
    if (hundredths > 0) now_ += hundredths;
  }

  void Advance(std::int64_t hundredths) { now_ += hundredths; }
  // Sets the calendar date and the time of day that corresponds to the current instant.
  void SetLocal(int year, int month, int day, int hour, int minute, int second = 0) {
    date_ = LocalDateTime{year, month, day, 0, 0, 0, 0};
    base_of_day_ = ((hour * 60 + minute) * 60 + second) * 100LL - now_;
  }

 private:
  std::int64_t now_ = 0;
  LocalDateTime date_{2026, 12, 22, 0, 0, 0, 0};
  std::int64_t base_of_day_ = 10 * 360000LL;  // 10:00:00.00
};

}  // namespace veska::testing
