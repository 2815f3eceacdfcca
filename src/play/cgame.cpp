#include "play/cgame.h"

#include <cmath>

#include "bridge/adapter.h"
#include "bridge/message.h"
#include "core/def.h"
#include "core/etc.h"
#include "course/map_tools.h"
#include "host/camera.h"
#include "host/engine.h"
#include "host/log.h"
#include "host/physics/physics.h"
#include "host/random.h"
#include "host/time.h"
#include "match/computer.h"
#include "match/match_bytes.h"
#include "physics/block.h"
#include "physics/cball.h"
#include "physics/hole_control.h"
#include "physics/hole_in_won.h"
#include "play/profile_access.h"
#include "ui/input_manager.h"
#include "ui/sound_manager.h"
#include "ui/ui_manager.h"
#include "ui/ui_safearea.h"
#include "view/ccamera_control.h"
#include "view/ui_ingame.h"

namespace skyputt {

using host::Vec3;
using Mode = GameManager::GameModeType;
using S = CGame::GameStateType;

const char* CGame::stateName(GameStateType s) {
  switch (s) {
    case S::START:
      return "START";
    case S::READY:
      return "READY";
    case S::AIM:
      return "AIM";
    case S::SHOOT:
      return "SHOOT";
    case S::GOAL:
      return "GOAL";
    case S::PAUSE:
      return "PAUSE";
    case S::GAMEOVER:
      return "GAMEOVER";
    case S::MULTI_GAMEOVER:
      return "MULTI_GAMEOVER";
    case S::BONUS_GAMEOVER:
      return "BONUS_GAMEOVER";
  }
  return "?";
}

namespace {
using Recorded = host::EngineSlot<CGame>;
}

CGame* CGame::Instance() {
  host::Engine* e = host::Engine::currentOrNull();
  if (!e) return nullptr;
  if (CGame* known = Recorded::get(*e)) return known;
  CGame* found = e->findObjectOfType<CGame>(false);
  Recorded::set(*e, found);
  return found;
}

bool CGame::preAwake() {
  if (!Recorded::get(engine())) Recorded::set(engine(), this);
  return true;
}

void CGame::onDestroy() {
  if (auto* in = InputManager::InstanceIfExists(); in && touchSubscription_)
    in->unsubscribe(touchSubscription_);
  if (IngameActions::running() == this) IngameActions::setRunning(nullptr);
  if (Recorded::get(engine()) == this) Recorded::set(engine(), nullptr);
  ForceGoal::controllerHooks = {};
}

PlayerInfo* CGame::profile() const {
  return profileOrNull();
}

UIIngame* CGame::ingameUI() {
  if (!ingameUIRef)
    if (auto* e = host::Engine::currentOrNull()) ingameUIRef = e->findObjectOfType<UIIngame>(true);
  return ingameUIRef.get();
}

bool CGame::ballPosition(Vec3& out) const {
  if (!_currentBall) return false;
  out = _currentBall->getPosition();
  return true;
}
int CGame::itemUndo() const {
  return prof::itemUndo();
}
int CGame::itempPowerUp() const {
  return prof::itempPowerUp();
}
int CGame::itemBallSizeDown() const {
  return prof::itemBallSizeDown();
}

Vec3 CGame::getBallPosition() const {
  return _currentBall ? _currentBall->getPosition() : Vec3(0);
}

void CGame::applySkin(CBall& b, int skin) {
  if (skin >= 0 && skin < static_cast<int>(_ballMaterials.size())) b.setSkin(_ballMaterials[skin]);
}

// ---------------------------------------------------------------------------------------------
// Scene start and game set-up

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
  ForceGoal::controllerHooks.isGoalState = [this] { return gameState == S::GOAL; };
  ForceGoal::controllerHooks.setNoAlpha = [this] { _noAlpha = true; };

  host::Random& rnd = engine().random();
  int course = g.stage;
  if (g.gameMode == Mode::MULTI) {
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
    if (g.prevStage >= 1)
      for (int i = 1; i < 100 && course == g.prevStage; ++i) course = rnd.range(1, 16);
  }
  if (courseOverride > 0 && g.gameMode != Mode::STAGE) course = courseOverride;
  setStage(course);
  init();

  if (UIIngame* hud = ingameUI()) hud->setItemButtonActive(g.gameMode == Mode::STAGE);
  if (_snow) _snow->setActive(g._MapType == Def::MAP_TYPE_ICE);
  if (g.gameMode == Mode::MULTI) {
    startMultiPlayer();
    if (g.isComputer && _computer) {
      if (_enemyBall) _enemyBall->setPosition(_startPosition + Vec3(1.3f, 0, 0));
      _computer->init();
      _computer->loadAiData(g.stage, rnd.range(0, 2));
      _computer->onAiStart();
    }
  }
  g.prevStage = g.stage;
}

void CGame::setStage(int course) {
  if (!_mapTools) return;
  _mapTools->clearAllObtacles();
  _mapTools->_level = course;
  const Mode m = gm().gameMode;
  _mapTools->_gametype = m == Mode::STAGE ? 0 : m == Mode::MULTI ? 1 : 2;
  _mapTools->loadMapFile();
  _startPosition = _mapTools->_startPosition;
}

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
    stopAllSequences();
  } else if (g.stage == 1) {
    if (hud) {
      hud->setTutorial(true);
      hud->setTutorial1(false);
    }
    startSequence(startTutorial1());
  } else if (g.stage == 2) {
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
      if (g.enemyFlagIndex >= 0 && g.enemyFlagIndex < static_cast<int>(g._sprFlags.size()))
        hud->setEnemyFlag(g._sprFlags[g.enemyFlagIndex]);
      hud->setMyPuttingCount(0);
      hud->setEnemyPuttingCount(0);
      hud->setUpdateTimer(0);
    }
    _myFirstGoal = _enemyClearGoal = _myClearGoal = _multiTimeOver = false;
    if (!g.isComputer) {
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
  const float camHeight = camMode == 0 ? 7.f : camMode == 1 ? 13.f : 30.f;
  if (cam) cam->_height = camHeight;

  if (_camAngleObject && _currentBall && _hole) {
    const Vec3 fwd = _hole->transform().position() - _currentBall->getPosition();
    if (host::sqrLength(fwd) > 0) _camAngleObject->transform().setRotation(host::lookRotation(fwd));
    _camBaseAngle = _camAngleObject->transform().eulerAngles().y;
  }
  if (cam && _currentBall) cam->setChangeTarget(&_currentBall->transform());
  changeGameState(S::READY);

  if (g.gameMode == Mode::MULTI) {
    isTimerStart = true;
    startSequence(startMultiTimer());
    if (!g.isComputer) startSequence(checkNewworStatus());
  }
}

