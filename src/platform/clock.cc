/*
 * Converts local dates and times to a count of seconds from 1970-01-01 00:00 and back, and to and
 * from text such as 2024-02-29T13:05:00. No time zone is applied. Both directions go through a day
 * number, and the parser relies on their being inverse to refuse dates that do not exist.
 */
#include "platform/clock.h"

#include <charconv>
#include <cstdio>

namespace veska {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's days_from_civil).
std::int64_t DaysFromCivil(std::int64_t year, int month, int day) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // falls at the year's end.
  year -= month <= 2;
  // Division truncates toward zero; the shift makes it round down for negative years, so
  // year_of_era stays within 0 to 399.
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t year_of_era = year - era * 400;
  // The 153 formula gives the days before a month counted from March: 0 for March, 31 for April,
  // 61 for May.
  const std::int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t day_of_era =
      year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01,
  // which thus gives 0.
  return era * 146097 + day_of_era - 719468;
}

void CivilFromDays(std::int64_t days, LocalDateTime& out) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t day_of_era = days - era * 146097;
  // The corrections take out leap days before dividing: day 1460, the leap day closing the first
  // four years, gives 1459 / 365 = 3 and not 4.
  const std::int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t mp = (5 * day_of_year + 2) / 153;
  out.day = static_cast<int>(day_of_year - (153 * mp + 2) / 5 + 1);
  out.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February go back to the next calendar year.
  out.year = static_cast<int>(year_of_era + era * 400 + (out.month <= 2));
}

bool ReadNumber(std::string_view text, std::size_t at, std::size_t digits, int& value) {
  if (at + digits > text.size()) return false;
  for (std::size_t i = at; i < at + digits; ++i) {
    // Digits only, so signs and blanks are refused and the conversion below has nothing to stop
    // at.
    if (text[i] < '0' || text[i] > '9') return false;
  }
  std::from_chars(text.data() + at, text.data() + at + digits, value);
  return true;
}

}  // namespace

std::int64_t LocalSeconds(const LocalDateTime& time) {
  return DaysFromCivil(time.year, time.month, time.day) * kSecondsPerDay +
         (time.hour * 60 + time.minute) * 60 + time.second;
}

std::int64_t LocalDay(std::int64_t local_seconds) {
  std::int64_t day = local_seconds / kSecondsPerDay;
  // Rounds down before 1970: second -1 belongs to day -1, not day 0.
  return local_seconds % kSecondsPerDay < 0 ? day - 1 : day;
}

LocalDateTime FromLocalSeconds(std::int64_t seconds) {
  LocalDateTime out;
  const std::int64_t day = LocalDay(seconds);
  CivilFromDays(day, out);
  // Within 0 to 86399 even for negative counts, because LocalDay rounds down.
  const std::int64_t of_day = seconds - day * kSecondsPerDay;
  out.hour = static_cast<int>(of_day / 3600);
  out.minute = static_cast<int>(of_day / 60 % 60);
  out.second = static_cast<int>(of_day % 60);
  return out;
}

std::string FormatLocalDay(std::int64_t day) {
  LocalDateTime date;
  CivilFromDays(day, date);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
  return text;
}

std::string FormatLocalSeconds(std::int64_t seconds) {
  const LocalDateTime t = FromLocalSeconds(seconds);
  char text[24];
  std::snprintf(text, sizeof text, "T%02d:%02d:%02d", t.hour, t.minute, t.second);
  return FormatLocalDay(LocalDay(seconds)) + text;
}

std::optional<LocalDateTime> ParseLocalDateTime(std::string_view text) {
  LocalDateTime t;
  // The order matters: the length is checked before the separators at 4 and 7 are looked at.
  if (!ReadNumber(text, 0, 4, t.year) || text.size() < 10 || text[4] != '-' || text[7] != '-' ||
      !ReadNumber(text, 5, 2, t.month) || !ReadNumber(text, 8, 2, t.day)) {
    return std::nullopt;
  }
  if (text.size() > 10) {
    const bool with_seconds = text.size() == 19;
    // Only 16 characters (to the minute) or 19 (to the second) pass, which also covers the
    // indexing after it.
    if ((text.size() != 16 && !with_seconds) || (text[10] != 'T' && text[10] != ' ') ||
        text[13] != ':' || !ReadNumber(text, 11, 2, t.hour) || !ReadNumber(text, 14, 2, t.minute) ||
        (with_seconds && (text[16] != ':' || !ReadNumber(text, 17, 2, t.second)))) {
      return std::nullopt;
    }
  }
  if (t.month < 1 || t.month > 12 || t.day < 1 || t.hour > 23 || t.minute > 59 || t.second > 59) {
    return std::nullopt;
  }
  // A day past the end of its month comes back as another date.
  LocalDateTime check = FromLocalSeconds(LocalSeconds(t));
  // For example, 2023-02-30 comes back as 2023-03-02 and is refused.
  if (check.day != t.day || check.month != t.month) return std::nullopt;
  return t;
}

}  // namespace veska
