/*
 * Runs rigid-body physics for engine components on top of Bullet. Enabled colliders and bodies
 * register slots with PhysicsWorld::Impl; changes of shape or structure mark slots dirty, flush
 * rebuilds the marked ones, and syncTransforms also carries moved transforms into Bullet. A step
 * syncs, simulates, writes body placements back and then compares the current touches and overlaps
 * with the previous ones to raise enter, stay and exit events. Queries bring the world up to date
 * first and then cast against the same Bullet objects. A removed slot is set aside and freed by
 * the next flush.
 */
#include "host/physics/physics.h"

#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>
#include <BulletCollision/CollisionShapes/btTriangleInfoMap.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <tuple>

#include "host/log.h"

namespace host {

namespace physics_detail {

// A contact counts as touching up to this separation.
constexpr float kContactOffset = 0.01f;
// Rays and sweeps of unlimited length are cast in pieces of this length, so that hit distances
// keep float precision near the origin.
constexpr float kRaySegment = 1000.0f;
// Upper limit for the length of a cast; an infinite maxDistance is cut down to it.
constexpr float kFarLimit = 1.0e6f;
constexpr float kMeshMargin = 0.01f;

inline btVector3 bt(const Vec3& v) {
  return btVector3(v.x, v.y, v.z);
}
inline Vec3 vec(const btVector3& v) {
  return Vec3(v.x(), v.y(), v.z());
}
inline btQuaternion bt(const Quat& q) {
  return btQuaternion(q.x, q.y, q.z, q.w);
}
// Quat is constructed with w first, Bullet's quaternion with x first. Mixing up the orders
// compiles and gives a wrong rotation.
inline Quat quat(const btQuaternion& q) {
  return Quat(q.w(), q.x(), q.y(), q.z());
}

// Copy of the values a contact needs, held in Host so that the contact callbacks need not follow
// the collider's material pointer. The defaults apply to a collider without a material.
struct Material {
  float friction = 0.6f;
  float restitution = 0;
  float rolling = 0;
  PhysicMaterialCombine frictionCombine = PhysicMaterialCombine::Average;
  PhysicMaterialCombine bounceCombine = PhysicMaterialCombine::Average;
};

// Copies the values, so a later edit of the PhysicMaterial itself shows up when the material is
// set again or the collider is rebuilt, not before.
Material materialOf(const PhysicMaterialPtr& m) {
  Material out;
  if (!m) return out;
  out.friction = m->dynamicFriction;
  out.restitution = m->bounciness;
  out.rolling = m->rollingFriction;
  out.frictionCombine = m->frictionCombine;
  out.bounceCombine = m->bounceCombine;
  return out;
}

// What a Bullet collision object stands for; its user pointer.
struct Host {
  ColliderSlot* collider = nullptr;  // a collider standing alone
  BodySlot* body = nullptr;          // a rigid body with its colliders
  BodySlot* carrier = nullptr;       // for a lone trigger: the body it moves with, if any
  bool trigger = false;
  // False for standing colliders and kinematic bodies; pairCollides turns down a pair in which
  // neither side is dynamic.
  bool dynamic = false;
  // The body has just its placeholder shape: it moves, but collision pairs, trigger tests and
  // queries pass over it.
  bool noColliders = false;
  // For a body this is the material of its first usable collider, applied to the whole body.
  Material material;
};

inline Host* hostOf(const btCollisionObject* o) {
  return o ? static_cast<Host*>(o->getUserPointer()) : nullptr;
}

// Bullet triangle data shared by every collider with the same mesh at the same scale.
struct MeshShape {
  // Declared before the shape, which reads the triangles through a pointer, so that it is
  // destroyed after the shape.
  btTriangleMesh triangles{true, false};
  std::unique_ptr<btBvhTriangleMeshShape> shape;
  btTriangleInfoMap info;
  // Vertices on an outer edge of the mesh (rounded to 0.1 mm), sorted.
  std::vector<std::array<long, 3>> outerVertices;

  // Rounding makes corners equal that differ by float noise: 0.50004 and 0.49996 both give 5000.
  // Vertices of neighbouring triangles therefore get one key.
  static std::array<long, 3> key(const btVector3& p) {
    return {std::lround(p.x() * 1e4f), std::lround(p.y() * 1e4f), std::lround(p.z() * 1e4f)};
  }
  // The binary search relies on outerVertices being sorted, which meshShapeFor does before it
  // hands out the shape.
  bool isOuterVertex(const btVector3& p) const {
    return std::binary_search(outerVertices.begin(), outerVertices.end(), key(p));
  }
};

// Target placement of a kinematic body; Bullet derives the body's velocity from it each step.
struct KinematicState : public btMotionState {
  btTransform target = btTransform::getIdentity();
  void getWorldTransform(btTransform& t) const override { t = target; }
  // Left empty so that target is written by the host alone, in rebuildBody and syncBodyPlacement.
  void setWorldTransform(const btTransform&) override {}
};

// World-side state of a registered collider. It has either its own collision object (a trigger, or
// a collider with no body above it) or a place in a body's list; flush detaches it from the one
// before it gives it the other.
struct ColliderSlot {
  Collider* collider = nullptr;
  MeshCollider* meshCollider = nullptr;  // the same collider when it is a mesh (found once)
  // Registration number, taken from a counter shared with the bodies. It orders pairs, events and
  // the shapes within a body, so the order does not hang on memory addresses. A collider enabled
  // again gets a new number.
  std::uint64_t serial = 0;
  // Cleared on removal. Pair records may still point to the slot for a while, so event delivery
  // and queries look at this flag.
  bool registered = true;
  bool dirty = true;
  // Built shape.
  std::unique_ptr<btCollisionShape> shape;  // owned shape (null when shared)
  std::shared_ptr<MeshShape> meshShape;     // shared triangle mesh
  // Points into either shape or meshShape, whichever was built; null when the collider has no
  // usable shape.
  btCollisionShape* usedShape = nullptr;
  Vec3 builtScale{1};
  const Mesh* builtMesh = nullptr;
  std::uint64_t builtRevision = 0;
  // Standing alone.
  std::unique_ptr<btCollisionObject> object;
  // Its address is the user pointer of the collision object, so a slot must not move in memory;
  // the world holds slots by unique_ptr for that reason.
  Host host;
  int layer = 0;
  std::uint64_t stamp = 0;
  std::uint64_t movedAt = 0;  // the world's placement count when last placed, built or relayered
  // A standing trigger: the standing colliders it overlapped at its last overlap test, and the
  // world's structure count then.
  std::vector<ColliderSlot*> stillHits;
  // Starts at a value the structure count does not reach, so that the first overlap test is a full
  // one.
  std::uint64_t hitsStructure = ~std::uint64_t{0};
  // Part of a body.
  BodySlot* body = nullptr;
  std::uint64_t offsetStamp = 0;  // newest local change between the collider and its body
};

// World-side state of a registered rigid body. The Bullet body, its shapes and the collider list
// belong together: rebuildBody replaces them as a whole, and the order of the list matches the
// child order of the compound.
struct BodySlot {
  Rigidbody* rb = nullptr;
  std::uint64_t serial = 0;
  bool registered = true;
  bool dirty = true;
  std::unique_ptr<btRigidBody> body;
  std::unique_ptr<btCompoundShape> compound;
  // Shape for a body that has no usable collider, so that it can still have mass and fall.
  std::unique_ptr<btSphereShape> placeholder;
  KinematicState motion;
  std::vector<ColliderSlot*> colliders;  // by serial
  Host host;
  int layer = 0;
  std::uint64_t stamp = 0;
  Vec3 builtScale{1};
  bool kinematic = false;
  btTransform stepStart = btTransform::getIdentity();  // a moving platform's, in a step
};

}  // namespace physics_detail

using namespace physics_detail;

// Of the two combine modes the one with the higher enum value wins, so the order of the
// enumerators is part of the rule. For the values 0.6 and 0.2, Average gives 0.4, Minimum 0.2,
// Multiply 0.12 and Maximum 0.6.
float combineMaterialValue(float a, PhysicMaterialCombine ma, float b, PhysicMaterialCombine mb) {
  const PhysicMaterialCombine m = static_cast<int>(ma) >= static_cast<int>(mb) ? ma : mb;
  switch (m) {
    case PhysicMaterialCombine::Average:
      return (a + b) * 0.5f;
    case PhysicMaterialCombine::Minimum:
      return std::min(a, b);
    case PhysicMaterialCombine::Multiply:
      return a * b;
    case PhysicMaterialCombine::Maximum:
      return std::max(a, b);
  }
  return (a + b) * 0.5f;
}

namespace {

btScalar combinedFriction(const btCollisionObject* a, const btCollisionObject* b) {
  Host* ha = hostOf(a);
  Host* hb = hostOf(b);
  // These callbacks are global to the process, so they also meet objects of plain Bullet worlds
  // that have no Host. Those get the product of the two frictions, capped at 10.
  if (!ha || !hb) return std::min<btScalar>(a->getFriction() * b->getFriction(), 10);
  return combineMaterialValue(ha->material.friction, ha->material.frictionCombine,
                              hb->material.friction, hb->material.frictionCombine);
}

btScalar combinedRestitution(const btCollisionObject* a, const btCollisionObject* b) {
  Host* ha = hostOf(a);
  Host* hb = hostOf(b);
  if (!ha || !hb) return a->getRestitution() * b->getRestitution();
  return combineMaterialValue(ha->material.restitution, ha->material.bounceCombine,
                              hb->material.restitution, hb->material.bounceCombine);
}

// Rolling friction has no combine mode of its own and goes by the friction mode. The same function
// serves spinning friction.
btScalar combinedRolling(const btCollisionObject* a, const btCollisionObject* b) {
  Host* ha = hostOf(a);
  Host* hb = hostOf(b);
  if (!ha || !hb)
    return std::min<btScalar>(
        a->getRollingFriction() * b->getFriction() + a->getFriction() * b->getRollingFriction(),
        10);
  return combineMaterialValue(ha->material.rolling, ha->material.frictionCombine,
                              hb->material.rolling, hb->material.frictionCombine);
}

// True when the contact lies on an outer (or sharp) edge of its triangle: there the true edge
// normal must stay, or a ball near the rim of an opening would rest on a floor that is not there.
bool onOuterEdge(const btManifoldPoint& cp, const btCollisionObjectWrapper* tri, int partId,
                 int index) {
  // The collision object carries the whole mesh, while the wrapper's own shape is the single
  // triangle under test.
  const btCollisionShape* whole = tri->getCollisionObject()->getCollisionShape();
  if (whole->getShapeType() != TRIANGLE_MESH_SHAPE_PROXYTYPE) return false;
  const btTriangleInfoMap* map =
      static_cast<const btBvhTriangleMeshShape*>(whole)->getTriangleInfoMap();
  if (!map) return false;
  // Bullet's key for triangle data: the part number in the high bits, the triangle index in the
  // low ones. For part 0 the key is simply the triangle index.
  const int hash = (partId << (31 - MAX_NUM_PARTS_IN_BITS)) | index;
  const btTriangleInfo* info = map->find(hash);
  if (!info) return false;
  const auto* shape = static_cast<const btTriangleShape*>(tri->getCollisionShape());
  // At a corner that lies on the mesh's outline (even where this triangle's own edges are inner).
  if (const auto* ms = static_cast<const MeshShape*>(whole->getUserPointer()))
    for (int i = 0; i < 3; ++i)
      if ((shape->m_vertices1[i] - cp.m_localPointB).length2() < 1e-6f &&
          ms->isOuterVertex(shape->m_vertices1[i]))
        return true;
  const btScalar angles[3] = {info->m_edgeV0V1Angle, info->m_edgeV1V2Angle, info->m_edgeV2V0Angle};
  for (int i = 0; i < 3; ++i) {
    // Bullet leaves an edge without a neighbour at 2 pi, which is also the default threshold. A
    // shared edge has a smaller angle and is skipped here.
    if (btFabs(angles[i]) < map->m_maxEdgeAngleThreshold) continue;
    const btVector3& a = shape->m_vertices1[i];
    const btVector3 ab = shape->m_vertices1[(i + 1) % 3] - a;
    const btScalar len2 = ab.length2();
    // Position along the edge of the point nearest to the contact, clamped to its ends. An edge of
    // zero length uses its start and so avoids a division by zero.
    const btScalar t =
        len2 > 0 ? btClamped((cp.m_localPointB - a).dot(ab) / len2, btScalar(0), btScalar(1)) : 0;
    // The limit is a squared length: 1e-6 means within 1 mm of the edge.
    if ((a + ab * t - cp.m_localPointB).length2() < 1e-6f) return true;
  }
  return false;
}

// Smooths contacts on the inner edges of triangle meshes (the mesh is always the second object
// of a convex-against-mesh manifold).
bool contactAdded(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int,
                  const btCollisionObjectWrapper* w1, int partId1, int index1) {
  // Anything but a triangle keeps Bullet's contact as it is.
  if (w1->getCollisionShape()->getShapeType() != TRIANGLE_SHAPE_PROXYTYPE) return true;
  if (onOuterEdge(cp, w1, partId1, index1)) return true;
  btAdjustInternalEdgeContacts(cp, w1, w0, partId1, index1);
  // A sphere's contact lies straight below its centre along the (adjusted) normal; left at the
  // edge point, the normal force would spin a rolling ball and kick it up at every seam.
  if (w0->getCollisionShape()->getShapeType() == SPHERE_SHAPE_PROXYTYPE) {
    const auto* sphere = static_cast<const btSphereShape*>(w0->getCollisionShape());
    const btVector3& n = cp.m_normalWorldOnB;
    const btVector3 centre = w0->getWorldTransform().getOrigin();
    // Sets the contact from the sphere's centre. With radius 0.325, centre height 0.315 and the
    // normal up, the point on the sphere is at -0.01; the distance of -0.01 then puts the point on
    // the mesh at 0.
    cp.m_positionWorldOnA = centre - n * sphere->getRadius();
    cp.m_positionWorldOnB = cp.m_positionWorldOnA - n * cp.m_distance1;
    // The local points have to follow, because Bullet recomputes a kept contact from them in later
    // steps and would bring the old edge point back.
    cp.m_localPointA =
        w0->getCollisionObject()->getWorldTransform().invXform(cp.m_positionWorldOnA);
    cp.m_localPointB =
        w1->getCollisionObject()->getWorldTransform().invXform(cp.m_positionWorldOnB);
  }
  return true;
}

// Bullet keeps these hooks in global variables shared by all worlds of the process. The static
// initialiser sets them once, however many worlds are made.
void installGlobalCallbacks() {
  static const bool installed = [] {
    gContactAddedCallback = contactAdded;
    gCalculateCombinedFrictionCallback = combinedFriction;
    gCalculateCombinedRestitutionCallback = combinedRestitution;
    gCalculateCombinedRollingFrictionCallback = combinedRolling;
    gCalculateCombinedSpinningFrictionCallback = combinedRolling;
    return true;
  }();
  (void)installed;
}

Vec3 absVec(const Vec3& v) {
  return Vec3(std::fabs(v.x), std::fabs(v.y), std::fabs(v.z));
}
float maxComp(const Vec3& v) {
  return std::max(v.x, std::max(v.y, v.z));
}

// Bullet's default pools hold 4096 contact manifolds and 4096 collision algorithms, 4.4 MB per
// world with every page written when the free lists are built. A course has a few dozen touching
// pairs at a time; beyond the pools Bullet takes what more it needs from the heap.
btDefaultCollisionConstructionInfo smallPools() {
  btDefaultCollisionConstructionInfo info;
  info.m_defaultMaxPersistentManifoldPoolSize = 256;
  info.m_defaultMaxCollisionAlgorithmPoolSize = 512;
  return info;
}

enum class EventKind { Enter, Stay, Exit };

// A pair of colliders stored with the lower serial first, so that it has one key whichever way
// round Bullet reports it. Comparing serials also keeps the event order repeatable.
struct PairRecord {
  std::uint64_t ka = 0, kb = 0;  // serials, ka < kb
  ColliderSlot* a = nullptr;
  ColliderSlot* b = nullptr;
  bool operator<(const PairRecord& o) const { return std::tie(ka, kb) < std::tie(o.ka, o.kb); }
};

// One touch of the current step: the pair key plus its contact data. The impulse sums the normal
// impulses of the contacts; friction is not included.
struct CurrentCollision : PairRecord {
  std::vector<ContactPoint> contacts;  // seen from a; normals point from b to a
  Vec3 impulseOnA{0};
};

}  // namespace

// ---- the world -------------------------------------------------------------------------------

struct PhysicsWorld::Impl {
  struct Filter : public btOverlapFilterCallback {
    Impl* impl = nullptr;
    // Bullet asks this when two bounding boxes begin to overlap and keeps the answer. A change of
    // layer or of the matrix therefore needs refreshBroadphaseProxy to make it ask again.
    bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
      return impl->pairCollides(static_cast<btCollisionObject*>(p0->m_clientObject),
                                static_cast<btCollisionObject*>(p1->m_clientObject));
    }
  };

