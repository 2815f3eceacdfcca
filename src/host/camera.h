// The camera component: projection of the world onto the screen and rays back from it.
//
// Camera space follows the world's conventions: x right, y up, z forward (the transform's
// forward axis). Viewport positions run from 0 to 1 with the origin at the bottom-left of the
// camera's viewport; screen positions are pixels with the origin at the bottom-left of the
// screen. Pure math: works headless, drawing is up to the renderer.
#pragma once

#include <cstdint>

#include "host/math.h"
#include "host/object.h"
#include "host/screen.h"

namespace host {

struct Ray {
  Vec3 origin{0};
  Vec3 direction{0, 0, 1};  // unit length
  Vec3 point(float distance) const { return origin + direction * distance; }
};

class Camera : public Component {
 public:
  enum class ClearFlags { Color, Depth, Nothing };

  // Vertical field of view in degrees (perspective).
  float fieldOfView() const { return fieldOfView_; }
  void setFieldOfView(float degrees);
  float nearClipPlane() const { return near_; }
  float farClipPlane() const { return far_; }
  void setNearClipPlane(float d) { near_ = d; }
  void setFarClipPlane(float d) { far_ = d; }
  bool orthographic() const { return orthographic_; }
  void setOrthographic(bool on) { orthographic_ = on; }
  // Half the viewport height in world units (orthographic).
  float orthographicSize() const { return orthoSize_; }
  void setOrthographicSize(float s) { orthoSize_ = s; }

  ClearFlags clearFlags() const { return clearFlags_; }
  void setClearFlags(ClearFlags f) { clearFlags_ = f; }
  Vec4 backgroundColor() const { return background_; }
  void setBackgroundColor(const Vec4& c) { background_ = c; }
  // Bit n set: objects on layer n are drawn. All layers by default.
  std::uint32_t cullingMask() const { return cullingMask_; }
  void setCullingMask(std::uint32_t mask) { cullingMask_ = mask; }
  bool drawsLayer(int layer) const {
    return layer >= 0 && layer < 32 && (cullingMask_ >> layer) & 1u;
  }
  // Cameras draw in increasing depth.
  float depth() const { return depth_; }
  void setDepth(float d) { depth_ = d; }

  // Part of the screen the camera draws into, normalised (x, y, width, height).
  Rect viewportRect() const { return viewport_; }
  void setViewportRect(Rect r) { viewport_ = r; }
  // The viewport in screen pixels, from the engine's current screen size.
  Rect pixelRect() const;
  // Width over height of the pixel rect; a fixed value when set (0 goes back to the screen's).
  float aspect() const;
  void setAspect(float a) { aspectOverride_ = a; }

  // View matrix in the renderer's convention (camera looks down −z in view space).
  Mat4 worldToCameraMatrix() const;
  // Projection to clip space with depth in [−1, 1] (OpenGL convention).
  Mat4 projectionMatrix() const;

  // x, y: viewport position; z: distance in front of the camera along its forward axis
  // (negative behind it).
  Vec3 worldToViewportPoint(const Vec3& world) const;
  // x, y: screen pixels; z as above.
  Vec3 worldToScreenPoint(const Vec3& world) const;
  // z is the distance in front of the camera.
  Vec3 viewportToWorldPoint(const Vec3& viewport) const;
  Vec3 screenToWorldPoint(const Vec3& screen) const;
  Vec3 screenToViewportPoint(const Vec3& screen) const;
  Vec3 viewportToScreenPoint(const Vec3& viewport) const;
  // Ray from the near plane through the point (perspective: from the camera position's
  // direction; orthographic: parallel to the forward axis).
  Ray viewportPointToRay(const Vec3& viewport) const;
  Ray screenPointToRay(const Vec3& screen) const;

  // The main camera: the first active, enabled camera tagged "MainCamera", else the first
  // active, enabled camera; null when there is none.
  static Camera* main();
  // Every active, enabled camera in drawing order (depth, then creation order).
  static std::vector<Camera*> allCameras();

 private:
  float fieldOfView_ = 60;
  float near_ = 0.3f;
  float far_ = 1000;
  bool orthographic_ = false;
  float orthoSize_ = 5;
  ClearFlags clearFlags_ = ClearFlags::Color;
  Vec4 background_{0.19f, 0.30f, 0.47f, 1};
  std::uint32_t cullingMask_ = 0xFFFFFFFFu;
  float depth_ = 0;
  Rect viewport_{0, 0, 1, 1};
  float aspectOverride_ = 0;
};

}  // namespace host
