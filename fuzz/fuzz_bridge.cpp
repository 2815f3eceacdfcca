// The bridge's five text entry points, as the platform plugin and the service managers deliver
// them, on a booted game. The first byte picks the entry point; the rest is the text. The game
// state carries over between inputs, as it does in a running game.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "app/boot.h"
#include "bridge/adapter.h"
#include "host/engine.h"
#include "host/log.h"

namespace {
struct Game {
  Game() {
    namespace fs = std::filesystem;
    host::log::setLevel(host::LogLevel::Error);
    const fs::path dir =
        fs::temp_directory_path() / ("skyputt-fuzz-bridge-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    host::EngineConfig c;
    c.dataDir = dir;
    engine = std::make_unique<host::Engine>(c);
    skyputt::boot(*engine);
  }
  std::unique_ptr<host::Engine> engine;
};
std::unique_ptr<Game> game;
}  // namespace

// The boot runs once, before the first input, so its cost is not timed as an input's.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  game = std::make_unique<Game>();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  skyputt::Adapter* a = skyputt::Adapter::Instance();
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 5) {
    case 0:
      (void)a->receive(text);
      break;
    case 1:
      (void)a->receiveInt(text);
      break;
    case 2:
      (void)a->receiveString(text);
      break;
    case 3:
      (void)a->receiveByteArray(text);
      break;
    default:
      (void)a->gamestart(text);
      break;
  }
  // Let posted work and scene changes the message asked for run.
  game->engine->frame();
  return 0;
}
