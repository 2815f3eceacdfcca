#include "host/app.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "host/automation.h"
#include "host/files.h"
#include "host/log.h"
#include "host/recipe_cache.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#include <emscripten/html5.h>
#endif

#ifndef SKYPUTT_SOURCE_RESOURCES
#define SKYPUTT_SOURCE_RESOURCES ""
#endif

namespace host {

namespace fs = std::filesystem;

void addHostOptions(CLI::App& app, HostOptions& o) {
  app.add_flag("--headless", o.headless, "Run without window, GPU or sound");
  app.add_flag("--realtime", o.realtime, "Pace frames to the wall clock (network play)");
  app.add_option("--size", o.size, "Screen size WxH in pixels")->capture_default_str();
  app.add_option("--frames", o.frames, "Stop after this many frames");
  app.add_option("--script", o.script, "Run the steps of this automation script, then exit");
  app.add_option("--now", o.now, "Fixed local start time YYYY-MM-DDTHH:MM");
  app.add_option("--data-dir", o.dataDir,
                 "Folder for saves and the log (default $SKYPUTT_DATA_DIR or the XDG data home)");
  app.add_option("--resources", o.resourcesDir, "Resources folder");
  app.add_option("--log-level", o.logLevel, "debug, info, warn, error or off")
      ->capture_default_str();
  app.add_option("--seed", o.seed, "Seed of the random generator");
}

fs::path findResources(const std::string& option) {
  std::error_code ec;
  if (!option.empty()) return fs::path(option);
  if (const char* env = std::getenv("SKYPUTT_RESOURCES"); env && *env) return fs::path(env);
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    for (fs::path dir = exe.parent_path(); !dir.empty(); dir = dir.parent_path()) {
      if (fs::is_directory(dir / "resources", ec)) return dir / "resources";
      if (dir == dir.root_path()) break;
    }
  }
  return fs::path(SKYPUTT_SOURCE_RESOURCES);
}

std::string makeEngineConfig(const HostOptions& o, EngineConfig& c) {
  LogLevel level;
  if (!log::parseLevel(o.logLevel, level))
    return "--log-level: \"" + o.logLevel + "\" is not one of debug, info, warn, error, off";
  log::setLevel(level);

  int w = 0, h = 0;
  char tail = 0;
  if (std::sscanf(o.size.c_str(), "%dx%d%c", &w, &h, &tail) != 2 || w < 16 || h < 16 || w > 16384 ||
      h > 16384)
    return "--size: \"" + o.size + "\" is not WxH with sides from 16 to 16384";
  c.width = w;
  c.height = h;
  c.headless = o.headless;
  c.realtime = o.realtime;

  if (!o.now.empty()) {
    auto t = Clock::parse(o.now);
    if (!t) return "--now: \"" + o.now + "\" is not a date and time YYYY-MM-DDTHH:MM";
    c.now = t;
  }
  if (o.frames < -1) return "--frames: must be 0 or more";

  c.dataDir = o.dataDir.empty() ? defaultDataDir() : fs::path(o.dataDir);
  std::error_code ec;
  fs::create_directories(c.dataDir, ec);
  if (ec) return "--data-dir: cannot create " + c.dataDir.string() + ": " + ec.message();
  log::openFile((c.dataDir / "skyputt.log").string());
  // Pictures, skins and sounds made by code are kept for the next start (only a game with a
  // window or sound makes them).
  if (!c.headless) RecipeCache::shared().open(c.dataDir / "cache");

  c.resourcesDir = findResources(o.resourcesDir);
  if (!fs::is_directory(c.resourcesDir, ec))
    log::warn("resources folder " + c.resourcesDir.string() + " not found; data files are missing");

  if (o.seed) {
    c.seed = *o.seed;
  } else {
    c.seed =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        (static_cast<std::uint64_t>(::getpid()) << 32);
  }
  log::info(strprintf("data folder %s, resources %s, seed %llu", c.dataDir.c_str(),
                      c.resourcesDir.c_str(), static_cast<unsigned long long>(c.seed)));
  return {};
}

namespace {

// One turn of the frame loop at a time: the next script steps, then a frame. step() is false once
// the run is over, with its exit status in exitCode.
struct FrameRun {
  Engine& engine;
  HostOptions options;
  bool scripted = false;
  std::int64_t frames = 0;
  int exitCode = 0;

  bool step() {
    Automation& automation = engine.automation();
    if (engine.quitRequested()) return finish(engine.exitCode());
    if (scripted && !automation.runUntilWait()) {
      if (automation.failed()) {
        std::fprintf(stderr, "%s\n", automation.error().c_str());
        return finish(2);
      }
      return finish(engine.exitCode());  // script finished
    }
    if (options.frames >= 0 && frames >= options.frames) return finish(engine.exitCode());
    engine.frame();
    ++frames;
    // Without a script, a window or a frame limit a headless run would never end.
    return true;
  }
  bool finish(int rc) {
    exitCode = rc;
    if (const RecipeCache& cache = RecipeCache::shared(); cache.isOpen())
      log::info(strprintf("made-once cache: %llu read, %llu written",
                          static_cast<unsigned long long>(cache.hits()),
                          static_cast<unsigned long long>(cache.stores())));
    return false;
  }
};

}  // namespace

int runFrames(Engine& engine, const HostOptions& o) {
  Automation& automation = engine.automation();
  const bool scripted = !o.script.empty();
  if (scripted) {
    std::string err;
    auto text = readWholeFile(o.script, &err);
    if (!text) {
      std::fprintf(stderr, "%s\n", err.c_str());
      return 2;
    }
    if (!automation.loadScript(*text, o.script, &err)) {
      std::fprintf(stderr, "%s\n", err.c_str());
      return 2;
    }
  }
  FrameRun run{engine, o, scripted};
#ifdef __EMSCRIPTEN__
  // The browser owns the loop: one call per animation frame. A paced run (--realtime) does the
  // frames the wall clock is due (a few at most, no catch-up burst after a hidden tab); an unpaced
  // drawn one (scripts, tests) one frame per call, each shown; a headless one as many as fit in a
  // slice of wall time before handing control back.
  static FrameRun* current = nullptr;
  static double startMs = 0;
  current = new FrameRun(run);
  startMs = emscripten_get_now();
  emscripten_set_main_loop(
      [] {
        const double now = emscripten_get_now();
        const bool paced = current->engine.config().realtime;
        const double frameMs = 1000.0 / 60.0;
        auto due = [&] { return static_cast<std::int64_t>((now - startMs) / frameMs) + 1; };
        if (paced && due() - current->frames > 4)
          startMs = now - static_cast<double>(current->frames) * frameMs;
        for (int n = 0;; ++n) {
          if (paced ? current->frames >= due() || n >= 4
                    : n > 0 &&
                          (!current->engine.config().headless || emscripten_get_now() > now + 12.0))
            break;
          if (!current->step()) {
            emscripten_cancel_main_loop();
            const int rc = current->exitCode;
            EM_ASM(
                {
                  if (Module.onGameExit) Module.onGameExit($0);
                },
                rc);
            emscripten_force_exit(rc);
            return;
          }
        }
      },
      0, true);
  return 0;  // not reached: the page runs the loop
#else
  while (run.step()) {
  }
  return run.exitCode;
#endif
}

}  // namespace host
