// Drawing code-made pictures over the cores: each picture's texture is cut into bands of rows and
// the bands are shared out among threads. Every pixel depends on its picture and position only,
// so the pixels are those of drawing the pictures one after another.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <string>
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

// Draws into `drawn` (by name) the items of `wanted` it does not hold yet: `blank(item)` makes
// the sized texture and `drawRows(item, texture, y0, y1)` fills rows of it. An item named twice
// is drawn once. Each texture can draw itself again (Texture::remake) from its item, which must
// therefore outlive it, so a renderer may let its pixels go once they are on the GPU.
template <class Item, class Blank, class DrawRows>
void drawMissingTextures(const std::vector<const Item*>& wanted,
                         std::map<std::string, TexturePtr>& drawn, Blank blank,
                         DrawRows drawRows, int rowsPerBand = 16) {
  std::map<std::string, std::pair<const Item*, TexturePtr>> todo;
  for (const Item* item : wanted)
    if (!drawn[item->name] && !todo.count(item->name)) todo[item->name] = {item, blank(*item)};
  std::vector<RowBand> bands;
  for (auto& [name, job] : todo) {
    const Item* item = job.first;
    Texture* tex = job.second.get();
    for (int y = 0; y < tex->height; y += rowsPerBand)
      bands.push_back({[item, tex, &drawRows](int y0, int y1) { drawRows(*item, *tex, y0, y1); }, y,
                       std::min(tex->height, y + rowsPerBand)});
  }
  paintBands(bands);
  for (auto& [name, job] : todo) {
    const Item* item = job.first;
    job.second->remake = [item, drawRows](Texture& t) {
      t.rgba.assign(static_cast<std::size_t>(t.width) * t.height * 4, 0);
      drawRows(*item, t, 0, t.height);
    };
    drawn[name] = job.second;
  }
}

}  // namespace host
