/*
 * Moves the camera after its target each frame and switches course pieces between see-through and
 * normal materials. Two separate mechanisms do the fading, each with its own stack of pieces to
 * restore: rays towards the target, and trigger contacts with the camera itself. Both take their
 * materials from the current map type at the moment of the switch.
 */
#include "view/ccamera_control.h"

#include "core/game_manager.h"
#include "host/physics/physics.h"
#include "host/time.h"
#include "physics/alpha_block.h"

namespace skyputt {

using host::Vec3;

namespace {
// Without a game manager the type is 0, which selects the default materials.
int currentMapType() {
  auto* gm = GameManager::InstanceIfExists();
  return gm ? gm->_MapType : 0;
}
}  // namespace

host::MaterialPtr CCameraControl::alphaMaterialForMap() const {
  switch (currentMapType()) {
    case 1:
      return _iceAlphaMaterial;
    case 2:
      return _dustAlphaMaterial;
    default:
      return _alphaMaterial;
  }
}

host::MaterialPtr CCameraControl::normalMaterialForMap() const {
  switch (currentMapType()) {
    case 1:
      return _iceMapMaterial;
    case 2:
      return _dustMapMaterial;
    default:
      return _textualMaterial;
  }
}

// Takes a direction, not a point; a zero vector has no rotation and is ignored. While there is a
// target, lateUpdate turns the camera again each frame.
void CCameraControl::setLookAt(const Vec3& direction) {
  if (host::sqrLength(direction) <= 0) return;
  transform().setRotation(host::lookRotation(direction));
}

// The follow runs after every per-frame update so it sees the ball where the frame left it.
void CCameraControl::lateUpdate() {
  host::Transform* t = target();
  if (!t) return;
  const Vec3 tp = t->position();
  const Vec3 goal = tp - _dir * _dist + Vec3(0, 1, 0) * _height;
  // The share of the remaining gap covered this frame: damp 5 at 0.02 s gives 0.1. The clamp stops
  // a long frame from overshooting the goal, as 0.3 s would otherwise give 1.5.
  const float k = host::clamp01(_damp * host::Time::deltaTime());
  const Vec3 cur = transform().position();
  transform().setPosition(cur + (goal - cur) * k);
  // Measured from the position just set, so the aim matches where the camera now stands.
  const Vec3 look = Vec3(tp.x, tp.y + _focusHeight, tp.z) - transform().position();
  if (host::sqrLength(look) > 1e-12f) transform().setRotation(host::lookRotation(look));
}

// Each call adds one fixed time step while the ball is hidden, so the fade delay holds only if it
// is called once per physics step.
void CCameraControl::beSeenBall() {
  host::Transform* t = target();
  if (!t) return;
  const Vec3 origin = transform().position();
  const Vec3 d = host::normalizeOrZero(t->position() - origin);
  if (host::sqrLength(d) == 0) return;
  bool seen = false;
  host::RaycastHit hit;
  if (host::Physics::raycast(origin, d, &hit, host::Physics::kInfinity, kSightMask)) {
    host::GameObject& o = hit.collider->gameObject();
    if (o.compareTag("BALL")) {
      seen = true;
    } else if (alphaTime > kFadeDelay) {
      if (auto* ab = o.getComponent<AlphaBlock>()) {
        ab->setAlpha(true, alphaMaterialForMap());
        stackAlphaBlock.emplace_back(&o);
      }
    }
  }
  // A hit on the faded layer replaces the first ray's answer: a faded piece met here keeps the
  // ball counted as hidden, so pieces aren't restored too early.
  if (host::Physics::raycast(origin, d, &hit, host::Physics::kInfinity, kFadedMask))
    seen = hit.collider->gameObject().compareTag("BALL");
  if (seen)
    giveBackAlphaBlocks();
  else
    alphaTime += host::Time::fixedDeltaTime();
}

// Restores one piece per call, the latest first, so a stack of three needs three calls that see
// the ball. The timer reset makes new fading wait out the delay again.
void CCameraControl::giveBackAlphaBlocks() {
  if (stackAlphaBlock.empty()) return;
  alphaTime = 0;
  // A copy, because pop_back destroys the element that back() refers to.
  host::Ref<host::GameObject> top = stackAlphaBlock.back();
  stackAlphaBlock.pop_back();
  if (!top) return;  // the course it belonged to is gone
  if (auto* ab = top->getComponent<AlphaBlock>()) ab->setAlpha(false, normalMaterialForMap());
}

// Restores the whole stack at once, but only after the last contact has ended.
void CCameraControl::giveTrigerBackAlphaBlocks() {
  if (stackTrigerBlock.empty() || isCollision) return;
  const size_t n = stackTrigerBlock.size();
  for (size_t i = 0; i < n; ++i) {
    host::Ref<host::GameObject> o = stackTrigerBlock.back();
    stackTrigerBlock.pop_back();
    if (!o) continue;
    if (auto* ab = o->getComponent<AlphaBlock>()) ab->setAlpha(false, normalMaterialForMap());
  }
}

bool CCameraControl::fadesOnContact(const host::GameObject& o) {
  return o.compareTag("BLOCK") || o.compareTag("TILE") || o.compareTag("TILEHILL");
}

void CCameraControl::fadeInto(std::vector<host::Ref<host::GameObject>>& stack,
                              host::GameObject& o) {
  // A tagged piece without the fading component is skipped.
  auto* ab = o.getComponent<AlphaBlock>();
  if (!ab) return;
  ab->setAlpha(true, alphaMaterialForMap());
  stack.emplace_back(&o);
}

void CCameraControl::onTriggerEnter(host::Collider& other) {
  host::GameObject& o = other.gameObject();
  if (!fadesOnContact(o)) return;
  isCollision = true;
  // Counts overlapping tagged pieces, with or without a fading component. Enter and exit must
  // apply the same tag test, or the count would drift.
  ++counting;
  fadeInto(stackTrigerBlock, o);
}

void CCameraControl::onTriggerStay(host::Collider& other) {
  host::GameObject& o = other.gameObject();
  if (!fadesOnContact(o)) return;
  isCollision = true;
  fadeInto(stackTrigerBlock, o);
}

void CCameraControl::onTriggerExit(host::Collider& other) {
  if (!fadesOnContact(other.gameObject())) return;
  // With two pieces touched, leaving one gives 1 and changes nothing; leaving the other gives 0
  // and restores all. Resetting to 0 keeps an unmatched exit from offsetting the next entry.
  if (--counting <= 0) {
    counting = 0;
    // Must be cleared before the call below, which returns at once while it is set.
    isCollision = false;
    giveTrigerBackAlphaBlocks();
  }
}

}  // namespace skyputt
