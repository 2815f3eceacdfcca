/*
 * Formats text and writes log lines to stderr and an optional file. One process-wide state holds
 * the level and the file, and its mutex is taken by each function that touches them. The level
 * filters stderr only; an open file receives every message.
 */
#include "host/log.h"

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <mutex>

namespace host {

namespace {
struct LogState {
  std::mutex mutex;
  LogLevel level = LogLevel::Info;
  std::FILE* file = nullptr;
};
// Built on first use, so logging works even from another file's static initialisers.
LogState& state() {
  static LogState s;
  return s;
}
const char* levelName(LogLevel l) {
  switch (l) {
    case LogLevel::Debug:
      return "debug";
    case LogLevel::Info:
      return "info";
    case LogLevel::Warn:
      return "warn";
    case LogLevel::Error:
      return "error";
    default:
      return "off";
  }
}
}  // namespace

// Formats twice: once to measure, once to fill. The first pass uses up ap, hence the copy. An
// empty result or a formatting error returns an empty string.
std::string strprintf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  va_list ap2;
  va_copy(ap2, ap);
  const int n = std::vsnprintf(nullptr, 0, fmt, ap);
  va_end(ap);
  std::string out;
  if (n > 0) {
    out.resize(static_cast<size_t>(n));
    // The extra byte is the string's own terminator: for 5 characters, the size passed is 6.
    std::vsnprintf(out.data(), out.size() + 1, fmt, ap2);
  }
  va_end(ap2);
  return out;
}

namespace log {

void setLevel(LogLevel level) {
  std::lock_guard lock(state().mutex);
  state().level = level;
}

LogLevel level() {
  std::lock_guard lock(state().mutex);
  return state().level;
}

// Matches exactly, including case; out is left untouched when nothing matches.
bool parseLevel(std::string_view text, LogLevel& out) {
  for (LogLevel l :
       {LogLevel::Debug, LogLevel::Info, LogLevel::Warn, LogLevel::Error, LogLevel::Off}) {
    if (text == levelName(l)) {
      out = l;
      return true;
    }
  }
  return false;
}

void openFile(const std::string& path) {
  std::lock_guard lock(state().mutex);
  if (state().file) {
    std::fclose(state().file);
    state().file = nullptr;
  }
  if (path.empty()) return;
  std::error_code ec;
  if (std::filesystem::exists(path, ec)) std::filesystem::rename(path, path + ".1", ec);
  state().file = std::fopen(path.c_str(), "w");
  // Goes straight to stderr because write() would lock the mutex already held here.
  if (!state().file) std::fprintf(stderr, "[warn] cannot open log file %s\n", path.c_str());
}

void closeFile() {
  openFile("");
}

void write(LogLevel level, std::string_view message) {
  std::lock_guard lock(state().mutex);
  if (level >= state().level && state().level != LogLevel::Off) {
    // The explicit length is needed because a string_view may lack a terminating zero.
    std::fprintf(stderr, "[%s] %.*s\n", levelName(level), static_cast<int>(message.size()),
                 message.data());
  }
  if (state().file) {
    std::fprintf(state().file, "[%s] %.*s\n", levelName(level), static_cast<int>(message.size()),
                 message.data());
    // Flushing each line keeps it from being lost in the buffer if the process crashes.
    std::fflush(state().file);
  }
}

void debug(std::string_view m) {
  write(LogLevel::Debug, m);
}
void info(std::string_view m) {
  write(LogLevel::Info, m);
}
void warn(std::string_view m) {
  write(LogLevel::Warn, m);
}
void error(std::string_view m) {
  write(LogLevel::Error, m);
}

}  // namespace log
}  // namespace host
