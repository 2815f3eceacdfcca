// Playing a replay again on a headless game and telling whether it plays as recorded.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "play/replay.h"
#include "play/sim.h"

namespace skyputt::replay {

struct Verdict {
  bool ok = false;    // it plays as recorded
  bool ran = false;   // the putts were played; `result` is the run's
  std::string error;  // why not, for a person to read
  SimResult result;
};
// Plays `want` again on `context` (whose engine must be seeded with the replay's seed) on the
// course file `course` (the shipped one when not given): refuses other rules, a changed course
// and what headless play cannot replay, then compares the run with the recording.
// What one check may spend: frames of play (longer replays are refused unplayed) and wall
// time (the run stops there).
struct Budget {
  std::int64_t frames = std::int64_t{1} << 40;
  std::optional<std::chrono::steady_clock::duration> time;
};
Verdict verify(SimContext& context, const Replay& want,
               const std::optional<std::vector<std::uint8_t>>& course = {},
               const Budget& budget = {});

}  // namespace skyputt::replay
