// On course-piece templates whose look follows the map type: swaps the materials of every
// renderer below it, except the parts that always keep their own.
#pragma once

#include <array>
#include <string_view>
#include <vector>

#include "host/render/components.h"

namespace skyputt {

class MapTypeManager : public host::Component {
 public:
  // Names of the parts that keep their own material whatever the map type (exact match).
  static constexpr std::array<std::string_view, 10> kKeepOwnMaterial = {
      "BG_CutTreeShadow", "BG_RockAShadow", "BG_TreeBShadow", "BG_TreeAShadow", "BG_RockCShadow",
      "BG_RockBShadow",   "BG_WaterShadow", "Column",         "Water",          "Flag"};
  static bool keepsOwnMaterial(std::string_view objectName);

  std::vector<host::MeshRenderer*> _meshs;  // found at the last material change

  // Gives every slot of every renderer of this object and its active descendants `mat`,
  // keeping the number of slots; nothing when `mat` is empty.
  void setMapMaterial(const host::MaterialPtr& mat);
};

}  // namespace skyputt
