#include "play/ball_skins.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "host/render/band_draw.h"

namespace skyputt {

namespace {

using host::Vec3;
using host::Vec4;

constexpr float kPi = 3.14159265358979f;
constexpr int kPatterns = 11;

struct Palette {
  Vec4 base, accent, detail;
};

// Three colour sets per pattern; skin i uses pattern i % 11 with set i / 11.
const Palette kPalettes[3][kPatterns] = {
    {{{1, 1, 1, 1}, {0.82f, 0.84f, 0.88f, 1}, {0.7f, 0.7f, 0.75f, 1}},
     {{1, 1, 1, 1}, {0.9f, 0.15f, 0.15f, 1}, {0.2f, 0.2f, 0.2f, 1}},
     {{0.95f, 0.3f, 0.3f, 1}, {1, 1, 1, 1}, {0.2f, 0.2f, 0.6f, 1}},
     {{1, 0.85f, 0.2f, 1}, {0.2f, 0.5f, 0.95f, 1}, {0.95f, 0.25f, 0.25f, 1}},
     {{0.2f, 0.55f, 0.95f, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}},
     {{0.15f, 0.15f, 0.18f, 1}, {1, 1, 1, 1}, {0.8f, 0.8f, 0.8f, 1}},
     {{0.35f, 0.8f, 0.35f, 1}, {1, 1, 0.6f, 1}, {0.1f, 0.4f, 0.1f, 1}},
     {{1, 0.55f, 0.15f, 1}, {1, 1, 1, 1}, {0.6f, 0.2f, 0.05f, 1}},
     {{0.1f, 0.2f, 0.55f, 1}, {1, 0.9f, 0.2f, 1}, {1, 1, 1, 1}},
     {{0.1f, 0.1f, 0.1f, 1}, {1, 1, 1, 1}, {0.1f, 0.1f, 0.1f, 1}},
     {{0.85f, 0.95f, 0.25f, 1}, {1, 1, 1, 1}, {0.6f, 0.7f, 0.1f, 1}}},
    {{{0.98f, 0.85f, 0.3f, 1}, {0.8f, 0.65f, 0.15f, 1}, {1, 0.95f, 0.6f, 1}},
     {{0.15f, 0.15f, 0.2f, 1}, {0.25f, 0.85f, 0.85f, 1}, {1, 1, 1, 1}},
     {{0.7f, 0.4f, 0.9f, 1}, {0.98f, 0.85f, 0.25f, 1}, {1, 1, 1, 1}},
     {{1, 1, 1, 1}, {0.95f, 0.45f, 0.7f, 1}, {0.45f, 0.25f, 0.55f, 1}},
     {{0.95f, 0.3f, 0.3f, 1}, {1, 1, 1, 1}, {1, 0.9f, 0.3f, 1}},
     {{0.9f, 0.15f, 0.15f, 1}, {0.15f, 0.15f, 0.15f, 1}, {1, 1, 1, 1}},
     {{0.2f, 0.2f, 0.22f, 1}, {0.98f, 0.75f, 0.1f, 1}, {1, 1, 1, 1}},
     {{0.25f, 0.85f, 0.85f, 1}, {0.1f, 0.25f, 0.85f, 1}, {1, 1, 1, 1}},
     {{0.95f, 0.95f, 1, 1}, {0.95f, 0.2f, 0.3f, 1}, {0.2f, 0.3f, 0.9f, 1}},
     {{0.9f, 0.1f, 0.1f, 1}, {1, 1, 1, 1}, {0.1f, 0.1f, 0.1f, 1}},
     {{1, 0.45f, 0.6f, 1}, {1, 1, 1, 1}, {0.7f, 0.15f, 0.35f, 1}}},
    {{{0.75f, 0.75f, 0.8f, 1}, {0.55f, 0.55f, 0.62f, 1}, {0.95f, 0.95f, 1, 1}},
     {{0.35f, 0.8f, 0.35f, 1}, {0.1f, 0.35f, 0.15f, 1}, {1, 1, 1, 1}},
     {{0.15f, 0.15f, 0.18f, 1}, {0.9f, 0.3f, 0.9f, 1}, {0.3f, 0.9f, 0.9f, 1}},
     {{0.95f, 0.3f, 0.3f, 1}, {1, 1, 1, 1}, {0.2f, 0.4f, 0.9f, 1}},
     {{0.1f, 0.1f, 0.12f, 1}, {1, 0.85f, 0.2f, 1}, {0.9f, 0.3f, 0.3f, 1}},
     {{0.2f, 0.5f, 0.95f, 1}, {0.98f, 0.85f, 0.2f, 1}, {1, 1, 1, 1}},
     {{0.6f, 0.35f, 0.2f, 1}, {0.95f, 0.8f, 0.55f, 1}, {0.3f, 0.15f, 0.05f, 1}},
     {{0.1f, 0.1f, 0.12f, 1}, {0.35f, 0.95f, 0.35f, 1}, {1, 1, 1, 1}},
     {{0.45f, 0.1f, 0.55f, 1}, {0.98f, 0.85f, 0.25f, 1}, {1, 1, 1, 1}},
     {{0.1f, 0.25f, 0.85f, 1}, {1, 1, 1, 1}, {0.1f, 0.1f, 0.1f, 1}},
     {{0.2f, 0.75f, 0.95f, 1}, {0.95f, 0.95f, 1, 1}, {0.1f, 0.35f, 0.6f, 1}}},
};

float smoothEdge(float d, float width) {
  return std::clamp(0.5f - d / width, 0.0f, 1.0f);
}

// Points spread evenly over the sphere (golden-angle spiral).
Vec3 spherePoint(int i, int n) {
  const float y = 1 - 2 * (static_cast<float>(i) + 0.5f) / static_cast<float>(n);
  const float r = std::sqrt(std::max(0.0f, 1 - y * y));
  const float a = static_cast<float>(i) * 2.39996323f;
  return Vec3(r * std::cos(a), y, r * std::sin(a));
}

// Angle between two unit vectors from the straight-line distance c between their tips:
// 2 asin(c / 2) by its series, close to a thousandth of a radian up to a right angle, with no
// trigonometry per pixel.
float angleFromChord(float c) {
  const float c2 = c * c;
  return c * (1 + c2 * (1.0f / 24 + c2 * (3.0f / 640)));
}
float angleBetween(float cosine) {
  return angleFromChord(std::sqrt(std::max(0.0f, 2 - 2 * cosine)));
}

// The n spread points, worked out once per count (skins are drawn one at a time).
const std::vector<Vec3>& spreadPoints(int n) {
  static std::map<int, std::vector<Vec3>> byCount;
  std::vector<Vec3>& pts = byCount[n];
  if (pts.empty())
    for (int i = 0; i < n; ++i) pts.push_back(spherePoint(i, n));
  return pts;
}

// Angular distance on the unit sphere to the nearest of n spread points.
float nearestSpread(const Vec3& p, int n) {
  float best = -1;
  for (const Vec3& q : spreadPoints(n)) best = std::max(best, glm::dot(p, q));
  return angleBetween(best);
}

// Five-pointed star distance in the plane (negative inside), radius about 1.
float star(float x, float y) {
  const float a = std::atan2(x, y);
  const float r = std::sqrt(x * x + y * y);
  const float seg = 2 * kPi / 5;
  const float t = std::fabs(std::fmod(a + seg * 10 + seg / 2, seg) - seg / 2) / (seg / 2);
  const float edge = 0.45f + 0.55f * (1 - t);  // inner 0.45 at the notches, 1 at the points
  return r - edge;
}

// Colour of pattern `kind` at longitude u (0..1), latitude v (0 top .. 1 bottom), sphere point p.
Vec4 shade(int kind, int variant, const Palette& c, float u, float v, const Vec3& p) {
  const float aa = 0.02f;
  const float var = static_cast<float>(variant);
  switch (kind) {
    case 0: {  // dimples
      const int n = 260 - 80 * variant;
      const float d = nearestSpread(p, n);
      const float dim = smoothEdge(d - (0.06f + 0.02f * var), aa * 2);
      return glm::mix(c.base, c.accent, dim * 0.9f);
    }
    case 1: {  // equator band with thin edges
      const float y = std::fabs(p.y);
      const float w = 0.2f + 0.15f * var;
      Vec4 col = glm::mix(c.base, c.accent, smoothEdge(y - w, aa));
      return glm::mix(col, c.detail, smoothEdge(std::fabs(y - w - 0.04f) - 0.03f, aa));
    }
    case 2: {  // hemispheres with a ring between
      // The split tilts more with each variant.
      const float tilt = 0.5f * var;
      const float s = p.y * std::cos(tilt) + p.x * std::sin(tilt);
      Vec4 col = s > 0 ? c.base : c.accent;
      return glm::mix(col, c.detail, smoothEdge(std::fabs(s) - 0.07f, aa));
    }
    case 3: {  // beach ball wedges
      const int w = static_cast<int>(std::floor(u * static_cast<float>(6 + 3 * variant))) % 3;
      Vec4 col = w == 0 ? c.base : w == 1 ? c.accent : c.detail;
      return glm::mix(col, Vec4(1), smoothEdge(std::fabs(p.y) - 0.93f, -aa));
    }
    case 4: {  // polka dots
      static const int kDots[3] = {18, 40, 8};
      static const float kRadius[3] = {0.28f, 0.18f, 0.45f};
      const float d = nearestSpread(p, kDots[variant]);
      return glm::mix(c.base, c.accent, smoothEdge(d - kRadius[variant], aa * 2));
    }
    case 5: {  // checks
      const float cells = static_cast<float>(4 << variant);
      const int a = static_cast<int>(std::floor(u * cells * 2)),
                b = static_cast<int>(std::floor(v * cells));
      return (a + b) % 2 ? c.base : c.accent;
    }
    case 6: {  // zigzag bands
      const float z = std::fabs(std::fmod(u * (8 + 4 * var), 1.0f) - 0.5f) * (0.3f - 0.08f * var);
      const float band = std::fmod(v + z + 10, 0.25f);
      return band < 0.11f ? c.accent : (band < 0.14f ? c.detail : c.base);
    }
    case 7: {  // spiral stripes
      const float s = std::fmod(u * (3 + 2 * var) + v * (2 - 3 * var) + 10, 1.0f);
      return s < 0.4f ? c.accent : (s < 0.5f ? c.detail : c.base);
    }
    case 8: {  // stars: two (front, back), four (and sides) or six (and poles)
      Vec4 col = c.base;
      const float r = 0.55f - 0.12f * var;
      struct Face {
        float depth, x, y;
      };
      const Face faces[6] = {{p.z, p.x, p.y},  {-p.z, -p.x, p.y}, {p.x, -p.z, p.y},
                             {-p.x, p.z, p.y}, {p.y, p.x, -p.z},  {-p.y, p.x, p.z}};
      for (int f = 0; f < 2 + 2 * variant; ++f) {
        if (faces[f].depth <= 0.2f) continue;
        col = glm::mix(col, c.accent, smoothEdge(star(faces[f].x / r, faces[f].y / r), 0.06f));
      }
      return col;
    }
    case 9: {  // numbered-ball ring: a white disc with a dark ring on two sides
      Vec4 col = c.base;
      const float d = angleBetween(std::fabs(p.z));
      const float r = 0.5f + 0.2f * var;
      col = glm::mix(col, c.accent, smoothEdge(d - r, aa * 2));
      col = glm::mix(col, c.detail, smoothEdge(std::fabs(d - r * 0.4f) - 0.05f, aa * 2));
      return col;
    }
    default: {  // tennis seam: a curve winding round the ball
      const float seam =
          (0.55f - 0.15f * var) * std::sin(u * static_cast<float>(4 + 2 * variant) * kPi);
      const float d = std::fabs(p.y - seam * std::sqrt(std::max(0.0f, 1 - p.y * p.y)));
      Vec4 col = glm::mix(c.base, c.accent, smoothEdge(d - 0.06f, aa));
      return glm::mix(col, c.detail, smoothEdge(std::fabs(d - 0.1f) - 0.015f, aa));
    }
  }
}

}  // namespace

namespace {

// Draws skin `index` into all of `t`.
void drawSkin(int index, host::Texture& t) {
  const int width = t.width, height = t.height;
  const int kind = index % kPatterns;
  const Palette& pal = kPalettes[index / kPatterns][kind];
  t.rgba.assign(static_cast<std::size_t>(width) * height * 4, 0);
  // Longitudes repeat on every row: their sines and cosines are worked out once.
  std::vector<float> cosTh(static_cast<std::size_t>(width)), sinTh(static_cast<std::size_t>(width));
  for (int x = 0; x < width; ++x) {
    const float th = (static_cast<float>(x) + 0.5f) / static_cast<float>(width) * 2 * kPi;
    cosTh[x] = std::cos(th);
    sinTh[x] = std::sin(th);
  }
  for (int y = 0; y < height; ++y) {
    const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(height);
    const float phi = v * kPi;
    const float sinPhi = std::sin(phi), cosPhi = std::cos(phi);
    for (int x = 0; x < width; ++x) {
      const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(width);
      const Vec3 p(sinPhi * cosTh[x], cosPhi, sinPhi * sinTh[x]);
      const Vec4 col = glm::clamp(shade(kind, index / kPatterns, pal, u, v, p), Vec4(0), Vec4(1));
      std::uint8_t* px = &t.rgba[(static_cast<std::size_t>(y) * width + x) * 4];
      for (int k = 0; k < 4; ++k) px[k] = static_cast<std::uint8_t>(std::lround(col[k] * 255));
    }
  }
  host::countPictureMade();
}

}  // namespace

host::TexturePtr makeBallSkinTexture(int index, int width, int height) {
  index = ((index % kBallSkinPictures) + kBallSkinPictures) % kBallSkinPictures;
  // Made once per process and shared: every game scene asks for all of them. The pixels are
  // drawn the first time something needs them (a renderer showing the skin).
  static std::mutex mutex;
  static std::map<std::tuple<int, int, int>, host::TexturePtr> cache;
  std::lock_guard<std::mutex> lock(mutex);
  host::TexturePtr& cached = cache[{index, width, height}];
  if (cached) return cached;
  auto t = std::make_shared<host::Texture>();
  t->name = "BallSkin/" + std::to_string(index);
  t->width = width;
  t->height = height;
  t->remake = [index](host::Texture& tex) {
    static std::mutex drawing;
    std::lock_guard<std::mutex> lock(drawing);
    if (tex.valid()) return;
    // Drawn by an earlier run and kept, or drawn now and kept.
    const std::string recipe = host::pictureRecipe("ball skins", tex.name, tex.width, tex.height);
    if (host::loadCachedPixels(recipe, tex)) return;
    drawSkin(index, tex);
    host::storeCachedPixels(recipe, tex);
  };
  cached = t;
  return t;
}

}  // namespace skyputt
