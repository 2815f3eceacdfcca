// skyputt-check: plays committed stage solutions and the computer's shot files through the game,
// as `skyputt-tool content check` does (play/content_replay.h), and replay files as
// `skyputt-tool replay verify` does (play/replay_play.h), and names each one that no longer plays
// as committed or recorded. The browser build carries it next to the game, so that they are
// checked on the browser's own build of the physics (scripts/web-run --program skyputt-check).
#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "app/boot.h"
#include "course/xml_score.h"
#include "host/app.h"
#include "host/files.h"
#include "host/log.h"
#include "match/computer.h"
#include "play/content_replay.h"
#include "play/replay.h"
#include "play/replay_play.h"
#include "play/sim.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

namespace {

namespace fs = std::filesystem;
using namespace skyputt;

constexpr int kFamilyCourses[3] = {600, 20, 15};  // stage, race and bonus courses

std::string courseFile(int family, int number) {
  const char* folder = family == 0 ? "Map/" : family == 1 ? "NMap/" : "BMap/";
  return folder + std::to_string(number) + ".bytes";
}

struct Job {
  int family = 0, number = 0;  // a solution of this course ...
  int putts = 0;
  std::vector<SimPutt> line;
  // A narrow line's fair line (the file holds one only for a narrow line): it sets the stage's
  // three-star mark and must hole out in its putts too.
  int fairPutts = 0;
  std::vector<SimPutt> fairLine;
  int difficulty = -1;  // ... or, when 0..2, race `number`'s shot file of that difficulty
  std::string replay;   // ... or this replay file
};

struct Check {
  fs::path root;
  std::vector<Job> jobs;
  std::vector<PuttingScore> stage;
  std::unique_ptr<SimContext> context;
  std::uint64_t contextSeed = 0;
  std::size_t next = 0;
  int solutions = 0, solutionsOk = 0, shots = 0, shotsOk = 0, replays = 0, replaysOk = 0,
      faults = 0;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

  void fault(const std::string& what) {
    std::printf("FAIL %s\n", what.c_str());
    std::fflush(stdout);
    ++faults;
  }

  // A booted game seeded with `seed`, restarted between runs (made again for another seed).
  SimContext& contextFor(std::uint64_t seed) {
    if (!context || contextSeed != seed) {
      context.reset();
      host::EngineConfig config;
      config.resourcesDir = root;
      config.seed = seed;
      context = std::make_unique<SimContext>(config, [](host::Engine& e) { boot(e); });
      contextSeed = seed;
    }
    return *context;
  }

  void playReplay(const std::string& file) {
    ++replays;
    std::string err;
    const auto text = host::readWholeFile(file, &err);
    if (!text) return fault(file + ": " + err);
    const auto want = replay::parse(*text, &err);
    if (!want) return fault(file + ": " + err);
    const replay::Verdict v = replay::verify(contextFor(want->seed), *want);
    if (v.ok)
      ++replaysOk;
    else
      fault(file + ": " + v.error);
  }

  void play(const Job& j) {
    if (!j.replay.empty()) return playReplay(j.replay);
    SimContext& context = contextFor(1);
    if (j.difficulty >= 0) {
      ++shots;
      const std::string why = shotFileVerdict(context, j.number, j.difficulty);
      if (why.empty())
        ++shotsOk;
      else
        fault(Computer::resourcePath(j.number, j.difficulty) + ": " + why);
      return;
    }
    ++solutions;
    const std::string name = courseFile(j.family, j.number);
    std::string err;
    const auto bytes = host::readWholeFile(root / name, &err);
    if (!bytes) return fault(name + ": " + err);
    const int limit = j.family == 0 && static_cast<std::size_t>(j.number) <= stage.size()
                          ? stage[static_cast<std::size_t>(j.number - 1)].leftShotCount
                          : 100;
    const std::string why = solutionVerdict(
        context,
        solutionRun(j.family, j.number, std::vector<std::uint8_t>(bytes->begin(), bytes->end()),
                    j.line),
        j.putts, limit);
    const std::string fair =
        why.empty() && j.fairPutts > 0
            ? fairLineVerdict(
                  context,
                  solutionRun(j.family, j.number,
                              std::vector<std::uint8_t>(bytes->begin(), bytes->end()), j.fairLine),
                  j.fairPutts)
            : "";
    if (why.empty() && fair.empty())
      ++solutionsOk;
    else
      fault(name + ": " + (why.empty() ? fair : why));
  }

  // Plays the next job; false when none is left.
  bool step() {
    if (next >= jobs.size()) return false;
    play(jobs[next++]);
    return true;
  }

