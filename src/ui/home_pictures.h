// The pictures of the home screen, the shop and their small popups, drawn by code and
// registered as UI sprites (with their textures) under the names those screens use. Panels and
// buttons are nine-sliced, so their pictures stay small whatever size they are drawn at.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/render/components.h"

namespace host {
class Engine;
}

namespace skyputt {

// The ball skins' materials, for the shop's ball pictures: the start-up path installs the game
// area's source, per thread. Without one the shop has no ball pictures.
void setBallSkinSource(std::function<std::vector<host::MaterialPtr>()> source);

// Draws and registers every home and shop picture that has no texture yet; returns the names
// drawn.
std::vector<std::string> generateHomePictures(host::Engine& engine);

}  // namespace skyputt
