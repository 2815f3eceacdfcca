/*
 * Replaces and reads files whole, sets bad ones aside and picks the data folder. The functions
 * share no state, and each file operation reports failure through its return value: an error text,
 * nullopt or an empty path. A replacement goes through a temporary file in the target's own
 * folder, because a rename cannot cross file systems.
 */
#include "host/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "host/log.h"

namespace host {

namespace fs = std::filesystem;

std::string writeFileAtomic(const fs::path& path, std::string_view data) {
  std::error_code ec;
  // A failure here is not checked: the open below then fails and reports the reason.
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
  // The process id keeps two processes writing the same path off each other's temporary file.
  const fs::path tmp = path.string() + ".tmp-" + std::to_string(::getpid());
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return strprintf("cannot create %s: %s", tmp.c_str(), std::strerror(errno));
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // The text is built before close and unlink, since either may change errno.
      const std::string err = strprintf("cannot write %s: %s", tmp.c_str(), std::strerror(errno));
      ::close(fd);
      ::unlink(tmp.c_str());
      return err;
    }
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) {
    const std::string err = strprintf("cannot flush %s: %s", tmp.c_str(), std::strerror(errno));
    ::close(fd);
    ::unlink(tmp.c_str());
    return err;
  }
  ::close(fd);
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    const std::string err = strprintf("cannot replace %s: %s", path.c_str(), std::strerror(errno));
    ::unlink(tmp.c_str());
    return err;
  }
  // Make the rename itself durable.
  const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

std::optional<std::string> readWholeFile(const fs::path& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = strprintf("cannot open %s: %s", path.c_str(), std::strerror(errno));
    return std::nullopt;
  }
  // An empty file sets failbit on ss, not on in, so it gives an empty string rather than nullopt.
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) {
    if (error) *error = strprintf("cannot read %s", path.c_str());
    return std::nullopt;
  }
  return std::move(ss).str();
}

fs::path keepAside(const fs::path& path) {
  const std::time_t t = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  fs::path target = path.string() + ".unreadable-" + stamp;
  std::error_code ec;
  // A second move within the same second finds the name taken and gets "-1", the next "-2".
  for (int i = 1; fs::exists(target, ec); ++i)
    target = path.string() + ".unreadable-" + stamp + "-" + std::to_string(i);
  fs::rename(path, target, ec);
  if (ec) return {};
  return target;
}

fs::path defaultDataDir() {
  // A variable set to an empty string counts as unset; with none usable, the folder is relative to
  // the working directory.
  if (const char* d = std::getenv("SKYPUTT_DATA_DIR"); d && *d) return fs::path(d);
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return fs::path(x) / "skyputt";
  if (const char* h = std::getenv("HOME"); h && *h)
    return fs::path(h) / ".local" / "share" / "skyputt";
  return fs::path(".skyputt");
}

}  // namespace host
