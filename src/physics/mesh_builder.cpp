/*
 * Collects the triangles of simple solids and surfaces and turns them into one mesh. The shapes
 * all end in tri(), which alone writes positions and indices and sets the winding from a facing
 * vector, so callers give corners in order round a face, in either sense. Shapes pile up in the
 * same buffer until build() copies it out with texture coordinates and normals. Ring shapes are
 * centred on the y axis and take their points from ringPoint().
 */
#include "physics/mesh_builder.h"

#include <algorithm>
#include <cmath>

namespace skyputt::geom {

namespace {
constexpr float kPi = 3.14159265358979f;
}

void MeshBuilder::tri(Vec3 a, Vec3 b, Vec3 c, const Vec3& facing) {
  const Vec3 n = glm::cross(b - a, c - a);
  // The length of n is twice the triangle's area. Dropping flat triangles here lets callers pass
  // corners that fall together.
  if (glm::dot(n, n) < 1e-12f) return;  // degenerate
  // Only the sign counts, so facing need not have unit length; when it lies in the triangle's
  // plane the given order stays.
  if (glm::dot(n, facing) < 0) std::swap(b, c);
  if (mesh_.submeshes.empty()) mesh_.submeshes.emplace_back();
  auto& idx = mesh_.submeshes[0];
  // Each triangle gets three vertices of its own, so no normal is shared across an edge.
  for (const Vec3& p : {a, b, c}) {
    idx.push_back(static_cast<std::uint32_t>(mesh_.vertices.size()));
    mesh_.vertices.push_back(p);
  }
}

void MeshBuilder::quad(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d,
                       const Vec3& facing) {
  tri(a, b, c, facing);
  tri(a, c, d, facing);
}

void MeshBuilder::box(const Vec3& mn, const Vec3& mx) {
  // Corners 0 to 3 go round the bottom and 4 to 7 round the top, with i + 4 straight above i.
  const Vec3 p[8] = {{mn.x, mn.y, mn.z}, {mx.x, mn.y, mn.z}, {mx.x, mn.y, mx.z},
                     {mn.x, mn.y, mx.z}, {mn.x, mx.y, mn.z}, {mx.x, mx.y, mn.z},
                     {mx.x, mx.y, mx.z}, {mn.x, mx.y, mx.z}};
  quad(p[4], p[5], p[6], p[7], Vec3(0, 1, 0));
  quad(p[0], p[1], p[2], p[3], Vec3(0, -1, 0));
  quad(p[0], p[1], p[5], p[4], Vec3(0, 0, -1));
  quad(p[3], p[2], p[6], p[7], Vec3(0, 0, 1));
  quad(p[0], p[3], p[7], p[4], Vec3(-1, 0, 0));
  quad(p[1], p[2], p[6], p[5], Vec3(1, 0, 0));
}

void MeshBuilder::heightGrid(float x0, float x1, float z0, float z1, int nx, int nz,
                             const std::function<float(float, float)>& h) {
  // Neighbouring cells work out a shared corner from the same i and j, so they meet without gaps
  // as long as h is repeatable.
  auto at = [&](int i, int j) {
    const float x = x0 + (x1 - x0) * static_cast<float>(i) / static_cast<float>(nx);
    const float z = z0 + (z1 - z0) * static_cast<float>(j) / static_cast<float>(nz);
    return Vec3(x, h(x, z), z);
  };
  for (int j = 0; j < nz; ++j)
    for (int i = 0; i < nx; ++i)
      quad(at(i, j), at(i, j + 1), at(i + 1, j + 1), at(i + 1, j), Vec3(0, 1, 0));
}

Vec3 ringPoint(const Ring& ring, float a) {
  const float c = std::cos(a), s = std::sin(a);
  float r = ring.radius;
  // The radius is half the side of a square, or a diamond's reach along the axes. For radius 1 at
  // 45 degrees the square gives r = 1.414 and the corner (1, 1), the diamond r = 0.707 and the
  // point (0.5, 0.5). A square's corners are hit only when the segment count divides by 8, a
  // diamond's when it divides by 4.
  if (ring.shape == RingShape::Square) r = ring.radius / std::max(std::fabs(c), std::fabs(s));
  if (ring.shape == RingShape::Diamond) r = ring.radius / (std::fabs(c) + std::fabs(s));
  // Snap the tiny rounding of the corners so that neighbouring pieces meet exactly.
  Vec3 p(r * c, ring.height, r * s);
  if (std::fabs(p.x) < 1e-5f) p.x = 0;
  if (std::fabs(p.z) < 1e-5f) p.z = 0;
  return p;
}

void MeshBuilder::rings(const std::vector<Ring>& rs, int segments) {
  for (std::size_t k = 0; k + 1 < rs.size(); ++k)
    for (int j = 0; j < segments; ++j) {
      const float a0 = 2 * kPi * static_cast<float>(j) / static_cast<float>(segments);
      const float a1 = 2 * kPi * static_cast<float>(j + 1) / static_cast<float>(segments);
      const Vec3 p00 = ringPoint(rs[k], a0), p01 = ringPoint(rs[k], a1);
      const Vec3 p10 = ringPoint(rs[k + 1], a0), p11 = ringPoint(rs[k + 1], a1);
      // A first ring of radius 0 is a single point, so one triangle fills the slice. Points are
      // joined by angle, whatever the two shapes, so a square can run into a circle.
      if (rs[k].radius <= 0) {
        tri(p00, p10, p11, Vec3(0, 1, 0));
      } else {
        quad(p00, p10, p11, p01, Vec3(0, 1, 0));
      }
    }
}

void MeshBuilder::ringWall(const Ring& ring, float y0, float y1, int segments, bool inward) {
  for (int j = 0; j < segments; ++j) {
    const float a0 = 2 * kPi * static_cast<float>(j) / static_cast<float>(segments);
    const float a1 = 2 * kPi * static_cast<float>(j + 1) / static_cast<float>(segments);
    Ring r0 = ring, r1 = ring;
    r0.height = y0;
    r1.height = y1;
    const Vec3 a = ringPoint(r0, a0), b = ringPoint(r0, a1), c = ringPoint(r1, a1),
               d = ringPoint(r1, a0);
    Vec3 out = (a + b) * 0.5f;
    out.y = 0;
    quad(a, b, c, d, inward ? -out : out);
  }
}

void MeshBuilder::disc(float radius, float y, int segments, bool up) {
  const Ring ring{radius, y, RingShape::Circle};
  for (int j = 0; j < segments; ++j) {
    const float a0 = 2 * kPi * static_cast<float>(j) / static_cast<float>(segments);
    const float a1 = 2 * kPi * static_cast<float>(j + 1) / static_cast<float>(segments);
    tri(Vec3(0, y, 0), ringPoint(ring, a0), ringPoint(ring, a1), Vec3(0, up ? 1.0f : -1.0f, 0));
  }
}

void MeshBuilder::pathWall(const std::vector<Vec3>& path, float thickness, float y0, float height) {
  if (path.size() < 2) return;
  const float h = thickness * 0.5f;
  std::vector<Vec3> left, right;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const Vec3 prev = path[i == 0 ? 0 : i - 1], next = path[std::min(i + 1, path.size() - 1)];
    // Taken from the point before to the point after, so both segments at a corner share one
    // cross-section and join without a gap. For (0,0,0), (2,0,0), (2,0,2) the middle direction is
    // (0.707, 0, 0.707). The two points must differ in x or z, as a zero vector cannot be
    // normalized.
    Vec3 dir = next - prev;
    dir.y = 0;
    dir = glm::normalize(dir);
    const Vec3 side(-dir.z, 0, dir.x);
    left.push_back(path[i] + side * h);
    right.push_back(path[i] - side * h);
  }
  const Vec3 up(0, height, 0), base(0, y0, 0);
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    const Vec3 l0 = left[i] + base, l1 = left[i + 1] + base, r0 = right[i] + base,
               r1 = right[i + 1] + base;
    const Vec3 outL = glm::normalize(left[i] - right[i]);
    quad(l0, l1, l1 + up, l0 + up, outL);
    quad(r0, r1, r1 + up, r0 + up, -outL);
    quad(l0 + up, l1 + up, r1 + up, r0 + up, Vec3(0, 1, 0));
    quad(l0, l1, r1, r0, Vec3(0, -1, 0));
  }
  const Vec3 startDir = glm::normalize(path.front() - path[1]);
  const Vec3 endDir = glm::normalize(path.back() - path[path.size() - 2]);
  quad(left.front() + base, right.front() + base, right.front() + base + up,
       left.front() + base + up, startDir);
  quad(left.back() + base, right.back() + base, right.back() + base + up, left.back() + base + up,
       endDir);
}

