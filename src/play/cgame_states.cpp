// CGame's putt state machine: entering each state (READY, AIM, SHOOT, GOAL, game over), the
// per-frame update of each, and pausing.

#include <cmath>

#include "core/def.h"
#include "host/engine.h"
#include "host/log.h"
#include "host/time.h"
#include "physics/cball.h"
#include "physics/hole_control.h"
#include "play/cgame.h"
#include "play/profile_access.h"
#include "ui/sound_manager.h"
#include "ui/ui_manager.h"
#include "view/ccamera_control.h"
#include "view/ui_ingame.h"

namespace skyputt {

using host::Vec3;
using Mode = GameManager::GameModeType;
using S = CGame::GameStateType;

// Changes nothing while ingameUI() returns null, so a state can be entered without the HUD.
void CGame::guidesOff() {
  if (UIIngame* hud = ingameUI()) {
    hud->offShootingGuide();
    hud->setReadyUi(false);
    hud->setShootGuide(false);
    hud->setTouchPointImageActive(false);
  }
}

// Sets the clock and the state first and then runs the entry steps of the new state, so whatever
// the switch calls already sees the new gameState with fModeTime at 0. A caller that goes on after
// this call also runs in the new state.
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
      // Takes over the yaw the object has now, because update() writes _camBaseAngle back to it
      // every frame.
      if (_camAngleObject) _camBaseAngle = _camAngleObject->transform().eulerAngles().y;
      if (hud) hud->setGuidePowerZero();
      if (cam) cam->_damp = 10;
      // A reduced ball gets its size back at the first READY after a shot. _isShoot is read here
      // before it is cleared below; a READY entered without a shot leaves the ball small.
      if (_isShoot && _isSizeDown) {
        _isSizeDown = false;
        ballSizeRetrun();
      }
      _isShoot = false;
      // Leaves the switch early: with no putt to come, the multiplayer message and the ready
      // guides are skipped, and processReady() takes care of the ending.
      if (lastPuttUsed()) break;
      if (mode == Mode::MULTI) {
        const float now = static_cast<float>(engine().time().time);
        // READY can be entered several times in quick succession, so the resting position is sent
        // at most about once a second. The zero vector goes with a ball that is not being struck.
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
      // Starts the rest anchor afresh where the ball is now, with no time on it, so nothing from
      // an earlier roll carries over.
      _restAnchor = getBallPosition();
      _restAnchorTime = 0;
      break;
    case S::GOAL:
      // fixedUpdate() reads this flag and from then on has the camera give its alpha blocks back.
      _noAlpha = true;
      _outZon = true;
      if (mode == Mode::STAGE) {
        if (cam && _hole) {
          cam->setChangeTarget(&_hole->transform());
          cam->_dist = 30;
          cam->_height = 40;
          cam->_damp = 3;
        }
        // processReady() tests this before it starts the ending for a used-up last putt, so a
        // cleared stage does not get that ending too.
        stageClear = true;
        if (_puttingCount == 1) prof::setOneShotCount(prof::oneShotCount() + 1);
        // Written now: the pause popup can leave the scene before the results open.
        writeResults();
        startSequence(showGameOver(2));
      } else if (mode == Mode::MULTI) {
        // Rounded to hundredths so the stored time equals the one displayed: 12.3456 becomes 1235
        // / 100 = 12.35. The format pads to five characters, so 7.5 reads "07.50".
        _myClearTime = std::nearbyint(_multiOverTime * 100) / 100;
        if (hud) hud->setMyGoalTime(host::strprintf("%05.2f", _myClearTime));
        if (cam && _hole) cam->setChangeTarget(&_hole->transform());
        sendGameClear();
        // True only if the opponent has not been marked as holed out by this moment.
        _myFirstGoal = !_enemyClearGoal;
        // A timer that is already running is left alone, so the match never has two of them
        // started from here.
        if (!isTimerStart) {
          isTimerStart = true;
          startSequence(startMultiTimer());
        }
        _myClearGoal = true;
      }
      // A stage has counted its hole in one above, ahead of writeResults(); testing the mode keeps
      // it from being counted twice.
      if (mode != Mode::STAGE && _puttingCount == 1)
        prof::setOneShotCount(prof::oneShotCount() + 1);
      break;
    case S::PAUSE:
      break;
    case S::MULTI_GAMEOVER:
      // Comes before the new sequence starts, or showGameOver() would be stopped along with the
      // rest.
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

// Runs one frame: cancel an aim under a popup, advance the clocks, step the current state, then
// refresh items, camera and ball. The step may change the state, and the rest of the frame then
// works with the new one.
void CGame::update() {
  const float dt = host::Time::deltaTime();
  const Mode mode = gm().gameMode;
  UIIngame* hud = ingameUI();
  if ((mode == Mode::STAGE || mode == Mode::BONUS) && hud) hud->setPauseButton(gameState != S::AIM);
  // A popup over the game (pause, shop, alert) takes the finger: its release never reaches the
  // aim, so the aim ends here rather than waiting for a later touch to fire it.
  if (gameState == S::AIM)
    if (UIManager* ui = UIManager::InstanceIfExists(); ui && ui->isAlreadyPopup()) cancelAim();
  // Both clocks advance before the state's step, so its time limits include this frame. fModeTime
  // counts from the last changeGameState(), while _playingTime runs on across states.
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
      // Eases the height towards 11 by a share of the remaining gap: at 60 frames a second, 3 * dt
      // is 0.05, so 5% of it per frame.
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
    // Yaw comes from _camBaseAngle alone, with pitch and roll held at 0, so the camera direction
    // read next is level.
    _camAngleObject->transform().setEulerAngles(Vec3(0, _camBaseAngle, 0));
    if (CCameraControl* cam = _mainCamControl.get())
      cam->_dir = _camAngleObject->transform().forward();
  }
  GameManager& g = gm();
  if (mode == Mode::MULTI && g.multiMatchComplete) {
    // The flags are cleared before the scene change, so one agreed rematch asks for the scene only
    // once.
    g.enemyWantRematch = g.iWantRematch = g.multiMatchComplete = false;
    UIManager::Instance()->changeScene(Def::SCENE_GAME);
  }
  if (_currentBall) {
    if (_currentBall->getPosition().y < _gameZoneMinY) outGameZone();
    const int skin = prof::ballSkin();
    // Compared with the last skin applied, so the look is set again only when the profile's choice
    // changes.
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
  // Entering SHOOT resets fModeTime, so the ending in lastPuttPath, which needs more than a
  // second, cannot start in this same frame.
  if (setOff()) changeGameState(S::SHOOT);
  const Mode mode = gm().gameMode;
  UIIngame* hud = ingameUI();
  // Ends the game once READY has lasted over a second. Moving to GAMEOVER stops processReady()
  // from running again, so the sequence starts once.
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
    // If putts are available again, the last-putt mark is lifted and play goes on. With none left
    // the mark stays, and the return below keeps the ready guides and camera turning out of reach.
    if (_leftPuttingCount != 0) _stageLastPutting = false;
    if (_stageLastPutting) return;
  }
  // A bonus game allows a single putt, so any count above 0 at READY means it is over.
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
  // Tested last, so guidesOff() on entering SHOOT has the final word over the guides updated
  // above.
  if (setOff()) changeGameState(S::SHOOT);
}

void CGame::processShoot() {
  UIIngame* hud = ingameUI();
  const Mode mode = gm().gameMode;
  if (hud) {
    hud->setReadyUi(false);
    if (mode == Mode::STAGE) hud->downItemButtons();
  }
  bool held = false;
  // rollEnded() also fills held. A held ball is stopped and made kinematic, so gravity and
  // contacts cannot set it moving again.
  const bool ended = rollEnded(held);
  if (held && _currentBall) {
    _currentBall->stopBall();
    _currentBall->setKinematic(true);  // released by the next putt
  }
  // With an empty undo stack a bonus ball takes the ordinary path below, back to READY, and no
  // result is worked out.
  if (mode == Mode::BONUS && !_undoStack.empty()) {
    if (ended) {
      if (CCameraControl* cam = _mainCamControl.get()) cam->_damp = 3;
      // The putt's result is settled before writeResults(), and the state changes before the
      // ending sequence starts. A win plays its sound and passes 5 to showGameOver() where a miss
      // passes 1.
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
  // Still called while the ball rolls, so the view can be turned during a putt.
  processCamAngle();
}

void CGame::processGoal() {
  const Mode mode = gm().gameMode;
  if (mode == Mode::STAGE) {
    if (UIIngame* hud = ingameUI()) hud->downItemButtons();
  } else if (mode == Mode::BONUS) {
    // A bonus game leaves GOAL on its first frame here, so the hole-in-one result is worked out
    // and written once.
    if (CCameraControl* cam = _mainCamControl.get()) cam->_damp = 3;
    holeInOneResult();
    writeResults();
    SoundManager::PlaySound(_clipHolinoneMode, 1);
    changeGameState(S::BONUS_GAMEOVER);
    startSequence(showGameOver(2));
  } else {
    // A finished player waits in GOAL until the time is up or both balls are in.
    if (_multiTimeOver || (_myClearGoal && _enemyClearGoal)) {
      if (isTimerStart) {
        isTimerStart = false;
        stopAllSequences();
      }
      changeGameState(S::MULTI_GAMEOVER);
    }
    // The state test matters when the block above has just ended the match: entering again would
    // stop the ending sequence and start another.
    if (gm().enemyGiveUp && gameState != S::MULTI_GAMEOVER) changeGameState(S::MULTI_GAMEOVER);
  }
}

void CGame::processGameOver() {
  const Mode mode = gm().gameMode;
  if (mode == Mode::STAGE) {
    if (UIIngame* hud = ingameUI()) hud->downItemButtons();
  } else if (mode == Mode::MULTI) {
    // Uses the same ending conditions as processGoal(), for a player who ran into GAMEOVER without
    // holing out.
    if (gm().enemyGiveUp || _multiTimeOver || (_myClearGoal && _enemyClearGoal)) {
      stopAllSequences();
      changeGameState(S::MULTI_GAMEOVER);
    }
  }
}

void CGame::processBonusGameover() {}

void CGame::onApplicationPause(bool paused) {
  if (!paused) return;
  cancelAim();
  GameManager& g = gm();
  UIManager* ui = UIManager::Instance();
  // Tested ahead of the popup check, so the opponent is told of the departure even when a popup is
  // open; only the alert depends on there being none.
  if (g.isMultiConnected) {
    sendLeftRoom();
    g.isMultiConnected = false;
    if (!ui->isAlreadyPopup()) ui->showPopup(Def::POPUP_ALERT, 0, false);
    return;
  }
  if (ui->isAlreadyPopup()) return;
  if (g.gameMode == Mode::MULTI) {
    // With the connection flag already off, the match is closed as a loss: the opponent is marked
    // as holed out and this player as not, and running sequences stop before the alert opens.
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

}  // namespace skyputt
