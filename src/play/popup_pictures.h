// Pictures of the popups and start-up screens drawn in code: the popup window and side panels,
// plain and icon buttons (pause, settings and side menu in each language set; one picture per
// name since they carry symbols rather than words), close, check, loading ring, the reward glow
// and coin pile, and the results popup's window, buttons, stars, gauge and reward icons.
// Sprites of these names that screens made blank are filled in place.
#pragma once

#include <string>
#include <vector>

namespace host {
class Engine;
}

namespace skyputt {

// Draws every picture and registers it with the engine's sprites; returns the names.
std::vector<std::string> generatePopupPictures(host::Engine& engine);

}  // namespace skyputt
