// Plays a course headless the way a player does: for each putt a touch goes down on the ball,
// drags away so the shot leaves YAW degrees from the first ball-to-hole direction (positive
// clockwise seen from above) at strength POWER (6..100), and lifts. Used by `skyputt-tool sim`,
// the shot solver and the end-to-end tests.
//
// The engine and its managers are process-wide: run one simulation per process at a time
// (parallel searches use worker processes, not threads).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/math.h"

namespace host {
class Engine;
}

namespace skyputt {

struct SimPutt {
  float yaw = 0;     // degrees from the initial ball-to-hole direction, clockwise from above
  float power = 50;  // the HUD's strength, 6..100
};

struct SimOptions {
  std::string mode = "stage";  // "stage" or "bonus"
  int course = 1;
  // Course file bytes to play instead of the shipped course (the stage-table row still comes
  // from `course`).
  std::optional<std::vector<std::uint8_t>> courseBytes;
  std::vector<SimPutt> putts;
  bool powerUp = false;   // arm a power-up before the first putt
  bool sizeDown = false;  // arm a size-down before the first putt
  // Frames allowed for one putt to come to rest (or the game to end) before giving up.
  int maxFramesPerPutt = 60 * 60;
};

struct SimPuttResult {
  int putt = 0;
  std::string state;   // controller state after the putt settled
  host::Vec3 position{0};
  std::int64_t frames = 0;  // frames since the start of the run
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
};

// Runs the game scene on the booted `engine` and plays the putts. Stops early when the game
// ends (holed, out of putts).
SimResult runSim(host::Engine& engine, const SimOptions& options,
                 const std::function<void(const SimPuttResult&)>& onPutt = {});

// Finger position (normalised screen coordinates) that aims a putt of `putt` for a ball at rest,
// given the first ball-to-hole direction; false when the ball is not on screen.
bool aimFinger(const host::Vec3& firstDirection, const SimPutt& putt, host::Vec2& down,
               host::Vec2& drag);

}  // namespace skyputt
