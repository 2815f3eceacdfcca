// The game scene's controller: builds the game for the chosen mode and course, runs the putt
// state machine (ready, aim, roll, goal, game over), handles touches, items, undo and continue,
// scores the result and pays for it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/game_manager.h"
#include "host/object.h"
#include "host/render/components.h"
#include "host/sequence.h"
#include "ui/ingame_actions.h"

namespace host {
class Collider;
struct Collision;
}  // namespace host

namespace skyputt {

class CBall;
class CCameraControl;
class HoleControl;
class HoleInWonLight;
class OpeningLook;
class MapTools;
class UIIngame;
class PlayerInfo;
class Computer;
class RecordAI;

class CGame : public host::Component, public IngameActions {
 public:
  enum class GameStateType {
    START = 0,
    READY = 1,
    AIM = 2,
    SHOOT = 3,
    GOAL = 4,
    PAUSE = 5,
    GAMEOVER = 6,
    MULTI_GAMEOVER = 7,
    BONUS_GAMEOVER = 8,
  };
  static const char* stateName(GameStateType s);

  // A course number that replaces the mode's draw for the next scene start (0: draw as usual);
  // set by the command line and the tools.
  static inline thread_local int courseOverride = 0;

  // The running controller of the game scene, or null.
  static CGame* Instance();

  // ---- Set in the scene ----
  std::string ballModel = "Prefab/Ball";
  host::Ref<host::GameObject> _camAngleObject;
  host::Ref<host::GameObject> _clickGround;
  host::Ref<MapTools> _mapTools;
  host::Ref<HoleInWonLight> _holeInWonLines;
  host::Ref<RecordAI> _recordAI;
  host::Ref<Computer> _computer;
  std::vector<host::MaterialPtr> _ballMaterials;
  host::Ref<host::ParticleSystem> _maxShootEff, _powerUpEff, _undoEff;
  std::string _clipWater = "water", _clipUndo = "undo", _clipSize = "size",
              _clipCamMode = "cam_mode", _clipBGM = "bgm_game", _clipHolinoneMode = "holeinone",
              _clipTimer = "timer";
  host::Ref<host::GameObject> _snow;
  float _camDist = 12;
  float _camFocus = 0.33f;
  float _camHeight = 7;
  float _shootPower = 500;
  float _shootPowerup = 1000;
  host::Vec4 _25perColor{0.18431373f, 0.6156863f, 0.15294118f, 1};
  host::Vec4 _50perColor{1, 1, 0.21176471f, 1};
  host::Vec4 _75perColor{1, 0.36862746f, 0, 1};
  host::Vec4 _100perColor{1, 0.21176471f, 0.21176471f, 1};

  // ---- Found or made at run time ----
  host::Ref<UIIngame> ingameUIRef;
  host::Ref<CCameraControl> _mainCamControl;
  host::Ref<HoleControl> _hole;
  host::Ref<CBall> _currentBall, _enemyBall;

  // ---- Game state ----
  GameStateType gameState = GameStateType::START;
  float fModeTime = 0;
  float _playingTime = 0;
  int _puttingCount = 0;
  int _leftPuttingCount = 0;
  bool _stageLastPutting = false;
  bool stageClear = false;
  int _clearStarScore = 0;
  int _holeinwonScore = 0;
  bool _isShoot = false;
  bool _isPowerUp = false;
  bool _isSizeDown = false;
  std::vector<host::Vec3> _undoStack;  // newest at the back
  host::Vec3 _startPosition{0};
  float _gameZoneMinY = 0;
  bool _outZon = false;
  bool _noAlpha = false;
  float _camBaseAngle = 0;
  bool _camTutorial = false;
  int _mySkin = 0;
  int _touchCounting = 0;
  // The results sequence has run (scored, saved, popup opened) at least once.
  bool resultsShown = false;

