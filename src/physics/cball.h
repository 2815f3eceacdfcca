// The golf ball: a rigid body with a sphere collider, plus what the course needs on top of plain
// physics: surface reactions (ice, bunker, water, goal), trigger and collision events raised by
// tag, a private copy of the floor piece under it on its own layer, a wall slab placed against
// the wall ahead, shots and pushes, size-down, trail, shadow and effects.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "course/block_type.h"
#include "host/object.h"
#include "host/physics/physics.h"
#include "host/render/components.h"
#include "host/sequence.h"

namespace skyputt {

class HoleControl;
class HoleCollisionControl;

// A list of subscribers called in subscription order. Subscribing returns an id for unsubscribe.
// Subscribers may subscribe or unsubscribe while the event is being raised; the change applies
// from the next raise.
template <class... Args>
class EventList {
 public:
  using Handler = std::function<void(Args...)>;
  using SubscriptionId = int;

  SubscriptionId subscribe(Handler h) {
    if (!h) return 0;
    const SubscriptionId id = nextId_++;
    handlers_.emplace_back(id, std::move(h));
    return id;
  }
  void unsubscribe(SubscriptionId id) {
    for (auto it = handlers_.begin(); it != handlers_.end(); ++it)
      if (it->first == id) {
        handlers_.erase(it);
        return;
      }
  }
  void clear() { handlers_.clear(); }
  bool empty() const { return handlers_.empty(); }
  int size() const { return static_cast<int>(handlers_.size()); }
  void raise(Args... args) const {
    if (handlers_.empty()) return;
    const auto copy = handlers_;
    for (const auto& [id, h] : copy) h(args...);
  }

 private:
  std::vector<std::pair<SubscriptionId, Handler>> handlers_;
  SubscriptionId nextId_ = 1;
};

class CBall : public host::Component {
 public:
  enum class TrigerEvent { Enter = 0, Stay = 1, Exit = 2 };
  enum class CollisionEvent { Enter = 0, Stay = 1, Exit = 2 };

  using ballTriger =
      std::function<void(TrigerEvent, const std::string& tag, host::Collider* other)>;
  using ballCollision =
      std::function<void(CollisionEvent, const std::string& tag, const host::Collision* other)>;

  // Layers.
  static constexpr int kPlayerPrivateLayer = 18;
  static constexpr int kEnemyPrivateLayer = 19;
  static constexpr int kPlayerBallLayer = 10;
  static constexpr int kEnemyBallLayer = 21;
  // Ray layer masks: floor and ground rays see 11, 15, 17 and 20; wall rays 11 and 14.
  static constexpr int kFloorRayMask = (1 << 11) | (1 << 15) | (1 << 17) | (1 << 20);  // 1214464
  static constexpr int kWallRayMask = (1 << 11) | (1 << 14);                           // 18432

  static constexpr float kNormalScale = 0.65f;
  static constexpr float kSizeDownScale = 0.3f;
  static constexpr float kTrailNormalWidth = 1.0f;
  static constexpr float kTrailSizeDownWidth = 0.3f;
  static constexpr float kBunkerDrag = 10.0f;
  static constexpr float kPushMaxAngularVelocity = 100.0f;
  static constexpr float kGroundRayLength = 0.39f;
  static constexpr float kWallMaxHitGap = 5.0f;
  static constexpr float kWallMinFirstHit = 0.15f;
  static constexpr float kWaterSplashRise = 5.0f;
  static constexpr float kSizeDownBurstScale = 2.0f;
  static host::Vec3 boxParking() { return host::Vec3(0, 10000, 0); }