// ---------------------------------------------------------------------------------------------
// State machine

void CGame::guidesOff() {
  if (UIIngame* hud = ingameUI()) {
    hud->offShootingGuide();
    hud->setReadyUi(false);
    hud->setShootGuide(false);
    hud->setTouchPointImageActive(false);
  }
}

void CGame::changeGameState(GameStateType s) {
  // A roll goes on through a moment at rest shorter than kRestMinTime (the speed dipping at
  // the top of a swing): the putt's time limit counts from the roll's start.
  if (s == S::SHOOT && !(gameState == S::READY && fModeTime < kRestMinTime))
    _rollStart = _playingTime;
  fModeTime = 0;
  gameState = s;
  UIIngame* hud = ingameUI();
  CCameraControl* cam = _mainCamControl.get();
  const Mode mode = gm().gameMode;
  switch (s) {
    case S::START:
    case S::GAMEOVER:
      guidesOff();
      break;
    case S::READY: {
      if (_camAngleObject) _camBaseAngle = _camAngleObject->transform().eulerAngles().y;
      if (hud) hud->setGuidePowerZero();
      if (cam) cam->_damp = 10;
      if (_isShoot && _isSizeDown) {
        _isSizeDown = false;
        ballSizeRetrun();
      }
      _isShoot = false;
      if (lastPuttUsed()) break;
      if (mode == Mode::MULTI) {
        const float now = static_cast<float>(engine().time().time);
        if (now - multiReadySendTime > 1) {
          sendShootData(getBallPosition(), Vec3(0));
          multiReadySendTime = now;
        }
      }
      if (hud) {
        hud->updateReadyUiPosition();
        hud->setTouchPointImageActive(false);
        hud->setShootGuide(false);
      }
      break;
    }
    case S::AIM:
      if (cam) cam->_damp = 10;
      if (hud) hud->setTouchPointImageActive(true);
      break;
    case S::SHOOT:
      if (cam) cam->_damp = 10;
      guidesOff();
      _restAnchor = getBallPosition();
      _restAnchorTime = 0;
      break;
    case S::GOAL:
      _noAlpha = true;
      _outZon = true;
      if (mode == Mode::STAGE) {
        if (cam && _hole) {
          cam->setChangeTarget(&_hole->transform());
          cam->_dist = 30;
          cam->_height = 40;
          cam->_damp = 3;
        }
        stageClear = true;
        if (_puttingCount == 1) prof::setOneShotCount(prof::oneShotCount() + 1);
        // Written now: the pause popup can leave the scene before the results open.
        writeResults();
        startSequence(showGameOver(2));
      } else if (mode == Mode::MULTI) {
        _myClearTime = std::nearbyint(_multiOverTime * 100) / 100;
        if (hud) hud->setMyGoalTime(host::strprintf("%05.2f", _myClearTime));
        if (cam && _hole) cam->setChangeTarget(&_hole->transform());
        sendGameClear();
        _myFirstGoal = !_enemyClearGoal;
        if (!isTimerStart) {
          isTimerStart = true;
          startSequence(startMultiTimer());
        }
        _myClearGoal = true;
      }
      if (mode != Mode::STAGE && _puttingCount == 1)
        prof::setOneShotCount(prof::oneShotCount() + 1);
      break;
    case S::PAUSE:
      break;
    case S::MULTI_GAMEOVER:
      stopAllSequences();
      startSequence(showGameOver(0));
      break;
    case S::BONUS_GAMEOVER:
      if (_camAngleObject && _currentBall && _hole) {
        Vec3 f = _hole->transform().position() - _currentBall->getPosition();
        f.y = 0;
        f = host::normalizeOrZero(f);
        if (host::sqrLength(f) > 0) _camAngleObject->transform().setRotation(host::lookRotation(f));
      }
      if (cam) {
        cam->_dist = 32;
        cam->_height = 15;
      }
      guidesOff();
      break;
  }
}

void CGame::update() {
  const float dt = host::Time::deltaTime();
  const Mode mode = gm().gameMode;
  UIIngame* hud = ingameUI();
  if ((mode == Mode::STAGE || mode == Mode::BONUS) && hud) hud->setPauseButton(gameState != S::AIM);
  // A popup over the game (pause, shop, alert) takes the finger: its release never reaches the
  // aim, so the aim ends here rather than waiting for a later touch to fire it.
  if (gameState == S::AIM)
    if (UIManager* ui = UIManager::InstanceIfExists(); ui && ui->isAlreadyPopup()) cancelAim();
  _playingTime += dt;
  fModeTime += dt;
  trackStillness();
  switch (gameState) {
    case S::START:
      if (fModeTime > 1) changeGameState(S::READY);
      break;
    case S::READY:
      processReady();
      break;
    case S::AIM:
      processAim();
      break;
    case S::SHOOT:
      processShoot();
      break;
    case S::GOAL:
      processGoal();
      break;
    case S::GAMEOVER:
      processGameOver();
      break;
    case S::BONUS_GAMEOVER:
      processBonusGameover();
      if (CCameraControl* cam = _mainCamControl.get())
        cam->_focusHeight = host::lerp(cam->_focusHeight, 11.f, 3 * dt);
      break;
    case S::PAUSE:
    case S::MULTI_GAMEOVER:
      break;
  }
  if ((mode == Mode::STAGE || mode == Mode::BONUS) && hud) {
    // Each item button is tinted usable exactly when a press would spend the item on something.
    hud->setItemUndoActiveColor(prof::itemUndo() > 0 && undoCanAct());
    hud->setItemPowerActiveColor(prof::itempPowerUp() > 0 && !_isPowerUp && puttAhead());
    hud->setItemSizedownActiveColor(prof::itemBallSizeDown() > 0 && !_isSizeDown && puttAhead());
  }
  if (_camAngleObject) {
    _camAngleObject->transform().setEulerAngles(Vec3(0, _camBaseAngle, 0));
    if (CCameraControl* cam = _mainCamControl.get())
      cam->_dir = _camAngleObject->transform().forward();
  }
  GameManager& g = gm();
  if (mode == Mode::MULTI && g.multiMatchComplete) {
    g.enemyWantRematch = g.iWantRematch = g.multiMatchComplete = false;
    UIManager::Instance()->changeScene(Def::SCENE_GAME);
  }
  if (_currentBall) {
    if (_currentBall->getPosition().y < _gameZoneMinY) outGameZone();
    const int skin = prof::ballSkin();
    if (skin != _mySkin) {
      _mySkin = skin;
      applySkin(*_currentBall, skin);
    }
  }
}

