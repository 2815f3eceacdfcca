// `skyputt-tool bench game`: the game scene headless on a generated course. Each run is a fresh
// process (a hidden `bench-game-run` subcommand), so start-up and peak memory are the game's own
// and not those of benchmarks run before it: start-up from the engine's creation to the first
// frame in which the ball is at rest and takes a putt, then the cost of a headless frame with
// the scene idle (p50 and p99), and the peak resident set. Medians over the runs.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "core/boot.h"
#include "course/map_tools.h"
#include "host/app.h"
#include "host/engine.h"
#include "host/log.h"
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

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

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

// One measured run in this process; prints one JSON line.
int runOnce() {
  const fs::path dir = fs::temp_directory_path() / ("skyputt-bench-game-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  host::log::setLevel(host::LogLevel::Warn);
  const gen::GenParams params{0, 1, 1, 0.4};
  const auto course = gen::generateBytes(params);
  int rc = 0;
  nlohmann::ordered_json j;
  {
    const auto t0 = Clock::now();
    host::EngineConfig config;
    config.dataDir = dir;
    config.resourcesDir = host::findResources("");
    host::Engine engine(config);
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
    if (err.empty() && (!g || g->gameState != CGame::GameStateType::READY))
      err = "the game never became ready";
    if (!err.empty()) {
      std::fprintf(stderr, "skyputt-tool bench game: %s\n", err.c_str());
      rc = 1;
    } else {
      std::vector<double> frameUs;
      frameUs.reserve(kFrames);
      for (int i = 0; i < kFrames; ++i) {
        const auto f0 = Clock::now();
        engine.frame();
        frameUs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - f0).count());
      }
      rusage ru{};
      getrusage(RUSAGE_SELF, &ru);
      j["startupMs"] = startup;
      j["startupFrames"] = frames;
      j["frameUsP50"] = median(frameUs);
      j["frameUsP99"] = percentile(frameUs, 0.99);
      j["peakRssMb"] = static_cast<double>(ru.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
      j["pieces"] = static_cast<int>(gen::generate(params).course.pieces.size());
    }
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  if (rc == 0) std::printf("%s\n", j.dump().c_str());
  return rc;
}

int benchGame() {
  std::vector<double> startup, p50, p99, rss;
  int pieces = 0;
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) {
    std::fprintf(stderr, "skyputt-tool bench game: cannot find the tool's own path\n");
    return 1;
  }
  // Quoted for the shell: the path cannot hold a single quote of its own here.
  const std::string command = "'" + self.string() + "' bench-game-run";
  for (int r = 0; r < kRuns; ++r) {
    std::fflush(stdout);
    FILE* child = self.string().find('\'') == std::string::npos ? ::popen(command.c_str(), "r") : nullptr;
    if (!child) {
      std::fprintf(stderr, "skyputt-tool bench game: cannot start a run\n");
      return 1;
    }
    std::string out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, child)) out += buf;
    if (::pclose(child) != 0) {
      std::fprintf(stderr, "skyputt-tool bench game: run %d failed\n", r + 1);
      return 1;
    }
    const auto j = nlohmann::json::parse(out.substr(out.rfind('{')), nullptr, false);
    if (j.is_discarded() || !j.contains("startupMs")) {
      std::fprintf(stderr, "skyputt-tool bench game: unreadable run output\n");
      return 1;
    }
    startup.push_back(j["startupMs"].get<double>());
    p50.push_back(j["frameUsP50"].get<double>());
    p99.push_back(j["frameUsP99"].get<double>());
    rss.push_back(j["peakRssMb"].get<double>());
    pieces = j["pieces"].get<int>();
  }
  std::printf(
      "{\"bench\":\"game\",\"headlessFrameUs\":%.1f,\"headlessFrameUsP99\":%.1f,\"startupMs\":%.1f,"
      "\"peakRssHeadlessMb\":%.1f,\"coursePieces\":%d,\"runs\":%d,\"cores\":%u}\n",
      median(p50), median(p99), median(startup), median(rss), pieces, kRuns,
      std::thread::hardware_concurrency());
  return 0;
}

const bool commandRegistered = registerCommand([](CLI::App& app) {
  auto* c = app.add_subcommand("bench-game-run", "One measured run of `bench game`");
  c->group("");  // not listed in the help
  c->callback([] { std::exit(runOnce()); });
});

const bool benchRegistered = registerBench(
    "game", "Game scene headless on a generated course: start-up to the first putt, frame time, peak memory",
    benchGame);

}  // namespace

}  // namespace skyputt::tool
