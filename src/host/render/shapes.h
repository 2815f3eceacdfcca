// Signed distances of simple 2D shapes (negative inside), for pictures drawn by code.
#pragma once

#include <algorithm>
#include <cmath>

#include "host/math.h"

namespace host::shapes {

inline float circle(Vec2 p, Vec2 c, float r) {
  return glm::length(p - c) - r;
}

// A ring of width w centred on radius r.
inline float ring(Vec2 p, Vec2 c, float r, float w) {
  return std::fabs(glm::length(p - c) - r) - w * 0.5f;
}

// A box of half size `half` with corners rounded by `radius`.
inline float box(Vec2 p, Vec2 c, Vec2 half, float radius) {
  const Vec2 q = glm::abs(p - c) - half + Vec2(radius);
  return glm::length(glm::max(q, Vec2(0))) + std::min(std::max(q.x, q.y), 0.0f) - radius;
}

// A stroke of width w from a to b with round ends.
inline float segment(Vec2 p, Vec2 a, Vec2 b, float w) {
  const Vec2 pa = p - a, ba = b - a;
  const float h = std::clamp(glm::dot(pa, ba) / glm::dot(ba, ba), 0.0f, 1.0f);
  return glm::length(pa - ba * h) - w * 0.5f;
}

// Inside the triangle a, b, c (either winding): the largest of the edge distances.
inline float triangle(Vec2 p, Vec2 a, Vec2 b, Vec2 c) {
  if ((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x) < 0) std::swap(b, c);
  auto edge = [&](Vec2 u, Vec2 v) {
    const Vec2 d = glm::normalize(v - u);
    return -(d.x * (p.y - u.y) - d.y * (p.x - u.x));
  };
  return std::max({edge(a, b), edge(b, c), edge(c, a)});
}

}  // namespace host::shapes
