// Playing a replay again on a headless game and telling whether it plays as recorded.
#pragma once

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
Verdict verify(SimContext& context, const Replay& want,
               const std::optional<std::vector<std::uint8_t>>& course = {});

}  // namespace skyputt::replay
