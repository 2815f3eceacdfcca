// The in-game HUD: counters, the match panel, item and pause buttons, the two first-stage
// tutorials and the shot guide drawn while the player drags to aim. It has no rules of its
// own: the game controller decides what to show and calls the operations below; the guide's
// measurements (_guideSize, _guidePower, isGuideAngleShake, _shootScreenPoint) flow back.
//
// All positions are anchored positions in the scaled canvas (origin bottom-left of the
// canvas) from the safe-area scaler's canvas size and shift.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/math.h"
#include "host/ui/sprite.h"
#include "ui/ui_screen.h"

namespace host {
class Engine;
namespace ui {
class Image;
class Text;
class RectTransform;
class Button;
}  // namespace ui
}  // namespace host

namespace skyputt {

class CNumber;
class IngameActions;

class UIIngame : public UIScreen {
 public:
  using Image = host::ui::Image;
  using Text = host::ui::Text;
  using Rect = host::ui::RectTransform;

  // Panels and counters.
  host::GameObject* _stageBeltParent = nullptr;
  CNumber* _numStage = nullptr;
  CNumber* _numStageShootCount = nullptr;
  host::GameObject* _holeinoneParent = nullptr;
  CNumber* _holeinonePuttingCount = nullptr;
  host::GameObject* _multiInfo = nullptr;
  Image* _myFlag = nullptr;
  Image* _enemyFlag = nullptr;
  Text* _myName = nullptr;
  Text* _enemyName = nullptr;
  Text* _textMyTimer = nullptr;
  Text* _textEnemyTimer = nullptr;
  Image* _Timer = nullptr;
  CNumber* _numPuttingCount = nullptr;
  CNumber* _numEnemyPuttingCount = nullptr;
  host::ui::Text* _textTimeLeft = nullptr;  // the race's seconds left

  // Rows of the localization table of the race panel.
  static constexpr int kTextYou = 241, kTextRival = 242, kTextSeconds = 243;

  // Item buttons.
  Rect* _buttonUndo = nullptr;
  Rect* _buttonPowerUp = nullptr;
  Rect* _buttonSizeDown = nullptr;
  CNumber* _numUndoCount = nullptr;
  CNumber* _numPowerCount = nullptr;
  CNumber* _numSizeCount = nullptr;
  bool _isActiveUndo = false;
  bool _isActivePowerUp = false;
  bool _isActiveSizeDown = false;
  host::Vec4 _offItemColor{0.4f, 0.4f, 0.4f, 1};

  host::GameObject* _objPauseButton = nullptr;
  host::GameObject* _objBPauseButton = nullptr;
  // The camera-height button (calls the game's camMoveButton).
  host::GameObject* _objCamButton = nullptr;

  // Tutorials.
  Rect* _tutorial = nullptr;
  Rect* _tutorialHand = nullptr;
  Rect* _tutorial1 = nullptr;
  Rect* _tutorialHand1 = nullptr;
  float _tutorialMove = 0;

  // Shot guide.
  Rect* _touchLine = nullptr;
  Rect* _touchPointParent = nullptr;
  Rect* _touchPoint = nullptr;
  Image* _touchPointDeco = nullptr;
  Rect* _touchGuide = nullptr;
  Rect* _arrowPoint = nullptr;
  Rect* _arrowPointImage = nullptr;
  std::vector<Rect*> _guideArrows;
  Rect* _numParent = nullptr;
  CNumber* _number = nullptr;

  float _lineWidth = 150;
  host::Vec3 _pointA{0};
  host::Vec3 _pointB{0};
  float _guideSize = 0;
  float _guideAngle = 0;
  float _fowardArrowAngle = 0;
  int _guidePower = 0;
  bool isGuideAngleShake = false;
  float _touchPointAngle = 0;
  float _arrowPositionX = 0;
  float _arrowSizes = 0;
  float _arrowSpeed = 1;
  host::Vec3 _shootScreenPoint{0};

  // Builds the HUD's elements in code under `parent` (the scene's "UIScreen" container) and
  // returns its screen component, registered as "IngameUI".
  static UIIngame* build(host::GameObject* parent);

  // The game the buttons and the guide talk to; the running game when none was set.
  void setActions(IngameActions* actions) { actions_ = actions; }
  IngameActions* actions() const;

  void init();
  void setTextStage(int stage);
  void setTextPuttingCount(int count);
  void setHoleinonePuttingCount(int n);
  void setMyPuttingCount(int n);
  void setEnemyPuttingCount(int n);
  void setUndoCount(int n);
  void setPowerUpCount(int n);
  void setSizeDownCount(int n);
  void setItemUndoActiveColor(bool on);
  void setItemPowerActiveColor(bool on);
  void setItemSizedownActiveColor(bool on);
  void upItemButtons();
  void downItemButtons();
  void setItemButtonActive(bool on);
  void setPauseButton(bool on);
  void setMyFlag(const host::ui::SpritePtr& sprite);
  void setEnemyFlag(const host::ui::SpritePtr& sprite);
  void setMyName(const std::string& text);
  void setEnemyName(const std::string& text);
  void setMyGoalTime(const std::string& text);
  void setEnemyGoalTime(const std::string& text);
  void setUpdateTimer(float seconds);
  void setTutorial(bool on);
  void setTutorial1(bool on);
  void updateBallTutorial(const host::Vec3& ballPosition);
  void setTutorialCamPos(const host::Vec3& position);
  void setReadyUi(bool on);
  // Shrinks the markers drawn at the ball (the ready ring, the first tutorial) to nothing while
  // the camera shows something else, for this frame; false gives them their size back.
  void setBallMarkersHidden(bool hidden);
  void updateReadyUiPosition();
  void updateTouchLineScale();
  void setShootGuide(bool on);
  void setTouchPointImageActive(bool on);
  void onShootGuide();
  void offShootingGuide();
  void offOutLineShootGuide();
  void setDrawShootGuideLine(const host::Vec3& ballPosition, const host::Vec2& touch);
  void updateGuideAnimation();
  void setShootGuideColor(const host::Vec4& colour);
  void setGuidePowerZero();
  float getGuideSize() const { return _guideSize; }

  // Button handlers.
  void undo();
  void ballSizeDown();
  void powerUp();
  void camMove();
  void pause();
  bool backkey() override;

  host::Vec3 converterWorldToViewportPoint(const host::Vec3& world) const;
  host::Vec3 converterTouchViewportPoint(const host::Vec2& touch) const;

  // Longest band, 0.23 of the canvas height; and the strength ratio r = _guideSize / that.
  static float guideMaxSize();
  float guideRatio() const;
  // The strength shown for a ratio: trunc(r * 100 / 80 * 100) - 20, clamped to 0..100.
  static int guidePowerFor(float r);

  // The HUD's visible state for the automation dump.
  nlohmann::ordered_json dumpJson();
  // Adds the "hud" section to the engine's automation dump.
  static void registerDumpSection(host::Engine& engine);
  // Names of the generated pictures the HUD uses, for the picture generator.
  static std::vector<std::string> spriteNames();

  void awake() override;
  void onEnable() override;
  void start() override;

 private:
  void setItemColor(Rect* button, bool& flag, bool on);
  void refreshStocks(bool power);
  bool ballCanvasPosition(host::Vec3& out) const;

  IngameActions* actions_ = nullptr;
};

// Everything the HUD needs from the engine, once at start-up: the digit template, the
// code-drawn pictures (digits included) and the "hud" dump section.
void registerHudServices(host::Engine& engine);

}  // namespace skyputt
