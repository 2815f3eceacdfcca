// Registering pictures drawn by code as sprites of an engine. The pictures of one generator are
// made once per process and shared by every engine (they never change); each is drawn the first
// time something shows it, so a headless game draws none.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "host/engine.h"
#include "host/render/band_draw.h"
#include "host/render/components.h"
#include "host/ui/sprite.h"

namespace skyputt {

// What becomes of a sprite of the same name that already has a texture.
enum class DrawnBefore {
  Keep,     // stays as it is (pictures drawn elsewhere, or by an earlier call)
  Replace,  // gives its texture up for the generated one
};

// Registers with `engine` the sprites of the pictures `make()` lists (each with a name, a size
// and optionally nine-slice borders): `blank(picture)` makes a sized texture and
// `drawRows(picture, texture, y0, y1)` paints rows of it when first needed, after
// `prepare(picture)`, unless an earlier run kept it in the made-once cache under `maker()` (the
// generator's name and anything else its pixels depend on). Returns the names registered.
// `make` is called once per process; the textures are kept per generator (per Picture type).
template <class Picture, class Blank, class DrawRows, class Prepare = void (*)(const Picture&)>
std::vector<std::string> registerCodePictures(
    host::Engine& engine, std::vector<Picture> (*make)(), std::string (*maker)(),
    DrawnBefore before, Blank blank, DrawRows drawRows, Prepare prepare = [](const Picture&) {}) {
  auto& materials = host::MaterialRegistry::of(engine);
  auto& sprites = host::ui::SpriteRegistry::of(engine);
  std::vector<std::string> names;
  static std::mutex mutex;
  static std::map<std::string, host::TexturePtr> drawn;
  std::lock_guard<std::mutex> lock(mutex);
  static const std::vector<Picture> all = make();
  std::vector<const Picture*> wanted;
  for (const Picture& pic : all) {
    if (before == DrawnBefore::Keep)
      if (auto old = sprites.find(pic.name); old && old->texture != 0) continue;
    wanted.push_back(&pic);
  }
  host::makeLazyTextures(wanted, drawn, maker, blank, drawRows, prepare);
  for (const Picture* p : wanted) {
    const Picture& pic = *p;
    const host::TexturePtr& tex = drawn[pic.name];
    if (before == DrawnBefore::Replace)
      if (auto old = sprites.find(pic.name); old && old->texture != 0)
        materials.releaseHandle(old->texture);
    materials.addTexture(tex);
    host::ui::Sprite s;
    s.name = pic.name;
    s.size = pic.size;
    s.texture = materials.handleOf(tex);
    if constexpr (requires { pic.border; }) s.border = pic.border;
    sprites.add(s);
    names.push_back(pic.name);
  }
  return names;
}

}  // namespace skyputt
