/*
 * Serves monotonic time, calendar time and sleeping from POSIX calls. An optional start becomes
 * one fixed offset, computed at construction, which LocalNow adds to a fresh host reading, so the
 * shifted calendar keeps the host's pace. Timing and sleeping ignore it.
 */
#include "platform/real_clock.h"

#include <cerrno>
#include <ctime>

namespace veska {

std::int64_t RealClock::NowHundredths() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 100 + now.tv_nsec / 10'000'000;
}

namespace {

std::int64_t LocalHundredths(const LocalDateTime& t) { return LocalSeconds(t) * 100 + t.hundredth; }

}  // namespace

RealClock::RealClock(std::optional<LocalDateTime> start) {
  if (start) offset_hundredths_ = LocalHundredths(*start) - LocalHundredths(HostLocalNow());
}

LocalDateTime RealClock::LocalNow() {
  if (offset_hundredths_ == 0) return HostLocalNow();
  const std::int64_t now = LocalHundredths(HostLocalNow()) + offset_hundredths_;
  // Rounds down, not toward zero, so that the hundredth stays within 0 to 99 for negative times:
  // now = -1 gives second -1 and hundredth 99.
  const std::int64_t seconds = now >= 0 ? now / 100 : (now - 99) / 100;
  LocalDateTime local = FromLocalSeconds(seconds);
  local.hundredth = static_cast<int>(now - seconds * 100);
  return local;
}

LocalDateTime RealClock::HostLocalNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm parts{};
  localtime_r(&now.tv_sec, &parts);
  LocalDateTime local;
  local.year = parts.tm_year + 1900;
  local.month = parts.tm_mon + 1;
  local.day = parts.tm_mday;
  local.hour = parts.tm_hour;
  local.minute = parts.tm_min;
  local.second = parts.tm_sec > 59 ? 59 : parts.tm_sec;  // a leap second
  local.hundredth = static_cast<int>(now.tv_nsec / 10'000'000);
  return local;
}

void RealClock::SleepHundredths(std::int64_t hundredths) {
  if (hundredths <= 0) return;
  timespec wait{static_cast<time_t>(hundredths / 100),
                static_cast<long>(hundredths % 100) * 10'000'000L};
  // An interrupted nanosleep leaves the unslept part in rest; waiting for that alone keeps signals
  // from lengthening the sleep.
  timespec rest{};
  while (nanosleep(&wait, &rest) != 0 && errno == EINTR) wait = rest;
}

}  // namespace veska
