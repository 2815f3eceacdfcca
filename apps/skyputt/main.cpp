// The game. Headless runs (--headless) need no window, GPU or sound.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "app/boot.h"
#include "host/app.h"
#include "host/audio/openal_audio.h"
#include "host/automation.h"
#include "host/files.h"
#include "host/log.h"
#include "host/render/window.h"
#include "platform/server_client_module.h"
#include "play/game_scene.h"
#include "play/replay.h"
#include "play/replay_driver.h"
#include "play/replay_recorder.h"
#include "services/wiring.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>

namespace {
// Null until main has booted the game and is about to run its frames, so a tab that is hidden
// during start-up pauses nothing.
host::Engine* pageEngine = nullptr;
}

// The page calls this when its tab is hidden (1) and shown again (0).
extern "C" EMSCRIPTEN_KEEPALIVE void skyputt_set_paused(int paused) {
  if (pageEngine) pageEngine->setApplicationPaused(paused != 0);
}
#endif

int main(int argc, char** argv) {
  CLI::App cli{"Skyputt: 3D mini-golf putting"};
  host::HostOptions options;
  host::addHostOptions(cli, options);
  std::string screenshot;
  cli.add_option("--screenshot", screenshot,
                 "Write a PNG of the window after the run (--frames, --script; else 60 frames)");
  std::string mode;
  int course = 0;
  cli.add_option("--mode", mode, "Start straight in a game: stage, bonus or multi (computer race)")
      ->check(CLI::IsMember({"stage", "bonus", "multi"}));
  cli.add_option("--stage", course, "Course of --mode (stage 1-600, bonus 1-15, race 1-20)")
      ->check(CLI::Range(1, 600));
  std::string shadows = "auto";
  cli.add_option(
         "--shadows", shadows,
         "Shadows: blob (soft shapes under the ball and pieces), map (a shadow map) or auto "
         "(blob on software renderers); remembered")
      ->check(CLI::IsMember({"auto", "blob", "map"}));
  std::string scene;
  cli.add_option("--scene", scene, "Start straight in a scene after the boot (e.g. MainScene)");
  std::string replayFile;
  cli.add_option("--replay", replayFile,
                 "Watch a replay file (docs/replay.md): its course played as recorded")
      ->check(CLI::ExistingFile);
  skyputt::platform::ServicesOptions services;
  skyputt::platform::addServicesOptions(cli, services);
  skyputt::PlatformOptions platformOptions;
  skyputt::addPlatformOptions(cli, platformOptions);
  CLI11_PARSE(cli, argc, argv);
  // Asked of the parser, since a default size in the options looks the same as a typed one. The
  // answer decides below whether the window takes that size and whether it remembers its
  // placement.
  const bool sizeGiven = cli.get_option("--size")->count() > 0;
  std::optional<skyputt::replay::Replay> replay;
  if (!replayFile.empty()) {
    // One string serves both steps: a failed read skips the parse, so replay stays empty and err
    // holds the reason of the step that failed.
    std::string err;
    const auto text = host::readWholeFile(replayFile, &err);
    if (text) replay = skyputt::replay::parse(*text, &err);
    if (!replay) {
      std::fprintf(stderr, "skyputt: --replay: %s: %s\n", replayFile.c_str(), err.c_str());
      return 2;
    }
    if (replay->rules != skyputt::replay::kRulesVersion) {
      std::fprintf(stderr,
                   "skyputt: --replay: %s was made under rules version %d, this game plays %d\n",
                   replayFile.c_str(), replay->rules, skyputt::replay::kRulesVersion);
      return 2;
    }
    // The game runs with the seed the replay was made with.
    if (!options.seed) options.seed = replay->seed;
  }

  host::EngineConfig config;
  // Has to come after the replay has filled in the seed, because the options are turned into the
  // engine's config here.
  if (std::string err = host::makeEngineConfig(options, config); !err.empty()) {
    std::fprintf(stderr, "skyputt: %s\n", err.c_str());
    return 2;
  }
  if (!screenshot.empty()) {
    if (config.headless) {
      std::fprintf(stderr, "skyputt: --screenshot needs the window; leave out --headless\n");
      return 2;
    }
    // Drawn offscreen when there is no display; nothing is shown either way.
    if (!host::render::displayAvailable()) setenv("SDL_VIDEODRIVER", "offscreen", 1);
    // A negative count means that none was given. With --screenshot alone the run is 60 frames
    // plus the one drawn for the picture; with a script the count is left as it is.
    if (options.frames < 0 && options.script.empty()) options.frames = 60;
  } else if (!config.headless && !host::render::displayAvailable()) {
    // A plain run without a display goes on headless instead of failing. A screenshot run took the
    // branch above and keeps its window.
    host::log::info("no display: running headless");
    config.headless = true;
  }
  // A visible window shows frames at the wall clock's pace (in the browser, scripted runs go as
  // fast as the page allows).
#ifdef __EMSCRIPTEN__
  if (!config.headless && options.script.empty()) config.realtime = true;
#else
  if (!config.headless && screenshot.empty()) config.realtime = true;
#endif
  host::Engine engine(config);
  std::unique_ptr<host::render::WindowBackend> window;
  std::unique_ptr<host::OpenALAudio> audio;
  if (!config.headless) {
    host::render::WindowConfig wc;
    // Without a typed size or a screenshot, wc keeps its own default size, and the remembered
    // placement may replace it.
    if (sizeGiven || !screenshot.empty()) {
      wc.width = config.width;
      wc.height = config.height;
    }
    wc.hidden = !screenshot.empty();
    // A played window comes back at the size and full-screen state it was left in.
    wc.rememberPlacement = !sizeGiven && screenshot.empty();
    // A chosen shadow quality is kept for later runs; without one the stored choice holds.
    if (cli.get_option("--shadows")->count() > 0)
      engine.store().setString(host::render::kShadowQualityKey, shadows);
    // Created after the shadow setting is stored, so that this run's choice is already in the
    // store when the window is set up.
    window = host::render::createWindowBackend(engine, wc);
    if (!window) {
      std::fprintf(stderr, "skyputt: the window could not be opened (try --headless)\n");
      return 1;
    }
    engine.setRenderer(window.get());
    // Screenshot runs open no sound. If opening fails, audio stays null and the game goes on
    // without it.
    if (screenshot.empty()) {
      audio = host::OpenALAudio::open(host::ClipLibrary::of(engine));
      if (audio) engine.setAudio(audio.get());
    }
  }
  // Services start before the boot and the platform after it. Both report failure as a non-empty
  // string, which ends the run with status 2.
  if (std::string err = skyputt::platform::startGameServices(engine, services); !err.empty()) {
    std::fprintf(stderr, "skyputt: %s\n", err.c_str());
    return 2;
  }
  // The screen the game lays itself out on (drawable pixels), for scripts that resize it.
  engine.automation().addDumpSection("screen", [&engine] {
    const host::Screen& sc = engine.screen();
    return host::Automation::Json{{"width", sc.width()}, {"height", sc.height()}};
  });
  skyputt::boot(engine);
  if (std::string err = skyputt::startPlatform(engine, platformOptions); !err.empty()) {
    std::fprintf(stderr, "skyputt: %s\n", err.c_str());
    return 2;
  }
  // Loaded before a replay or --mode is started, so when one of those is given too, it starts from
  // this scene.
  if (!scene.empty() && !engine.scenes().loadNow(scene)) {
    std::fprintf(stderr, "skyputt: --scene: no scene named \"%s\"\n", scene.c_str());
    return 2;
  }
  if (replay) {
    std::string err;
    // The course in this run's resources must match the one recorded before anything is played.
    // Null bytes mean that it could not be had at all; err is filled by sameCourse only, hence the
    // two messages.
    const auto bytes = skyputt::replay::courseFile(engine, replay->mode, replay->course);
    if (!bytes || !skyputt::replay::sameCourse(*replay, *bytes, &err)) {
      std::fprintf(stderr, "skyputt: --replay: %s\n",
                   bytes ? err.c_str() : "the replay's course is not in the resources");
      return 2;
    }
    if (!skyputt::startReplay(engine, *replay, {}, err)) {
      std::fprintf(stderr, "skyputt: --replay: %s\n", err.c_str());
      return 2;
    }
    // The recorder also records the playback, and its result is compared with the file when it
    // finishes. The outcome is only logged; it does not change the exit status.
    engine.module<skyputt::ReplayRecorder>().onFinished =
        [want = *replay](const skyputt::replay::Replay& got) {
          skyputt::replay::Replay played = got;
          // Takes the seed out of the comparison. A seed given in the options wins over the
          // replay's, and would otherwise be reported as a difference even when the putts play the
          // same.
          played.seed = want.seed;
          const std::string diff = skyputt::replay::difference(want, played);
          host::log::info(diff.empty() ? std::string("replay: played as recorded")
                                       : "replay: does not play as recorded: " + diff);
        };
  } else if (!mode.empty()) {
    // Reached only without --replay, which wins when both are given. The parser lets 1 to 600
    // through for each mode, and course is 0 when --stage was left out, so judging the number for
    // this mode, such as 16 for bonus, falls to startGame.
    if (std::string err = skyputt::startGame(engine, mode, course); !err.empty()) {
      std::fprintf(stderr, "skyputt: --stage: %s\n", err.c_str());
      return 2;
    }
  }
#ifdef __EMSCRIPTEN__
  pageEngine = &engine;
#endif
  int rc = host::runFrames(engine, options);
  if (!screenshot.empty() && rc == 0) {
    // One more frame, read back and saved.
    window->requestScreenshot(screenshot);
    engine.frame();
    // The request is carried out during the frame, so its error can be read only now. A failed
    // picture turns a good run into status 1.
    if (!window->screenshotError().empty()) {
      std::fprintf(stderr, "skyputt: screenshot: %s\n", window->screenshotError().c_str());
      rc = 1;
    }
  }
  // Locals are destroyed in reverse order: audio, window, then engine. Detaching both here keeps
  // the engine from holding pointers to them once they are gone.
  engine.setRenderer(nullptr);
  engine.setAudio(nullptr);
  return rc;
}
