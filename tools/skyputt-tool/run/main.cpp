// skyputt-bench-game: one measured run of `skyputt-tool bench game`, in a process that links only
// the game's libraries, so that its start-up and peak memory are those of the game.
#include <CLI/CLI.hpp>

#include "tools/skyputt-tool/run/bench_game_run.h"

int main(int argc, char** argv) {
  CLI::App app{"One measured run of skyputt-tool bench game"};
  bool windowed = false;
  int pieces = 0;
  app.add_flag("--windowed", windowed, "Draw through the OpenGL window backend");
  app.add_option("--pieces", pieces, "Play a synthetic course of this many pieces instead");
  CLI11_PARSE(app, argc, argv);
  return skyputt::tool::benchGameRunOnce(windowed, pieces);
}
