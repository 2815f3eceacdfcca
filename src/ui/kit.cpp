/*
 * Builds interface elements in layers: element() places a rectangle, image() and picture() give it
 * a sprite, and the button and label functions add a click listener or a text on top. Sprites come
 * from the engine's registry by name, so elements that name the same picture share one handle.
 * Localized text passes through localize(), which attaches a component that reads the table again
 * whenever the element is enabled; setCaption() later changes the row that component uses.
 * CaptionRow works after the others, replacing the individual shrinking of several captions with
 * one common size.
 */
#include "ui/kit.h"

#include <algorithm>

#include "bridge/adapter.h"
#include "core/def.h"
#include "core/game_manager.h"
#include "host/engine.h"
#include "ui/cnumber.h"
#include "ui/xml_localization.h"

namespace skyputt::kit {

using host::GameObject;
using host::Vec2;
using host::Vec4;

// ---- elements and pictures ----

GameObject* element(const std::string& name, GameObject* parent, Vec2 size, Vec2 anchor, Vec2 pos,
                    Vec2 pivot) {
  // Both anchors are the same point, so the element does not stretch with its parent and its
  // sizeDelta is its real size. picture() reads that value as the size of a picture it has to
  // register.
  GameObject* o = host::ui::createElement(name, parent, size);
  host::ui::RectTransform& rt = host::ui::rectOf(*o);
  rt.setAnchors(anchor, anchor);
  rt.setPivot(pivot);
  rt.setAnchoredPosition(pos);
  return o;
}

// A name already in the registry wins and `size` is then ignored, so the first registration fixes
// the size. A picture asked for at 130 and later at 100 is the same handle, still 130.
host::ui::SpritePtr sprite(host::Engine& engine, const std::string& name, Vec2 size) {
  auto& registry = host::ui::SpriteRegistry::of(engine);
  if (auto s = registry.find(name)) return s;
  host::ui::Sprite s;
  s.name = name;
  s.size = size;
  return registry.add(s);
}

host::ui::SpritePtr sprite(const std::string& name, Vec2 size) {
  return sprite(host::Engine::current(), name, size);
}

host::ui::Image* image(GameObject* o, host::ui::SpritePtr s, bool raycast) {
  auto* img = o->addComponent<host::ui::Image>();
  img->setType(host::ui::Image::Type::Sliced);
  img->setSprite(std::move(s));
  img->setRaycastTarget(raycast);
  return img;
}

host::ui::Image* picture(GameObject* o, const std::string& name, bool raycast) {
  auto* img = o->addComponent<host::ui::Image>();
  // With an empty name the image gets no sprite and nothing is added to the registry.
  if (!name.empty()) {
    img->setSprite(sprite(o->engine(), name, host::ui::rectOf(*o).sizeDelta()));
    // Panels drawn with borders stretch by their middle.
    if (const auto& sp = img->sprite(); sp && sp->border != Vec4(0))
      img->setType(host::ui::Image::Type::Sliced);
  }
  img->setRaycastTarget(raycast);
  return img;
}

// ---- buttons and labels ----

GameObject* button(const std::string& name, GameObject* parent, Vec2 size, Vec2 anchor, Vec2 pos,
                   const std::string& sprite, std::function<void()> onClick) {
  GameObject* o = element(name, parent, size, anchor, pos);
  picture(o, sprite, true);
  auto* b = o->addComponent<host::ui::Button>();
  b->onClick.addListener(std::move(onClick));
  return o;
}

host::ui::Button* button(const std::string& name, GameObject* parent, Vec2 size, Vec2 pos,
                         host::ui::SpritePtr s, std::function<void()> onClick) {
  GameObject* o = element(name, parent, size, Vec2(0.5f), pos);
  image(o, std::move(s), true);
  auto* b = o->addComponent<host::ui::Button>();
  b->onClick.addListener(std::move(onClick));
  return b;
}

host::ui::Text* label(const std::string& name, GameObject* parent, Vec2 size, Vec2 anchor, Vec2 pos,
                      int fontSize, host::ui::TextAnchor align) {
  GameObject* o = element(name, parent, size, anchor, pos);
  auto* t = o->addComponent<host::ui::Text>();
  t->setFontSize(fontSize);
  t->setAlignment(align);
  t->setRaycastTarget(false);
  return t;
}

host::ui::Text* label(const std::string& name, GameObject* parent, Vec2 size, Vec2 pos,
                      int fontSize) {
  return label(name, parent, size, Vec2(0.5f), pos, fontSize, host::ui::TextAnchor::MiddleCenter);
}

// The colour is set after label() returns, so the alignment and the ignored touches stay the same
// as for a white label.
host::ui::Text* panelLabel(const std::string& name, GameObject* parent, Vec2 size, Vec2 anchor,
                           Vec2 pos, int fontSize, host::ui::TextAnchor align) {
  host::ui::Text* t = label(name, parent, size, anchor, pos, fontSize, align);
  t->setColor(kPanelInk);
  return t;
}

CNumber* numberRow(const std::string& name, GameObject* parent, Vec2 anchor, Vec2 pos) {
  GameObject* o = element(name, parent, Vec2(CNumber::kFontWidth, 30), anchor, pos);
  return o->addComponent<CNumber>();
}

host::ui::Image* backdrop(GameObject* parent, Vec4 colour) {
  GameObject* o = host::ui::createElement("Backdrop", parent);
  host::ui::rectOf(*o).stretchToParent();
  auto* img = o->addComponent<host::ui::Image>();
  img->setColor(colour);
  return img;  // a raycast target: touches stop at the popup
}

// ---- localized text ----

void LocalizedText::onEnable() {
  // Reading the language fetches it on first use, which selects the table's column.
  if (GameManager* gm = GameManager::Instance()) gm->myLanguage();
  if (_text) _text->setText(XmlLocalization::GetValue(_id));
}

namespace {
// Whether `t` fits its rectangle at `size`, wrapped at word gaps into as many lines as it has
// words at most (so no word is split).
bool fitsWrapped(host::ui::Text& t, int size) {
  // Measuring changes the text: it is left at the tried size whether it fits or not, so the caller
  // has to set the final size afterwards.
  t.setFontSize(size);
  const host::ui::TextLayout l = t.layout();
  const Vec2 box = host::ui::rectOf(t.gameObject()).size();
  const std::string& s = t.text();
  // Words are counted as spaces plus one. "Free gold" may take two lines; a third would mean that
  // a word was broken, so that size is rejected even when the block fits the box.
  const std::size_t words = 1 + static_cast<std::size_t>(std::count(s.begin(), s.end(), ' '));
  return l.size.x <= box.x + 0.5f && l.size.y <= box.y + 0.5f && l.lines.size() <= words;
}
}  // namespace

// Runs each frame but refits only when some caption's text differs from the last fit, such as
// after a language change. The line break added after each text keeps "ab", "c" distinct from "a",
// "bc".
void CaptionRow::lateUpdate() {
  std::string now;
  for (host::ui::Text* t : texts)
    if (t) now += t->text() + '\n';
  if (now == shown_) return;
  shown_ = now;
  // The largest size at which every caption fits, a long one on two lines rather than tiny.
  int size = fontSize;
  // `size` carries over from one caption to the next and can only go down. From 30, if the first
  // fits at 26 and the second at 22, the row ends at 22. The search stops at half of fontSize, 15
  // here, even if a caption still does not fit.
  for (host::ui::Text* t : texts) {
    if (!t) continue;
    // Best fit, which caption() turns on, would let this text choose its own size again and undo
    // the common one.
    t->setBestFit(false);
    while (size > fontSize / 2 && !fitsWrapped(*t, size)) --size;
  }
  // A second pass is needed because captions measured early were left at sizes larger than the
  // final one.
  for (host::ui::Text* t : texts)
    if (t) t->setFontSize(size);
}

// The component's fields are filled only after addComponent returns, and onEnable skips a null
// _text, so the text is also written here directly.
void localize(host::ui::Text* text, int id) {
  auto* l = text->gameObject().addComponent<LocalizedText>();
  l->_id = id;
  l->_text = text;
  text->setText(XmlLocalization::GetValue(id));
}

host::ui::Text* caption(GameObject* parent, int id, int fontSize) {
  GameObject* o = host::ui::createElement("Caption", parent);
  host::ui::rectOf(*o).stretchToParent();
  auto* t = o->addComponent<host::ui::Text>();
  t->setFontSize(fontSize);
  t->setAlignment(host::ui::TextAnchor::MiddleCenter);
  t->setRaycastTarget(false);
  // Captions in long languages shrink to stay inside their button (with a little margin).
  t->setBestFit(true, fontSize / 2);
  // The rectangle is stretched to its parent, so sizeDelta is a difference: the caption is 16
  // units narrower than the parent and equally high.
  host::ui::rectOf(*o).setSizeDelta(Vec2(-16, 0));
  localize(t, id);
  return t;
}

// Positions are measured from the button's centre. For a 300 by 100 button the icon takes 100, the
// word gets 300 - 100 - 14 = 186, and its centre lies at 100 + 93 - 150 = 43. It then spans -50 to
// 136, ending 14 short of the right edge at 150.
host::ui::Text* caption(host::ui::Button* button, Vec2 size, int textId, int fontSize) {
  const float left = size.y;  // the icon's square
  const float width = size.x - left - 14;
  host::ui::Text* t = label("Caption", &button->gameObject(), Vec2(width, size.y - 10),
                            Vec2(left + width * 0.5f - size.x * 0.5f, 0), fontSize);
  t->setBestFit(true, 14);
  localize(t, textId);
  return t;
}

void setCaption(host::ui::Text* text, int textId) {
  if (!text) return;
  // The component's row must change along with the text, or the next enabling would bring the old
  // word back.
  if (auto* l = text->gameObject().getComponent<LocalizedText>()) l->_id = textId;
  text->setText(XmlLocalization::GetValue(textId));
}

// ---- by language ----

std::string languageSet() {
  const std::string& l = GameManager::Instance()->myLanguage();
  return l == "ko" || l == "ja" ? l : "en";
}

LanguageSprites languageSprites(const std::string& base, Vec2 size) {
  return {sprite(base + "_en", size), sprite(base + "_ko", size), sprite(base + "_ja", size)};
}

// ---- showing, scenes and templates ----

void show(GameObject* o, bool on) {
  if (o) o->setActive(on);
}

// Reads the object's own flag, so an object switched on under an inactive parent still counts as
// shown.
bool shown(const GameObject* o) {
  return o && o->activeSelf();
}

// The name is taken by value because the sequence goes on after the caller has returned. The wait
// runs on scaled time, so a caller that has frozen the game must restore the time scale first.
host::Sequence adThenChangeScene(std::string sceneName) {
  Adapter::Instance()->send(MESSAGE::SHOW_ADMOB_INTER);
  co_await host::seconds(Def::INTERSTIAL_DELAY);
  UIManager::Instance()->changeScene(sceneName);
}

}  // namespace skyputt::kit
