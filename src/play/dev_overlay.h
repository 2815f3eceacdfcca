// Developer overlay of the game scene: F1 shows or hides a column of buttons that reset the
// course, go to the next stage or play the same one again. Hidden at start; not part of play.
#pragma once

#include "host/object.h"

namespace skyputt {

class DevOverlay : public host::Component {
 public:
  // Builds the overlay (hidden) under `canvas`.
  static DevOverlay* build(host::GameObject* canvas);

  bool shown() const;
  void setShown(bool on);

  void update() override;

 private:
  host::Ref<host::GameObject> panel_;
};

}  // namespace skyputt
