/*
 * Keeps generated bytes in files named by a hash of their recipe, inside a folder named by the
 * build. Opening picks the folder, and loads and stores work out their path from it through
 * fileFor, so a closed cache gives an empty path and both return false. The mutex guards only the
 * folder path; file work runs outside it and relies on unique temporary names and a rename. The
 * header written by store is the one load checks before it accepts the payload.
 */
#include "host/recipe_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <link.h>
#endif

#include <cerrno>
#include <cstring>

#include "host/log.h"

namespace host {

namespace fs = std::filesystem;

namespace {

// Changing these bytes makes load reject and remove files written before the change.
constexpr char kMagic[8] = {'S', 'K', 'Y', 'R', 'C', 'P', '0', '1'};
constexpr std::size_t kHeader = 32;  // magic, recipe length, 0, payload length, checksum

// Lowest byte first whatever the machine's own order: 0x01020304 is stored as 04 03 02 01.
void putU32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void putU64(std::uint8_t* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t getU32(const std::uint8_t* p) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(p[i]) << (8 * i);
  return v;
}
std::uint64_t getU64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  return v;
}

// Reads exactly `size` bytes; false on an error or an early end.
bool readAll(int fd, void* data, std::size_t size) {
  auto* p = static_cast<std::uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::read(fd, p, size);
    // A signal arriving before any byte was read is no failure, so the read is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool writeAll(int fd, const void* data, std::size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    // A write may take only part of the bytes, so the loop goes on from where it stopped; no
    // progress counts as failure.
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Fills from the last digit back, so the result has 16 digits with leading zeros and file names
// keep one length.
std::string hex(std::uint64_t v) {
  static const char digits[] = "0123456789abcdef";
  std::string s(16, '0');
  for (int i = 15; i >= 0; --i, v >>= 4) s[static_cast<std::size_t>(i)] = digits[v & 15];
  return s;
}

}  // namespace

RecipeCache& RecipeCache::shared() {
  static RecipeCache cache;
  return cache;
}

// Also names the files and condenses the build id, so a change here alters paths as well as stored
// sums.
std::uint64_t RecipeCache::checksum(const void* data, std::size_t size) {
  // Eight bytes at a time, each word mixed in by a multiply and a shift; the length goes in
  // first so that a file cut short at a word boundary differs too.
  const auto* p = static_cast<const std::uint8_t*>(data);
  std::uint64_t h = 0x9e3779b97f4a7c15ull ^ (size * 0xff51afd7ed558ccdull);
  auto mix = [&h](std::uint64_t w) {
    h ^= w;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 29;
  };
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t w;
    // Copied rather than read through a cast pointer, since the data may not be aligned for a
    // 64-bit read.
    std::memcpy(&w, p + i, 8);
    mix(w);
  }
  std::uint64_t tail = 0;
  // Packs the last zero to seven bytes, lowest first: 01 02 03 become 0x030201.
  for (std::size_t k = 0; i < size; ++i, ++k) tail |= static_cast<std::uint64_t>(p[i]) << (8 * k);
  mix(tail ^ 0xa5);
  h ^= h >> 31;
  return h;
}

std::string RecipeCache::buildIdentity() {
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
  // Worked out on the first call and kept, as the program's build id does not change while it
  // runs.
  static const std::string identity = [] {
    std::string id;
    // The main program is the first object listed.
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* user) -> int {
          auto* out = static_cast<std::string*>(user);
          for (int i = 0; i < info->dlpi_phnum; ++i) {
            const ElfW(Phdr)& ph = info->dlpi_phdr[i];
            if (ph.p_type != PT_NOTE) continue;
            const auto* p = reinterpret_cast<const std::uint8_t*>(info->dlpi_addr + ph.p_vaddr);
            const auto* end = p + ph.p_memsz;
            while (p + sizeof(ElfW(Nhdr)) <= end) {
              const auto* note = reinterpret_cast<const ElfW(Nhdr)*>(p);
              const std::uint8_t* name = p + sizeof(ElfW(Nhdr));
              // Names and descriptions are padded to four bytes: a size of 5 takes up 8.
              const std::uint8_t* desc = name + ((note->n_namesz + 3) & ~3u);
              if (desc + note->n_descsz > end) break;
              if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 &&
                  std::memcmp(name, "GNU", 4) == 0) {
                *out = hex(checksum(desc, note->n_descsz));
                // A non-zero return ends the walk over the loaded objects.
                return 1;
              }
              p = desc + ((note->n_descsz + 3) & ~3u);
            }
          }
          return 1;  // only the main program counts
        },
        &id);
    return id;
  }();
  return identity;
