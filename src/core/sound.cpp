/*
 * Plays clips through a per-thread player; installing an empty function removes it, and with
 * neither a player nor a current engine a clip is dropped silently.
 */
#include "core/sound.h"

#include <utility>

#include "host/engine.h"

namespace skyputt {

namespace {

SoundPlayer& player() {
  thread_local SoundPlayer p;
  return p;
}

}  // namespace

void setSoundPlayer(SoundPlayer p) {
  player() = std::move(p);
}

void playSound(const std::string& clip, float volume) {
  if (clip.empty()) return;
  if (const SoundPlayer& p = player()) {
    p(clip, volume);
  } else if (host::Engine* e = host::Engine::currentOrNull()) {
    e->audio().playOneShot(clip, volume);
  }
}

}  // namespace skyputt
