/*
 * Both helpers rewrite their object's drawn geometry from current values on every update, and
 * refresh() can also be called directly to place the line at once.
 */
#include "view/ui_line_helpers.h"

#include <cmath>

#include "host/time.h"
#include "host/ui/graphic.h"
#include "host/ui/rect_transform.h"

namespace skyputt {

void UILineRenderer::refresh() {
  const host::Vec3 d = pointB - pointA;
  host::ui::RectTransform& rt = host::ui::rectOf(gameObject());
  rt.setSizeDelta(host::Vec2(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z), lineWidth));
  // With the pivot on the left edge, the turn below swings the line about pointA.
  rt.setPivot(host::Vec2(0, 0.5f));
  transform().setPosition(pointA);
  transform().setLocalEulerAngles(host::Vec3(0, 0, std::atan2(d.y, d.x) * 57.29578f));
}

void UIOffset::update() {
  auto* raw = getComponent<host::ui::RawImage>();
  if (!raw) return;
  host::Rect r = raw->uvRect();
  r.y -= host::Time::deltaTime();
  raw->setUvRect(r);
}

}  // namespace skyputt
