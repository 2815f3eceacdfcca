// The one start-up path of the game, shared by the game executable, the tools and the tests:
// registers the scenes and creates the process-wide managers.
#pragma once

#include <string>

namespace host {
class Engine;
}

namespace skyputt {

// Name of the first scene, which creates the process-wide managers.
inline constexpr const char* kIntroScene = "IntroScene";

// Registers every scene and code-built template of the game with the engine.
void registerGame(host::Engine& engine);

// registerGame, then loads the first scene at once.
void boot(host::Engine& engine);

}  // namespace skyputt
