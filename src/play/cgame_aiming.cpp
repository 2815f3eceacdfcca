// CGame: aiming and shooting from touches (start, direction, power, release), the guide's
// colours, the camera turn while aiming, and the camera-height button.

#include <cmath>
#include <utility>

#include "host/camera.h"
#include "host/engine.h"
#include "host/physics/physics.h"
#include "host/time.h"
#include "physics/cball.h"
#include "physics/hole_control.h"
#include "play/cgame.h"
#include "play/profile_access.h"
#include "play/replay_recorder.h"
#include "ui/sound_manager.h"
#include "ui/ui_safearea.h"
#include "view/ccamera_control.h"
#include "view/opening_look.h"
#include "view/ui_ingame.h"

namespace skyputt {

using host::Vec3;
using Mode = GameManager::GameModeType;
using S = CGame::GameStateType;

// Does nothing outside AIM, so onTouch can call it in any state. Clearing _touchMove also stops
// processCamAngle from turning the camera with the abandoned drag.
void CGame::cancelAim() {
  if (gameState != S::AIM) return;
  _touchMove = false;
  changeGameState(S::READY);
  guidesOff();
}

// Turns a 0 to 1 screen position into canvas units measured from the middle. With a scale of 1 and
// no shift, (0.5, 0.5) gives (0, 0) and (1, 1) gives half the size. Distances are only meaningful
// between two points that both went through here.
Vec3 CGame::centred(float x, float y) const {
  const host::Vec2 scale = UISafearea::screenScale();
  const host::Vec2 size = UISafearea::getSizedelta();
  const host::Vec2 shift = UISafearea::shiftValue();
  const host::Vec2 lefthanded = host::Vec2(x, y) * (scale * size) - shift;
  const host::Vec2 c = lefthanded - 0.5f * size - shift;
  return Vec3(c.x, c.y, 0);
}

// Phase 0 begins a touch, 1 moves it and 3 releases it; other phases get no further than the
// checks at the top.
void CGame::onTouch(int phase, int, float x, float y, float, float) {
  // A tap ends the opening look; the touch goes on as any other.
  if (phase == 0 && _openingLook) _openingLook->skip();
  // Stored before the early returns, so touchCounting() is right even when the touch itself is
  // ignored.
  _touchCounting = engine().input().touchCount();
  if (_touchCounting >= 2) {
    // A second finger calls off an aim. Anywhere else it does nothing: after a putt, the hole
    // or the end of the game, READY would reopen the undo, the items and the last-putt path.
    cancelAim();
    return;
  }
  // With 3 putts allowed and 3 played, further touches are ignored. A limit of 0 never counts as
  // used up.
  if (gm().gameMode == Mode::STAGE && lastPuttUsed()) return;
  if (phase == 0) {
    // A touch beginning while an aim is open means that aim's release was lost (it ended over a
    // control): that aim is called off and this touch starts afresh.
    cancelAim();
    // Clears the last aim's strength, so a tap released without a move reaches ShootBall with
    // power 0 and plays no putt.
    if (UIIngame* hud = ingameUI()) {
      hud->_guideSize = 0;
      hud->_guidePower = 0;
    }
    readyShootingLine(x, y);
    _touchPrevDrag = _touchDrag = centred(x, y);
  } else if (phase == 1) {
    _touchMove = true;
    // Must come before selectDirection, which reads _touchDrag and not its arguments.
    _touchDrag = centred(x, y);
    selectDirection(x, y);
    selectPower(x, y);
    rayArrowRotate(x, y);
  } else if (phase == 3) {
    _touchMove = false;
    ShootBall();
  }
}

// Opens an aim only when the touch lands less than 90 canvas units from the ball on screen.
// Otherwise the state stays READY, and the drag turns the camera without setting direction angle
// or power.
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
  // The angle is measured from straight up, along the line from finger to ball. A finger straight
  // below the ball gives 0; one 100 left and 100 below gives d = (100, 100), so 45 degrees.
  // processAimEdgeTurn starts turning beyond 50.
  _camSubAngle = std::atan2(d.x, d.y) * 57.29578f;
}

void CGame::selectPower(float x, float y) {
  if (gameState != S::AIM || !_currentBall) return;
  UIIngame* hud = ingameUI();
  if (!hud) return;
  hud->setDrawShootGuideLine(_currentBall->getPosition(), host::Vec2(x, y));
  // Guide length as a share of 23% of the screen height: at a height of 1000, a guide of 115 gives
  // 0.5. It is read after setDrawShootGuideLine has been given the new pointer position.
  const float r = hud->_guideSize / (0.23f * UISafearea::scaledResolution().y);
  const float dt = host::Time::deltaTime();
  const host::Vec4* target = nullptr;
  // Up to about 0.2 the colour fades towards clear and no target is set, so the blend further down
  // is skipped.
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
  // Moves part of the way each frame: at 0.1 s a frame it covers 20% of the gap. The clamp keeps a
  // long frame from overshooting the target.
  if (target) _guideColor = glm::mix(_guideColor, *target, host::clamp01(2 * dt));
  hud->setShootGuideColor(_guideColor);
}

