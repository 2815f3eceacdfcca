// The results popup opened at the end of every game. Three faces: the stage face (a clear with
// its stars and the reward gauge, or a failure with a 15-second continue offer for gold that
// turns into the failure view), the bonus face (the marker runs past the gold boxes) and the
// match face (both players' results). Its buttons go to the next stage, retry, rematch or the
// main scene, pacing full-screen advertisements between games. Made once per game scene and
// reused, so the continue price keeps rising within one scene.
#pragma once

#include <array>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "host/object.h"
#include "host/sequence.h"
#include "host/ui/event_system.h"
#include "host/ui/graphic.h"
#include "host/ui/rect_transform.h"
#include "host/ui/sprite.h"
#include "ui/ui_screen.h"

namespace host {
class Engine;
}

namespace skyputt {

class CNumber;

// The pop of a star when it appears (the "star" animation): grows from 0.3 to its full size.
class StarAnimation : public host::Component {
 public:
  static constexpr float kDuration = 0.3f;
  int playCount = 0;
  void Play(const std::string& name);
  void update() override;

 private:
  float t_ = kDuration;
};

// Carries the advertisement-then-scene wait of the popup, apart from the popup's animations,
// so that stopping those never cancels a scene change already started.
class SceneChangeRunner : public host::Component {};

class GameOverPopup : public UIScreen {
 public:
  // ---- Faces and views ----
  host::GameObject *_stage = nullptr, *_bonus = nullptr, *_multi = nullptr;
  host::GameObject* _stageClear = nullptr;
  CNumber* _numStageClear = nullptr;
  host::ui::Text* _textPutts = nullptr;  // "Putts: N" on the clear view

  // Rows of the localization table for the results' words.
  static constexpr int kTextContinue = 218, kTextNext = 219, kTextRetry = 220, kTextMenu = 221,
                       kTextFailed = 222, kTextClear = 223, kTextPuttsLabel = 224,
                       kTextNoThanks = 225, kTextOffer = 226, kTextYou = 241, kTextRival = 242,
                       kTextBonusTitle = 101, kTextWon = 264, kTextLost = 265, kTextWatchBest = 267,
                       kTextBoard = 268;
  host::GameObject* _stageFail = nullptr;
  CNumber* _numStageFail = nullptr;
  host::GameObject* _stageContine = nullptr;
  host::ui::Image* _contineTimerGauge = nullptr;
  CNumber *_numContinueStage = nullptr, *_numContinueGold = nullptr;
  int _priceContinue = 200;
  // ---- Reward gauge ----
  host::GameObject* _objAnimation = nullptr;
  host::ui::RectTransform* _clearBallImage = nullptr;
  host::ui::Image* _ImageClearGold = nullptr;
  CNumber* _numClearGold = nullptr;
  host::ui::SpritePtr _sprUndo, _sprSize, _sprGold;
  host::ui::Image* _imgRewardCoinLight = nullptr;
  host::ui::Button* _btnReward = nullptr;
  host::ui::Button* _btnWatchBest = nullptr;
  // The stage's board on the game service (a cleared stage's results).
  host::ui::Button* _btnBoard = nullptr;
  bool _watchChecked = true;  // whether the button was shown or hidden for these results
  host::ui::Text* _textRewardVideo = nullptr;
  std::array<host::GameObject*, 3> _stars{};
  // ---- Bonus face ----
  host::ui::RectTransform* _holeinwonBall = nullptr;
  std::array<host::GameObject*, 5> _holeinwonGoldBoxs{};
  CNumber* _numHoleinwonGold = nullptr;
  // ---- Match face ----
  host::ui::Image *_multiMyFlag = nullptr, *_multiEnemyFlag = nullptr;
  host::ui::Text *_textMultiMyName = nullptr, *_textMultiEnemyName = nullptr;
  CNumber *_numMultiMyPuttingCount = nullptr, *_numMultiEnemyPuttingCount = nullptr;
  host::ui::Image *_multiWin = nullptr, *_multiEnemyWin = nullptr;
  // The words under the badges: won or lost.
  host::ui::Text *_multiWinWord = nullptr, *_multiEnemyWinWord = nullptr;
  host::GameObject* _multiReward = nullptr;
  std::array<host::ui::SpritePtr, 2> _sprWin{};
  host::ui::Button* _btnRematch = nullptr;
  // Stage face: next stage; usable only when nextStageOpen().
  host::ui::Button* _btnNext = nullptr;
  // ---- Sounds ----
  std::string _clipBallSound = "ball_roll", _clipGold = "gold", _clipShowGameOver = "show_gameover";
  bool _isExitGame = false;
  // The match flow's rematch request (the controller's sendRematch once the match flow is in).
  static inline thread_local std::function<void()> sendRematch;

  // Gauge geometry (anchored canvas units).
  static constexpr float kGaugeStartX = -230, kGaugeY = -80, kGaugeLength = 440, kGaugeEndX = 210;
  // Height of the rewarded-video button on each face: inside the window, between the gauge (or
  // the gold boxes) and the row of buttons, clear of the game's own buttons beneath the popup;
  // on the stage face under the board button, which sits just under the gauge.
  static constexpr float kRewardStageY = -215, kRewardBonusY = -150, kBoardY = -134;
  static constexpr float kContinueSeconds = 15;
  static float gaugeGoalX(int g) {
    return static_cast<float>(g) / 100.f * kGaugeLength + kGaugeStartX;
  }
  // The bonus marker's goal x for a score.
  static float bonusGoalX(int s) {
    return s >= 1 ? static_cast<float>(s - 1) * 80.f - 80.f : -230.f;
  }

  void build(host::GameObject& root);
  void onEnable() override;
  void update() override;
  bool backkey() override;

  // ---- Buttons ----
  void nextstage();
  void retry();
  // Plays the best kept play of the stage in the game (shown when there is one).
  void watchBest();
  // Opens the stage's board over the results.
  void showBoard();
  void gameContinue();
  // The continue as a replay plays it: the offer closes and the game goes on, as after the
  // button, but no gold changes hands (the play being watched is not the player's).
  void replayContinue();
  void closeContine();
  void closeStage();
  void closeBonus();
  void bonusRetry();
  void multiRetry();
  void multiClose();
  void gotoMain();
  void buttonRewardVideo();
  void showRewardAd(host::ui::Button* button);
  void showStageAnimation();

  // The continue offer is on screen.
  bool continueShown() const;
  // The next stage may be played: this one was cleared, or the next was unlocked before. A
  // failed stage never opens the one after it.
  bool nextStageOpen() const;
  // The "results" section of the automation dump.
  nlohmann::ordered_json dumpJson() const;
  // Stops the popup's animations and countdown (not a scene change already under way).
  void stopSequences() { stopAllSequences(); }

 private:
  host::Sequence showContineTime();
  host::Sequence starAnimation();
  host::Sequence stageClearAnimation(int g);
  host::Sequence stageClearTakeGold();
  host::Sequence stageRewardCoinLight();
  host::Sequence holeInwonClearAnimation(int s);
  void showFailureView();
  void gotoNextWithAdmob();
  void gotoMainWithAdmob();
  void playButton();
  SceneChangeRunner* runner();

  SceneChangeRunner* runner_ = nullptr;
};

// Registers every popup template of the game (pause, settings, side menu, the small popups and
// the results popup) with the engine's resources.
void registerPopups(host::Engine& engine);

}  // namespace skyputt
