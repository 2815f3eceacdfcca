/*
 * Describes user-interface state as ordered JSON in two ways. The element dump walks the object
 * hierarchy from a root and records what components hold, one entry per object that has a
 * RectTransform. The text dump starts from the engine's draw list instead, then tests each text's
 * bounds against the screen and its clip, so it follows drawing rather than the hierarchy.
 * Installing the dump section only registers a callback; the list is rebuilt whenever that
 * callback runs.
 */
#include "host/ui/inspect.h"

#include <cmath>

#include "host/automation.h"
#include "host/engine.h"
#include "host/ui/draw_list.h"
#include "host/ui/event_system.h"
#include "host/ui/graphic.h"

namespace host::ui {

namespace {

using Json = nlohmann::ordered_json;

// Rounds for stable, readable dumps.
double r4(float v) {
  return std::round(static_cast<double>(v) * 1e4) / 1e4;
}
Json vec(Vec2 v) {
  return Json::array({r4(v.x), r4(v.y)});
}
Json vec(Vec3 v) {
  return Json::array({r4(v.x), r4(v.y), r4(v.z)});
}
Json vec(Vec4 v) {
  return Json::array({r4(v.x), r4(v.y), r4(v.z), r4(v.w)});
}

// Under visibleOnly an inactive object ends the walk for its whole subtree, so activeSelf is
// enough below the root. A hidden graphic or a missing RectTransform drops only that object's
// entry; its children are still visited.
void collect(GameObject& o, bool visibleOnly, Json& out) {
  if (o.isDestroyed()) return;
  if (visibleOnly && !o.activeSelf()) return;
  bool show = o.getComponent<RectTransform>() != nullptr;
  if (visibleOnly && show)
    if (const Graphic* g = o.getComponent<Graphic>()) show = g->enabled() && g->finalColor().a > 0;
  if (show) out.push_back(describeElement(o));
  for (Transform* c : o.transform().children()) collect(c->gameObject(), visibleOnly, out);
}

}  // namespace

Json describeElement(GameObject& o) {
  Json j;
  j["path"] = o.transform().path();
  j["active"] = o.activeInHierarchy();
  if (RectTransform* rt = o.getComponent<RectTransform>()) {
    j["anchoredPosition"] = vec(rt->anchoredPosition());
    j["size"] = vec(rt->size());
  }
  float z = o.transform().localEulerAngles().z;
  // Shows turns past 180 degrees as negative: 350 becomes -10, while exactly 180 stays.
  if (z > 180) z -= 360;
  j["rotation"] = r4(z);
  j["scale"] = vec(o.transform().localScale());
  if (const Graphic* g = o.getComponent<Graphic>()) {
    j["enabled"] = g->enabled();
    j["color"] = vec(g->color());
  }
  if (const Image* img = o.getComponent<Image>()) {
    // An image without a sprite gives an explicit null, which differs from an object without an
    // Image, where the key is absent.
    j["sprite"] = img->sprite() ? Json(img->sprite()->name) : Json(nullptr);
    if (img->type() == Image::Type::Filled) j["fill"] = r4(img->fillAmount());
  }
  if (const Text* t = o.getComponent<Text>()) j["text"] = t->text();
  if (const Selectable* s = o.getComponent<Selectable>()) j["interactable"] = s->isInteractable();
  return j;
}

Json describeElements(GameObject& root, bool visibleOnly) {
  Json out = Json::array();
  collect(root, visibleOnly, out);
  return out;
}

Json visibleTexts(Engine& engine) {
  Json out = Json::array();
  const float w = static_cast<float>(engine.screen().width());
  const float h = static_cast<float>(engine.screen().height());
  auto overlaps = [](const Rect& a, float x0, float y0, float x1, float y1) {
    // Strict comparisons: bounds that merely touch an edge do not count as overlapping.
    return a.x < x1 && a.x + a.width > x0 && a.y < y1 && a.y + a.height > y0;
  };
  for (const DrawCommand& cmd : buildDrawList(engine)) {
    if (cmd.kind != DrawCommand::Kind::Text || cmd.text.empty() || cmd.lines.empty()) continue;
    if (!overlaps(cmd.bounds, 0, 0, w, h)) continue;
    if (cmd.clip && !overlaps(cmd.bounds, cmd.clip->x, cmd.clip->y, cmd.clip->x + cmd.clip->width,
                              cmd.clip->y + cmd.clip->height))
      continue;
    out.push_back({{"path", cmd.object->transform().path()}, {"text", cmd.text}});
  }
  return out;
}

void installTextsDump(Engine& engine) {
  // The callback keeps this pointer, so the engine must be alive whenever the section is dumped.
  Engine* e = &engine;
  engine.automation().addDumpSection("texts", [e] { return visibleTexts(*e); });
}

}  // namespace host::ui