void CGame::fixedUpdate() {
  CCameraControl* cam = _mainCamControl.get();
  if (!cam) return;
  if (_noAlpha)
    cam->giveBackAlphaBlocks();
  else
    cam->beSeenBall();
}

void CGame::processReady() {
  if (!_currentBall) return;
  if (setOff()) changeGameState(S::SHOOT);
  const Mode mode = gm().gameMode;
  UIIngame* hud = ingameUI();
  auto lastPuttPath = [&] {
    if (hud) hud->setReadyUi(false);
    _stageLastPutting = true;
    if (fModeTime > 1 && !stageClear) {
      startSequence(showGameOver(0));
      changeGameState(S::GAMEOVER);
    }
  };
  if (mode == Mode::STAGE) {
    if (lastPuttUsed()) {
      lastPuttPath();
      return;
    }
    if (_leftPuttingCount != 0) _stageLastPutting = false;
    if (_stageLastPutting) return;
  }
  if (mode == Mode::BONUS && _puttingCount > 0) {
    lastPuttPath();
    return;
  }
  if (hud) {
    hud->updateReadyUiPosition();
    hud->setReadyUi(true);
  }
  if (mode == Mode::STAGE && hud) hud->upItemButtons();
  processCamAngle();
}

void CGame::processAim() {
  UIIngame* hud = ingameUI();
  if (hud) {
    if (gm().gameMode == Mode::STAGE) hud->downItemButtons();
    hud->updateGuideAnimation();
    hud->updateReadyUiPosition();
    hud->updateTouchLineScale();
  }
  processAimEdgeTurn();
  rayArrowRotate(0, 0);
  if (setOff()) changeGameState(S::SHOOT);
}

bool CGame::setOff() {
  if (!_currentBall || host::length(_currentBall->getVelocity()) <= kRestSpeed) return false;
  if (!trembling()) return true;
  // Trembling in place: held where it lies until the next putt.
  _currentBall->stopBall();
  _currentBall->setKinematic(true);
  return false;
}

void CGame::trackStillness() {
  if (!_currentBall) return;
  const Vec3 p = _currentBall->getPosition();
  const bool fast = host::length(_currentBall->getVelocity()) > kRestSpeed;
  if (host::distance(p, _stillAnchor) > kRestRadius) {
    _stillAnchor = p;
    _stillSince = _playingTime;
    _stillFlips = 0;
  } else if (fast != _stillFast) {
    ++_stillFlips;
  }
  _stillFast = fast;
}

bool CGame::trembling() const {
  return _playingTime - _stillSince >= kRestWindow && _stillFlips >= kTrembleFlips;
}

void CGame::processShoot() {
  UIIngame* hud = ingameUI();
  const Mode mode = gm().gameMode;
  if (hud) {
    hud->setReadyUi(false);
    if (mode == Mode::STAGE) hud->downItemButtons();
  }
  bool held = false;
  const bool ended = rollEnded(held);
  if (held && _currentBall) {
    _currentBall->stopBall();
    _currentBall->setKinematic(true);  // released by the next putt
  }
  if (mode == Mode::BONUS && !_undoStack.empty()) {
    if (ended) {
      if (CCameraControl* cam = _mainCamControl.get()) cam->_damp = 3;
      const int gold = bonusPuttResult();
      writeResults();
      changeGameState(S::BONUS_GAMEOVER);
      if (gold > 0) {
        SoundManager::PlaySound(_clipHolinoneMode, 1);
        startSequence(showGameOver(5));
      } else {
        startSequence(showGameOver(1));
      }
    }
    return;
  }
  if (ended) {
    if (_currentBall) _currentBall->stopBall();
    changeGameState(S::READY);
  }
  processCamAngle();
}

bool CGame::riding() const {
  return _ridingSeenAt >= 0 && engine().time().time - _ridingSeenAt < 0.1;
}

bool CGame::rollEnded(bool& held) {
  held = false;
  if (!_currentBall) return true;
  const float speed = host::length(_currentBall->getVelocity());
  if (fModeTime > kRestMinTime && speed < kRestSpeed) return true;
  if (riding()) {
    // Carried by a moving floor: at rest once the floor stops and lets it be putted; a ball
    // carried for the whole time limit is set down where it was putted from.
    if (_ridingPuttable && fModeTime > kRidingRestMinTime && speed < kRestSpeed) return true;
    if (_playingTime - _rollStart >= kPuttTimeLimit) {
      outGameZone();
      return false;
    }
    return false;
  }
  const Vec3 p = _currentBall->getPosition();
  if (host::distance(p, _restAnchor) > kRestRadius) {
    _restAnchor = p;
    _restAnchorTime = fModeTime;
  }
  if (fModeTime - _restAnchorTime >= kStillWindow || _playingTime - _rollStart >= kPuttTimeLimit) {
    held = true;
    return true;
  }
  return false;
}

void CGame::processGoal() {
  const Mode mode = gm().gameMode;
  if (mode == Mode::STAGE) {
    if (UIIngame* hud = ingameUI()) hud->downItemButtons();
  } else if (mode == Mode::BONUS) {
    if (CCameraControl* cam = _mainCamControl.get()) cam->_damp = 3;
    holeInOneResult();
    writeResults();
    SoundManager::PlaySound(_clipHolinoneMode, 1);
    changeGameState(S::BONUS_GAMEOVER);
    startSequence(showGameOver(2));
  } else {
    if (_multiTimeOver || (_myClearGoal && _enemyClearGoal)) {
      if (isTimerStart) {
        isTimerStart = false;
        stopAllSequences();
      }
      changeGameState(S::MULTI_GAMEOVER);
    }
    if (gm().enemyGiveUp && gameState != S::MULTI_GAMEOVER) changeGameState(S::MULTI_GAMEOVER);
  }
}

