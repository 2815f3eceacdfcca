// The main camera's follow and occlusion fading: it chases a target with damping, looks just
// above it, and fades course pieces that hide the ball or that the camera has moved into.
#pragma once

#include <vector>

#include "host/object.h"
#include "host/render/components.h"

namespace skyputt {

class CCameraControl : public host::Component {
 public:
  // Ray 1 looks at layers 0, 1, 10, 11, 15 and 23; ray 2 at the faded layer 12 only.
  static constexpr int kSightMask = 8424451;
  static constexpr int kFadedMask = 4096;
  static constexpr float kFadeDelay = 0.2f;

  host::Ref<host::GameObject> _target;
  float _dist = 1;
  float _height = 1;
  float _damp = 5;
  host::Vec3 _dir{0};
  float _focusHeight = 0.33f;

  host::MaterialPtr _alphaMaterial, _iceAlphaMaterial, _dustAlphaMaterial;
  host::MaterialPtr _textualMaterial, _iceMapMaterial, _dustMapMaterial;

  std::vector<host::Ref<host::GameObject>> stackAlphaBlock;
  std::vector<host::Ref<host::GameObject>> stackTrigerBlock;
  float alphaTime = 0;
  bool isCollision = false;
  int counting = 0;

  // The followed placement, or null.
  host::Transform* target() const { return _target ? &_target->transform() : nullptr; }
  void setChangeTarget(host::Transform* t) { _target = t ? &t->gameObject() : nullptr; }
  void setDist(float d) { _dist = d; }
  void setHeight(float h) { _height = h; }
  void setDamp(float speed) { _damp = speed; }
  void setFocusHeight(float focus) { _focusHeight = focus; }
  void setLookDirection(const host::Vec3& dir) { _dir = dir; }
  void setLookAt(const host::Vec3& direction);

  void init() { stackAlphaBlock.clear(); }
  void beSeenBall();
  void giveBackAlphaBlocks();
  void giveTrigerBackAlphaBlocks();
  int getStackAlphaBlockCount() const { return static_cast<int>(stackAlphaBlock.size()); }

  // See-through and normal course materials for the current map type.
  host::MaterialPtr alphaMaterialForMap() const;
  host::MaterialPtr normalMaterialForMap() const;

  void start() override { init(); }
  void lateUpdate() override;

  void onTriggerEnter(host::Collider& other) override;
  void onTriggerStay(host::Collider& other) override;
  void onTriggerExit(host::Collider& other) override;

 private:
  static bool fadesOnContact(const host::GameObject& o);
  void fadeInto(std::vector<host::Ref<host::GameObject>>& stack, host::GameObject& o);
};

}  // namespace skyputt
