/*
 * Lays a second camera over the main one and moves its view from the hole to the main camera's
 * pose. begin copies the main camera's lens settings and blanks its culling mask, and lateUpdate
 * then blends the pose frame by frame. finish gives the mask back, whether the glide ended, skip
 * was called or the component is destroyed.
 */
#include "view/opening_look.h"

#include <algorithm>

#include "host/time.h"
#include "view/ccamera_control.h"

namespace skyputt {

using host::Vec3;

void OpeningLook::awake() {
  camera_ = gameObject().addComponent<host::Camera>();
  camera_->setEnabled(false);
}

void OpeningLook::begin(host::Camera& main, CCameraControl& follow, const Vec3& sight) {
  main_ = &main.gameObject();
  follow_ = &follow;
  sight_ = sight;
  elapsed_ = 0;
  running_ = true;
  camera_->setFieldOfView(main.fieldOfView());
  camera_->setNearClipPlane(main.nearClipPlane());
  camera_->setFarClipPlane(main.farClipPlane());
  camera_->setBackgroundColor(main.backgroundColor());
  camera_->setDepth(main.depth() + 1);
  camera_->setEnabled(true);
  // The main camera stops drawing (it only clears) while the look draws over it.
  mainMask_ = main.cullingMask();
  main.setCullingMask(0);
  // Poses the camera at once, so it has a correct view before the next late update.
  lateUpdate();
}

void OpeningLook::skip() {
  if (running_) finish();
}

void OpeningLook::lateUpdate() {
  if (!running_) return;
  host::Camera* main = main_ ? main_->getComponent<host::Camera>() : nullptr;
  if (!main || !follow_) {
    finish();
    return;
  }
  // The hole seen as the follow would see the ball standing there.
  const Vec3 at = sight_ - follow_->_dir * follow_->_dist + Vec3(0, follow_->_height, 0);
  const Vec3 look = sight_ + Vec3(0, follow_->_focusHeight, 0) - at;
  const host::Quat onHole =
      host::sqrLength(look) > 1e-12f ? host::lookRotation(look) : main->transform().rotation();
  // t stays 0 through the hold and then climbs to 1, and s eases both ends: at 0.725 s, t is 0.25
  // and s is 0.0625 * 2.5 = 0.156.
  const float t = std::clamp((elapsed_ - kHoldSeconds) / kGlideSeconds, 0.0f, 1.0f);
  const float s = t * t * (3 - 2 * t);
  const host::Transform& to = main->transform();
  transform().setPosition(at + (to.position() - at) * s);
  transform().setRotation(glm::slerp(onHole, to.rotation(), s));
  elapsed_ += host::Time::deltaTime();
  if (t >= 1) finish();
}

void OpeningLook::finish() {
  running_ = false;
  camera_->setEnabled(false);
  if (main_)
    if (auto* main = main_->getComponent<host::Camera>()) main->setCullingMask(mainMask_);
}

void OpeningLook::onDestroy() {
  skip();
}

}  // namespace skyputt