void CGame::processGameOver() {
  const Mode mode = gm().gameMode;
  if (mode == Mode::STAGE) {
    if (UIIngame* hud = ingameUI()) hud->downItemButtons();
  } else if (mode == Mode::MULTI) {
    if (gm().enemyGiveUp || _multiTimeOver || (_myClearGoal && _enemyClearGoal)) {
      stopAllSequences();
      changeGameState(S::MULTI_GAMEOVER);
    }
  }
}

void CGame::processBonusGameover() {}

host::Sequence CGame::showGameOver(float wait) {
  co_await host::seconds(wait);
  multiGameOver();
  writeResults();
  GameManager& g = gm();
  const bool review = g.gameMode == Mode::STAGE && (g.stage == 10 || g.stage == 15) && stageClear &&
                      !prof::isReview();
  UIManager::Instance()->showPopup(review ? Def::POPUP_REVIEW : Def::POPUP_GAMEOVER, 0, true);
  resultsShown = true;
}

void CGame::writeResults() {
  if (resultsWritten_) return;
  const Mode mode = gm().gameMode;
  // A failed stage writes nothing: a continue may still clear it.
  if (mode == Mode::MULTI || (mode == Mode::STAGE && !stageClear)) return;
  resultsWritten_ = true;
  stageGameOver();
  bonusGameOver();
}

// ---------------------------------------------------------------------------------------------
// Ball events

void CGame::goalEffct() {
  if (_hole) _hole->playGoalEffect();
}

void CGame::onBallTriger(int event, const std::string& tag, host::Collider* other) {
  const auto e = static_cast<CBall::TrigerEvent>(event);
  if (e == CBall::TrigerEvent::Enter) {
    if (tag == "GOAL") {
      // The hole counts while the putt is in play; a ball that drops in (again) once the game
      // has its result scores nothing more.
      const bool inPlay = gameState == S::START || gameState == S::READY || gameState == S::AIM ||
                          gameState == S::SHOOT || gameState == S::PAUSE;
      if (inPlay) {
        goalEffct();
        changeGameState(S::GOAL);
      }
    } else if (tag == "WATER") {
      if (gameState != S::PAUSE) {
        _noAlpha = true;
        SoundManager::PlaySound(_clipWater, 1);
        changeGameState(S::PAUSE);
        startSequence(returnAfter(1));
      }
    } else if (tag == "FORCED_GOAL") {
      _noAlpha = true;
    }
  } else if (e == CBall::TrigerEvent::Stay) {
    if (tag == "MOVING") {
      const bool carried = carriedBy(other);
      if (gameState == S::READY && carried) changeGameState(S::SHOOT);
    } else if (tag == "SPEED_UP") {
      if (_currentBall && other) _currentBall->addForce(other->transform().up(), 10);
      if (gameState == S::READY) {
        changeGameState(S::SHOOT);
        if (UIIngame* hud = ingameUI()) hud->offShootingGuide();
      }
    }
  }
}

bool CGame::carriedBy(const host::Collider* volume) {
  // Only moving floors carry a ball lying in their volume; beside a sliding block or wall the
  // ball is at rest unless the piece pushes it (then its speed tells).
  Block* b = volume ? volume->gameObject().getComponentInParent<Block>() : nullptr;
  if (!b || (b->_type != BlockType::MObject_Tile && b->_type != BlockType::MObject_Air))
    return false;
  _ridingSeenAt = engine().time().time;
  _ridingPuttable = !b->carrying();
  return !_ridingPuttable;
}

void CGame::onBallCollision(int event, const std::string& tag, const host::Collision*) {
  const auto e = static_cast<CBall::CollisionEvent>(event);
  if (e == CBall::CollisionEvent::Enter && tag == "OUT") {
    if (!_outZon) startSequence(returnAfter(0.5f));
  } else if (e == CBall::CollisionEvent::Stay && tag == "Ob_Bridge") {
    if (gameState == S::SHOOT && fModeTime > 0.5f && _currentBall &&
        host::length(_currentBall->getVelocity()) < 0.5f)
      _currentBall->setKinematic(true);
  } else if (e == CBall::CollisionEvent::Exit && tag == "JUMP_FLOOR") {
    if (_currentBall) {
      if (host::Rigidbody* rb = _currentBall->_rg()) {
        const Vec3 v = rb->velocity();
        rb->setVelocity(Vec3(0.6f * v.x, v.y, 0.6f * v.z));
      }
    }
  }
}

void CGame::outGameZoneReactive(float wait) {
  startSequence(returnAfter(wait));
}

host::Sequence CGame::returnAfter(float wait) {
  _outZon = true;
  if (_currentBall)
    if (host::Rigidbody* rb = _currentBall->_rg()) rb->setVelocity(rb->velocity() * 0.5f);
  co_await host::seconds(wait);
  outGameZone();
}

void CGame::outGameZone() {
  if (!_currentBall) return;
  _noAlpha = true;
  // Back to where the ball was last putted from; with nothing to go back to, to the start.
  _currentBall->setPosition(_undoStack.empty() ? _startPosition
                                               : _undoStack.back() + Vec3(0, 1, 0));
  _currentBall->stopBall();
  if (_undoEff) {
    _undoEff->transform().setPosition(_currentBall->getPosition());
    _undoEff->play();
  }
  if (UIIngame* hud = ingameUI()) hud->offShootingGuide();
  SoundManager::PlaySound(_clipUndo, 1);
  _outZon = false;
  changeGameState(S::READY);
}

// ---------------------------------------------------------------------------------------------
// Tutorials, pause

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

void CGame::onApplicationPause(bool paused) {
  if (!paused) return;
  cancelAim();
  GameManager& g = gm();
  UIManager* ui = UIManager::Instance();
  if (g.isMultiConnected) {
    sendLeftRoom();
    g.isMultiConnected = false;
    if (!ui->isAlreadyPopup()) ui->showPopup(Def::POPUP_ALERT, 0, false);
    return;
  }
  if (ui->isAlreadyPopup()) return;
  if (g.gameMode == Mode::MULTI) {
    _endMultiGame = true;
    _enemyClearGoal = true;
    _myClearGoal = false;
    stopAllSequences();
    sendLeftRoom();
    ui->showPopup(Def::POPUP_ALERT, 0, false);
    g.isMultiConnected = false;
    return;
  }
  ui->showPopup(Def::POPUP_PAUSE, 0, true);
}

