/*
 * Builds the content of six popups in code and decides what happens when they are shown, answered
 * or dismissed. registerSmallPopups ties each class to a popup name; its build method lays out the
 * window and keeps pointers to the labels and images, which onEnable or setExtraValue later fills
 * with localized text. Results leave through shared singletons: PlayerInfo for gold, day key and
 * losses, GameManager for the pending reward and the shop page, Adapter for platform messages and
 * UIManager for the next popup.
 */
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

namespace {

// Rows of the localization table for the buttons' words.
constexpr int kTextMoreGames = 213, kTextNotNow = 214, kTextRate = 215, kTextQuit = 216,
              kTextCancel = 217;

// Relies on build having set _soundButton. PlaySound drops the call quietly when the clip is empty
// or there is no SoundManager, so button handlers need no check of their own.
void playButton(const UIScreen& s) {
  SoundManager::PlaySound(s._soundButton, 1);
}

// A window in the middle of the popup over a dimmed backdrop.
GameObject* window(GameObject& root, Vec2 size) {
  // Created before the window so that it lies behind it; black at 60 percent.
  kit::backdrop(&root, Vec4(0, 0, 0, 0.6f));
  GameObject* w = kit::element("Window", &root, size);
  kit::image(w, kit::sprite("ui/popup/window", size), true);
  return w;
}

// Text on the white window: dark ink, since labels are white by default.
host::ui::Text* inkLabel(const std::string& name, GameObject* parent, Vec2 size, Vec2 pos,
                         int fontSize) {
  host::ui::Text* t = kit::label(name, parent, size, pos, fontSize);
  t->setColor(kit::kInk);
  return t;
}

}  // namespace

// ---- AttendancePopup ---------------------------------------------------------------------------

void AttendancePopup::build(GameObject& root) {
  _soundButton = kit::kButtonClip;
  GameObject* w = window(root, Vec2(560, 620));
  // The backdrop by language sits inside the window's rim.
  const Vec2 backSize(520, 580);
  // Starts without a sprite: onEnable picks one of the three language sprites loaded below.
  _imgBack = kit::image(kit::element("Back", w, backSize), nullptr);
  auto back = kit::languageSprites("ui/popup/attendance_back", backSize);
  _sprBack_en = back.en;
  _sprBack_ko = back.ko;
  _sprBack_ja = back.ja;
  const Vec4 brown(0.45f, 0.27f, 0.06f, 1);  // reads well on the warm backdrop
  _textTitle = kit::label("Title", w, Vec2(500, 80), Vec2(0, 220), 44);
  _textTitle->setColor(brown);
  GameObject* light = kit::element("Light", w, Vec2(300), Vec2(0.5f), Vec2(0, 40));
  kit::image(light, kit::sprite("ui/popup/light", Vec2(300)));
  _light = &host::ui::rectOf(*light);
  kit::image(kit::element("Gold", w, Vec2(120), Vec2(0.5f), Vec2(0, 40)),
             kit::sprite("ui/popup/gold_big", Vec2(120)));
  host::ui::Text* amount = kit::label("GoldText", w, Vec2(300, 60), Vec2(0, -100), 44);
  // Made from the same constant that onEnable pays out, so the text and the amount cannot drift
  // apart.
  amount->setText("+" + std::to_string(kGiftGold));
  amount->setColor(brown);
  kit::button("CloseButton", w, Vec2(220, 80), Vec2(0, -240),
              kit::sprite("ui/popup/ok", Vec2(220, 80)), [this] { close(); });
}

