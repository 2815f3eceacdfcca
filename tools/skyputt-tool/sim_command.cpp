// `skyputt-tool sim`: plays a course headless with the given putts, the way a player putts, and
// prints one JSON line per putt and a final summary line.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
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

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Turns command-line text into one headless game run and reports it as JSON lines on standard
// output. The subcommand's callback hands the filled options to the runner, which checks each
// putt, loads an optional course file, picks a profile folder and boots an engine before the
// simulator plays. Putt lines are printed through a callback as play goes on, then the summary. An
// optional replay is written last, from the same options and result, while the engine still
// exists.
struct Options {
  std::string mode = "stage";
  int course = 1;
  std::string file;
  std::vector<std::string> putts;
  bool powerUp = false;
  bool sizeDown = false;
  std::string dataDir;
  std::string resources;
  std::uint64_t seed = 1;
  // Zero keeps the simulator's own limit.
  int maxFrames = 0;
  std::string record;
};

// Accepts text only when both numbers use up their whole side of the comma. For "30,62" the comma
// is at 2, so a must be 2 and b must be 5 - 2 - 1 = 2; "30,62x" leaves b one short and fails. A
// NaN power fails the range comparisons, but yaw has no range and needs isfinite.
bool parsePutt(const std::string& text, SimPutt& out) {
  const auto comma = text.find(',');
  if (comma == std::string::npos) return false;
  try {
    size_t a = 0, b = 0;
    out.yaw = std::stof(text.substr(0, comma), &a);
    out.power = std::stof(text.substr(comma + 1), &b);
    return a == comma && b == text.size() - comma - 1 && std::isfinite(out.yaw) && out.power >= 6 &&
           out.power <= 100;
  } catch (...) {
    // std::stof throws on text that is not a number or is out of float range.
    return false;
  }
}

Json vec(const host::Vec3& v) {
  return Json::array({v.x, v.y, v.z});
}

// Returns 0 on success, 1 when the run or its recording fails, and 2 when a putt or the course
// file cannot be read.
int run(const Options& o) {
  SimOptions so;
  so.mode = o.mode;
  so.course = o.course;
  so.powerUp = o.powerUp;
  so.sizeDown = o.sizeDown;
  if (o.maxFrames > 0) so.maxFramesPerPutt = o.maxFrames;
  for (const auto& p : o.putts) {
    SimPutt putt;
    if (!parsePutt(p, putt)) {
      std::fprintf(stderr, "skyputt-tool sim: --putt %s: expected YAW,POWER with POWER 6..100\n",
                   p.c_str());
      return 2;
    }
    so.putts.push_back(putt);
  }
  if (!o.file.empty()) {
    std::string err;
    auto text = host::readWholeFile(o.file, &err);
    if (!text) {
      std::fprintf(stderr, "skyputt-tool sim: %s\n", err.c_str());
      return 2;
    }
    so.courseBytes = std::vector<std::uint8_t>(text->begin(), text->end());
  }
  // A throwaway profile unless a data folder is named: never the player's own save.
  fs::path dir = o.dataDir;
  // Set only for the folder named here, so the cleanup at the end leaves a --data-dir folder
  // alone.
  bool temporary = false;
  if (dir.empty()) {
    // The process id keeps simultaneous runs out of each other's profile.
    dir = fs::temp_directory_path() / ("skyputt-sim-" + std::to_string(::getpid()));
    // A leftover folder from an earlier process with the same id would otherwise supply an old
    // profile.
    fs::remove_all(dir);
    temporary = true;
  }
  fs::create_directories(dir);
  host::log::setLevel(host::LogLevel::Warn);
  host::EngineConfig config;
  config.dataDir = dir;
  config.resourcesDir = host::findResources(o.resources);
  config.seed = o.seed;
  int rc = 0;
  {
    // The inner block destroys the engine before its data folder is removed.
    host::Engine engine(config);
    boot(engine);
    SimResult r = runSim(engine, so, [](const SimPuttResult& p) {
      Json j;
      j["putt"] = p.putt;
      j["state"] = p.state;
      j["position"] = vec(p.position);
      j["frames"] = p.frames;
      std::printf("%s\n", j.dump().c_str());
      // Flushed per putt so that a reader on a pipe sees each line at once.
      std::fflush(stdout);
    });
    if (!r.error.empty()) {
      std::fprintf(stderr, "skyputt-tool sim: %s\n", r.error.c_str());
      rc = 1;
    }
    // Printed after a failed run too, so the exit status tells the two apart.
    printSimSummary(r);
    if (rc == 0 && !o.record.empty()) {
      // Uses the --file bytes if given; otherwise the lookup needs the live engine.
      auto course = so.courseBytes ? so.courseBytes : replay::courseFile(engine, o.mode, o.course);
      std::string err;
      if (!course) {
        std::fprintf(stderr, "skyputt-tool sim: --record: the course file was not found\n");
        rc = 1;
      } else if (err = host::writeFileAtomic(
                     o.record, replay::format(replay::record(so, r, *course, o.seed)));
                 !err.empty()) {
        std::fprintf(stderr, "skyputt-tool sim: --record: %s\n", err.c_str());
        rc = 1;
      }
    }
  }
  if (temporary) {
    // With an error code, a failed cleanup neither throws nor changes the result.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  return rc;
}

const bool registered = registerCommand([](CLI::App& app) {
  // Parsing fills these fields after this lambda has returned; the callback's copy of the pointer
  // keeps them alive.
  auto o = std::make_shared<Options>();
  auto* c = app.add_subcommand("sim", "Play a course headless with the given putts");
  c->add_option("--mode", o->mode, "stage, bonus or race (against the computer and the clock)")
      ->check(CLI::IsMember({"stage", "bonus", "race"}));
  c->add_option("--course", o->course, "Course number (and stage-table row)")
      ->check(CLI::Range(1, 600));
  c->add_option("--file", o->file, "Course file to play instead of the shipped one")
      ->check(CLI::ExistingFile);
  c->add_option("--putt", o->putts,
                "YAW,POWER: degrees clockwise from the first ball-to-hole "
                "direction, strength 6..100 (repeatable)");
  c->add_flag("--power-up", o->powerUp, "Arm a power-up before the first putt");
  c->add_flag("--size-down", o->sizeDown, "Arm a size-down before the first putt");
  c->add_option("--data-dir", o->dataDir, "Profile folder (default: a throwaway one)");
  c->add_option("--resources", o->resources, "Resources folder (default: the game's)");
  c->add_option("--seed", o->seed, "Random seed");
  c->add_option("--max-frames", o->maxFrames,
                "Frames a putt may take to end (default 3600); a putt that takes longer, or one "
                "that cannot be played, makes the run fail")
      ->check(CLI::PositiveNumber);
  c->add_option("--record", o->record,
                "Write the run as a replay file (docs/replay.md) when it completes");
  c->callback([o] { std::exit(run(*o)); });
});

}  // namespace

void printSimSummary(const SimResult& r) {
  // Keys print in the order they are set, since Json is the ordered kind.
  Json j;
  j["state"] = r.state;
  j["putts"] = r.puttCount;
  j["stars"] = r.stars;
  j["gold"] = r.gold;
  j["holed"] = r.holed;
  j["frames"] = r.frames;
  std::printf("%s\n", j.dump().c_str());
  std::fflush(stdout);
}

}  // namespace skyputt::tool
