/*
 * Runs the pause window: build() creates the four buttons with English pictures, and onEnable()
 * stops time, swaps the advertisements and picks the pictures for the player's language and sound
 * state. Continue, retry and main menu are the ways out, and each sets the time scale back to 1
 * itself, since onDisable() deals only with advertisements. A new way out has to do the same or
 * the game stays frozen.
 */
#include "ui/pause_popup.h"

#include "bridge/adapter.h"
#include "core/def.h"
#include "core/game_manager.h"
#include "host/time.h"
#include "profile/player_info.h"
#include "ui/ingame_actions.h"
#include "ui/input_manager.h"
#include "ui/kit.h"
#include "ui/small_popups.h"
#include "ui/sound_manager.h"
#include "ui/ui_manager.h"
#include "ui/ui_safearea.h"

namespace skyputt {

using host::GameObject;
using host::Vec2;
using host::Vec4;

void PausePopup::build(GameObject& root) {
  _soundButton = kit::kButtonClip;
  kit::backdrop(&root, Vec4(0, 0, 0, 0.6f));
  GameObject* w = kit::element("Window", &root, Vec2(520, 700));
  kit::image(w, kit::sprite("ui/popup/window", Vec2(520, 700)), true);
  w->addComponent<AdSpace>()->band = AdSpace::Band::Middle;
  const Vec2 size(360, 100);
  auto pictures = [&](const char* base) { return kit::languageSprites(base, size); };
  const auto on = pictures("ui/pause/sound_on"), off = pictures("ui/pause/sound_off");
  // Off comes first because refreshSoundPicture() indexes the pair with 0 for off and 1 for on.
  _sprSounds_en = {off.en, on.en};
  _sprSounds_ko = {off.ko, on.ko};
  _sprSounds_ja = {off.ja, on.ja};
  const auto menu = pictures("ui/pause/menu"), retry = pictures("ui/pause/retry"),
             cont = pictures("ui/pause/continue");
  _sprMenu_en = menu.en, _sprMenu_ko = menu.ko, _sprMenu_ja = menu.ja;
  _sprRetry_en = retry.en, _sprRetry_ko = retry.ko, _sprRetry_ja = retry.ja;
  _sprContinue_en = cont.en, _sprContinue_ko = cont.ko, _sprContinue_ja = cont.ja;
  auto image = [](host::ui::Button* b) { return b->gameObject().getComponent<host::ui::Image>(); };
  // Each button carries its word beside the icon.
  auto add = [&](const char* name, float y, host::ui::SpritePtr s, int textId,
                 std::function<void()> fn) {
    host::ui::Button* b = kit::button(name, w, size, Vec2(0, y), std::move(s), std::move(fn));
    host::ui::Text* t = kit::caption(b, size, textId, 34);
    // Only the sound button's word changes with its state, so it is the one caption kept; it is
    // recognised by the row it starts with.
    if (textId == kTextSoundOn) _textSound = t;
    return image(b);
  };
  _buttonSound = add("SoundButton", 210, on.en, kTextSoundOn, [this] { onSound(); });
  _buttonContinue = add("ContinueButton", 70, cont.en, kTextContinue, [this] { onContinue(); });
  _buttonRetry = add("RetryButton", -70, retry.en, kTextRetry, [this] { onRetry(); });
  _buttonMenu = add("MenuButton", -210, menu.en, kTextMenu, [this] { onMainMenu(); });
}

// Picture and word are both taken from the stored setting, so this must run after the setting has
// changed.
void PausePopup::refreshSoundPicture() {
  const auto& set = kit::byLanguage(_sprSounds_en, _sprSounds_ko, _sprSounds_ja);
  const bool on = PlayerInfo::Instance()->sound();
  if (_buttonSound) _buttonSound->setSprite(set[on ? 1 : 0]);
  kit::setCaption(_textSound, on ? kTextSoundOn : kTextSoundOff);
}

void PausePopup::onEnable() {
  Adapter* a = Adapter::Instance();
  a->send(MESSAGE::HIDE_ADMOB_BANNER);
  a->send(MESSAGE::SHOW_ADMOB_MIDDLE);
  host::Time::setTimeScale(0);
  refreshSoundPicture();
  if (_buttonMenu) _buttonMenu->setSprite(kit::byLanguage(_sprMenu_en, _sprMenu_ko, _sprMenu_ja));
  if (_buttonRetry)
    _buttonRetry->setSprite(kit::byLanguage(_sprRetry_en, _sprRetry_ko, _sprRetry_ja));
  if (_buttonContinue)
    _buttonContinue->setSprite(kit::byLanguage(_sprContinue_en, _sprContinue_ko, _sprContinue_ja));
}

void PausePopup::onDisable() {
  Adapter* a = Adapter::Instance();
  a->send(MESSAGE::SHOW_ADMOB_BANNER);
  a->send(MESSAGE::HIDE_ADMOB_MIDDLE);
}

// The click is requested before the setting flips, so it is played under the old one. The mute is
// then derived from the new value: sound on gives mute false.
void PausePopup::onSound() {
  SoundManager::PlaySound(_soundButton, 1);
  PlayerInfo* p = PlayerInfo::Instance();
  p->sound(!p->sound());
  refreshSoundPicture();
  SoundManager::SetMute(!p->sound());
}

void PausePopup::onContinue() {
  host::Time::setTimeScale(1);
  Adapter::Instance()->send(MESSAGE::HIDE_ADMOB_MIDDLE);
  close();
}

// Takes the same path as the continue button, so time is running again before the popup closes.
bool PausePopup::backkey() {
  onContinue();
  return true;
}

void PausePopup::onMainMenu() {
  host::Time::setTimeScale(1);
  SoundManager::PlaySound(_soundButton, 1);
  Adapter* a = Adapter::Instance();
  a->send(MESSAGE::HIDE_ADMOB_MIDDLE);
  a->send(MESSAGE::HIDE_ADMOB_BANNER);
  changeScene(Def::SCENE_MAIN);
  // Touch subscribers are plain callbacks with nothing tying them to the objects of the scene
  // being left, so they are dropped here.
  InputManager::Instance()->clearTouchEvent();
}

// Time must run again before anything else, because adThenChangeScene() waits on scaled time and
// would not get past its delay at scale 0.
void PausePopup::onRetry() {
  host::Time::setTimeScale(1);
  SoundManager::PlaySound(_soundButton, 1);
  Adapter::Instance()->send(MESSAGE::HIDE_ADMOB_MIDDLE);
  GameManager* gm = GameManager::Instance();
  // From stage 30 the method returns before the counter is touched, so these retries do not use up
  // the pace of the lower stages.
  if (gm->stage >= kAdStage) {
    startSequence(kit::adThenChangeScene(Def::SCENE_GAME));
    return;
  }
  // The counter lives in GameManager and so outlasts this popup. Starting from 0, the first two
  // retries make it 1 and 2 and restart at once; the third makes it 3, shows the advertisement and
  // resets it to 0.
  gm->_adCounting += 1;
  if (gm->_adCounting < kRetryPace) {
    // A running game restarts in place; without one the game scene is loaded afresh.
    if (IngameActions* g = IngameActions::running())
      g->retry();
    else
      changeScene(Def::SCENE_GAME);
  } else {
    startSequence(kit::adThenChangeScene(Def::SCENE_GAME));
    gm->_adCounting = 0;
  }
}

void registerPausePopup(host::Resources& resources) {
  kit::registerBuilt<PausePopup>(resources, Def::POPUP_PAUSE);
}

}  // namespace skyputt