// Undoes the older formula, day + year x 365. Subtracting 1 before dividing keeps day 365 in its
// own year. Example: 737666 gives year 2021, day 1; 2020 was a leap year, so the key may also mean
// its day 366, and the result is 2020366, the earlier of the two. Without that step, a player who
// took the gift on 31 December 2020 would get none on 1 January 2021.
int AttendancePopup::readDayKey(int stored) {
  // Keys in the new form pass through unchanged, and so do zero and negative values, which are
  // smaller than any real day's key and so leave the gift due.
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

// Enabling the popup is what pays the gift. Each run adds kGiftGold without asking giftDue, so the
// caller has to check that before opening it.
void AttendancePopup::onEnable() {
  // Chosen on enabling rather than in build, so a language changed since the object was created
  // shows at the next opening.
  if (_imgBack) _imgBack->setSprite(kit::byLanguage(_sprBack_en, _sprBack_ko, _sprBack_ja));
  if (_textTitle) _textTitle->setText(XmlLocalization::GetValue(kTitleRow));
  PlayerInfo* p = PlayerInfo::Instance();
  const host::LocalDateTime now = engine().clock().now(host::Time::unscaledTime());
  // The day and the gold are both set before the one SaveProgress, so they are stored together. 5
  // March 2024 is day 65 and gives the key 2024065.
  p->attendanceDay(dayKey(now.year, now.dayOfYear));
  p->gold(p->gold() + kGiftGold);
  p->SaveProgress();
  startSequence(turnLight());
}

// Turns the glow by speed degrees per second of deltaTime: with the default 10, half a second
// brings it from 0 to -5. The loop has no exit of its own and starts again from 0 whenever
// onEnable starts it.
host::Sequence AttendancePopup::turnLight() {
  lightAngle = 0;
  for (;;) {
    lightAngle -= speed * host::Time::deltaTime();
    if (_light) _light->transform().setLocalEulerAngles(Vec3(0, 0, lightAngle));
    // Hands control back until the next frame; without it the endless loop would never return.
    co_await host::nextFrame();
  }
}

// Returning true tells UIManager::OnBackKey that the key was used, so the screen beneath does not
// react to it as well.
bool AttendancePopup::backkey() {
  close();
  return true;
}

// ---- RewardPopup -------------------------------------------------------------------------------

void RewardPopup::build(GameObject& root) {
  _soundButton = kit::kButtonClip;
  GameObject* w = window(root, Vec2(560, 560));
  _textTitle = inkLabel("Title", w, Vec2(520, 80), Vec2(0, 200), 40);
  GameObject* light = kit::element("Light", w, Vec2(300), Vec2(0.5f), Vec2(0, 20));
  _imgLight = kit::image(light, kit::sprite("ui/popup/light", Vec2(300)));
  _gold = kit::element("Gold", w, Vec2(120), Vec2(0.5f), Vec2(0, 30));
  kit::image(_gold, kit::sprite("ui/popup/gold_big", Vec2(120)));
  _textGold = inkLabel("GoldText", w, Vec2(300, 60), Vec2(0, -80), 44);
  // Takes the same place as the gold picture, so onEnable has to show one and hide the other.
  _textFail = inkLabel("FailText", w, Vec2(500, 160), Vec2(0, 10), 30);
  kit::button("CloseButton", w, Vec2(220, 80), Vec2(0, -210),
              kit::sprite("ui/popup/ok", Vec2(220, 80)), [this] { closePopup(); });
}

// Reads the pending amount from GameManager: above zero shows the gold, zero or less the failure
// text. Both branches set the visibility of every part, because the same object is reused and
// still carries the state of its last opening. No gold is added here.
void RewardPopup::onEnable() {
  GameManager* gm = GameManager::Instance();
  if (gm->_rewardGold <= 0) {
    if (_textTitle) _textTitle->setText(XmlLocalization::GetValue(43));
    if (_textFail) _textFail->setText(XmlLocalization::GetValue(41));
    kit::show(_imgLight, false);
    kit::show(_gold, false);
    kit::show(_textGold, false);
    kit::show(_textFail, true);
  } else {
    if (_textTitle) _textTitle->setText(XmlLocalization::GetValue(42));
    kit::show(_gold, true);
    if (_textGold) _textGold->setText(std::to_string(gm->_rewardGold));
    kit::show(_textGold, true);
    kit::show(_imgLight, true);
    kit::show(_textFail, false);
    // Needed only in this branch, since the failure branch hides the light.
    startSequence(turnLight());
  }
  // The amount is used up by showing it. Left in place, it would appear again at the next opening
  // even if no new reward had come.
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
  _soundButton = kit::kButtonClip;
  GameObject* w = window(root, Vec2(580, 480));
  _textReview = inkLabel("ReviewText", w, Vec2(520, 240), Vec2(0, 60), 32);
  const Vec2 size(220, 80);
  kit::caption(kit::button("ReviewButton", w, size, Vec2(-120, -170),
                           kit::sprite("ui/popup/review_ok", size), [this] { onReview(); }),
               size, kTextRate);
  kit::caption(kit::button("CloseButton", w, size, Vec2(120, -170),
                           kit::sprite("ui/popup/review_later", size), [this] { closeReview(); }),
               size, kTextNotNow);
}

void ReviewPopup::onEnable() {
  if (_textReview) _textReview->setText(XmlLocalization::GetValue(27));
}

// Records the answer when the button is pressed, whether or not a review gets written. The flag
// must be set before SaveProgress to be part of that save. The swap then hides this popup and puts
// the results on top.
void ReviewPopup::onReview() {
  playButton(*this);
  PlayerInfo* p = PlayerInfo::Instance();
  p->isReview(true);
  Adapter::Instance()->send(MESSAGE::REVIEW, Def::PACKAGE_NAME);
  p->SaveProgress();
  UIManager::Instance()->showPopup(Def::POPUP_GAMEOVER, 0, true);
}

// Leaves isReview as it was and saves nothing; otherwise the player goes on to the results just as
// after onReview.
void ReviewPopup::closeReview() {
  playButton(*this);
  UIManager::Instance()->showPopup(Def::POPUP_GAMEOVER, 0, true);
}

// Counts as the "not now" button, so the back key cannot skip the results popup.
bool ReviewPopup::backkey() {
  closeReview();
  return true;
}

// ---- QuitPopup ---------------------------------------------------------------------------------

void QuitPopup::build(GameObject& root) {
  _soundButton = kit::kButtonClip;
  GameObject* w = window(root, Vec2(560, 520));
  w->addComponent<AdSpace>()->band = AdSpace::Band::Middle;  // the middle ad shows over this popup
  _textTitle = inkLabel("Title", w, Vec2(500, 100), Vec2(0, 175), 36);
  const Vec2 size(360, 80);
  // Captures w and size by reference, so it must not be kept beyond build. The three rows lie 105
  // apart (55, -50, -155) and are 80 high, which leaves gaps of 25.
  auto row = [&](const char* name, float y, const char* picture, int textId,
                 std::function<void()> fn) {
    kit::caption(kit::button(name, w, size, Vec2(0, y), kit::sprite(picture, size), std::move(fn)),
                 size, textId);
  };
  row("QuitButton", 55, "ui/popup/quit", kTextQuit, [this] { quit(); });
  row("MoreButton", -50, "ui/popup/more", kTextMoreGames, [this] { more(); });
  row("CancelButton", -155, "ui/popup/cancel", kTextCancel, [this] { close(); });
}

// Sends the show message here and the hide message in onDisable, so the ad follows the popup's
// active state, whether it goes away by closing or by being swapped for another popup.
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

// isMoreViewOk may be empty, and calling an empty std::function throws, so it is tested first.
// With no answer or a negative one the platform is asked instead. The function is thread_local: it
// has to be set on the thread that runs this handler.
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
  _soundButton = kit::kButtonClip;
  GameObject* w = window(root, Vec2(580, 400));
  _text = inkLabel("Text", w, Vec2(520, 200), Vec2(0, 50), 32);
  kit::button("CancelButton", w, Vec2(220, 80), Vec2(0, -130),
              kit::sprite("ui/popup/ok", Vec2(220, 80)), [this] { cancel(); });
}

