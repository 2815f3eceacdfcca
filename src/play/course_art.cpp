/*
 * Generates the course's textures and ground meshes from formulas, with no image files.
 * makeCourseTexture() hands out shared texture objects whose pixels are filled in later, by a
 * remake callback that first tries the pixel cache and otherwise runs a painter for each pixel.
 * The painters build on one seeded hash, so a given name and size give the same picture on every
 * run. registerCourseLooks() attaches the textures to materials, and buildCourseGround() places
 * the plane and the hills under the course.
 */
#include "play/course_art.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "course/map_tools.h"
#include "host/object.h"
#include "host/render/band_draw.h"

namespace skyputt {

namespace {

using host::Vec2;
using host::Vec3;
using host::Vec4;

constexpr float kPi = 3.14159265358979f;

// Mixes cell and seed in unsigned arithmetic, where overflow wraps by definition and negative
// coordinates convert predictably.
std::uint32_t hash(int x, int y, std::uint32_t seed) {
  std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u +
                    static_cast<std::uint32_t>(y) * 668265263u + seed * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return h ^ (h >> 16);
}
float hash01(int x, int y, std::uint32_t seed) {
  // Keeps the low 24 bits, which a float holds exactly, so the result runs from 0 to 1 with both
  // ends included.
  return static_cast<float>(hash(x, y, seed) & 0xffffff) / 16777215.0f;
}

// Value noise that tiles every `period` cells.
float noise(float x, float y, int period, std::uint32_t seed) {
  const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
  const float fx = x - static_cast<float>(x0), fy = y - static_cast<float>(y0);
  // The double modulo also wraps negative cells: with period 8, cell -1 becomes 7 and cell 8
  // becomes 0, so opposite edges of the tile share their values.
  auto at = [&](int i, int j) {
    return hash01(((i % period) + period) % period, ((j % period) + period) % period, seed);
  };
  // Smoothed weights are flat at both ends of a cell, which hides the grid lines; 0.25 becomes
  // 0.156.
  const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
  const float a = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * sx;
  const float b = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * sx;
  return a + (b - a) * sy;
}
// Tiling fractal noise over u, v in 0..1.
float fbm(Vec2 uv, int base, std::uint32_t seed, int octaves = 4) {
  // Each octave doubles the cells and halves the strength. Four octaves weigh 0.5 + 0.25 + 0.125 +
  // 0.0625 = 0.9375, and dividing by that sum brings the result back to 0..1. Whole periods keep
  // every octave tiling.
  float sum = 0, amp = 0.5f, norm = 0;
  int period = base;
  for (int o = 0; o < octaves; ++o) {
    sum += amp * noise(uv.x * static_cast<float>(period), uv.y * static_cast<float>(period), period,
                       seed + static_cast<std::uint32_t>(o));
    norm += amp;
    amp *= 0.5f;
    period *= 2;
  }
  return sum / norm;
}

using Painter = std::function<Vec4(Vec2 uv)>;

// A square texture painted by `f`, the first time its pixels are needed.
host::TexturePtr paint(std::string name, int size, const Painter& f) {
  auto t = std::make_shared<host::Texture>();
  t->name = std::move(name);
  t->width = t->height = size;
  // The painter is captured by value because this runs long after paint() has returned.
  t->remake = [f](host::Texture& tex) {
    // Engines on other threads share the texture: one of them draws it.
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    // Checked under the lock, so a thread that waited while another drew this texture finds it
    // done and leaves.
    if (tex.valid()) return;
    // Drawn by an earlier run and kept, or drawn now and kept.
    const std::string recipe = host::pictureRecipe("course art", tex.name, tex.width, tex.height);
    if (host::loadCachedPixels(recipe, tex)) return;
    const int n = tex.width;
    tex.rgba.assign(static_cast<std::size_t>(n) * n * 4, 0);
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        // Samples at pixel centres: at size 128, u runs from 0.0039 to 0.9961. It never reaches 1,
        // so a painter that cuts the tile into 4 boards gets indices 0 to 3.
        const Vec2 uv((static_cast<float>(x) + 0.5f) / static_cast<float>(n),
                      (static_cast<float>(y) + 0.5f) / static_cast<float>(n));
        // Colours may leave 0..1, and a byte would wrap: sand's red can reach 0.96 * 1.05 = 1.008,
        // or 257, which would be stored as 1.
        const Vec4 c = glm::clamp(f(uv), Vec4(0), Vec4(1));
        std::uint8_t* p = &tex.rgba[(static_cast<std::size_t>(y) * n + x) * 4];
        for (int k = 0; k < 4; ++k) p[k] = static_cast<std::uint8_t>(std::lround(c[k] * 255));
      }
    // Reached only when the pixels were really painted; a cache hit has returned above.
    host::countPictureMade();
    host::storeCachedPixels(recipe, tex);
  };
  return t;
}

// Clamps the weight, which lets the painters pass sums or ratios well outside 0..1.
Vec4 mix(Vec4 a, Vec4 b, float t) {
  return glm::mix(a, b, std::clamp(t, 0.0f, 1.0f));
}

// Mown grass: two-tone stripes with fine noise.
Vec4 grass(Vec2 uv, Vec4 light, Vec4 dark, std::uint32_t seed) {
  // Gives four equal bands across the tile, alternating light and dark, so the right edge meets
  // the left in the proper order.
  const float stripe = std::fmod(uv.x * 2, 1.0f) < 0.5f ? 0.0f : 1.0f;
  const float n = fbm(uv, 8, seed);
  // One random value for each 1/128 of the tile, which is one per pixel at the default size.
  const float blade = hash01(static_cast<int>(uv.x * 128), static_cast<int>(uv.y * 128), seed + 9);
  return mix(light, dark, stripe * 0.5f + (n - 0.5f) * 0.6f + (blade - 0.5f) * 0.15f);
}

// Running-bond bricks of `rows` rows.
Vec4 bricks(Vec2 uv, int rows, Vec4 brick, Vec4 mortar, std::uint32_t seed) {
  // Bricks are twice as wide as they are high: 6 rows give 3 bricks across. The row count must be
  // even, so that a whole number fits across and the shifted last row meets an unshifted first
  // one.
  const float y = uv.y * static_cast<float>(rows);
  const int row = static_cast<int>(y);
  const float x = uv.x * static_cast<float>(rows) / 2 + (row % 2 ? 0.5f : 0.0f);
  const float fx = x - std::floor(x), fy = y - std::floor(y);
  const float edge = std::min({fx, 1 - fx, (fy)*2, (1 - fy) * 2});
  // One value per brick, for a brightness between 0.85 and 1.15 that sets neighbours apart.
  const float shade = 0.85f + 0.3f * hash01(static_cast<int>(std::floor(x)), row, seed);
  const Vec4 b = brick * shade * (0.9f + 0.2f * fbm(uv, 8, seed));
  // The ratio is 0 on a joint and passes 1 at 0.06 from it, where the clamp in mix() leaves pure
  // brick. Alpha is set to 1 because the shading scaled it with the colour.
  return mix(mortar, Vec4(b.r, b.g, b.b, 1), edge / 0.06f);
}

// Planks along u with grain.
Vec4 planks(Vec2 uv, Vec4 wood, std::uint32_t seed) {
  // Cuts the tile into four boards, 0 to 3. The board number also goes into the noise seed, so the
  // grain breaks off at each joint instead of running across it.
  const int board = static_cast<int>(uv.y * 4);
  const float fy = uv.y * 4 - static_cast<float>(board);
  const float grain =
      0.5f + 0.5f * std::sin((uv.x * 3 + fbm(uv, 4, seed + static_cast<std::uint32_t>(board)) * 2) *
                             2 * kPi * 3);
  const float tone = 0.85f + 0.25f * hash01(board, 0, seed);
  Vec4 c = wood * tone * (0.88f + 0.14f * grain);
  c.a = 1;
  // Darkens to 0.55 of the colour at a joint and fades to the full tone over 5% of the board's
  // width.
  return mix(c * 0.55f, c, std::min(fy, 1 - fy) / 0.05f);
}

// Ice: pale blue with frosty noise and thin cracks.
Vec4 ice(Vec2 uv, std::uint32_t seed) {
  const float n = fbm(uv, 4, seed, 5);
  // Noise crosses 0.5 along thin winding lines. Where it lies within 0.015 of that value the
  // colour turns towards white, which draws the cracks.
  const float crack = std::fabs(fbm(uv, 3, seed + 21, 4) - 0.5f);
  Vec4 c = mix(Vec4(0.72f, 0.88f, 0.98f, 1), Vec4(0.93f, 0.98f, 1, 1), n);
  return mix(Vec4(1, 1, 1, 1), c, crack / 0.015f);
}

// Dust: warm sand with grains and soft ripples.
Vec4 dust(Vec2 uv, std::uint32_t seed) {
  const float n = fbm(uv, 4, seed, 5);
  // Six whole waves fit down the tile, so the ripples join at the edges; the tiling noise bends
  // them without breaking that.
  const float ripple = 0.5f + 0.5f * std::sin((uv.y * 6 + n * 0.8f) * 2 * kPi);
  const float grain = hash01(static_cast<int>(uv.x * 128), static_cast<int>(uv.y * 128), seed + 3);
  return mix(Vec4(0.82f, 0.66f, 0.42f, 1), Vec4(0.96f, 0.84f, 0.6f, 1),
             n * 0.7f + ripple * 0.2f + grain * 0.15f);
}

Vec4 snow(Vec2 uv, std::uint32_t seed) {
  const float n = fbm(uv, 4, seed, 5);
  // Two whole waves across the tile, shifted by the noise, keep the drifts seamless.
  const float drift = 0.5f + 0.5f * std::sin((uv.x * 2 + n) * 2 * kPi);
  return mix(Vec4(0.6f, 0.68f, 0.82f, 1), Vec4(0.97f, 0.98f, 1, 1), n * 0.8f + drift * 0.3f);
}

Vec4 rough(Vec2 uv, Vec4 a, Vec4 b, std::uint32_t seed) {
  return mix(a, b, fbm(uv, 4, seed, 5));
}

}  // namespace

