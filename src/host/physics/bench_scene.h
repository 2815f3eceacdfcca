// The physics benchmark scene: one ball on a 128-triangle floor inside four walls, run through
// raw Bullet and through the host layer with the same shot, so their step costs compare.
#pragma once

namespace host::physics_bench {

struct Figures {
  double rawStepUs = 0;   // median microseconds per step, raw Bullet
  double hostStepUs = 0;  // median microseconds per step, through PhysicsWorld with events
  int puttSteps = 0;      // steps of a full putt until the ball rests
  double puttMs = 0;      // median wall milliseconds of that putt
};

// Runs `runs` rounds of `steps` steps each for both scenes, plus `runs` putts.
Figures measure(int runs, int steps);

}  // namespace host::physics_bench
