/*
 * Identifies course blocks by mesh name and drives the moving ones. start() picks coroutines by
 * kind: a slide between two points, a full turn, or a steady torque. Each coroutine fetches its
 * part again after waiting and ends once the part is gone. The slide and turn record when they
 * stop, and carrying() reads those times to tell whether the block is to be treated as moving. The
 * two classes at the end swing or spin a transform from update().
 */
#include "physics/block.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "host/log.h"
#include "host/physics/physics.h"
#include "host/render/components.h"
#include "host/time.h"

namespace skyputt {

using host::Vec3;

namespace {

// The course writer's table: mesh name to kind (exact, case-sensitive).
constexpr std::array<std::pair<std::string_view, BlockType>, 21> kMeshNames = {{
    {"Leftwall_0", BlockType::Wall_0},
    {"Leftwall", BlockType::Wall_1},
    {"Basetile", BlockType::Tile},
    {"WallendB", BlockType::Wall_2},
    {"Wall_Hill", BlockType::Wall_Hill},
    {"Wallend", BlockType::Wall_3},
    {"Leftwall_5", BlockType::Wall_4},
    {"block3x3Half", BlockType::Ob_HalfBox},
    {"lefttorightwallright", BlockType::Wall_LBridge},
    {"righttoleftwallleft", BlockType::Wall_RBridge},
    {"Bunker9", BlockType::Range_Bunker3},
    {"Bunker6", BlockType::Range_Bunker2},
    {"Bunker3", BlockType::Range_Bunker1},
    {"Ice3", BlockType::Range_Ice1},
    {"Ice6", BlockType::Range_Ice2},
    {"Ice9", BlockType::Range_Ice3},
    // A speed-up strip is typed as one (not as the largest ice range), so that a course holding
    // one is not written as an ice course.
    {"Speedup Object", BlockType::Range_SpeedUp},
    {"WoodLog", BlockType::Ob_Bridge},
    {"leftorright", BlockType::Ob_LBridge},
    {"righttoleft", BlockType::Ob_RBridge},
    {"SpinObject", BlockType::Ob_Spin},
}};

}  // namespace

std::optional<BlockType> Block::kindForMeshName(std::string_view meshName) {
  for (const auto& [name, kind] : kMeshNames)
    if (name == meshName) return kind;
  return std::nullopt;
}

void Block::setLayerMask(int _layer) {
  gameObject().setLayer(_layer);
}

// Curve_Type1 acts as the "not yet typed" value: a block of another kind keeps it, and an unlisted
// mesh name changes nothing.
void Block::setMeshNameBlock() {
  auto* filter = gameObject().getComponent<host::MeshFilter>();
  if (!filter || !filter->mesh()) {
    host::log::debug("Null");
    return;
  }
  if (_type != Type::Curve_Type1) return;
  if (auto kind = kindForMeshName(filter->mesh()->name)) _type = *kind;
}

host::Transform* Block::part() const {
  host::GameObject* o = _currentTarget.get();
  return o ? &o->transform() : nullptr;
}

void Block::start() {
  host::Transform* p = part();
  switch (_type) {
    case Type::MObject_Spin:
      if (p) startSequence(spinning());
      break;
    case Type::MObject_Tile:
      if (!p) break;
      // For this kind _targetPosition comes in as an offset and is turned into a position here: a
      // part at (1, 0, 0) with offset (0, 0, 4) slides between (1, 0, 0) and (1, 0, 4).
      _orijinPosition = p->localPosition();
      _currentPosition = _orijinPosition + _targetPosition;
      _targetPosition = _currentPosition;
      startSequence(sliding());
      if (moveTileRotation) startSequence(turning());
      break;
    case Type::MObject_Air:
    case Type::MObject_Nomal:
    case Type::MObject_Wall:
      if (!p) break;
      // These kinds swing to both sides: a part at x = 0 with offset 2 runs between -2 and 2.
      _orijinPosition = p->localPosition() - _targetPosition;
      _currentPosition = p->localPosition() + _targetPosition;
      startSequence(sliding());
      break;
    default:
      break;
  }
}

bool Block::slides() const {
  switch (_type) {
    case Type::MObject_Tile:
      // Relies on start() having made _targetPosition a position. A tile with no offset has equal
      // ends and does not count as sliding, though its slide coroutine still runs.
      return glm::dot(_targetPosition - _orijinPosition, _targetPosition - _orijinPosition) > 1e-8f;
    case Type::MObject_Air:
    case Type::MObject_Nomal:
    case Type::MObject_Wall:
      return true;
    default:
      return false;
  }
}

bool Block::turns() const {
  return _type == Type::MObject_Tile && moveTileRotation;
}

bool Block::movesOnSteps() const {
  return _type == Type::MObject_Tile;
}

// Tiles advance in time with the physics steps, other kinds once per rendered frame.
host::WaitAwaiter Block::tick() const {
  return movesOnSteps() ? host::beforeFixedStep() : host::nextFrame();
}

// True while a slide or turn is under way, where a negative stop time means moving. Once all
// motions rest it is false for a window of half the delay, capped by kPuttWindowMax, then true
// again before the block sets off. A delay of 2 gives a window of at most 1 second.
bool Block::carrying() const {
  if (!part()) return false;
  const bool s = slides(), t = turns();
  if (!s && !t) return false;
  if ((s && slideStoppedAt_ < 0) || (t && turnStoppedAt_ < 0)) return true;
  // The later stop counts, since the block rests only from then on; a motion the block lacks gives
  // -1 and cannot win.
  const double stopped = std::max(s ? slideStoppedAt_ : -1.0, t ? turnStoppedAt_ : -1.0);
  const double window = std::min(0.5 * static_cast<double>(_delay), double{kPuttWindowMax});
  return host::Time::time() - stopped > window;
}

host::Sequence Block::sliding() {
  if (movesOnSteps()) co_await host::beforeFixedStep();
  for (;;) {
    host::Transform* p = part();
    if (!p) co_return;
    // _currentPosition is the end being headed for, not where the part is.
    const Vec3 d = _currentPosition - p->localPosition();
    _fTime += host::Time::deltaTime();
    // The share of the remaining distance covered grows with _fTime, so a leg starts gently and
    // then closes in.
    p->setLocalPosition(p->localPosition() + d * _fTime * _speed);
    // A squared distance below 0.001 means within about 0.03 units of the end.
    if (glm::dot(d, d) >= 0.001f) {
      co_await tick();
      continue;
    }
    _fTime = 0;
    counting += 1;
    _currentPosition = _orijinPosition;
    // The first arrival only reverses the slide; the second completes the round trip and leads to
    // the pause.
    if (counting < 2) {
      co_await tick();
      continue;
    }
    _currentPosition = _targetPosition;
    counting = 0;
    slideStoppedAt_ = host::Time::time();
    co_await host::seconds(_delay);
    // The timed wait may end at another point of the frame, so this returns to the block's usual
    // update moment before moving.
    co_await tick();
    slideStoppedAt_ = -1;
  }
}

host::Sequence Block::turning() {
  if (movesOnSteps()) co_await host::beforeFixedStep();
  host::Transform* p = part();
  if (!p) co_return;
  const Vec3 start = p->eulerAngles();
  float turned = 0;
  // The angle is kept here and not read back, because Euler angles read from a rotation can come
  // back in another equivalent form.
  float x = start.x;
  for (;;) {
    p = part();
    if (!p) co_return;
    const float dt = host::Time::deltaTime();
    // The absolute value lets a negative speed complete its turn too. At 90 degrees a second a
    // turn takes about 4 seconds.
    turned += std::fabs(_rotationSpeed) * dt;
    if (turned < 360) {
      x += _rotationSpeed * dt;
      p->setEulerAngles(Vec3(x, start.y, start.z));
      co_await tick();
      continue;
    }
    turned = 0;
    counting = 0;
    x = start.x;
    // Setting the exact start angles keeps overshoot from adding up over many turns.
    p->setEulerAngles(start);
    turnStoppedAt_ = host::Time::time();
    co_await host::seconds(_delay);
    if (movesOnSteps()) co_await host::beforeFixedStep();
    turnStoppedAt_ = -1;
    p = part();
    if (!p) co_return;
    x += _rotationSpeed * host::Time::deltaTime();
    p->setEulerAngles(Vec3(x, start.y, start.z));
    co_await tick();
  }
}

host::Sequence Block::spinning() {
  for (;;) {
    host::Transform* p = part();
    if (!p) co_return;
    // A part without a rigid body is not turned, but the loop keeps looking in case it gains one.
    if (auto* rb = p->gameObject().getComponent<host::Rigidbody>())
      rb->addTorque(Vec3(0, 1, 0) * _rotationSpeed * 10.0f, host::ForceMode::Force);
    co_await host::nextFrame();
  }
}

// ---- fixed motions -----------------------------------------------------------------------------

void CMovingAir::start() {
  if (!_tr) _tr = &transform();
  // Taking the gap off first centres the swing: with a gap of 15, pingPong runs from 0 to 30 and
  // the part from -15 to +15 around its placed angle.
  _orijinRotation = _tr->localEulerAngles() - Vec3(0, 0, _rotationGap);
  ready_ = true;
}

void CMovingAir::update() {
  // Before start() has run, _tr may be null and the base rotation is not set.
  if (!ready_) return;
  const float p = host::pingPong(static_cast<float>(host::Time::time()) * _speed, 2 * _rotationGap);
  _tr->setLocalEulerAngles(_orijinRotation + Vec3(0, 0, p));
}

void CMovingSpin::update() {
  host::Transform* t = _tr ? _tr : &transform();
  // Scaling by the frame time makes _speed degrees per second at any frame rate.
  t->rotate(Vec3(0, _speed * host::Time::deltaTime(), 0), host::Space::Self);
}

}  // namespace skyputt
