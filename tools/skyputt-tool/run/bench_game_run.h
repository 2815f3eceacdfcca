// One measured run of `bench game` in this process (see bench_game_run.cpp).
#pragma once

#include <string>

namespace skyputt::tool {

// Plays the game scene windowed (or headless) on the generated course, or on a synthetic course
// of `pieces` pieces when that is above 0; prints one JSON line and returns the exit status.
// The game's data folder is `dataDir`, kept afterwards (with the made-once cache a windowed game
// fills, so a later run there is a second start), or else a fresh one removed at the end.
int benchGameRunOnce(bool windowed, int pieces, const std::string& dataDir = {});

}  // namespace skyputt::tool
