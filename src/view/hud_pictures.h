// The HUD's pictures drawn by code: shapes for the guide, buttons, panels and tutorials, and
// seven-segment digits. Registered as UI sprites (and their textures) under the names the HUD
// uses, so the renderer draws them; registering again updates them in place.
#pragma once

#include <string>
#include <vector>

namespace host {
class Engine;
}

namespace skyputt {

// Draws and registers every HUD picture and the digit pictures "num_0" to "num_9". Returns the
// names registered.
std::vector<std::string> generateHudPictures(host::Engine& engine);

}  // namespace skyputt
