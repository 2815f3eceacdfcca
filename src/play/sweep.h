// Random putts over a shipped course through the real game, looking for the ways a player gets
// stuck: a putt that cannot be played, a ball that is lost off the course, a putt that never
// ends. One course per call, on the engine it is given (a fresh booted engine per call keeps
// runs apart); `skyputt-tool sweep` runs many in parallel.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/engine.h"
#include "play/sim.h"

namespace skyputt {

struct SweepCase {
  int family = 0;  // 0 stage, 1 race, 2 bonus
  int course = 1;
  std::uint64_t seed = 1;
  int putts = 3;  // on stage and race courses; a bonus course takes one
};

struct SweepRun {
  SweepCase which;
  std::vector<SimPutt> putts;  // the putts asked for
  int played = 0;              // putts played
  bool holed = false;
  // "" when nothing went wrong, else "stuck", "lost" or "timeout"; `detail` says what happened.
  std::string fault;
  std::string detail;
};

// Each putt ends, holed or at rest, within this much game time.
constexpr double kSweepPuttSeconds = 30;

// The random putts of a case: the same for the same case, whatever else runs.
std::vector<SimPutt> sweepPutts(const SweepCase& c);

// Plays the case on `engine` (booted, nothing running).
SweepRun sweepCourse(host::Engine& engine, const SweepCase& c);

// The `skyputt-tool sim` command line that plays the case's putts again.
std::string sweepCommand(const SweepCase& c, const std::vector<SimPutt>& putts);

}  // namespace skyputt
