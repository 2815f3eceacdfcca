/*
 * Keeps sprites in a map ordered by name, so names() comes back sorted, and hands out shared
 * pointers to the stored objects.
 */
#include "host/ui/sprite.h"

namespace host::ui {

SpritePtr SpriteRegistry::add(const Sprite& sprite) {
  auto& slot = sprites_[sprite.name];
  if (slot)
    *slot = sprite;
  else
    slot = std::make_shared<Sprite>(sprite);
  return slot;
}

SpritePtr SpriteRegistry::find(const std::string& name) const {
  auto it = sprites_.find(name);
  return it == sprites_.end() ? nullptr : it->second;
}

// Pointers handed out earlier keep the sprite alive; it just can't be found by name any more.
bool SpriteRegistry::remove(const std::string& name) {
  return sprites_.erase(name) != 0;
}

std::vector<std::string> SpriteRegistry::names() const {
  std::vector<std::string> out;
  for (const auto& [k, v] : sprites_) out.push_back(k);
  return out;
}

}  // namespace host::ui
