#include "ui/main_scene.h"

#include <algorithm>

#include "core/def.h"
#include "core/game_manager.h"
#include "host/automation.h"
#include "host/engine.h"
#include "host/resources.h"
#include "host/ui/event_system.h"
#include "host/ui/graphic.h"
#include "host/ui/rect_transform.h"
#include "host/ui/sprite.h"
#include "profile/player_info.h"
#include "ui/home_pictures.h"
#include "ui/shop_popup.h"
#include "ui/ui_manager.h"
#include "ui/ui_root.h"
#include "ui/ui_stage_select.h"
#include "ui/xml_localization.h"
#include "ui/cnumber.h"

namespace skyputt {

namespace {

using host::Vec2;
using host::Vec4;

// Text on light panels.
const Vec4 kInk{0.12f, 0.15f, 0.25f, 1};

// Pictures whose native size matters before any art is registered: the stage buttons.
void registerHomePictures(host::Engine& engine) {
  home::ensureSprite(engine, "ui/home/stage_lock", Vec2(130));
  home::ensureSprite(engine, "ui/home/stage_open_0", Vec2(160));
  for (int i = 1; i < 4; ++i)
    home::ensureSprite(engine, "ui/home/stage_open_" + std::to_string(i), Vec2(140));
}

}  // namespace

namespace home {

const std::string& byLanguage(const std::string& code, const std::string& ko, const std::string& en,
                              const std::string& ja) {
  if (code == "ko") return ko;
  if (code == "ja") return ja;
  return en;
}

void ensureSprite(host::Engine& engine, const std::string& name, Vec2 size) {
  auto& registry = host::ui::SpriteRegistry::of(engine);
  if (registry.find(name)) return;
  host::ui::Sprite s;
  s.name = name;
  s.size = size;
  registry.add(s);
}

host::GameObject* element(const std::string& name, host::GameObject* parent, Vec2 size, Vec2 anchor,
                          Vec2 pos, Vec2 pivot) {
  host::GameObject* o = host::ui::createElement(name, parent, size);
  host::ui::RectTransform& rt = host::ui::rectOf(*o);
  rt.setAnchors(anchor, anchor);
  rt.setPivot(pivot);
  rt.setAnchoredPosition(pos);
  return o;
}

void LocalizedText::onEnable() {
  // Reading the language fetches it on first use, which selects the table's column.
  if (GameManager* gm = GameManager::Instance()) gm->myLanguage();
  if (_text) _text->setText(XmlLocalization::GetValue(_id));
}

host::ui::Text* caption(host::GameObject* parent, int id, int fontSize) {
  host::GameObject* o = host::ui::createElement("Caption", parent);
  host::ui::rectOf(*o).stretchToParent();
  auto* t = o->addComponent<host::ui::Text>();
  t->setFontSize(fontSize);
  t->setAlignment(host::ui::TextAnchor::MiddleCenter);
  t->setRaycastTarget(false);
  // Captions in long languages shrink to stay inside their button (with a little margin).
  t->setBestFit(true, fontSize / 2);
  host::ui::rectOf(*o).setSizeDelta(host::Vec2(-16, 0));
  localize(t, id);
  return t;
}

namespace {
// Whether `t` fits its rectangle at `size`, wrapped at word gaps into as many lines as it has
// words at most (so no word is split).
bool fitsWrapped(host::ui::Text& t, int size) {
  t.setFontSize(size);
  const host::ui::TextLayout l = t.layout();
  const host::Vec2 box = host::ui::rectOf(t.gameObject()).size();
  const std::string& s = t.text();
  const std::size_t words = 1 + static_cast<std::size_t>(std::count(s.begin(), s.end(), ' '));
  return l.size.x <= box.x + 0.5f && l.size.y <= box.y + 0.5f && l.lines.size() <= words;
}
}  // namespace

void CaptionRow::lateUpdate() {
  std::string now;
  for (host::ui::Text* t : texts)
    if (t) now += t->text() + '\n';
  if (now == shown_) return;
  shown_ = now;
  // The largest size at which every caption fits, a long one on two lines rather than tiny.
  int size = fontSize;
  for (host::ui::Text* t : texts) {
    if (!t) continue;
    t->setBestFit(false);
    while (size > fontSize / 2 && !fitsWrapped(*t, size)) --size;
  }
  for (host::ui::Text* t : texts)
    if (t) t->setFontSize(size);
}

void localize(host::ui::Text* text, int id) {
  auto* l = text->gameObject().addComponent<LocalizedText>();
  l->_id = id;
  l->_text = text;
  text->setText(XmlLocalization::GetValue(id));
}

host::ui::Image* picture(host::GameObject* o, const std::string& sprite, bool raycast) {
  auto* img = o->addComponent<host::ui::Image>();
  if (!sprite.empty()) {
    ensureSprite(o->engine(), sprite, host::ui::rectOf(*o).sizeDelta());
    img->setSpriteByName(sprite);
    // Panels drawn with borders stretch by their middle.
    if (const auto& sp = img->sprite(); sp && sp->border != Vec4(0))
      img->setType(host::ui::Image::Type::Sliced);
  }
  img->setRaycastTarget(raycast);
  return img;
}

host::GameObject* button(const std::string& name, host::GameObject* parent, Vec2 size, Vec2 anchor,
                         Vec2 pos, const std::string& sprite, std::function<void()> onClick) {
  host::GameObject* o = element(name, parent, size, anchor, pos);
  picture(o, sprite, true);
  auto* b = o->addComponent<host::ui::Button>();
  b->onClick.addListener(std::move(onClick));
  return o;
}

host::ui::Text* label(const std::string& name, host::GameObject* parent, Vec2 size, Vec2 anchor,
                      Vec2 pos, int fontSize, host::ui::TextAnchor align) {
  host::GameObject* o = element(name, parent, size, anchor, pos);
  auto* t = o->addComponent<host::ui::Text>();
  t->setFontSize(fontSize);
  t->setAlignment(align);
  t->setRaycastTarget(false);
  t->setColor(kInk);
  return t;
}

CNumber* numberRow(const std::string& name, host::GameObject* parent, Vec2 anchor, Vec2 pos) {
  host::GameObject* o = element(name, parent, Vec2(CNumber::kFontWidth, 30), anchor, pos);
  return o->addComponent<CNumber>();
}

}  // namespace home

void buildMainScene(host::Engine& engine) {
  generateHomePictures(engine);
  registerHomePictures(engine);
  if (!engine.resources().hasTemplate(CNumber::kDigitTemplate))
    CNumber::registerDigitTemplate(engine.resources());
  UiRoot root = createUiRoot();
  UIStageSelect::build(root.screens);
}

void registerMainScene(host::Engine& engine) {
  engine.scenes().registerScene(Def::SCENE_MAIN, [](host::Engine& e) { buildMainScene(e); });
  ShopPopup::registerTemplate(engine.resources());
  host::Automation& a = engine.automation();
  a.addDumpSection("stageSelect", [] {
    UIManager* m = UIManager::InstanceIfExists();
    auto* s = m ? dynamic_cast<UIStageSelect*>(m->find(Def::UI_STAGESELECT)) : nullptr;
    return s ? s->dumpJson() : host::Automation::Json::object();
  });
  a.addDumpSection("shop", [] {
    UIManager* m = UIManager::InstanceIfExists();
    auto* s = m ? dynamic_cast<ShopPopup*>(m->find(Def::POPUP_SHOP)) : nullptr;
    return s ? s->dumpJson() : host::Automation::Json::object();
  });
}

}  // namespace skyputt