void CGame::rayArrowRotate(float, float) {
  if (!_currentBall) return;
  const Vec3 ballPos = _currentBall->getPosition();
  // The ground target follows the ball, so that the pointer's ray is measured at the ball's own
  // position.
  if (_clickGround) _clickGround->transform().setPosition(ballPos);
  if (host::Camera* cam = host::Camera::main()) {
    const host::Vec2 pointer = engine().input().mousePosition();
    const host::Ray ray = cam->screenPointToRay(Vec3(pointer.x, pointer.y, 0));
    host::RaycastHit hit;
    // Tests layer 9 only, triggers included. On a miss, touchPoint keeps its last value and the
    // direction is worked out from that.
    if (host::Physics::raycast(ray.origin, ray.direction, &hit, host::Physics::kInfinity, 1 << 9,
                               host::QueryTriggers::Collide))
      touchPoint = hit.point;
  }
  Vec3 v = touchPoint - ballPos;
  v.y = 0;
  // The putt goes away from the finger, like a pulled sling. Height is dropped first, so the
  // direction stays level.
  _shootDirection = -host::normalizeOrZero(v);
}

// Between -50 and 50 degrees the camera holds still. Beyond that the speed grows with the angle:
// 60 turns it at 36 degrees a second.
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
  // Taken and emptied in one step, so a replayed force serves one release only and the next one
  // uses the drag again.
  const std::optional<Vec3> replayed = std::exchange(replayForce, std::nullopt);
  // A release below 6 goes back to READY before anything is counted or pushed for undo. A replayed
  // force goes through whatever the power.
  if (power < 6 && !replayed) {
    changeGameState(S::READY);
    if (hud) hud->offShootingGuide();
    return;
  }
  _currentBall->setKinematic(false);
  // Pushed before the force is applied, so the entry is the spot the putt was played from.
  _undoStack.push_back(_currentBall->getPosition());
  ++_puttingCount;
  if (hud) hud->setTextPuttingCount(_leftPuttingCount - _puttingCount);
  const float f = power / 100.0f;
  // With the default powers, a guide power of 50 gives a force of 250, or 500 with the power-up.
  // The flag is cleared only after this, so the power-up covers exactly one putt.
  Vec3 force = _shootDirection * (_isPowerUp ? _shootPowerup : _shootPower) * f;
  if (replayed) force = *replayed;
  if (_isPowerUp) {
    _isPowerUp = false;
    if (_powerUpEff) _powerUpEff->stop();
  }
  _currentBall->shootBall(force);
  recordShot(force, power);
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

void CGame::recordShot(const Vec3& force, int power) {
  // Aim as degrees clockwise (seen from above) from the first ball-to-hole direction.
  Vec3 first = _hole ? _hole->transform().position() - _startPosition : Vec3(0, 0, 1);
  first.y = 0;
  Vec3 dir = force;
  dir.y = 0;
  float yaw = 0;
  // With the hole along +z and a force along +x, the yaw is 90. It stays 0 when either direction
  // has no level part, as when the start lies right on the hole.
  if (host::sqrLength(first) > 1e-8f && host::sqrLength(dir) > 1e-8f)
    yaw = std::atan2(glm::cross(first, dir).y, glm::dot(first, dir)) * 57.29578f;
  engine().module<ReplayRecorder>().shot(force, yaw, static_cast<float>(power));
}

void CGame::processCamAngle() {
  if (_touchMove) {
    const float dx = _touchDrag.x - _touchPrevDrag.x;
    // dx has to be taken first: this brings the previous point to within deltaTime units of the
    // finger, so each frame turns the camera by about that frame's movement alone. A dx of 20 at
    // 0.02 s adds 4 degrees.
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
  // A press during an aim drops it without a putt.
  if (gameState == S::AIM) changeGameState(S::READY);
  if (hud) hud->setTouchPointImageActive(false);
  // Wraps before saving, so from 2 the next press stores 0. The heights run 5, 13, 30 and back to
  // 5.
  if (mode > 2) mode = 0;
  prof::setCamMode(mode);
  if (cam) cam->_height = mode == 0 ? 5.f : mode == 1 ? 13.f : 30.f;
}

}  // namespace skyputt
