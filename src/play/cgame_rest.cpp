// CGame: when a rolling ball counts as at rest (speed, the still window, the putt's time
// limit, trembling in place, riding a moving floor).

#include "host/engine.h"
#include "host/physics/physics.h"
#include "physics/block.h"
#include "physics/cball.h"
#include "play/cgame.h"

namespace skyputt {

using host::Vec3;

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

}  // namespace skyputt
