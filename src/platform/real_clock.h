// The host's clock: monotonic hundredths for timing, the local calendar time, sleeping.
#pragma once

#include "platform/clock.h"

namespace veska {

class RealClock : public Clock {
 public:
  // CLOCK_MONOTONIC in hundredths of a second.
  std::int64_t NowHundredths() override;
  // The local time zone's date and time (localtime_r), to the hundredth.
  LocalDateTime LocalNow() override;
  // nanosleep, resumed after signals until the whole time has passed.
  void SleepHundredths(std::int64_t hundredths) override;
};

}  // namespace veska