void CGame::onPause() {
  cancelAim();
  UIManager::Instance()->showPopup(Def::POPUP_PAUSE, 0, true);
}

void CGame::cancelAim() {
  if (gameState != S::AIM) return;
  _touchMove = false;
  changeGameState(S::READY);
  guidesOff();
}

// ---------------------------------------------------------------------------------------------
// Aiming and shooting

Vec3 CGame::centred(float x, float y) const {
  const host::Vec2 scale = UISafearea::screenScale();
  const host::Vec2 size = UISafearea::getSizedelta();
  const host::Vec2 shift = UISafearea::shiftValue();
  const host::Vec2 lefthanded = host::Vec2(x, y) * (scale * size) - shift;
  const host::Vec2 c = lefthanded - 0.5f * size - shift;
  return Vec3(c.x, c.y, 0);
}

void CGame::onTouch(int phase, int, float x, float y, float, float) {
  _touchCounting = engine().input().touchCount();
  if (_touchCounting >= 2) {
    // A second finger calls off an aim. Anywhere else it does nothing: after a putt, the hole
    // or the end of the game, READY would reopen the undo, the items and the last-putt path.
    cancelAim();
    return;
  }
  if (gm().gameMode == Mode::STAGE && lastPuttUsed()) return;
  if (phase == 0) {
    // A touch beginning while an aim is open means that aim's release was lost (it ended over a
    // control): that aim is called off and this touch starts afresh.
    cancelAim();
    if (UIIngame* hud = ingameUI()) {
      hud->_guideSize = 0;
      hud->_guidePower = 0;
    }
    readyShootingLine(x, y);
    _touchPrevDrag = _touchDrag = centred(x, y);
  } else if (phase == 1) {
    _touchMove = true;
    _touchDrag = centred(x, y);
    selectDirection(x, y);
    selectPower(x, y);
    rayArrowRotate(x, y);
  } else if (phase == 3) {
    _touchMove = false;
    ShootBall();
  }
}

void CGame::readyShootingLine(float x, float y) {
  if (gameState != S::READY || !_currentBall) return;
  host::Camera* cam = host::Camera::main();
  if (!cam) return;
  const Vec3 vp = cam->worldToViewportPoint(_currentBall->getPosition());
  const Vec3 b = centred(vp.x, vp.y);
  const Vec3 t = centred(x, y);
  if (host::distance(b, t) < 90) changeGameState(S::AIM);
}

void CGame::selectDirection(float, float) {
  if (gameState != S::AIM || !_currentBall) return;
  host::Camera* cam = host::Camera::main();
  if (!cam) return;
  const host::Vec2 r = UISafearea::scaledResolution();
  const Vec3 vp = cam->worldToViewportPoint(_currentBall->getPosition());
  const host::Vec2 b = host::Vec2(vp.x, vp.y) * r - 0.5f * r;
  const host::Vec2 d = b - host::Vec2(_touchDrag.x, _touchDrag.y);
  _camSubAngle = std::atan2(d.x, d.y) * 57.29578f;
}

void CGame::selectPower(float x, float y) {
  if (gameState != S::AIM || !_currentBall) return;
  UIIngame* hud = ingameUI();
  if (!hud) return;
  hud->setDrawShootGuideLine(_currentBall->getPosition(), host::Vec2(x, y));
  const float r = hud->_guideSize / (0.23f * UISafearea::scaledResolution().y);
  const float dt = host::Time::deltaTime();
  const host::Vec4* target = nullptr;
  if (r <= 0.5f && r - 0.1f <= 0.1f) {
    _guideColor = glm::mix(_guideColor, host::Vec4(0), host::clamp01(3 * dt));
    hud->offOutLineShootGuide();
  } else {
    hud->onShootGuide();
    target = r <= 0.5f   ? &_25perColor
             : r <= 0.6f ? &_50perColor
             : r <= 0.8f ? &_75perColor
                         : &_100perColor;
  }
  if (target) _guideColor = glm::mix(_guideColor, *target, host::clamp01(2 * dt));
  hud->setShootGuideColor(_guideColor);
}

void CGame::rayArrowRotate(float, float) {
  if (!_currentBall) return;
  const Vec3 ballPos = _currentBall->getPosition();
  if (_clickGround) _clickGround->transform().setPosition(ballPos);
  if (host::Camera* cam = host::Camera::main()) {
    const host::Vec2 pointer = engine().input().mousePosition();
    const host::Ray ray = cam->screenPointToRay(Vec3(pointer.x, pointer.y, 0));
    host::RaycastHit hit;
    if (host::Physics::raycast(ray.origin, ray.direction, &hit, host::Physics::kInfinity, 1 << 9,
                               host::QueryTriggers::Collide))
      touchPoint = hit.point;
  }
  Vec3 v = touchPoint - ballPos;
  v.y = 0;
  _shootDirection = -host::normalizeOrZero(v);
}

void CGame::processAimEdgeTurn() {
  const float s = _camSubAngle;
  const float dt = host::Time::deltaTime();
  if (s < -50) _camBaseAngle -= 0.6f * std::fabs(s) * dt;
  if (s > 50) _camBaseAngle += 0.6f * std::fabs(s) * dt;
}

void CGame::ShootBall() {
  if (gameState != S::AIM || !_currentBall) return;
  _noAlpha = false;
  UIIngame* hud = ingameUI();
  const int power = hud ? hud->_guidePower : 0;
  if (power < 6) {
    changeGameState(S::READY);
    if (hud) hud->offShootingGuide();
    return;
  }
  _currentBall->setKinematic(false);
  _undoStack.push_back(_currentBall->getPosition());
  ++_puttingCount;
  if (hud) hud->setTextPuttingCount(_leftPuttingCount - _puttingCount);
  const float f = power / 100.0f;
  if (_isPowerUp) {
    _isPowerUp = false;
    _currentBall->shootBall(_shootDirection * _shootPowerup * f);
    if (_powerUpEff) _powerUpEff->stop();
  } else {
    _currentBall->shootBall(_shootDirection * _shootPower * f);
  }
  if (hud && hud->isGuideAngleShake && _maxShootEff) {
    _maxShootEff->transform().setPosition(_currentBall->getPosition());
    _maxShootEff->play();
  }
  const Mode mode = gm().gameMode;
  if (mode == Mode::BONUS && hud) hud->setHoleinonePuttingCount(1 - _puttingCount);
  _isShoot = true;
  _currentBall->setTrail(true);
  if (mode == Mode::MULTI) {
    if (hud) hud->setMyPuttingCount(_puttingCount);
    sendShootData(_currentBall->getPosition(), _shootDirection * _shootPower * f);
  }
  if (hud) hud->offShootingGuide();
  changeGameState(S::SHOOT);
}

