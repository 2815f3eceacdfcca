// The hole piece and the hazard pieces: the hole's goal effect, size parts, forced-goal volume and
// camera-facing light (HoleControl); the size parts of each ball's private hole copy
// (HoleCollisionControl); the pull of a slow ball towards the cup (ForceGoal); the water piece's
// collider switch (CWaterTile).
#pragma once

#include <array>
#include <functional>
#include <string>

#include "host/object.h"
#include "host/physics/physics.h"
#include "host/render/components.h"

namespace skyputt {

class HoleControl : public host::Component {
 public:
  // Size rings, index 0 to 2: at set-up ring 0 is off and rings 1 and 2 are on.
  std::array<host::Ref<host::GameObject>, 3> _holes;
  host::Ref<host::ParticleSystem> _goalEffect;
  std::string _clipHolein = "holein";
  host::Ref<host::GameObject> _holeForceGoalSize;
  host::Ref<host::GameObject> _holeLightEffect;  // may be empty
  host::Ref<host::GameObject> _mainCam;          // taken on the first frame

  static constexpr float kSizeUpVolumeGrowth = 1.1f;

  void init();
  void playGoalEffect();
  // Switches off the first size ring that is on among rings 0 and 1 and grows the forced-goal
  // volume by 1.1; false when neither was on.
  bool setHoleSizeUp();
  void setHoleSize(int idx, bool _active);

  void awake() override;
  void start() override;
  void update() override;
};

// On each ball's private hole copy: the same size parts as collision parts on the ball's layer.
class HoleCollisionControl : public host::Component {
 public:
  std::array<host::Ref<host::GameObject>, 3> _holes;

  void init(int layer);
  void setLayers(int layer);
  bool setHoleSizeUp();
};

// The forced-goal volume: a ball entering it slower than 30 loses half its speed and is pushed 5
// towards the volume's centre, once per entry.
class ForceGoal : public host::Component {
 public:
  static constexpr float kMaxPullSpeed = 30.0f;
  static constexpr float kPull = 5.0f;

  // The game controller lives in a higher library; it installs these while it runs.
  struct ControllerHooks {
    std::function<bool()> isGoalState;  // the controller is in its goal state
    std::function<void()> setNoAlpha;   // suspend the camera's occlusion fading
  };
  static inline thread_local ControllerHooks controllerHooks;

  void onTriggerEnter(host::Collider& other) override;
};

// A water piece: its mesh collider turns non-convex while a ball is in the piece's trigger.
class CWaterTile : public host::Component {
 public:
  void onTriggerEnter(host::Collider& other) override;
  void onTriggerExit(host::Collider& other) override;

 private:
  host::MeshCollider* meshCollider() const;
};

}  // namespace skyputt
