/*
 * Shows the settings as a panel that slides in from the right edge and out again. build() creates
 * the buttons, mostly stacked at the centre, and onEnable() arranges them with layout(), fills in
 * texts and pictures, and starts the slide-in. _closeAble guards the movement: it becomes true
 * when the slide-in ends, and closePopup() clears it before starting the slide-out, which closes
 * the popup at its end. Most buttons play the click and pass a message to the adapter, while the
 * sound button changes the stored setting and redraws.
 */
#include "ui/setting_popup.h"

#include <algorithm>

#include "bridge/adapter.h"
#include "core/def.h"
#include "core/game_manager.h"
#include "host/time.h"
#include "profile/player_info.h"
#include "ui/kit.h"
#include "ui/small_popups.h"
#include "ui/sound_manager.h"
#include "ui/ui_manager.h"
#include "ui/ui_safearea.h"
#include "ui/xml_localization.h"

namespace skyputt {

using host::GameObject;
using host::Vec2;
using host::Vec4;

// Moves the panel in a straight line over kSlideTime, then calls `done`. Going from 420 to 0, a
// quarter of the time puts x at 315. A null panel skips the movement but not the wait or the
// callback, so the caller's state still advances. The panel is held as a plain pointer and has to
// outlive the slide.
host::Sequence PanelSlide::run(host::ui::RectTransform* panel, float from, float to,
                               std::function<void()> done) {
  float t = 0;
  for (;;) {
    if (t > kSlideTime) break;
    t += host::Time::deltaTime();
    // The last step usually overshoots the duration; the clamp makes the panel stop exactly at
    // `to`.
    const float p = std::min(t / kSlideTime, 1.f);
    if (panel) {
      // Only x is animated; y is read back each frame and kept.
      const Vec2 pos = panel->anchoredPosition();
      panel->setAnchoredPosition(Vec2(from + (to - from) * p, pos.y));
    }
    co_await host::endOfFrame();
  }
  if (done) done();
}

void SettingPopup::build(GameObject& root) {
  _soundButton = kit::kButtonClip;
  kit::backdrop(&root, Vec4(0, 0, 0, 0.5f));
  // Anchored on the right edge with its right edge as pivot: x 0 in view, x = width out of it.
  GameObject* panel =
      kit::element("Panel", &root, Vec2(420, 1280), Vec2(1, 0.5f), Vec2(0), Vec2(1, 0.5f));
  host::ui::RectTransform& prt = host::ui::rectOf(*panel);
  // These anchors replace the point anchor given to element(): the panel now spans its parent's
  // full height, so a height of 0 in sizeDelta means no difference from the parent. The width
  // stays 420, which onEnable() and closePopup() read back as the sliding distance.
  prt.setAnchors(Vec2(1, 0), Vec2(1, 1));
  prt.setSizeDelta(Vec2(420, 0));
  _panel = &prt;
  kit::image(panel, kit::sprite("ui/setting/panel", Vec2(420, 1280)), true);

  const Vec2 size(300, 100);
  auto set = [&](const char* base, host::ui::SpritePtr& en, host::ui::SpritePtr& ko,
                 host::ui::SpritePtr& ja) {
    auto s = kit::languageSprites(base, size);
    en = s.en, ko = s.ko, ja = s.ja;
  };
  set("ui/setting/sound_on", _sprSoundOn_en, _sprSoundOn_ko, _sprSoundOn_ja);
  set("ui/setting/sound_off", _sprSoundOff_en, _sprSoundOff_ko, _sprSoundOff_ja);
  set("ui/setting/youtube", _sprYoutube_en, _sprYoutube_ko, _sprYoutube_ja);
  set("ui/setting/facebook", _sprFacebook_en, _sprFacebook_ko, _sprFacebook_ja);
  set("ui/setting/reward", _sprReward_en, _sprReward_ko, _sprReward_ja);
  set("ui/setting/review", _sprReview_en, _sprReview_ko, _sprReview_ja);
  set("ui/setting/help", _sprHelp_en, _sprHelp_ko, _sprHelp_ja);
  set("ui/setting/share", _sprShare_en, _sprShare_ko, _sprShare_ja);

  // Each button carries its word beside the icon.
  auto img = [&](const char* name, host::ui::SpritePtr s, int textId, std::function<void()> fn) {
    host::ui::Button* b = kit::button(name, panel, size, Vec2(0), std::move(s), std::move(fn));
    host::ui::Text* t = kit::caption(b, size, textId);
    if (textId == kTextSoundOn) _textSound = t;
    return b->gameObject().getComponent<host::ui::Image>();
  };
  _imgSound = img("SoundButton", _sprSoundOn_en, kTextSoundOn, [this] { sound(); });
  // This is the top of the column. layout() measures the other rows from this button and does not
  // move it, so the others can stay at the centre until then.
  host::ui::rectOf(_imgSound->gameObject()).setAnchoredPosition(Vec2(0, 420));
  _imgYoutube = img("YoutubeButton", _sprYoutube_en, kTextVideo, [this] { youtube(); });
  _imgFaceBook = img("FacebookButton", _sprFacebook_en, kTextCommunity, [this] { facebook(); });
  _imgReward = img("RewardButton", _sprReward_en, kTextFreeGold, [this] { reward(); });
  _imgReview = img("ReviewButton", _sprReview_en, kTextRateGame, [this] { review(); });
  _imgHelp = img("HelpButton", _sprHelp_en, kTextHelp, [this] { help(); });
  _imgShare = img("ShareButton", _sprShare_en, kTextShare, [this] { share(); });
  // The privacy button has a single picture for all languages, which is why refreshPictures()
  // leaves it out.
  _imgGdpr =
      img("GdprButton", kit::sprite("ui/setting/gdpr", size), kTextPrivacy, [this] { gdpr(); });
  _textVersion = kit::label("Version", panel, Vec2(380, 40), Vec2(0), 24);
  _textUUID = kit::label("UUID", panel, Vec2(380, 40), Vec2(0, -560), 22);
  kit::button("CloseButton", panel, Vec2(80), Vec2(-150, 560),
              kit::sprite("ui/popup/close", Vec2(80)), [this] { closePopup(); });
}

// Puts each element a whole number of steps below the sound button, with the step depending on the
// screen height. If the step were 120, row 3 would be at 420 - 360 = 60. The base does not move,
// so running this at every enabling gives the same places.
void SettingPopup::layout() {
  if (!_imgSound) return;
  host::ui::RectTransform& sound = host::ui::rectOf(_imgSound->gameObject());
  const Vec2 base = sound.anchoredPosition();
  const float c = columnStep(UISafearea::scaledResolution().y);
  auto place = [&](host::GameObject* o, int row) {
    if (!o) return;
    host::ui::RectTransform& rt = host::ui::rectOf(*o);
    rt.setAnchoredPosition(base);
    rt.setAnchoredPosition(Vec2(base.x, base.y - c * static_cast<float>(row)));
  };
  auto go = [](host::ui::Graphic* g) { return g ? &g->gameObject() : nullptr; };
  // The video and community buttons share row 1 because onEnable() shows just one of them at a
  // time.
  place(go(_imgYoutube), 1);
  place(go(_imgFaceBook), 1);
  place(go(_imgReward), 2);
  place(go(_imgReview), 3);
  place(go(_imgHelp), 4);
  place(go(_imgShare), 5);
  // Rows are fixed whether or not a button is visible, so a hidden privacy button leaves a gap
  // above the version text.
  place(go(_imgGdpr), 6);
  place(go(_textVersion), 7);
}

// Called on enabling and after the sound setting changes. Only the sound button depends on that
// setting; the other pictures follow the language alone.
void SettingPopup::refreshPictures() {
  auto pick = [](host::ui::Image* img, const host::ui::SpritePtr& en, const host::ui::SpritePtr& ko,
                 const host::ui::SpritePtr& ja) {
    if (img) img->setSprite(kit::byLanguage(en, ko, ja));
  };
  const bool on = PlayerInfo::Instance()->sound();
  if (on)
    pick(_imgSound, _sprSoundOn_en, _sprSoundOn_ko, _sprSoundOn_ja);
  else
    pick(_imgSound, _sprSoundOff_en, _sprSoundOff_ko, _sprSoundOff_ja);
  kit::setCaption(_textSound, on ? kTextSoundOn : kTextSoundOff);
  pick(_imgYoutube, _sprYoutube_en, _sprYoutube_ko, _sprYoutube_ja);
  pick(_imgFaceBook, _sprFacebook_en, _sprFacebook_ko, _sprFacebook_ja);
  pick(_imgReward, _sprReward_en, _sprReward_ko, _sprReward_ja);
  pick(_imgReview, _sprReview_en, _sprReview_ko, _sprReview_ja);
  pick(_imgHelp, _sprHelp_en, _sprHelp_ko, _sprHelp_ja);
  pick(_imgShare, _sprShare_en, _sprShare_ko, _sprShare_ja);
}

void SettingPopup::onEnable() {
  layout();
  // The condition is a callback that may be unset, and the button stays hidden in that case.
  kit::show(_imgGdpr, isGDPROptionBtnOn && isGDPROptionBtnOn());
  if (_textUUID) _textUUID->setText(PlayerInfo::Instance()->UUID());
  if (_textVersion)
    _textVersion->setText(XmlLocalization::GetValue(kTextVersion) + " " +
                          Adapter::Instance()->getVersionName());
  const float w = _panel ? _panel->sizeDelta().x : 0;
  // The panel is put out of view before the slide starts, so it does not appear in its final place
  // first.
  if (_panel) _panel->setAnchoredPosition(Vec2(w, 0));
  refreshPictures();
  kit::show(_imgYoutube, isYoutube);
  kit::show(_imgFaceBook, !isYoutube);
  // Flipped after use, so the next enabling shows the other of the two buttons.
  isYoutube = !isYoutube;
  // Until this slide ends, closePopup() ignores both the close button and the back key, so two
  // slides do not pull the panel in opposite directions.
  startSequence(PanelSlide::run(_panel, w, 0, [this] { _closeAble = true; }));
}

void SettingPopup::playButton() {
  SoundManager::PlaySound(_soundButton, 1);
}

void SettingPopup::sound() {
  playButton();
  PlayerInfo* p = PlayerInfo::Instance();
  p->sound(!p->sound());
  // Reads the setting after the flip, so the mute is the opposite of the new value; the click
  // above was requested under the old one.
  SoundManager::SetMute(!p->sound());
  refreshPictures();
}

void SettingPopup::youtube() {
  playButton();
  Adapter::Instance()->send(MESSAGE::SHOW_YOUTUBE);
}

void SettingPopup::facebook() {
  playButton();
  Adapter::Instance()->send(MESSAGE::SHOW_FACEBOOK);
}

void SettingPopup::reward() {
  playButton();
  Adapter::Instance()->send(MESSAGE::REWARD, PlayerInfo::Instance()->UUID());
}

void SettingPopup::review() {
  playButton();
  Adapter::Instance()->send(MESSAGE::REVIEW, Def::PACKAGE_NAME);
}

void SettingPopup::help() {
  playButton();
  // Sends the player's language code as it is, not narrowed to the three choices of
  // kit::languageSet().
  Adapter::Instance()->send(MESSAGE::HELP, GameManager::Instance()->myLanguage());
}

void SettingPopup::share() {
  playButton();
  Adapter::Instance()->send(MESSAGE::SHARE);
}

void SettingPopup::gdpr() {
  playButton();
  UIManager::Instance()->showPopup(Def::POPUP_GDPR, 0, true);
}

void SettingPopup::closePopup() {
  if (!_closeAble) return;
  // Refused from here on, so a second press during the slide-out cannot close twice.
  _closeAble = false;
  // Progress is saved when closing begins, so it does not depend on the slide-out reaching its
  // end.
  PlayerInfo::Instance()->SaveProgress();
  const float w = _panel ? _panel->sizeDelta().x : 0;
  // The popup closes in the callback, once the panel has left the view; closing it here directly
  // would cut the movement off.
  startSequence(PanelSlide::run(_panel, 0, w, [this] {
    _closeAble = false;
    close();
  }));
}

// Returns true even when closePopup() refuses because the panel is still moving, so the result
// does not tell whether closing has begun.
bool SettingPopup::backkey() {
  closePopup();
  return true;
}

void registerSettingPopup(host::Resources& resources) {
  kit::registerBuilt<SettingPopup>(resources, Def::POPUP_SETTING);
}

}  // namespace skyputt