namespace {
// Declared ahead because makeCourseTexture() calls it before its body appears.
host::TexturePtr drawCourseTexture(const std::string& n, int size);
}

// Made once per process and shared: every game scene asks for the same pictures (each is drawn
// the first time something shows it).
host::TexturePtr makeCourseTexture(std::string_view name, int size) {
  static std::mutex mutex;
  static std::map<std::pair<std::string, int>, host::TexturePtr> cache;
  std::lock_guard<std::mutex> lock(mutex);
  // The size is part of the key, so one name can exist at several sizes. An unknown name leaves a
  // null entry, which is returned as null and looked up again next time.
  host::TexturePtr& t = cache[{std::string(name), size}];
  // Holding the lock here costs little: this only sets up the texture object, and its pixels are
  // painted later under the separate mutex in paint().
  if (!t) t = drawCourseTexture(std::string(name), size);
  return t;
}

namespace {
host::TexturePtr drawCourseTexture(const std::string& n, int size) {
  // This name goes into the pixel cache's recipe, so it must stay different for each picture.
  const std::string tex = "CourseArt/" + n;
  if (n == "floor")
    return paint(tex, size, [](Vec2 uv) {
      return grass(uv, Vec4(0.42f, 0.74f, 0.36f, 1), Vec4(0.3f, 0.6f, 0.27f, 1), 1);
    });
  if (n == "wall")
    return paint(tex, size, [](Vec2 uv) {
      return bricks(uv, 6, Vec4(0.9f, 0.84f, 0.72f, 1), Vec4(0.62f, 0.58f, 0.5f, 1), 2);
    });
  if (n == "block")
    return paint(tex, size, [](Vec2 uv) {
      return bricks(uv, 4, Vec4(0.76f, 0.54f, 0.34f, 1), Vec4(0.45f, 0.32f, 0.2f, 1), 3);
    });
  if (n == "wood")
    return paint(tex, size, [](Vec2 uv) { return planks(uv, Vec4(0.62f, 0.43f, 0.24f, 1), 4); });
  if (n == "moving")
    return paint(tex, size, [](Vec2 uv) {
      // Diagonal stripes: moving one whole tile in u or v adds 4 to the sum, so the pattern
      // repeats exactly.
      const float s = std::fmod(uv.x * 4 + uv.y * 4, 1.0f) < 0.5f ? 1.0f : 0.0f;
      return mix(Vec4(0.5f, 0.6f, 0.92f, 1), Vec4(0.38f, 0.46f, 0.8f, 1),
                 s * 0.7f + fbm(uv, 4, 5) * 0.3f);
    });
  if (n == "sand")
    return paint(tex, size, [](Vec2 uv) { return dust(uv, 6) * Vec4(1.05f, 1.05f, 1.0f, 1); });
  if (n == "ice") return paint(tex, size, [](Vec2 uv) { return ice(uv, 7); });
  if (n == "dust") return paint(tex, size, [](Vec2 uv) { return dust(uv, 8); });
  if (n == "plane/basic")
    return paint(tex, size, [](Vec2 uv) {
      return grass(uv, Vec4(0.25f, 0.5f, 0.27f, 1), Vec4(0.19f, 0.41f, 0.23f, 1), 11);
    });
  if (n == "plane/ice") return paint(tex, size, [](Vec2 uv) { return snow(uv, 12); });
  if (n == "plane/dust")  // redder and darker than the sand of the course
    return paint(tex, size, [](Vec2 uv) { return dust(uv, 13) * Vec4(0.78f, 0.62f, 0.52f, 1); });
  if (n == "terrain/basic")
    return paint(tex, size, [](Vec2 uv) {
      return rough(uv, Vec4(0.25f, 0.48f, 0.22f, 1), Vec4(0.42f, 0.6f, 0.3f, 1), 14);
    });
  if (n == "terrain/ice")
    return paint(tex, size, [](Vec2 uv) {
      return rough(uv, Vec4(0.7f, 0.78f, 0.88f, 1), Vec4(0.95f, 0.97f, 1, 1), 15);
    });
  if (n == "terrain/dust")
    return paint(tex, size, [](Vec2 uv) {
      return rough(uv, Vec4(0.7f, 0.5f, 0.32f, 1), Vec4(0.88f, 0.72f, 0.5f, 1), 16);
    });
  return nullptr;
}
}  // namespace

