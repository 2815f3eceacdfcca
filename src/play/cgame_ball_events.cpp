// CGame: what the ball's triggers and collisions do (hole, water, boosters, bridges, jump
// floors) and the return to the course after the ball leaves it.

#include "host/physics/physics.h"
#include "host/time.h"
#include "physics/cball.h"
#include "physics/hole_control.h"
#include "play/cgame.h"
#include "ui/sound_manager.h"
#include "view/ui_ingame.h"

namespace skyputt {

using host::Vec3;
using S = CGame::GameStateType;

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

}  // namespace skyputt
