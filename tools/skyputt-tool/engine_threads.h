// Game engines on threads of this process: the shot solver's simulations and the content checks
// play through engines that each live on one thread (engines and their managers are found per
// thread), instead of through worker processes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/math.h"
#include "play/sim.h"
#include "tools/generator/solver.h"

namespace skyputt::tool {

// The cores this process may run on (its affinity mask, as `taskset` sets it), at least 1.
int usableCores();

// Runs job(0) .. job(count - 1) on `threads` threads (0: every usable core), each index once, and
// returns when all are done. `progress(done)` is called on the calling thread now and then.
void forEachOnThreads(int threads, std::size_t count, const std::function<void(std::size_t)>& job,
                      const std::function<void(std::size_t)>& progress = {});

// What a GameSim plays: one course file as the solve worker plays it.
struct GameSimSetup {
  std::vector<std::uint8_t> courseBytes;
  std::string mode = "stage";  // "stage", "bonus" or "race"
  int course = 1;              // stage-table row, or race course number
  std::string resources;       // as host::findResources takes it
  int aimFrames = 0;
  bool unlimitedPutts = false;
};

// This thread's simulation context: one booted game engine, restarted between runs so that each
// run plays as on a freshly booted engine (an empty in-memory profile). Made on first use and
// destroyed when the thread ends.
SimContext& threadContext(const std::string& resources);

// Plays `putts` on `setup`'s course through this thread's simulation context, as the solve
// worker plays them; a race from `raceStart` when given.
gen::SimOutcome playThroughGame(const GameSimSetup& setup, const std::vector<gen::Putt>& putts,
                                const std::optional<host::Vec3>& raceStart = {});
// Where the opponent's ball rests at the start of a race on `setup`'s course.
std::optional<host::Vec3> raceStartOf(const GameSimSetup& setup);

// A PuttSim that plays the course through the whole game on the simulation context of the
// thread that runs it (the solver's threads are kept for the process, so each boots its game
// once): no run sees another's state.
class GameSim : public gen::PuttSim {
 public:
  explicit GameSim(GameSimSetup setup);

  gen::SimOutcome run(const std::vector<gen::Putt>& putts) override;

 private:
  GameSimSetup setup_;
  // Races start from where the opponent's ball comes to rest, as its replay does.
  std::optional<std::optional<host::Vec3>> raceStart_;
};

}  // namespace skyputt::tool
