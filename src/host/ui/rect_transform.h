// Placed rectangles on a scaled screen canvas.
//
// A RectTransform sits beside the object's Transform and drives its local x, y from anchors,
// pivot and an anchored position; the Transform keeps holding the truth for rotation, scale
// and z, and a local position written straight into the Transform is read back as a new
// anchored position. A root Canvas places its object so that world coordinates of everything
// below it are screen pixels (origin bottom-left), and sizes its own rectangle to the screen
// divided by the canvas scale factor: anchored positions and sizes are canvas units.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "host/math.h"
#include "host/object.h"
#include "host/screen.h"

namespace host::ui {

class Canvas;

class RectTransform : public Component {
 public:
  Vec2 anchorMin() const { return anchorMin_; }
  Vec2 anchorMax() const { return anchorMax_; }
  Vec2 pivot() const { return pivot_; }
  Vec2 sizeDelta() const { return sizeDelta_; }
  Vec2 anchoredPosition() const;
  void setAnchorMin(Vec2 v);
  void setAnchorMax(Vec2 v);
  void setAnchors(Vec2 min, Vec2 max);
  void setPivot(Vec2 v);
  void setSizeDelta(Vec2 v);
  void setAnchoredPosition(Vec2 v);
  // Distances of the lower-left and upper-right corners from their anchors.
  Vec2 offsetMin() const;
  Vec2 offsetMax() const;
  void setOffsetMin(Vec2 v);
  void setOffsetMax(Vec2 v);
  // Anchors at the parent's corners, zero offsets: fills the parent.
  void stretchToParent();

  Vec3 localScale() const { return transform().localScale(); }
  void setLocalScale(const Vec3& s) { transform().setLocalScale(s); }

  // The rectangle in this object's own space: origin at the pivot.
  Rect rect() const;
  Vec2 size() const;
  // Corners in world space (screen pixels under a root canvas): bottom-left, top-left,
  // top-right, bottom-right.
  std::array<Vec3, 4> worldCorners();
  // Axis-aligned bounds of the world corners.
  Rect screenRect();
  // Centre of the rectangle in world space.
  Vec3 worldCenter();
  // True when the screen point falls inside the (possibly rotated or scaled) rectangle.
  bool containsScreenPoint(Vec2 p);
  // A screen point in this rectangle's own space (pivot at origin).
  Vec2 screenToLocalPoint(Vec2 p);

  // Nearest canvas at or above this object, and the top-most one.
  Canvas* canvas() const;
  Canvas* rootCanvas() const;

  // Re-applies the anchored position of this rectangle and everything below it (after the
  // parent's size changed).
  void refreshSubtree();

 private:
  friend class Canvas;
  Rect parentRect() const;
  Vec2 anchorReference() const;
  void pull() const;  // adopt a local position written directly into the Transform
  void push();        // write the local position from the anchored position

  Vec2 anchorMin_{0.5f};
  Vec2 anchorMax_{0.5f};
  Vec2 pivot_{0.5f};
  Vec2 sizeDelta_{100};
  // The anchored position and the local position last written for it; a different local
  // position found in the Transform was written by someone else and is adopted.
  mutable Vec2 anchoredPosition_{0};
  mutable std::optional<Vec2> written_;
};

// The rectangle of an object, added when missing.
RectTransform& rectOf(GameObject& object);
// A new user-interface object: a RectTransform with the given size, centred on its anchor.
GameObject* createElement(const std::string& name, GameObject* parent, Vec2 size = Vec2(100));

// Turns the screen size into a canvas scale factor.
class CanvasScaler : public Component {
 public:
  enum class ScaleMode { ConstantPixelSize, ScaleWithScreenSize };
  enum class ScreenMatchMode { MatchWidthOrHeight, Expand, Shrink };

  ScaleMode uiScaleMode = ScaleMode::ScaleWithScreenSize;
  ScreenMatchMode screenMatchMode = ScreenMatchMode::MatchWidthOrHeight;
  Vec2 referenceResolution{800, 600};
  // 0 matches the width, 1 the height, in between a blend on a log scale.
  float matchWidthOrHeight = 0;
  float scaleFactor = 1;  // ConstantPixelSize
  float referencePixelsPerUnit = 100;

  float computeScaleFactor(Vec2 screenSize) const;
};

// Root of a drawn user interface, drawn over the 3D scene in the screen's pixels.
class Canvas : public Component {
 public:
  // Root canvases draw in increasing sorting order (then creation order).
  int sortingOrder = 0;
  // Used when the object has no CanvasScaler.
  float baseScaleFactor = 1;

  bool isRootCanvas() const;
  Canvas* rootCanvas();
  float scaleFactor() const { return scale_; }
  // Canvas size in canvas units (the screen divided by the scale factor).
  Vec2 canvasSize() const { return size_; }

  // Conversions between screen pixels and canvas units (both with the origin bottom-left),
  // and from a 0-to-1 viewport position to canvas units.
  Vec2 screenToCanvasPoint(Vec2 screen) const { return screen / scale_; }
  Vec2 canvasToScreenPoint(Vec2 canvasPoint) const { return canvasPoint * scale_; }
  Vec2 viewportToCanvasPoint(Vec2 viewport) const { return viewport * size_; }

  // Places the root canvas for the current screen; re-lays everything below it when the
  // screen size or scale changed (or when forced).
  void updateLayout(bool force = false);

  // Active root canvases in drawing order.
  static std::vector<Canvas*> rootCanvases(Engine& engine);

  void awake() override;
  void lateUpdate() override { updateLayout(); }

 private:
  float scale_ = 1;
  Vec2 size_{0};
  Vec2 lastScreen_{-1};
};

// Alpha and interaction for a subtree.
class CanvasGroup : public Component {
 public:
  float alpha = 1;
  bool interactable = true;
  bool blocksRaycasts = true;
  bool ignoreParentGroups = false;
};

// Clips drawing and pointer hits of everything below to this object's rectangle.
class RectMask2D : public Component {};

// Product of the alphas of the enabled canvas groups at and above the object.
float groupAlpha(const GameObject& object);
// False when an enabled canvas group at or above the object turns interaction off.
bool groupsAllowInteraction(const GameObject& object);
// False when an enabled canvas group at or above the object stops pointer hits.
bool groupsAllowRaycasts(const GameObject& object);
// Screen-space clip bounds from the RectMask2D components above (and on) the object;
// nullopt when nothing clips.
std::optional<Rect> clipRectOf(const GameObject& object);

bool rectContains(const Rect& r, Vec2 p);

}  // namespace host::ui
