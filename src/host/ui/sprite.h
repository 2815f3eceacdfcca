// Pictures known to the user interface by name. The pixels are made or loaded elsewhere; the
// registry only holds what layout and drawing need: the size, an optional texture handle of
// the renderer, the part of that texture the picture occupies and the nine-slice borders.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/engine.h"
#include "host/math.h"
#include "host/screen.h"

namespace host::ui {

struct Sprite {
  std::string name;
  Vec2 size{0};          // pixels; also the native size in canvas units
  unsigned texture = 0;  // renderer's texture handle; 0 when not uploaded (yet)
  Rect uv{0, 0, 1, 1};   // part of the texture, normalised
  Vec4 border{0};        // nine-slice borders in pixels: left, bottom, right, top
};

using SpritePtr = std::shared_ptr<const Sprite>;

class SpriteRegistry : public EngineModule {
 public:
  explicit SpriteRegistry(Engine&) {}
  // Adds a sprite, or updates the one of that name in place (images showing it see the change).
  SpritePtr add(const Sprite& sprite);
  // Null when no sprite has that name.
  SpritePtr find(const std::string& name) const;
  bool remove(const std::string& name);
  std::vector<std::string> names() const;

  static SpriteRegistry& of(Engine& engine) { return engine.module<SpriteRegistry>(); }

 private:
  std::map<std::string, std::shared_ptr<Sprite>> sprites_;
};

}  // namespace host::ui
