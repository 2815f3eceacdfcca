// A booted game engine on an empty profile, for tool runs that must not see each other's state
// (or the player's own save): in a throwaway data folder (removed with the engine), or only in
// memory. Each engine belongs to the thread that made it.
#pragma once

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "app/boot.h"
#include "host/app.h"
#include "host/engine.h"

namespace skyputt::tool {

class ScratchEngine {
 public:
  enum class Profile { InFolder, InMemory };
  // `name` tells the folder apart ("skyputt-<name>-<pid>-<serial>" under the temp folder);
  // `resources` as host::findResources takes it.
  ScratchEngine(const std::string& name, const std::string& resources, std::uint64_t seed = 1,
                Profile profile = Profile::InFolder) {
    host::EngineConfig config;
    if (profile == Profile::InFolder) {
      static std::atomic<int> serial{0};
      dir_ =
          std::filesystem::temp_directory_path() /
          ("skyputt-" + name + "-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
      std::error_code ec;
      std::filesystem::remove_all(dir_, ec);
      std::filesystem::create_directories(dir_, ec);
      config.dataDir = dir_;
    }
    config.resourcesDir = host::findResources(resources);
    config.seed = seed;
    engine_.emplace(config);
    boot(*engine_);
  }
  ~ScratchEngine() {
    engine_.reset();
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  ScratchEngine(const ScratchEngine&) = delete;
  ScratchEngine& operator=(const ScratchEngine&) = delete;

  host::Engine& engine() { return *engine_; }

 private:
  std::filesystem::path dir_;
  std::optional<host::Engine> engine_;
};

}  // namespace skyputt::tool
