// Small file helpers shared by the stores: atomic replacement and whole-file reads.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace host {

// Writes `data` to a temporary file beside `path`, flushes it to disk and renames it over `path`,
// so a crash leaves either the old or the new content. Returns an error text, empty on success.
std::string writeFileAtomic(const std::filesystem::path& path, std::string_view data);
// The whole content of a file, or nullopt (with the reason in `error` when given).
std::optional<std::string> readWholeFile(const std::filesystem::path& path,
                                         std::string* error = nullptr);
// Moves an unreadable file to "<name>.unreadable-<UTC time>" so that nothing overwrites it.
// Returns the new path, or empty when the move failed.
std::filesystem::path keepAside(const std::filesystem::path& path);

// The user's data folder: $SKYPUTT_DATA_DIR, else $XDG_DATA_HOME/skyputt, else
// ~/.local/share/skyputt.
std::filesystem::path defaultDataDir();

}  // namespace host