void CGame::processCamAngle() {
  if (_touchMove) {
    const float dx = _touchDrag.x - _touchPrevDrag.x;
    _touchPrevDrag = host::moveTowards(_touchDrag, _touchPrevDrag, host::Time::deltaTime());
    _camBaseAngle = host::lerp(_camBaseAngle, _camBaseAngle + dx, 10 * host::Time::deltaTime());
  } else {
    _touchDrag = _touchPrevDrag;
  }
}

void CGame::camMoveButton() {
  // Once the ball has dropped (or the game is over) the camera shows the hole and the results:
  // the button leaves that view and the player's setting alone.
  if (gameState == S::GOAL || gameState == S::GAMEOVER || gameState == S::BONUS_GAMEOVER ||
      gameState == S::MULTI_GAMEOVER)
    return;
  UIIngame* hud = ingameUI();
  if (_camTutorial) {
    _camTutorial = false;
    if (hud) hud->setTutorial1(false);
  }
  CCameraControl* cam = _mainCamControl.get();
  if (cam) cam->_damp = 10;
  int mode = prof::camMode() + 1;
  SoundManager::PlaySound(_clipCamMode, 1);
  if (hud) {
    hud->offShootingGuide();
    hud->setReadyUi(false);
    hud->setShootGuide(false);
  }
  if (gameState == S::AIM) changeGameState(S::READY);
  if (hud) hud->setTouchPointImageActive(false);
  if (mode > 2) mode = 0;
  prof::setCamMode(mode);
  if (cam) cam->_height = mode == 0 ? 5.f : mode == 1 ? 13.f : 30.f;
}

// ---------------------------------------------------------------------------------------------
// Items, undo and continue

void CGame::shopRedirect() {
  gm()._shopType = 1;
  UIManager::Instance()->showPopup(Def::POPUP_SHOP, 0, true);
}

bool CGame::puttAhead() const {
  if (gameState != S::READY || _outZon || stageClear) return false;
  const Mode mode = gm().gameMode;
  if (mode == Mode::STAGE && lastPuttUsed()) return false;
  if (mode == Mode::BONUS && _puttingCount > 0) return false;
  return true;
}

bool CGame::undoCanAct() const {
  if (_undoStack.empty() || _outZon || stageClear) return false;
  return gameState == S::READY || gameState == S::SHOOT;
}

void CGame::undo() {
  if (!undoCanAct()) return;
  if (prof::itemUndo() <= 0) {
    shopRedirect();
    return;
  }
  prof::setItemUndo(prof::itemUndo() - 1);
  UIIngame* hud = ingameUI();
  if (_isPowerUp) {
    prof::setItempPowerUp(prof::itempPowerUp() + 1);
    _isPowerUp = false;
    if (_powerUpEff) _powerUpEff->stop();
    if (hud) hud->setPowerUpCount(prof::itempPowerUp());
  }
  if (_isSizeDown) {
    prof::setItemBallSizeDown(prof::itemBallSizeDown() + 1);
    _isSizeDown = false;
    if (hud) hud->setSizeDownCount(prof::itemBallSizeDown());
    ballSizeRetrun();
  }
  if (hud) hud->setUndoCount(prof::itemUndo());
  SoundManager::PlaySound(_clipUndo, 1);
  const Vec3 p = _undoStack.back();
  _undoStack.pop_back();
  if (_currentBall) {
    _currentBall->setPosition(p + Vec3(0, 0.1f, 0));
    if (_undoEff) {
      _undoEff->transform().setPosition(_currentBall->getPosition());
      _undoEff->play();
    }
  }
  _puttingCount = static_cast<int>(_undoStack.size());
  if (hud) hud->setTextPuttingCount(_leftPuttingCount - _puttingCount);
  if (_currentBall) _currentBall->stopBall();
  changeGameState(S::READY);
}

void CGame::powerUp() {
  if (_isPowerUp || !puttAhead()) return;
  if (prof::itempPowerUp() <= 0) {
    shopRedirect();
    return;
  }
  prof::setItempPowerUp(prof::itempPowerUp() - 1);
  if (UIIngame* hud = ingameUI()) hud->setPowerUpCount(prof::itempPowerUp());
  _isPowerUp = true;
  if (_powerUpEff && _currentBall) {
    _powerUpEff->transform().setPosition(_currentBall->getPosition());
    _powerUpEff->play();
  }
}

void CGame::ballSizeDown() {
  if (_isSizeDown || !puttAhead()) return;
  if (prof::itemBallSizeDown() <= 0) {
    shopRedirect();
    return;
  }
  prof::setItemBallSizeDown(prof::itemBallSizeDown() - 1);
  _isSizeDown = true;
  if (_currentBall) _currentBall->setBallSizeDown();
  SoundManager::PlaySound(_clipSize, 1);
  if (UIIngame* hud = ingameUI()) hud->setSizeDownCount(prof::itemBallSizeDown());
}

void CGame::ballSizeRetrun() {
  if (_currentBall) _currentBall->setBallSizeRetrun();
}

void CGame::gameContinue() {
  ++_leftPuttingCount;
  if (UIIngame* hud = ingameUI()) hud->setTextPuttingCount(_leftPuttingCount - _puttingCount);
  changeGameState(S::READY);
}

void CGame::ButtonReset() {
  init();
}

// ---------------------------------------------------------------------------------------------
// Results and rewards

int CGame::ringGold(int score) {
  static constexpr int kGold[] = {0, 1, 3, 7, 12, 20};
  return (score >= 0 && score <= 5) ? kGold[score] : 0;
}

void CGame::stageGameOver() {
  GameManager& g = gm();
  if (g.gameMode != Mode::STAGE || !stageClear) return;
  const int n = std::clamp(g.stage + 1, 1, Def::MAX_STAGE);
  if (prof::clearLevel() < n) {
    prof::setClearLevel(n);
    g.uplodeLeaderBoard(Def::LEADER_STAGE, n);
  }
  InformationGameClear();
  g.checkUnlockAchievement();
  prof::save();
}

