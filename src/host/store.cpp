/*
 * Keeps integer and text settings in a map in memory and mirrors them to one JSON file.
 * Construction reads the file once; after that the setters and deletions change only the map and
 * raise dirty_, and save() writes the whole map and lowers it again. file_ steers the disk access:
 * while it is empty, nothing is read or written and save() still reports success.
 */
#include "host/store.h"

#include <nlohmann/json.hpp>

#include "host/files.h"
#include "host/log.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

namespace host {

namespace fs = std::filesystem;
using nlohmann::json;

// File form: {"version":1,"values":{"key":{"i":5}|{"s":"text"}}}
SettingsStore::SettingsStore(fs::path file) : file_(std::move(file)) {
  load();
}

void SettingsStore::load() {
  std::error_code ec;
  if (file_.empty() || !fs::exists(file_, ec)) return;
  std::string err;
  auto text = readWholeFile(file_, &err);
  std::string problem;
  if (!text) {
    problem = err;
  } else {
    try {
      const json doc = json::parse(*text);
      const json& vals = doc.at("values");
      if (!vals.is_object()) throw std::runtime_error("\"values\" is not an object");
      for (auto it = vals.begin(); it != vals.end(); ++it) {
        const json& v = it.value();
        // A number written as 5.0 is not an integer to the parser, so it falls through to the
        // throw and the file counts as unreadable.
        if (v.contains("i") && v["i"].is_number_integer())
          values_[it.key()] = v["i"].get<int>();
        else if (v.contains("s") && v["s"].is_string())
          values_[it.key()] = v["s"].get<std::string>();
        else
          throw std::runtime_error("value of key \"" + it.key() + "\" is neither integer nor text");
      }
    } catch (const std::exception& e) {
      problem = e.what();
      // One bad entry discards everything read so far: if "a" loaded and "b" is malformed, "a"
      // goes too, so the store never starts from half a file.
      values_.clear();
    }
  }
  if (problem.empty()) return;
  keptAside_ = keepAside(file_);
  if (keptAside_.empty()) {
    // Could not move it: keep it in place and refuse to overwrite it.
    log::error(
        strprintf("settings store %s is unreadable (%s) and could not be moved aside; "
                  "changes will not be saved",
                  file_.c_str(), problem.c_str()));
    // With the path empty, save() returns before writing, which keeps the unreadable file as it
    // is.
    file_.clear();
    return;
  }
  log::error(strprintf("settings store %s is unreadable (%s); kept as %s, starting empty",
                       file_.c_str(), problem.c_str(), keptAside_.c_str()));
}

int SettingsStore::getInt(const std::string& key, int fallback) const {
  auto it = values_.find(key);
  if (it == values_.end()) return fallback;
  // A key that holds text yields the fallback, not a conversion: after setString("k", "5"),
  // getInt("k", 1) is 1.
  if (auto* i = std::get_if<int>(&it->second)) return *i;
  return fallback;
}

std::string SettingsStore::getString(const std::string& key, const std::string& fallback) const {
  auto it = values_.find(key);
  if (it == values_.end()) return fallback;
  if (auto* s = std::get_if<std::string>(&it->second)) return *s;
  return fallback;
}

void SettingsStore::setInt(const std::string& key, int value) {
  values_[key] = value;
  dirty_ = true;
}

void SettingsStore::setString(const std::string& key, std::string value) {
  values_[key] = std::move(value);
  dirty_ = true;
}

void SettingsStore::deleteKey(const std::string& key) {
  // Deleting an absent key leaves dirty_ alone, since nothing on disk would differ.
  if (values_.erase(key)) dirty_ = true;
}

void SettingsStore::deleteAll() {
  values_.clear();
  dirty_ = true;
}

bool SettingsStore::save() {
  if (file_.empty()) {
    dirty_ = false;
    return true;
  }
  json vals = json::object();
  for (const auto& [k, v] : values_) {
    if (auto* i = std::get_if<int>(&v))
      vals[k] = {{"i", *i}};
    else
      vals[k] = {{"s", std::get<std::string>(v)}};
  }
  const json doc = {{"version", 1}, {"values", vals}};
  // Invalid UTF-8 in a text value is replaced rather than failing the whole save.
  const std::string text = doc.dump(-1, ' ', false, json::error_handler_t::replace);
  const std::string err = writeFileAtomic(file_, text);
  if (!err.empty()) {
    log::error("settings store not saved: " + err);
    // dirty_ stays set here, so the unsaved changes still show as pending and a later save() can
    // retry.
    return false;
  }
  dirty_ = false;
#ifdef __EMSCRIPTEN__
  // The page copies the data folder to the browser's storage after every save.
  EM_ASM({
    if (Module.onDataSaved) Module.onDataSaved();
  });
#endif
  return true;
}

}  // namespace host
