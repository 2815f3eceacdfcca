// The side menu of the stage select screen: slides in from the left with multiplayer,
// achievements, leaderboards and sign-in / sign-out; each button asks the game service when
// signed in and signs in first otherwise.
#pragma once

#include "host/ui/graphic.h"
#include "host/ui/rect_transform.h"
#include "host/ui/sprite.h"
#include "ui/ui_screen.h"

namespace host {
class Resources;
}

namespace skyputt {

class SlidePopup : public UIScreen {
 public:
  host::ui::RectTransform* _panel = nullptr;
  host::ui::Image *_imgMulti = nullptr, *_imgAchi = nullptr, *_imgLeader = nullptr,
                  *_imgSignin = nullptr;
  bool _closeAble = false;
  host::ui::Text* _textSign = nullptr;  // the sign button's word, following the sign-in state
  host::ui::SpritePtr _sprMulti_en, _sprMulti_ko, _sprMulti_ja;
  host::ui::SpritePtr _sprAchi_en, _sprAchi_ko, _sprAchi_ja;
  host::ui::SpritePtr _sprLeader_en, _sprLeader_ko, _sprLeader_ja;
  host::ui::SpritePtr _sprSignIn_en, _sprSignIn_ko, _sprSignIn_ja;
  host::ui::SpritePtr _sprSignOut_en, _sprSignOut_ko, _sprSignOut_ja;

  // Rows of the localization table for the buttons' words.
  static constexpr int kTextOnline = 235, kTextAchievements = 236, kTextLeaderboards = 237,
                       kTextSignIn = 238, kTextSignOut = 239;

  void build(host::GameObject& root);
  void onEnable() override;
  void update() override;
  bool backkey() override;

  void multiplay();
  void showAchievements();
  void showLeaderboards();
  void sign();
  void closePopup();

 private:
  void refreshSignPicture();
  void playButton();
  int _signShown = 0;
};

void registerSlidePopup(host::Resources& resources);

}  // namespace skyputt
