// Replays of headless runs (runSim): recording one, and playing one again to check it.
// Apart from the file layout (replay.cpp), so that reading replays needs nothing of the game.
#include <algorithm>
#include <chrono>

#include "course/map_tools.h"
#include "host/engine.h"
#include "play/replay.h"
#include "play/replay_driver.h"
#include "play/replay_play.h"
#include "play/sim.h"

namespace skyputt::replay {

// Starts from what the recorder saw and overwrites what identifies the run with what was asked
// for. The size and hash come from the bytes passed in, so `course` must be the file the run was
// played on.
Replay record(const SimOptions& options, const SimResult& result,
              std::span<const std::uint8_t> course, std::uint64_t seed) {
  Replay r = result.recorded;
  r.mode = options.mode;
  r.course = options.course;
  r.courseSize = course.size();
  r.courseHash = fnv1a64(course);
  r.seed = seed;
  // The putts as they were asked for (the recorder saw the drag the sim made for them).
  for (size_t i = 0; i < r.putts.size() && i < options.putts.size(); ++i) {
    // Only the aim is replaced; the recorded force and frame stay, as those are what a replay
    // plays.
    r.putts[i].yaw = options.putts[i].yaw;
    r.putts[i].power = options.putts[i].power;
  }
  return r;
}

std::optional<std::vector<std::uint8_t>> courseFile(host::Engine& engine, const std::string& mode,
                                                    int course) {
  // The same numbering as in runSim; a mode that is neither bonus nor race counts as a stage.
  const int type = mode == "bonus" ? 2 : mode == "race" ? 1 : 0;
  return engine.resources().bytes(courseResourcePath(type, course));
}

Verdict verify(SimContext& context, const Replay& want,
               const std::optional<std::vector<std::uint8_t>>& courseBytes, const Budget& budget) {
  const auto started = std::chrono::steady_clock::now();
  Verdict v;
  const std::int64_t lastPutt = want.putts.empty() ? 0 : want.putts.back().frame;
  // Frames long after the last putt count only up to 4500 past it: with the last putt at frame
  // 1000 and 9000 frames recorded, 5500 is held against the budget.
  if (std::min(want.outcome.frames, lastPutt + 60 * 75) > budget.frames) {
    v.error = "the replay is longer than the check's budget of " + std::to_string(budget.frames) +
              " frames";
    return v;
  }
  if (want.rules != kRulesVersion) {
    v.error = "the replay was made under rules version " + std::to_string(want.rules) +
              ", this build plays rules version " + std::to_string(kRulesVersion);
    return v;
  }
  // Restarts an engine that has been used, so the checks that need no engine come before it. The
  // course is looked up after it, since a restart drops course files an earlier run added.
  host::Engine& engine = context.forRun();
  if (engine.config().seed != want.seed) {
    v.error = "the replay was made with seed " + std::to_string(want.seed) +
              ", the engine runs with seed " + std::to_string(engine.config().seed);
    return v;
  }
  const auto course = courseBytes ? courseBytes : courseFile(engine, want.mode, want.course);
  if (!course) {
    v.error = want.mode + " course " + std::to_string(want.course) + " was not found";
    return v;
  }
  if (!sameCourse(want, *course, &v.error)) return v;
  // Passes on the caller's bytes, not the looked-up course, so a shipped course is not put in
  // place of itself. The time limit counts from the start of verify, restart included.
  v.result = runReplay(engine, want, courseBytes,
                       budget.time ? std::optional(started + *budget.time) : std::nullopt);
  v.ran = true;
  const SimResult& r = v.result;
  if (!r.error.empty()) {
    v.error = "the replay could not be played as recorded: " + r.error;
    return v;
  }
  Replay got = r.recorded;
  got.seed = want.seed;
  const std::string diff = difference(want, got);
  if (!diff.empty()) {
    v.error = "does not play as recorded: " + diff;
    return v;
  }
  v.ok = true;
  return v;
}

}  // namespace skyputt::replay