void CGame::InformationGameClear() {
  GameManager& g = gm();
  const int p = _puttingCount;
  const int L = prof::clearLevel();
  const int nice = _mapTools ? _mapTools->_score[2] : 0;
  const int perfect = _mapTools ? _mapTools->_score[1] : 0;
  const int stars = p <= nice ? 3 : p <= perfect ? 2 : 1;
  _clearStarScore = stars;
  int gauge = prof::stageRewardGauge();
  if (g.stage >= L) {
    prof::setGrade(g.stage, stars);
    gauge += stars == 3 ? 24 : stars == 2 ? 12 : 4;
  } else {
    gauge += 3;
    const int grade = prof::grade(g.stage);
    if (grade < stars) {
      if (grade < 2 && stars >= 2) gauge += 4;
      if (grade <= 2 && stars == 3) gauge += 12;
      prof::setGrade(g.stage, stars);
    }
  }
  if (gauge >= 100) {
    gauge = 0;
    g.rewardGauge = 100;
    const int c = prof::stageRewardCount();
    g.rewardCount = c;
    prof::setStageRewardCount(c + 1 >= Def::MAX_REWARD_POINT ? 0 : c + 1);
    const int v = prof::reward(c);
    if (v == Def::ITEM_BALL_SIZE_DOWN)
      prof::setItemBallSizeDown(prof::itemBallSizeDown() + 1);
    else if (v == Def::ITEM_UNDO)
      prof::setItemUndo(prof::itemUndo() + 1);
    else
      prof::setGold(prof::gold() + v);
  } else {
    g.rewardCount = prof::stageRewardCount();
    g.rewardGauge = gauge;
  }
  prof::setStageRewardGauge(gauge);
}

int CGame::bonusPuttResult() {
  const int s = _holeInWonLines ? _holeInWonLines->checkScore() : 0;
  _holeinwonScore = s;
  const int g = ringGold(s);
  prof::setHollinwonGold(prof::hollinwonGold() + g);
  prof::setGold(prof::gold() + g);
  gm().uplodeLeaderBoard(Def::LEADER_BONUS, prof::hollinwonGold());
  return g;
}

void CGame::holeInOneResult() {
  _holeinwonScore = (_holeInWonLines ? _holeInWonLines->checkScore() : 0) + 1;
  prof::setGold(prof::gold() + 20);
}

void CGame::bonusGameOver() {
  if (gm().gameMode != Mode::BONUS) return;
  prof::setBonusPlayCount(prof::bonusPlayCount() + 1);
  gm().checkUnlockAchievement();
  prof::save();
}

void CGame::nextStage() {
  GameManager& g = gm();
  g.stage += 1;
  UIManager::Instance()->changeScene(g.stage <= Def::MAX_STAGE ? Def::SCENE_GAME : Def::SCENE_MAIN);
}

void CGame::retry() {
  UIManager::Instance()->changeScene(Def::SCENE_GAME);
}

// ---------------------------------------------------------------------------------------------
// Match (the two-player flow builds on these)

void CGame::startMultiPlayer() {
  GameManager& g = gm();
  if (g.gameMode == Mode::MULTI && !g.isComputer) startSequence(checkMultiData());
}

host::Sequence CGame::checkNewworStatus() {
  for (;;) {
    co_await host::seconds(1);
    GameManager& g = gm();
    if (_playingTime > 5) ++g.pingDelayTime;
    if (!g.isMultiConnected || g.pingDelayTime > 5) {
      sendLeftRoom();
      g.enemyGiveUp = true;
      stopAllSequences();
      co_return;
    }
  }
}

host::Sequence CGame::checkMultiData() {
  for (;;) {
    GameManager& g = gm();
    if (!g.multiData.empty()) {
      std::vector<std::uint8_t> record = std::move(g.multiData.front());
      g.multiData.pop_front();
      multiReceiveDataPaser(record);
    }
    if (gameState != S::MULTI_GAMEOVER && g.enemyGiveUp) changeGameState(S::MULTI_GAMEOVER);
    if (!g.isMultiConnected && !g.isComputer && !g.enemyGiveUp && !_endMultiGame) {
      UIManager::Instance()->showPopup(Def::POPUP_ALERT, 0, false);
      _endMultiGame = true;
    }
    if (!g.isMultiConnected && !g.isComputer && g.enemyGiveUp && !_endMultiGame) {
      if (gameState != S::MULTI_GAMEOVER) changeGameState(S::MULTI_GAMEOVER);
      _endMultiGame = true;
    }
    co_await host::nextFrame();
  }
}

void CGame::multiReceiveDataPaser(const std::vector<std::uint8_t>& data) {
  if (data.empty()) return;
  GameManager& g = gm();
  switch (data[0]) {
    case matchbytes::EVENT_SHOT:
      if (auto shot = matchbytes::readShotEvent(data))
        shootEnemyBall(Vec3(shot->position[0], shot->position[1], shot->position[2]),
                       Vec3(shot->velocity[0], shot->velocity[1], shot->velocity[2]));
      else
        host::log::warn("match: shot event shorter than its 25 bytes dropped");
      break;
    case matchbytes::EVENT_REMATCH:
      g.enemyWantRematch = true;
      break;
    case matchbytes::EVENT_HOLED_OUT:
      enemyGoal();
      break;
    case matchbytes::EVENT_LEFT:
      g.isMultiConnected = false;
      g.enemyGiveUp = true;
      break;
    case 43:  // the opponent never showed up (queued by the bridge)
      _enemyClearGoal = true;
      _myClearGoal = false;
      stopAllSequences();
      UIManager::Instance()->showPopup(Def::POPUP_ALERT, 0, false);
      break;
    default:
      break;
  }
}

host::Sequence CGame::startMultiTimer() {
  static constexpr float kMarks[] = {56, 57, 58, 59, 60};
  bool played[5] = {};
  for (;;) {
    _multiOverTime += host::Time::deltaTime();
    if (UIIngame* hud = ingameUI()) hud->setUpdateTimer(_multiOverTime);
    // Each mark sounds once; at most one per frame, the highest pending mark first, so marks
    // passed together in one long frame still sound in the frames after.
    for (int m = 4; m >= 0; --m)
      if (!played[m] && _multiOverTime >= kMarks[m]) {
        played[m] = true;
        SoundManager::PlaySound(_clipTimer, 1);
        break;
      }
    if (_multiOverTime > 60) {
      _multiTimeOver = true;
      changeGameState(S::GAMEOVER);
      stopAllSequences();
      co_return;
    }
    co_await host::nextFrame();
  }
}

