/*
 * Runs the side menu: build makes the panel and its buttons, onEnable sets the pictures for the
 * language and starts the slide-in, and closePopup slides the panel out before closing. _closeAble
 * guards the closing: the end of the slide-in sets it and closePopup clears it. The buttons send
 * requests through Adapter, choosing the message by GameManager's isSignin, and update polls that
 * same flag to keep the sign button's picture and word current.
 */
#include "ui/slide_popup.h"

#include "bridge/adapter.h"
#include "core/def.h"
#include "core/game_manager.h"
#include "profile/player_info.h"
#include "ui/kit.h"
#include "ui/setting_popup.h"
#include "ui/small_popups.h"
#include "ui/sound_manager.h"
#include "ui/ui_stage_select.h"

namespace skyputt {

using host::GameObject;
using host::Vec2;
using host::Vec4;

void SlidePopup::build(GameObject& root) {
  _soundButton = kit::kButtonClip;
  kit::backdrop(&root, Vec4(0, 0, 0, 0.5f));
  // Anchored on the left edge with its right edge as pivot: x 0 out of view, x = width in it.
  GameObject* panel =
      kit::element("Panel", &root, Vec2(360, 0), Vec2(0, 0.5f), Vec2(0), Vec2(1, 0.5f));
  host::ui::RectTransform& prt = host::ui::rectOf(*panel);
  // Stretched between the parent's bottom and top edges, so a height delta of 0 below means the
  // full height. The width stays 360, and onEnable and closePopup read it back as the slide
  // distance.
  prt.setAnchors(Vec2(0, 0), Vec2(0, 1));
  prt.setSizeDelta(Vec2(360, 0));
  _panel = &prt;
  kit::image(panel, kit::sprite("ui/slide/panel", Vec2(360, 1280)), true);
  const Vec2 size(300, 100);
  // Loads one picture in three languages. The order here is en, ko, ja, and each call must list
  // its members that way.
  auto set = [&](const char* base, host::ui::SpritePtr& en, host::ui::SpritePtr& ko,
                 host::ui::SpritePtr& ja) {
    auto s = kit::languageSprites(base, size);
    en = s.en, ko = s.ko, ja = s.ja;
  };
  set("ui/slide/multi", _sprMulti_en, _sprMulti_ko, _sprMulti_ja);
  set("ui/slide/achievements", _sprAchi_en, _sprAchi_ko, _sprAchi_ja);
  set("ui/slide/leaderboards", _sprLeader_en, _sprLeader_ko, _sprLeader_ja);
  set("ui/slide/signin", _sprSignIn_en, _sprSignIn_ko, _sprSignIn_ja);
  set("ui/slide/signout", _sprSignOut_en, _sprSignOut_ko, _sprSignOut_ja);
  // Each button carries its word beside the icon.
  auto img = [&](const char* name, float y, host::ui::SpritePtr s, int textId,
                 std::function<void()> fn) {
    host::ui::Button* b = kit::button(name, panel, size, Vec2(0, y), std::move(s), std::move(fn));
    host::ui::Text* t = kit::caption(b, size, textId);
    // Only the sign button's word changes later, so its caption is picked out by its text row and
    // kept.
    if (textId == kTextSignIn) _textSign = t;
    // The picture is handed back so that onEnable and refreshSignPicture can change its sprite.
    return b->gameObject().getComponent<host::ui::Image>();
  };
  _imgMulti = img("MultiButton", 300, _sprMulti_en, kTextOnline, [this] { multiplay(); });
  _imgAchi = img("AchievementsButton", 170, _sprAchi_en, kTextAchievements,
                 [this] { showAchievements(); });
  _imgLeader = img("LeaderboardsButton", 40, _sprLeader_en, kTextLeaderboards,
                   [this] { showLeaderboards(); });
  _imgSignin = img("SignButton", -90, _sprSignIn_en, kTextSignIn, [this] { sign(); });
  kit::button("CloseButton", panel, Vec2(80), Vec2(120, 560),
              kit::sprite("ui/popup/close", Vec2(80)), [this] { closePopup(); });
}

// Runs each frame. The caption is changed only when the wanted word differs from the one shown;
// _signShown starts at 0, which matches neither row, so the first call sets it.
void SlidePopup::refreshSignPicture() {
  if (!_imgSignin) return;
  const bool in = GameManager::Instance()->isSignin;
  if (in)
    _imgSignin->setSprite(kit::byLanguage(_sprSignOut_en, _sprSignOut_ko, _sprSignOut_ja));
  else
    _imgSignin->setSprite(kit::byLanguage(_sprSignIn_en, _sprSignIn_ko, _sprSignIn_ja));
  const int want = in ? kTextSignOut : kTextSignIn;
  if (_textSign && _signShown != want) {
    kit::setCaption(_textSign, want);
    _signShown = want;
  }
}

void SlidePopup::onEnable() {
  const float w = _panel ? _panel->sizeDelta().x : 0;
  if (_panel) _panel->setAnchoredPosition(Vec2(w, 0));
  if (_imgMulti) _imgMulti->setSprite(kit::byLanguage(_sprMulti_en, _sprMulti_ko, _sprMulti_ja));
  if (_imgAchi) _imgAchi->setSprite(kit::byLanguage(_sprAchi_en, _sprAchi_ko, _sprAchi_ja));
  if (_imgLeader)
    _imgLeader->setSprite(kit::byLanguage(_sprLeader_en, _sprLeader_ko, _sprLeader_ja));
  kit::show(_imgSignin, true);
  // Moves the panel from x 0, out of view, to its full width, 360. Closing is allowed only once
  // this ends; closePopup leaves the flag false, so a reopened menu is refused again until then.
  startSequence(PanelSlide::run(_panel, 0, w, [this] { _closeAble = true; }));
  // Sets the sign button at once instead of leaving it to the first update.
  refreshSignPicture();
}

// The sign-in state can change while the menu is open, as sign() merely sends a request, so it is
// checked each frame.
void SlidePopup::update() {
  refreshSignPicture();
}

void SlidePopup::playButton() {
  SoundManager::PlaySound(_soundButton, 1);
}

void SlidePopup::multiplay() {
  playButton();
  UIStageSelect::askForRace();
}

// When signed out, a separate message is sent instead, carrying the player's profile as JSON. The
// leaderboards button follows the same pattern.
void SlidePopup::showAchievements() {
  playButton();
  if (GameManager::Instance()->isSignin)
    Adapter::Instance()->send(MESSAGE::SHOW_ACHIEVEMENTS);
  else
    Adapter::Instance()->send(MESSAGE::SIGNIN_ACHI, PlayerInfo::Instance()->json());
}

void SlidePopup::showLeaderboards() {
  playButton();
  if (GameManager::Instance()->isSignin)
    Adapter::Instance()->send(MESSAGE::SHOW_LEADERBOARDS);
  else
    Adapter::Instance()->send(MESSAGE::SIGNIN_LEADER, PlayerInfo::Instance()->json());
}

// Doesn't touch isSignin; the button changes its look once the flag itself changes.
void SlidePopup::sign() {
  playButton();
  if (GameManager::Instance()->isSignin)
    Adapter::Instance()->send(MESSAGE::SIGNOUT);
  else
    Adapter::Instance()->send(MESSAGE::SIGNIN, PlayerInfo::Instance()->json());
}

void SlidePopup::closePopup() {
  if (!_closeAble) return;
  // Refused from here on, so a second press during the slide-out cannot close twice.
  _closeAble = false;
  const float w = _panel ? _panel->sizeDelta().x : 0;
  // close() waits for the end of the slide-out; calling it earlier would cut the movement short.
  startSequence(PanelSlide::run(_panel, w, 0, [this] {
    _closeAble = false;
    close();
  }));
}

// Goes through closePopup, so the back key is also refused during a slide. It returns true even
// then.
bool SlidePopup::backkey() {
  closePopup();
  return true;
}

void registerSlidePopup(host::Resources& resources) {
  kit::registerBuilt<SlidePopup>(resources, Def::POPUP_SLIDE);
}

}  // namespace skyputt
