// The game. Headless runs (--headless) need no window, GPU or sound.
#include <cstdio>

#include "core/boot.h"
#include "host/app.h"
#include "host/log.h"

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
  if (!config.headless) {
    host::log::info("no window backend yet: running headless");
    config.headless = true;
  }
  host::Engine engine(config);
  skyputt::boot(engine);
  return host::runFrames(engine, options);
}
