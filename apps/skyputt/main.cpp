// The game. Headless runs (--headless) need no window, GPU or sound.
#include <cstdio>

#include "core/boot.h"
#include "host/app.h"
#include "host/audio/openal_audio.h"
#include "host/log.h"
#include "host/render/window.h"

int main(int argc, char** argv) {
  CLI::App cli{"Skyputt: 3D mini-golf putting"};
  host::HostOptions options;
  host::addHostOptions(cli, options);
  CLI11_PARSE(cli, argc, argv);

  host::EngineConfig config;
  if (std::string err = host::makeEngineConfig(options, config); !err.empty()) {
    std::fprintf(stderr, "skyputt: %s\n", err.c_str());
    return 2;
  }
  if (!config.headless && !host::render::displayAvailable()) {
    host::log::info("no display: running headless");
    config.headless = true;
  }
  if (!config.headless) config.realtime = true;  // a window shows frames at the wall clock's pace
  host::Engine engine(config);
  std::unique_ptr<host::render::WindowBackend> window;
  std::unique_ptr<host::OpenALAudio> audio;
  if (!config.headless) {
    host::render::WindowConfig wc;
    wc.width = config.width;
    wc.height = config.height;
    window = host::render::createWindowBackend(engine, wc);
    if (!window) {
      std::fprintf(stderr, "skyputt: the window could not be opened (try --headless)\n");
      return 1;
    }
    engine.setRenderer(window.get());
    audio = host::OpenALAudio::open(host::ClipLibrary::of(engine));
    if (audio) engine.setAudio(audio.get());
  }
  skyputt::boot(engine);
  const int rc = host::runFrames(engine, options);
  engine.setRenderer(nullptr);
  engine.setAudio(nullptr);
  return rc;
}