  // ---- Coming to rest ----
  // A rolling ball is at rest once slower than kRestSpeed (after kRestMinTime), or once it has
  // stayed within kRestRadius of one point for kStillWindow (a ball trembling against a wall or
  // on a bump, faster than kRestSpeed for ever; long enough that a ball which the speed rule
  // stops after a little trembling still stops by it); and every putt ends by kPuttTimeLimit.
  static constexpr float kRestSpeed = 0.05f;
  static constexpr float kRestMinTime = 0.5f;
  static constexpr float kRestRadius = 0.01f;
  static constexpr float kStillWindow = 3.0f;
  // Trembling at rest: within kRestRadius for kRestWindow (see trembling()).
  static constexpr float kRestWindow = 1.0f;
  static constexpr float kPuttTimeLimit = 30.0f;
  static constexpr int kTrembleFlips = 6;
  // A ball riding a stopped moving floor is at rest sooner, so that it can be putted within
  // the floor's short pause (after a putt from there, once the putt has set it rolling).
  static constexpr float kRidingRestMinTime = 0.1f;
  // Where the rolling ball was when it last moved kRestRadius away.
  host::Vec3 _restAnchor{0};
  float _restAnchorTime = 0;  // fModeTime then
  float _rollStart = 0;       // _playingTime when the roll began (see kPuttTimeLimit)
  // The last time (game time) the ball was inside a moving floor's volume, and whether that
  // floor then let a riding ball be putted.
  double _ridingSeenAt = -1;
  bool _ridingPuttable = false;
  bool riding() const;
  // A ball at rest sets off again once faster than kRestSpeed, unless it is trembling in
  // place (then it is held there until the next putt).
  bool setOff();
  // Follows the ball every frame, whatever the state: how long it has stayed within
  // kRestRadius of one point, and how often its speed crossed kRestSpeed meanwhile.
  void trackStillness();
  // Within kRestRadius for kRestWindow, crossing kRestSpeed back and forth at least
  // kTrembleFlips times: a ball that is pushed off from rest crosses it once.
  bool trembling() const;
  host::Vec3 _stillAnchor{0};
  float _stillSince = 0;
  int _stillFlips = 0;
  bool _stillFast = false;

  // ---- Aiming ----
  float _camSubAngle = 0;
  host::Vec3 _touchDrag{0};
  host::Vec3 _touchPrevDrag{0};
  bool _touchMove = false;
  host::Vec3 touchPoint{0};
  host::Vec3 _shootDirection{0};
  host::Vec4 _guideColor{0};
  // A replay being played: the next release hands the ball this force, whatever the drag.
  std::optional<host::Vec3> replayForce;

  // ---- Opening look ----
  // On a course's first start (stage and bonus games), the camera first shows the hole and
  // glides to the ball (OpeningLook); a tap ends it. Only the picture changes: the game plays
  // the same with or without it.
  host::Ref<OpeningLook> _openingLook;
  bool openingLookRunning() const;

  // ---- Match ----
  int _multiPuttingCount = 0;
  int _multiEnemyPuttingCount = 0;
  int _multiWiner = 0;
  int _multiEnemyWiner = 0;
  bool _myFirstGoal = false;
  bool _myClearGoal = false;
  bool _enemyClearGoal = false;
  bool _multiTimeOver = false;
  bool isTimerStart = false;
  bool _sendMyInfo = false;
  float _multiOverTime = 0;
  float multiReadySendTime = 0;
  float _myClearTime = 0;
  float _enemyClearTime = 0;
  bool _endMultiGame = false;

  // ---- Operations ----
  void init();
  void setStage(int course);
  void changeGameState(GameStateType s);
  void outGameZone();
  void outGameZoneReactive(float wait);
  void onBallTriger(int event, const std::string& tag, host::Collider* other);
  void onBallCollision(int event, const std::string& tag, const host::Collision* other);
  void onPause();
  // Calls off an aim in progress (no putt): back to READY with the guides hidden.
  void cancelAim();
  void goalEffct();
  bool noAlpha() const { return _noAlpha; }
  void setNoAlpha(bool v) { _noAlpha = v; }

  // Aiming and shooting.
  void onTouch(int phase, int id, float x, float y, float dx, float dy);
  void readyShootingLine(float x, float y);
  void selectDirection(float x, float y);
  void selectPower(float x, float y);
  void rayArrowRotate(float x, float y);
  void ShootBall();
  // Tells the replay recorder of a release with `force` at the HUD's strength `power`.
  void recordShot(const host::Vec3& force, int power);
  void processCamAngle();
  void processAimEdgeTurn();
  void camMoveButton() override;

