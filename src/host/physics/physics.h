// Rigid-body physics for scene objects: rigid bodies, colliders, trigger volumes, physic
// materials, layer-filtered collisions and queries, and the trigger and collision events raised on
// the components of the objects involved. Built on Bullet, which stays behind this interface.
//
// The world belongs to the engine (one fresh world per engine, created on first use) and advances
// in the engine's fixed physics steps. Before each step it takes the placements of scene objects
// that changed (static colliders and kinematic bodies follow them, a moved dynamic body is
// teleported); after the step dynamic bodies write their placements back.
//
// Events after each step, in a stable order (pairs by the creation order of their colliders):
// trigger enter / stay / exit first, then collision enter / stay / exit. Each event goes to every
// component of the collider's object (and of its rigid body's object when that is another one).
// Disabling, deactivating or destroying a collider that is touching something raises the exits at
// once.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "host/engine.h"
#include "host/mesh.h"
#include "host/object.h"

namespace host {

class Rigidbody;
class PhysicsWorld;

namespace physics_detail {
struct ColliderSlot;
struct BodySlot;
}  // namespace physics_detail

// The engine's physics world (an engine module, created on first use). It plugs itself in as the
// engine's physics stepper unless another one is already set.
class PhysicsWorld : public EngineModule, public PhysicsStepper {
 public:
  explicit PhysicsWorld(Engine& engine);
  ~PhysicsWorld() override;

  // One fixed step: take moved placements, simulate, write dynamic placements back, raise events.
  void step(float dt) override;
  std::int64_t stepCount() const;
  // Counts of what is in the world (after bringing it up to date).
  struct Counts {
    int bodies = 0;
    int colliders = 0;
    int triggers = 0;
    int touchingPairs = 0;
    int triggerPairs = 0;
  };
  Counts counts();

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  Engine& engine_;
  std::unique_ptr<Impl> impl_;
};

// How two materials' values are combined; when the two differ, the later one in this list wins.
enum class PhysicMaterialCombine { Average = 0, Minimum = 1, Multiply = 2, Maximum = 3 };

struct PhysicMaterial {
  std::string name;
  float dynamicFriction = 0.6f;
  float staticFriction = 0.6f;  // kept for completeness; sliding and resting use dynamicFriction
  float bounciness = 0;
  PhysicMaterialCombine frictionCombine = PhysicMaterialCombine::Average;
  PhysicMaterialCombine bounceCombine = PhysicMaterialCombine::Average;
  // Resistance to rolling (torque per unit of normal force); combined like friction.
  float rollingFriction = 0;
};
using PhysicMaterialPtr = std::shared_ptr<const PhysicMaterial>;

// Combines two material values by the stronger of the two modes.
float combineMaterialValue(float a, PhysicMaterialCombine ma, float b, PhysicMaterialCombine mb);

enum class ForceMode {
  Force,           // continuous: velocity changes by force x step / mass over the next step
  Acceleration,    // continuous, independent of mass
  Impulse,         // at once: velocity changes by impulse / mass
  VelocityChange,  // at once, independent of mass
};

enum class CollisionDetection { Discrete, Continuous };

// Axis locks of a rigid body.
enum RigidbodyConstraints : unsigned {
  kFreezeNone = 0,
  kFreezePositionX = 1 << 1,
  kFreezePositionY = 1 << 2,
  kFreezePositionZ = 1 << 3,
  kFreezeRotationX = 1 << 4,
  kFreezeRotationY = 1 << 5,
  kFreezeRotationZ = 1 << 6,
  kFreezePosition = kFreezePositionX | kFreezePositionY | kFreezePositionZ,
  kFreezeRotation = kFreezeRotationX | kFreezeRotationY | kFreezeRotationZ,
  kFreezeAll = kFreezePosition | kFreezeRotation,
};

// Base of every collider. The shape sits at the object's placement (scale included); box, sphere
// and capsule shapes are offset by `center` in the object's local space. A non-trigger collider
// on the object of an enabled Rigidbody or below it (with no nearer Rigidbody) moves with that
// body; any other collider is static. Trigger colliders never push anything; they raise trigger
// events with every non-trigger collider they overlap, whatever kind of object carries either.
class Collider : public Component {
 public:
  ~Collider() override;

