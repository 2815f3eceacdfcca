// Pictures drawn by code, made when first needed: each picture's texture is cut into bands of
// rows and the bands are shared out among threads. Every pixel depends on its picture and
// position only, so the pixels are those of drawing the rows one after another.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "host/render/components.h"

namespace host {

// Rows [y0, y1) of one texture, painted by `paint`.
struct RowBand {
  std::function<void(int y0, int y1)> paint;
  int y0 = 0, y1 = 0;
};
// Paints every band, spread over the cores; returns when all are done.
void paintBands(const std::vector<RowBand>& bands);

// Paints all of `texture` (its pixels sized to it first) with `drawRows(texture, y0, y1)`: in
// bands of `rowsPerBand` rows over the cores when it is tall enough to be worth it.
template <class DrawRows>
void paintTexture(Texture& texture, DrawRows drawRows, int rowsPerBand = 16) {
  texture.rgba.assign(static_cast<std::size_t>(texture.width) * texture.height * 4, 0);
  if (texture.height <= 2 * rowsPerBand) {
    drawRows(texture, 0, texture.height);
  } else {
    std::vector<RowBand> bands;
    for (int y = 0; y < texture.height; y += rowsPerBand)
      bands.push_back({[&](int y0, int y1) { drawRows(texture, y0, y1); }, y,
                       std::min(texture.height, y + rowsPerBand)});
    paintBands(bands);
  }
  countPictureMade();
}

// The recipe of a picture made by code, for the made-once cache (RecipeCache): what makes it
// (`maker`: the generator and whatever else its pixels depend on), its name and its size.
std::string pictureRecipe(std::string_view maker, std::string_view name, int width, int height);
// Fills `texture`'s pixels from the shared made-once cache when it holds those of `recipe` at
// the texture's size; true when it did (the picture counts as made).
bool loadCachedPixels(std::string_view recipe, Texture& texture);
// Keeps `texture`'s pixels in the shared made-once cache (when it is open).
void storeCachedPixels(std::string_view recipe, const Texture& texture);
// Whether the shared made-once cache is open.
bool cacheOpen();

// Puts into `drawn` (by name) a texture for each item of `wanted` it does not hold yet:
// `blank(item)` makes it, sized, and `drawRows(item, texture, y0, y1)` fills rows of it. Nothing
// is drawn here: a texture draws itself (Texture::remake) the first time its pixels are needed,
// so pictures that nothing shows are never drawn, and a renderer may let the pixels go once they
// are on the GPU. A picture drawn by an earlier run is read from the made-once cache instead,
// filed under `maker()` (what draws it), its name and size. `prepare(item)` runs before each
// drawing (to make the pixels that the drawing reads). Items must outlive their textures; an
// item named twice gets one texture.
template <class Item, class Blank, class DrawRows, class Prepare = void (*)(const Item&)>
void makeLazyTextures(
    const std::vector<const Item*>& wanted, std::map<std::string, TexturePtr>& drawn,
    std::string (*maker)(), Blank blank, DrawRows drawRows, Prepare prepare = [](const Item&) {}) {
  for (const Item* item : wanted) {
    TexturePtr& slot = drawn[item->name];
    if (slot) continue;
    slot = blank(*item);
    std::vector<std::uint8_t>().swap(slot->rgba);
    slot->remake = [item, maker, drawRows, prepare](Texture& t) {
      // Engines on other threads may share the texture: one of them draws it.
      static std::mutex mutex;
      std::lock_guard<std::mutex> lock(mutex);
      if (t.valid()) return;
      // The recipe only when there is a cache to look in (the maker may read files for it).
      const std::string recipe =
          cacheOpen() ? pictureRecipe(maker(), item->name, t.width, t.height) : std::string();
      if (!recipe.empty() && loadCachedPixels(recipe, t)) return;
      prepare(*item);
      paintTexture(
          t, [item, &drawRows](Texture& tex, int y0, int y1) { drawRows(*item, tex, y0, y1); });
      if (!recipe.empty()) storeCachedPixels(recipe, t);
    };
  }
}

}  // namespace host
