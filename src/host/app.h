// The command-line options every executable shares and the loop that runs frames.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "host/engine.h"

// Only the parser's name here: its header costs seconds in every file that includes it.
namespace CLI {
class App;
}

namespace host {

struct HostOptions {
  bool headless = false;
  bool realtime = false;
  std::string size = "720x1280";
  std::int64_t frames = -1;  // -1: no limit
  std::string script;
  std::string now;
  std::string dataDir;
  std::string resourcesDir;
  std::string logLevel = "info";
  std::optional<std::uint64_t> seed;
};

// Adds --headless, --realtime, --size, --frames, --script, --now, --data-dir, --resources,
// --log-level and --seed.
void addHostOptions(CLI::App& app, HostOptions& options);

// Turns options into an engine configuration. Returns an error text naming the bad option,
// empty on success. Also sets up logging (level, and the log file in the data folder).
std::string makeEngineConfig(const HostOptions& options, EngineConfig& out);

// The resources folder: --resources, else $SKYPUTT_RESOURCES, else "resources" next to the
// executable or one of its parents, else the source tree's.
std::filesystem::path findResources(const std::string& option);

// Loads the script (if any) and runs frames until the script ends, --frames are done, or the
// game quits. Returns the process exit code (2 for a script error, printed on stderr).
int runFrames(Engine& engine, const HostOptions& options);

}  // namespace host
