// `skyputt-tool bench physics`: step cost of raw Bullet against the host physics layer, and a
// full putt until rest.
#include <cstdio>
#include <thread>

#include "host/physics/bench_scene.h"
#include "tools/skyputt-tool/commands.h"

namespace {

const bool registered = skyputt::tool::registerBench(
    "physics", "ball on a 128-triangle floor in four walls: raw Bullet vs host layer, and a putt",
    [] {
      const auto f = host::physics_bench::measure(7, 1500);
      std::printf(
          "{\"bench\":\"physics\",\"rawStepUs\":%.3f,\"hostStepUs\":%.3f,\"hostOverRaw\":%.3f,"
          "\"puttSteps\":%d,\"puttMs\":%.3f,\"cores\":%u}\n",
          f.rawStepUs, f.hostStepUs, f.rawStepUs > 0 ? f.hostStepUs / f.rawStepUs : 0.0,
          f.puttSteps, f.puttMs, std::thread::hardware_concurrency());
      return 0;
    });

}  // namespace
