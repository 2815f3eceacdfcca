/*
 * Builds low-polygon ground tiles with optional scenery and registers them as templates that are
 * constructed on demand. Registration stores one small function per tile; running it calls
 * buildTile, which makes fresh game objects each time but takes their meshes from a process-wide
 * cache. Builder turns simple shapes into triangles, and sceneryOf decides which shapes and shadow
 * belong to a tile. Ground and scenery bodies share one material, so their different colours come
 * from the vertices.
 */
#include "course/bg_tiles.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "course/bg_combine.h"
#include "host/object.h"
#include "host/render/components.h"
#include "host/resources.h"

namespace skyputt {

namespace {

using host::Color;
using host::GameObject;
using host::MeshPtr;
using host::Vec3;

constexpr float kPi = 3.14159265358979f;

const Color kGrass{0.42f, 0.68f, 0.30f, 1};
const Color kGrassDark{0.34f, 0.58f, 0.25f, 1};
const Color kBark{0.45f, 0.31f, 0.18f, 1};
const Color kLeaf{0.20f, 0.50f, 0.22f, 1};
const Color kFir{0.13f, 0.40f, 0.25f, 1};
const Color kRock{0.55f, 0.55f, 0.52f, 1};
const Color kWater{0.25f, 0.55f, 0.85f, 1};
const Color kShadow{0, 0, 0, 1};

// Builds one mesh of triangles; every face carries its own vertices (flat shading).
class Builder {
 public:
  // The single submesh must exist before the first tri(), which appends its indices to
  // submeshes[0].
  explicit Builder(std::string name) {
    m_->name = std::move(name);
    m_->submeshes.emplace_back();
  }

