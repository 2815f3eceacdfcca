// Procedural geometry for the course pieces. Every triangle is oriented by the side it faces, so
// that cross(b - a, c - a) points out of solids and up out of floors.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/mesh.h"

namespace skyputt::geom {

using host::Vec3;

// Outline of a ring around the origin in the XZ plane.
enum class RingShape { Circle, Square, Diamond };

struct Ring {
  float radius = 0;  // circle radius, square half-size, or diamond half-diagonal
  float height = 0;
  RingShape shape = RingShape::Circle;
};

class MeshBuilder {
 public:
  explicit MeshBuilder(std::string name) { mesh_.name = std::move(name); }

  // A triangle turned so that it faces along `facing`.
  void tri(Vec3 a, Vec3 b, Vec3 c, const Vec3& facing);
  // A quad given by its corners in order around its edge, facing along `facing`.
  void quad(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d, const Vec3& facing);
  // The six outward faces of an axis-aligned box.
  void box(const Vec3& min, const Vec3& max);
  // A surface y = h(x, z) over a rectangle, facing up.
  void heightGrid(float x0, float x1, float z0, float z1, int nx, int nz,
                  const std::function<float(float, float)>& h);
  // A surface between consecutive rings (inner first), facing up.
  void rings(const std::vector<Ring>& rings, int segments);
  // A vertical tube wall of the ring outline between two heights, facing inwards or outwards.
  void ringWall(const Ring& ring, float y0, float y1, int segments, bool inward);
  // A flat disc facing up (or down).
  void disc(float radius, float y, int segments, bool up = true);
  // A solid wall of `thickness` and `height` (from y0) following a path in the XZ plane.
  void pathWall(const std::vector<Vec3>& path, float thickness, float y0, float height);
  // A solid wall whose base follows `base(t)` heights along a straight XZ segment.
  void profileWall(const Vec3& from, const Vec3& to, float thickness, float height, int steps,
                   const std::function<float(float)>& baseHeight);
  // A prism: the polygon (counter-clockwise seen from above) extruded from y0 to y1.
  void prism(const std::vector<Vec3>& polygon, float y0, float y1);
  // A cylinder standing on y0.
  void cylinder(float radius, float y0, float y1, int segments);

  host::MeshPtr build();
  const host::Mesh& mesh() const { return mesh_; }

 private:
  host::Mesh mesh_;
};

// Point of a ring outline at angle `a` (radians, from +X towards +Z).
Vec3 ringPoint(const Ring& ring, float a);
// Points along an arc in the XZ plane around `centre`, from angle a0 to a1 (degrees).
std::vector<Vec3> arc(const Vec3& centre, float radius, float a0, float a1, int steps);

}  // namespace skyputt::geom
