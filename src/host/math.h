// Vector and rotation helpers for a Y-up world where Euler angles (degrees) turn about Z first,
// then X, then Y. Built on GLM; game code uses these aliases rather than GLM directly.
#pragma once

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace host {

using Vec2 = glm::vec2;
using Vec3 = glm::vec3;
using Vec4 = glm::vec4;
using Quat = glm::quat;
using Mat4 = glm::mat4;

constexpr float kDeg2Rad = 0.017453292519943295f;
constexpr float kRad2Deg = 57.29577951308232f;

// Rotation for Euler angles in degrees: Z first, then X, then Y (q = qy * qx * qz).
Quat eulerToQuat(const Vec3& degrees);
// Euler angles in degrees of a rotation, each in [0, 360).
Vec3 quatToEuler(const Quat& q);
// Angle in degrees wrapped into [0, 360).
float wrapAngle360(float degrees);

Quat angleAxis(float degrees, const Vec3& axis);
// Rotation that looks along `forward` with `up` as the up hint.
Quat lookRotation(const Vec3& forward, const Vec3& up = Vec3(0, 1, 0));

inline Vec3 rotate(const Quat& q, const Vec3& v) {
  return q * v;
}

float lerp(float a, float b, float t);  // t clamped to [0, 1]
float lerpUnclamped(float a, float b, float t);
Vec3 lerp(const Vec3& a, const Vec3& b, float t);  // t clamped to [0, 1]
float clamp01(float v);
// Triangle wave rising from 0 to length with slope 1 and back down.
float pingPong(float t, float length);
float moveTowards(float current, float target, float maxDelta);
Vec3 moveTowards(const Vec3& current, const Vec3& target, float maxDelta);
float smoothDamp(float current, float target, float& velocity, float smoothTime, float deltaTime);

float length(const Vec3& v);
float sqrLength(const Vec3& v);
float distance(const Vec3& a, const Vec3& b);
Vec3 normalizeOrZero(const Vec3& v);

}  // namespace host
