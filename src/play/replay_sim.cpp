// Replays of headless runs (runSim): recording one, and the run options that play one again.
// Apart from the file layout (replay.cpp), so that reading replays needs nothing of the game.
#include "course/map_tools.h"
#include "host/engine.h"
#include "play/replay.h"
#include "play/replay_play.h"
#include "play/sim.h"

namespace skyputt::replay {

Replay record(const SimOptions& options, const SimResult& result,
              std::span<const std::uint8_t> course, std::uint64_t seed) {
  Replay r;
  r.mode = options.mode;
  r.course = options.course;
  r.courseSize = course.size();
  r.courseHash = fnv1a64(course);
  r.seed = seed;
  r.clock = result.clock;
  for (size_t i = 0; i < result.putts.size() && i < options.putts.size(); ++i) {
    Putt p;
    p.yaw = options.putts[i].yaw;
    p.power = options.putts[i].power;
    p.frame = result.putts[i].shotFrame;
    p.force = result.putts[i].shotForce;
    if (i == 0) p.items = (options.powerUp ? kPowerUp : 0u) | (options.sizeDown ? kSizeDown : 0u);
    r.putts.push_back(p);
  }
  Outcome& o = r.outcome;
  o.state = result.state;
  o.putts = result.puttCount;
  o.stars = result.stars;
  o.holed = result.holed;
  o.frames = result.frames;
  o.rest = result.putts.empty() ? result.start : result.putts.back().position;
  o.path = result.path;
  return r;
}

std::optional<std::vector<std::uint8_t>> courseFile(host::Engine& engine, const std::string& mode,
                                                    int course) {
  const int type = mode == "bonus" ? 2 : mode == "race" ? 1 : 0;
  return engine.resources().bytes(courseResourcePath(type, course));
}

std::optional<SimOptions> simOptions(const Replay& r, std::string* error) {
  SimOptions o;
  o.mode = r.mode;
  o.course = r.course;
  for (size_t i = 0; i < r.putts.size(); ++i) {
    const Putt& p = r.putts[i];
    if ((p.items & kUndo) || (i > 0 && p.items)) {
      if (error)
        *error = "putt " + std::to_string(i + 1) + " uses " + itemsText(p.items) +
                 ", which headless play cannot replay (only items before the first putt)";
      return std::nullopt;
    }
    o.putts.push_back({p.yaw, p.power});
  }
  if (!r.putts.empty()) {
    o.powerUp = r.putts[0].items & kPowerUp;
    o.sizeDown = r.putts[0].items & kSizeDown;
  }
  return o;
}

Verdict verify(SimContext& context, const Replay& want,
               const std::optional<std::vector<std::uint8_t>>& courseBytes) {
  Verdict v;
  if (want.rules != kRulesVersion) {
    v.error = "the replay was made under rules version " + std::to_string(want.rules) +
              ", this build plays rules version " + std::to_string(kRulesVersion);
    return v;
  }
  auto options = simOptions(want, &v.error);
  if (!options) return v;
  host::Engine& engine = context.forRun();
  if (engine.config().seed != want.seed) {
    v.error = "the replay was made with seed " + std::to_string(want.seed) +
              ", the engine runs with seed " + std::to_string(engine.config().seed);
    return v;
  }
  options->courseBytes = courseBytes;
  const auto course = courseBytes ? courseBytes : courseFile(engine, want.mode, want.course);
  if (!course) {
    v.error = want.mode + " course " + std::to_string(want.course) + " was not found";
    return v;
  }
  if (!sameCourse(want, *course, &v.error)) return v;
  v.result = runSim(engine, *options);
  v.ran = true;
  const SimResult& r = v.result;
  if (!r.error.empty()) {
    v.error = "the run failed: " + r.error;
    return v;
  }
  const std::string diff = difference(want, record(*options, r, *course, want.seed));
  if (!diff.empty()) {
    v.error = "does not play as recorded: " + diff;
    return v;
  }
  v.ok = true;
  return v;
}

}  // namespace skyputt::replay