void registerCourseLooks() {
  // Works on the registry that is current at the time of the call, so the engine meant to have the
  // looks must be current first.
  auto& reg = host::MaterialRegistry::current();
  struct Look {
    const char* material;
    const char* texture;
    host::BlendMode blend;
  };
  static const Look kLooks[] = {
      {"Course/Floor", "floor", host::BlendMode::Opaque},
      {"Course/Wall", "wall", host::BlendMode::Opaque},
      {"Course/Block", "block", host::BlendMode::Opaque},
      {"Course/Wood", "wood", host::BlendMode::Opaque},
      {"Course/Moving", "moving", host::BlendMode::Opaque},
      {"Course/Sand", "sand", host::BlendMode::Opaque},
      {"Course/Basic", "floor", host::BlendMode::Opaque},
      {"Course/Ice", "ice", host::BlendMode::Opaque},
      {"Course/Dust", "dust", host::BlendMode::Opaque},
      {"Course/Basic/Alpha", "floor", host::BlendMode::Transparent},
      {"Course/Ice/Alpha", "ice", host::BlendMode::Transparent},
      {"Course/Dust/Alpha", "dust", host::BlendMode::Transparent},
  };
  for (const Look& l : kLooks) {
    // The blend mode in the table applies only to materials created here; one already registered
    // keeps its own.
    host::MaterialPtr m = reg.find(l.material);
    if (!m) {
      m = host::Material::create(l.material);
      m->blendMode = l.blend;
      reg.add(m);
    } else {
      // The texture carries the colour; keep only the alpha of a tinted material.
      m->color = Vec4(1, 1, 1, m->color.a);
    }
    // The texture is shared, so an opaque look and its Alpha twin show the same pixels.
    m->texture = makeCourseTexture(l.texture);
  }
}

