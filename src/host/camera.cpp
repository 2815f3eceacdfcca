/*
 * Converts points between world, viewport and screen space, builds the view and projection
 * matrices, and finds the cameras in use. World points pass through camera space (x right, y up, z
 * forward) and normalised device coordinates to a viewport running from 0 to 1, which pixelRect
 * then maps to pixels. The z of viewport and screen points is the distance along the camera's
 * forward axis, and the inverse conversions need it to place the point.
 */
#include "host/camera.h"

#include <algorithm>
#include <cmath>
#include <glm/gtc/matrix_transform.hpp>

#include "host/engine.h"

namespace host {

namespace {

// Camera-space point (x right, y up, z forward) to normalised device x, y in [−1, 1].
Vec2 toNdc(const Camera& cam, const Vec3& c) {
  const float aspect = cam.aspect();
  if (cam.orthographic()) {
    const float h = cam.orthographicSize();
    return Vec2(c.x / (h * aspect), c.y / h);
  }
  // Half the view's height at distance 1. With a 90 degree field of view t is 1, so a point at y
  // 5, z 10 gives 0.5, which is 0.75 in the viewport.
  const float t = std::tan(cam.fieldOfView() * 0.5f * kDeg2Rad);
  float z = c.z;
  // Avoids dividing by zero in the camera's own plane while keeping the sign. Points behind the
  // camera come out mirrored, so callers must look at the returned z.
  if (std::fabs(z) < 1e-12f) z = z < 0 ? -1e-12f : 1e-12f;
  return Vec2(c.x / (z * t * aspect), c.y / (z * t));
}

// Inverse of toNdc at a chosen depth. In perspective, depth 0 gives the camera's position whatever
// x and y are.
Vec3 fromNdc(const Camera& cam, Vec2 ndc, float depth) {
  const float aspect = cam.aspect();
  if (cam.orthographic()) {
    const float h = cam.orthographicSize();
    return Vec3(ndc.x * h * aspect, ndc.y * h, depth);
  }
  const float t = std::tan(cam.fieldOfView() * 0.5f * kDeg2Rad);
  return Vec3(ndc.x * t * aspect * depth, ndc.y * t * depth, depth);
}

}  // namespace

void Camera::setFieldOfView(float degrees) {
  // Keeps the half angle above 0 and below 90 degrees, where its tangent is positive and finite.
  fieldOfView_ = std::clamp(degrees, 0.01f, 179.0f);
}

Rect Camera::pixelRect() const {
  const Screen& s = engine().screen();
  const float w = static_cast<float>(s.width()), h = static_cast<float>(s.height());
  return Rect{viewport_.x * w, viewport_.y * h, viewport_.width * w, viewport_.height * h};
}

float Camera::aspect() const {
  if (aspectOverride_ > 0) return aspectOverride_;
  const Rect r = pixelRect();
  // A rectangle without height, as with a zero-height screen, falls back to a square view.
  return r.height > 0 ? r.width / r.height : 1.0f;
}

Mat4 Camera::worldToCameraMatrix() const {
  const Transform& t = transform();
  // Built from position and rotation only, so the object's scale doesn't affect the view.
  Mat4 rigid = glm::translate(Mat4(1), t.position()) * glm::mat4_cast(t.rotation());
  // View space looks down −z: flip the forward axis.
  return glm::scale(Mat4(1), Vec3(1, 1, -1)) * glm::inverse(rigid);
}

Mat4 Camera::projectionMatrix() const {
  const float a = aspect();
  if (orthographic_) {
    // orthoSize_ is half the view's height; the width follows from the aspect.
    return glm::ortho(-orthoSize_ * a, orthoSize_ * a, -orthoSize_, orthoSize_, near_, far_);
  }
  return glm::perspective(fieldOfView_ * kDeg2Rad, a, near_, far_);
}

Vec3 Camera::worldToViewportPoint(const Vec3& world) const {
  const Transform& t = transform();
  // Undoes the translation first, then the rotation, the reverse of viewportToWorldPoint.
  const Vec3 c = glm::inverse(t.rotation()) * (world - t.position());
  const Vec2 ndc = toNdc(*this, c);
  return Vec3((ndc.x + 1) * 0.5f, (ndc.y + 1) * 0.5f, c.z);
}

Vec3 Camera::viewportToScreenPoint(const Vec3& v) const {
  const Rect r = pixelRect();
  return Vec3(r.x + v.x * r.width, r.y + v.y * r.height, v.z);
}

Vec3 Camera::screenToViewportPoint(const Vec3& s) const {
  const Rect r = pixelRect();
  // An empty rectangle gives 0 on that axis instead of a division by zero.
  return Vec3(r.width != 0 ? (s.x - r.x) / r.width : 0, r.height != 0 ? (s.y - r.y) / r.height : 0,
              s.z);
}

Vec3 Camera::worldToScreenPoint(const Vec3& world) const {
  return viewportToScreenPoint(worldToViewportPoint(world));
}

Vec3 Camera::viewportToWorldPoint(const Vec3& v) const {
  const Transform& t = transform();
  const Vec3 c = fromNdc(*this, Vec2(v.x * 2 - 1, v.y * 2 - 1), v.z);
  return t.position() + t.rotation() * c;
}

Vec3 Camera::screenToWorldPoint(const Vec3& s) const {
  return viewportToWorldPoint(screenToViewportPoint(s));
}

Ray Camera::viewportPointToRay(const Vec3& v) const {
  Ray ray;
  // The ray starts on the near plane, so the z passed in is ignored.
  ray.origin = viewportToWorldPoint(Vec3(v.x, v.y, near_));
  if (orthographic_) {
    ray.direction = transform().forward();
  } else {
    ray.direction = normalizeOrZero(ray.origin - transform().position());
    // With a near distance of 0 the origin is the camera's position, which leaves no direction to
    // normalise.
    if (sqrLength(ray.direction) == 0) ray.direction = transform().forward();
  }
  return ray;
}

Ray Camera::screenPointToRay(const Vec3& s) const {
  return viewportPointToRay(screenToViewportPoint(s));
}

std::vector<Camera*> Camera::allCameras() {
  Engine* e = Engine::currentOrNull();
  if (!e) return {};
  std::vector<Camera*> out;
  for (Camera* c : e->findObjectsOfType<Camera>())
    if (c->enabled()) out.push_back(c);
  // Lowest depth first; the stable sort keeps cameras of equal depth in the order the engine
  // listed them.
  std::stable_sort(out.begin(), out.end(),
                   [](const Camera* a, const Camera* b) { return a->depth() < b->depth(); });
  return out;
}

Camera* Camera::main() {
  Engine* e = Engine::currentOrNull();
  if (!e) return nullptr;
  // Looked up every frame by the game: the scan runs again only after the objects changed.
  struct Cache {
    // Starts at the largest value, which a real serial is not expected to reach, so the first call
    // scans.
    std::uint64_t serial = ~std::uint64_t{0};
    Camera* camera = nullptr;
  };
  Cache& cache = e->local<Cache>();
  if (cache.serial == e->structureSerial()) return cache.camera;
  Camera* found = nullptr;
  for (Camera* c : e->findObjectsOfType<Camera>()) {
    if (!c->enabled()) continue;
    if (c->gameObject().compareTag("MainCamera")) {
      found = c;
      break;
    }
    // The first enabled camera is the fallback, used only if no enabled one has the tag.
    if (!found) found = c;
  }
  // A null result is stored too, so a scene without cameras isn't scanned again until the serial
  // changes.
  cache = {e->structureSerial(), found};
  return found;
}

}  // namespace host
