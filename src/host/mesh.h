// Triangle mesh data shared by rendering, physics colliders and procedural geometry.
// A triangle (a, b, c) faces along cross(b - a, c - a): counter-clockwise by the right-hand
// rule seen from its front, the winding Bullet's internal-edge fix expects (floors face +Y).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/math.h"

namespace host {

struct Mesh {
  std::string name;
  std::vector<Vec3> vertices;
  std::vector<Vec3> normals;  // empty, or one per vertex
  std::vector<Vec2> uvs;      // empty, or one per vertex
  std::vector<Vec4> colors;   // empty, or one per vertex (linear RGBA)
  // One index list per sub-mesh (material slot); each holds whole triangles.
  std::vector<std::vector<std::uint32_t>> submeshes;
  // Bumped whenever the data changes so GPU copies and collision shapes know to rebuild.
  std::uint64_t revision = 0;

  int subMeshCount() const { return static_cast<int>(submeshes.size()); }
  std::size_t triangleCount() const {
    std::size_t n = 0;
    for (const auto& s : submeshes) n += s.size() / 3;
    return n;
  }
  void touch() { ++revision; }

  // Smooth per-vertex normals from the triangles (area weighted).
  void recalculateNormals() {
    normals.assign(vertices.size(), Vec3(0));
    for (const auto& s : submeshes)
      for (std::size_t i = 0; i + 2 < s.size(); i += 3) {
        const Vec3& a = vertices[s[i]];
        const Vec3& b = vertices[s[i + 1]];
        const Vec3& c = vertices[s[i + 2]];
        Vec3 n = glm::cross(b - a, c - a);
        normals[s[i]] += n;
        normals[s[i + 1]] += n;
        normals[s[i + 2]] += n;
      }
    for (auto& n : normals) {
      float len = glm::length(n);
      n = len > 0 ? n / len : Vec3(0);
    }
    touch();
  }

  // Axis-aligned bounds of the vertices; {0,0} for an empty mesh.
  void bounds(Vec3& min, Vec3& max) const {
    if (vertices.empty()) {
      min = max = Vec3(0);
      return;
    }
    min = max = vertices[0];
    for (const auto& v : vertices) {
      min = glm::min(min, v);
      max = glm::max(max, v);
    }
  }
};

using MeshPtr = std::shared_ptr<Mesh>;

}  // namespace host
