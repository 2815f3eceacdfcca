// CGame: the scene's start (balls, camera, touch and ball events), the course drawn for the
// mode, the per-game reset, and the first two stages' tutorials.

#include "bridge/adapter.h"
#include "bridge/message.h"
#include "core/def.h"
#include "course/map_tools.h"
#include "host/camera.h"
#include "host/engine.h"
#include "host/random.h"
#include "host/time.h"
#include "match/computer.h"
#include "physics/cball.h"
#include "physics/hole_control.h"
#include "physics/hole_in_won.h"
#include "play/cgame.h"
#include "play/ghost_ball.h"
#include "play/profile_access.h"
#include "play/replay_recorder.h"
#include "ui/input_manager.h"
#include "ui/sound_manager.h"
#include "view/ccamera_control.h"
#include "view/ui_ingame.h"

namespace skyputt {

using host::Vec3;
using Mode = GameManager::GameModeType;
using S = CGame::GameStateType;

// Builds the scene in a fixed order: balls and camera, then their events, then the course through
// setStage(), then init(), which needs all of these. The race's own loops and the computer come
// last.
void CGame::start() {
  GameManager& g = gm();
  g.isGaming = true;
  const char* screen = g.gameMode == Mode::STAGE   ? "StageScene"
                       : g.gameMode == Mode::BONUS ? "HOLE_IN_ONE"
                                                   : "MULTI";
  Adapter::Instance()->send(MESSAGE::ANALYTICS_SCREEN, screen);
  SoundManager::stopSound();
  g.goStage = false;
  SoundManager::PlaySound(_clipBGM, 0.6f);
  Adapter::Instance()->send(g.gameMode == Mode::MULTI ? 57 : 56);
  // Stages count from 1; a manager with no stage set yet plays the first.
  if (g.stage <= 0) g.stage = 1;

  host::Resources& res = engine().resources();
  if (host::GameObject* o = res.instantiate(ballModel)) _currentBall = o->getComponent<CBall>();
  if (g.gameMode == Mode::MULTI) {
    if (host::GameObject* o = res.instantiate(ballModel)) {
      _enemyBall = o->getComponent<CBall>();
      if (_enemyBall) _enemyBall->setLayers(21);
    }
  }
  if (host::Camera* cam = host::Camera::main())
    _mainCamControl = cam->getComponent<CCameraControl>();
  if (_currentBall) {
    // The handlers take the event as an int and cast it back to the ball's own enum, so both ends
    // must keep to the same enum.
    _currentBall->ballTrigerEvent.subscribe(
        [this](CBall::TrigerEvent e, const std::string& tag, host::Collider* other) {
          onBallTriger(static_cast<int>(e), tag, other);
        });
    _currentBall->ballCollisionEvent.subscribe(
        [this](CBall::CollisionEvent e, const std::string& tag, const host::Collision* other) {
          onBallCollision(static_cast<int>(e), tag, other);
        });
  }
  touchSubscription_ =
      InputManager::Instance()->subscribe([this](int phase, int id, float x, float y, float dx,
                                                 float dy) { onTouch(phase, id, x, y, dx, dy); });
  IngameActions::setRunning(this);
  // These hooks belong to the class ForceGoal, not to one object, and capture this controller:
  // they hold just as long as it lives, and the next start() replaces them.
  ForceGoal::controllerHooks.isGoalState = [this] { return gameState == S::GOAL; };
  ForceGoal::controllerHooks.setNoAlpha = [this] { _noAlpha = true; };

  host::Random& rnd = engine().random();
  int course = g.stage;
  if (g.gameMode == Mode::MULTI) {
    // The main side takes the course agreed for the match; the other plays the level already set
    // in the map tools. A value of 0 or less falls through to the draw below.
    if (g.isMain) {
      g.stage = g.multiStage;
      course = g.stage;
    } else {
      course = _mapTools ? _mapTools->_level : 0;
    }
    if (course <= 0) {
      // No course given (the home screen's computer race): draw one, and play it as the
      // stage, so that the computer's shot file and the results follow the course played.
      course = rnd.range(1, 20);
      if (g.isMain) g.stage = course;
    }
  } else if (g.gameMode == Mode::BONUS) {
    course = rnd.range(1, 16);
    // Draws again while the course equals prevStage. The limit of 99 redraws keeps the loop
    // finite.
    if (g.prevStage >= 1)
      for (int i = 1; i < 100 && course == g.prevStage; ++i) course = rnd.range(1, 16);
  }
  // The override steers races and bonus games; a stage is always played as chosen.
  if (courseOverride > 0 && g.gameMode != Mode::STAGE) course = courseOverride;
  // Must come before init(), which reads the loaded map's hole, scores and start position.
  setStage(course);
  engine().module<ReplayRecorder>().setCourse(g.gameMode == Mode::STAGE   ? "stage"
                                              : g.gameMode == Mode::BONUS ? "bonus"
                                                                          : "race",
                                              course);
  init();

  if (UIIngame* hud = ingameUI()) hud->setItemButtonActive(g.gameMode == Mode::STAGE);
  // A stage is raced against the best kept play of it, when there is one.
  if (g.gameMode == Mode::STAGE) host::GameObject::create("GhostRacer")->addComponent<GhostRacer>();
  if (_snow) _snow->setActive(g._MapType == Def::MAP_TYPE_ICE);
  if (g.gameMode == Mode::MULTI) {
    // After init(), never before: outside stage mode init() stops all sequences and would end the
    // message loop at once.
    startMultiPlayer();
    if (g.isComputer && _computer) {
      // init() left both balls on the start position; the computer's is set 1.3 aside so that they
      // do not begin inside each other.
      if (_enemyBall) _enemyBall->setPosition(_startPosition + Vec3(1.3f, 0, 0));
      _computer->init();
      _computer->loadAiData(g.stage, rnd.range(0, 2));
      _computer->onAiStart();
    }
  }
  g.prevStage = g.stage;
}

// Level and game type are set before loadMapFile(), and the start position is copied after it,
// when it belongs to the new course. Types are 0 for a stage, 1 for a race and 2 for a bonus game;
// startOpeningLook() uses type and level to recognise a retry. Without map tools nothing changes.
void CGame::setStage(int course) {
  if (!_mapTools) return;
  _mapTools->clearAllObtacles();
  _mapTools->_level = course;
  const Mode m = gm().gameMode;
  _mapTools->_gametype = m == Mode::STAGE ? 0 : m == Mode::MULTI ? 1 : 2;
  _mapTools->loadMapFile();
  _startPosition = _mapTools->_startPosition;
}

// Resets one game on the course already loaded, for start() and ButtonReset() alike. It clears the
// counters and flags, finds the hole, fills the HUD, places the balls and aims the camera, and
// only then enters READY and starts the race's clock.
void CGame::init() {
  GameManager& g = gm();
  g.multiMatchComplete = false;
  _enemyClearGoal = _myClearGoal = _myFirstGoal = _sendMyInfo = false;
  _multiEnemyPuttingCount = 0;
  _multiOverTime = 0;

  _undoStack.clear();
  CCameraControl* cam = _mainCamControl.get();
  if (cam) cam->init();
  _isPowerUp = _isSizeDown = false;
  for (auto* fx : {_maxShootEff.get(), _powerUpEff.get(), _undoEff.get()})
    if (fx) fx->stop();

  // Taken afresh from the map and null if it has none, which is why every later use checks it.
  _hole = nullptr;
  if (_mapTools && _mapTools->_hole) _hole = _mapTools->_hole->getComponent<HoleControl>();
  if (cam) {
    cam->_dist = _camDist;
    cam->_height = _camHeight;
    cam->_focusHeight = _camFocus;
  }

  UIIngame* hud = ingameUI();
  if (g.gameMode != Mode::STAGE) {
    if (hud) hud->setTutorial(false);
    // Ends the clock and the connection watch left from an earlier init(), so that the ones
    // started at the end of this one run singly.
    stopAllSequences();
  } else if (g.stage == 1) {
    if (hud) {
      hud->setTutorial(true);
      hud->setTutorial1(false);
    }
    startSequence(startTutorial1());
  } else if (g.stage == 2) {
    // Set before the sequence starts: startTutorial2() loops on this flag and would otherwise
    // finish at once.
    _camTutorial = true;
    if (hud) {
      hud->setTutorial(false);
      hud->setTutorial1(true);
    }
    startSequence(startTutorial2());
  } else {
    if (hud) {
      hud->setTutorial(false);
      hud->setTutorial1(false);
    }
    stopAllSequences();
  }
  if (hud) {
    hud->setUndoCount(prof::itemUndo());
    hud->setPowerUpCount(prof::itempPowerUp());
    hud->setSizeDownCount(prof::itemBallSizeDown());
  }
  if (g.gameMode == Mode::STAGE) {
    if (_holeInWonLines) _holeInWonLines->setLightActive(false);
    // The first score entry is the stage's putt limit. It is kept in _leftPuttingCount, from which
    // undo() and gameContinue() subtract the putts made.
    const int limit = _mapTools ? _mapTools->_score[0] : 0;
    if (hud) {
      hud->setTextPuttingCount(limit);
      hud->setTextStage(g.stage);
    }
    _leftPuttingCount = limit;
  }

  _playingTime = 0;
  stageClear = false;
  resultsWritten_ = false;
  // The camera lets go of the ball while it is being placed and gets it back as target just before
  // READY.
  if (cam) cam->setChangeTarget(nullptr);

  if (g.gameMode == Mode::BONUS) {
    if (hud) hud->setHoleinonePuttingCount(1 - _puttingCount);
    if (_holeInWonLines) {
      _holeInWonLines->setLightActive(true);
      _holeInWonLines->init();
      if (_hole)
        _holeInWonLines->transform().setPosition(_hole->transform().position() + Vec3(0, 5.08f, 0));
    }
  } else if (_holeInWonLines) {
    _holeInWonLines->setLightActive(false);
  }

  _gameZoneMinY = _mapTools ? _mapTools->getGameZone() : 0;
  _puttingCount = 0;
  if (_currentBall) {
    _currentBall->setPosition(_startPosition);
    _currentBall->getHoleCollision(_hole.get());
    _currentBall->setLayers(18);
    _mySkin = prof::ballSkin();
    applySkin(*_currentBall, _mySkin);
  }

  if (g.gameMode == Mode::MULTI) {
    if (hud) {
      hud->setMyGoalTime("");
      hud->setEnemyGoalTime("");
    }
    g.enemyWantRematch = g.iWantRematch = false;
    if (_enemyBall) {
      _enemyBall->getHoleCollision(_hole.get());
      _enemyBall->setPosition(_startPosition);
      _enemyBall->setLayers(19);
    }
    if (hud) {
      hud->setEnemyName(g.enemyName);
      // The index comes from the opponent's data, so it is checked against the flags at hand; out
      // of range, the flag shown stays as it is.
      if (g.enemyFlagIndex >= 0 && g.enemyFlagIndex < static_cast<int>(g._sprFlags.size()))
        hud->setEnemyFlag(g._sprFlags[g.enemyFlagIndex]);
      hud->setMyPuttingCount(0);
      hud->setEnemyPuttingCount(0);
      hud->setUpdateTimer(0);
    }
    _myFirstGoal = _enemyClearGoal = _myClearGoal = _multiTimeOver = false;
    if (!g.isComputer) {
      // The host's ball is the one moved aside on both devices: the host moves its own, the guest
      // moves the opponent's. Both then show the same line-up.
      CBall* moved = g.host ? _currentBall.get() : _enemyBall.get();
      if (moved) moved->setPosition(_startPosition + Vec3(1.3f, 0, 0));
      if (_enemyBall) applySkin(*_enemyBall, g.enemySkinIndex);
    }
  }

  if (_recordAI) {
    _recordAI->setLevel(g.stage);
    _recordAI->clear();
  }
  const int camMode = prof::camMode();
  // The player's camera mode decides the height in the end, replacing the _camHeight set above:
  // mode 0 gives 7, mode 1 gives 13, any other 30.
  const float camHeight = camMode == 0 ? 7.f : camMode == 1 ? 13.f : 30.f;
  if (cam) cam->_height = camHeight;

  if (_camAngleObject && _currentBall && _hole) {
    const Vec3 fwd = _hole->transform().position() - _currentBall->getPosition();
    // A ball lying exactly at the hole gives no direction to look in, so the old rotation stays.
    // The base angle is read back in either case.
    if (host::sqrLength(fwd) > 0) _camAngleObject->transform().setRotation(host::lookRotation(fwd));
    _camBaseAngle = _camAngleObject->transform().eulerAngles().y;
  }
  if (cam && _currentBall) cam->setChangeTarget(&_currentBall->transform());
  // READY opens the game to putts and items, so it follows the resets of counters, balls and
  // camera.
  changeGameState(S::READY);
  // Needs the hole, the map's type and level and the camera found above; in a race it returns
  // without a look.
  startOpeningLook();

  if (g.gameMode == Mode::MULTI) {
    isTimerStart = true;
    // Started after the stop above, which would have ended it. The connection watch joins it for
    // human opponents only.
    startSequence(startMultiTimer());
    if (!g.isComputer) startSequence(checkNewworStatus());
  }
}

// Runs until its sequence is stopped. The hint shows while the ball is ready and hides during a
// putt, and its place follows the ball each frame.
host::Sequence CGame::startTutorial1() {
  for (;;) {
    if (UIIngame* hud = ingameUI()) {
      hud->setTutorial(gameState == S::READY && !_stageLastPutting);
      if (_currentBall) hud->updateBallTutorial(_currentBall->getPosition());
    }
    co_await host::nextFrame();
  }
}

host::Sequence CGame::startTutorial2() {
  // The hint's height gathers speed, as t grows and is itself added to y. With frames of 0.125 s,
  // y goes 0.25, 0.75, 1.5, 2.5; the next t of 1.25 passes 1 and both start again from 0, about
  // every half second.
  float t = 0, y = 0;
  while (_camTutorial) {
    t += 2 * host::Time::deltaTime();
    y += t;
    if (t > 1) {
      y = 0;
      t = 0;
    }
    if (UIIngame* hud = ingameUI()) hud->setTutorialCamPos(Vec3(0, y, 0));
    co_await host::nextFrame();
  }
}

}  // namespace skyputt