namespace {

// A flat square of 10 x 10 units facing up, its texture once across (tiling comes from the
// background record).
host::MeshPtr planeMesh() {
  auto m = std::make_shared<host::Mesh>();
  m->name = "GroundPlane";
  m->vertices = {{-5, 0, -5}, {-5, 0, 5}, {5, 0, 5}, {5, 0, -5}};
  m->normals.assign(4, Vec3(0, 1, 0));
  m->uvs = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  // The corners are ordered so that the cross product of each triangle's edges points up, matching
  // the normals above.
  m->submeshes = {{0, 1, 2, 0, 2, 3}};
  return m;
}

// A wide ring of rolling hills rising away from the plane's edge, 1 unit across at scale 1.
host::MeshPtr terrainMesh() {
  auto m = std::make_shared<host::Mesh>();
  m->name = "GroundTerrain";
  // Makes 13 rings of 65 vertices. The last vertex of a ring repeats the position of the first, so
  // the index loop can use a + 1 without wrapping.
  constexpr int kAround = 64, kOut = 12;
  for (int r = 0; r <= kOut; ++r) {
    const float t = static_cast<float>(r) / kOut;
    const float radius = 0.3f + 0.7f * t;
    for (int a = 0; a <= kAround; ++a) {
      const float ang = static_cast<float>(a) / kAround * 2 * kPi;
      // The factor t * t is 0 on the inner ring, so the ground starts flat there and steepens
      // outwards. The sines make 5 and 13 whole turns, so heights agree where the ring closes.
      const float hill =
          t * t * (0.06f + 0.05f * std::sin(ang * 5) + 0.03f * std::sin(ang * 13 + 1.3f));
      const Vec3 p(std::cos(ang) * radius, hill, std::sin(ang) * radius);
      m->vertices.push_back(p);
      // Projects the texture straight down, so it is not squeezed towards the inner ring.
      m->uvs.emplace_back(p.x + 0.5f, p.z + 0.5f);
    }
  }
  m->submeshes.emplace_back();
  auto& idx = m->submeshes.back();
  const auto w = static_cast<std::uint32_t>(kAround + 1);
  for (std::uint32_t r = 0; r < static_cast<std::uint32_t>(kOut); ++r)
    for (std::uint32_t a = 0; a < static_cast<std::uint32_t>(kAround); ++a) {
      // The four corners of one cell: i0 and i1 on the inner ring, i2 and i3 on the next one out.
      // Both triangles wind the same way, facing up.
      const std::uint32_t i0 = r * w + a, i1 = i0 + 1, i2 = i0 + w, i3 = i2 + 1;
      idx.insert(idx.end(), {i0, i1, i2, i1, i3, i2});
    }
  // Needs the finished index list, since normals are worked out from the triangles.
  m->recalculateNormals();
  return m;
}

host::GameObject* groundObject(const char* name, host::MeshPtr mesh, const host::TexturePtr& tex,
                               Vec3 position, Vec3 scale, Vec2 tiling) {
  host::GameObject* o = host::GameObject::create(name);
  o->addComponent<host::MeshFilter>(std::move(mesh));
  // Each ground object gets a material of its own, so its tiling does not affect others that use
  // the same texture.
  auto mat = host::Material::create(std::string("Ground/") + name);
  mat->texture = tex;
  mat->textureScale = tiling;
  auto* r = o->addComponent<host::MeshRenderer>(mat);
  r->castShadows = false;
  o->transform().setPosition(position);
  o->transform().setLocalScale(scale);
  return o;
}

}  // namespace

