// The server's log: levelled lines to stderr, or to a sink that tests install to read them.
// Callers must never pass tokens or device secrets; only account ids and connection ids.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace skyputt::server::log {

enum class Level { Debug = 0, Info = 1, Warn = 2, Error = 3, Off = 4 };

void setLevel(Level level);
Level level();
bool parseLevel(std::string_view text, Level& out);
// Replaces stderr as the destination; an empty function restores stderr.
void setSink(std::function<void(Level, const std::string&)> sink);
void write(Level level, const std::string& message);

inline void debug(const std::string& m) {
  write(Level::Debug, m);
}
inline void info(const std::string& m) {
  write(Level::Info, m);
}
inline void warn(const std::string& m) {
  write(Level::Warn, m);
}
inline void error(const std::string& m) {
  write(Level::Error, m);
}

}  // namespace skyputt::server::log
