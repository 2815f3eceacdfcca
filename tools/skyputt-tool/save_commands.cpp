// `skyputt-tool save`: look at the stored save record, and read a record text as the game does.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <string>

#include "host/files.h"
#include "host/log.h"
#include "host/store.h"
#include "profile/save_data.h"
#include "tools/skyputt-tool/commands.h"

namespace skyputt::tool {

namespace {

namespace fs = std::filesystem;

// Records are a few kilobytes; anything far larger is not one.
constexpr std::uintmax_t kMaxRecordFile = 16u << 20;

// Adds the `save` command with two independent ways to look at a save record. `show` copies the
// settings store to a temporary file, opens the copy and prints the record text found under the
// game's storage key. `check` reads a text file, parses it with SaveData and prints the record
// written out again. Both put the result on standard output and errors on the error stream, and
// return 1 on failure.
struct Options {
  std::string dataDir;
  std::string file;
};

int runShow(const Options& o) {
  const fs::path dir = o.dataDir.empty() ? host::defaultDataDir() : fs::path(o.dataDir);
  const fs::path file = dir / "settings.json";
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) {
    std::fprintf(stderr, "skyputt-tool save show: no settings store at %s\n", file.c_str());
    return 1;
  }
  // Read a private copy, so that looking never changes the store (an unreadable store would
  // be moved aside by opening it).
  const fs::path copy =
      fs::temp_directory_path() / ("skyputt-save-show-" + std::to_string(::getpid()) + ".json");
  fs::copy_file(file, copy, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    std::fprintf(stderr, "skyputt-tool save show: cannot read %s: %s\n", file.c_str(),
                 ec.message().c_str());
    return 1;
  }
  // Logging is off while the copy is opened; the messages below report the outcome instead.
  host::log::setLevel(host::LogLevel::Off);
  std::string text;
  bool unreadable = false;
  {
    // A non-empty keptAside() means that the copy could not be read as a store. The block ends the
    // store's life before the copy itself is removed, and the result is judged only after that
    // clean-up.
    host::SettingsStore store(copy);
    unreadable = !store.keptAside().empty();
    text = store.getString(CSaveGame::storageKey);
    fs::remove(store.keptAside(), ec);
  }
  fs::remove(copy, ec);
  if (unreadable) {
    std::fprintf(stderr, "skyputt-tool save show: %s is not a readable settings store\n",
                 file.c_str());
    return 1;
  }
  if (text.empty()) {
    std::fprintf(stderr, "skyputt-tool save show: no save record in %s\n", file.c_str());
    return 1;
  }
  std::printf("%s\n", text.c_str());
  return 0;
}

int runCheck(const Options& o) {
  std::error_code ec;
  if (!fs::is_regular_file(o.file, ec)) {
    std::fprintf(stderr, "skyputt-tool save check: %s: not a file\n", o.file.c_str());
    return 1;
  }
  // Tested before the file is loaded into memory; exactly 16 MiB still passes. If the size cannot
  // be read, file_size returns the largest value of its type, so the file is refused here as well.
  if (fs::file_size(o.file, ec) > kMaxRecordFile) {
    std::fprintf(stderr, "skyputt-tool save check: %s: too large for a save record\n",
                 o.file.c_str());
    return 1;
  }
  std::string err;
  auto text = host::readWholeFile(o.file, &err);
  if (!text) {
    std::fprintf(stderr, "skyputt-tool save check: %s: %s\n", o.file.c_str(), err.c_str());
    return 1;
  }
  std::string why;
  auto record = SaveData::fromJsonText(*text, &why);
  if (!record) {
    std::fprintf(stderr, "skyputt-tool save check: %s: refused: %s\n", o.file.c_str(), why.c_str());
    return 1;
  }
  std::printf("%s\n", record->toJsonText().c_str());
  return 0;
}

const bool registered = registerCommand([](CLI::App& app) {
  auto* save = app.add_subcommand("save", "Look at the stored save record or check a record text");
  save->require_subcommand(1);
  // Shared by both subcommands: `show` reads only `dataDir`, `check` only `file`.
  auto o = std::make_shared<Options>();

  auto* show = save->add_subcommand("show", "Print the stored save record's JSON text");
  show->add_option("--data-dir", o->dataDir, "Data folder (default: the game's)");
  show->callback([o] {
    // Exits only on failure; after a success control goes back to the parser.
    if (int rc = runShow(*o)) std::exit(rc);
  });

  auto* check = save->add_subcommand(
      "check", "Read a record text as the game does; print it normalised or why it is refused");
  check->add_option("--file", o->file, "The JSON text to read")->required();
  check->callback([o] {
    if (int rc = runCheck(*o)) std::exit(rc);
  });
});

}  // namespace

}  // namespace skyputt::tool