void MeshBuilder::profileWall(const Vec3& from, const Vec3& to, float thickness, float height,
                              int steps, const std::function<float(float)>& baseHeight) {
  Vec3 dir = to - from;
  dir.y = 0;
  const Vec3 side = glm::normalize(Vec3(-dir.z, 0, dir.x)) * (thickness * 0.5f);
  // Only x and z come from the line; the height is baseHeight for t from 0 to 1. steps must be at
  // least 1, or t becomes 0 / 0.
  auto at = [&](int i) {
    const float t = static_cast<float>(i) / static_cast<float>(steps);
    Vec3 p = from + (to - from) * t;
    p.y = baseHeight(t);
    return p;
  };
  const Vec3 up(0, height, 0);
  const Vec3 sideDir = glm::normalize(side);
  for (int i = 0; i < steps; ++i) {
    const Vec3 a = at(i), b = at(i + 1);
    // The sides reach 0.3 below the base line, and no underside is made.
    const Vec3 bottom(0, -0.3f, 0);
    quad(a + side + bottom, b + side + bottom, b + side + up, a + side + up, sideDir);
    quad(a - side + bottom, b - side + bottom, b - side + up, a - side + up, -sideDir);
    quad(a + side + up, b + side + up, b - side + up, a - side + up, Vec3(0, 1, 0));
  }
  const Vec3 a = at(0), b = at(steps), bottom(0, -0.3f, 0);
  const Vec3 d = glm::normalize(dir);
  quad(a + side + bottom, a - side + bottom, a - side + up, a + side + up, -d);
  quad(b + side + bottom, b - side + bottom, b - side + up, b + side + up, d);
}