  explicit Impl(Engine& e) : engine(e) {
    installGlobalCallbacks();
    // All bits set: every layer collides with every other until ignoreLayerCollision clears a
    // pair.
    matrix.fill(0xFFFFFFFFu);
    filter.impl = this;
    broadphase.getOverlappingPairCache()->setOverlapFilterCallback(&filter);
    world.setGravity(btVector3(0, -9.81f, 0));
    // Bullet then leaves the bounding boxes of inactive objects alone during a step. Whoever moves
    // such an object must call updateSingleAabb, as the sync functions do.
    world.setForceUpdateAllAabbs(false);
    // Impacts slower than this do not bounce, which lets a ball settle instead of hopping on in
    // ever smaller steps.
    world.getSolverInfo().m_restitutionVelocityThreshold = 0.2f;
    // The last argument asks for the call before the tick; beforeTick has to place the platforms
    // before contacts are found.
    world.setInternalTickCallback(&Impl::beforeTick, this, true);
  }

  // The slots are declared after the world and so are destroyed before it. Taking their objects
  // out here keeps the world from touching freed objects in its own destructor.
  ~Impl() {
    for (auto& b : bodies)
      if (b->body && b->body->isInWorld()) world.removeRigidBody(b->body.get());
    for (auto& c : colliders)
      if (c->object && c->object->getBroadphaseHandle())
        world.removeCollisionObject(c->object.get());
    for (auto& b : deadBodies)
      if (b->body && b->body->isInWorld()) world.removeRigidBody(b->body.get());
    for (auto& c : deadColliders)
      if (c->object && c->object->getBroadphaseHandle())
        world.removeCollisionObject(c->object.get());
  }

  Engine& engine;
  // The configuration, dispatcher, broadphase and solver come before the world because it is
  // constructed with pointers to them and uses them until it is destroyed.
  btDefaultCollisionConfiguration config{smallPools()};
  btCollisionDispatcher dispatcher{&config};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  std::vector<BodySlot*> platforms;  // the moving platforms of the step under way
  btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
  Filter filter;
  // One row per layer with one bit per other layer. Both halves are kept equal, so either order of
  // two layers gives the same answer.
  std::array<std::uint32_t, 32> matrix{};

  std::vector<std::unique_ptr<ColliderSlot>> colliders;  // by serial
  std::vector<std::unique_ptr<BodySlot>> bodies;         // by serial
  std::vector<std::unique_ptr<ColliderSlot>> deadColliders;
  std::vector<std::unique_ptr<BodySlot>> deadBodies;
  std::uint64_t nextSerial = 1;
  bool structureDirty = false;
  // Counts of changes: placements of standing colliders, and what is in the world and how it
  // is filtered; `gatheredAt` is the placement count at the last overlap test of the triggers.
  std::uint64_t placements = 0, structureCount = 0, gatheredAt = 0;
  std::int64_t steps = 0;
  // Starts at a value meant to match no epoch, so that the first query does a full sync.
  std::uint64_t syncedEpoch = ~std::uint64_t{0};

  std::vector<PairRecord> triggerPairs;    // current overlaps, sorted
  std::vector<PairRecord> collisionPairs;  // current touches, sorted
  // Records are reused from step to step to keep the memory of their contact lists; just the first
  // scratchCount of them are current.
  std::vector<CurrentCollision> scratchCollisions;
  std::size_t scratchCount = 0;
  std::vector<PairRecord> scratchTriggers;
  // Indices into scratchCollisions, sorted by pair key and with repeated pairs merged. This list,
  // not the records' own order, is the list of current touches.
  std::vector<std::size_t> order;
  struct PendingExit {
    bool trigger;
    PairRecord pair;
  };
  // Exits waiting for delivery because their collider left while other events were being handed
  // out.
  std::vector<PendingExit> pendingExits;
  // Depth of event delivery under way. Above zero, raiseExitsOf queues exits and does not deliver
  // them on the spot.
  int dispatching = 0;
  // Used as a stack, so that a delivery started from inside a handler can add its components above
  // those of the outer one.
  std::vector<Component*> receivers;
  Collision seenByA, seenByB;

  // ---- filtering -----------------------------------------------------------------------------

  bool layersCollide(int a, int b) const {
    // Masking with 31 keeps the index and the shift in range: layer 33 would read row 1.
    return (matrix[static_cast<std::size_t>(a & 31)] >> (b & 31)) & 1u;
  }

  // Reads the layer from the game object at the time of the call, not from the slot's copy. A body
  // counts with the layer of its own object, whatever layers its child colliders are on.
  static int layerOf(const Host* h) {
    if (h->collider) return h->collider->collider->gameObject().layer();
    if (h->body) return h->body->rb->gameObject().layer();
    return 0;
  }

  bool pairCollides(const btCollisionObject* a, const btCollisionObject* b) const {
    const Host* ha = hostOf(a);
    const Host* hb = hostOf(b);
    if (!ha || !hb) return false;
    // Triggers make no contact pairs here; gatherTriggers finds their overlaps with a test of its
    // own.
    if (ha->trigger || hb->trigger || ha->noColliders || hb->noColliders) return false;
    if (!ha->dynamic && !hb->dynamic) return false;
    return layersCollide(layerOf(ha), layerOf(hb));
  }

  void refilterAll() {
    // Besides making Bullet filter its pairs again, this invalidates the overlaps that standing
    // triggers remember, since those were found under the old layer rules.
    ++structureCount;
    for (auto& c : colliders)
      if (c->object && c->object->getBroadphaseHandle())
        world.refreshBroadphaseProxy(c->object.get());
    for (auto& b : bodies)
      if (b->body && b->body->getBroadphaseHandle()) world.refreshBroadphaseProxy(b->body.get());
  }

  // ---- registration --------------------------------------------------------------------------

  void addCollider(Collider* c) {
    // A collider that already has a slot is left alone, so a second call does no harm. The new
    // slot starts dirty and gets its Bullet object at the next flush.
    if (c->slot_) return;
    auto slot = std::make_unique<ColliderSlot>();
    slot->collider = c;
    slot->meshCollider = dynamic_cast<MeshCollider*>(c);
    slot->serial = nextSerial++;
    c->slot_ = slot.get();
    c->transform().watchPlacement();
    colliders.push_back(std::move(slot));
    structureDirty = true;
  }

  void removeCollider(Collider* c) {
    ColliderSlot* s = c->slot_;
    if (!s) return;
    c->slot_ = nullptr;
    s->registered = false;
    // Standing triggers may hold this slot in stillHits. The new count keeps gatherTriggers from
    // reading those lists before they are filled afresh.
    ++structureCount;
    // Exits are raised while the slot is still complete, because the handlers' arguments are read
    // from it. Detaching comes after.
    raiseExitsOf(s);
    detachCollider(*s);
    // Looked up after the exits went out: a handler may have added or removed colliders, and an
    // iterator taken earlier could be invalid.
    auto it =
        std::find_if(colliders.begin(), colliders.end(), [s](auto& p) { return p.get() == s; });
    if (it != colliders.end()) {
      // Moved aside and not freed at once, since an event loop further up the call stack may still
      // hold a pointer to the slot.
      deadColliders.push_back(std::move(*it));
      colliders.erase(it);
    }
    structureDirty = true;
  }

