// Plays a course headless the way a player does: for each putt a touch goes down on the ball,
// drags away so the shot leaves YAW degrees from the first ball-to-hole direction (positive
// clockwise seen from above) at strength POWER (6..100), and lifts. Used by `skyputt-tool sim`,
// the shot solver and the end-to-end tests.
//
// Each engine and its managers belong to one thread: run simulations side by side on threads,
// one engine each.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/engine.h"
#include "host/math.h"
#include "match/computer.h"
#include "play/replay.h"

namespace skyputt {

struct SimPutt {
  float yaw = 0;     // degrees from the initial ball-to-hole direction, clockwise from above
  float power = 50;  // the HUD's strength, 6..100
  // Items used, in this order, once the ball is at rest before this putt (an undo takes the
  // previous putt back: this putt is played from where that one was).
  std::vector<replay::Item> items = {};
};

struct SimOptions {
  // "stage", "bonus" or "race" (the player's ball in a race against the computer, against the
  // clock)
  std::string mode = "stage";
  int course = 1;
  // Course file bytes to play instead of the shipped course (the stage-table row still comes
  // from `course`).
  std::optional<std::vector<std::uint8_t>> courseBytes;
  std::vector<SimPutt> putts;
  bool powerUp = false;   // arm a power-up before the first putt
  bool sizeDown = false;  // arm a size-down before the first putt
  // Frames allowed for one putt to come to rest (or the game to end) before giving up.
  int maxFramesPerPutt = 60 * 60;
  // Frames the player spends aiming before each putt's touch goes down (a person's pace; moving
  // pieces keep turning meanwhile).
  int aimFrames = 0;
  // Lifts the stage's putt limit, for lines longer than the table allows (opponent recordings).
  bool unlimitedPutts = false;
  // Race runs: where the opponent's ball is put at the start, as a replay puts it at its first
  // shot's position (see raceStart()).
  std::optional<host::Vec3> raceStart;
  // Every frame's display work too while the ball rolls (Engine::setDisplaySkipped); the outcome
  // is the same either way, frame for frame.
  bool fullFrames = false;
};

struct SimPuttResult {
  int putt = 0;
  std::string state;  // controller state after the putt settled
  host::Vec3 position{0};
  std::int64_t frames = 0;  // frames since the start of the run
  // The putt as the ball took it: where it stood, the force handed to the ball, and the frame
  // of the release (counted like `frames`).
  host::Vec3 shotFrom{0}, shotForce{0};
  std::int64_t shotFrame = 0;
};

struct SimResult {
  std::string error;  // empty when the run completed (whatever its outcome)
  std::vector<SimPuttResult> putts;
  std::string state;
  int puttCount = 0;
  int stars = 0;
  int gold = 0;
  bool holed = false;
  std::int64_t frames = 0;
  host::Vec3 start{0}, hole{0};
  // runSim: the game clock when the course started, and FNV-1a 64 of the player's ball
  // position after every frame (replay::hashPosition).
  double clock = 0;
  std::uint64_t path = 0;
  // runSim: the run as the game's replay recorder saw it (putts, items, outcome at the end).
  replay::Replay recorded;
};

// Runs the game scene on the booted `engine` and plays the putts. Stops early when the game
// ends (holed, out of putts).
SimResult runSim(host::Engine& engine, const SimOptions& options,
                 const std::function<void(const SimPuttResult&)>& onPutt = {});

// Plays `options.putts` as the computer opponent's ball in a race on race course
// `options.course`: each putt is aimed from where the ball rests (yaw from its first
// ball-to-hole direction), waits `aimFrames`, and is played the way a replayed shot is. The
// putts' `shotFrame`s count from the moment a replay would start.
SimResult runRaceSim(host::Engine& engine, const SimOptions& options);
// Where the opponent's ball comes to rest at the start of a race on `options`' course, as a shot
// file keeps it (positions go through the file's text form, so a run from there and a replay
// of its file start alike).
std::optional<host::Vec3> raceStart(host::Engine& engine, const SimOptions& options);

// A race against the computer on race course `course` whose opponent replays the shot file of
// `difficulty` from the resources: where it ended.
struct RaceReplayResult {
  std::string error;
  bool notFile = false;  // no shot file for that course and difficulty
  int shots = 0;         // shots in the file
  int enemyPutts = 0;    // putts the opponent played
  bool holed = false;    // the opponent's ball dropped into the hole
  double seconds = 0;    // race time when it dropped (or when the run stopped)
  host::Vec3 rest{0};    // the opponent's ball when the run stopped
};
// Races the computer opponent playing `shots` (as a shot file gives them) on race course
// `course`, and runs on after the last shot until the opponent's ball drops or comes to rest
// (no finish is declared for it). `restFrame` counts frames from the replay's start.
struct ShotReplay {
  std::string error;
  bool holed = false;
  host::Vec3 rest{0};  // as a shot file would give it back
  std::int64_t restFrame = 0;
};
ShotReplay replayShots(host::Engine& engine, int course, const std::vector<Computer::Shoot>& shots,
                       const std::optional<std::vector<std::uint8_t>>& courseBytes = {},
                       double maxSeconds = 75);

// Runs until the opponent's ball drops, the race ends, or `maxSeconds` of game time pass.
RaceReplayResult replayRace(host::Engine& engine, int course, int difficulty,
                            const std::optional<std::vector<std::uint8_t>>& courseBytes = {},
                            double maxSeconds = 75);

// One booted engine reused run after run: before each run the engine restarts (every object
// and manager goes, the profile starts empty in memory, the physics world is made anew, time
// and the random generator start over) and its first scene is loaded again, so that a run plays
// exactly as it does on a freshly booted engine, without the cost of booting. The engine belongs
// to the thread that made the context.
class SimContext {
 public:
  // `boot` registers the game with an engine and loads its first scene (skyputt::boot).
  SimContext(host::EngineConfig config, std::function<void(host::Engine&)> boot);
  ~SimContext();
  SimContext(const SimContext&) = delete;
  SimContext& operator=(const SimContext&) = delete;

  // The engine, ready for one run (restarted first when a run was played on it since).
  host::Engine& forRun();
  SimResult run(const SimOptions& options);
  SimResult runRace(const SimOptions& options);
  std::optional<host::Vec3> raceStart(const SimOptions& options);
  ShotReplay replayShots(int course, const std::vector<Computer::Shoot>& shots,
                         const std::optional<std::vector<std::uint8_t>>& courseBytes = {},
                         double maxSeconds = 75);
  int runs() const { return runs_; }

 private:
  std::unique_ptr<host::Engine> engine_;
  std::function<void(host::Engine&)> boot_;
  std::string loadedScene_;
  std::map<std::string, std::vector<std::uint8_t>, std::less<>> bootFiles_;
  host::Vec3 gravity_{0};
  bool ignored_[32][32] = {};
  bool used_ = false;
  int runs_ = 0;
};

// Finger position (normalised screen coordinates) that aims a putt of `putt` for a ball at rest,
// given the first ball-to-hole direction; false when the ball is not on screen.
bool aimFinger(const host::Vec3& firstDirection, const SimPutt& putt, host::Vec2& down,
               host::Vec2& drag);

}  // namespace skyputt
