// The opening look of a course: a camera of its own shows the hole the way the follow shows the
// ball (same direction, distance and height), holds there, then glides to the follow's view,
// where it ends. Only what is drawn changes: the main camera keeps following the ball (the aim,
// the shot and the camera's own motion read it, so a game plays the same with or without the
// look) and only stops drawing while the look's camera draws over it.
#pragma once

#include "host/camera.h"
#include "host/math.h"
#include "host/object.h"

namespace skyputt {

class CCameraControl;

class OpeningLook : public host::Component {
 public:
  static constexpr float kHoldSeconds = 0.5f;
  static constexpr float kGlideSeconds = 0.9f;

  // Starts the look at `sight` (the hole) for the main camera `main` driven by `follow`.
  void begin(host::Camera& main, CCameraControl& follow, const host::Vec3& sight);
  // Ends the look at once (a tap): the follow's view is drawn again from this frame.
  void skip();
  bool running() const { return running_; }
  // Seconds since the look began.
  float elapsed() const { return elapsed_; }
  // The look's own camera (drawing while the look runs).
  host::Camera* camera() const { return camera_; }

 protected:
  void awake() override;
  // Runs after the follow has placed the main camera for this frame (created after it).
  void lateUpdate() override;
  void onDestroy() override;

 private:
  void finish();
  host::Camera* camera_ = nullptr;
  host::Ref<host::GameObject> main_;
  host::Ref<CCameraControl> follow_;
  host::Vec3 sight_{0};
  float elapsed_ = 0;
  bool running_ = false;
  std::uint32_t mainMask_ = 0xFFFFFFFFu;
};

}  // namespace skyputt
