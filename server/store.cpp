#include "store.h"

#include "store_postgres.h"
#include "store_sqlite.h"

namespace skyputt::server {

namespace {
bool startsWith(const std::string& s, const char* prefix) {
  return s.rfind(prefix, 0) == 0;
}
}  // namespace

std::unique_ptr<Store> openStore(const std::string& location) {
  if (startsWith(location, "postgresql://") || startsWith(location, "postgres://"))
    return std::make_unique<PostgresStore>(location);
  if (startsWith(location, "sqlite:")) return std::make_unique<SqliteStore>(location.substr(7));
  return std::make_unique<SqliteStore>(location);
}

std::string redactedLocation(const std::string& location) {
  std::string out = location;
  // postgresql://user:PASSWORD@host/...
  if (auto scheme = out.find("://"); scheme != std::string::npos) {
    const std::size_t start = scheme + 3;
    const std::size_t at = out.find('@', start);
    const std::size_t slash = out.find('/', start);
    if (at != std::string::npos && (slash == std::string::npos || at < slash)) {
      const std::size_t colon = out.find(':', start);
      if (colon != std::string::npos && colon < at) out.replace(colon + 1, at - colon - 1, "***");
    }
  }
  // ...?password=PASSWORD&...
  for (std::size_t p = out.find("password="); p != std::string::npos;
       p = out.find("password=", p + 1)) {
    const std::size_t value = p + 9;
    std::size_t end = out.find('&', value);
    if (end == std::string::npos) end = out.size();
    out.replace(value, end - value, "***");
  }
  return out;
}

}  // namespace skyputt::server