  // ---- Set in the template ----
  int _layer = kPlayerPrivateLayer;
  host::PhysicMaterialPtr iceMaterial;
  host::PhysicMaterialPtr ballMaterial;
  std::string _boxModel;  // template name of the wall slab
  host::Ref<host::GameObject> mRayParent;
  host::Ref<host::GameObject> mRayPoint1, mRayPoint2;
  // The private floor templates: the kind each copies and its template name.
  struct TileTemplate {
    BlockType kind;
    std::string name;
  };
  std::vector<TileTemplate> tiles;
  host::Ref<host::ParticleSystem> _shootParticle, _bunkerDust, _waterDrop, _sizeDownParticle;
  std::string _clipShoot = "ball_shoot", _clipWall = "ball_wall", _clipGround = "ball_ground",
              _clipBunker = "ball_bunker";
  host::Ref<host::GameObject> _shadow;
  host::Ref<host::TrailRenderer> _trail;

  // ---- State ----
  bool isGoal = false;
  bool _isBunker = false;
  bool _isGround = false;
  bool isWater = false;
  host::Vec3 mHitPoint1{0}, mHitPoint2{0};
  host::Ref<host::GameObject> _box;
  host::Ref<host::GameObject> tilesParent;
  std::vector<host::Ref<host::GameObject>> _arrListTile;
  host::Ref<host::GameObject> _preveGround;
  host::Ref<HoleCollisionControl> _hole;

  EventList<TrigerEvent, const std::string&, host::Collider*> ballTrigerEvent;
  EventList<CollisionEvent, const std::string&, const host::Collision*> ballCollisionEvent;

  host::Rigidbody* _rg() const { return rg_.get(); }

  // ---- Operations ----
  void shootBall(const host::Vec3& dir);
  void addForce(const host::Vec3& dir, float power);
  void setPosition(const host::Vec3& position);
  void stopBall();
  void setKinematic(bool isOn);
  host::Vec3 getPosition() const;
  host::Vec3 getVelocity() const;
  host::Vec3 getRotation() const;
  bool getGoal() const { return isGoal; }
  void setSkin(const host::MaterialPtr& material);
  void setTrail(bool isActive);
  void setLayers(int idx);
  void getHoleCollision(HoleControl* hole);
  void setBallSizeDown();
  void setBallSizeRetrun();
  bool setHoleSizeUp();
  void onIce();
  void stopIce();
  void onBunker();
  void stopBunker();

  // The private floor step for a course piece under the ball; returns the private tile now in
  // use, or null.
  host::GameObject* compareTileCheck(host::GameObject* obj);
  // The wall test along `dir`; true when a wall is ahead.
  bool reflectRaycast(const host::Vec3& dir);
  // Places the wall slab from the last wall test's hits.
  void reflectVector();
  // One pass of the floor tracking and ground check (the floor sequence runs it every frame).
  void floorStep();

  // ---- Lifecycle ----
  void awake() override;
  void start() override;
  void update() override;
  void lateUpdate() override;
  void onDestroy() override;
  void onTriggerEnter(host::Collider& other) override;
  void onTriggerStay(host::Collider& other) override;
  void onTriggerExit(host::Collider& other) override;
  void onCollisionEnter(const host::Collision& c) override;
  void onCollisionStay(const host::Collision& c) override;
  void onCollisionExit(const host::Collision& c) override;

 private:
  enum class WallHit { None, Ramp, HoleNoBlock, Wall };
  static WallHit classifyWallHit(const host::RaycastHit& hit);
  host::Sequence floorSequence();
  void switchTilesOff();
  void playAt(host::ParticleSystem* p, const host::Vec3& at);
  void setTrailWidth(float w);
  static void playSound(const std::string& clip, float volume);

  host::Ref<host::Rigidbody> rg_;
  host::Ref<host::SphereCollider> sphere_;
  // What the last wall test saw this frame, for the slab placement.
  bool wallHit1Now_ = false, wallHit2Now_ = false;
  host::Vec3 wallNormal1_{0}, wallNormal2_{0};
};

// The layer collision set-up the balls need (call once per engine, before play): each ball
// collides with its own private layer (player 10 with 18, opponent 21 with 19) and with nothing
// on the other's; the two balls ignore each other; the private layers touch nothing else.
void setupBallLayers();

}  // namespace skyputt
