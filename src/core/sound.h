// Sound effects for the areas below the interface (the ball, the hole and its parts): they name
// a clip, the game's sound player plays it. The start-up path installs the player, per thread;
// without one the clip goes straight to the current engine's audio output.
#pragma once

#include <functional>
#include <string>

namespace skyputt {

using SoundPlayer = std::function<void(const std::string& clip, float volume)>;

void setSoundPlayer(SoundPlayer player);
// Plays `clip` once at `volume` through the installed player; an empty clip plays nothing.
void playSound(const std::string& clip, float volume);

}  // namespace skyputt
