// Two small drawing helpers of the HUD: a placed rectangle drawn as a line between two points,
// and a texture that scrolls upwards by one texture height per second.
#pragma once

#include "host/math.h"
#include "host/object.h"

namespace skyputt {

// Every frame: size (length of pointB - pointA, lineWidth), pivot at the left edge's middle,
// placed at pointA (world position) and turned towards pointB about z.
class UILineRenderer : public host::Component {
 public:
  host::Vec3 pointA{0};
  host::Vec3 pointB{0};
  float lineWidth = 3;

  void refresh();
  void update() override { refresh(); }
};

// On a raw image: every frame the texture rectangle's y origin decreases by the frame time.
class UIOffset : public host::Component {
 public:
  void update() override;
};

}  // namespace skyputt
