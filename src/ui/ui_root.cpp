/*
 * Creates the canvas that holds the interface, with one layer for screens and one for popups, and
 * offers small views for reading and changing its layout. createUiRoot sets up the scaler, canvas
 * and safe area in that order, fixes the final size, and only then adds the layers.
 */
#include "ui/ui_root.h"

#include "host/ui/event_system.h"

namespace skyputt {

host::Vec2 UICanvasScalerView::referenceResolution() const {
  auto* s = getComponent<host::ui::CanvasScaler>();
  return s ? s->referenceResolution : host::Vec2(0);
}

void UICanvasScalerView::setReferenceResolution(host::Vec2 r) {
  auto* s = getComponent<host::ui::CanvasScaler>();
  if (!s) return;
  s->referenceResolution = r;
  // Lays out at once, so a rectSize() read straight afterwards already reflects the new reference.
  if (auto* c = getComponent<host::ui::Canvas>()) c->updateLayout(true);
}

host::Vec2 UICanvasScalerView::rectSize() const {
  if (auto* c = getComponent<host::ui::Canvas>()) return c->canvasSize();
  return host::ui::rectOf(gameObject()).size();
}

host::Vec2 UIRectView::offsetMin() const {
  return host::ui::rectOf(gameObject()).offsetMin();
}
host::Vec2 UIRectView::offsetMax() const {
  return host::ui::rectOf(gameObject()).offsetMax();
}
void UIRectView::setOffsetMin(host::Vec2 v) {
  host::ui::rectOf(gameObject()).setOffsetMin(v);
}
void UIRectView::setOffsetMax(host::Vec2 v) {
  host::ui::rectOf(gameObject()).setOffsetMax(v);
}

UiRoot createUiRoot(const std::string& name) {
  UiRoot root;
  host::GameObject* canvas = host::GameObject::create(name);
  host::ui::rectOf(*canvas);
  auto* scaler = canvas->addComponent<host::ui::CanvasScaler>();
  scaler->uiScaleMode = host::ui::CanvasScaler::ScaleMode::ScaleWithScreenSize;
  scaler->referenceResolution = host::Vec2(720, 1280);
  scaler->matchWidthOrHeight = 0;
  canvas->addComponent<host::ui::Canvas>();
  auto* view = canvas->addComponent<UICanvasScalerView>();
  auto* safe = canvas->addComponent<UISafearea>();
  safe->_canvasScaler = view;
  // The safe area adapts the reference to the screen's aspect; lay the canvas out again now so
  // everything built below sees the final canvas size.
  safe->setScaleCanvas();
  canvas->getComponent<host::ui::Canvas>()->updateLayout(true);
  // Read after the forced layout; earlier it would hold the size from before the safe area's
  // change.
  UISafearea::_sizeDelta = view->rectSize();

  root.canvas = canvas;
  root.screens = host::ui::createElement("UIScreen", canvas);
  host::ui::rectOf(*root.screens).stretchToParent();
  // UIManager::loadFromResources finds both layers by these names, so they must stay the same
  // there and here. The popup layer comes second to lie over the screens.
  root.popups = host::ui::createElement("UIPopup", canvas);
  host::ui::rectOf(*root.popups).stretchToParent();
  host::ui::EventSystem::ensure();
  return root;
}

}  // namespace skyputt
