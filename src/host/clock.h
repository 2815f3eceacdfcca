// Local date and time. A fixed start time (--now) can replace the system clock; it then advances
// with the engine's unscaled running time, so timed behaviour stays reproducible.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace host {

struct LocalDateTime {
  int year = 1970, month = 1, day = 1;  // month 1..12, day 1..31
  int hour = 0, minute = 0, second = 0;
  int dayOfWeek = 4;              // 0 Sunday .. 6 Saturday
  int dayOfYear = 1;              // 1..366
  std::int64_t epochSeconds = 0;  // seconds since 1970-01-01 00:00 in local time
  // "YYYY-MM-DD HH:MM:SS"
  std::string toString() const;
};

class Clock {
 public:
  // Parses "YYYY-MM-DDTHH:MM" (optionally ":SS"); nullopt when malformed or out of range.
  static std::optional<LocalDateTime> parse(std::string_view text);
  // Calendar fields of a local epoch-seconds value.
  static LocalDateTime fromEpoch(std::int64_t localEpochSeconds);

  void setOverride(std::optional<LocalDateTime> start) { override_ = start; }
  bool overridden() const { return override_.has_value(); }
  // Local date and time now; `runningSeconds` is the engine's unscaled time.
  LocalDateTime now(double runningSeconds) const;

 private:
  std::optional<LocalDateTime> override_;
};

}  // namespace host
