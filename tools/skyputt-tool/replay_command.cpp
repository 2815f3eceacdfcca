// `skyputt-tool replay verify FILE`: plays a replay headless and checks that it plays as
// recorded; prints the final state as one JSON line with the keys of `sim`'s last line.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/boot.h"
#include "host/app.h"
#include "host/engine.h"
#include "host/files.h"
#include "host/log.h"
#include "play/replay.h"
#include "play/sim.h"
#include "tools/skyputt-tool/commands.h"

namespace skyputt::tool {

namespace {

using Json = nlohmann::ordered_json;

struct Options {
  std::vector<std::string> files;
  std::string course;
  std::string resources;
  bool timing = false;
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
  if (want->rules != replay::kRulesVersion)
    return fail("the replay was made under rules version " + std::to_string(want->rules) +
                ", this build plays rules version " + std::to_string(replay::kRulesVersion));
  auto options = replay::simOptions(*want, &err);
  if (!options) return fail(err);
  if (!courseFile.empty()) {
    const auto bytes = host::readWholeFile(courseFile, &err);
    if (!bytes) return fail(err);
    options->courseBytes = std::vector<std::uint8_t>(bytes->begin(), bytes->end());
  }
  host::Engine& engine = context.forRun();
  const auto course = options->courseBytes ? options->courseBytes
                                           : replay::courseFile(engine, want->mode, want->course);
  if (!course)
    return fail(want->mode + " course " + std::to_string(want->course) + " was not found");
  if (!replay::sameCourse(*want, *course, &err)) return fail(err);
  const SimResult r = runSim(engine, *options);
  printSimSummary(r);
  if (!r.error.empty()) return fail("the run failed: " + r.error);
  const std::string diff =
      replay::difference(*want, replay::record(*options, r, *course, want->seed));
  if (!diff.empty()) return fail("does not play as recorded: " + diff);
  return 0;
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
    if (auto text = host::readWholeFile(file))
      if (auto r = replay::parse(*text)) seed = r->seed;
    if (!context || contextSeed != seed) {
      contextSeed = seed;
      host::EngineConfig config;
      config.resourcesDir = host::findResources(o.resources);
      config.seed = seed;
      context = std::make_unique<SimContext>(config, [](host::Engine& e) { boot(e); });
    }
    const auto t0 = std::chrono::steady_clock::now();
    if (verify(*context, file, o.course) != 0) rc = 1;
    ms.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  if (o.timing && !ms.empty()) {
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    std::fprintf(stderr, "replay verify: %zu replays, median %.1f ms, max %.1f ms\n", sorted.size(),
                 sorted[sorted.size() / 2], sorted.back());
  }
  return rc;
}

const bool registered = registerCommand([](CLI::App& app) {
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
  c->callback([o] { std::exit(run(*o)); });
});

}  // namespace

}  // namespace skyputt::tool
