/*
 * Computes rectangles from anchors and keeps them in step with the Transforms. Sizes are derived
 * on demand from the parent's rectangle, while a position exists twice, as an anchored position
 * and as the Transform's local x, y. Setters therefore pull outside changes in first, edit their
 * fields, then push the result out, for the whole subtree when children depend on it. A root
 * canvas is the exception: its placement comes from the screen, and queries in screen pixels
 * update that layout before measuring. Group and mask helpers walk from an object up through its
 * ancestors, combining what they find.
 */
#include "host/ui/rect_transform.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "host/engine.h"
#include "host/ui/event_system.h"
#include "host/ui/inspect.h"

namespace host::ui {

namespace {

// Disjoint inputs give zero width or height, never a negative one: spans 0 to 10 and 20 to 30 give
// x0 = 20, x1 = 10 and width 0.
Rect intersect(const Rect& a, const Rect& b) {
  const float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const float x1 = std::min(a.x + a.width, b.x + b.width);
  const float y1 = std::min(a.y + a.height, b.y + b.height);
  return Rect{x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}

// Through the engine's few canvases rather than a search of the object's components by type:
// every RectTransform asks this every frame.
bool isRootCanvasObject(const GameObject& o) {
  for (const Canvas* c : o.engine().componentsOfType<Canvas>())
    if (!c->isDestroyed() && &c->gameObject() == &o) return c->isRootCanvas();
  return false;
}

}  // namespace

// All four edges count as inside, so two rectangles sharing an edge both contain a point on it. An
// infinite coordinate fails against finite bounds.
bool rectContains(const Rect& r, Vec2 p) {
  return p.x >= r.x && p.x <= r.x + r.width && p.y >= r.y && p.y <= r.y + r.height;
}

// ---- RectTransform ----------------------------------------------------------------------------

Rect RectTransform::parentRect() const {
  // Only the direct parent is asked; if it has no RectTransform, a default Rect is used and higher
  // ancestors are not searched.
  const Transform* p = transform().parent();
  if (!p) return Rect{};
  const RectTransform* prt = p->gameObject().getComponent<RectTransform>();
  return prt ? prt->rect() : Rect{};
}

Rect RectTransform::rect() const {
  const Vec2 s = size();
  return Rect{-pivot_.x * s.x, -pivot_.y * s.y, s.x, s.y};
}

// Per axis, the anchor span takes a share of the parent and sizeDelta is added. With a parent 800
// wide, anchors 0 to 1 and sizeDelta -20 give 780; equal anchors give sizeDelta alone.
Vec2 RectTransform::size() const {
  const Rect pr = parentRect();
  return Vec2(pr.width, pr.height) * (anchorMax_ - anchorMin_) + sizeDelta_;
}

// The point, in the parent's own space, that an anchored position of zero puts the pivot on. For a
// parent 800 wide with pivot 0.5, pr.x is -400, so anchors at 0 give -400 and anchors at 0.5 give
// 0.
Vec2 RectTransform::anchorReference() const {
  const Rect pr = parentRect();
  const Vec2 a = anchorMin_ + (anchorMax_ - anchorMin_) * pivot_;
  return Vec2(pr.x + pr.width * a.x, pr.y + pr.height * a.y);
}

// Converts an outside position with the current anchors and parent size: reference -400 and local
// x -390 give an anchored x of 10. Before the first write written_ is empty, so the Transform's
// position is adopted then too.
void RectTransform::pull() const {
  const Vec3 local = transform().localPosition();
  const Vec2 xy(local.x, local.y);
  if (written_ && *written_ == xy) return;
  // A root canvas is placed by updateLayout, so its position is only noted as seen and not turned
  // into an anchored position.
  if (isRootCanvasObject(gameObject())) {
    written_ = xy;
    return;
  }
  anchoredPosition_ = xy - anchorReference();
  written_ = xy;
}

void RectTransform::push() {
  Transform& t = transform();
  const Vec3 local = t.localPosition();
  if (isRootCanvasObject(gameObject())) {
    written_ = Vec2(local.x, local.y);
    return;
  }
  const Vec2 xy = anchorReference() + anchoredPosition_;
  // Writes only on a real change, and carries the Transform's own z through.
  if (local.x != xy.x || local.y != xy.y) t.setLocalPosition(Vec3(xy, local.z));
  written_ = xy;
}

void RectTransform::refreshSubtree() {
  pull();
  push();
  for (Transform* c : transform().children())
    if (RectTransform* rt = c->gameObject().getComponent<RectTransform>()) rt->refreshSubtree();
}

Vec2 RectTransform::anchoredPosition() const {
  pull();
  return anchoredPosition_;
}

// Moving changes neither size nor pivot, so children keep their local positions and no subtree
// refresh is needed.
void RectTransform::setAnchoredPosition(Vec2 v) {
  pull();
  anchoredPosition_ = v;
  push();
}

void RectTransform::setAnchorMin(Vec2 v) {
  // Must come before the anchor changes: an outside position has to be converted with the old
  // anchors. It also brings written_ up to date, so the pull inside refreshSubtree returns early
  // instead of overwriting the anchored position.
  pull();
  anchorMin_ = v;
  refreshSubtree();
}

void RectTransform::setAnchorMax(Vec2 v) {
  pull();
  anchorMax_ = v;
  refreshSubtree();
}

void RectTransform::setAnchors(Vec2 min, Vec2 max) {
  pull();
  anchorMin_ = min;
  anchorMax_ = max;
  refreshSubtree();
}

void RectTransform::setPivot(Vec2 v) {
  pull();
  // Moving the pivot shifts the origin of rect(), which children's anchor references are measured
  // from, so they need placing again.
  pivot_ = v;
  refreshSubtree();
}

void RectTransform::setSizeDelta(Vec2 v) {
  pull();
  sizeDelta_ = v;
  refreshSubtree();
}

Vec2 RectTransform::offsetMin() const {
  return anchoredPosition() - sizeDelta_ * pivot_;
}
Vec2 RectTransform::offsetMax() const {
  return anchoredPosition() + sizeDelta_ * (Vec2(1) - pivot_);
}

// Moves the lower-left corner and leaves the upper-right where it is. With pivot 0.5 and d = 10,
// sizeDelta drops by 10 and the anchored position rises by 5, so offsetMax changes by 5 - 5 = 0.
// Reading offsetMin() also does the pull.
void RectTransform::setOffsetMin(Vec2 v) {
  const Vec2 d = v - offsetMin();
  sizeDelta_ -= d;
  anchoredPosition_ += d * (Vec2(1) - pivot_);
  refreshSubtree();
}

// Mirror of setOffsetMin: growth is shared out by the pivot so that offsetMin stays unchanged.
void RectTransform::setOffsetMax(Vec2 v) {
  const Vec2 d = v - offsetMax();
  sizeDelta_ += d;
  anchoredPosition_ += d * pivot_;
  refreshSubtree();
}

void RectTransform::stretchToParent() {
  pull();
  anchorMin_ = Vec2(0);
  anchorMax_ = Vec2(1);
  sizeDelta_ = Vec2(0);
  // Zero offsets on both corners: the pivot sits where the anchors put it.
  anchoredPosition_ = Vec2(0);
  refreshSubtree();
}

std::array<Vec3, 4> RectTransform::worldCorners() {
  if (Canvas* c = rootCanvas()) c->updateLayout();
  const Rect r = rect();
  const Transform& t = transform();
  return {t.transformPoint(Vec3(r.x, r.y, 0)), t.transformPoint(Vec3(r.x, r.y + r.height, 0)),
          t.transformPoint(Vec3(r.x + r.width, r.y + r.height, 0)),
          t.transformPoint(Vec3(r.x + r.width, r.y, 0))};
}

// Rotation widens these bounds: a 10 by 10 square turned 45 degrees gives about 14.1 by 14.1.
Rect RectTransform::screenRect() {
  const auto c = worldCorners();
  float x0 = c[0].x, x1 = c[0].x, y0 = c[0].y, y1 = c[0].y;
  for (const Vec3& p : c) {
    x0 = std::min(x0, p.x);
    x1 = std::max(x1, p.x);
    y0 = std::min(y0, p.y);
    y1 = std::max(y1, p.y);
  }
  return Rect{x0, y0, x1 - x0, y1 - y0};
}

Vec3 RectTransform::worldCenter() {
  const auto c = worldCorners();
  // Opposite corners, bottom-left and top-right, so the midpoint is the centre wherever the pivot
  // is.
  return (c[0] + c[2]) * 0.5f;
}

Vec2 RectTransform::screenToLocalPoint(Vec2 p) {
  if (Canvas* c = rootCanvas()) c->updateLayout();
  // The element's plane is z = 0 in its own space; the overlay canvas looks straight down z,
  // so a screen point maps through the inverse of the 2D part of the placement.
  const Mat4 m = transform().localToWorldMatrix();
  // Matrices are column-major: the x, y parts of columns 0 and 1 are the 2D axes, and column 3 is
  // the translation, removed before inverting.
  const glm::mat2 a{Vec2(m[0]), Vec2(m[1])};
  const float det = glm::determinant(a);
  // A rectangle scaled to zero or seen edge-on has no inverse; infinity makes containsScreenPoint
  // return false for it.
  if (std::fabs(det) < 1e-12f) return Vec2(std::numeric_limits<float>::infinity());
  return glm::inverse(a) * (p - Vec2(m[3]));
}

bool RectTransform::containsScreenPoint(Vec2 p) {
  const Vec2 l = screenToLocalPoint(p);
  return rectContains(rect(), l);
}

Canvas* RectTransform::canvas() const {
  return gameObject().getComponentInParent<Canvas>();
}

Canvas* RectTransform::rootCanvas() const {
  Canvas* top = nullptr;
  for (const Transform* t = &transform(); t; t = t->parent())
    if (Canvas* c = t->gameObject().getComponent<Canvas>()) top = c;
  return top;
}

RectTransform& rectOf(GameObject& object) {
  if (RectTransform* rt = object.getComponent<RectTransform>()) return *rt;
  return *object.addComponent<RectTransform>();
}

GameObject* createElement(const std::string& name, GameObject* parent, Vec2 size) {
  GameObject* o = GameObject::create(name, parent ? &parent->transform() : nullptr);
  o->setLayer(5);
  RectTransform& rt = rectOf(*o);
  rt.setSizeDelta(size);
  rt.setAnchoredPosition(Vec2(0));
  return o;
}

// ---- CanvasScaler, Canvas ---------------------------------------------------------------------

float CanvasScaler::computeScaleFactor(Vec2 screen) const {
  if (uiScaleMode == ScaleMode::ConstantPixelSize) return scaleFactor;
  // Keeps zero or negative sizes out of the divisions and logarithms below.
  if (referenceResolution.x <= 0 || referenceResolution.y <= 0 || screen.x <= 0 || screen.y <= 0)
    return 1;
  const float sx = screen.x / referenceResolution.x, sy = screen.y / referenceResolution.y;
  // For a 1600 by 600 screen and an 800 by 600 reference, sx = 2 and sy = 1. Expand takes 1,
  // giving a 1600 by 600 canvas that holds the whole reference; Shrink takes 2, giving 800 by 300.
  switch (screenMatchMode) {
    case ScreenMatchMode::Expand:
      return std::min(sx, sy);
    case ScreenMatchMode::Shrink:
      return std::max(sx, sy);
    case ScreenMatchMode::MatchWidthOrHeight:
    default: {
      const float m = std::clamp(matchWidthOrHeight, 0.0f, 1.0f);
      // Blending logarithms treats doubling and halving evenly: sx = 2, sy = 0.5 and m = 0.5 give
      // 1, where a linear mean would give 1.25.
      return std::exp2(lerpUnclamped(std::log2(sx), std::log2(sy), m));
    }
  }
}

bool Canvas::isRootCanvas() const {
  for (const Transform* t = transform().parent(); t; t = t->parent())
    if (t->gameObject().getComponent<Canvas>()) return false;
  return true;
}

Canvas* Canvas::rootCanvas() {
  Canvas* top = this;
  for (const Transform* t = transform().parent(); t; t = t->parent())
    if (Canvas* c = t->gameObject().getComponent<Canvas>()) top = c;
  return top;
}

void Canvas::awake() {
  // With a user interface on screen, scripted taps can find their targets and dumps list the
  // texts on it.
  installTapHandler(engine());
  installTextsDump(engine());
  updateLayout(true);
}

void Canvas::updateLayout(bool force) {
  // A nested canvas is laid out as an ordinary rectangle by the refresh of its root.
  if (!isRootCanvas()) return;
  const Screen& s = engine().screen();
  const Vec2 screen(static_cast<float>(s.width()), static_cast<float>(s.height()));
  const CanvasScaler* scaler = getComponent<CanvasScaler>();
  float scale = scaler ? scaler->computeScaleFactor(screen) : baseScaleFactor;
  // Written as a negation so that NaN is replaced as well as zero and negative scales.
  if (!(scale > 0) || !std::isfinite(scale)) scale = 1;
  if (!force && screen == lastScreen_ && scale == scale_) return;
  lastScreen_ = screen;
  scale_ = scale;
  size_ = screen / scale;

  RectTransform& rt = rectOf(gameObject());
  // Fields are set directly because the public setters would each pull and refresh the whole
  // subtree; one refresh at the end covers them all.
  rt.anchorMin_ = Vec2(0);
  rt.anchorMax_ = Vec2(0);
  rt.pivot_ = Vec2(0.5f);
  rt.sizeDelta_ = size_;
  Transform& t = transform();
  // With the pivot centred, half the screen puts the lower-left corner at the world origin. At
  // width 1600 and scale 2 the canvas is 800 wide, and its half, 400 * 2, equals the 800 offset.
  t.setPositionAndRotation(Vec3(screen * 0.5f, 0), Quat(1, 0, 0, 0));
  Vec3 parentScale(1);
  if (t.parent()) parentScale = t.parent()->lossyScale();
  // The division below cancels the parent's scale: canvas scale 2 under a parent scale of 4 gives
  // a local 0.5. A zero axis counts as 1 to avoid dividing by zero.
  for (int i = 0; i < 3; ++i)
    if (parentScale[i] == 0) parentScale[i] = 1;
  t.setLocalScale(Vec3(scale) / parentScale);
  rt.anchoredPosition_ = Vec2(t.localPosition());
  rt.refreshSubtree();
}

std::vector<Canvas*> Canvas::rootCanvases(Engine& engine) {
  std::vector<Canvas*> out;
  for (Canvas* c : engine.findObjectsOfType<Canvas>())
    if (c->enabled() && c->isRootCanvas()) out.push_back(c);
  // Stability keeps canvases with equal sorting orders in the order the engine returned them.
  std::stable_sort(out.begin(), out.end(), [](const Canvas* a, const Canvas* b) {
    return a->sortingOrder < b->sortingOrder;
  });
  return out;
}

// ---- groups and masks -------------------------------------------------------------------------

float groupAlpha(const GameObject& object) {
  float a = 1;
  for (const Transform* t = &object.transform(); t; t = t->parent()) {
    bool stop = false;
    for (const CanvasGroup* g : t->gameObject().getComponents<CanvasGroup>()) {
      if (!g->enabled()) continue;
      a *= g->alpha;
      // Takes effect after all groups on this object are multiplied in, and a disabled group
      // cannot stop the walk. Nested alphas of 0.5 and 0.5 give 0.25.
      stop = stop || g->ignoreParentGroups;
    }
    if (stop) break;
  }
  return a;
}

// The nearest decisive object wins: a group that turns interaction off ends the walk with false,
// while ignoreParentGroups shields the object from groups further up. On one object, a blocking
// group wins even beside one that ignores parents.
bool groupsAllowInteraction(const GameObject& object) {
  const std::vector<CanvasGroup*>& groups = object.engine().componentsOfType<CanvasGroup>();
  if (groups.empty()) return true;
  for (const Transform* t = &object.transform(); t; t = t->parent()) {
    bool stop = false;
    for (const CanvasGroup* g : groups) {
      if (g->isDestroyed() || &g->gameObject() != &t->gameObject() || !g->enabled()) continue;
      if (!g->interactable) return false;
      stop = stop || g->ignoreParentGroups;
    }
    if (stop) break;
  }
  return true;
}

// Same walk as groupsAllowInteraction, but decided by blocksRaycasts, so the two answers can
// differ for one object.
bool groupsAllowRaycasts(const GameObject& object) {
  const std::vector<CanvasGroup*>& groups = object.engine().componentsOfType<CanvasGroup>();
  if (groups.empty()) return true;
  for (const Transform* t = &object.transform(); t; t = t->parent()) {
    bool stop = false;
    for (const CanvasGroup* g : groups) {
      if (g->isDestroyed() || &g->gameObject() != &t->gameObject() || !g->enabled()) continue;
      if (!g->blocksRaycasts) return false;
      stop = stop || g->ignoreParentGroups;
    }
    if (stop) break;
  }
  return true;
}

std::optional<Rect> clipRectOf(const GameObject& object) {
  std::optional<Rect> clip;
  for (const Transform* t = &object.transform(); t; t = t->parent()) {
    GameObject& o = t->gameObject();
    const RectMask2D* m = o.getComponent<RectMask2D>();
    if (!m || !m->enabled()) continue;
    RectTransform* rt = o.getComponent<RectTransform>();
    if (!rt) continue;
    const Rect r = rt->screenRect();
    // Nested masks narrow the clip. Masks that do not meet leave a rectangle without area, which
    // is distinct from nullopt, meaning no clipping. A rotated mask contributes its axis-aligned
    // bounds.
    clip = clip ? intersect(*clip, r) : r;
  }
  return clip;
}

}  // namespace host::ui
