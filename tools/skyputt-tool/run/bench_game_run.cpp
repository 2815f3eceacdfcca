// One measured run of `bench game`: the game scene on a generated (or synthetic) course, from the
// engine's creation to the first frame that takes a putt, then kFrames idle frames; prints one
// JSON line. Built into skyputt-tool (`bench-game-run`) and into skyputt-bench-game, a process
// that holds only the game's libraries, so that its peak memory is the game's own.
#include "tools/skyputt-tool/run/bench_game_run.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/boot.h"
#include "course/course_format.h"
#include "course/map_tools.h"
#include "host/app.h"
#include "host/engine.h"
#include "host/log.h"
#include "host/recipe_cache.h"
#include "host/render/window.h"
#include "play/cgame.h"
#include "play/game_scene.h"
#include "tools/generator/generator.h"
#include "tools/skyputt-tool/commands.h"

namespace skyputt::tool {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFrames = 300;

double ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// CPU time of the whole process so far (every thread, the GL driver's included), in ms.
double processCpuMs() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  auto toMs = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
  };
  return toMs(ru.ru_utime) + toMs(ru.ru_stime);
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// One measured run in this process; prints one JSON line. A windowed run without an OpenGL
// context prints {"absent": reason} and succeeds.
}  // namespace

int benchGameRunOnce(bool windowed, int pieces, const std::string& dataDir) {
  const bool keep = !dataDir.empty();
  const fs::path dir =
      keep ? fs::path(dataDir)
           : fs::temp_directory_path() / ("skyputt-bench-game-" + std::to_string(::getpid()));
  if (!keep) fs::remove_all(dir);
  std::error_code made;
  fs::create_directories(dir, made);
  // As the game does: a windowed run keeps what it draws for the next start in the data folder.
  if (windowed) host::RecipeCache::shared().open(dir / "cache");
  host::log::setLevel(host::LogLevel::Warn);
  const gen::GenParams params{0, 1, 1, 0.4};
  const auto course =
      pieces > 0 ? coursefile::writeContainer(syntheticCourse(pieces)) : gen::generateBytes(params);
  int rc = 0;
  nlohmann::ordered_json j;
  if (windowed && !host::render::displayAvailable()) setenv("SDL_VIDEODRIVER", "offscreen", 1);
  {
    const auto t0 = Clock::now();
    host::EngineConfig config;
    config.dataDir = dir;
    config.resourcesDir = host::findResources("");
    config.headless = !windowed;
    host::Engine engine(config);
    std::unique_ptr<host::render::WindowBackend> window;
    if (windowed) {
      host::render::WindowConfig wc;
      wc.hidden = true;
      wc.vsync = false;
      wc.resizable = false;
      wc.waitForGpu = true;
      window = host::render::createWindowBackend(engine, wc);
      if (!window) {
        const char* driver = std::getenv("SDL_VIDEODRIVER");
        j["absent"] =
            std::string("no OpenGL 3.3 or OpenGL ES 3.0 context could be made (video driver: ") +
            (driver ? driver : "default") + ")";
        std::printf("%s\n", j.dump().c_str());
        std::error_code ec;
        if (!keep) fs::remove_all(dir, ec);
        return 0;
      }
      engine.setRenderer(window.get());
      j["gl"] = window->description();
    }
    boot(engine);
    engine.resources().addMemory(courseResourcePath(0, 1), course);
    std::string err = startGame(engine, "stage", 1);
    CGame* g = CGame::Instance();
    int frames = 0;
    // First interactive frame: the ball rests and the controller waits for a putt.
    while (err.empty() && frames < 600) {
      engine.frame();
      ++frames;
      g = CGame::Instance();
      if (g && g->ball() && g->gameState == CGame::GameStateType::READY) break;
    }
    const double startup = ms(Clock::now() - t0);
    const double startupCpu = processCpuMs();
    if (err.empty() && (!g || g->gameState != CGame::GameStateType::READY))
      err = "the game never became ready";
    if (!err.empty()) {
      std::fprintf(stderr, "skyputt-tool bench game: %s\n", err.c_str());
      rc = 1;
    } else {
      std::vector<double> frameUs;
      frameUs.reserve(kFrames);
      const auto all0 = Clock::now();
      const double cpu0 = processCpuMs();
      for (int i = 0; i < kFrames; ++i) {
        const auto f0 = Clock::now();
        engine.frame();
        frameUs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - f0).count());
      }
      const double meanUs =
          std::chrono::duration<double, std::micro>(Clock::now() - all0).count() / kFrames;
      const double cpuUs = (processCpuMs() - cpu0) * 1e3 / kFrames;
      rusage ru{};
      getrusage(RUSAGE_SELF, &ru);
      j["startupMs"] = startup;
      j["startupCpuMs"] = startupCpu;
      j["frameCpuUs"] = cpuUs;
      j["startupFrames"] = frames;
      j["frameUsP50"] = median(frameUs);
      j["frameUsP99"] = percentile(frameUs, 0.99);
      j["frameUsMean"] = meanUs;
      j["peakRssMb"] = static_cast<double>(ru.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
      // Things read from the made-once cache instead of being made, and made and kept.
      j["cacheHits"] = host::RecipeCache::shared().hits();
      j["cacheStores"] = host::RecipeCache::shared().stores();
      j["pieces"] =
          pieces > 0 ? pieces : static_cast<int>(gen::generate(params).course.pieces.size());
    }
    engine.setRenderer(nullptr);
  }
  host::RecipeCache::shared().close();
  std::error_code ec;
  if (!keep) fs::remove_all(dir, ec);
  if (rc == 0) std::printf("%s\n", j.dump().c_str());
  return rc;
}

}  // namespace skyputt::tool