  // Items, undo and continue.
  void undo() override;
  void powerUp() override;
  void ballSizeDown() override;
  void ballSizeRetrun();
  // The ball is at rest waiting for the player's next putt (a putt is left, no return is
  // pending, the hole not reached): power-up and size-down, which act on that putt, work only
  // then.
  bool puttAhead() const;
  // A putt was played and can still be taken back: the ball is ready or rolling, not in the
  // hole, not in the water or on its way back to the course.
  bool undoCanAct() const;
  void gameContinue();
  void ButtonReset();

  // Results.
  bool isStageClear() const { return stageClear; }
  int getClearScore() const { return _clearStarScore; }
  void stageGameOver();
  void bonusGameOver();
  void InformationGameClear();
  void nextStage();
  void retry() override;
  // Bonus putt at rest: score by the rings and pay the ring gold; returns the gold paid.
  int bonusPuttResult();
  // Bonus hole in one: score by the rings plus 1, 20 gold.
  void holeInOneResult();
  static int ringGold(int score);

  // Match.
  void startMultiPlayer();
  void sendShootData(const host::Vec3& position, const host::Vec3& velocity);
  void sendGameClear();
  void sendLeftRoom();
  void sendRematch();
  void multiReceiveDataPaser(const std::vector<std::uint8_t>& data);
  void multiGameOver();
  // The race result (mine, the opponent's) from the end of a match, before a give-up is
  // counted: WIN 1, LOSE -1; `current` when nobody holed out before the clock ran out.
  static std::pair<int, int> matchResult(bool timeOver, bool mine, bool theirs, int p, int q,
                                         bool myFirstGoal, float myTime, float theirTime,
                                         std::pair<int, int> current);
  void shootEnemyBall(const host::Vec3& position, const host::Vec3& velocity);
  void enemyGoal();
  void setEnemyBallPosition(const host::Vec3& position);
  // Developer controls of the computer opponent (no caller in normal play).
  void onAiPlay(int difficulty);
  void setDifficulty(int difficulty);
  host::Vec3 getBallPosition() const;

  // ---- IngameActions ----
  int touchCounting() const override { return _touchCounting; }
  bool ballPosition(host::Vec3& out) const override;
  int itemUndo() const override;
  int itempPowerUp() const override;
  int itemBallSizeDown() const override;

  UIIngame* ingameUI();
  CBall* ball() const { return _currentBall.get(); }

  // Automation view of the controller.
  nlohmann::ordered_json dumpJson() const;

 protected:
  bool preAwake() override;
  void start() override;
  void onEndOfFrame() override;
  void update() override;
  void lateUpdate() override;
  void fixedUpdate() override;
  void onApplicationPause(bool paused) override;
  void onDestroy() override;

 private:
  void guidesOff();
  void processReady();
  void processAim();
  void processShoot();
  // Whether the rolling ball counts as at rest now (see kRestSpeed); `held` tells that it came
  // to rest by the window or the time limit, so that it must be held where it lies.
  bool rollEnded(bool& held);
  // Whether a ball lying in a moving piece's volume is carried by it and may not be putted.
  bool carriedBy(const host::Collider* volume);
  void processGoal();
  void processGameOver();
  void processBonusGameover();
  // Starts the opening look when this course has not been started on this engine before.
  void startOpeningLook();
  void shopRedirect();
  void applySkin(CBall& b, int skin);
  bool lastPuttUsed() const { return _leftPuttingCount != 0 && _puttingCount >= _leftPuttingCount; }
  host::Vec3 centred(float x, float y) const;
  // Scores, pays and saves a cleared stage or a bonus game, once per game, as soon as the
  // result is known (the results sequence calls it again and it does nothing then).
  void writeResults();
  host::Sequence showGameOver(float wait);
  host::Sequence returnAfter(float wait);
  host::Sequence startTutorial1();
  host::Sequence startTutorial2();
  host::Sequence startMultiTimer();
  host::Sequence checkNewworStatus();
  host::Sequence checkMultiData();
  // Match messages go out in a race against a person only.
  bool sendsMatchMessages() const;
  PlayerInfo* profile() const;
  GameManager& gm() const { return *GameManager::Instance(); }

  int touchSubscription_ = 0;
  bool markersHidden_ = false;  // the HUD's ball markers, hidden while the opening look runs
  bool resultsWritten_ = false;
};

}  // namespace skyputt
