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

// The interface is laid out on a 720 x 1280 reference canvas scaled to the screen.
constexpr float kReferenceWidth = 720, kReferenceHeight = 1280;
// The most texels per layout unit a HUD picture gets.
constexpr int kMostDensity = 2;

// Texels per layout unit for the HUD's pictures on a screen of this many pixels: the canvas's
// pixels per unit rounded up to a whole number (1 up to the reference size, 2 beyond), so a
// picture is never drawn larger than its texels and not much smaller.
int hudPictureDensity(int screenWidth, int screenHeight);

// Draws and registers every HUD picture and the digit pictures "num_0" to "num_9", at the
// density of the first engine's screen that registers them (they are shared by the process).
// Returns the names registered.
std::vector<std::string> generateHudPictures(host::Engine& engine);

}  // namespace skyputt
