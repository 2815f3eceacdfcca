/*
 * Keeps the size of a hole in the active flags of its three parts, with no separate counter. On
 * both controls init() restores the starting flags and a size-up switches one part off, so the
 * hole piece and a ball's private copy stay alike only if they get the same calls. The pull volume
 * and the water piece act on their own, from trigger events.
 */
#include "physics/hole_control.h"

#include "core/sound.h"
#include "host/camera.h"
#include "host/engine.h"
#include "physics/cball.h"

namespace skyputt {

using host::Vec3;

namespace {

// Size-up on a set of size rings: the first of rings 0 and 1 that is on goes off.
bool sizeUp(std::array<host::Ref<host::GameObject>, 3>& holes) {
  // Ring 2 is outside the loop and is left alone. After init() ring 0 is already off, so the first
  // call switches off ring 1 and the second returns false; two steps need ring 0 switched on
  // first.
  for (int i = 0; i < 2; ++i) {
    host::GameObject* part = holes[static_cast<std::size_t>(i)].get();
    if (part && part->activeSelf()) {
      part->setActive(false);
      return true;
    }
  }
  return false;
}

}  // namespace

// ---- HoleControl -----------------------------------------------------------------------------

void HoleControl::awake() {
  if (_goalEffect) _goalEffect->stop();
}

void HoleControl::start() {
  if (host::Camera* cam = host::Camera::main()) _mainCam = &cam->gameObject();
  if (_holeLightEffect) _holeLightEffect->transform().setParent(transform().parent(), true);
  init();
}

void HoleControl::update() {
  // The light faces the camera: nothing but the picture depends on it.
  if (!_holeLightEffect || !_mainCam || engine().displaySkipped()) return;
  Vec3 d = _mainCam->transform().position() - transform().position();
  d.y = 0;
  d = host::normalizeOrZero(d);
  // With the camera straight above or below, the flattened direction is zero and the light keeps
  // its last rotation.
  if (host::sqrLength(d) < 1e-12f) return;
  _holeLightEffect->transform().setRotation(host::lookRotation(d));
}

void HoleControl::init() {
  if (_goalEffect) _goalEffect->stop();
  for (auto& h : _holes)
    if (h) h->setActive(true);
  if (_holes[0]) _holes[0]->setActive(false);
  // Size-ups multiply the current scale, so without this reset the growth would carry over: 1.1
  // after one, 1.21 after two.
  if (_holeForceGoalSize) _holeForceGoalSize->transform().setLocalScale(Vec3(1));
}

void HoleControl::playGoalEffect() {
  playSound(_clipHolein, 1);
  if (_goalEffect) _goalEffect->play();
}

bool HoleControl::setHoleSizeUp() {
  if (!sizeUp(_holes)) return false;
  if (_holeForceGoalSize) {
    host::Transform& t = _holeForceGoalSize->transform();
    t.setLocalScale(t.localScale() * kSizeUpVolumeGrowth);
  }
  return true;
}

void HoleControl::setHoleSize(int idx, bool _active) {
  if (idx < 0 || idx >= static_cast<int>(_holes.size())) return;
  if (host::GameObject* part = _holes[static_cast<std::size_t>(idx)].get())
    part->setActive(_active);
}

// ---- HoleCollisionControl --------------------------------------------------------------------

void HoleCollisionControl::init(int layer) {
  gameObject().setLayer(layer);
  for (auto& h : _holes)
    if (h) {
      h->setActive(true);
      h->setLayerRecursively(layer);
    }
  if (_holes[0]) _holes[0]->setActive(false);
}

void HoleCollisionControl::setLayers(int layer) {
  for (auto& h : _holes)
    if (h) h->setLayerRecursively(layer);
}

bool HoleCollisionControl::setHoleSizeUp() {
  return sizeUp(_holes);
}

// ---- ForceGoal -------------------------------------------------------------------------------

void ForceGoal::onTriggerEnter(host::Collider& other) {
  // An unset hook counts as not in the goal state; calling an empty std::function would throw.
  if (controllerHooks.isGoalState && controllerHooks.isGoalState()) return;
  CBall* ball = other.gameObject().getComponent<CBall>();
  if (!ball || !ball->_rg()) return;
  host::Rigidbody& rb = *ball->_rg();
  const Vec3 v = rb.velocity();
  // Tested before anything is changed, so a ball at 30 or more keeps its speed and leaves the
  // camera fading alone. At 20 the velocity is cut to 10 before the push of 5.
  if (host::length(v) >= kMaxPullSpeed) return;
  if (controllerHooks.setNoAlpha) controllerHooks.setNoAlpha();
  rb.setVelocity(v * 0.5f);
  ball->addForce(host::normalizeOrZero(transform().position() - ball->getPosition()), kPull);
}

// ---- CWaterTile ------------------------------------------------------------------------------

host::MeshCollider* CWaterTile::meshCollider() const {
  if (auto* m = gameObject().getComponent<host::MeshCollider>()) return m;
  return gameObject().getComponentInChildren<host::MeshCollider>(true);
}

void CWaterTile::onTriggerEnter(host::Collider& other) {
  if (!other.gameObject().compareTag("BALL")) return;
  if (host::MeshCollider* m = meshCollider()) m->setConvex(false);
}

void CWaterTile::onTriggerExit(host::Collider& other) {
  if (!other.gameObject().compareTag("BALL")) return;
  if (host::MeshCollider* m = meshCollider()) m->setConvex(true);
}

}  // namespace skyputt
