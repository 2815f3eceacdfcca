// Background tile templates for the layout generator, drawn in code: six 15 x 15 ground tiles
// (the first plain, the others with a tree, a fir, rocks, a pond or a stump) and six 30 x 30
// border tiles. Each tile lies in its local XY plane with its top facing +Z, so the generator's
// rotation (-90, 0, 90 r) lays it flat and turns it by a quarter turn r. Shadows are separate
// children tagged "SHADOW" (named after the scenery they belong to), for the merge to gather.
#pragma once

#include <array>
#include <string>

namespace host {
class Resources;
}

namespace skyputt {

inline constexpr int kBgTileTemplateCount = 6;
inline constexpr float kBgTile1Size = 15;
inline constexpr float kBgTile2Size = 30;

// Template names: "BG/Tile1_0" ... "BG/Tile1_5" and "BG/Tile2_0" ... "BG/Tile2_5".
std::array<std::string, kBgTileTemplateCount> bgTile1TemplateNames();
std::array<std::string, kBgTileTemplateCount> bgTile2TemplateNames();

// Registers the twelve templates (again, if already there) with the resources.
void registerBackgroundTiles(host::Resources& resources);

}  // namespace skyputt
