// The main scene "MainScene": the user-interface root with the stage select screen as its home
// screen, and the shop popup's template.
#pragma once

namespace host {
class Engine;
}  // namespace host

namespace skyputt {

// Builds the main scene in the current (empty) scene.
void buildMainScene(host::Engine& engine);
// Registers "MainScene", the shop popup's template and the home pictures with the engine.
void registerMainScene(host::Engine& engine);

}  // namespace skyputt