#else
  return {};
#endif
}

// The folder must be used for nothing else: entries in it not named by this identity are deleted,
// subfolders with all they hold.
bool RecipeCache::open(const fs::path& folder, std::string identity) {
  if (identity.empty()) identity = buildIdentity();
  std::lock_guard<std::mutex> lock(mutex_);
  // Cleared before any check, so a failed open leaves the cache closed even if it was open before.
  folder_.clear();
  if (identity.empty() || folder.empty()) return false;
  std::error_code ec;
  const fs::path mine = folder / identity;
  fs::create_directories(mine, ec);
  if (ec) {
    log::warn("made-once cache off: cannot create " + mine.string() + ": " + ec.message());
    return false;
  }
  // What other builds kept is of no use to this one.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename() != identity) {
      // A separate error code, so an entry that cannot be removed does not end the loop.
      std::error_code rm;
      fs::remove_all(it->path(), rm);
    }
  folder_ = mine;
  return true;
}

void RecipeCache::close() {
  std::lock_guard<std::mutex> lock(mutex_);
  folder_.clear();
}

bool RecipeCache::isOpen() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return !folder_.empty();
}

fs::path RecipeCache::folder() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return folder_;
}

fs::path RecipeCache::fileFor(std::string_view recipe) const {
  // folder() takes the mutex and returns a copy; calling this with the mutex held would deadlock.
  const fs::path dir = folder();
  if (dir.empty()) return {};
  return dir / (hex(checksum(recipe.data(), recipe.size())) + ".bin");
}

bool RecipeCache::load(std::string_view recipe, std::vector<std::uint8_t>& out) const {
  out.clear();
  const fs::path path = fileFor(recipe);
  if (path.empty()) return false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;  // not made yet
  bool ok = false;
  struct stat st {};
  std::uint8_t header[kHeader];
  if (::fstat(fd, &st) == 0 && readAll(fd, header, kHeader) &&
      std::memcmp(header, kMagic, sizeof kMagic) == 0 && getU32(header + 8) == recipe.size()) {
    const std::uint64_t size = getU64(header + 16), sum = getU64(header + 24);
    // Compared in full below, because two different recipes can hash to the same file name.
    std::string stored(recipe.size(), '\0');
    // The size is matched before the buffer is made, so a damaged length is not used for an
    // allocation. A 20-byte recipe with 400 bytes of payload needs a file of exactly 452.
    if (static_cast<std::uint64_t>(st.st_size) == kHeader + recipe.size() + size &&
        readAll(fd, stored.data(), stored.size()) && stored == recipe) {
      out.resize(static_cast<std::size_t>(size));
      ok = readAll(fd, out.data(), out.size()) && checksum(out.data(), out.size()) == sum;
    }
  }
  ::close(fd);
  if (!ok) {
    // Cut short, altered or another recipe's: made again (and written again) by the caller.
    log::warn("made-once cache: " + path.filename().string() + " is damaged; making it again");
    out.clear();
    ::unlink(path.c_str());
    return false;
  }
  ++hits_;
  return true;
}

bool RecipeCache::store(std::string_view recipe, const void* data, std::size_t size) const {
  const fs::path path = fileFor(recipe);
  if (path.empty()) return false;
  // Process id and serial number keep writers in different processes or threads off each other's
  // temporary file. It lies beside the target, so the rename stays within one folder.
  const fs::path tmp = path.string() + ".tmp-" + std::to_string(::getpid()) + "-" +
                       std::to_string(tempSerial_.fetch_add(1));
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::uint8_t header[kHeader] = {};
  std::memcpy(header, kMagic, sizeof kMagic);
  putU32(header + 8, static_cast<std::uint32_t>(recipe.size()));
  putU64(header + 16, size);
  putU64(header + 24, checksum(data, size));
  const bool written = writeAll(fd, header, kHeader) &&
                       writeAll(fd, recipe.data(), recipe.size()) && writeAll(fd, data, size);
  // No flush to disk: a file lost or cut short in a crash is found out and made again.
  const bool closed = ::close(fd) == 0;
  // Errors from close count too, since a delayed write error can show up there. The rename
  // replaces an existing file in one step.
  if (!written || !closed || ::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  ++stores_;
  return true;
}

}  // namespace host
