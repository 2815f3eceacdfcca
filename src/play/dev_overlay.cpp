/*
 * Puts a full-canvas object with a hidden panel of buttons under the canvas and toggles that panel
 * on F1. The toggling component sits on the outer object, so hiding the panel leaves the key
 * handling active. A button does not hold the game controller: it looks it up when clicked and
 * calls one of its methods.
 */
#include "play/dev_overlay.h"

#include <functional>
#include <string>

#include "host/engine.h"
#include "host/input.h"
#include "host/ui/ui.h"
#include "play/cgame.h"

namespace skyputt {

namespace {

// Rows count from 0 at the top left. A button is 64 high and rows are 76 apart, which leaves 12
// between them; row 2, for example, has its top at -16 - 152 = -168.
void addButton(host::GameObject* panel, const std::string& name, const std::string& label, int row,
               std::function<void(CGame&)> action) {
  host::GameObject* o = host::GameObject::create(name, &panel->transform());
  auto* rect = o->addComponent<host::ui::RectTransform>();
  rect->setAnchors(host::Vec2(0, 1), host::Vec2(0, 1));
  rect->setPivot(host::Vec2(0, 1));
  rect->setSizeDelta(host::Vec2(220, 64));
  rect->setAnchoredPosition(host::Vec2(16, -16 - 76.0f * row));
  o->addComponent<host::ui::Image>()->setColor(host::Vec4(0.1f, 0.1f, 0.12f, 0.8f));
  auto* button = o->addComponent<host::ui::Button>();
  button->onClick.addListener([action] {
    // Looked up at click time, so no pointer is kept here and a click does nothing while there is
    // no controller.
    if (CGame* g = CGame::Instance()) action(*g);
  });
  host::GameObject* t = host::GameObject::create("Label", &o->transform());
  auto* tr = t->addComponent<host::ui::RectTransform>();
  tr->setAnchors(host::Vec2(0, 0), host::Vec2(1, 1));
  tr->setSizeDelta(host::Vec2(0));
  auto* text = t->addComponent<host::ui::Text>();
  text->setText(label);
  text->setFontSize(28);
  text->setColor(host::Vec4(1));
  text->setAlignment(host::ui::TextAnchor::MiddleCenter);
}

}  // namespace

// With a null `canvas` the overlay is created without a parent.
DevOverlay* DevOverlay::build(host::GameObject* canvas) {
  host::GameObject* root =
      host::GameObject::create("DevOverlay", canvas ? &canvas->transform() : nullptr);
  auto* rect = root->addComponent<host::ui::RectTransform>();
  rect->setAnchors(host::Vec2(0), host::Vec2(1));
  rect->setSizeDelta(host::Vec2(0));
  auto* overlay = root->addComponent<DevOverlay>();
  host::GameObject* panel = host::GameObject::create("Panel", &root->transform());
  auto* pr = panel->addComponent<host::ui::RectTransform>();
  pr->setAnchors(host::Vec2(0), host::Vec2(1));
  pr->setSizeDelta(host::Vec2(0));
  addButton(panel, "Reset", "Reset course", 0, [](CGame& g) { g.ButtonReset(); });
  addButton(panel, "NextStage", "Next stage", 1, [](CGame& g) { g.nextStage(); });
  addButton(panel, "Retry", "Retry", 2, [](CGame& g) { g.retry(); });
  // The computer opponent of a race replays at a chosen difficulty.
  addButton(panel, "AiEasy", "AI easy", 3, [](CGame& g) { g.setDifficulty(0); });
  addButton(panel, "AiNomal", "AI normal", 4, [](CGame& g) { g.setDifficulty(1); });
  addButton(panel, "AiMaster", "AI master", 5, [](CGame& g) { g.setDifficulty(2); });
  panel->setActive(false);
  overlay->panel_ = panel;
  return overlay;
}

// A null panel_, as before build() has set it, counts as hidden, and setShown() then does nothing.
bool DevOverlay::shown() const {
  return panel_ && panel_->activeSelf();
}

void DevOverlay::setShown(bool on) {
  if (panel_) panel_->setActive(on);
}

void DevOverlay::update() {
  if (engine().input().keyDown(host::Key::F1)) setShown(!shown());
}

}  // namespace skyputt
