/*
 * Looks resources up by path, in memory first and then on disk, and builds objects from registered
 * templates. text() goes through bytes(), which falls back to resolve() for a file and readFile()
 * for its content; exists() follows the same order without reading. The two mutexes guard only the
 * maps of resolved paths and cached contents, so the root, memory entries and templates must not
 * change while another thread uses them.
 */
#include "host/resources.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "host/engine.h"
#include "host/files.h"
#include "host/log.h"

namespace host {

namespace fs = std::filesystem;

namespace {
// Tried in this order, so a file with exactly the given name wins over one with an added
// extension.
const char* const kExtensions[] = {"", ".bytes", ".txt", ".xml", ".json"};
}

// Checks the text alone, segment by segment, without touching the disk: "a/../b" is refused, while
// "a..b" passes because only a whole segment equal to ".." counts.
bool Resources::safePath(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.find('\\') != std::string_view::npos ||
      path.find('\0') != std::string_view::npos)
    return false;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

fs::path Resources::resolve(std::string_view path) const {
  if (!safePath(path) || root_.empty()) return {};
  {
    // The lock is released before the disk is probed. Two threads may then probe the same path,
    // and emplace keeps whichever entry came first.
    std::lock_guard lock(resolvedMutex_);
    if (auto it = resolved_.find(path); it != resolved_.end()) return it->second;
  }
  std::error_code ec;
  for (const char* ext : kExtensions) {
    fs::path p = root_ / (std::string(path) + ext);
    if (fs::is_regular_file(p, ec)) {
      std::lock_guard lock(resolvedMutex_);
      resolved_.emplace(std::string(path), p);
      return p;
    }
  }
  // A miss is not remembered, so a file created later is still found.
  return {};
}

void Resources::setReadCache(bool on) {
  readCache_ = on;
  if (!on) {
    std::lock_guard lock(cacheMutex_);
    cache_.clear();
  }
}

std::optional<Resources::Bytes> Resources::readFile(const fs::path& file,
                                                    std::string_view path) const {
  // A size of -1 marks a read that must not be cached: the cache is off or stat failed. Both
  // values are taken before reading, so a later change to the file shows up as a mismatch on the
  // next call.
  std::int64_t size = -1, modifiedNs = -1;
  if (readCache_) {
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0) {
      size = static_cast<std::int64_t>(st.st_size);
      modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
      std::lock_guard lock(cacheMutex_);
      if (auto it = cache_.find(file);
          it != cache_.end() && it->second.size == size && it->second.modifiedNs == modifiedNs)
        return it->second.bytes;
    }
  }
  std::string err;
  auto content = readWholeFile(file, &err);
  if (!content) {
    log::warn("resource " + std::string(path) + ": " + err);
    return std::nullopt;
  }
  Bytes out(content->size());
  if (!out.empty()) std::memcpy(out.data(), content->data(), out.size());
  // Kept only when the file did not change while it was read.
  if (size >= 0 && static_cast<std::int64_t>(out.size()) == size) {
    std::lock_guard lock(cacheMutex_);
    cache_[file] = CachedFile{size, modifiedNs, out};
  }
  return out;
}

std::optional<Resources::Bytes> Resources::bytes(std::string_view path) const {
  if (auto it = memory_.find(path); it != memory_.end()) return it->second;
  const fs::path file = resolve(path);
  if (file.empty()) return std::nullopt;
  return readFile(file, path);
}

std::optional<std::string> Resources::text(std::string_view path) const {
  auto b = bytes(path);
  if (!b) return std::nullopt;
  // One block copy (from the bytes' iterators the copy goes character by character).
  return std::string(reinterpret_cast<const char*>(b->data()), b->size());
}

bool Resources::exists(std::string_view path) const {
  return memory_.count(path) != 0 || !resolve(path).empty();
}

std::vector<std::string> Resources::list(std::string_view folder) const {
  std::set<std::string> names;
  std::string prefix(folder);
  if (!prefix.empty() && prefix.back() != '/') prefix += '/';
  // Keeps direct children only: for "Map/", the key "Map/12" gives "12" and "Map/a/b" is skipped.
  // The set sorts the names and merges duplicates between memory and disk.
  for (const auto& [k, v] : memory_)
    if (k.rfind(prefix, 0) == 0 && k.find('/', prefix.size()) == std::string::npos)
      names.insert(k.substr(prefix.size()));
  if (safePath(folder) && !root_.empty()) {
    std::error_code ec;
    // With the error code, a folder that cannot be opened adds no names instead of throwing.
    for (const auto& e : fs::directory_iterator(root_ / std::string(folder), ec))
      if (e.is_regular_file(ec)) names.insert(e.path().stem().string());
  }
  return {names.begin(), names.end()};
}

void Resources::addMemory(std::string path, Bytes data) {
  memory_[std::move(path)] = std::move(data);
}

void Resources::addMemory(std::string path, std::string_view text) {
  addMemory(std::move(path), Bytes(text.begin(), text.end()));
}

void Resources::registerTemplate(std::string name, TemplateBuilder builder) {
  templates_[std::move(name)] = std::move(builder);
}

bool Resources::hasTemplate(std::string_view name) const {
  return templates_.count(name) != 0;
}

GameObject* Resources::instantiate(std::string_view name, Transform* parent) const {
  auto it = templates_.find(name);
  if (it == templates_.end()) {
    log::warn("no template named \"" + std::string(name) + "\"");
    return nullptr;
  }
  // Awake and enable callbacks run once the whole template exists.
  Engine::ActivationBatch batch(Engine::current());
  return it->second(parent);
}

}  // namespace host