  int finish() {
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf(
        "skyputt-check: %d/%d solutions replay, %d/%d shot files sink the ball, %d/%d replays "
        "play as recorded; %d faults\n",
        solutionsOk, solutions, shotsOk, shots, replaysOk, replays, faults);
    std::fprintf(stderr, "skyputt-check: %zu runs in %.1f s\n", jobs.size(), secs);
    std::fflush(stdout);
    return faults ? 1 : 0;
  }
};

// A line of putts, [[YAW, POWER], ...].
bool readLine(const nlohmann::json& j, std::vector<SimPutt>& out) {
  if (!j.is_array()) return false;
  for (const auto& p : j) {
    if (!p.is_array() || p.size() != 2 || !p[0].is_number() || !p[1].is_number()) return false;
    out.push_back({p[0].get<float>(), p[1].get<float>()});
  }
  return true;
}

// The solutions file's lines (JSON objects as `skyputt-tool content solve` writes them), later
// lines winning for the same course; a line that is not a solved course's is a fault.
bool readSolutions(Check& c, const std::string& file) {
  std::string err;
  const auto text = host::readWholeFile(file, &err);
  if (!text) {
    std::fprintf(stderr, "skyputt-check: %s\n", err.c_str());
    return false;
  }
  std::map<std::pair<int, int>, Job> byCourse;
  std::istringstream in(*text);
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    const auto j = nlohmann::json::parse(line, nullptr, false);
    Job job;
    bool ok = j.is_object();
    try {
      if (ok) {
        job.family = j.at("family").get<int>();
        job.number = j.at("number").get<int>();
        ok = job.family >= 0 && job.family < 3 && job.number >= 1 &&
             job.number <= kFamilyCourses[job.family] && j.at("putts").is_number_integer();
      }
      if (ok) {
        job.putts = j.at("putts").get<int>();
        ok = readLine(j.at("line"), job.line);
        ok = ok && job.putts == static_cast<int>(job.line.size());
        const auto fair = j.find("fair");
        if (ok && fair != j.end() && !fair->is_null()) {
          job.fairPutts = fair->at("putts").get<int>();
          if (!readLine(fair->at("line"), job.fairLine)) ok = false;
          ok = ok && job.fairPutts == static_cast<int>(job.fairLine.size());
        }
      }
    } catch (const nlohmann::json::exception&) {
      ok = false;
    }
    if (!ok)
      c.fault(file + ": line " + std::to_string(n) + ": not a solved course");
    else
      byCourse[{job.family, job.number}] = job;
  }
  for (auto& [key, job] : byCourse) c.jobs.push_back(std::move(job));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App cli{
      "Plays committed solutions and shot files through the game and names each that "
      "no longer plays as committed"};
  std::string solutions, resources;
  bool shots = false;
  int every = 1;
  std::vector<std::string> replayFiles;
  cli.add_option("--solutions", solutions, "Solutions file (one JSON object a line)");
  cli.add_flag("--shots", shots, "Race every shot file of the resources' AiData/");
  cli.add_option("--every", every,
                 "Only every Nth run of those asked for (the 1st, the N+1th, ...)")
      ->check(CLI::PositiveNumber);
  cli.add_option("--replay", replayFiles, "Replay files (docs/replay.md) to play again")
      ->expected(1, -1);
  cli.add_option("--resources", resources, "Resources folder (default: the game's)");
  CLI11_PARSE(cli, argc, argv);
  if (solutions.empty() && !shots && replayFiles.empty()) {
    std::fprintf(stderr, "skyputt-check: give --solutions FILE, --shots or --replay FILE...\n");
    return 2;
  }

  host::log::setLevel(host::LogLevel::Error);  // the games' own log lines are not the report
  static Check c;
  c.root = host::findResources(resources);
  if (!solutions.empty() && !readSolutions(c, solutions)) return 2;
  if (shots)
    for (int n = 1; n <= kFamilyCourses[1]; ++n)
      for (int d = 0; d < 3; ++d) {
        Job j;
        j.family = 1;
        j.number = n;
        j.difficulty = d;
        c.jobs.push_back(j);
      }
  for (const std::string& f : replayFiles) {
    Job j;
    j.replay = f;
    c.jobs.push_back(j);
  }
  if (every > 1) {
    std::vector<Job> kept;
    for (std::size_t i = 0; i < c.jobs.size(); i += static_cast<std::size_t>(every))
      kept.push_back(c.jobs[i]);
    c.jobs = std::move(kept);
  }
  {
    std::string err;
    if (const auto xml = host::readWholeFile(c.root / "Table/Stage.xml", &err))
      c.stage = parseStageTable(*xml, &err);
    if (!err.empty()) c.fault("Table/Stage.xml: " + err);
  }
#ifdef __EMSCRIPTEN__
  // The page keeps its loop: runs for a slice of wall time a frame, then control goes back.
  emscripten_set_main_loop(
      [] {
        const double until = emscripten_get_now() + 50;
        while (emscripten_get_now() < until)
          if (!c.step()) {
            emscripten_cancel_main_loop();
            const int rc = c.finish();
            EM_ASM(
                {
                  if (Module.onGameExit) Module.onGameExit($0);
                },
                rc);
            emscripten_force_exit(rc);
            return;
          }
      },
      0, true);
  return 0;  // not reached: the page runs the loop
#else
  while (c.step()) {
  }
  return c.finish();
#endif
}