// The alert's kind arrives here as a number, 0 for a lost connection and 1 for the game center, so
// the text is chosen here rather than in onEnable. Any other number leaves the previous text
// standing.
void AlertPopup::setExtraValue(int extraValue) {
  _type = static_cast<ALERT_TYPE>(extraValue);
  if (_type == ALERT_TYPE::GAMECENTER_REQUIRED) {
    if (_text) _text->setText(XmlLocalization::GetValue(38));
  } else if (_type == ALERT_TYPE::NETWORK_DISCONNECT) {
    if (_text) _text->setText(XmlLocalization::GetValue(35));
    // Stops scaled time while the alert is up; backkey sets it to 1 again.
    host::Time::setTimeScale(0);
  }
}

void AlertPopup::cancel() {
  backkey();
}

// Uses the kind stored by setExtraValue. The game center alert just closes. A lost connection
// counts as a loss and leads to the main scene, with the time scale restored first because it is
// global and would outlast this popup. Any other kind only clicks and stays open.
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
  _soundButton = kit::kButtonClip;
  GameObject* w = window(root, Vec2(560, 360));
  _textBox = inkLabel("TextBox", w, Vec2(500, 180), Vec2(0, 40), 32);
  kit::button("CloseButton", w, Vec2(220, 80), Vec2(0, -110),
              kit::sprite("ui/popup/ok", Vec2(220, 80)), [this] { close(); });
}

void MessagePopup::onEnable() {
  if (_textBox) _textBox->setText(XmlLocalization::GetValue(44));
  // Stored in GameManager, so this popup needs no pointer to the shop.
  GameManager::Instance()->_shopType = Def::SHOP_GOLD;
}

// ---- Templates ---------------------------------------------------------------------------------

void registerSmallPopups(host::Resources& resources) {
  // These names must equal the ones passed to UIManager::showPopup, which can only create a popup
  // whose template is registered. Run this before the first popup is opened, and add a line for
  // each new class.
  kit::registerBuilt<AttendancePopup>(resources, Def::POPUP_ATTENDANCE);
  kit::registerBuilt<RewardPopup>(resources, Def::POPUP_REWARD);
  kit::registerBuilt<ReviewPopup>(resources, Def::POPUP_REVIEW);
  kit::registerBuilt<QuitPopup>(resources, Def::POPUP_QUIT);
  kit::registerBuilt<AlertPopup>(resources, Def::POPUP_ALERT);
  kit::registerBuilt<MessagePopup>(resources, Def::POPUP_MESSAGE);
}

}  // namespace skyputt
