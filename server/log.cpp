/*
 * Drops messages below a threshold and passes the rest to the installed sink or to stderr, with
 * one mutex over the threshold, the sink and the output so that lines from different threads do
 * not mix.
 */
#include "log.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace skyputt::server::log {

namespace {
std::mutex mutex;
Level current = Level::Info;
std::function<void(Level, const std::string&)> sinkFn;

const char* name(Level l) {
  switch (l) {
    case Level::Debug:
      return "debug";
    case Level::Info:
      return "info";
    case Level::Warn:
      return "warn";
    case Level::Error:
      return "error";
    default:
      return "off";
  }
}
}  // namespace

void setLevel(Level level) {
  std::lock_guard lock(mutex);
  current = level;
}

Level level() {
  std::lock_guard lock(mutex);
  return current;
}

// Matches the lower-case names exactly; on failure `out` keeps its value.
bool parseLevel(std::string_view text, Level& out) {
  for (Level l : {Level::Debug, Level::Info, Level::Warn, Level::Error, Level::Off})
    if (text == name(l)) {
      out = l;
      return true;
    }
  return false;
}

void setSink(std::function<void(Level, const std::string&)> sink) {
  std::lock_guard lock(mutex);
  sinkFn = std::move(sink);
}

void write(Level l, const std::string& message) {
  // Held while the sink runs, so a sink must not call back into this log.
  std::lock_guard lock(mutex);
  // Off needs its own test, as it would otherwise pass even a threshold of Off.
  if (l < current || l == Level::Off) return;
  if (sinkFn) {
    sinkFn(l, message);
    return;
  }
  auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  gmtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);
  std::fprintf(stderr, "%s [%s] %s\n", stamp, name(l), message.c_str());
}

}  // namespace skyputt::server::log
