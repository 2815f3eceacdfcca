// The user-interface root of a scene: a canvas scaled from the 720 x 1280 reference through the
// safe-area scaler, with the two containers the screen manager puts screens ("UIScreen") and
// popups ("UIPopup", drawn over the screens) into, and the scene's pointer event system.
#pragma once

#include <string>

#include "host/object.h"
#include "host/ui/rect_transform.h"
#include "ui/ui_safearea.h"

namespace skyputt {

// The safe-area scaler's view of a host canvas scaler (on the same object as the canvas).
class UICanvasScalerView : public host::Component, public UISafearea::CanvasScalerView {
 public:
  host::Vec2 referenceResolution() const override;
  void setReferenceResolution(host::Vec2 r) override;
  host::Vec2 rectSize() const override;
};

// The safe-area scaler's view of a placed rectangle (on the rectangle's object).
class UIRectView : public host::Component, public UISafearea::RectView {
 public:
  host::Vec2 offsetMin() const override;
  host::Vec2 offsetMax() const override;
  void setOffsetMin(host::Vec2 v) override;
  void setOffsetMax(host::Vec2 v) override;
};

struct UiRoot {
  host::GameObject* canvas = nullptr;
  host::GameObject* screens = nullptr;  // "UIScreen"
  host::GameObject* popups = nullptr;   // "UIPopup"
};

// Builds the root in the current scene: "Canvas" with a scaler (reference 720 x 1280, matched
// on width), the safe-area component, and the two full-size containers.
UiRoot createUiRoot(const std::string& name = "Canvas");

}  // namespace skyputt
