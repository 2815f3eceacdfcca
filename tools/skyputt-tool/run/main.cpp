// skyputt-bench-game: one measured run of `skyputt-tool bench game`, in a process that links only
// the game's libraries, so that its start-up and peak memory are those of the game.
#include <CLI/CLI.hpp>
#include <string>

#include "tools/skyputt-tool/run/bench_game_run.h"

int main(int argc, char** argv) {
  CLI::App app{"One measured run of skyputt-tool bench game"};
  bool windowed = false;
  int pieces = 0;
  std::string dataDir;
  app.add_flag("--windowed", windowed, "Draw through the OpenGL window backend");
  app.add_option("--pieces", pieces, "Play a synthetic course of this many pieces instead");
  app.add_option("--data-dir", dataDir,
                 "The game's data folder, kept afterwards (default: a fresh one, removed)");
  CLI11_PARSE(app, argc, argv);
  return skyputt::tool::benchGameRunOnce(windowed, pieces, dataDir);
}
