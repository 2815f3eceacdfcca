// Start-up: the first scene's Initialize component and the choice of the first scene, the
// Korean terms agreement ("AgreeScene"), the data-protection consent scene ("GdprScene"), the
// settings' consent popup (GdprPopup), and the more-games page ("MoreScene").
#pragma once

#include <string>
#include <vector>

#include "host/sequence.h"
#include "host/ui/graphic.h"
#include "ui/ui_screen.h"

namespace host {
class Engine;
}

namespace skyputt {

// "MoreScene" when the more-games page may be offered and this is not the first run, else
// "MainScene". Always asks the more-games manager (asking decides the offer).
std::string nextSceneAfterConsent();

class Initialize : public host::Component {
 public:
  // Seconds before the first scene is chosen.
  static constexpr double kWait = 3.0;
  // The scene chosen (empty until then).
  std::string chosen;
  // The start-up picture's turning indicator.
  host::GameObject* _indicator = nullptr;
  void start() override;

 private:
  host::Sequence choose();
  host::Sequence turnIndicator();
  void showPicture();
};

class AgreeScene : public UIScreen {
 public:
  bool _agreeUse = false;
  bool _agreeInfo = false;
  host::GameObject* _checkUse = nullptr;
  host::GameObject* _checkInfo = nullptr;

  void onClickUse();
  void onClickInfo();
  bool backkey() override;

 private:
  void restartCheck();
  host::Sequence check();
  host::SequenceId checkSeq_ = 0;
};

class GdprScene : public UIScreen {
 public:
  host::GameObject* _loadingPanel = nullptr;
  host::GameObject* _loadingIndicator = nullptr;

  void onEnable() override;
  void onClickAgree();
  void onClickDisagree();
  void onClickDetail();
  bool backkey() override;

 private:
  host::Sequence watch();
  host::SequenceId watchSeq_ = 0;
};

class GdprPopup : public UIScreen {
 public:
  host::GameObject* _page1 = nullptr;
  host::GameObject* _page2 = nullptr;

  void onEnable() override;
  void onClickAgree();
  void onClickDisagree();
  void onClickDetail();
  void onClickSecondPage();
  void onClickClose();
};

class MoreButton : public host::Component {
 public:
  enum class MOREBUTTON_TYPE { GAME = 0, MORE = 1, START = 2 };
  MOREBUTTON_TYPE type = MOREBUTTON_TYPE::GAME;
  std::string strPackage;
  void onClick();
};

class UIMoregames : public UIScreen {
 public:
  host::GameObject* _grid = nullptr;
  host::ui::Image* _bg = nullptr;
  host::ui::Image* _close = nullptr;
  host::ui::Image* _more = nullptr;
  host::ui::Image* _start = nullptr;
  std::vector<MoreButton*> _buttons;

  void onEnable() override;
  bool backkey() override;
};

// Loads a cached picture file (PNG or WebP) into an image; false when it does not decode.
bool loadCachedPicture(host::ui::Image& image, const std::string& path);

// Registers "AgreeScene", "GdprScene", "MoreScene" and the "GdprPopup" template.
void registerStartupScenes(host::Engine& engine);
// Adds Initialize to the first scene.
void addInitialize();

}  // namespace skyputt
