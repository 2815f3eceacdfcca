// The stored-settings store: integer and text values per key, kept in memory and written to disk
// on an explicit save() (and at shutdown when changed). The file is replaced atomically; a file
// that cannot be read is moved aside and never overwritten.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <variant>

namespace host {

class SettingsStore {
 public:
  SettingsStore() = default;
  // Loads `file` (missing is fine: the store starts empty).
  explicit SettingsStore(std::filesystem::path file);

  const std::filesystem::path& file() const { return file_; }
  // Where an unreadable file found at load was moved, empty when none.
  const std::filesystem::path& keptAside() const { return keptAside_; }

  int getInt(const std::string& key, int fallback = 0) const;
  std::string getString(const std::string& key, const std::string& fallback = "") const;
  void setInt(const std::string& key, int value);
  void setString(const std::string& key, std::string value);
  bool hasKey(const std::string& key) const { return values_.count(key) != 0; }
  void deleteKey(const std::string& key);
  void deleteAll();
  bool dirty() const { return dirty_; }

  // Writes the store; false (with a log line naming the file) when the disk refused.
  bool save();

 private:
  void load();
  std::filesystem::path file_;
  std::filesystem::path keptAside_;
  std::map<std::string, std::variant<int, std::string>> values_;
  bool dirty_ = false;
};

}  // namespace host