bool CGame::sendsMatchMessages() const {
  const GameManager& g = *GameManager::Instance();
  return g.gameMode == Mode::MULTI && !g.isComputer;
}

void CGame::sendShootData(const Vec3& position, const Vec3& velocity) {
  if (!sendsMatchMessages()) return;
  matchbytes::Shot shot;
  shot.position = {position.x, position.y, position.z};
  shot.velocity = {velocity.x, velocity.y, velocity.z};
  Adapter::Instance()->send(MESSAGE::DATA, matchbytes::shotPayload(shot));
}

void CGame::sendGameClear() {
  if (!sendsMatchMessages()) return;
  Adapter::Instance()->send(MESSAGE::DATA, matchbytes::eventPayload(matchbytes::EVENT_HOLED_OUT));
}

void CGame::sendLeftRoom() {
  const auto bytes = matchbytes::eventPayload(matchbytes::EVENT_LEFT);
  Adapter::Instance()->send(MESSAGE::DATA, bytes);
  Adapter::Instance()->send(MESSAGE::LEFT_ROOM, bytes);
}

void CGame::sendRematch() {
  gm().iWantRematch = true;
  Adapter::Instance()->send(MESSAGE::DATA, matchbytes::eventPayload(matchbytes::EVENT_REMATCH));
  Adapter::Instance()->send(MESSAGE::REMATCH);
}

std::pair<int, int> CGame::matchResult(bool timeOver, bool mine, bool theirs, int p, int q,
                                       bool myFirstGoal, float myTime, float theirTime,
                                       std::pair<int, int> current) {
  const std::pair<int, int> win{Def::WIN, Def::LOSE}, loss{Def::LOSE, Def::WIN};
  if (timeOver) {
    if (!mine && !theirs) return {Def::LOSE, Def::LOSE};
    if (!mine) return loss;
    if (!theirs) return win;
    if (p != q) return p < q ? win : loss;
    return myFirstGoal ? win : loss;
  }
  if (mine && !theirs) return win;
  if (!mine && theirs) return loss;
  if (mine && theirs) {
    if (p != q) return p < q ? win : loss;
    if (myTime < theirTime) return win;
    if (myTime > theirTime) return loss;
    return {Def::WIN, Def::WIN};
  }
  return current;
}

void CGame::multiGameOver() {
  GameManager& g = gm();
  if (g.gameMode != Mode::MULTI) return;
  _multiPuttingCount = _puttingCount;
  auto [mine, theirs] = matchResult(_multiTimeOver, _myClearGoal, _enemyClearGoal,
                                    _multiPuttingCount, _multiEnemyPuttingCount, _myFirstGoal,
                                    _myClearTime, _enemyClearTime, {_multiWiner, _multiEnemyWiner});
  if (g.enemyGiveUp) mine = Def::WIN;
  _multiWiner = mine;
  _multiEnemyWiner = theirs;
  if (mine == Def::WIN) {
    prof::setWinCount(prof::winCount() + 1);
    prof::setGold(prof::gold() + 50);
    g.uplodeLeaderBoard(Def::LEADER_MULTI, prof::winCount());
    g.checkUnlockAchievement();
  } else {
    prof::setLoseCount(prof::loseCount() + 1);
  }
  prof::setMultiPlayCount(prof::multiPlayCount() + 1);
}

void CGame::shootEnemyBall(const Vec3& position, const Vec3& velocity) {
  if (!_enemyBall) return;
  _enemyBall->setPosition(position);
  if (Etc::SameVector3Comparison(velocity, Vec3(0))) return;
  ++_multiEnemyPuttingCount;
  if (UIIngame* hud = ingameUI()) hud->setEnemyPuttingCount(_multiEnemyPuttingCount);
  _enemyBall->shootBall(velocity);
}

void CGame::setEnemyBallPosition(const Vec3& position) {
  if (_enemyBall) _enemyBall->setPosition(position);
}

void CGame::onAiPlay(int difficulty) {
  if (!_computer || !gm().isComputer) return;
  _computer->init();
  _computer->loadAiData(gm().stage, difficulty);
  _computer->onAiStart();
}

void CGame::setDifficulty(int difficulty) {
  if (!_computer) return;
  _multiOverTime = 0;
  _playingTime = 0;
  _computer->loadAiData(gm().stage, difficulty);
  _computer->onAiStart();
  if (_recordAI) _recordAI->setDifficulty(static_cast<RecordAI::Difficulty>(difficulty));
}

void CGame::enemyGoal() {
  _enemyClearTime = std::nearbyint(_multiOverTime * 100) / 100;
  if (UIIngame* hud = ingameUI()) hud->setEnemyGoalTime(host::strprintf("%05.2f", _enemyClearTime));
  goalEffct();
  if (_enemyBall) _enemyBall->gameObject().setActive(false);
  _enemyClearGoal = true;
}

// ---------------------------------------------------------------------------------------------

nlohmann::ordered_json CGame::dumpJson() const {
  nlohmann::ordered_json j;
  j["gameState"] = stateName(gameState);
  j["fModeTime"] = fModeTime;
  j["_puttingCount"] = _puttingCount;
  j["_leftPuttingCount"] = _leftPuttingCount;
  j["stageClear"] = stageClear;
  j["_clearStarScore"] = _clearStarScore;
  j["_holeinwonScore"] = _holeinwonScore;
  j["_isPowerUp"] = _isPowerUp;
  j["_isSizeDown"] = _isSizeDown;
  j["_undoStack"] = _undoStack.size();
  j["_camBaseAngle"] = _camBaseAngle;
  j["_noAlpha"] = _noAlpha;
  j["resultsShown"] = resultsShown;
  j["_multiPuttingCount"] = _multiPuttingCount;
  j["_multiEnemyPuttingCount"] = _multiEnemyPuttingCount;
  j["_multiWiner"] = _multiWiner;
  j["_multiEnemyWiner"] = _multiEnemyWiner;
  j["_multiOverTime"] = _multiOverTime;
  auto vec = [](const Vec3& v) { return nlohmann::ordered_json::array({v.x, v.y, v.z}); };
  j["_startPosition"] = vec(_startPosition);
  j["_shootDirection"] = vec(_shootDirection);
  return j;
}

}  // namespace skyputt
