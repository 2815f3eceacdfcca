// The game's replay verifier as the server's ScoreProver: game engines of its own threads, a
// bounded queue, and a frame and time budget per check.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "proof.h"

namespace skyputt::server {

struct GameProverOptions {
  std::filesystem::path resources;  // the game's resources folder (its course files)
  int threads = 1;
  std::size_t queueLimit = 64;
  std::int64_t frameBudget = 60 * 60 * 5;  // five minutes of play
  std::chrono::milliseconds timeBudget{2000};
};

// The game's engines log only warnings and errors from then on.
std::unique_ptr<ScoreProver> makeGameProver(const GameProverOptions& options);
// The resources folder the game itself would use: `option` when set, else $SKYPUTT_RESOURCES,
// else "resources" beside the program or one of its parents, else the source tree's.
std::filesystem::path findGameResources(const std::string& option);

}  // namespace skyputt::server