  // The normal points towards the side from which a, b, c run counter-clockwise, so corner order
  // decides the facing. The three corners must not lie on one line, because the cross product
  // would then be zero and could not be normalized.
  void tri(Vec3 a, Vec3 b, Vec3 c, Color col) {
    const Vec3 n = glm::normalize(glm::cross(b - a, c - a));
    // Taken before the corners are pushed, so it is the index of the first of the three new
    // vertices.
    const auto base = static_cast<std::uint32_t>(m_->vertices.size());
    for (const Vec3& p : {a, b, c}) {
      m_->vertices.push_back(p);
      m_->normals.push_back(n);
      // Texture coordinates come from x and y alone, one unit per 15 world units: a small tile
      // runs from -0.5 to 0.5, a large one from -1 to 1. The texture density is therefore equal on
      // both sizes.
      m_->uvs.emplace_back(p.x / kBgTile1Size, p.y / kBgTile1Size);
      m_->colors.push_back(col);
    }
    m_->submeshes[0].insert(m_->submeshes[0].end(), {base, base + 1, base + 2});
  }
  // Corners counter-clockwise seen from the front.
  void quad(Vec3 a, Vec3 b, Vec3 c, Vec3 d, Color col) {
    tri(a, b, c, col);
    tri(a, c, d, col);
  }
  // Ground of `size` x `size` centred at the origin, top at z = 0, in a checker of two greens.
  void ground(float size, int cells) {
    // The tiles here pass 3 cells for size 15 and 6 for size 30, so a check is 5 units wide on
    // both.
    const float step = size / static_cast<float>(cells), h = size / 2;
    for (int i = 0; i < cells; ++i)
      for (int j = 0; j < cells; ++j) {
        const float x0 = -h + step * static_cast<float>(i), y0 = -h + step * static_cast<float>(j);
        quad({x0, y0, 0}, {x0 + step, y0, 0}, {x0 + step, y0 + step, 0}, {x0, y0 + step, 0},
             (i + j) % 2 ? kGrassDark : kGrass);
      }
  }
  // Axis-aligned box standing on z = z0.
  void box(Vec3 lo, Vec3 hi, Color col) {
    // Corners 0 to 3 go round the bottom counter-clockwise seen from above, and 4 to 7 sit over
    // them. Each component of `lo` must be below that of `hi`, or faces turn inwards.
    const Vec3 p[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z},
                       {lo.x, hi.y, lo.z}, {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z},
                       {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
    quad(p[4], p[5], p[6], p[7], col);  // top (+z)
    // Listed in reverse compared with the top, so that the face points down.
    quad(p[0], p[3], p[2], p[1], col);  // bottom
    quad(p[0], p[1], p[5], p[4], col);  // -y
    quad(p[1], p[2], p[6], p[5], col);  // +x
    quad(p[2], p[3], p[7], p[6], col);  // +y
    quad(p[3], p[0], p[4], p[7], col);  // -x
  }
  // Cone (or pyramid with few sides) on a base circle at `base`, tip `height` up along +z.
  void cone(Vec3 base, float radius, float height, int sides, Color col) {
    const Vec3 tip = base + Vec3(0, 0, height);
    for (int s = 0; s < sides; ++s) {
      const float a0 = 2 * kPi * static_cast<float>(s) / static_cast<float>(sides);
      const float a1 = 2 * kPi * static_cast<float>(s + 1) / static_cast<float>(sides);
      const Vec3 p0 = base + Vec3(std::cos(a0), std::sin(a0), 0) * radius;
      const Vec3 p1 = base + Vec3(std::cos(a1), std::sin(a1), 0) * radius;
      tri(p0, p1, tip, col);
    }
  }
  // Flat disc facing +z at height z.
  void disc(Vec3 centre, float radius, int sides, Color col) {
    for (int s = 0; s < sides; ++s) {
      const float a0 = 2 * kPi * static_cast<float>(s) / static_cast<float>(sides);
      const float a1 = 2 * kPi * static_cast<float>(s + 1) / static_cast<float>(sides);
      tri(centre, centre + Vec3(std::cos(a0), std::sin(a0), 0) * radius,
          centre + Vec3(std::cos(a1), std::sin(a1), 0) * radius, col);
    }
  }
  // Hands the mesh over and leaves the builder without one, so nothing may be drawn with it
  // afterwards.
  MeshPtr build() { return std::move(m_); }

 private:
  MeshPtr m_ = std::make_shared<host::Mesh>();
};

// Meshes are plain data shared by every copy of a template.
MeshPtr cached(const std::string& key, const std::function<MeshPtr()>& make) {
  static std::mutex mutex;
  static std::map<std::string, MeshPtr> meshes;
  std::lock_guard lock(mutex);
  auto it = meshes.find(key);
  // `make` runs with the lock held, so it must not call cached() itself: the mutex is not
  // recursive.
  if (it == meshes.end()) it = meshes.emplace(key, make()).first;
  return it->second;
}

host::MaterialPtr groundMaterial() {
  return host::MaterialRegistry::current().getOrCreate("Background/Ground");
}
host::MaterialPtr shadowMaterial() {
  auto& reg = host::MaterialRegistry::current();
  // An existing material of this name is used as it is; the settings below apply only to a newly
  // created one.
  if (auto m = reg.find("Background/Shadow")) return m;
  auto m = host::Material::create("Background/Shadow", Color(0, 0, 0, 0.35f));
  m->blendMode = host::BlendMode::Transparent;
  m->lit = false;
  reg.add(m);
  return m;
}

GameObject* part(const std::string& name, GameObject* parent, const MeshPtr& mesh,
                 const host::MaterialPtr& material) {
  GameObject* o = GameObject::create(name, parent ? &parent->transform() : nullptr);
  o->addComponent<host::MeshFilter>(mesh);
  o->addComponent<host::MeshRenderer>(material);
  return o;
}

// One piece of scenery on a tile: its body and its shadow (a disc just above the ground).
struct Scenery {
  const char* name;        // the body's object name
  const char* shadowName;  // the shadow's object name
  std::function<void(Builder&)> body;
  Vec3 shadowCentre;
  float shadowRadius;
};

// The crown starts at 1.2 and the trunk ends at 1.6 (times size), so the trunk reaches into the
// cone and no gap shows between them.
void tree(Builder& b, Vec3 at, float size) {
  b.box(at + Vec3(-0.3f, -0.3f, 0) * size, at + Vec3(0.3f, 0.3f, 1.6f) * size, kBark);
  b.cone(at + Vec3(0, 0, 1.2f * size), 1.6f * size, 3.2f * size, 8, kLeaf);
}
// The lower cone ends at 0.8 + 2.4 = 3.2 and the upper begins at 2.2, so the two overlap and read
// as layered branches.
void fir(Builder& b, Vec3 at, float size) {
  b.box(at + Vec3(-0.25f, -0.25f, 0) * size, at + Vec3(0.25f, 0.25f, 1.0f) * size, kBark);
  b.cone(at + Vec3(0, 0, 0.8f * size), 1.4f * size, 2.4f * size, 7, kFir);
  b.cone(at + Vec3(0, 0, 2.2f * size), 1.0f * size, 2.0f * size, 7, kFir);
}
void rock(Builder& b, Vec3 at, float size) {
  b.cone(at, 1.2f * size, 1.0f * size, 5, kRock);
}

// The scale `s` enlarges shapes and shadow radii, while the positions written in the braces stay
// the same for both families. The drawing functions capture `s` and `family` by value because they
// run after this function has returned.
std::vector<Scenery> sceneryOf(int family, int index) {
  const float s = family == 1 ? 1.0f : 1.6f;
  switch (index) {
    case 1:
      return {{"BG_TreeA",
               "BG_TreeAShadow",
               [s](Builder& b) {
                 tree(b, {2, 1, 0}, s);
               },
               {2.6f, 0.4f, 0},
               1.8f * s}};
    case 2:
      return {{"BG_TreeB",
               "BG_TreeBShadow",
               [s](Builder& b) {
                 fir(b, {-2, 2, 0}, s);
                 fir(b, {3, -2.5f, 0}, 0.8f * s);
               },
               {0, 0, 0},
               4.5f * s}};
    case 3:
      return {{"BG_RockA",
               "BG_RockAShadow",
               [s](Builder& b) {
                 rock(b, {-1.5f, 0.5f, 0}, s);
                 rock(b, {1.8f, -1.2f, 0}, 0.7f * s);
               },
               {0, 0, 0},
               3 * s}};
    case 4:
      return {{"Water",
               "BG_WaterShadow",
               [s](Builder& b) {
                 // The water lies at 0.05, above the shadow disc at 0.02 and the ground at 0, so
                 // the surfaces do not share a plane. The shadow is shifted and slightly larger,
                 // which leaves part of it visible round the pond.
                 b.disc({0, 0, 0.05f}, 3.5f * s, 16, kWater);
               },
               {0.4f, -0.4f, 0},
               3.8f * s}};
    case 5:
      return {{family == 1 ? "BG_CutTree" : "BG_RockB",
               family == 1 ? "BG_CutTreeShadow" : "BG_RockBShadow",
               [s, family](Builder& b) {
                 if (family == 1) {
                   b.box({-0.7f, -0.7f, 0}, {0.7f, 0.7f, 0.8f}, kBark);
                 } else {
                   rock(b, {-4, 3, 0}, 1.5f * s);
                   rock(b, {5, -2, 0}, s);
                   tree(b, {-3, -6, 0}, s);
                 }
               },
               {0, 0, 0},
               family == 1 ? 1.2f : 6.0f * s}};
    default:
      // Index 0 ends up here and gives a tile with ground only.
      return {};
  }
}

// The root carries the ground mesh itself, with body and shadow as its children. Cache keys extend
// the tile's name, for example "BGTile1_3/ground", "BGTile1_3/0/body" and "BGTile1_3/0/shadow", so
// no two shapes collide. The lambdas may capture by reference since cached() runs them before it
// returns, if at all.
GameObject* buildTile(int family, int index, host::Transform* parent) {
  const float size = family == 1 ? kBgTile1Size : kBgTile2Size;
  const std::string key = "BGTile" + std::to_string(family) + "_" + std::to_string(index);
  GameObject* root = GameObject::create(key, parent);
  root->addComponent<host::MeshFilter>(cached(key + "/ground", [&] {
    Builder b(key + "_Ground");
    b.ground(size, family == 1 ? 3 : 6);
    return b.build();
  }));
  root->addComponent<host::MeshRenderer>(groundMaterial());
  int k = 0;
  for (const Scenery& sc : sceneryOf(family, index)) {
    const std::string sk = key + "/" + std::to_string(k++);
    part(sc.name, root,
         cached(sk + "/body",
                [&] {
                  Builder b(sc.name);
                  sc.body(b);
                  return b.build();
                }),
         groundMaterial());
    GameObject* shadow =
        part(sc.shadowName, root,
             cached(sk + "/shadow",
                    [&] {
                      Builder b(sc.shadowName);
                      b.disc(sc.shadowCentre + Vec3(0, 0, 0.02f), sc.shadowRadius, 12, kShadow);
                      return b.build();
                    }),
             shadowMaterial());
    shadow->setTag(kTagShadow);
  }
  return root;
}

// Serves both the public name lists and the registration, so the names handed out match the
// registered ones.
std::array<std::string, kBgTileTemplateCount> names(int family) {
  std::array<std::string, kBgTileTemplateCount> out;
  for (int i = 0; i < kBgTileTemplateCount; ++i)
    out[static_cast<std::size_t>(i)] = "BG/Tile" + std::to_string(family) + "_" + std::to_string(i);
  return out;
}

}  // namespace

std::array<std::string, kBgTileTemplateCount> bgTile1TemplateNames() {
  return names(1);
}
std::array<std::string, kBgTileTemplateCount> bgTile2TemplateNames() {
  return names(2);
}

void registerBackgroundTiles(host::Resources& resources) {
  for (int family = 1; family <= 2; ++family)
    for (int i = 0; i < kBgTileTemplateCount; ++i)
      resources.registerTemplate(
          names(family)[static_cast<std::size_t>(i)],
          [family, i](host::Transform* parent) { return buildTile(family, i, parent); });
}

}  // namespace skyputt
