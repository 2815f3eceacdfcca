// The pause popup of a game: freezes play (time scale 0) while shown, with sound on/off,
// continue, retry (a full-screen advertisement every third retry, every retry from stage 30)
// and the main menu.
#pragma once

#include <array>

#include "host/sequence.h"
#include "host/ui/graphic.h"
#include "host/ui/sprite.h"
#include "ui/ui_screen.h"

namespace host {
class Resources;
}

namespace skyputt {

class PausePopup : public UIScreen {
 public:
  host::ui::Image* _buttonSound = nullptr;
  host::ui::Image* _buttonMenu = nullptr;
  host::ui::Image* _buttonRetry = nullptr;
  host::ui::Image* _buttonContinue = nullptr;
  // Entry 0 shown when sound is off, entry 1 when on.
  std::array<host::ui::SpritePtr, 2> _sprSounds_en, _sprSounds_ja, _sprSounds_ko;
  host::ui::SpritePtr _sprMenu_en, _sprMenu_ja, _sprMenu_ko;
  host::ui::SpritePtr _sprRetry_en, _sprRetry_ja, _sprRetry_ko;
  host::ui::SpritePtr _sprContinue_en, _sprContinue_ja, _sprContinue_ko;
  host::ui::Text* _textSound = nullptr;  // the sound button's word, following its state

  // Rows of the localization table for the buttons' words.
  static constexpr int kTextSoundOn = 227, kTextSoundOff = 228, kTextContinue = 218,
                       kTextRetry = 220, kTextMenu = 221;

  static constexpr int kAdStage = 30;   // from this stage every retry shows an advertisement
  static constexpr int kRetryPace = 3;  // below it, every third retry does

  void build(host::GameObject& root);
  void onEnable() override;
  void onDisable() override;
  bool backkey() override;

  void onSound();
  void onContinue();
  void onRetry();
  void onMainMenu();

 private:
  void refreshSoundPicture();
};

void registerPausePopup(host::Resources& resources);

}  // namespace skyputt
