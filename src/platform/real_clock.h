// The host's clock: monotonic hundredths for timing, the local calendar time, sleeping.
#pragma once

#include <optional>

#include "platform/clock.h"

namespace veska {

class RealClock : public Clock {
 public:
  // With `start`, the local time begins at `start` and runs on from it at the host's pace
  // (a trial of a later date); without it, the local time is the host's.
  explicit RealClock(std::optional<LocalDateTime> start = std::nullopt);

  // CLOCK_MONOTONIC in hundredths of a second.
  std::int64_t NowHundredths() override;
  // The local time zone's date and time (localtime_r), to the hundredth.
  LocalDateTime LocalNow() override;
  // nanosleep, resumed after signals until the whole time has passed.
  void SleepHundredths(std::int64_t hundredths) override;

 private:
  LocalDateTime HostLocalNow();
  std::int64_t offset_hundredths_ = 0;  // added to the host's local time
};

}  // namespace veska
