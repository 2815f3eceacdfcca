// Levelled log to stderr and, once a data folder is known, to a log file there.
// Standard output is kept for machine-readable automation lines.
#pragma once

#include <string>
#include <string_view>

namespace host {

enum class LogLevel { Debug = 0, Info = 1, Warn = 2, Error = 3, Off = 4 };

namespace log {

void setLevel(LogLevel level);
LogLevel level();
// Parses "debug", "info", "warn", "error", "off"; false when unknown.
bool parseLevel(std::string_view text, LogLevel& out);
// Opens (and rotates the previous run's file to .1) the log file; empty path closes it.
void openFile(const std::string& path);
void closeFile();
// Messages at or above `level` also go to stderr; the file gets everything from Debug up.
void write(LogLevel level, std::string_view message);

void debug(std::string_view message);
void info(std::string_view message);
void warn(std::string_view message);
void error(std::string_view message);

}  // namespace log

// printf-style formatting into a std::string.
std::string strprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace host
