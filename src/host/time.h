// Frame and physics-step clocks. Headless frames last exactly 1/60 s of unscaled time.
#pragma once

#include <cstdint>

namespace host {

struct TimeState {
  static constexpr double kFixedStep = 0.02;
  static constexpr double kFrameStep = 1.0 / 60.0;

  double time = 0;          // scaled seconds since start (start of the current frame)
  double unscaledTime = 0;  // unscaled seconds since start
  double fixedTime = 0;     // scaled seconds of completed physics steps
  float deltaTime = 0;      // scaled duration of the current frame (0.02 inside a physics step)
  float unscaledDeltaTime = 0;
  float timeScale = 1;
  std::int64_t frameCount = 0;
  std::int64_t fixedStepCount = 0;
  bool inFixedStep = false;
  double fixedAccumulator = 0;
  int targetFrameRate = -1;
};

// Static accessors on the current engine's clock, for game code.
namespace Time {
float deltaTime();
float unscaledDeltaTime();
float fixedDeltaTime();
double time();
double unscaledTime();
float timeScale();
void setTimeScale(float scale);  // negative values become 0
std::int64_t frameCount();
}  // namespace Time

}  // namespace host
