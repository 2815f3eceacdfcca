// Read-only resources by path under the resources folder ("Map/12" finds "Map/12.bytes"), plus
// in-memory resources and code-built object templates registered by name.
// A missing resource is reported as none, never as a crash.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

class GameObject;
class Transform;

class Resources {
 public:
  using Bytes = std::vector<std::uint8_t>;
  using TemplateBuilder = std::function<GameObject*(Transform* parent)>;

  void setRoot(std::filesystem::path root) {
    root_ = std::move(root);
    std::lock_guard lock(resolvedMutex_);
    resolved_.clear();
  }
  const std::filesystem::path& root() const { return root_; }

  // Raw bytes of a data resource. The path uses '/' and may omit the extension; tried in order:
  // in-memory entries, then the file as named, then with ".bytes", ".txt", ".xml", ".json".
  std::optional<Bytes> bytes(std::string_view path) const;
  std::optional<std::string> text(std::string_view path) const;
  bool exists(std::string_view path) const;
  // The file a path resolves to on disk, or empty. A path found once is not looked for again
  // (an engine restarted run after run reads the same files).
  std::filesystem::path resolve(std::string_view path) const;
  // Names (without extension) of the files directly under a resource folder, sorted.
  std::vector<std::string> list(std::string_view folder) const;

  // Keeps what bytes() and text() read from files, read again only when a file's size or
  // modification time changes: for engines restarted run after run, which read the same tables
  // and courses each time. Off by default (the game reads each file about once).
  void setReadCache(bool on);

  // In-memory resources take precedence over files (used by tools and tests).
  void addMemory(std::string path, Bytes data);
  void addMemory(std::string path, std::string_view text);
  void removeMemory(const std::string& path) { memory_.erase(path); }
  // The files held in memory, by path (to put them back as they were later).
  const std::map<std::string, Bytes, std::less<>>& memoryFiles() const { return memory_; }
  void setMemoryFiles(std::map<std::string, Bytes, std::less<>> files) {
    memory_ = std::move(files);
  }

  // Object templates built by code: instantiate() calls the builder, which creates the object
  // (under `parent` when given). Unknown names log one line and give nullptr.
  void registerTemplate(std::string name, TemplateBuilder builder);
  bool hasTemplate(std::string_view name) const;
  GameObject* instantiate(std::string_view name, Transform* parent = nullptr) const;

  // A resource path must stay inside the resources folder.
  static bool safePath(std::string_view path);

 private:
  std::filesystem::path root_;
  std::map<std::string, Bytes, std::less<>> memory_;
  std::map<std::string, TemplateBuilder, std::less<>> templates_;
  mutable std::mutex resolvedMutex_;
  mutable std::map<std::string, std::filesystem::path, std::less<>> resolved_;
  struct CachedFile {
    std::int64_t size = -1, modifiedNs = -1;
    Bytes bytes;
  };
  bool readCache_ = false;
  mutable std::mutex cacheMutex_;
  mutable std::map<std::filesystem::path, CachedFile> cache_;

  // The file's bytes through the read cache when it is on; none when it cannot be read.
  std::optional<Bytes> readFile(const std::filesystem::path& file, std::string_view path) const;
};

}  // namespace host
