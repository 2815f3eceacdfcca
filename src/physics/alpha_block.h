// The per-piece half of occlusion fading: swaps a course piece's first material for a
// see-through one and moves it to the faded layer (or gives both back).
#pragma once

#include <vector>

#include "host/object.h"
#include "host/render/components.h"

namespace skyputt {

class AlphaBlock : public host::Component {
 public:
  static constexpr int kFadedLayer = 12;

  // Fades (isAlpha) or restores the piece with material `mat` in the first slot.
  void setAlpha(bool isAlpha, const host::MaterialPtr& mat);

  // The piece's own layer, recorded on the first frame; restored pieces go back to it.
  int _layer = 0;
  // Empty for ordinary pieces; for a hill collision hull, the renderers of its visible hill
  // pieces (other positions stay empty).
  std::vector<host::Ref<host::MeshRenderer>> _alphaBlocks;

  void start() override;

 private:
  bool started_ = false;
};

}  // namespace skyputt
