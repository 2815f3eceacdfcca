/*
 * Runs the ball against a course it senses by rays and contacts. At the end of each frame the
 * floor sequence looks straight down and swaps in a private copy of the piece found there, while
 * `lateUpdate` casts two rays along the velocity and stands the wall slab where they hit. Trigger
 * and collision callbacks change the ball's own state first and then raise the matching event.
 * `_preveGround` ties the floor step, the hole binding and `setPosition` together. `awake` has to
 * run first, because it caches the body and collider that the rest use.
 */
#include "physics/cball.h"

#include "core/etc.h"
#include "core/sound.h"
#include "course/block_type.h"
#include "host/engine.h"
#include "physics/block.h"
#include "physics/hole_control.h"

namespace skyputt {

using host::GameObject;
using host::Vec3;

namespace {

// The course piece a collider belongs to: the nearest object at or above it carrying a Block.
Block* pieceBlockOf(const GameObject* obj) {
  return obj ? obj->getComponentInParent<Block>() : nullptr;
}

bool isRampKind(BlockType t) {
  switch (t) {
    case BlockType::Hole_Up1:
    case BlockType::Hole_Up2:
    case BlockType::Hole_Up3:
    case BlockType::Ob_Jump:
    case BlockType::Ob_JumpShort:
    case BlockType::Tile_Hill:
      return true;
    default:
      return false;
  }
}

Vec3 horizontal(const Vec3& v) {
  return Vec3(v.x, 0, v.z);
}

}  // namespace

// ---- lifecycle -------------------------------------------------------------------------------

void CBall::awake() {
  rg_ = gameObject().getComponent<host::Rigidbody>();
  sphere_ = gameObject().getComponent<host::SphereCollider>();
  tilesParent = GameObject::create(gameObject().name() + " tiles");
  if (!_boxModel.empty()) _box = engine().resources().instantiate(_boxModel);

  // Effects and the ray rig stay in the world while the ball moves.
  for (host::ParticleSystem* p :
       {_waterDrop.get(), _bunkerDust.get(), _sizeDownParticle.get(), _shootParticle.get()})
    if (p) p->transform().setParent(nullptr, true);
  if (mRayParent) mRayParent->transform().setParent(nullptr, true);
  if (_waterDrop) _waterDrop->transform().setLocalScale(Vec3(1));
  if (_sizeDownParticle) _sizeDownParticle->transform().setLocalScale(Vec3(kSizeDownBurstScale));
  for (host::ParticleSystem* p :
       {_waterDrop.get(), _bunkerDust.get(), _sizeDownParticle.get(), _shootParticle.get()})
    if (p) p->stop();
}

void CBall::start() {
  isWater = false;
  setLayers(_layer);
  // Detached so that the rolling ball does not turn it; `update` then copies the position alone.
  if (_shadow) _shadow->transform().setParent(nullptr, true);
  startSequence(floorSequence());
}

void CBall::update() {
  if (_shadow) _shadow->transform().setPosition(getPosition());
}

void CBall::lateUpdate() {
  if (!rg_) return;
  const bool wall = reflectRaycast(rg_->velocity());
  if (wall) reflectVector();
  if (_box) _box->setActive(wall);
}

void CBall::onDestroy() {
  // The ball owns what it detached or made beside itself.
  for (host::GameObject* o : {tilesParent.get(), _box.get(), mRayParent.get(), _shadow.get()})
    if (o) host::destroy(o);
  for (host::ParticleSystem* p :
       {_waterDrop.get(), _bunkerDust.get(), _sizeDownParticle.get(), _shootParticle.get()})
    if (p) host::destroy(&p->gameObject());
}

host::Sequence CBall::floorSequence() {
  for (;;) {
    floorStep();
    co_await host::endOfFrame();
  }
}

void CBall::floorStep() {
  const Vec3 p = getPosition();
  host::RaycastHit hit;
  // The ray has no length limit, so the copy is ready below a ball still in the air. The mask
  // leaves out private layers 18 and 19, so the ray meets the course piece and not the copy lying
  // on it.
  if (host::Physics::raycast(p, Vec3(0, -1, 0), &hit, host::Physics::kInfinity, kFloorRayMask)) {
    GameObject& o = hit.collider->gameObject();
    if (o.compareTag("TILE") || o.compareTag("HOLE")) compareTileCheck(&o);
  }
  // This only clears the flag. `onCollisionEnter` sets it on a TILE contact, so the landing sound
  // waits until the ball has been off the ground.
  if (!host::Physics::raycast(p, Vec3(0, -1, 0), nullptr, kGroundRayLength, kFloorRayMask))
    _isGround = false;
}

// ---- private floor ---------------------------------------------------------------------------

void CBall::switchTilesOff() {
  for (auto& t : _arrListTile)
    if (t) t->setActive(false);
}

// Null means that nothing was placed: the object has no piece, the copy already stands there, or
// no template could be used. A caller that needs the current copy must then look at
// `_preveGround`, as `getHoleCollision` does.
GameObject* CBall::compareTileCheck(GameObject* obj) {
  Block* block = pieceBlockOf(obj);
  if (!block) return nullptr;
  GameObject* piece = &block->gameObject();
  if (piece == _preveGround.get()) return nullptr;
  const Vec3 pos = piece->transform().position();
  const host::Quat rot = piece->transform().rotation();
  // `_preveGround` holds the private copy and not the course piece, so the same piece is
  // recognised by its position. Without this test the copy would be placed anew every frame.
  if (_preveGround && Etc::SameVector3Comparison(_preveGround->transform().position(), pos))
    return nullptr;

  const BlockType kind = block->_type;
  // One copy serves all pieces of a kind: rolling from one tile to another of the same kind moves
  // the copy on instead of making a second.
  for (auto& t : _arrListTile) {
    if (!t) continue;
    Block* tb = t->getComponent<Block>();
    if (!tb || tb->_type != kind) continue;
    switchTilesOff();
    t->transform().setPositionAndRotation(pos, rot);
    t->setActive(true);
    _preveGround = t.get();
    return t.get();
  }
  for (const TileTemplate& tt : tiles) {
    if (tt.kind != kind) continue;
    GameObject* made = engine().resources().instantiate(
        tt.name, tilesParent ? &tilesParent->transform() : nullptr);
    if (!made) break;
    switchTilesOff();
    made->transform().setPositionAndRotation(pos, rot);
    made->setLayerRecursively(_layer);
    made->setActive(true);
    // Kept for later pieces of this kind. The search above finds it only if the copy itself
    // carries a Block of that kind.
    _arrListTile.emplace_back(made);
    _preveGround = made;
    return made;
  }
  _preveGround = nullptr;
  return nullptr;
}

// Binds `_hole` to the control inside the private copy, so that `setHoleSizeUp` acts on this
// ball's own hole. An early return keeps the earlier binding.
void CBall::getHoleCollision(HoleControl* hole) {
  if (!hole) return;
  GameObject* tile = compareTileCheck(&hole->gameObject());
  // Already standing on the private copy of this very hole: bind that one.
  if (!tile && _preveGround &&
      Etc::SameVector3Comparison(_preveGround->transform().position(),
                                 hole->transform().position()))
    tile = _preveGround.get();
  if (!tile) return;
  HoleCollisionControl* hc = tile->getComponentInChildren<HoleCollisionControl>(true);
  if (!hc) return;
  _hole = hc;
  hc->init(_layer);
}

// ---- wall slab -------------------------------------------------------------------------------

CBall::WallHit CBall::classifyWallHit(const host::RaycastHit& hit) {
  GameObject& o = hit.collider->gameObject();
  Block* own = o.getComponent<Block>();
  // Only the object's own Block counts here, so a HOLE object whose Block sits on a parent is
  // still `HoleNoBlock`. An untagged collider with no Block at or above it is a wall.
  if (!own && o.compareTag("HOLE")) return WallHit::HoleNoBlock;
  Block* piece = own ? own : pieceBlockOf(&o);
  if (piece && isRampKind(piece->_type)) return WallHit::Ramp;
  return WallHit::Wall;
}

// The hit flags describe this call alone, while the hit points can be left from an earlier one.
// Flags may also be set when the result is false, so `reflectVector` should follow only a true
// result.
bool CBall::reflectRaycast(const Vec3& dir) {
  wallHit1Now_ = wallHit2Now_ = false;
  const Vec3 flat = horizontal(dir);
  // A ball at rest or falling straight down has no heading, and normalizing a zero vector would
  // divide by zero.
  if (Etc::SameVector3Comparison(flat, Vec3(0))) return false;
  if (!mRayParent || !mRayPoint1 || !mRayPoint2) return false;

  mRayParent->transform().setPositionAndRotation(getPosition(),
                                                 host::lookRotation(glm::normalize(flat)));
  const Vec3 o1 = mRayPoint1->transform().position();
  const Vec3 o2 = mRayPoint2->transform().position();

  host::RaycastHit h1;
  bool firstHit = false, firstWall = false;
  if (host::Physics::raycast(o1, mRayPoint1->transform().forward(), &h1, host::Physics::kInfinity,
                             kWallRayMask)) {
    firstHit = true;
    mHitPoint1 = h1.point;
    switch (classifyWallHit(h1)) {
      // A ramp under the first ray does not end the test. Its point still counts in the gap check
      // below, and the second ray may find a wall by itself.
      case WallHit::Ramp:
        break;
      case WallHit::HoleNoBlock:
        return false;
      case WallHit::None:
      case WallHit::Wall:
        firstWall = true;
        wallHit1Now_ = true;
        wallNormal1_ = h1.normal;
        break;
    }
  }

  host::RaycastHit h2;
  if (!host::Physics::raycast(o2, mRayPoint2->transform().forward(), &h2, host::Physics::kInfinity,
                              kWallRayMask))
    return firstWall;
  mHitPoint2 = h2.point;
  const WallHit second = classifyWallHit(h2);
  // The second ray can overrule the first: a ramp or a hole here means no slab, even if the first
  // ray met a wall.
  if (second == WallHit::Ramp || second == WallHit::HoleNoBlock) return false;
  wallHit2Now_ = true;
  wallNormal2_ = h2.normal;

  if (firstHit) {
    // Hits far apart are not treated as one wall. With parallel rays, one hit 2 units ahead and
    // the other 9 ahead are at least 7 apart, over the limit of 5, so no slab is used.
    if (host::distance(mHitPoint1, mHitPoint2) > kWallMaxHitGap) return false;
    if (host::distance(mHitPoint1, o1) < kWallMinFirstHit) return false;
  }
  return true;
}

void CBall::reflectVector() {
  if (!_box || !mRayPoint1 || !mRayPoint2) return;
  Vec3 n(0), at(0);
  if (wallHit1Now_ && wallHit2Now_) {
    // Both rays met a wall in this frame: the plane through the two hits.
    const float d1 = host::distance(mHitPoint1, mRayPoint1->transform().position());
    const float d2 = host::distance(mHitPoint2, mRayPoint2->transform().position());
    const Vec3 u = host::normalizeOrZero(mHitPoint2 - mHitPoint1);
    // The wall's direction turned a quarter about up. Hits at (0, 0, 5) and (1, 0, 5) give u = (1,
    // 0, 0) and n = (0, 0, -1), which already faces a ball at the origin.
    n = Vec3(u.z, 0, -u.x);
    at = d1 < d2 ? mHitPoint1 : mHitPoint2;
    // Hits that coincide, or lie one above the other, give no horizontal direction, so the first
    // wall's own normal stands in.
    if (host::sqrLength(n) < 1e-6f) n = horizontal(wallNormal1_);
  } else if (wallHit1Now_ || wallHit2Now_) {
    // Only one ray met a wall in this frame (the other missed, or met a ramp). The other ray's
    // point is from an earlier frame and may lie on another wall, so a plane through both could
    // turn the bounce any way. The wall the ray did meet is the true surface: use its own
    // normal at that point.
    n = horizontal(wallHit1Now_ ? wallNormal1_ : wallNormal2_);
    at = wallHit1Now_ ? mHitPoint1 : mHitPoint2;
  } else {
    return;
  }
  n = host::normalizeOrZero(n);
  // A surface facing straight up or down has no horizontal normal; the slab then keeps its place.
  if (host::sqrLength(n) < 1e-6f) return;
  // The slab's face looks back at the ball; its body lies behind the face.
  if (glm::dot(n, horizontal(getPosition() - at)) < 0) n = -n;
  _box->transform().setPositionAndRotation(at, host::lookRotation(n));
}

// ---- operations ------------------------------------------------------------------------------

void CBall::playSound(const std::string& clip, float volume) {
  skyputt::playSound(clip, volume);
}

void CBall::playAt(host::ParticleSystem* p, const Vec3& at) {
  if (!p) return;
  p->transform().setPosition(at);
  p->play();
}

void CBall::shootBall(const Vec3& dir) {
  if (_isBunker) {
    playSound(_clipBunker, 1);
    playAt(_bunkerDust.get(), getPosition());
  }
  if (mRayParent) mRayParent->transform().setRotation(host::Quat(1, 0, 0, 0));
  // Parked far overhead so that a slab left from the last heading cannot stop the shot. The next
  // `lateUpdate` that finds a wall brings it back.
  if (_box) _box->transform().setPosition(boxParking());
  playAt(_shootParticle.get(), getPosition());
  transform().setRotation(host::Quat(1, 0, 0, 0));
  if (rg_) rg_->addForce(dir, host::ForceMode::Force);
  playSound(_clipShoot, 1);
}

// `power` multiplies `dir` as it is, so a `dir` of length 2 doubles the push. The raised spin
// limit stays in force afterwards.
void CBall::addForce(const Vec3& dir, float power) {
  if (!rg_) return;
  rg_->setMaxAngularVelocity(kPushMaxAngularVelocity);
  rg_->addForce(dir * power, host::ForceMode::VelocityChange);
}

void CBall::setPosition(const Vec3& position) {
  // Off before the move, so that the jump draws no streak. It stays off until a caller turns it on
  // again.
  setTrail(false);
  isGoal = false;
  _isBunker = false;
  isWater = false;
  // Surface effects are undone here rather than left to a trigger exit, since the ball is moved
  // and does not roll out of the zone.
  stopIce();
  stopBunker();
  if (rg_) {
    rg_->setKinematic(true);
    rg_->setVelocity(Vec3(0));
    // The body ends up non-kinematic, whatever `setKinematic` had set before.
    rg_->setKinematic(false);
  }
  // Forgetting the copy makes the next floor step place one again, even if the ball returns to the
  // same piece.
  _preveGround = nullptr;
  transform().setPosition(position);
}

void CBall::stopBall() {
  if (rg_) rg_->setVelocity(Vec3(0));
}

void CBall::setKinematic(bool isOn) {
  if (rg_) rg_->setKinematic(isOn);
}

Vec3 CBall::getPosition() const {
  return transform().position();
}

Vec3 CBall::getVelocity() const {
  return rg_ ? rg_->velocity() : Vec3(0);
}

Vec3 CBall::getRotation() const {
  return transform().eulerAngles();
}

void CBall::setSkin(const host::MaterialPtr& material) {
  auto* r = gameObject().getComponentInChildren<host::MeshRenderer>(true);
  if (!r) return;
  auto mats = r->sharedMaterials();
  if (mats.empty())
    mats.push_back(material);
  else
    mats[0] = material;
  r->setSharedMaterials(std::move(mats));
}

void CBall::setTrail(bool isActive) {
  if (_trail && _trail->enabled() != isActive) _trail->setEnabled(isActive);
}

void CBall::setTrailWidth(float w) {
  if (!_trail) return;
  _trail->startWidth = w;
  _trail->endWidth = w;
}

void CBall::setLayers(int idx) {
  _layer = idx;
  if (_box && _box->transform().childCount() > 0)
    _box->transform().child(0)->gameObject().setLayer(idx);
  // `idx` is the private layer, and the ball's own layer follows from it: 18 gives 10, and any
  // other value gives 21. Tiles, hole and the slab's first child take `idx` itself.
  gameObject().setLayer(idx == kPlayerPrivateLayer ? kPlayerBallLayer : kEnemyBallLayer);
  for (auto& t : _arrListTile)
    if (t) t->setLayerRecursively(idx);
  if (_hole) _hole->setLayers(idx);
}

// Scale and trail width are set outright, not multiplied, so repeated calls do not shrink the ball
// further.
void CBall::setBallSizeDown() {
  playAt(_sizeDownParticle.get(), getPosition());
  setTrailWidth(kTrailSizeDownWidth);
  transform().setLocalScale(Vec3(kSizeDownScale));
}

void CBall::setBallSizeRetrun() {
  setTrailWidth(kTrailNormalWidth);
  transform().setLocalScale(Vec3(kNormalScale));
}

bool CBall::setHoleSizeUp() {
  return _hole ? _hole->setHoleSizeUp() : false;
}

void CBall::onIce() {
  // `onTriggerStay` calls this repeatedly, so the material is set only when it differs.
  if (sphere_ && sphere_->material() != iceMaterial) sphere_->setMaterial(iceMaterial);
}

void CBall::stopIce() {
  if (sphere_ && sphere_->material() != ballMaterial) sphere_->setMaterial(ballMaterial);
}

void CBall::onBunker() {
  if (rg_) rg_->setDrag(kBunkerDrag);
}

void CBall::stopBunker() {
  if (rg_) rg_->setDrag(0);
}

// ---- events ----------------------------------------------------------------------------------

void CBall::onTriggerEnter(host::Collider& other) {
  const std::string& tag = other.gameObject().tag();
  if (tag == "ICE") {
    onIce();
  } else if (tag == "BUNKER") {
    _isBunker = true;
    playSound(_clipBunker, 1);
    onBunker();
    playAt(_bunkerDust.get(), getPosition());
  } else if (tag == "GOAL") {
    isGoal = true;
  } else if (tag == "WATER") {
    const Vec3 p = getPosition();
    if (_waterDrop) {
      // The splash takes x and z from the ball but its height from the water object: water at y =
      // -2 puts it at y = 3.
      _waterDrop->transform().setPosition(
          Vec3(p.x, other.transform().position().y + kWaterSplashRise, p.z));
      // Tested before the flag is set below, so a second water trigger makes no new splash until
      // `setPosition` clears the flag.
      if (!isWater) _waterDrop->play();
    }
    isWater = true;
  }
  // Raised last, so that subscribers already see the new `isGoal`, `isWater` and `_isBunker`. Tags
  // not handled above are passed on too.
  ballTrigerEvent.raise(TrigerEvent::Enter, tag, &other);
}

void CBall::onTriggerStay(host::Collider& other) {
  // Applying the material or drag again restores it when the ball leaves one of two overlapping
  // zones and the exit has cleared it.
  const std::string& tag = other.gameObject().tag();
  if (tag == "ICE")
    onIce();
  else if (tag == "BUNKER")
    onBunker();
  ballTrigerEvent.raise(TrigerEvent::Stay, tag, &other);
}

void CBall::onTriggerExit(host::Collider& other) {
  const std::string& tag = other.gameObject().tag();
  if (tag == "ICE") {
    stopIce();
  } else if (tag == "BUNKER") {
    _isBunker = false;
    stopBunker();
  }
  ballTrigerEvent.raise(TrigerEvent::Exit, tag, &other);
}

void CBall::onCollisionEnter(const host::Collision& c) {
  const std::string& tag = c.tag();
  if (tag == "FORCED_TURN") playSound(_clipWall, 0.4f);
  if (tag == "TILE" && !_isGround) {
    playSound(_clipGround, 0.3f);
    _isGround = true;
  }
  ballCollisionEvent.raise(CollisionEvent::Enter, tag, &c);
}

void CBall::onCollisionStay(const host::Collision& c) {
  ballCollisionEvent.raise(CollisionEvent::Stay, c.tag(), &c);
}

void CBall::onCollisionExit(const host::Collision& c) {
  ballCollisionEvent.raise(CollisionEvent::Exit, c.tag(), &c);
}

// ---- layers ----------------------------------------------------------------------------------

void setupBallLayers() {
  using host::Physics::ignoreLayerCollision;
  // The last argument is true for "ignore". At l = 10 the first call passes false, so 18 meets 10;
  // every other l, 18 itself included, is ignored. The second call does the same for 19 and 21.
  for (int l = 0; l < 32; ++l) {
    ignoreLayerCollision(CBall::kPlayerPrivateLayer, l, l != CBall::kPlayerBallLayer);
    ignoreLayerCollision(CBall::kEnemyPrivateLayer, l, l != CBall::kEnemyBallLayer);
  }
  ignoreLayerCollision(CBall::kPlayerBallLayer, CBall::kEnemyBallLayer, true);
}

}  // namespace skyputt