  bool isTrigger() const { return isTrigger_; }
  void setTrigger(bool trigger);
  Vec3 center() const { return center_; }
  void setCenter(const Vec3& c);
  // nullptr means the default material (friction 0.6, no bounce, average combine).
  const PhysicMaterialPtr& material() const { return material_; }
  void setMaterial(PhysicMaterialPtr m);
  // The enabled Rigidbody this collider moves with, or nullptr.
  Rigidbody* attachedRigidbody() const;
  // World-space axis-aligned bounds; false when the collider is not in the world.
  bool worldBounds(Vec3& min, Vec3& max) const;

  void onEnable() override;
  void onDisable() override;

 protected:
  // The shape changed: rebuilt before the next step or query.
  void shapeChanged();

 private:
  friend struct PhysicsWorld::Impl;
  bool isTrigger_ = false;
  Vec3 center_{0};
  PhysicMaterialPtr material_;
  physics_detail::ColliderSlot* slot_ = nullptr;
};

class BoxCollider : public Collider {
 public:
  Vec3 size() const { return size_; }
  void setSize(const Vec3& s);

 private:
  Vec3 size_{1};
};

class SphereCollider : public Collider {
 public:
  float radius() const { return radius_; }
  void setRadius(float r);

 private:
  float radius_ = 0.5f;
};

class CapsuleCollider : public Collider {
 public:
  float radius() const { return radius_; }
  void setRadius(float r);
  // Full height including both caps.
  float height() const { return height_; }
  void setHeight(float h);
  // Axis of the capsule: 0 X, 1 Y, 2 Z.
  int direction() const { return direction_; }
  void setDirection(int axis);

 private:
  float radius_ = 0.5f;
  float height_ = 2;
  int direction_ = 1;
};

// A triangle mesh (or its convex hull when `convex`). Non-convex meshes carry internal-edge data
// so that bodies roll smoothly across the seams between their triangles; triangles face along
// cross(b - a, c - a) and are solid only from the front for rays. A moving dynamic body always
// uses the convex hull. `center` does not apply to meshes.
class MeshCollider : public Collider {
 public:
  const MeshPtr& sharedMesh() const { return mesh_; }
  void setSharedMesh(MeshPtr mesh);
  bool convex() const { return convex_; }
  void setConvex(bool convex);

 private:
  MeshPtr mesh_;
  bool convex_ = false;
};

class Rigidbody : public Component {
 public:
  ~Rigidbody() override;

  float mass() const { return mass_; }
  void setMass(float m);
  float drag() const { return drag_; }
  // Linear drag: each step the velocity is multiplied by 1 / (1 + drag x step).
  void setDrag(float d);
  float angularDrag() const { return angularDrag_; }
  void setAngularDrag(float d);
  // Largest angular speed in radians per second (default 7).
  float maxAngularVelocity() const { return maxAngularVelocity_; }
  void setMaxAngularVelocity(float w);
  bool useGravity() const { return useGravity_; }
  void setUseGravity(bool g);
  bool isKinematic() const { return isKinematic_; }
  // A kinematic body follows its object's placement and pushes dynamic bodies; switching it on
  // stops the body.
  void setKinematic(bool k);
  bool isMovingPlatform() const { return movingPlatform_; }
  // A kinematic moving platform meets other bodies in each step where it stood at the step's
  // start, moving at the velocity that takes it to its new placement by the step's end: a body
  // lying on it is carried along and does not sink into it. Meant for bodies whose placement
  // changes once a step, before the step (see host::beforeFixedStep()).
  void setMovingPlatform(bool on) { movingPlatform_ = on; }
  CollisionDetection collisionDetection() const { return ccd_; }
  // Continuous detection sweeps a sphere of about the body's size along each step's motion once
  // the body moves more than half its size in a step, so fast bodies cannot pass thin walls.
  void setCollisionDetection(CollisionDetection mode);
  unsigned constraints() const { return constraints_; }
  void setConstraints(unsigned flags);
  // Speeds below which a body counts as still; after two seconds still it sleeps.
  void setSleepThresholds(float linear, float angular);

