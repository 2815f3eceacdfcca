// `skyputt-tool bench game`: the game scene on a generated course, headless and windowed. Each
// run is a fresh process (a hidden `bench-game-run` subcommand), so start-up and peak memory are
// the game's own and not those of benchmarks run before it: start-up from the engine's creation
// to the first frame in which the ball is at rest and takes a putt (wall time, and the process's
// CPU time since it began), then the cost of a frame with the scene idle (p50, p99 and the mean
// wall time over 300 frames, and the mean CPU time of the whole process per frame, the GL
// driver's threads included), and the peak resident set. Windowed runs draw into a hidden window
// through the real OpenGL backend (offscreen when there is no display, with a software GL driver
// where that is what the system has), without vsync, and wait for each frame to be drawn before
// the next, so the driver cannot queue frames; where no OpenGL context can be made the windowed
// figures are null and `game_windowedAbsent` says why. Medians over the runs.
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
#include <thread>
#include <vector>

#include "app/boot.h"
#include "course/course_format.h"
#include "course/map_tools.h"
#include "host/app.h"
#include "host/engine.h"
#include "host/log.h"
#include "host/render/window.h"
#include "play/cgame.h"
#include "play/game_scene.h"
#include "tools/generator/generator.h"
#include "tools/skyputt-tool/commands.h"

namespace skyputt::tool {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 5;
constexpr int kFrames = 300;
constexpr int kLargePieces = 200;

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
int runOnce(bool windowed, int pieces) {
  const fs::path dir =
      fs::temp_directory_path() / ("skyputt-bench-game-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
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
        fs::remove_all(dir, ec);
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
      j["pieces"] =
          pieces > 0 ? pieces : static_cast<int>(gen::generate(params).course.pieces.size());
    }
    engine.setRenderer(nullptr);
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  if (rc == 0) std::printf("%s\n", j.dump().c_str());
  return rc;
}

struct Series {
  std::vector<double> startup, startupCpu, p50, p99, mean, cpu, rss;
  int pieces = 0;
  std::string absent;  // why there are no figures (windowed runs without a GL context)
  std::string gl;
};

// kRuns fresh processes of `bench-game-run`; false (with a message) when one fails.
bool runSeries(const std::string& self, bool windowed, Series& s, int pieces = 0) {
  // Quoted for the shell: the path cannot hold a single quote of its own here.
  const std::string command = "'" + self + "' bench-game-run" + (windowed ? " --windowed" : "") +
                              (pieces > 0 ? " --pieces " + std::to_string(pieces) : "");
  for (int r = 0; r < kRuns; ++r) {
    std::fflush(stdout);
    FILE* child = self.find('\'') == std::string::npos ? ::popen(command.c_str(), "r") : nullptr;
    if (!child) {
      std::fprintf(stderr, "skyputt-tool bench game: cannot start a run\n");
      return false;
    }
    std::string out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, child)) out += buf;
    if (::pclose(child) != 0) {
      std::fprintf(stderr, "skyputt-tool bench game: %s run %d failed\n",
                   windowed ? "windowed" : "headless", r + 1);
      return false;
    }
    const auto at = out.rfind('{');
    const auto j = at == std::string::npos ? nlohmann::json()
                                           : nlohmann::json::parse(out.substr(at), nullptr, false);
    if (j.is_object() && j.contains("absent")) {
      s.absent = j["absent"].get<std::string>();
      return true;
    }
    if (j.is_discarded() || !j.is_object() || !j.contains("startupMs")) {
      std::fprintf(stderr, "skyputt-tool bench game: unreadable run output\n");
      return false;
    }
    s.startup.push_back(j["startupMs"].get<double>());
    s.startupCpu.push_back(j["startupCpuMs"].get<double>());
    s.cpu.push_back(j["frameCpuUs"].get<double>());
    s.p50.push_back(j["frameUsP50"].get<double>());
    s.p99.push_back(j["frameUsP99"].get<double>());
    s.mean.push_back(j["frameUsMean"].get<double>());
    s.rss.push_back(j["peakRssMb"].get<double>());
    s.pieces = j["pieces"].get<int>();
    if (j.contains("gl")) s.gl = j["gl"].get<std::string>();
  }
  return true;
}

// A figure rounded to 0.1, or null when the series has none.
nlohmann::ordered_json figure(const std::vector<double>& v) {
  if (v.empty()) return nullptr;
  return std::round(median(v) * 10.0) / 10.0;
}

int benchGame() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) {
    std::fprintf(stderr, "skyputt-tool bench game: cannot find the tool's own path\n");
    return 1;
  }
  Series headless, windowed, large;
  if (!runSeries(self.string(), false, headless) || !runSeries(self.string(), true, windowed) ||
      !runSeries(self.string(), false, large, kLargePieces))
    return 1;
  nlohmann::ordered_json j;
  j["bench"] = "game";
  j["headlessFrameUs"] = figure(headless.p50);
  j["headlessFrameUsP99"] = figure(headless.p99);
  j["headlessFrameUsMean"] = figure(headless.mean);
  j["headlessFrameCpuUs"] = figure(headless.cpu);
  j["startupMs"] = figure(headless.startup);
  j["startupCpuMs"] = figure(headless.startupCpu);
  j["peakRssHeadlessMb"] = figure(headless.rss);
  j["windowedFrameUs"] = figure(windowed.p50);
  j["windowedFrameUsP99"] = figure(windowed.p99);
  j["windowedFrameUsMean"] = figure(windowed.mean);
  j["windowedFrameCpuUs"] = figure(windowed.cpu);
  j["windowedStartupMs"] = figure(windowed.startup);
  j["windowedStartupCpuMs"] = figure(windowed.startupCpu);
  j["peakRssWindowedMb"] = figure(windowed.rss);
  if (!windowed.absent.empty()) j["windowedAbsent"] = windowed.absent;
  if (!windowed.gl.empty()) j["windowedGl"] = windowed.gl;
  j["coursePieces"] = headless.pieces;
  // The game's own work per frame (everything but drawing) on a large course.
  j["headlessFrameUsLargeCourse"] = figure(large.p50);
  j["headlessFrameUsMeanLargeCourse"] = figure(large.mean);
  j["largeCoursePieces"] = large.pieces;
  j["runs"] = kRuns;
  j["cores"] = std::thread::hardware_concurrency();
  std::printf("%s\n", j.dump().c_str());
  return 0;
}

const bool commandRegistered = registerCommand([](CLI::App& app) {
  auto* c = app.add_subcommand("bench-game-run", "One measured run of `bench game`");
  c->group("");  // not listed in the help
  auto windowed = std::make_shared<bool>(false);
  auto pieces = std::make_shared<int>(0);
  c->add_flag("--windowed", *windowed, "Draw through the OpenGL window backend");
  c->add_option("--pieces", *pieces, "Play a synthetic course of this many pieces instead");
  c->callback([windowed, pieces] { std::exit(runOnce(*windowed, *pieces)); });
});

const bool benchRegistered = registerBench(
    "game",
    "Game scene on a generated course, headless and windowed: start-up to the first putt, frame "
    "time, peak memory",
    benchGame);

}  // namespace

}  // namespace skyputt::tool
