#include "view/hud_pictures.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "host/engine.h"
#include "host/math.h"
#include "host/render/band_draw.h"
#include "host/render/components.h"
#include "host/render/shapes.h"
#include "host/render/text.h"
#include "host/ui/sprite.h"
#include "ui/code_pictures.h"

namespace skyputt {

namespace {

using host::shapes::box;
using host::shapes::circle;
using host::shapes::ring;
using host::shapes::segment;
using host::shapes::triangle;

using host::Vec2;
using host::Vec4;

// Texels per layout unit of every picture, fixed by the first engine that registers them (the
// pictures are shared by the whole process).
int gDensity = 1;

float unite(float a, float b) {
  return std::min(a, b);
}
float cut(float a, float b) {
  return std::max(a, -b);
}

// Coverage of a distance with a one-texel soft edge (distance in layout units).
float cover(float d) {
  return std::clamp(0.5f - d * static_cast<float>(gDensity), 0.0f, 1.0f);
}

using Shader = std::function<Vec4(Vec2 p, Vec2 size)>;

// A white shape with an optional dark rim of `rim` units outside it, `rimAlpha` opaque.
Shader shape(std::function<float(Vec2, Vec2)> sdf, float rim = 0, Vec4 fill = Vec4(1),
             float rimAlpha = 0.6f) {
  return [sdf = std::move(sdf), rim, fill, rimAlpha](Vec2 p, Vec2 size) {
    const float d = sdf(p, size);
    const float inside = cover(d);
    if (rim <= 0) return Vec4(fill.r, fill.g, fill.b, fill.a * inside);
    const float outer = cover(d - rim);
    const float a = std::max(inside * fill.a, outer * rimAlpha);
    const Vec4 rgb = glm::mix(Vec4(0, 0, 0, 1), fill, a > 0 ? inside * fill.a / a : 0);
    return Vec4(rgb.r, rgb.g, rgb.b, a);
  };
}

// Seven segments a to g of a digit in a w x h cell.
float sevenSegment(Vec2 p, Vec2 s, int digit) {
  static const char* kSegments[] = {"abcdef", "bc",     "abdeg", "abcdg",   "bcfg",
                                    "acdfg",  "acdefg", "abc",   "abcdefg", "abcdfg"};
  const float w = s.x, h = s.y, t = w * 0.17f, mx = w * 0.3f, my = h * 0.14f;
  const Vec2 tl(mx, h - my), tr(w - mx, h - my), ml(mx, h * 0.5f), mr(w - mx, h * 0.5f), bl(mx, my),
      br(w - mx, my);
  if (digit == 1) {
    // A lone right-hand bar reads as a letter l: a centred stem with a flag at the top instead.
    const Vec2 top(w * 0.56f, h - my), bottom(w * 0.56f, my);
    return unite(segment(p, top, bottom, t),
                 segment(p, top, Vec2(w * 0.26f, h - my - h * 0.2f), t));
  }
  float d = 1e9f;
  for (const char* c = kSegments[digit]; *c; ++c) {
    switch (*c) {
      case 'a':
        d = unite(d, segment(p, tl, tr, t));
        break;
      case 'b':
        d = unite(d, segment(p, tr, mr, t));
        break;
      case 'c':
        d = unite(d, segment(p, mr, br, t));
        break;
      case 'd':
        d = unite(d, segment(p, bl, br, t));
        break;
      case 'e':
        d = unite(d, segment(p, ml, bl, t));
        break;
      case 'f':
        d = unite(d, segment(p, tl, ml, t));
        break;
      case 'g':
        d = unite(d, segment(p, ml, mr, t));
        break;
      default:
        break;
    }
  }
  return d;
}

struct Picture {
  std::string name;
  Vec2 size;
  Shader shader;
};

// A glyph's coverage on the picture's texel grid (gDensity texels per layout unit, rows from
// the top), and the same coverage grown by the rim.
struct Coverage {
  int width = 0, height = 0;
  std::vector<float> inside, rim;
  float at(const std::vector<float>& g, Vec2 p) const {
    const int x = static_cast<int>(p.x * static_cast<float>(gDensity)),
              y = height - 1 - static_cast<int>(p.y * static_cast<float>(gDensity));
    if (x < 0 || y < 0 || x >= width || y >= height) return 0;
    return g[static_cast<std::size_t>(y) * width + x];
  }
};

// Digit `d` of the bold face, centred in a cell of `size` layout units, its height about three
// quarters of the cell; null when the face has no such glyph.
std::shared_ptr<const Coverage> fontDigit(host::FontSet& fonts, int d, Vec2 size) {
  host::TextStyle style;
  style.bold = true;
  style.size = size.y * static_cast<float>(gDensity) * 0.95f;
  const std::string text(1, static_cast<char>('0' + d));
  const host::TextLayout layout = fonts.layout(text, style);
  if (layout.glyphs.size() != 1) return nullptr;
  const host::PositionedGlyph& g = layout.glyphs[0];
  const host::GlyphImage* img = fonts.glyph(g.face, g.glyph, layout.size);
  if (!img || img->width <= 0 || img->height <= 0) return nullptr;
  auto c = std::make_shared<Coverage>();
  c->width = static_cast<int>(size.x) * gDensity;
  c->height = static_cast<int>(size.y) * gDensity;
  c->inside.assign(static_cast<std::size_t>(c->width) * c->height, 0);
  // Centred on the cell both ways.
  const int ox = (c->width - img->width) / 2, oy = (c->height - img->height) / 2;
  for (int y = 0; y < img->height; ++y)
    for (int x = 0; x < img->width; ++x) {
      const int tx = ox + x, ty = oy + y;
      if (tx < 0 || ty < 0 || tx >= c->width || ty >= c->height) continue;
      c->inside[static_cast<std::size_t>(ty) * c->width + tx] = fonts.coverage(*img, x, y) / 255.0f;
    }
  return c;
}

// The glyph in white with a dark rim `rim` layout units wide, `rimAlpha` opaque.
Shader glyphShader(std::shared_ptr<const Coverage> glyph, float rim, float rimAlpha) {
  auto c = std::make_shared<Coverage>(*glyph);
  const int r = static_cast<int>(std::lround(rim * static_cast<float>(gDensity)));
  c->rim.assign(c->inside.size(), 0);
  for (int y = 0; y < c->height; ++y)
    for (int x = 0; x < c->width; ++x) {
      float m = 0;
      for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx) {
          const int sx = x + dx, sy = y + dy;
          if (dx * dx + dy * dy > r * r || sx < 0 || sy < 0 || sx >= c->width || sy >= c->height)
            continue;
          m = std::max(m, c->inside[static_cast<std::size_t>(sy) * c->width + sx]);
        }
      c->rim[static_cast<std::size_t>(y) * c->width + x] = m;
    }
  return [c, rimAlpha](Vec2 p, Vec2) {
    const float inside = c->at(c->inside, p);
    const float a = std::max(inside, c->at(c->rim, p) * rimAlpha);
    const float white = a > 0 ? inside / a : 0;
    return Vec4(white, white, white, a);
  };
}

// Digit `d` in the bold face, or in seven segments where no font is installed. The fonts are read
// once, for all ten digits, and let go again: only the glyphs' coverage is kept.
Shader digitShader(int d) {
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  static const std::vector<std::shared_ptr<const Coverage>> glyphs = [] {
    std::vector<std::shared_ptr<const Coverage>> out(10);
    host::FontSet fonts(host::FontSet::AtlasPixels::Coverage);
    if (fonts.loadSystemFonts())
      for (int k = 0; k < 10; ++k) out[k] = fontDigit(fonts, k, {21, 30});
    return out;
  }();
  if (glyphs[d]) return glyphShader(glyphs[d], 2.0f, 0.92f);
  return shape([d](Vec2 p, Vec2 s) { return sevenSegment(p, s, d); }, 2.0f, Vec4(1), 0.92f);
}

std::vector<Picture> pictures() {
  const Vec4 panel(0.08f, 0.12f, 0.2f, 0.55f);
  auto centre = [](Vec2 s) { return s * 0.5f; };
  std::vector<Picture> out = {
      {"ui/hud/belt",
       {720, 96},
       shape([=](Vec2 p, Vec2 s) { return box(p, centre(s), s * 0.5f - Vec2(4), 20); }, 0, panel)},
      {"ui/hud/match_panel",
       {720, 150},
       shape([=](Vec2 p, Vec2 s) { return box(p, centre(s), s * 0.5f - Vec2(4), 24); }, 0, panel)},
      // Word-free labels: a course flag for the stage number, target rings for the bonus
      // counter, a ball for the putts.
      {"ui/hud/stage_label",
       {120, 40},
       shape(
           [=](Vec2 p, Vec2) {
             return unite(
                 unite(segment(p, {64, 6}, {64, 36}, 4), triangle(p, {64, 36}, {40, 29}, {64, 22})),
                 box(p, {64, 5}, {14, 2}, 2));
           },
           2)},
      {"ui/hud/holeinone_label",
       {200, 40},
       shape(
           [=](Vec2 p, Vec2 s) {
             return unite(ring(p, centre(s), 16, 3),
                          unite(ring(p, centre(s), 8, 3), circle(p, centre(s), 3)));
           },
           2)},
      {"ui/hud/putt_icon",
       {40, 40},
       shape([=](Vec2 p, Vec2 s) { return circle(p, centre(s), 13); }, 2)},
      {"ui/hud/pause",
       {80, 80},
       shape(
           [=](Vec2 p, Vec2 s) {
             return unite(ring(p, centre(s), 34, 5),
                          unite(box(p, {31, 40}, {5, 16}, 2), box(p, {49, 40}, {5, 16}, 2)));
           },
           2)},
      {"ui/hud/camera",
       {90, 90},
       shape(
           [=](Vec2 p, Vec2) {
             return cut(unite(box(p, {45, 42}, {30, 20}, 6), box(p, {45, 64}, {10, 6}, 2)),
                        circle(p, {45, 42}, 11));
           },
           2)},
      {"ui/hud/item_undo",
       {120, 120},
       shape(
           [=](Vec2 p, Vec2 s) {
             const float arc =
                 cut(ring(p, centre(s), 34, 12), triangle(p, {60, 60}, {130, 60}, {60, 130}));
             return unite(arc, triangle(p, {60, 78}, {84, 104}, {60, 116}));
           },
           3)},
      {"ui/hud/item_power",
       {120, 120},
       shape(
           [=](Vec2 p, Vec2) {
             return unite(triangle(p, {70, 108}, {36, 54}, {64, 54}),
                          triangle(p, {56, 66}, {84, 66}, {50, 12}));
           },
           3)},
      {"ui/hud/item_size",
       {120, 120},
       shape([=](Vec2 p,
                 Vec2 s) { return unite(ring(p, centre(s), 40, 6), circle(p, centre(s), 16)); },
             3)},
      {"ui/hud/count_badge",
       {48, 36},
       shape([=](Vec2 p, Vec2 s) { return box(p, centre(s), s * 0.5f - Vec2(2), 14); }, 0,
             Vec4(0.85f, 0.2f, 0.2f, 1))},
      {"ui/hud/timer_back",
       {300, 24},
       shape([=](Vec2 p, Vec2 s) { return box(p, centre(s), s * 0.5f - Vec2(1), 10); }, 0,
             Vec4(0, 0, 0, 0.5f))},
      {"ui/hud/timer_fill",
       {300, 24},
       shape([=](Vec2 p, Vec2 s) { return box(p, centre(s), s * 0.5f - Vec2(3), 8); }, 0,
             Vec4(1, 0.85f, 0.2f, 1))},
      {"ui/hud/flag_frame",
       {64, 42},
       shape([=](Vec2 p, Vec2 s) { return box(p, centre(s), s * 0.5f - Vec2(1), 4); }, 0,
             Vec4(1, 1, 1, 0.3f))},
      {"ui/hud/ready_ring", {160, 160}, shape([=](Vec2 p, Vec2 s) {
         // A dashed ring: the ring cut by four gaps.
         const Vec2 d = p - centre(s);
         const float a = std::atan2(d.y, d.x);
         const float gap = std::fabs(std::fmod(a + 6.2831853f, 1.5707963f) - 0.785398f) - 0.6f;
         return std::max(ring(p, centre(s), 66, 8), -gap * 60);
       })},
      {"ui/hud/band",
       {256, 150},
       shape([=](Vec2 p, Vec2 s) { return box(p, centre(s), s * 0.5f - Vec2(2), 70); }, 0,
             Vec4(1, 1, 1, 0.8f))},
      {"ui/hud/band_outline", {256, 170}, shape([=](Vec2 p, Vec2 s) {
         return std::fabs(box(p, centre(s), s * 0.5f - Vec2(6), 78)) - 3;
       })},
      {"ui/hud/knob", {96, 96}, shape([=](Vec2 p, Vec2 s) { return circle(p, centre(s), 40); }, 3)},
      {"ui/hud/knob_ring",
       {128, 128},
       shape([=](Vec2 p, Vec2 s) { return ring(p, centre(s), 56, 5); }, 0, Vec4(1, 1, 1, 0.25f))},
      {"ui/hud/chevron", {40, 24}, shape([=](Vec2 p, Vec2) {
         // Points back along the band, towards the ball.
         return unite(segment(p, {30, 4}, {10, 12}, 6), segment(p, {10, 12}, {30, 20}, 6));
       })},
      {"ui/hud/arrow_body",
       {64, 128},
       shape(
           [=](Vec2 p, Vec2 s) {
             return box(p, centre(s), {14, s.y * 0.5f}, 4);
           },
           2)},
      {"ui/hud/arrow_head",
       {96, 64},
       shape(
           [=](Vec2 p, Vec2) {
             return triangle(p, {8, 4}, {88, 4}, {48, 60});
           },
           2)},
      {"ui/hud/percent",
       {21, 30},
       shape(
           [=](Vec2 p, Vec2) {
             return unite(segment(p, {4, 4}, {17, 26}, 3),
                          unite(ring(p, {6, 23}, 3, 2), ring(p, {15, 7}, 3, 2)));
           },
           1)},
      {"ui/hud/tutorial_ring",
       {200, 200},
       shape([=](Vec2 p, Vec2 s) { return ring(p, centre(s), 80, 6); }, 0, Vec4(1, 1, 1, 0.7f))},
      {"ui/hud/hand",
       {80, 100},
       shape(
           [=](Vec2 p, Vec2) {
             return unite(box(p, {40, 36}, {22, 26}, 12), box(p, {28, 74}, {7, 22}, 7));
           },
           3, Vec4(1, 0.9f, 0.8f, 1))},
      {"ui/hud/tutorial_cam",
       {300, 120},
       shape([=](Vec2 p, Vec2 s) { return box(p, centre(s), s * 0.5f - Vec2(4), 24); }, 0,
             Vec4(0, 0, 0, 0.55f))},
  };
  // The digits in the interface's own bold face, so numbers read like the rest of the text;
  // seven segments only where no font is installed. A solid dark rim keeps them readable on
  // light panels too. The face is read and the glyph made when the digit is first drawn.
  for (int d = 0; d < 10; ++d) {
    struct Digit {
      std::once_flag once;
      Shader shader;
    };
    auto digit = std::make_shared<Digit>();
    out.push_back({"num_" + std::to_string(d), {21, 30}, [digit, d](Vec2 p, Vec2 s) {
                     std::call_once(digit->once, [&] { digit->shader = digitShader(d); });
                     return digit->shader(p, s);
                   }});
  }
  return out;
}

// The picture's texture, sized, without pixels yet; drawRows fills it.
host::TexturePtr blank(const Picture& pic) {
  auto tex = std::make_shared<host::Texture>();
  tex->name = pic.name;
  tex->width = static_cast<int>(std::ceil(pic.size.x)) * gDensity;
  tex->height = static_cast<int>(std::ceil(pic.size.y)) * gDensity;
  tex->repeat = false;
  tex->smooth = true;
  return tex;
}

// Texture rows [y0, y1) of the picture.
void drawRows(const Picture& pic, host::Texture& t, int y0, int y1) {
  for (int y = y0; y < y1; ++y)
    for (int x = 0; x < t.width; ++x) {
      // Texture rows run from the top; shapes are laid out with y up.
      const float d = static_cast<float>(gDensity);
      const Vec2 p((static_cast<float>(x) + 0.5f) / d,
                   (static_cast<float>(t.height - y) - 0.5f) / d);
      const Vec4 c = glm::clamp(pic.shader(p, pic.size), Vec4(0), Vec4(1));
      std::uint8_t* px = &t.rgba[(static_cast<std::size_t>(y) * t.width + x) * 4];
      for (int i = 0; i < 4; ++i) px[i] = static_cast<std::uint8_t>(std::lround(c[i] * 255));
    }
}

}  // namespace

int hudPictureDensity(int screenWidth, int screenHeight) {
  // The canvas keeps the reference's narrower side: its pixels per unit are the smaller ratio.
  const float scale = std::min(static_cast<float>(screenWidth) / kReferenceWidth,
                               static_cast<float>(screenHeight) / kReferenceHeight);
  return std::clamp(static_cast<int>(std::ceil(scale - 1e-3f)), 1, kMostDensity);
}

std::vector<std::string> generateHudPictures(host::Engine& engine) {
  static std::once_flag once;
  std::call_once(once, [&engine] {
    gDensity = hudPictureDensity(engine.screen().width(), engine.screen().height());
  });
  return registerCodePictures(
      engine, pictures,
      // The digits are drawn from the system's bold face.
      [] { return "hud pictures\n" + host::systemFontsSignature(); }, DrawnBefore::Replace, blank,
      drawRows);
}

}  // namespace skyputt
