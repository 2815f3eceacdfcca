#include "core/boot.h"

#include "host/engine.h"

namespace skyputt {

void registerGame(host::Engine& engine) {
  engine.scenes().registerScene(kIntroScene, [](host::Engine&) {});
}

void boot(host::Engine& engine) {
  registerGame(engine);
  engine.scenes().loadNow(kIntroScene);
}

}  // namespace skyputt
