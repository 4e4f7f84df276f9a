// Calendar arithmetic, RFC 3339 instants and local calendar dates.
#include <time.h>

#include <cstdio>

#include "usage/internal.h"
#include "usage/usage.h"

namespace corvessa::usage {
namespace {

constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  // Division rounded toward minus infinity. floor_div(−1, 1000) is −1, where plain division gives
  // 0.
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

bool is_leap(int y) {
  // 1900 is not a leap year; 2000 and 2024 are.
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

unsigned days_in_month(int y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // m must be 1…12. The parser checks the month before calling this.
  return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

// Reads exactly n digits at s[pos...]; false when any is not a digit.
bool digits(std::string_view s, std::size_t pos, std::size_t n, int& out) {
  // A too-short text fails here, before any read past its end. out is left untouched on failure.
  if (pos + n > s.size()) return false;
  int v = 0;
  for (std::size_t i = 0; i < n; ++i) {
    char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  out = v;
  return true;
}

}  // namespace

// Howard Hinnant's days_from_civil.
Day days_from_civil(int year, unsigned month, unsigned day) {
  // Years are counted from March, so a leap day falls at the end of the counted year. Tracing
  // 2000-03-01: y = 2000, era = 5, yoe = 0, doy = 0, doe = 0, result 730485 − 719468 = 11017.
  // 1970-01-01 gives 0.
  const int y = year - (month <= 2 ? 1 : 0);
  const int era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int>(doe) - 719468;
}

void civil_from_days(Day z, int& year, unsigned& month, unsigned& day) {
  const std::int64_t zz = static_cast<std::int64_t>(z) + 719468;
  // Floor division keeps the era right for dates before year 0, where plain division would round
  // toward zero.
  const std::int64_t era = floor_div(zz, 146097);
  const unsigned doe = static_cast<unsigned>(zz - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = doy - (153 * mp + 2) / 5 + 1;
  // mp 0 is March, so mp 10 and 11 are January and February of the following year, hence the year
  // + 1 below.
  month = mp < 10 ? mp + 3 : mp - 9;
  year = static_cast<int>(yoe + era * 400) + (month <= 2 ? 1 : 0);
}

std::string format_day(Day d) {
  int y = 0;
  unsigned m = 0, dd = 0;
  civil_from_days(d, y, m, dd);
  // 32 bytes hold any int year with its sign and the rest of the date.
  char buf[32];
  // Four-digit years as they are; others with a sign, as strftime-style formatters write them.
  if (y >= 0 && y <= 9999)
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", y, m, dd);
  else
    std::snprintf(buf, sizeof buf, "%+05d-%02u-%02u", y, m, dd);
  return buf;
}

std::optional<std::int64_t> parse_rfc3339_ms(std::string_view s) {
  // full-date: YYYY-MM-DD
  int y, mo, d, h, mi, sec;
  // Each size check comes before the character it guards is read. The digit reads check their own
  // bounds.
  if (!digits(s, 0, 4, y) || s.size() < 5 || s[4] != '-' || !digits(s, 5, 2, mo) || s.size() < 8 ||
      s[7] != '-' || !digits(s, 8, 2, d))
    return std::nullopt;
  // The day is checked against its month, leap years included: 2023-02-29 is rejected and
  // 2024-02-29 accepted.
  if (mo < 1 || mo > 12 || d < 1 || static_cast<unsigned>(d) > days_in_month(y, mo))
    return std::nullopt;
  // "T" (or "t", or a space as RFC 3339 allows), then HH:MM:SS
  if (s.size() < 11 || (s[10] != 'T' && s[10] != 't' && s[10] != ' ')) return std::nullopt;
  if (!digits(s, 11, 2, h) || s.size() < 14 || s[13] != ':' || !digits(s, 14, 2, mi) ||
      s.size() < 17 || s[16] != ':' || !digits(s, 17, 2, sec))
    return std::nullopt;
  // Second 60 is simply added, so 23:59:60 gives the same instant as the next day's 00:00:00.
  if (h > 23 || mi > 59 || sec > 60) return std::nullopt;  // 60: a leap second
  std::size_t pos = 19;
  int millis = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    std::size_t start = pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      // Only the first three fraction digits are kept, truncated and not rounded: ".1239" gives
      // 123.
      if (pos - start < 3) millis = millis * 10 + (s[pos] - '0');
      ++pos;
    }
    if (pos == start) return std::nullopt;
    // Fewer than three digits are scaled up: ".5" gives 500.
    for (std::size_t n = pos - start; n < 3; ++n) millis *= 10;
  }
  // A zone designator is required. A text that ends after the seconds or the fraction is rejected.
  if (pos >= s.size()) return std::nullopt;
  int offset = 0;
  if (s[pos] == 'Z' || s[pos] == 'z') {
    ++pos;
  } else if (s[pos] == '+' || s[pos] == '-') {
    int oh, om;
    if (!digits(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' ||
        !digits(s, pos + 4, 2, om) || oh > 23 || om > 59)
      return std::nullopt;
    // "+02:00" gives 7200 seconds, subtracted below, so 12:00+02:00 is 10:00 UTC.
    offset = (oh * 60 + om) * 60 * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return std::nullopt;
  }
  // Any text after the offset is rejected.
  if (pos != s.size()) return std::nullopt;
  std::int64_t secs = static_cast<std::int64_t>(days_from_civil(y, mo, d)) * 86400 + h * 3600 +
                      mi * 60 + sec - offset;
  return secs * 1000 + millis;
}

bool system_local_time(std::int64_t secs, struct tm& out) {
  time_t t = static_cast<time_t>(secs);
  return localtime_r(&t, &out) != nullptr;
}

bool LocalDays::breakdown(std::int64_t secs, struct tm& out) const {
  // The given calendar is used when the pointer is set and the function is not empty; otherwise
  // the system's.
  return local_ && *local_ ? (*local_)(secs, out) : system_local_time(secs, out);
}

Day LocalDays::day_of(std::int64_t ms) {
  const std::int64_t secs = floor_div(ms, 1000);
  // An instant inside the remembered range returns the cached day without another breakdown.
  if (secs >= lo_ && secs <= hi_) return day_;
  struct tm tm {};
  if (!breakdown(secs, tm)) {
    // lo_ > hi_ leaves an empty range, so the next call tries again. This instant falls back to
    // its UTC day.
    lo_ = 1;
    hi_ = 0;
    return static_cast<Day>(floor_div(secs, 86400));
  }
  day_ = days_from_civil(tm.tm_year + 1900, static_cast<unsigned>(tm.tm_mon + 1),
                         static_cast<unsigned>(tm.tm_mday));
  // Remember the whole local day when its first and last second are what they should be:
  // 00:00:00 and 23:59:59 of this date (not so on a day when the offset from UTC changes).
  const std::int64_t start = secs - (tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec);
  const std::int64_t end = start + 86399;
  auto is = [&](std::int64_t t, int h, int m, int sec) {
    struct tm x {};
    return breakdown(t, x) && x.tm_year == tm.tm_year && x.tm_mon == tm.tm_mon &&
           x.tm_mday == tm.tm_mday && x.tm_hour == h && x.tm_min == m && x.tm_sec == sec;
  };
  // The whole day is cached only when both ends check out. On a day when the offset changes, only
  // this one second is remembered.
  if (is(start, 0, 0, 0) && is(end, 23, 59, 59)) {
    lo_ = start;
    hi_ = end;
  } else {
    lo_ = hi_ = secs;
  }
  return day_;
}

Day local_day(std::int64_t ms, const LocalTime& local) {
  // A fresh LocalDays on each call, so nothing is cached between calls.
  LocalDays days(local ? &local : nullptr);
  return days.day_of(ms);
}

}  // namespace corvessa::usage
