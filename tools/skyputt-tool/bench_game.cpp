// `skyputt-tool bench game`: the game scene on a generated course, headless and windowed. Each
// run is a fresh process of skyputt-bench-game (or the hidden `bench-game-run` subcommand), so
// start-up and peak memory are the game's own and not those of benchmarks run before it: start-up
// from the engine's creation to the first frame in which the ball is at rest and takes a putt (wall
// time, and the process's CPU time since it began), then the cost of a frame with the scene idle
// (p50, p99 and the mean wall time over 300 frames, and the mean CPU time of the whole process per
// frame, the GL driver's threads included), and the peak resident set. Windowed runs draw into a
// hidden window through the real OpenGL backend (offscreen when there is no display, with a
// software GL driver where that is what the system has), without vsync, and wait for each frame to
// be drawn before the next, so the driver cannot queue frames; where no OpenGL context can be made
// the windowed figures are null and `game_windowedAbsent` says why. Each windowed run is followed
// by a second start in the same data folder, where the made-once cache holds what the first
// drew: its start-up figures stand beside the first's. Medians over the runs.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "tools/skyputt-tool/commands.h"
#include "tools/skyputt-tool/run/bench_game_run.h"

namespace skyputt::tool {

namespace {

namespace fs = std::filesystem;
constexpr int kRuns = 5;
constexpr int kLargePieces = 200;

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Series {
  std::vector<double> startup, startupCpu, p50, p99, mean, cpu, rss, cacheHits;
  int pieces = 0;
  std::string absent;  // why there are no figures (windowed runs without a GL context)
  std::string gl;
};

// One run of `command` in a fresh process, its figures added to `s`; false (with a message) when
// it fails. `absent`: set when it had no OpenGL context (nothing is added then).
bool runOnce(const std::string& command, const char* what, int r, Series& s, bool& absent) {
  std::fflush(stdout);
  FILE* child = ::popen(command.c_str(), "r");
  if (!child) {
    std::fprintf(stderr, "skyputt-tool bench game: cannot start a run\n");
    return false;
  }
  std::string out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, child)) out += buf;
  if (::pclose(child) != 0) {
    std::fprintf(stderr, "skyputt-tool bench game: %s run %d failed\n", what, r + 1);
    return false;
  }
  const auto at = out.rfind('{');
  const auto j = at == std::string::npos ? nlohmann::json()
                                         : nlohmann::json::parse(out.substr(at), nullptr, false);
  if (j.is_object() && j.contains("absent")) {
    s.absent = j["absent"].get<std::string>();
    absent = true;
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
  s.cacheHits.push_back(j.value("cacheHits", 0.0));
  s.pieces = j["pieces"].get<int>();
  if (j.contains("gl")) s.gl = j["gl"].get<std::string>();
  return true;
}

// kRuns fresh processes of the command `runner` (one measured run each); false (with a message)
// when one fails. With `second`, each run has a data folder of its own and is followed by a
// second start there, whose figures go to `second`.
bool runSeries(const std::string& runner, bool windowed, Series& s, int pieces = 0,
               Series* second = nullptr) {
  const std::string command = runner + (windowed ? " --windowed" : "") +
                              (pieces > 0 ? " --pieces " + std::to_string(pieces) : "");
  for (int r = 0; r < kRuns; ++r) {
    bool absent = false;
    if (!second) {
      if (!runOnce(command, windowed ? "windowed" : "headless", r, s, absent)) return false;
      if (absent) return true;
      continue;
    }
    std::string folder = (fs::temp_directory_path() / "skyputt-bench-second-XXXXXX").string();
    if (!::mkdtemp(folder.data())) {
      std::fprintf(stderr, "skyputt-tool bench game: cannot make a data folder\n");
      return false;
    }
    const std::string inFolder = command + " --data-dir '" + folder + "'";
    const bool ok = runOnce(inFolder, "windowed", r, s, absent) &&
                    (absent || runOnce(inFolder, "second windowed", r, *second, absent));
    std::error_code ec;
    fs::remove_all(folder, ec);
    if (!ok) return false;
    if (absent) return true;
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
  // The runs go to skyputt-bench-game beside the tool: it holds only the game's libraries (the
  // tool holds the server's too, PostgreSQL's client among them), so the peak memory it reports
  // is the game's. Without it, the tool runs them itself.
  const fs::path beside = self.parent_path() / "skyputt-bench-game";
  // Quoted for the shell: the paths cannot hold a single quote of their own here.
  if (self.string().find('\'') != std::string::npos) {
    std::fprintf(stderr, "skyputt-tool bench game: the tool's path holds a quote\n");
    return 1;
  }
  const std::string runner = fs::exists(beside, ec) ? "'" + beside.string() + "'"
                                                    : "'" + self.string() + "' bench-game-run";
  Series headless, windowed, second, large;
  if (!runSeries(runner, false, headless) || !runSeries(runner, true, windowed, 0, &second) ||
      !runSeries(runner, false, large, kLargePieces))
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
  // A second start, with the made-once cache holding what the first drew.
  j["windowedSecondStartupMs"] = figure(second.startup);
  j["windowedSecondStartupCpuMs"] = figure(second.startupCpu);
  j["peakRssWindowedSecondMb"] = figure(second.rss);
  j["windowedSecondCacheHits"] = figure(second.cacheHits);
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
  auto dataDir = std::make_shared<std::string>();
  c->add_flag("--windowed", *windowed, "Draw through the OpenGL window backend");
  c->add_option("--pieces", *pieces, "Play a synthetic course of this many pieces instead");
  c->add_option("--data-dir", *dataDir, "The game's data folder, kept afterwards");
  c->callback(
      [windowed, pieces, dataDir] { std::exit(benchGameRunOnce(*windowed, *pieces, *dataDir)); });
});

const bool benchRegistered = registerBench(
    "game",
    "Game scene on a generated course, headless and windowed: start-up to the first putt, frame "
    "time, peak memory",
    benchGame);

}  // namespace

}  // namespace skyputt::tool
