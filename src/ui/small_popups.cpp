#include "ui/small_popups.h"

#include "bridge/adapter.h"
#include "core/def.h"
#include "core/game_manager.h"
#include "host/clock.h"
#include "host/engine.h"
#include "host/resources.h"
#include "host/time.h"
#include "profile/player_info.h"
#include "ui/main_scene.h"
#include "ui/sound_manager.h"
#include "ui/ui_manager.h"
#include "ui/ui_safearea.h"
#include "ui/xml_localization.h"

namespace skyputt {

using host::GameObject;
using host::Vec2;
using host::Vec3;
using host::Vec4;

namespace popupkit {

GameObject* element(const std::string& name, GameObject* parent, Vec2 size, Vec2 anchor, Vec2 pos,
                    Vec2 pivot) {
  GameObject* o = host::ui::createElement(name, parent, size);
  host::ui::RectTransform& rt = host::ui::rectOf(*o);
  rt.setAnchors(anchor, anchor);
  rt.setPivot(pivot);
  rt.setAnchoredPosition(pos);
  return o;
}

host::ui::SpritePtr sprite(const std::string& name, Vec2 size) {
  auto& reg = host::ui::SpriteRegistry::of(host::Engine::current());
  if (auto s = reg.find(name)) return s;
  host::ui::Sprite s;
  s.name = name;
  s.size = size;
  return reg.add(s);
}

host::ui::Image* image(GameObject* o, host::ui::SpritePtr s, bool raycast) {
  auto* img = o->addComponent<host::ui::Image>();
  // Nine-sliced: a window or panel picture keeps its rounded corners and an even rim at any
  // size (stretched whole, its corners squash and the fill shows past a thinned rim). A picture
  // without slice borders is drawn whole either way.
  img->setType(host::ui::Image::Type::Sliced);
  img->setSprite(std::move(s));
  img->setRaycastTarget(raycast);
  return img;
}

host::ui::Button* button(const std::string& name, GameObject* parent, Vec2 size, Vec2 pos,
                         host::ui::SpritePtr s, std::function<void()> onClick) {
  GameObject* o = element(name, parent, size, Vec2(0.5f), pos);
  image(o, std::move(s), true);
  auto* b = o->addComponent<host::ui::Button>();
  b->onClick.addListener(std::move(onClick));
  return b;
}

host::ui::Text* label(const std::string& name, GameObject* parent, Vec2 size, Vec2 pos,
                      int fontSize) {
  GameObject* o = element(name, parent, size, Vec2(0.5f), pos);
  auto* t = o->addComponent<host::ui::Text>();
  t->setFontSize(fontSize);
  t->setAlignment(host::ui::TextAnchor::MiddleCenter);
  t->setRaycastTarget(false);
  return t;
}

host::ui::Text* caption(host::ui::Button* button, Vec2 size, int textId, int fontSize) {
  const float left = size.y;  // the icon's square
  const float width = size.x - left - 14;
  host::ui::Text* t = label("Caption", &button->gameObject(), Vec2(width, size.y - 10),
                            Vec2(left + width * 0.5f - size.x * 0.5f, 0), fontSize);
  t->setBestFit(true, 14);
  home::localize(t, textId);
  return t;
}

void setCaption(host::ui::Text* text, int textId) {
  if (!text) return;
  if (auto* l = text->gameObject().getComponent<home::LocalizedText>()) l->_id = textId;
  text->setText(XmlLocalization::GetValue(textId));
}

host::ui::Image* backdrop(GameObject* parent, Vec4 colour) {
  GameObject* o = host::ui::createElement("Backdrop", parent);
  host::ui::rectOf(*o).stretchToParent();
  auto* img = o->addComponent<host::ui::Image>();
  img->setColor(colour);
  return img;  // a raycast target: touches stop at the popup
}

std::string languageSet() {
  const std::string& l = GameManager::Instance()->myLanguage();
  return l == "ko" || l == "ja" ? l : "en";
}

LanguageSprites languageSprites(const std::string& base, Vec2 size) {
  return {sprite(base + "_en", size), sprite(base + "_ko", size), sprite(base + "_ja", size)};
}

void show(GameObject* o, bool on) {
  if (o) o->setActive(on);
}

bool shown(const GameObject* o) {
  return o && o->activeSelf();
}

host::Sequence adThenChangeScene(std::string sceneName) {
  Adapter::Instance()->send(MESSAGE::SHOW_ADMOB_INTER);
  co_await host::seconds(Def::INTERSTIAL_DELAY);
  UIManager::Instance()->changeScene(sceneName);
}

}  // namespace popupkit

namespace {

// Rows of the localization table for the buttons' words.
constexpr int kTextMoreGames = 213, kTextNotNow = 214, kTextRate = 215, kTextQuit = 216, kTextCancel = 217;

void playButton(const UIScreen& s) {
  SoundManager::PlaySound(s._soundButton, 1);
}

// A window in the middle of the popup over a dimmed backdrop.
GameObject* window(GameObject& root, Vec2 size) {
  popupkit::backdrop(&root, Vec4(0, 0, 0, 0.6f));
  GameObject* w = popupkit::element("Window", &root, size);
  popupkit::image(w, popupkit::sprite("ui/popup/window", size), true);
  return w;
}

// Text on the white window: dark ink, since labels are white by default.
host::ui::Text* inkLabel(const std::string& name, GameObject* parent, Vec2 size, Vec2 pos,
                         int fontSize) {
  host::ui::Text* t = popupkit::label(name, parent, size, pos, fontSize);
  t->setColor(popupkit::kInk);
  return t;
}

}  // namespace

// ---- AttendancePopup ---------------------------------------------------------------------------

void AttendancePopup::build(GameObject& root) {
  _soundButton = popupkit::kButtonClip;
  GameObject* w = window(root, Vec2(560, 620));
  // The backdrop by language sits inside the window's rim.
  const Vec2 backSize(520, 580);
  _imgBack = popupkit::image(popupkit::element("Back", w, backSize), nullptr);
  auto back = popupkit::languageSprites("ui/popup/attendance_back", backSize);
  _sprBack_en = back.en;
  _sprBack_ko = back.ko;
  _sprBack_ja = back.ja;
  const Vec4 brown(0.45f, 0.27f, 0.06f, 1);  // reads well on the warm backdrop
  _textTitle = popupkit::label("Title", w, Vec2(500, 80), Vec2(0, 220), 44);
  _textTitle->setColor(brown);
  GameObject* light = popupkit::element("Light", w, Vec2(300), Vec2(0.5f), Vec2(0, 40));
  popupkit::image(light, popupkit::sprite("ui/popup/light", Vec2(300)));
  _light = &host::ui::rectOf(*light);
  popupkit::image(popupkit::element("Gold", w, Vec2(120), Vec2(0.5f), Vec2(0, 40)),
                  popupkit::sprite("ui/popup/gold_big", Vec2(120)));
  host::ui::Text* amount = popupkit::label("GoldText", w, Vec2(300, 60), Vec2(0, -100), 44);
  amount->setText("+" + std::to_string(kGiftGold));
  amount->setColor(brown);
  popupkit::button("CloseButton", w, Vec2(220, 80), Vec2(0, -240),
                   popupkit::sprite("ui/popup/ok", Vec2(220, 80)), [this] { close(); });
}

int AttendancePopup::readDayKey(int stored) {
  if (stored >= kFirstNewKey || stored <= 0) return stored;
  int year = (stored - 1) / 365;
  int day = stored - year * 365;  // 1..365
  const int before = year - 1;
  const bool beforeLeap = (before % 4 == 0 && before % 100 != 0) || before % 400 == 0;
  if (day == 1 && beforeLeap) {
    year = before;
    day = 366;
  }
  return dayKey(year, day);
}

void AttendancePopup::onEnable() {
  if (_imgBack) _imgBack->setSprite(popupkit::byLanguage(_sprBack_en, _sprBack_ko, _sprBack_ja));
  if (_textTitle) _textTitle->setText(XmlLocalization::GetValue(kTitleRow));
  PlayerInfo* p = PlayerInfo::Instance();
  const host::LocalDateTime now = engine().clock().now(host::Time::unscaledTime());
  p->attendanceDay(dayKey(now.year, now.dayOfYear));
  p->gold(p->gold() + kGiftGold);
  p->SaveProgress();
  startSequence(turnLight());
}

host::Sequence AttendancePopup::turnLight() {
  lightAngle = 0;
  for (;;) {
    lightAngle -= speed * host::Time::deltaTime();
    if (_light) _light->transform().setLocalEulerAngles(Vec3(0, 0, lightAngle));
    co_await host::nextFrame();
  }
}

bool AttendancePopup::backkey() {
  close();
  return true;
}

// ---- RewardPopup -------------------------------------------------------------------------------

void RewardPopup::build(GameObject& root) {
  _soundButton = popupkit::kButtonClip;
  GameObject* w = window(root, Vec2(560, 560));
  _textTitle = inkLabel("Title", w, Vec2(520, 80), Vec2(0, 200), 40);
  GameObject* light = popupkit::element("Light", w, Vec2(300), Vec2(0.5f), Vec2(0, 20));
  _imgLight = popupkit::image(light, popupkit::sprite("ui/popup/light", Vec2(300)));
  _gold = popupkit::element("Gold", w, Vec2(120), Vec2(0.5f), Vec2(0, 30));
  popupkit::image(_gold, popupkit::sprite("ui/popup/gold_big", Vec2(120)));
  _textGold = inkLabel("GoldText", w, Vec2(300, 60), Vec2(0, -80), 44);
  _textFail = inkLabel("FailText", w, Vec2(500, 160), Vec2(0, 10), 30);
  popupkit::button("CloseButton", w, Vec2(220, 80), Vec2(0, -210),
                   popupkit::sprite("ui/popup/ok", Vec2(220, 80)), [this] { closePopup(); });
}

void RewardPopup::onEnable() {
  GameManager* gm = GameManager::Instance();
  if (gm->_rewardGold <= 0) {
    if (_textTitle) _textTitle->setText(XmlLocalization::GetValue(43));
    if (_textFail) _textFail->setText(XmlLocalization::GetValue(41));
    popupkit::show(_imgLight, false);
    popupkit::show(_gold, false);
    popupkit::show(_textGold, false);
    popupkit::show(_textFail, true);
  } else {
    if (_textTitle) _textTitle->setText(XmlLocalization::GetValue(42));
    popupkit::show(_gold, true);
    if (_textGold) _textGold->setText(std::to_string(gm->_rewardGold));
    popupkit::show(_textGold, true);
    popupkit::show(_imgLight, true);
    popupkit::show(_textFail, false);
    startSequence(turnLight());
  }
  gm->_rewardGold = 0;
}

host::Sequence RewardPopup::turnLight() {
  for (;;) {
    if (_imgLight) {
      host::Transform& t = _imgLight->transform();
      t.setLocalEulerAngles(t.localEulerAngles() + Vec3(0, 0, 10 * host::Time::deltaTime()));
    }
    co_await host::nextFrame();
  }
}

void RewardPopup::closePopup() {
  PlayerInfo::Instance()->SaveProgress();
  close();
}

// ---- ReviewPopup -------------------------------------------------------------------------------

void ReviewPopup::build(GameObject& root) {
  _soundButton = popupkit::kButtonClip;
  GameObject* w = window(root, Vec2(580, 480));
  _textReview = inkLabel("ReviewText", w, Vec2(520, 240), Vec2(0, 60), 32);
  const Vec2 size(220, 80);
  popupkit::caption(popupkit::button("ReviewButton", w, size, Vec2(-120, -170),
                                     popupkit::sprite("ui/popup/review_ok", size), [this] { onReview(); }),
                    size, kTextRate);
  popupkit::caption(popupkit::button("CloseButton", w, size, Vec2(120, -170),
                                     popupkit::sprite("ui/popup/review_later", size), [this] { closeReview(); }),
                    size, kTextNotNow);
}

void ReviewPopup::onEnable() {
  if (_textReview) _textReview->setText(XmlLocalization::GetValue(27));
}

void ReviewPopup::onReview() {
  playButton(*this);
  PlayerInfo* p = PlayerInfo::Instance();
  p->isReview(true);
  Adapter::Instance()->send(MESSAGE::REVIEW, Def::PACKAGE_NAME);
  p->SaveProgress();
  UIManager::Instance()->showPopup(Def::POPUP_GAMEOVER, 0, true);
}

void ReviewPopup::closeReview() {
  playButton(*this);
  UIManager::Instance()->showPopup(Def::POPUP_GAMEOVER, 0, true);
}

bool ReviewPopup::backkey() {
  closeReview();
  return true;
}

// ---- QuitPopup ---------------------------------------------------------------------------------

void QuitPopup::build(GameObject& root) {
  _soundButton = popupkit::kButtonClip;
  GameObject* w = window(root, Vec2(560, 520));
  w->addComponent<AdSpace>()->band = AdSpace::Band::Middle;  // the middle ad shows over this popup
  _textTitle = inkLabel("Title", w, Vec2(500, 100), Vec2(0, 175), 36);
  const Vec2 size(360, 80);
  auto row = [&](const char* name, float y, const char* picture, int textId, std::function<void()> fn) {
    popupkit::caption(popupkit::button(name, w, size, Vec2(0, y), popupkit::sprite(picture, size), std::move(fn)),
                      size, textId);
  };
  row("QuitButton", 55, "ui/popup/quit", kTextQuit, [this] { quit(); });
  row("MoreButton", -50, "ui/popup/more", kTextMoreGames, [this] { more(); });
  row("CancelButton", -155, "ui/popup/cancel", kTextCancel, [this] { close(); });
}

void QuitPopup::onEnable() {
  if (_textTitle) _textTitle->setText(XmlLocalization::GetValue(26));
  Adapter::Instance()->send(MESSAGE::SHOW_ADMOB_MIDDLE);
}

void QuitPopup::onDisable() {
  Adapter::Instance()->send(MESSAGE::HIDE_ADMOB_MIDDLE);
}

void QuitPopup::quit() {
  playButton(*this);
  engine().quit();
}

void QuitPopup::more() {
  playButton(*this);
  if (isMoreViewOk && isMoreViewOk())
    changeScene(Def::SCENE_MORE);
  else
    Adapter::Instance()->send(MESSAGE::MOREGAMES_DEV);
}

bool QuitPopup::backkey() {
  close();
  return true;
}

// ---- AlertPopup --------------------------------------------------------------------------------

void AlertPopup::build(GameObject& root) {
  _soundButton = popupkit::kButtonClip;
  GameObject* w = window(root, Vec2(580, 400));
  _text = inkLabel("Text", w, Vec2(520, 200), Vec2(0, 50), 32);
  popupkit::button("CancelButton", w, Vec2(220, 80), Vec2(0, -130),
                   popupkit::sprite("ui/popup/ok", Vec2(220, 80)), [this] { cancel(); });
}

void AlertPopup::setExtraValue(int extraValue) {
  _type = static_cast<ALERT_TYPE>(extraValue);
  if (_type == ALERT_TYPE::GAMECENTER_REQUIRED) {
    if (_text) _text->setText(XmlLocalization::GetValue(38));
  } else if (_type == ALERT_TYPE::NETWORK_DISCONNECT) {
    if (_text) _text->setText(XmlLocalization::GetValue(35));
    host::Time::setTimeScale(0);
  }
}

void AlertPopup::cancel() {
  backkey();
}

bool AlertPopup::backkey() {
  if (_type == ALERT_TYPE::GAMECENTER_REQUIRED) {
    close();
  } else if (_type == ALERT_TYPE::NETWORK_DISCONNECT) {
    playButton(*this);
    host::Time::setTimeScale(1);
    PlayerInfo* p = PlayerInfo::Instance();
    p->loseCount(p->loseCount() + 1);
    changeScene(Def::SCENE_MAIN);
  } else {
    playButton(*this);
  }
  return true;
}

// ---- MessagePopup ------------------------------------------------------------------------------

void MessagePopup::build(GameObject& root) {
  _soundButton = popupkit::kButtonClip;
  GameObject* w = window(root, Vec2(560, 360));
  _textBox = inkLabel("TextBox", w, Vec2(500, 180), Vec2(0, 40), 32);
  popupkit::button("CloseButton", w, Vec2(220, 80), Vec2(0, -110),
                   popupkit::sprite("ui/popup/ok", Vec2(220, 80)), [this] { close(); });
}

void MessagePopup::onEnable() {
  if (_textBox) _textBox->setText(XmlLocalization::GetValue(44));
  GameManager::Instance()->_shopType = Def::SHOP_GOLD;
}

// ---- Templates ---------------------------------------------------------------------------------

void registerSmallPopups(host::Resources& resources) {
  popupkit::registerBuilt<AttendancePopup>(resources, Def::POPUP_ATTENDANCE);
  popupkit::registerBuilt<RewardPopup>(resources, Def::POPUP_REWARD);
  popupkit::registerBuilt<ReviewPopup>(resources, Def::POPUP_REVIEW);
  popupkit::registerBuilt<QuitPopup>(resources, Def::POPUP_QUIT);
  popupkit::registerBuilt<AlertPopup>(resources, Def::POPUP_ALERT);
  popupkit::registerBuilt<MessagePopup>(resources, Def::POPUP_MESSAGE);
}

}  // namespace skyputt
