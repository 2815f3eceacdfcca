// The settings panel of the stage select screen: slides in from the right with sound on/off,
// a video-channel or social-page link (alternating from one opening to the next), reward,
// review, help, share and consent buttons laid out in a column by the canvas height, and the
// app's version and the player's identifier. Closing is refused until the slide-in is done.
#pragma once

#include <functional>

#include "host/sequence.h"
#include "host/ui/graphic.h"
#include "host/ui/rect_transform.h"
#include "host/ui/sprite.h"
#include "ui/ui_screen.h"

namespace host {
class Resources;
}

namespace skyputt {

// The slide of a side panel: x goes from `from` to `to` in kSlideTime seconds of frame time,
// one step per frame at the end of the frame, the first step at once.
struct PanelSlide {
  static constexpr float kSlideTime = 0.2f;
  static host::Sequence run(host::ui::RectTransform* panel, float from, float to,
                            std::function<void()> done);
};

class SettingPopup : public UIScreen {
 public:
  bool _closeAble = false;
  host::ui::RectTransform* _panel = nullptr;
  host::ui::Image *_imgSound = nullptr, *_imgYoutube = nullptr, *_imgFaceBook = nullptr,
                  *_imgReward = nullptr, *_imgReview = nullptr, *_imgHelp = nullptr,
                  *_imgShare = nullptr, *_imgGdpr = nullptr;
  host::ui::SpritePtr _sprSoundOn_en, _sprSoundOn_ko, _sprSoundOn_ja;
  host::ui::SpritePtr _sprSoundOff_en, _sprSoundOff_ko, _sprSoundOff_ja;
  host::ui::SpritePtr _sprYoutube_en, _sprYoutube_ko, _sprYoutube_ja;
  host::ui::SpritePtr _sprFacebook_en, _sprFacebook_ko, _sprFacebook_ja;
  host::ui::SpritePtr _sprReward_en, _sprReward_ko, _sprReward_ja;
  host::ui::SpritePtr _sprReview_en, _sprReview_ko, _sprReview_ja;
  host::ui::SpritePtr _sprHelp_en, _sprHelp_ko, _sprHelp_ja;
  host::ui::SpritePtr _sprShare_en, _sprShare_ko, _sprShare_ja;
  host::ui::Text* _textSound = nullptr;  // the sound button's word, following its state
  host::ui::Text* _textVersion = nullptr;
  host::ui::Text* _textUUID = nullptr;
  bool isYoutube = true;

  // Whether the consent button is offered: the consent manager's answer, wired in by the
  // services at start-up (none: not offered).
  static inline thread_local std::function<bool()> isGDPROptionBtnOn;

  // Rows of the localization table for the buttons' words.
  static constexpr int kTextSoundOn = 227, kTextSoundOff = 228, kTextVideo = 229,
                       kTextCommunity = 230, kTextFreeGold = 40, kTextRateGame = 231,
                       kTextHelp = 232, kTextShare = 233, kTextPrivacy = 234, kTextVersion = 266;

  // Column step for a canvas height: 120 units on the 1280-unit reference canvas.
  static float columnStep(float canvasHeight) { return canvasHeight / 1280.f * 120.f; }

  void build(host::GameObject& root);
  void onEnable() override;
  bool backkey() override;

  void sound();
  void youtube();
  void facebook();
  void reward();
  void review();
  void help();
  void share();
  void gdpr();
  void closePopup();

 private:
  void layout();
  void refreshPictures();
  void playButton();
};

void registerSettingPopup(host::Resources& resources);

}  // namespace skyputt