  void addBody(Rigidbody* rb) {
    if (rb->slot_) return;
    auto slot = std::make_unique<BodySlot>();
    slot->rb = rb;
    slot->serial = nextSerial++;
    rb->slot_ = slot.get();
    rb->transform().watchPlacement();
    bodies.push_back(std::move(slot));
    // Colliders that stood alone below this object now belong to the body, so they have to be
    // assigned anew.
    markCollidersUnder(rb->gameObject());
    structureDirty = true;
  }

  void removeBody(Rigidbody* rb) {
    BodySlot* b = rb->slot_;
    if (!b) return;
    if (b->body) {
      // Saves the motion in the component, where the getters find it while no body exists and from
      // where rebuildBody takes it when the body is enabled again.
      rb->velocity_ = vec(b->body->getLinearVelocity());
      rb->angularVelocity_ = vec(b->body->getAngularVelocity());
    }
    rb->slot_ = nullptr;
    b->registered = false;
    if (b->body && b->body->isInWorld()) world.removeRigidBody(b->body.get());
    // Its colliders go on without it: at the next flush each joins another enclosing body or gets
    // an object of its own.
    for (ColliderSlot* c : b->colliders) {
      c->body = nullptr;
      c->dirty = true;
    }
    b->colliders.clear();
    // The slot is freed by the next flush, so no trigger may keep it as its carrier.
    for (auto& c : colliders)
      if (c->host.carrier == b) c->host.carrier = nullptr;
    markCollidersUnder(rb->gameObject());
    auto it = std::find_if(bodies.begin(), bodies.end(), [b](auto& p) { return p.get() == b; });
    if (it != bodies.end()) {
      deadBodies.push_back(std::move(*it));
      bodies.erase(it);
    }
    structureDirty = true;
  }

  // Marks the slots but not the world: the caller must also set structureDirty, or flush returns
  // without looking at them.
  void markCollidersUnder(GameObject& root) {
    for (auto& c : colliders)
      if (c->collider->transform().isChildOf(&root.transform())) c->dirty = true;
  }

  // Sets both flags, since flush looks at the slots just when structureDirty is set. Several
  // changes before the next flush cost one rebuild.
  void markDirty(ColliderSlot* s) {
    s->dirty = true;
    structureDirty = true;
  }

  void markBodyDirty(BodySlot* b) {
    b->dirty = true;
    structureDirty = true;
  }

  // ---- building --------------------------------------------------------------------------------

  static BodySlot* enclosingBody(const Collider* c) {
    // Starts at the collider's own object and climbs, so the nearest body wins. A disabled body
    // has no slot and is passed over in favour of one further up.
    for (const Transform* t = &c->transform(); t; t = t->parent())
      if (Rigidbody* rb = t->gameObject().getComponent<Rigidbody>())
        if (rb->slot_ && rb->slot_->registered) return rb->slot_;
    return nullptr;
  }

  // The collider's placement: its object's position and rotation, moved by the centre offset.
  static btTransform colliderWorld(const Collider* c) {
    const Transform& t = c->transform();
    Vec3 p = t.position();
    // A mesh collider has no centre offset here. For the others transformPoint turns the offset
    // along with the object. The scale is not part of the result; buildShape puts it into the
    // shape.
    if (!dynamic_cast<const MeshCollider*>(c) && c->center() != Vec3(0))
      p = t.transformPoint(c->center());
    return btTransform(bt(t.rotation()), bt(p));
  }

  // Shapes of meshes at a scale, kept while their mesh lives: meshes registered once (the piece
  // kit's) keep their shapes across worlds made one after another on this thread, as a restarted
  // engine makes them. A shape is never used by two threads.
  struct CachedShape {
    std::weak_ptr<const Mesh> mesh;
    std::shared_ptr<MeshShape> shape;
  };
  using ShapeKey = std::tuple<const Mesh*, std::uint64_t, float, float, float>;
  static std::map<ShapeKey, CachedShape>& meshCache() {
    // One cache per thread, so shapes are not shared between threads and need no lock.
    thread_local std::map<ShapeKey, CachedShape> cache;
    return cache;
  }

  std::shared_ptr<MeshShape> meshShapeFor(const std::shared_ptr<const Mesh>& meshPtr,
                                          const Vec3& scale) {
    const Mesh& mesh = *meshPtr;
    // The revision is part of the key, so an edited mesh gets a new shape. Scales are compared
    // exactly; the slightest difference builds another one.
    auto key = std::make_tuple(&mesh, mesh.revision, scale.x, scale.y, scale.z);
    auto& cache = meshCache();
    if (auto it = cache.find(key); it != cache.end()) {
      // A new mesh can land at the address of a dead one and match its key. The weak pointer tells
      // them apart: if it no longer leads to this mesh, the entry is dropped and built again.
      if (it->second.mesh.lock().get() == &mesh) return it->second.shape;
      cache.erase(it);
    }
    auto ms = std::make_shared<MeshShape>();
    std::vector<btVector3> corners;
    for (const auto& sub : mesh.submeshes)
      for (std::size_t i = 0; i + 2 < sub.size(); i += 3) {
        // A triangle with an index beyond the vertex list is left out, and the rest of the mesh is
        // still used.
        if (sub[i] >= mesh.vertices.size() || sub[i + 1] >= mesh.vertices.size() ||
            sub[i + 2] >= mesh.vertices.size())
          continue;
        const btVector3 a = bt(mesh.vertices[sub[i]] * scale),
                        b = bt(mesh.vertices[sub[i + 1]] * scale),
                        c = bt(mesh.vertices[sub[i + 2]] * scale);
        ms->triangles.addTriangle(a, b, c, false);
        // Filled in step with the triangles, so the corners of triangle t sit at 3t to 3t + 2. The
        // outline search below depends on that.
        corners.insert(corners.end(), {a, b, c});
      }
    // No usable triangle means no shape; buildShape passes this on and the collider stays without
    // an object.
    if (ms->triangles.getNumTriangles() == 0) return nullptr;
    ms->shape = std::make_unique<btBvhTriangleMeshShape>(&ms->triangles, true, true);
    // Without a margin a flat mesh has a flat bounding box, and a ball resting exactly on it
    // finds no triangles in its own box for a step and drops.
    ms->shape->setMargin(kMeshMargin);
    btGenerateInternalEdgeInfo(ms->shape.get(), &ms->info);
    // Lets onOuterEdge get from the Bullet shape back to the list of outline vertices.
    ms->shape->setUserPointer(ms.get());
    for (std::size_t t = 0; t * 3 < corners.size(); ++t) {
      const btTriangleInfo* info =
          ms->info.find(static_cast<int>(t));  // keyed by triangle index: one indexed mesh
      // A triangle without an entry shares no edge, so all three of its edges count as open.
      const btScalar open = SIMD_2_PI;
      const btScalar angles[3] = {info ? info->m_edgeV0V1Angle : open,
                                  info ? info->m_edgeV1V2Angle : open,
                                  info ? info->m_edgeV2V0Angle : open};
      // Notes both ends of each open edge. A square of two triangles has four open edges and gives
      // eight keys; sorting and removing repeats leaves its four corners.
      for (int e = 0; e < 3; ++e)
        if (btFabs(angles[e]) >= ms->info.m_maxEdgeAngleThreshold) {
          ms->outerVertices.push_back(MeshShape::key(corners[t * 3 + static_cast<std::size_t>(e)]));
          ms->outerVertices.push_back(
              MeshShape::key(corners[t * 3 + static_cast<std::size_t>((e + 1) % 3)]));
        }
    }
    std::sort(ms->outerVertices.begin(), ms->outerVertices.end());
    ms->outerVertices.erase(std::unique(ms->outerVertices.begin(), ms->outerVertices.end()),
                            ms->outerVertices.end());
    // Drop the shapes of meshes that went now and then.
    if (cache.size() > 256)
      for (auto it = cache.begin(); it != cache.end();)
        it = it->second.mesh.expired() ? cache.erase(it) : std::next(it);
    // Colliders share ownership of the shape, so dropping a cache entry does not take it away from
    // one that still uses it.
    cache[key] = CachedShape{meshPtr, ms};
    return ms;
  }

  // Builds the collider's shape at its current world scale; false when it has no usable shape.
  bool buildShape(ColliderSlot& s, bool forceConvex) {
    // The old shape goes at once, so nothing in Bullet may still refer to it. Both callers see to
    // that: flush detaches the collider first, and rebuildBody drops the body first.
    s.shape.reset();
    s.meshShape.reset();
    s.usedShape = nullptr;
    Collider* c = s.collider;
    const Vec3 scale = c->transform().lossyScale();
    s.builtScale = scale;
    const Vec3 as = absVec(scale);
    if (auto* box = dynamic_cast<BoxCollider*>(c)) {
      // Bullet wants half extents: size 2 at scale 0.5 gives 0.5. Negative sizes and mirrored
      // scales count by their absolute value, and the line below keeps a flat box from having no
      // thickness at all.
      Vec3 he = absVec(box->size()) * as * 0.5f;
      he = glm::max(he, Vec3(1e-4f));
      auto shape = std::make_unique<btBoxShape>(bt(he));
      // The margin may be at most a fifth of the thinnest half extent, so that thin boxes keep
      // their form. A wall 0.2 thick has half extent 0.1 and gets 0.02; large boxes get 0.04.
      shape->setMargin(std::min(0.04f, 0.2f * std::min(he.x, std::min(he.y, he.z))));
      s.shape = std::move(shape);
    } else if (auto* sphere = dynamic_cast<SphereCollider*>(c)) {
      // A sphere cannot be stretched, so the largest scale counts: radius 0.5 at scale (1, 2, 1)
      // becomes 1.
      s.shape = std::make_unique<btSphereShape>(
          std::max(1e-4f, std::fabs(sphere->radius()) * maxComp(as)));
    } else if (auto* cap = dynamic_cast<CapsuleCollider*>(c)) {
      const int axis = std::clamp(cap->direction(), 0, 2);
      const float axisScale = as[axis];
      // The radius grows with the larger of the two scales across the axis; the height goes with
      // the scale along it.
      const float sideScale = std::max(as[(axis + 1) % 3], as[(axis + 2) % 3]);
      const float r = std::max(1e-4f, std::fabs(cap->radius()) * sideScale);
      // Bullet measures the height between the centres of the two caps, so both radii are taken
      // off. Height 2 with radius 0.5 gives 1; a height below two radii gives 0, which is a
      // sphere.
      const float h = std::max(0.0f, std::fabs(cap->height()) * axisScale - 2 * r);
      if (axis == 0)
        s.shape = std::make_unique<btCapsuleShapeX>(r, h);
      else if (axis == 1)
        s.shape = std::make_unique<btCapsuleShape>(r, h);
      else
        s.shape = std::make_unique<btCapsuleShapeZ>(r, h);
    } else if (auto* mc = dynamic_cast<MeshCollider*>(c)) {
      const auto& meshPtr = mc->sharedMesh();
      const Mesh* mesh = meshPtr.get();
      // Remembered so that syncColliderPlacement notices another mesh or a new revision of the
      // same one.
      s.builtMesh = mesh;
      s.builtRevision = mesh ? mesh->revision : 0;
      if (!mesh || mesh->vertices.empty()) return false;
      // Dynamic bodies ask for a hull even when the collider is not convex, because Bullet's
      // triangle mesh shape is not made for bodies that move under forces.
      if (mc->convex() || forceConvex) {
        auto hull = std::make_unique<btConvexHullShape>();
        // Passing false puts off the bounding box, which would otherwise be computed again for
        // each point; recalcLocalAabb does it once at the end.
        for (const Vec3& v : mesh->vertices) hull->addPoint(bt(v * scale), false);
        hull->recalcLocalAabb();
        hull->optimizeConvexHull();
        s.shape = std::move(hull);
      } else {
        s.meshShape = meshShapeFor(meshPtr, scale);
        if (!s.meshShape) return false;
        s.usedShape = s.meshShape->shape.get();
        return true;
      }
    } else {
      return false;
    }
    s.usedShape = s.shape.get();
    return true;
  }

