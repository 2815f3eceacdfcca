/*
 * Converts between calendar fields and a count of seconds since 1970 in local time. parse() checks
 * the text, turns it into seconds through daysFromCivil() and lets fromEpoch() fill the fields, so
 * weekday and day of year are worked out in one place. now() ends in fromEpoch() too, starting
 * from the override plus the running time or from the system clock.
 */
#include "host/clock.h"

#include <charconv>
#include <ctime>

#include "host/log.h"

namespace host {

namespace {
// Days since 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t daysFromCivil(int y, int m, int d) {
  // Years are counted from March, so a leap day comes last: 2024-02-29 falls in year 2023 with doy
  // 365.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}
bool isLeap(int y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}
int daysInMonth(int y, int m) {
  static const int d[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeap(y) ? 29 : d[m - 1];
}
bool readInt(std::string_view s, size_t pos, size_t len, int& out) {
  if (pos + len > s.size()) return false;
  // from_chars alone would accept a minus sign or stop early at a non-digit.
  for (size_t i = pos; i < pos + len; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  auto r = std::from_chars(s.data() + pos, s.data() + pos + len, out);
  return r.ec == std::errc();
}
}  // namespace

std::string LocalDateTime::toString() const {
  return strprintf("%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
}

LocalDateTime Clock::fromEpoch(std::int64_t t) {
  std::int64_t days = t / 86400;
  std::int64_t rem = t % 86400;
  // Division truncates toward zero, so times before 1970 step back a day: t = -1 gives days -1 and
  // rem 86399.
  if (rem < 0) {
    rem += 86400;
    --days;
  }
  // Civil from days (inverse of daysFromCivil).
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  LocalDateTime r;
  r.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  r.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  r.year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (r.month <= 2));
  r.hour = static_cast<int>(rem / 3600);
  r.minute = static_cast<int>(rem % 3600 / 60);
  r.second = static_cast<int>(rem % 60);
  // days % 7 lies in -6..6, so adding 11 keeps the sum positive; day 0 gives 11 % 7 = 4.
  r.dayOfWeek = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  r.dayOfYear = static_cast<int>(days - daysFromCivil(r.year, 1, 1) + 1);
  r.epochSeconds = t;
  return r;
}

std::optional<LocalDateTime> Clock::parse(std::string_view s) {
  int y, mo, d, h, mi, sec = 0;
  if (s.size() != 16 && s.size() != 19) return std::nullopt;
  if (!readInt(s, 0, 4, y) || s[4] != '-' || !readInt(s, 5, 2, mo) || s[7] != '-' ||
      !readInt(s, 8, 2, d) || (s[10] != 'T' && s[10] != ' ') || !readInt(s, 11, 2, h) ||
      s[13] != ':' || !readInt(s, 14, 2, mi))
    return std::nullopt;
  if (s.size() == 19 && (s[16] != ':' || !readInt(s, 17, 2, sec))) return std::nullopt;
  // The month is tested before daysInMonth() uses it as a table index.
  if (mo < 1 || mo > 12 || d < 1 || d > daysInMonth(y, mo) || h > 23 || mi > 59 || sec > 59)
    return std::nullopt;
  return fromEpoch(daysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + sec);
}

LocalDateTime Clock::now(double runningSeconds) const {
  if (override_)
    return fromEpoch(override_->epochSeconds + static_cast<std::int64_t>(runningSeconds));
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  // With the zone offset added, fromEpoch() can split the count without knowing about zones.
  const std::int64_t localEpoch = static_cast<std::int64_t>(t) + local.tm_gmtoff;
  return fromEpoch(localEpoch);
}

}  // namespace host
