// `skyputt-tool bench courses`: every shipped course (stage, race and bonus families) read from
// resources/, built from the piece kit under the stage parent and entered into the physics world
// (one step), then removed again. Reports the count, the total and the median and worst time
// per course; any course that fails to load fails the benchmark.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/boot.h"
#include "course/map_tools.h"
#include "host/app.h"
#include "host/engine.h"
#include "host/log.h"
#include "host/physics/physics.h"
#include "physics/piece_kit.h"
#include "tools/skyputt-tool/commands.h"

namespace skyputt::tool {

namespace {

using Clock = std::chrono::steady_clock;

int benchCourses() {
  host::log::setLevel(host::LogLevel::Error);
  host::EngineConfig cfg;
  cfg.headless = true;
  cfg.resourcesDir = host::findResources("");
  host::Engine engine(cfg);
  registerGame(engine);
  registerPieceKit(engine);
  setupLayerCollisionMatrix();
  host::GameObject::create("StageParent");
  host::GameObject::create("StartPosition");
  MapTools* tools = host::GameObject::create("MapTools")->addComponent<MapTools>();
  auto& world = engine.module<host::PhysicsWorld>();

  struct Family {
    int type;
    const char* key;
  } families[] = {{0, "stage"}, {1, "race"}, {2, "bonus"}};
  std::vector<double> all;
  nlohmann::ordered_json j;
  j["bench"] = "courses";
  int pieces = 0;
  int failed = 0;
  const auto t0 = Clock::now();
  for (const Family& f : families) {
    int count = 0;
    for (int level = 1;; ++level) {
      if (!engine.resources().exists(courseResourcePath(f.type, level))) break;
      const auto c0 = Clock::now();
      const CourseLoadReport r = tools->load(level, f.type);
      world.step(0.02f);
      const auto c1 = Clock::now();
      if (!r.error.empty() || r.pieces.empty()) {
        std::fprintf(stderr, "skyputt-tool bench courses: %s: %s\n", r.resource.c_str(),
                     r.error.empty() ? "no pieces" : r.error.c_str());
        ++failed;
      }
      pieces += static_cast<int>(r.pieces.size());
      all.push_back(std::chrono::duration<double, std::milli>(c1 - c0).count());
      ++count;
      tools->removeStage();
      engine.frame();  // the removed pieces go at the end of a frame
    }
    j[std::string(f.key) + "Courses"] = count;
  }
  const double totalMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  std::sort(all.begin(), all.end());
  j["count"] = all.size();
  j["failed"] = failed;
  j["pieces"] = pieces;
  j["totalMs"] = totalMs;
  j["medianMs"] = all.empty() ? 0.0 : all[all.size() / 2];
  j["maxMs"] = all.empty() ? 0.0 : all.back();
  std::printf("%s\n", j.dump().c_str());
  return failed == 0 && !all.empty() ? 0 : 1;
}

const bool registered = registerBench(
    "courses", "Every shipped course loaded, built and entered into the physics world",
    benchCourses);

}  // namespace

}  // namespace skyputt::tool
