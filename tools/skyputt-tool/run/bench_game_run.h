// One measured run of `bench game` in this process (see bench_game_run.cpp).
#pragma once

namespace skyputt::tool {

// Plays the game scene windowed (or headless) on the generated course, or on a synthetic course
// of `pieces` pieces when that is above 0; prints one JSON line and returns the exit status.
int benchGameRunOnce(bool windowed, int pieces);

}  // namespace skyputt::tool