  Vec3 velocity() const;
  void setVelocity(const Vec3& v);
  Vec3 angularVelocity() const;
  void setAngularVelocity(const Vec3& w);
  // World placement of the body (the object's placement between steps).
  Vec3 position() const;
  Quat rotation() const;

  void addForce(const Vec3& force, ForceMode mode = ForceMode::Force);
  void addTorque(const Vec3& torque, ForceMode mode = ForceMode::Force);
  void addForceAtPosition(const Vec3& force, const Vec3& position,
                          ForceMode mode = ForceMode::Force);

  bool isSleeping() const;
  void sleep();
  void wakeUp();

  void onEnable() override;
  void onDisable() override;

 private:
  friend struct PhysicsWorld::Impl;
  void applyProperties();
  physics_detail::BodySlot* builtSlot() const;  // builds pending structure first

  float mass_ = 1;
  float drag_ = 0;
  float angularDrag_ = 0.05f;
  float maxAngularVelocity_ = 7;
  bool useGravity_ = true;
  bool isKinematic_ = false;
  bool movingPlatform_ = false;
  CollisionDetection ccd_ = CollisionDetection::Discrete;
  unsigned constraints_ = kFreezeNone;
  float sleepLinear_ = 0.05f;
  float sleepAngular_ = 0.1f;
  // Values held while the body is not in the world.
  Vec3 velocity_{0};
  Vec3 angularVelocity_{0};
  Vec3 pendingForce_{0};
  Vec3 pendingTorque_{0};
  physics_detail::BodySlot* slot_ = nullptr;
};

struct ContactPoint {
  Vec3 point{0};
  Vec3 normal{0};  // from the other collider towards this one
  float separation = 0;
  Collider* thisCollider = nullptr;
  Collider* otherCollider = nullptr;
};

// A collision seen from one side: the other collider and the contacts between the two.
struct Collision {
  Collider* collider = nullptr;        // the other collider
  Rigidbody* rigidbody = nullptr;      // the other collider's body, if any
  GameObject* gameObject = nullptr;    // the other collider's object
  std::vector<ContactPoint> contacts;  // empty on exit
  Vec3 relativeVelocity{0};            // other's velocity minus this one's
  Vec3 impulse{0};                     // total impulse applied on this side in the step

  Transform* transform() const { return gameObject ? &gameObject->transform() : nullptr; }
  const std::string& tag() const;
};

enum class QueryTriggers { Ignore, Collide };

struct RaycastHit {
  Vec3 point{0};
  Vec3 normal{0};
  float distance = 0;
  Collider* collider = nullptr;
  int triangleIndex = -1;

  Rigidbody* rigidbody() const { return collider ? collider->attachedRigidbody() : nullptr; }
  Transform* transform() const { return collider ? &collider->transform() : nullptr; }
};

// Scene queries and settings of the current engine's world.
namespace Physics {
constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr int kAllLayers = -1;

Vec3 gravity();
void setGravity(const Vec3& g);
// The 32 x 32 layer collision matrix, used for collisions and trigger overlaps alike.
void ignoreLayerCollision(int layer1, int layer2, bool ignore = true);
bool getIgnoreLayerCollision(int layer1, int layer2);

// First hit along a ray (direction need not be unit length) against colliders whose object's
// layer is in `layerMask`.
bool raycast(const Vec3& origin, const Vec3& direction, RaycastHit* hit = nullptr,
             float maxDistance = kInfinity, int layerMask = kAllLayers,
             QueryTriggers triggers = QueryTriggers::Ignore);
// Every hit along the ray, nearest first.
std::vector<RaycastHit> raycastAll(const Vec3& origin, const Vec3& direction,
                                   float maxDistance = kInfinity, int layerMask = kAllLayers,
                                   QueryTriggers triggers = QueryTriggers::Ignore);
// First hit of a sphere swept along a ray; the point is where the sphere touches.
bool sphereCast(const Vec3& origin, float radius, const Vec3& direction, RaycastHit* hit = nullptr,
                float maxDistance = kInfinity, int layerMask = kAllLayers,
                QueryTriggers triggers = QueryTriggers::Ignore);
// Brings the world up to date with moved objects (queries and steps do this themselves).
void syncTransforms();
}  // namespace Physics

}  // namespace host
