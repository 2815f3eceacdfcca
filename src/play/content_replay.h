// The shipped content played again through the game: a course's solution line and a race's shot
// file, each with the verdict the content check gives it. `skyputt-tool content check` and the
// browser build's check (apps/skyputt-check) both play them here, so that both builds judge the
// same runs the same way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "play/sim.h"

namespace skyputt {

// The race's time limit: a shot file must sink the opponent's ball within it.
inline constexpr double kRaceSeconds = 60;

// A solution line's yaw as it is written down (to thousandths) and replayed.
float solutionYaw(double yaw);

// The run that plays a solution of course `number` of `family` (0 stage, 1 race, 2 bonus) from
// the course file's bytes: stages and races play as a stage (a race's course from its file),
// bonus courses as a bonus game; each putt's yaw goes through solutionYaw.
SimOptions solutionRun(int family, int number, std::vector<std::uint8_t> courseBytes,
                       const std::vector<SimPutt>& line);

// Plays `run` on `context`: empty when the ball holes out after exactly `putts` putts and within
// `limit`, else what went wrong ("the solution no longer holes out", ...).
std::string solutionVerdict(SimContext& context, const SimOptions& run, int putts, int limit);
// A narrow solution's fair line (the one that sets the stage's three-star mark) played as `run`:
// empty when it holes out after exactly `putts` putts, else "the fair line no longer holes out in
// N putts".
std::string fairLineVerdict(SimContext& context, const SimOptions& run, int putts);

// Races the computer replaying the shot file of `difficulty` (0 Easy, 1 Nomal, 2 Master) on race
// course `course` of the engine's resources: empty when the opponent's ball drops within the
// race's time, else what went wrong ("missing", "the opponent's 4 shots do not sink the ball",
// ...).
std::string shotFileVerdict(SimContext& context, int course, int difficulty);

}  // namespace skyputt