void buildCourseGround(MapTools& mapTools) {
  // The member with B holds the basic look, the one with C dust, and the one without a letter ice;
  // the same goes for the three below.
  mapTools._textureBPlanBg = makeCourseTexture("plane/basic");
  mapTools._texturePlanBg = makeCourseTexture("plane/ice");
  mapTools._textureCPlanBg = makeCourseTexture("plane/dust");
  mapTools._textureBRoundingBg = makeCourseTexture("terrain/basic");
  mapTools._textureRoundingBg = makeCourseTexture("terrain/ice");
  mapTools._textureCRoundingBg = makeCourseTexture("terrain/dust");
  // Well below the course, so it reads as ground far beneath the floating pieces.
  host::GameObject* plane = groundObject("Plane", planeMesh(), mapTools._textureBPlanBg,
                                         Vec3(0, -40, 0), Vec3(120, 1, 120), Vec2(80, 80));
  // At this scale the inner ring has a radius of 540, inside the plane's half width of 600. Lying
  // one unit lower, its edge is tucked beneath the plane and no gap shows. The texture repeats
  // every 1800 / 60 = 30 units.
  host::GameObject* terrain =
      groundObject("testterrain", terrainMesh(), mapTools._textureBRoundingBg, Vec3(0, -41, 0),
                   Vec3(1800, 1800, 1800), Vec2(60, 60));
  // Both objects start out with the basic textures; these references give mapTools access to them
  // afterwards.
  mapTools._planBg = host::Ref<host::GameObject>(plane);
  mapTools._roundingBg = host::Ref<host::GameObject>(terrain);
}

}  // namespace skyputt