void MeshBuilder::prism(const std::vector<Vec3>& poly, float y0, float y1) {
  const std::size_t n = poly.size();
  if (n < 3) return;
  // The caps are fans from the mean of the corners, so a convex outline is needed for them to fit
  // it in general. The corners' own heights are ignored.
  Vec3 c(0);
  for (const Vec3& p : poly) c += p;
  c /= static_cast<float>(n);
  for (std::size_t i = 0; i < n; ++i) {
    const Vec3 a = poly[i], b = poly[(i + 1) % n];
    tri(Vec3(c.x, y1, c.z), Vec3(a.x, y1, a.z), Vec3(b.x, y1, b.z), Vec3(0, 1, 0));
    tri(Vec3(c.x, y0, c.z), Vec3(a.x, y0, a.z), Vec3(b.x, y0, b.z), Vec3(0, -1, 0));
    Vec3 out = (a + b) * 0.5f - c;
    out.y = 0;
    quad(Vec3(a.x, y0, a.z), Vec3(b.x, y0, b.z), Vec3(b.x, y1, b.z), Vec3(a.x, y1, a.z), out);
  }
}

void MeshBuilder::cylinder(float radius, float y0, float y1, int segments) {
  ringWall(Ring{radius, 0, RingShape::Circle}, y0, y1, segments, false);
  disc(radius, y1, segments, true);
  disc(radius, y0, segments, false);
}

host::MeshPtr MeshBuilder::build() {
  // A copy, so the builder keeps its triangles and can be added to and built again.
  auto m = std::make_shared<host::Mesh>(mesh_);
  m->uvs.clear();
  // Mapped from above: x = 6 gives u = 2, and height plays no part.
  for (const Vec3& v : m->vertices) m->uvs.emplace_back(v.x / 3.0f, v.z / 3.0f);
  m->recalculateNormals();
  return m;
}

std::vector<Vec3> arc(const Vec3& centre, float radius, float a0, float a1, int steps) {
  std::vector<Vec3> out;
  // Angles are in degrees and both ends are included: 0 to 90 in 3 steps gives four points, at 0,
  // 30, 60 and 90. steps must be at least 1.
  for (int i = 0; i <= steps; ++i) {
    const float a =
        (a0 + (a1 - a0) * static_cast<float>(i) / static_cast<float>(steps)) * kPi / 180.0f;
    out.push_back(centre + Vec3(radius * std::cos(a), 0, radius * std::sin(a)));
  }
  return out;
}

}  // namespace skyputt::geom
