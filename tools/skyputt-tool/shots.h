// The computer opponent's shot files: made by solving each race course from the opponent's
// start and recording the line through the game at a person's pace, and checked by racing
// against them.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace skyputt::tool {

struct ShotOptions {
  std::string resources;  // resources folder holding NMap/ (default: the game's)
  std::string out;        // resources folder to write AiData/ under
  double budget = 90;     // solver seconds per line
  int threads = 0;        // solver threads (0: every core)
  int course = 0;         // only this race course (0: all 20)
};

// How each difficulty plays: Easy 0, Nomal 1, Master 2.
struct ShotPace {
  int aimFrames;  // frames spent aiming before each putt
  int misses;     // deliberate misses before the solver's line takes over
};
const ShotPace& shotPace(int difficulty);

int runContentShots(const ShotOptions& o);

// Races the computer on every race course and difficulty of the resources under `root` and
// reports each shot file that is missing, unreadable, does not sink the ball, or sinks it only
// after the race's 60 seconds, racing on `threads` threads (0: every core). `progress(done, total)`
// is called now and then on the calling thread. Returns the number of shot files that passed.
int checkShotFiles(const std::filesystem::path& root, std::vector<std::string>& faults,
                   int threads = 0, const std::function<void(int, int)>& progress = {});

}  // namespace skyputt::tool
