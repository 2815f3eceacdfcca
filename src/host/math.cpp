/*
 * Provides the rotation, easing and vector arithmetic behind object placements, taking angles in
 * degrees and turning them into radians just before the trigonometry. The two Euler conversions
 * compose and take apart the same axis order, so they must change together. No state is kept here;
 * smoothDamp carries its speed from one call to the next in the caller's variable.
 */
#include "host/math.h"

#include <algorithm>
#include <cmath>

namespace host {

Quat angleAxis(float degrees, const Vec3& axis) {
  return glm::angleAxis(degrees * kDeg2Rad, glm::normalize(axis));
}

Quat eulerToQuat(const Vec3& d) {
  const Quat qx = angleAxis(d.x, Vec3(1, 0, 0));
  const Quat qy = angleAxis(d.y, Vec3(0, 1, 0));
  const Quat qz = angleAxis(d.z, Vec3(0, 0, 1));
  return glm::normalize(qy * qx * qz);
}

float wrapAngle360(float degrees) {
  float a = std::fmod(degrees, 360.0f);
  if (a < 0) a += 360.0f;
  // A tiny negative input such as -1e-9 rounds to exactly 360 after the addition above, so this
  // second test brings it back to 0.
  if (a >= 360.0f) a -= 360.0f;
  return a;
}

Vec3 quatToEuler(const Quat& qIn) {
  // R = Ry * Rx * Rz. With m = mat3(R) (column-major, m[col][row]):
  //   m[2][1] = -sin(x), m[2][0] = cos(x) sin(y), m[2][2] = cos(x) cos(y),
  //   m[0][1] = cos(x) sin(z), m[1][1] = cos(x) cos(z).
  const glm::mat3 m = glm::mat3_cast(glm::normalize(qIn));
  // Rounding can leave this entry just past 1, where asin would return NaN.
  const float sx = std::clamp(-m[2][1], -1.0f, 1.0f);
  float x, y, z;
  if (std::fabs(sx) < 0.9999995f) {
    x = std::asin(sx);
    y = std::atan2(m[2][0], m[2][2]);
    z = std::atan2(m[0][1], m[1][1]);
  } else {
    // Gimbal lock: fold the roll into yaw.
    x = sx > 0 ? 1.57079632679f : -1.57079632679f;
    // With cos(x) at zero only y - z can be recovered (y + z when x is -90): Euler (90, 50, 20)
    // comes back as (90, 30, 0).
    y = std::atan2(-m[0][2], m[0][0]);
    z = 0;
  }
  return Vec3(wrapAngle360(x * kRad2Deg), wrapAngle360(y * kRad2Deg), wrapAngle360(z * kRad2Deg));
}

Quat lookRotation(const Vec3& forward, const Vec3& up) {
  Vec3 f = normalizeOrZero(forward);
  if (sqrLength(f) == 0) return Quat(1, 0, 0, 0);
  Vec3 r = glm::cross(up, f);
  // When up is parallel to f the cross product vanishes, so the x axis replaces it, or the z axis
  // if f itself lies along x.
  if (sqrLength(r) < 1e-12f) r = glm::cross(Vec3(1, 0, 0), f);
  if (sqrLength(r) < 1e-12f) r = glm::cross(Vec3(0, 0, 1), f);
  r = glm::normalize(r);
  const Vec3 u = glm::cross(f, r);
  glm::mat3 m(r, u, f);  // columns: local x, y, z axes in world space
  return glm::normalize(glm::quat_cast(m));
}

float clamp01(float v) {
  return std::clamp(v, 0.0f, 1.0f);
}
float lerpUnclamped(float a, float b, float t) {
  return a + (b - a) * t;
}
float lerp(float a, float b, float t) {
  return lerpUnclamped(a, b, clamp01(t));
}
Vec3 lerp(const Vec3& a, const Vec3& b, float t) {
  return a + (b - a) * clamp01(t);
}

float pingPong(float t, float length) {
  if (length <= 0) return 0;
  const float period = length * 2;
  // For length 3, t = 4 gives m = 4 and the result 2; t = -1 gives m = 5 and the result 1.
  float m = std::fmod(t, period);
  if (m < 0) m += period;
  return length - std::fabs(m - length);
}

float moveTowards(float current, float target, float maxDelta) {
  if (std::fabs(target - current) <= maxDelta) return target;
  return current + (target > current ? maxDelta : -maxDelta);
}

Vec3 moveTowards(const Vec3& current, const Vec3& target, float maxDelta) {
  const Vec3 d = target - current;
  const float len = length(d);
  if (len <= maxDelta || len == 0) return target;
  return current + d / len * maxDelta;
}

float smoothDamp(float current, float target, float& velocity, float smoothTime, float deltaTime) {
  smoothTime = std::max(0.0001f, smoothTime);
  const float omega = 2.0f / smoothTime;
  const float x = omega * deltaTime;
  // Approximates e^-x for a critically damped spring.
  const float exp = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
  const float change = current - target;
  const float temp = (velocity + omega * change) * deltaTime;
  velocity = (velocity - omega * temp) * exp;
  float out = target + (change + temp) * exp;
  // True when the step reached or passed the target from either side; out then stops there and the
  // velocity becomes zero.
  if ((target - current > 0.0f) == (out > target)) {
    out = target;
    velocity = deltaTime > 0 ? (out - target) / deltaTime : 0;
  }
  return out;
}

float length(const Vec3& v) {
  return std::sqrt(sqrLength(v));
}
float sqrLength(const Vec3& v) {
  return v.x * v.x + v.y * v.y + v.z * v.z;
}
float distance(const Vec3& a, const Vec3& b) {
  return length(a - b);
}
Vec3 normalizeOrZero(const Vec3& v) {
  const float len = length(v);
  return len > 1e-12f ? v / len : Vec3(0);
}

}  // namespace host