  void detachCollider(ColliderSlot& s) {
    if (s.object) {
      // Bodies resting on a removed collider fall.
      if (!s.host.trigger) wakeBodiesNear(s.object.get());
      if (s.object->getBroadphaseHandle()) world.removeCollisionObject(s.object.get());
      s.object.reset();
    }
    if (s.body) {
      auto& list = s.body->colliders;
      list.erase(std::remove(list.begin(), list.end(), &s), list.end());
      // The body's shape still contains this collider until it is rebuilt without it.
      markBodyDirty(s.body);
      s.body = nullptr;
    }
  }

  // A new material needs no rebuild, because the combine callbacks read it from Host when a
  // contact is added. Within a body just the first collider's material counts; setting one on
  // another collider changes nothing there.
  void setHostMaterial(ColliderSlot& s) {
    if (s.object) s.host.material = materialOf(s.collider->material());
    if (s.body && !s.body->colliders.empty() && s.body->colliders.front() == &s)
      s.body->host.material = materialOf(s.collider->material());
  }

  void buildStandalone(ColliderSlot& s) {
    const bool trigger = s.collider->isTrigger();
    // Without a usable shape no object is made. The slot stays registered, and a later change of
    // shape marks it for another try.
    if (!buildShape(s, false)) return;
    s.object = std::make_unique<btCollisionObject>();
    s.object->setCollisionShape(s.usedShape);
    s.object->setWorldTransform(colliderWorld(s.collider));
    int flags = btCollisionObject::CF_STATIC_OBJECT;
    // The flag keeps the trigger from pushing anything it overlaps.
    if (trigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
    // Bullet calls contactAdded just for objects with this flag, so contacts on a triangle mesh
    // get their edge treatment through it.
    if (s.meshShape) flags |= btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK;
    s.object->setCollisionFlags(flags);
    // A fresh count is above gatheredAt, so standing triggers test this object at the next
    // gathering even if they did not move.
    s.movedAt = ++placements;
    s.host = Host{};
    s.host.collider = &s;
    s.host.trigger = trigger;
    s.host.carrier = trigger ? enclosingBody(s.collider) : nullptr;
    s.host.material = materialOf(s.collider->material());
    s.object->setUserPointer(&s.host);
    s.layer = s.collider->gameObject().layer();
    s.stamp = s.collider->transform().worldStamp();
    // Group and mask can stay wide open, because the overlap filter callback takes their place.
    world.addCollisionObject(s.object.get(), btBroadphaseProxy::DefaultFilter,
                             btBroadphaseProxy::AllFilter);
    if (!trigger) wakeBodiesNear(s.object.get());
  }

  // Newest local change on the way from the collider up to the body's object, which itself is left
  // out. Moving the body as a whole leaves the value alone; moving a child object in between
  // raises it. A collider on the body's own object gives 0.
  static std::uint64_t offsetStampOf(const ColliderSlot& c, const BodySlot& b) {
    std::uint64_t s = 0;
    for (const Transform* t = &c.collider->transform(); t && t != &b.rb->transform();
         t = t->parent())
      s = std::max(s, t->localStamp());
    return s;
  }

  void rebuildBody(BodySlot& b) {
    Rigidbody* rb = b.rb;
    // The motion has to survive the rebuild. A first build starts from the values stored in the
    // component; after that the live Bullet body has the newer ones.
    Vec3 v = rb->velocity_, w = rb->angularVelocity_;
    if (b.body) {
      // Bullet derives a kinematic body's velocity from its placements, so it is not carried over
      // into a dynamic body.
      if (!b.kinematic) {
        v = vec(b.body->getLinearVelocity());
        w = vec(b.body->getAngularVelocity());
      }
      if (b.body->isInWorld()) world.removeRigidBody(b.body.get());
    }
    const bool kinematic = rb->isKinematic_;
    if (kinematic) v = w = Vec3(0);
    // The body goes first, as it points to the shapes dropped after it.
    b.body.reset();
    b.compound.reset();
    b.placeholder.reset();
    b.kinematic = kinematic;

    const Transform& bt0 = rb->transform();
    const Quat bodyRot = bt0.rotation();
    const Vec3 bodyPos = bt0.position();
    b.builtScale = bt0.lossyScale();
    std::vector<ColliderSlot*> usable;
    for (ColliderSlot* c : b.colliders) {
      if (!buildShape(*c, !kinematic)) continue;
      c->offsetStamp = offsetStampOf(*c, b);
      usable.push_back(c);
    }
    btCollisionShape* shape = nullptr;
    b.host = Host{};
    b.host.body = &b;
    b.host.dynamic = !kinematic;
    // Three cases: no usable collider gives the placeholder, a single one that sits exactly at the
    // body's origin is used directly, and anything else needs a compound to hold the offsets.
    if (usable.empty()) {
      b.placeholder = std::make_unique<btSphereShape>(0.05f);
      shape = b.placeholder.get();
      b.host.noColliders = true;
    } else if (usable.size() == 1 && &usable[0]->collider->gameObject() == &rb->gameObject() &&
               (usable[0]->meshShape || usable[0]->collider->center() == Vec3(0))) {
      shape = usable[0]->usedShape;
    } else {
      b.compound = std::make_unique<btCompoundShape>(true, static_cast<int>(usable.size()));
      // Child placements are relative to the body. For an unturned body at (1, 0, 0) and a
      // collider at (1, 2, 0) the offset is (0, 2, 0).
      const Quat inv = glm::inverse(bodyRot);
      for (ColliderSlot* c : usable) {
        const btTransform cw = colliderWorld(c->collider);
        const Vec3 rel = inv * (vec(cw.getOrigin()) - bodyPos);
        const Quat relRot = inv * quat(cw.getRotation());
        b.compound->addChildShape(btTransform(bt(relRot), bt(rel)), c->usedShape);
      }
      shape = b.compound.get();
    }
    // The list must match the children added above one for one, because resolve takes a child
    // index from Bullet as an index into it. Colliders without a shape are therefore dropped from
    // the list.
    b.colliders = usable;
    if (!usable.empty()) b.host.material = materialOf(usable.front()->collider->material());

    // Mass 0 means immovable to Bullet, so it is kept for kinematic bodies; a dynamic one gets at
    // least 1e-6.
    const float mass = kinematic ? 0.0f : std::max(1e-6f, rb->mass_);
    btVector3 inertia(0, 0, 0);
    if (!kinematic) shape->calculateLocalInertia(mass, inertia);
    btRigidBody::btRigidBodyConstructionInfo info(mass, kinematic ? &b.motion : nullptr, shape,
                                                  inertia);
    info.m_startWorldTransform = btTransform(bt(bodyRot), bt(bodyPos));
    // Bullet's own damping stays off because applyDrag applies the component's drag before each
    // step.
    info.m_linearDamping = 0;
    info.m_angularDamping = 0;
    info.m_friction = b.host.material.friction;
    info.m_restitution = b.host.material.restitution;
    info.m_rollingFriction = b.host.material.rolling;
    info.m_spinningFriction = b.host.material.rolling;
    // Must be set before the body is constructed: the constructor asks the motion state for the
    // start placement.
    b.motion.target = info.m_startWorldTransform;
    b.body = std::make_unique<btRigidBody>(info);
    btRigidBody* body = b.body.get();
    body->setUserPointer(&b.host);
    if (kinematic) {
      body->setCollisionFlags(body->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
      // A kinematic body must not fall asleep, or Bullet would stop following its target.
      body->setActivationState(DISABLE_DEACTIVATION);
    }
    b.layer = rb->gameObject().layer();
    b.stamp = bt0.worldStamp();
    world.addRigidBody(body, btBroadphaseProxy::DefaultFilter, btBroadphaseProxy::AllFilter);
    // Comes after the body is in the world, because addRigidBody sets the world's gravity on it,
    // and before the velocities, which use the factors set here.
    applyBodyProperties(b);
    if (!kinematic) {
      body->setLinearVelocity(bt(v) * body->getLinearFactor());
      body->setAngularVelocity(bt(w) * body->getAngularFactor());
      // Forces collected while there was no body are applied now. They are cleared below for
      // kinematic bodies too, so they cannot turn up after a later change to dynamic.
      if (rb->pendingForce_ != Vec3(0)) body->applyCentralForce(bt(rb->pendingForce_));
      if (rb->pendingTorque_ != Vec3(0)) body->applyTorque(bt(rb->pendingTorque_));
    }
    rb->pendingForce_ = rb->pendingTorque_ = Vec3(0);
    b.dirty = false;
  }

  void applyBodyProperties(BodySlot& b) {
    btRigidBody* body = b.body.get();
    if (!body) return;
    Rigidbody* rb = b.rb;
    const unsigned c = rb->constraints_;
    // A factor of 0 takes away motion along a frozen axis, a factor of 1 leaves it free.
    body->setLinearFactor(btVector3((c & kFreezePositionX) ? 0 : 1, (c & kFreezePositionY) ? 0 : 1,
                                    (c & kFreezePositionZ) ? 0 : 1));
    body->setAngularFactor(btVector3((c & kFreezeRotationX) ? 0 : 1, (c & kFreezeRotationY) ? 0 : 1,
                                     (c & kFreezeRotationZ) ? 0 : 1));
    // Bullet stores gravity in the body. The flag keeps the world from overwriting it, and the
    // explicit value replaces what was stored before.
    if (rb->useGravity_) {
      body->setFlags(body->getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
      body->setGravity(world.getGravity());
    } else {
      body->setFlags(body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
      body->setGravity(btVector3(0, 0, 0));
    }
    body->setSleepingThresholds(rb->sleepLinear_, rb->sleepAngular_);
    if (rb->ccd_ == CollisionDetection::Continuous && !b.host.noColliders) {
      btVector3 mn, mx;
      body->getCollisionShape()->getAabb(btTransform::getIdentity(), mn, mx);
      const btVector3 half = (mx - mn) * 0.5f;
      // Goes by the smallest half extent. For a ball of radius 0.325 the threshold is 0.1625 and
      // the swept sphere 0.2925, so with steps of 0.02 s the sweep starts above about 8.1 units
      // per second.
      const float size = std::max(1e-3f, std::min(half.x(), std::min(half.y(), half.z())));
      body->setCcdMotionThreshold(0.5f * size);
      body->setCcdSweptSphereRadius(0.9f * size);
    } else {
      // A threshold of 0 turns the sweep off, also for a body that had it before.
      body->setCcdMotionThreshold(0);
      body->setCcdSweptSphereRadius(0);
    }
  }

  void flush() {
    if (!structureDirty) return;
    // Cleared before the work begins, so that a mark set during the rebuild is kept for the next
    // flush.
    structureDirty = false;
    ++structureCount;
    // An emptied world (a scene went) starts again as a new one: the broadphase hands out its
    // proxy numbers from the start, so pairs are met and solved in the order a fresh world meets
    // them, and a scene plays the same whatever came before it.
    if (world.getNumCollisionObjects() == 0) {
      broadphase.resetPool(&dispatcher);
      solver.reset();
    }
    for (auto& up : colliders) {
      ColliderSlot& s = *up;
      if (!s.dirty) continue;
      s.dirty = false;
      detachCollider(s);
      // A trigger does not become part of a body's shape. It gets its own object and at most
      // follows the body as its carrier.
      BodySlot* b = s.collider->isTrigger() ? nullptr : enclosingBody(s.collider);
      if (b) {
        auto& list = b->colliders;
        // Sorted by serial, so the order of the shapes, and with it the collider that gives the
        // material, does not depend on which one was changed last.
        list.insert(std::upper_bound(
                        list.begin(), list.end(), &s,
                        [](ColliderSlot* x, ColliderSlot* y) { return x->serial < y->serial; }),
                    &s);
        s.body = b;
        b->dirty = true;
      } else {
        buildStandalone(s);
      }
    }
    // Bodies come after the colliders, because assigning a collider above marks its body dirty.
    for (auto& b : bodies)
      if (b->dirty) rebuildBody(*b);
    // Releases the slots removed since the last flush; pointers to them must not be used from here
    // on.
    deadColliders.clear();
    deadBodies.clear();
  }

  // ---- placements ------------------------------------------------------------------------------

  // Re-places a standing collider when its placement changed since the last sync; a new mesh,
  // scale or carrier marks it for a rebuild.
  void syncColliderPlacement(ColliderSlot& s) {
    // Colliders inside a body have no object of their own; syncBodyPlacement looks after them.
    if (!s.object) return;
    const Transform& t = s.collider->transform();
    const std::uint64_t stamp = t.worldStamp();
    if (stamp != s.stamp) {
      s.stamp = stamp;
      // The scale is part of the shape, so a new one needs a rebuild. The rebuild also places the
      // object, hence the early return.
      if (t.lossyScale() != s.builtScale) {
        markDirty(&s);
        return;
      }
      s.object->setWorldTransform(colliderWorld(s.collider));
      // Lifts the collider above gatheredAt, so the next overlap test does not skip it.
      s.movedAt = ++placements;
      world.updateSingleAabb(s.object.get());
      if (!s.host.trigger) wakeBodiesNear(s.object.get());
      // Moving can mean a new parent. The trigger is then rebuilt to find the body that carries it
      // now.
      if (s.host.trigger && s.host.carrier != enclosingBody(s.collider)) markDirty(&s);
    }
    if (MeshCollider* mc = s.meshCollider)
      if (mc->sharedMesh().get() != s.builtMesh ||
          (s.builtMesh && s.builtMesh->revision != s.builtRevision))
        markDirty(&s);
    const int layer = s.collider->gameObject().layer();
    if (layer != s.layer) {
      s.layer = layer;
      s.movedAt = ++placements;
      world.refreshBroadphaseProxy(s.object.get());
    }
  }

  void wakeBodiesNear(btCollisionObject* o) {
    btVector3 mn, mx;
    o->getCollisionShape()->getAabb(o->getWorldTransform(), mn, mx);
    // The box is widened a little so that a body resting on the object, or just above it, is
    // included.
    const btVector3 slack(0.1f, 0.1f, 0.1f);
    mn -= slack;
    mx += slack;
    for (auto& b : bodies) {
      btRigidBody* body = b->body.get();
      // Kinematic bodies do not sleep, and active ones need no waking.
      if (!body || b->kinematic || body->isActive()) continue;
      btVector3 bmn, bmx;
      body->getAabb(bmn, bmx);
      if (TestAabbAgainstAabb2(mn, mx, bmn, bmx)) body->activate(true);
    }
  }

  void syncBodyPlacement(BodySlot& b) {
    btRigidBody* body = b.body.get();
    if (!body) return;
    const Transform& t = b.rb->transform();
    const std::uint64_t stamp = t.worldStamp();
    // The stamps differ when something other than writeBack moved the object, since writeBack
    // stores the new stamp after its own change.
    if (stamp != b.stamp) {
      b.stamp = stamp;
      if (t.lossyScale() != b.builtScale) {
        // Each collider has the old scale in its shape, so all of them are rebuilt together with
        // the body.
        for (ColliderSlot* c : b.colliders) markDirty(c);
        markBodyDirty(&b);
        return;
      }
      const btTransform tr(bt(t.rotation()), bt(t.position()));
      if (b.kinematic) {
        // Only the target and the current placement are set. The interpolation placement stays at
        // the old spot, because Bullet works out the velocity from the way between the two.
        b.motion.target = tr;
        body->setWorldTransform(tr);
      } else {
        body->setWorldTransform(tr);
        // For a dynamic body this is a jump, not a movement: the interpolation placement goes
        // along, and the velocity stays as it was.
        body->setInterpolationWorldTransform(tr);
        body->activate(true);
      }
      world.updateSingleAabb(body);
    }
    // A collider that moved relative to its body changes the compound, which cannot be put right
    // by placing the body.
    for (ColliderSlot* c : b.colliders)
      if (offsetStampOf(*c, b) != c->offsetStamp) markDirty(c);
    const int layer = b.rb->gameObject().layer();
    if (layer != b.layer) {
      b.layer = layer;
      world.refreshBroadphaseProxy(body);
    }
  }

  // Works in two rounds. The first flush builds what setters have marked; the placement checks may
  // then find a new scale, mesh, carrier or offset and mark more, and the second flush builds
  // that.
  void syncTransforms() {
    flush();
    for (auto& c : colliders) syncColliderPlacement(*c);
    for (auto& b : bodies) syncBodyPlacement(*b);
    if (structureDirty) {
      flush();
      for (auto& c : colliders) syncColliderPlacement(*c);
    }
    // Taken at the end, so that syncForQuery can tell whether anything has moved since.
    syncedEpoch = Transform::watchedEpoch();
  }

  // Before a query: nothing to do when no collider's or body's placement changed since the last
  // sync (queries read layers as they are, so only placements and structure matter here). Every
  // registered collider and body watches its placement, so the camera or an effect moving does
  // not count.
  void syncForQuery() {
    // A new mesh revision alone changes neither value; it is picked up by the next full sync, at
    // the latest in the next step.
    if (!structureDirty && syncedEpoch == Transform::watchedEpoch()) return;
    syncTransforms();
  }

  void writeBack() {
    for (auto& b : bodies) {
      btRigidBody* body = b->body.get();
      // Sleeping bodies have not moved, so their transforms are left untouched.
      if (!body || b->kinematic || !body->isActive()) continue;
      btVector3 w = body->getAngularVelocity();
      const float maxW = b->rb->maxAngularVelocity_;
      // Shortens the spin to the limit and keeps its axis: (0, 30, 40) has length 50, and with a
      // limit of 25 it becomes (0, 15, 20).
      if (w.length2() > maxW * maxW) body->setAngularVelocity(w * (maxW / w.length()));
      const btTransform& tr = body->getWorldTransform();
      b->rb->transform().setPositionAndRotation(vec(tr.getOrigin()), quat(tr.getRotation()));
      // Without this the next sync would take the write above for a move from outside, place the
      // body again and keep it awake.
      b->stamp = b->rb->transform().worldStamp();
    }
  }

  void applyDrag(float dt) {
    for (auto& b : bodies) {
      btRigidBody* body = b->body.get();
      if (!body || b->kinematic || !body->isActive()) continue;
      const float d = b->rb->drag_, ad = b->rb->angularDrag_;
      // Dividing by 1 + d * dt slows the body without ever turning it round, however large the
      // drag. Drag 0.5 with a step of 0.02 keeps about 99 percent of the speed.
      if (d > 0) body->setLinearVelocity(body->getLinearVelocity() * (1.0f / (1.0f + d * dt)));
      if (ad > 0) body->setAngularVelocity(body->getAngularVelocity() * (1.0f / (1.0f + ad * dt)));
    }
  }

  // ---- events ----------------------------------------------------------------------------------

  ColliderSlot* resolve(const Host* h, int partId, int index) const {
    if (!h) return nullptr;
    if (h->collider) return h->collider;
    if (!h->body || h->body->colliders.empty()) return nullptr;
    const auto& list = h->body->colliders;
    // Bullet reports a child of a compound with part -1 and the child's number as index. In all
    // other cases the first collider stands for the whole body.
    if (partId == -1 && index >= 0 && static_cast<std::size_t>(index) < list.size() &&
        h->body->compound)
      return list[static_cast<std::size_t>(index)];
    return list.front();
  }

  static Rigidbody* rigidbodyOf(const ColliderSlot* s) {
    if (s->body) return s->body->rb;
    return nullptr;
  }

  // Linear velocity of the body after the step; a collider standing alone counts as at rest.
  static Vec3 velocityOf(const ColliderSlot* s) {
    if (s->body && s->body->body) return vec(s->body->body->getLinearVelocity());
    return Vec3(0);
  }

  void gatherCollisions() {
    scratchCount = 0;
    const int n = dispatcher.getNumManifolds();
    for (int i = 0; i < n; ++i) {
      btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(i);
      const int np = m->getNumContacts();
      if (np == 0) continue;
      const Host* h0 = hostOf(m->getBody0());
      const Host* h1 = hostOf(m->getBody1());
      if (!h0 || !h1 || h0->trigger || h1->trigger) continue;
      // The first point close enough decides whether the pair touches, and its shape index decides
      // which colliders the whole manifold is credited to.
      int first = -1;
      for (int j = 0; j < np; ++j)
        if (m->getContactPoint(j).getDistance() < kContactOffset) {
          first = j;
          break;
        }
      if (first < 0) continue;
      const btManifoldPoint& fp = m->getContactPoint(first);
      ColliderSlot* c0 = resolve(h0, fp.m_partId0, fp.m_index0);
      ColliderSlot* c1 = resolve(h1, fp.m_partId1, fp.m_index1);
      if (!c0 || !c1 || c0 == c1) continue;
      // Puts the lower serial first, as PairRecord demands. The normals are turned to match
      // through sign.
      const bool swap = c0->serial > c1->serial;
      if (scratchCount == scratchCollisions.size()) scratchCollisions.emplace_back();
      CurrentCollision& cur = scratchCollisions[scratchCount++];
      cur.contacts.clear();
      cur.impulseOnA = Vec3(0);
      cur.a = swap ? c1 : c0;
      cur.b = swap ? c0 : c1;
      cur.ka = cur.a->serial;
      cur.kb = cur.b->serial;
      // Bullet's normal points from body 1 to body 0.
      const float sign = swap ? -1.0f : 1.0f;
      for (int j = 0; j < np; ++j) {
        const btManifoldPoint& p = m->getContactPoint(j);
        if (p.getDistance() >= kContactOffset) continue;
        ContactPoint cp;
        cp.point = vec(p.getPositionWorldOnB());
        cp.normal = vec(p.m_normalWorldOnB) * sign;
        cp.separation = p.getDistance();
        cp.thisCollider = cur.a->collider;
        cp.otherCollider = cur.b->collider;
        cur.contacts.push_back(cp);
        // Adds up the impulses the solver applied along the normals, as felt by a.
        cur.impulseOnA += cp.normal * p.getAppliedImpulse();
      }
    }
    order.resize(scratchCount);
    for (std::size_t i = 0; i < scratchCount; ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [this](std::size_t x, std::size_t y) {
      const auto& a = scratchCollisions[x];
      const auto& b = scratchCollisions[y];
      // The record number breaks ties, so records of the same pair keep the order in which they
      // were met.
      return std::tie(a.ka, a.kb, x) < std::tie(b.ka, b.kb, y);
    });
    // Merge pairs met in several manifolds into the first one.
    std::size_t out = 0;
    // Works in place: keys (1, 2), (1, 2), (1, 5) become two entries, with the contacts of the
    // second record appended to the first.
    for (std::size_t i = 0; i < order.size(); ++i) {
      if (out > 0) {
        CurrentCollision& prev = scratchCollisions[order[out - 1]];
        CurrentCollision& cur = scratchCollisions[order[i]];
        if (prev.ka == cur.ka && prev.kb == cur.kb) {
          prev.contacts.insert(prev.contacts.end(), cur.contacts.begin(), cur.contacts.end());
          prev.impulseOnA += cur.impulseOnA;
          continue;
        }
      }
      order[out++] = order[i];
    }
    order.resize(out);
  }

  struct TriggerTest : public btCollisionWorld::ContactResultCallback {
    Impl* impl = nullptr;
    ColliderSlot* self = nullptr;
    int selfLayer = 0;
    std::vector<PairRecord>* out = nullptr;
    // Standing colliders placed at or before this count are not tested (their overlaps with a
    // trigger that did not move either are known); 0 tests every one.
    std::uint64_t knownUpTo = 0;
    std::vector<ColliderSlot*> hits;  // standing colliders found overlapping
    bool needsCollision(btBroadphaseProxy* proxy) const override {
      const auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
      const Host* h = hostOf(o);
      // Triggers do not report each other, and bodies without colliders have nothing to overlap.
      if (!h || h->trigger || h->noColliders || o == self->object.get()) return false;
      // A trigger does not report the body that carries it.
      if (h->body && h->body == self->host.carrier) return false;
      // Skips standing colliders whose overlap is already known. Their movedAt starts at 1 or
      // above, so a limit of 0 skips none.
      if (h->collider && !h->body && h->collider->movedAt <= knownUpTo) return false;
      return impl->layersCollide(selfLayer, layerOf(h));
    }
    btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int part0,
                             int index0, const btCollisionObjectWrapper* w1, int part1,
                             int index1) override {
      // Bullet also reports near misses; a positive distance means a gap.
      if (cp.getDistance() > 0) return 0;
      // Bullet may name the trigger first or second, so the other side has to be picked out, along
      // with its part and index.
      const bool selfFirst = w0->getCollisionObject() == self->object.get();
      const btCollisionObject* other =
          selfFirst ? w1->getCollisionObject() : w0->getCollisionObject();
      ColliderSlot* os =
          impl->resolve(hostOf(other), selfFirst ? part1 : part0, selfFirst ? index1 : index0);
      if (!os || os == self) return 0;
      // Only standing colliders are remembered for later steps. Those of a body are tested each
      // time, because the body may have moved.
      if (const Host* h = hostOf(other); h->collider == os && !h->body) hits.push_back(os);
      PairRecord p;
      p.a = self->serial < os->serial ? self : os;
      p.b = self->serial < os->serial ? os : self;
      p.ka = p.a->serial;
      p.kb = p.b->serial;
      out->push_back(p);
      return 0;
    }
  };

  void gatherTriggers() {
    scratchTriggers.clear();
    TriggerTest test;
    test.impl = this;
    test.out = &scratchTriggers;
    for (auto& c : colliders) {
      if (!c->object || !c->host.trigger) continue;
      ColliderSlot& t = *c;
      test.self = &t;
      test.selfLayer = t.collider->gameObject().layer();
      test.hits.clear();
      // A standing trigger that did not move keeps its overlaps with the standing colliders
      // that did not move either (the test would find them again, the same); only the rest
      // is tested.
      const bool keep =
          !t.host.carrier && t.hitsStructure == structureCount && t.movedAt <= gatheredAt;
      // With gatheredAt 40, a trigger placed at 12 keeps its overlap with a wall placed at 30
      // untested, while a box moved at 41 is tested again.
      test.knownUpTo = keep ? gatheredAt : 0;
      if (keep)
        for (ColliderSlot* o : t.stillHits)
          if (o->movedAt <= gatheredAt) {
            test.hits.push_back(o);
            PairRecord p;
            p.a = t.serial < o->serial ? &t : o;
            p.b = t.serial < o->serial ? o : &t;
            p.ka = p.a->serial;
            p.kb = p.b->serial;
            scratchTriggers.push_back(p);
          }
      world.contactTest(t.object.get(), test);
      // One collider can give several contact points. Sorting by address just serves to remove
      // repeats; the event order comes from the sort by serial below.
      std::sort(test.hits.begin(), test.hits.end());
      test.hits.erase(std::unique(test.hits.begin(), test.hits.end()), test.hits.end());
      t.stillHits = test.hits;
      t.hitsStructure = structureCount;
    }
    // Set after the loop, so that all triggers were compared with the same earlier count.
    gatheredAt = placements;
    std::sort(scratchTriggers.begin(), scratchTriggers.end());
    scratchTriggers.erase(std::unique(scratchTriggers.begin(), scratchTriggers.end(),
                                      [](const PairRecord& x, const PairRecord& y) {
                                        return x.ka == y.ka && x.kb == y.kb;
                                      }),
                          scratchTriggers.end());
  }

  template <class F>
  void deliverTo(GameObject& o, F&& f) {
    if (o.isDestroyed() || !o.activeInHierarchy()) return;
    // The components are copied first, because a handler may add or remove some while the loop
    // runs. Access goes by index, since a nested delivery can make the vector move its storage; it
    // cuts the list back to its own base when done.
    const std::size_t base = receivers.size();
    for (auto& c : o.components()) receivers.push_back(c.get());
    const std::size_t end = receivers.size();
    for (std::size_t i = base; i < end; ++i) {
      Component* c = receivers[i];
      if (!c->isDestroyed() && !o.isDestroyed()) f(c);
    }
    receivers.resize(base);
  }

  template <class F>
  void deliverSide(ColliderSlot* s, F&& f) {
    GameObject& o = s->collider->gameObject();
    // The collider's own object hears the event first, then the body's object if it is another
    // one. A script next to the Rigidbody thus learns of contacts of child colliders.
    deliverTo(o, f);
    if (Rigidbody* rb = rigidbodyOf(s))
      if (&rb->gameObject() != &o) deliverTo(rb->gameObject(), f);
  }

  void deliverTrigger(EventKind kind, ColliderSlot* a, ColliderSlot* b) {
    Collider* ca = a->collider;
    Collider* cb = b->collider;
    auto call = [kind](Component* c, Collider& other) {
      switch (kind) {
        case EventKind::Enter:
          c->onTriggerEnter(other);
          break;
        case EventKind::Stay:
          c->onTriggerStay(other);
          break;
        case EventKind::Exit:
          c->onTriggerExit(other);
          break;
      }
    };
    deliverSide(a, [&](Component* c) { call(c, *cb); });
    // The first side's handlers may have removed a collider. Its exit is then raised by the
    // removal, so an enter or stay is no longer sent to the second side; exits go to both.
    if (kind != EventKind::Exit && (!a->registered || !b->registered)) return;
    deliverSide(b, [&](Component* c) { call(c, *ca); });
  }

  void fillCollision(Collision& col, ColliderSlot* other) {
    col.collider = other->collider;
    col.rigidbody = rigidbodyOf(other);
    col.gameObject = &other->collider->gameObject();
  }

  void deliverCollision(EventKind kind, ColliderSlot* a, ColliderSlot* b,
                        const CurrentCollision* cur) {
    // Both sides get a view of the same touch with themselves as the first party. Without current
    // data, as in an exit, the contacts stay empty and the impulse zero.
    fillCollision(seenByA, b);
    fillCollision(seenByB, a);
    seenByA.contacts.clear();
    seenByB.contacts.clear();
    seenByA.impulse = seenByB.impulse = Vec3(0);
    const Vec3 va = velocityOf(a), vb = velocityOf(b);
    // The other side's velocity minus one's own: if a moves at (3, 0, 0) towards a wall at rest, a
    // sees (-3, 0, 0) and the wall sees (3, 0, 0).
    seenByA.relativeVelocity = vb - va;
    seenByB.relativeVelocity = va - vb;
    if (cur) {
      seenByA.contacts = cur->contacts;
      seenByB.contacts.reserve(cur->contacts.size());
      // Works on copies: the other side sees the normal reversed and the two colliders swapped.
      for (ContactPoint cp : cur->contacts) {
        cp.normal = -cp.normal;
        std::swap(cp.thisCollider, cp.otherCollider);
        seenByB.contacts.push_back(cp);
      }
      seenByA.impulse = cur->impulseOnA;
      seenByB.impulse = -cur->impulseOnA;
    }
    auto call = [kind](Component* c, const Collision& col) {
      switch (kind) {
        case EventKind::Enter:
          c->onCollisionEnter(col);
          break;
        case EventKind::Stay:
          c->onCollisionStay(col);
          break;
        case EventKind::Exit:
          c->onCollisionExit(col);
          break;
      }
    };
    // Handlers may change the scratch records through queries; deliver from copies.
    const Collision byA = seenByA;
    const Collision byB = seenByB;
    deliverSide(a, [&](Component* c) { call(c, byA); });
    if (kind != EventKind::Exit && (!a->registered || !b->registered)) return;
    deliverSide(b, [&](Component* c) { call(c, byB); });
  }

  // Compares the new pair list with the old one and raises enter / stay / exit in key order.
  template <class NewList, class KeyOf, class Deliver>
  void diffAndDeliver(std::vector<PairRecord>& old, const NewList& now, std::size_t nowCount,
                      KeyOf keyOf, Deliver deliver) {
    std::vector<PairRecord> previous;
    // The stored list is replaced before any handler runs, so that raiseExitsOf, called from a
    // handler, edits the new list while the loop goes on with the old one.
    previous.swap(old);
    old.reserve(nowCount);
    for (std::size_t i = 0; i < nowCount; ++i) old.push_back(keyOf(now, i));
    std::size_t i = 0, j = 0;
    // Merges two lists that must both be sorted by key. Old {(1, 2), (1, 4)} against new {(1, 4),
    // (2, 3)} gives an exit for (1, 2), a stay for (1, 4) and an enter for (2, 3).
    while (i < previous.size() || j < nowCount) {
      const PairRecord* p = i < previous.size() ? &previous[i] : nullptr;
      const PairRecord nw = j < nowCount ? keyOf(now, j) : PairRecord{};
      if (p && (j >= nowCount || *p < nw)) {
        if (p->a->registered && p->b->registered) deliver(EventKind::Exit, *p, j, false);
        ++i;
      } else if (!p || nw < *p) {
        if (nw.a->registered && nw.b->registered) deliver(EventKind::Enter, nw, j, true);
        ++j;
      } else {
        if (nw.a->registered && nw.b->registered) deliver(EventKind::Stay, nw, j, true);
        ++i;
        ++j;
      }
    }
    // Pairs that lost a collider during delivery were reported by the removal already.
    old.erase(
        std::remove_if(old.begin(), old.end(),
                       [](const PairRecord& r) { return !r.a->registered || !r.b->registered; }),
        old.end());
  }

  void raiseEvents() {
    // Held up through both passes, so that exits caused by handlers wait until all events of this
    // step are out.
    ++dispatching;
    gatherTriggers();
    diffAndDeliver(
        triggerPairs, scratchTriggers, scratchTriggers.size(),
        [](const std::vector<PairRecord>& v, std::size_t i) { return v[i]; },
        [this](EventKind k, const PairRecord& r, std::size_t, bool) {
          deliverTrigger(k, r.a, r.b);
        });
    // Runs after the trigger handlers, which may have removed colliders, so the touches are read
    // from what is left.
    gatherCollisions();
    diffAndDeliver(
        collisionPairs, order, order.size(),
        [this](const std::vector<std::size_t>& v, std::size_t i) {
          return static_cast<PairRecord>(scratchCollisions[v[i]]);
        },
        [this](EventKind k, const PairRecord& r, std::size_t j, bool current) {
          deliverCollision(k, r.a, r.b, current ? &scratchCollisions[order[j]] : nullptr);
        });
    --dispatching;
    flushPendingExits();
  }

  // Exits of every pair a leaving collider is part of: at once, or after the events in progress.
  void raiseExitsOf(ColliderSlot* s) {
    auto take = [&](std::vector<PairRecord>& list, bool trigger) {
      for (auto it = list.begin(); it != list.end();) {
        if (it->a == s || it->b == s) {
          pendingExits.push_back({trigger, *it});
          // Erasing keeps the list sorted, as the next comparison needs it.
          it = list.erase(it);
        } else {
          ++it;
        }
      }
    };
    take(triggerPairs, true);
    take(collisionPairs, false);
    if (!dispatching) flushPendingExits();
  }

  void flushPendingExits() {
    while (!pendingExits.empty()) {
      // Taken out as a whole, because handlers may remove more colliders and queue further exits.
      // The outer loop goes on until none are left.
      auto list = std::move(pendingExits);
      pendingExits.clear();
      // Makes such removals queue their exits instead of starting a nested delivery.
      ++dispatching;
      for (auto& e : list) {
        if (e.trigger)
          deliverTrigger(EventKind::Exit, e.pair.a, e.pair.b);
        else
          deliverCollision(EventKind::Exit, e.pair.a, e.pair.b, nullptr);
      }
      --dispatching;
    }
  }

  // ---- stepping --------------------------------------------------------------------------------

  // Moving platforms: Bullet has taken each one's velocity from its last placement to its new
  // one; the contacts are found with the platform still at the last placement, and it is put at
  // the new one after the step.
  static void beforeTick(btDynamicsWorld* w, btScalar) {
    for (BodySlot* b : static_cast<Impl*>(w->getWorldUserInfo())->platforms)
      b->body->setWorldTransform(b->stepStart);
  }

  void step(float dt) {
    syncTransforms();
    applyDrag(dt);
    platforms.clear();
    for (auto& b : bodies)
      if (b->kinematic && b->body && b->rb->movingPlatform_ && b->body->isInWorld()) {
        // The interpolation placement still holds where the platform was at the last step;
        // syncTransforms has already put the body itself at the new spot.
        b->stepStart = b->body->getInterpolationWorldTransform();
        platforms.push_back(b.get());
      }
    // Zero substeps means one step of exactly dt; the caller is responsible for a steady step
    // length.
    world.stepSimulation(dt, 0, dt);
    for (BodySlot* b : platforms) {
      b->body->setWorldTransform(b->motion.target);
      world.updateSingleAabb(b->body.get());
    }
    platforms.clear();
    ++steps;
    // Done before the events, so that handlers find the transforms already at the new placements.
    writeBack();
    // Triggers carried by moving bodies follow them before the overlap tests.
    for (auto& c : colliders)
      if (c->host.trigger && c->host.carrier) syncColliderPlacement(*c);
    // Following a carrier may have shown a new scale or parent; the rebuild has to happen before
    // the overlaps are gathered.
    if (structureDirty) syncTransforms();
    raiseEvents();
  }

  // ---- queries ---------------------------------------------------------------------------------

  struct QueryFilter {
    const Impl* impl;
    int mask;
    bool triggers;
    bool accepts(const ColliderSlot* s) const {
      if (!s || !s->registered) return false;
      if (s->collider->isTrigger() && !triggers) return false;
      return (mask >> (s->collider->gameObject().layer() & 31)) & 1;
    }
    // Coarse check on the whole object: a body passes if any of its colliders would. Which
    // collider was really hit, and whether it counts, is settled in addSingleResult.
    bool objectMayPass(const btCollisionObject* o) const {
      const Host* h = hostOf(o);
      if (!h || h->noColliders) return false;
      if (h->collider) return accepts(h->collider);
      if (h->body)
        for (const ColliderSlot* c : h->body->colliders)
          if (accepts(c)) return true;
      return false;
    }
  };

  struct RayCollector : public btCollisionWorld::RayResultCallback {
    QueryFilter filter;
    btVector3 from, to;
    bool all = false;
    std::vector<RaycastHit>* hits = nullptr;
    float offset = 0;  // distance of `from` from the query origin
    float length = 0;
    RaycastHit best;
    bool haveBest = false;
    bool needsCollision(btBroadphaseProxy* proxy) const override {
      return filter.objectMayPass(static_cast<const btCollisionObject*>(proxy->m_clientObject));
    }
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorld) override {
      const Host* h = hostOf(r.m_collisionObject);
      const int part = r.m_localShapeInfo ? r.m_localShapeInfo->m_shapePart : 0;
      const int tri = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
      ColliderSlot* s = filter.impl->resolve(h, part, tri);
      // Returning the fraction unchanged lets the ray go on past a collider that does not count.
      if (!filter.accepts(s)) return m_closestHitFraction;
      RaycastHit hit;
      hit.collider = s->collider;
      const btVector3 n =
          normalInWorld ? r.m_hitNormalLocal
                        : r.m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
      hit.normal = vec(n.normalized());
      hit.point = vec(from.lerp(to, r.m_hitFraction));
      // Distance from the origin of the query, not of the piece: a hit halfway along a piece that
      // starts at 1000 and is 500 long lies at 1250.
      hit.distance = offset + r.m_hitFraction * length;
      // The index names a triangle just for a mesh collider standing alone; for a body it can be
      // the number of a child shape, so -1 is given.
      hit.triangleIndex = (h && h->collider && dynamic_cast<MeshCollider*>(s->collider)) ? tri : -1;
      m_collisionObject = r.m_collisionObject;
      if (all) {
        hits->push_back(hit);
        // Keeps the fraction as it was, so that Bullet does not shorten the ray and goes on to
        // report hits further away.
        return m_closestHitFraction;
      }
      m_closestHitFraction = r.m_hitFraction;
      best = hit;
      haveBest = true;
      return r.m_hitFraction;
    }
  };

  void castRay(const Vec3& origin, const Vec3& direction, float maxDistance, int mask,
               bool triggers, bool all, RaycastHit* first, bool& found,
               std::vector<RaycastHit>* hits) {
    found = false;
    syncForQuery();
    const float len = glm::length(direction);
    // Written as negations so that NaN is turned away too.
    if (!(len > 0) || !(maxDistance >= 0)) return;
    const Vec3 dir = direction / len;
    const float total = std::min(maxDistance, kFarLimit);
    float start = 0;
    while (start < total) {
      // The first piece is at most 1000 long, and whatever remains goes into a second one.
      const float segment = std::min(total - start, start == 0 ? kRaySegment : total - start);
      RayCollector cb;
      cb.filter = {this, mask, triggers};
      cb.from = bt(origin + dir * start);
      cb.to = bt(origin + dir * (start + segment));
      cb.all = all;
      cb.hits = hits;
      cb.offset = start;
      cb.length = segment;
      // Triangles are hit from their front side alone, so a ray coming from behind passes through
      // a mesh.
      cb.m_flags = btTriangleRaycastCallback::kF_FilterBackfaces |
                   btTriangleRaycastCallback::kF_UseGjkConvexCastRaytest;
      world.rayTest(cb.from, cb.to, cb);
      // Later pieces lie further out, so the first piece with a hit settles it.
      if (!all && cb.haveBest) {
        if (first) *first = cb.best;
        found = true;
        return;
      }
      start += segment;
    }
    if (all) {
      // Bullet reports hits in no particular order, so they are sorted here; equal distances keep
      // the order in which they came.
      std::stable_sort(hits->begin(), hits->end(), [](const RaycastHit& a, const RaycastHit& b) {
        return a.distance < b.distance;
      });
      found = !hits->empty();
    }
  }

  struct SweepCollector : public btCollisionWorld::ConvexResultCallback {
    QueryFilter filter;
    float offset = 0, length = 0;
    RaycastHit best;
    bool haveBest = false;
    bool needsCollision(btBroadphaseProxy* proxy) const override {
      return filter.objectMayPass(static_cast<const btCollisionObject*>(proxy->m_clientObject));
    }
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorld) override {
      if (r.m_hitFraction <= 0) return m_closestHitFraction;  // overlapping at the start
      const Host* h = hostOf(r.m_hitCollisionObject);
      const int part = r.m_localShapeInfo ? r.m_localShapeInfo->m_shapePart : 0;
      const int tri = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
      ColliderSlot* s = filter.impl->resolve(h, part, tri);
      if (!filter.accepts(s)) return m_closestHitFraction;
      best.collider = s->collider;
      const btVector3 n = normalInWorld ? r.m_hitNormalLocal
                                        : r.m_hitCollisionObject->getWorldTransform().getBasis() *
                                              r.m_hitNormalLocal;
      best.normal = vec(n.normalized());
      // Used as a world position despite its name, so no transform is applied.
      best.point = vec(r.m_hitPointLocal);
      // This is how far the sphere's centre has travelled, not the distance from the origin to the
      // point of contact.
      best.distance = offset + r.m_hitFraction * length;
      best.triangleIndex = -1;
      haveBest = true;
      m_closestHitFraction = r.m_hitFraction;
      return r.m_hitFraction;
    }
  };

  bool sphereCast(const Vec3& origin, float radius, const Vec3& direction, RaycastHit* hit,
                  float maxDistance, int mask, bool triggers) {
    syncForQuery();
    const float len = glm::length(direction);
    if (!(len > 0) || !(maxDistance >= 0) || !(radius > 0)) return false;
    const Vec3 dir = direction / len;
    const float total = std::min(maxDistance, kFarLimit);
    // Exists for the sweep alone and is not added to the world, so it touches nothing and raises
    // no events.
    btSphereShape sphere(radius);
    float start = 0;
    while (start < total) {
      const float segment = std::min(total - start, start == 0 ? kRaySegment : total - start);
      SweepCollector cb;
      cb.filter = {this, mask, triggers};
      cb.offset = start;
      cb.length = segment;
      const btTransform from(btQuaternion::getIdentity(), bt(origin + dir * start));
      const btTransform to(btQuaternion::getIdentity(), bt(origin + dir * (start + segment)));
      world.convexSweepTest(&sphere, from, to, cb, 0);
      if (cb.haveBest) {
        if (hit) *hit = cb.best;
        return true;
      }
      start += segment;
    }
    return false;
  }
};

// ---- PhysicsWorld ------------------------------------------------------------------------------

PhysicsWorld::PhysicsWorld(Engine& engine)
    : engine_(engine), impl_(std::make_unique<Impl>(engine)) {
  // The first world of an engine becomes its physics; a further one leaves that entry alone, and
  // the destructor clears it just for the world that holds it.
  if (!engine.physics()) engine.setPhysics(this);
}

PhysicsWorld::~PhysicsWorld() {
  if (engine_.physics() == this) engine_.setPhysics(nullptr);
}

void PhysicsWorld::step(float dt) {
  impl_->step(dt);
}
std::int64_t PhysicsWorld::stepCount() const {
  return impl_->steps;
}

PhysicsWorld::Counts PhysicsWorld::counts() {
  // Brings in pending registrations first. The pair numbers still come from the last events, and a
  // standing collider without a usable shape is not counted.
  impl_->syncTransforms();
  Counts c;
  for (auto& b : impl_->bodies)
    if (b->body) ++c.bodies;
  for (auto& s : impl_->colliders)
    if (s->object || s->body) {
      ++c.colliders;
      if (s->host.trigger) ++c.triggers;
    }
  c.touchingPairs = static_cast<int>(impl_->collisionPairs.size());
  c.triggerPairs = static_cast<int>(impl_->triggerPairs.size());
  return c;
}

namespace {
PhysicsWorld::Impl& worldOf(const Component& c) {
  return c.engine().module<PhysicsWorld>().impl();
}
// Unlike worldOf this can return null, which onDisable and shapeChanged check for.
PhysicsWorld::Impl* existingWorldOf(const Component& c) {
  auto* w = c.engine().findModule<PhysicsWorld>();
  return w ? &w->impl() : nullptr;
}
PhysicsWorld::Impl& currentWorld() {
  return Engine::current().module<PhysicsWorld>().impl();
}
}  // namespace

// ---- Collider ----------------------------------------------------------------------------------

Collider::~Collider() {
  if (slot_) slot_->registered = false;
}

void Collider::onEnable() {
  worldOf(*this).addCollider(this);
}

void Collider::onDisable() {
  if (PhysicsWorld::Impl* w = existingWorldOf(*this)) w->removeCollider(this);
}

// A collider without a slot needs no mark: it is built from its current values when it is enabled.
void Collider::shapeChanged() {
  if (slot_)
    if (PhysicsWorld::Impl* w = existingWorldOf(*this)) w->markDirty(slot_);
}

void Collider::setTrigger(bool trigger) {
  if (isTrigger_ == trigger) return;
  // Goes through a rebuild because a solid collider joins the body above it, while a trigger
  // stands alone.
  isTrigger_ = trigger;
  shapeChanged();
}

void Collider::setCenter(const Vec3& c) {
  if (center_ == c) return;
  center_ = c;
  shapeChanged();
}

void Collider::setMaterial(PhysicMaterialPtr m) {
  material_ = std::move(m);
  // Reaches Host directly without marking anything dirty, so changing a material is cheap.
  if (slot_) existingWorldOf(*this)->setHostMaterial(*slot_);
}

Rigidbody* Collider::attachedRigidbody() const {
  // Looks at enabled components and not at slots, so it also answers for a collider that is not
  // registered.
  for (const Transform* t = &transform(); t; t = t->parent())
    if (Rigidbody* rb = t->gameObject().getComponent<Rigidbody>())
      if (rb->isActiveAndEnabled()) return rb;
  return nullptr;
}

bool Collider::worldBounds(Vec3& min, Vec3& max) const {
  if (!slot_) return false;
  PhysicsWorld::Impl* w = existingWorldOf(*this);
  if (!w) return false;
  w->syncForQuery();
  if (!slot_) return false;
  btVector3 mn, mx;
  if (slot_->object) {
    slot_->object->getCollisionShape()->getAabb(slot_->object->getWorldTransform(), mn, mx);
  } else if (slot_->body && slot_->usedShape) {
    // For a collider in a body this is its own box at its own placement, not the box of the whole
    // body. When the function returns false, min and max are left as they were.
    slot_->usedShape->getAabb(PhysicsWorld::Impl::colliderWorld(this), mn, mx);
  } else {
    return false;
  }
  min = vec(mn);
  max = vec(mx);
  return true;
}

void BoxCollider::setSize(const Vec3& s) {
  if (size_ == s) return;
  size_ = s;
  shapeChanged();
}

void SphereCollider::setRadius(float r) {
  if (radius_ == r) return;
  radius_ = r;
  shapeChanged();
}

void CapsuleCollider::setRadius(float r) {
  if (radius_ == r) return;
  radius_ = r;
  shapeChanged();
}

void CapsuleCollider::setHeight(float h) {
  if (height_ == h) return;
  height_ = h;
  shapeChanged();
}

void CapsuleCollider::setDirection(int axis) {
  if (direction_ == axis) return;
  direction_ = axis;
  shapeChanged();
}

// Does not compare with the old mesh, so setting the same one again rebuilds the collider; the
// shape cache makes that cheap for a triangle mesh.
void MeshCollider::setSharedMesh(MeshPtr mesh) {
  mesh_ = std::move(mesh);
  shapeChanged();
}

void MeshCollider::setConvex(bool convex) {
  if (convex_ == convex) return;
  convex_ = convex;
  shapeChanged();
}

const std::string& Collision::tag() const {
  // The function returns a reference, so the empty result needs an object that outlives the call.
  static const std::string none;
  return gameObject ? gameObject->tag() : none;
}

// ---- Rigidbody ---------------------------------------------------------------------------------

Rigidbody::~Rigidbody() {
  if (slot_) slot_->registered = false;
}

void Rigidbody::onEnable() {
  worldOf(*this).addBody(this);
}

void Rigidbody::onDisable() {
  if (PhysicsWorld::Impl* w = existingWorldOf(*this)) w->removeBody(this);
}

BodySlot* Rigidbody::builtSlot() const {
  if (!slot_) return nullptr;
  PhysicsWorld::Impl* w = existingWorldOf(*this);
  if (!w) return nullptr;
  // Builds on demand, so that velocities and forces set right after a body is enabled reach the
  // Bullet body. The slot is checked again afterwards; null tells callers to fall back on the
  // stored values.
  w->flush();
  return slot_ && slot_->body ? slot_ : nullptr;
}

void Rigidbody::applyProperties() {
  if (BodySlot* b = builtSlot()) existingWorldOf(*this)->applyBodyProperties(*b);
}

void Rigidbody::setMass(float m) {
  if (mass_ == m) return;
  mass_ = m;
  // The inertia depends on the mass and is computed in rebuildBody, so the body is built anew; its
  // velocity is carried over.
  if (slot_) existingWorldOf(*this)->markBodyDirty(slot_);
}

void Rigidbody::setDrag(float d) {
  // Read by applyDrag at each step, so nothing needs to be told. Negative values become 0, as they
  // would speed the body up.
  drag_ = std::max(0.0f, d);
}
void Rigidbody::setAngularDrag(float d) {
  angularDrag_ = std::max(0.0f, d);
}
void Rigidbody::setMaxAngularVelocity(float w) {
  maxAngularVelocity_ = std::max(0.0f, w);
}

void Rigidbody::setUseGravity(bool g) {
  useGravity_ = g;
  applyProperties();
}

void Rigidbody::setKinematic(bool k) {
  if (isKinematic_ == k) return;
  isKinematic_ = k;
  // Clears the stored motion, so that a body made dynamic again starts from rest.
  if (k) velocity_ = angularVelocity_ = Vec3(0);
  if (slot_) existingWorldOf(*this)->markBodyDirty(slot_);
}

void Rigidbody::setCollisionDetection(CollisionDetection mode) {
  ccd_ = mode;
  applyProperties();
}

void Rigidbody::setConstraints(unsigned flags) {
  constraints_ = flags;
  applyProperties();
}

void Rigidbody::setSleepThresholds(float linear, float angular) {
  sleepLinear_ = linear;
  sleepAngular_ = angular;
  applyProperties();
}

Vec3 Rigidbody::velocity() const {
  if (BodySlot* b = builtSlot()) return vec(b->body->getLinearVelocity());
  return velocity_;
}

void Rigidbody::setVelocity(const Vec3& v) {
  if (BodySlot* b = builtSlot()) {
    if (b->kinematic) return;
    // The factor removes the part of the velocity along frozen axes.
    b->body->setLinearVelocity(bt(v) * b->body->getLinearFactor());
    // Setting zero does not wake a sleeping body; it is at rest anyway.
    if (v != Vec3(0)) b->body->activate(true);
    return;
  }
  if (!isKinematic_) velocity_ = v;
}

Vec3 Rigidbody::angularVelocity() const {
  if (BodySlot* b = builtSlot()) return vec(b->body->getAngularVelocity());
  return angularVelocity_;
}

void Rigidbody::setAngularVelocity(const Vec3& w) {
  Vec3 cw = w;
  // The limit is not negative, so a vector longer than it has a length above zero and can be
  // normalised.
  if (glm::length(cw) > maxAngularVelocity_) cw = glm::normalize(cw) * maxAngularVelocity_;
  if (BodySlot* b = builtSlot()) {
    if (b->kinematic) return;
    b->body->setAngularVelocity(bt(cw) * b->body->getAngularFactor());
    if (cw != Vec3(0)) b->body->activate(true);
    return;
  }
  if (!isKinematic_) angularVelocity_ = cw;
}

Vec3 Rigidbody::position() const {
  return transform().position();
}
Quat Rigidbody::rotation() const {
  return transform().rotation();
}

void Rigidbody::addForce(const Vec3& force, ForceMode mode) {
  if (isKinematic_) return;
  BodySlot* b = builtSlot();
  // Without a built body, forces are kept until rebuildBody applies them, and impulses go straight
  // into the stored velocity. With mass 2, an impulse of 10 adds a velocity of 5 and an
  // acceleration of 3 is kept as a force of 6.
  if (!b) {
    switch (mode) {
      case ForceMode::Force:
        pendingForce_ += force;
        break;
      case ForceMode::Acceleration:
        pendingForce_ += force * mass_;
        break;
      case ForceMode::Impulse:
        velocity_ += force / std::max(1e-6f, mass_);
        break;
      case ForceMode::VelocityChange:
        velocity_ += force;
        break;
    }
    return;
  }
  btRigidBody* body = b->body.get();
  // Bullet ignores forces on a sleeping body, so it is woken first.
  body->activate(true);
  switch (mode) {
    case ForceMode::Force:
      // The force acts during the next step, after which Bullet clears it; a lasting push has to
      // be added again for each step.
      body->applyCentralForce(bt(force));
      break;
    case ForceMode::Acceleration:
      body->applyCentralForce(bt(force * mass_));
      break;
    case ForceMode::Impulse:
      body->applyCentralImpulse(bt(force));
      break;
    case ForceMode::VelocityChange:
      body->setLinearVelocity(body->getLinearVelocity() + bt(force) * body->getLinearFactor());
      break;
  }
}

void Rigidbody::addTorque(const Vec3& torque, ForceMode mode) {
  if (isKinematic_) return;
  BodySlot* b = builtSlot();
  if (!b) {
    // Without a body there is no inertia to convert with, so just the two modes that do without it
    // are kept.
    if (mode == ForceMode::Force)
      pendingTorque_ += torque;
    else if (mode == ForceMode::VelocityChange)
      angularVelocity_ += torque;
    return;
  }
  btRigidBody* body = b->body.get();
  body->activate(true);
  const btMatrix3x3& invI = body->getInvInertiaTensorWorld();
  switch (mode) {
    case ForceMode::Force:
      body->applyTorque(bt(torque));
      break;
    case ForceMode::Acceleration:
      // Torque that gives this angular acceleration: I x a.
      body->applyTorque(invI.inverse() * bt(torque));
      break;
    case ForceMode::Impulse:
      body->applyTorqueImpulse(bt(torque));
      break;
    case ForceMode::VelocityChange:
      body->setAngularVelocity(body->getAngularVelocity() + bt(torque) * body->getAngularFactor());
      break;
  }
}

void Rigidbody::addForceAtPosition(const Vec3& force, const Vec3& position, ForceMode mode) {
  // The object's position serves as the centre of mass, as it does for the Bullet body. A force of
  // (0, 0, 10) applied one unit along x gives a torque of (0, -10, 0).
  const Vec3 arm = position - transform().position();
  addForce(force, mode);
  addTorque(glm::cross(arm, force), mode);
}

bool Rigidbody::isSleeping() const {
  BodySlot* b = builtSlot();
  // False as well for a body that is disabled or not built.
  return b && b->body->getActivationState() == ISLAND_SLEEPING;
}

void Rigidbody::sleep() {
  BodySlot* b = builtSlot();
  if (!b || b->kinematic) return;
  // Motion is cleared first, so that the body does not take up its old speed when something wakes
  // it.
  b->body->setLinearVelocity(btVector3(0, 0, 0));
  b->body->setAngularVelocity(btVector3(0, 0, 0));
  b->body->setActivationState(ISLAND_SLEEPING);
}

void Rigidbody::wakeUp() {
  if (BodySlot* b = builtSlot()) b->body->activate(true);
}

// ---- Physics queries ---------------------------------------------------------------------------

namespace Physics {

Vec3 gravity() {
  return vec(currentWorld().world.getGravity());
}

void setGravity(const Vec3& g) {
  PhysicsWorld::Impl& w = currentWorld();
  w.world.setGravity(bt(g));
  // Each body holds its own copy of gravity, so the new value is handed to all of them, including
  // sleeping ones. It does not wake them.
  for (auto& b : w.bodies) w.applyBodyProperties(*b);
}

void ignoreLayerCollision(int layer1, int layer2, bool ignore) {
  if (layer1 < 0 || layer1 > 31 || layer2 < 0 || layer2 > 31) {
    log::error(strprintf("layer collision %d/%d: layers are 0..31", layer1, layer2));
    return;
  }
  PhysicsWorld::Impl& w = currentWorld();
  const auto a = static_cast<std::size_t>(layer1), b = static_cast<std::size_t>(layer2);
  // One row is enough to notice a change, because both bits are written together. For layers 10
  // and 21 these are bit 21 of row 10 and bit 10 of row 21.
  const std::uint32_t before = w.matrix[a];
  if (ignore) {
    w.matrix[a] &= ~(1u << b);
    w.matrix[b] &= ~(1u << a);
  } else {
    w.matrix[a] |= 1u << b;
    w.matrix[b] |= 1u << a;
  }
  // Filtering all pairs again is costly, so it is skipped when the setting was already in place.
  if (w.matrix[a] != before) w.refilterAll();
}

bool getIgnoreLayerCollision(int layer1, int layer2) {
  // Layers out of range count as not ignored.
  if (layer1 < 0 || layer1 > 31 || layer2 < 0 || layer2 > 31) return false;
  return !currentWorld().layersCollide(layer1, layer2);
}

bool raycast(const Vec3& origin, const Vec3& direction, RaycastHit* hit, float maxDistance,
             int layerMask, QueryTriggers triggers) {
  bool found = false;
  // hit may be null when just the answer matters; it is written on a hit and otherwise left as it
  // was.
  currentWorld().castRay(origin, direction, maxDistance, layerMask,
                         triggers == QueryTriggers::Collide, false, hit, found, nullptr);
  return found;
}

std::vector<RaycastHit> raycastAll(const Vec3& origin, const Vec3& direction, float maxDistance,
                                   int layerMask, QueryTriggers triggers) {
  std::vector<RaycastHit> hits;
  bool found = false;
  // Collects hits over the whole length and returns them with the nearest first; the list is empty
  // when nothing was hit.
  currentWorld().castRay(origin, direction, maxDistance, layerMask,
                         triggers == QueryTriggers::Collide, true, nullptr, found, &hits);
  return hits;
}

bool sphereCast(const Vec3& origin, float radius, const Vec3& direction, RaycastHit* hit,
                float maxDistance, int layerMask, QueryTriggers triggers) {
  return currentWorld().sphereCast(origin, radius, direction, hit, maxDistance, layerMask,
                                   triggers == QueryTriggers::Collide);
}

void syncTransforms() {
  // Does the full sync without the shortcut queries take, so it also notices edited meshes and
  // changed layers.
  currentWorld().syncTransforms();
}

}  // namespace Physics

}  // namespace host
