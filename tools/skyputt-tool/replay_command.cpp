// `skyputt-tool replay verify FILE`: plays a replay headless and checks that it plays as
// recorded; prints the final state as one JSON line with the keys of `sim`'s last line.
// `skyputt-tool replay solutions`: records every stage solution as a replay and verifies it.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "app/boot.h"
#include "host/app.h"
#include "host/engine.h"
#include "host/files.h"
#include "host/log.h"
#include "play/replay.h"
#include "play/replay_play.h"
#include "play/sim.h"
#include "tools/generator/content.h"
#include "tools/skyputt-tool/commands.h"
#include "tools/skyputt-tool/engine_threads.h"

namespace skyputt::tool {

namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

// Adds the `replay` command, whose two subcommands end in the same check, replay::verify on a
// SimContext. For `verify`, run() reuses or builds a context with the file's seed, and verify()
// then loads the file and judges it. For `solutions`, runSolutions() turns solver lines into jobs,
// plays each on a worker thread's context, formats the run as replay text, parses that back and
// verifies it. A failed replay is reported on the error stream and in the exit status, and the
// others still run.
struct Options {
  std::vector<std::string> files;
  std::string course;
  std::string resources;
  bool timing = false;
};

struct SolutionsOptions {
  std::string solutions;
  std::string resources;
  std::string out;
  int threads = 0;
};

// One replay on `context`: 0 when it plays as recorded, 1 when it differs or cannot be played.
int verify(SimContext& context, const std::string& file, const std::string& courseFile) {
  auto fail = [&](const std::string& why) {
    std::fprintf(stderr, "skyputt-tool replay verify: %s: %s\n", file.c_str(), why.c_str());
    return 1;
  };
  std::string err;
  const auto text = host::readWholeFile(file, &err);
  if (!text) return fail(err);
  const auto want = replay::parse(*text, &err);
  if (!want) return fail(err);
  std::optional<std::vector<std::uint8_t>> course;
  if (!courseFile.empty()) {
    const auto bytes = host::readWholeFile(courseFile, &err);
    if (!bytes) return fail(err);
    course = std::vector<std::uint8_t>(bytes->begin(), bytes->end());
  }
  const replay::Verdict v = replay::verify(context, *want, course);
  // Printed before the verdict is looked at, so a replay that ran but ended differently still
  // shows the state it reached.
  if (v.ran) printSimSummary(v.result);
  return v.ok ? 0 : fail(v.error);
}

int run(const Options& o) {
  host::log::setLevel(host::LogLevel::Warn);
  int rc = 0;
  // One booted game per seed, restarted between replays.
  std::unique_ptr<SimContext> context;
  std::uint64_t contextSeed = 0;
  std::vector<double> ms;
  for (const std::string& file : o.files) {
    std::uint64_t seed = 1;
    // A file that cannot be read or parsed keeps seed 1 here without a message; verify() reads it
    // again and reports the reason.
    if (auto text = host::readWholeFile(file))
      if (auto r = replay::parse(*text)) seed = r->seed;
    // Only the previous seed is remembered: files with seeds 5, 5, 7, 5 build three contexts, so
    // grouping files by seed saves time. The new context is complete before the assignment
    // destroys the old one.
    if (!context || contextSeed != seed) {
      contextSeed = seed;
      host::EngineConfig config;
      config.resourcesDir = host::findResources(o.resources);
      config.seed = seed;
      context = std::make_unique<SimContext>(config, [](host::Engine& e) { boot(e); });
    }
    // The clock starts once the context exists, so the time covers reading, parsing and playing,
    // for failed replays too.
    const auto t0 = std::chrono::steady_clock::now();
    if (verify(*context, file, o.course) != 0) rc = 1;
    ms.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  if (o.timing && !ms.empty()) {
    // The median below is the upper middle value: of 4 replays, index 2, the third smallest.
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    std::fprintf(stderr, "replay verify: %zu replays, median %.1f ms, max %.1f ms\n", sorted.size(),
                 sorted[sorted.size() / 2], sorted.back());
  }
  return rc;
}

// The value at fraction `q` (0..1) of the sorted `v`.
template <typename T>
T quantile(std::vector<T> v, double q) {
  // `v` is a copy, so the caller's order stays as it was. It must not be empty, because size() - 1
  // would wrap around.
  std::sort(v.begin(), v.end());
  // With 10 values, `q` 0.5 gives index 5 and 0.9 gives index 9; `q` 1 gives 10, which the min
  // brings back to 9.
  return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

// Records every stage solution as a replay (a run on this thread's engine, written to text and
// read back) and verifies it on the same engine, restarted, as `replay verify` does; writes the
// replays to `out` when given. Prints the sizes and the cost of verifying.
int runSolutions(const SolutionsOptions& o) {
  host::log::setLevel(host::LogLevel::Error);
  std::string err;
  const auto text = host::readWholeFile(o.solutions, &err);
  if (!text) {
    std::fprintf(stderr, "skyputt-tool replay solutions: %s\n", err.c_str());
    return 2;
  }
  std::vector<std::string> errors;
  const auto solutions = gen::parseSolutions(*text, &errors);
  for (const auto& e : errors)
    std::fprintf(stderr, "skyputt-tool replay solutions: %s: %s\n", o.solutions.c_str(), e.c_str());
  // Status 2 means that the solutions file could not be used; 1, further down, that a stage failed
  // or none passed.
  if (!errors.empty()) return 2;
  if (!o.out.empty()) fs::create_directories(o.out);
  // One stage's input and outcome. An empty `fault` means that it passed; `bytes` and `verifyMs`
  // are reported only then.
  struct Job {
    int stage = 0;
    std::vector<SimPutt> putts;
    int wantPutts = 0;
    std::size_t bytes = 0;
    double verifyMs = 0;
    std::string fault;
  };
  std::vector<Job> jobs;
  for (const auto& [key, s] : solutions) {
    if (key.first != 0 || !s.putts) continue;
    Job j;
    j.stage = key.second;
    j.wantPutts = *s.putts;
    // Yaw to thousandths, as the solver's lines are written down and replayed.
    for (const gen::Putt& p : s.line) {
      // A yaw of 12.34567 becomes "12.346" and then the float nearest to that.
      char yaw[32];
      std::snprintf(yaw, sizeof yaw, "%.3f", static_cast<double>(p.yaw));
      j.putts.push_back({std::strtof(yaw, nullptr), static_cast<float>(p.power)});
    }
    jobs.push_back(std::move(j));
  }
  const auto t0 = std::chrono::steady_clock::now();
  // `jobs` keeps its size from here on and each call touches only its own element, so the workers
  // share it without a lock. A return inside ends one job, not the command.
  forEachOnThreads(o.threads, jobs.size(), [&](std::size_t i) {
    Job& j = jobs[i];
    SimContext& context = threadContext(o.resources);
    const std::uint64_t seed = context.forRun().config().seed;
    const auto course = replay::courseFile(context.forRun(), "stage", j.stage);
    if (!course) {
      j.fault = "the course file was not found";
      return;
    }
    SimOptions so;
    so.mode = "stage";
    so.course = j.stage;
    so.putts = j.putts;
    const SimResult r = context.run(so);
    if (!r.error.empty()) {
      j.fault = "the recording run failed: " + r.error;
      return;
    }
    // The count must match exactly: with 3 putts wanted, holing out in 2 is a fault too.
    if (!r.holed || r.puttCount != j.wantPutts) {
      j.fault = "the solution played " + std::to_string(r.puttCount) + " putts, holed " +
                (r.holed ? "yes" : "no") + ", not holed in " + std::to_string(j.wantPutts);
      return;
    }
    const std::string recorded = replay::format(replay::record(so, r, *course, seed));
    j.bytes = recorded.size();
    if (!o.out.empty()) {
      char name[32];
      std::snprintf(name, sizeof name, "stage-%03d.replay", j.stage);
      if (auto e = host::writeFileAtomic((fs::path(o.out) / name).string(), recorded); !e.empty()) {
        j.fault = e;
        return;
      }
    }
    std::string parseError;
    const auto back = replay::parse(recorded, &parseError);
    if (!back) {
      j.fault = "the recorded replay does not read back: " + parseError;
      return;
    }
    const auto v0 = std::chrono::steady_clock::now();
    // Plays the copy parsed from the text, not the run in memory, so the check also covers what
    // writing and reading preserve.
    const replay::Verdict v = replay::verify(context, *back);
    j.verifyMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - v0).count();
    if (!v.ok) j.fault = v.error;
  });
  const double wallS = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // Both lists get one entry per stage without a fault, so the single empty check below protects
  // quantile() and the division for both.
  std::vector<std::size_t> sizes;
  std::vector<double> ms;
  int faults = 0;
  for (const Job& j : jobs) {
    if (!j.fault.empty()) {
      std::fprintf(stderr, "skyputt-tool replay solutions: stage %d: %s\n", j.stage,
                   j.fault.c_str());
      ++faults;
      continue;
    }
    sizes.push_back(j.bytes);
    ms.push_back(j.verifyMs);
  }
  if (sizes.empty()) {
    std::printf("replay solutions: 0/%zu stages verified\n", jobs.size());
    return 1;
  }
  double totalMs = 0;
  for (double m : ms) totalMs += m;
  // The rate divides by the verify time summed over all threads: 100 replays taking 5000 ms
  // together give 20.0 per second, however many threads ran. The wall time also includes the
  // recording runs.
  std::printf(
      "replay solutions: %zu/%zu stages recorded and verified; bytes min %zu median %zu p90 %zu "
      "max %zu; verify ms median %.1f p90 %.1f max %.1f; %.1f replays/s per core (%.1f s in all "
      "on %d threads)\n",
      sizes.size(), jobs.size(), quantile(sizes, 0), quantile(sizes, 0.5), quantile(sizes, 0.9),
      quantile(sizes, 1), quantile(ms, 0.5), quantile(ms, 0.9), quantile(ms, 1),
      1000.0 * static_cast<double>(ms.size()) / totalMs, wallS,
      o.threads > 0 ? o.threads : static_cast<int>(std::thread::hardware_concurrency()));
  return faults ? 1 : 0;
}

const bool registered = registerCommand([](CLI::App& app) {
  // The parser fills these options after this function has returned; the shared pointer captured
  // by the callback keeps them alive until then.
  auto o = std::make_shared<Options>();
  auto* top = app.add_subcommand("replay", "Replay files");
  top->require_subcommand(1);
  auto* c = top->add_subcommand(
      "verify",
      "Play replays headless; fail, naming the difference, when one does not play as "
      "recorded or its course changed");
  c->add_option("FILE", o->files, "Replay files (docs/replay.md)")
      ->required()
      ->check(CLI::ExistingFile);
  c->add_option("--file", o->course, "Course file to play instead of the shipped one")
      ->check(CLI::ExistingFile);
  c->add_option("--resources", o->resources, "Resources folder (default: the game's)");
  c->add_flag("--timing", o->timing, "Print the median time per replay to the error stream");
  // The callback has no return value to carry a status, so it leaves through std::exit.
  c->callback([o] { std::exit(run(*o)); });

  auto so = std::make_shared<SolutionsOptions>();
  auto* sc = top->add_subcommand(
      "solutions",
      "Record every stage solution as a replay and verify it; print the sizes and the cost");
  sc->add_option("--solutions", so->solutions, "Solutions file (one JSON line per course)")
      ->required()
      ->check(CLI::ExistingFile);
  sc->add_option("--resources", so->resources, "Resources folder (default: the game's)");
  sc->add_option("--out", so->out, "Folder to write the replays to (stage-NNN.replay)");
  sc->add_option("--threads", so->threads, "Engine threads (default: every core)");
  sc->callback([so] { std::exit(runSolutions(*so)); });
});

}  // namespace

}  // namespace skyputt::tool
