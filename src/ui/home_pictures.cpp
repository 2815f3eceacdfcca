/*
 * Describes pictures as stacks of signed-distance shapes and turns them into sprite textures.
 * pictures() builds the descriptions, and generateHomePictures hands them to registerCodePictures
 * with blank, which sizes a texture, and drawRows, which later fills its rows by evaluating the
 * layers at each pixel centre. Shapes use the picture's own units with y up, and a distance is
 * negative inside. The descriptions are built once per process, so the ball skin source has to be
 * installed before the first generateHomePictures call for its balls to be included.
 */
#include "ui/home_pictures.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "host/engine.h"
#include "host/math.h"
#include "host/render/band_draw.h"
#include "host/render/components.h"
#include "host/render/shapes.h"
#include "host/ui/sprite.h"
#include "ui/code_pictures.h"

namespace skyputt {

namespace {

// Holds one source per thread and starts out empty, so pictures() tests it before calling it.
std::function<std::vector<host::MaterialPtr>()>& ballSkinSource() {
  thread_local std::function<std::vector<host::MaterialPtr>()> source;
  return source;
}

using host::shapes::box;
using host::shapes::circle;
using host::shapes::ring;
using host::shapes::segment;
using host::shapes::triangle;

using host::Vec2;
using host::Vec4;

constexpr float kPi = 3.14159265f;

// A five-pointed star of outer radius r: the union of its five triangles' kites.
float star(Vec2 p, Vec2 c, float r) {
  // Far from the star its bounding circle is close enough.
  const float bound = glm::length(p - c) - r;
  // The bounding circle's distance is never more than the star's own, so beyond 2 units cover()
  // gives 0 either way and the ten triangle tests are saved.
  if (bound > 2) return bound;
  const float inner = r * 0.45f;
  float d = 1e9f;
  for (int i = 0; i < 5; ++i) {
    // The first tip points straight up at 90 degrees and the others follow in steps of 72. The
    // notches lie 36 degrees to either side of a tip at 0.45 of the radius, and two triangles
    // joined along the line from centre to tip make one arm.
    const float a = kPi / 2 + i * 2 * kPi / 5;
    const Vec2 tip = c + r * Vec2(std::cos(a), std::sin(a));
    const Vec2 l = c + inner * Vec2(std::cos(a - kPi / 5), std::sin(a - kPi / 5));
    const Vec2 rr = c + inner * Vec2(std::cos(a + kPi / 5), std::sin(a + kPi / 5));
    d = std::min({d, triangle(p, tip, l, c), triangle(p, tip, rr, c)});
  }
  return d;
}
// With distances negative inside, the smaller one is negative wherever either shape covers the
// point.
float unite(float a, float b) {
  return std::min(a, b);
}
// Negating b turns it inside out, so the result is negative just where a covers the point and b
// does not. In the middle of the gear below, a is -28 and the hole is -9, giving max(-28, 9) = 9,
// which is outside.
float cut(float a, float b) {
  return std::max(a, -b);
}

// Turns a distance into the share of a pixel that is covered, fading over one pixel width across
// the edge. With px = 0.5, a distance of 0 gives 0.5, 0.1 gives 0.3, and 0.25 or more gives 0.
float cover(float d, float px) {
  return std::clamp(0.5f - d / px, 0.0f, 1.0f);
}

// Layers painted in order over transparent: each a shape and its colour.
struct Layer {
  // Signed distance in picture units, not texture pixels. The function is called after the code
  // that built it has returned, so it must capture by value.
  std::function<float(Vec2)> sdf;
  Vec4 colour;
};

struct Picture {
  std::string name;
  Vec2 size;
  std::vector<Layer> layers;
  Vec4 border{0};  // nine-slice borders (left, bottom, right, top)
  int oversample = 2;
  // Paints under the layers when set (for pictures whose colour varies per point).
  std::function<Vec4(Vec2)> paint;
  // Runs before the picture is drawn (to make the pixels `paint` reads).
  std::function<void()> prepare;
};

// Source-over blending with colours that are not premultiplied by alpha. Dividing by the resulting
// alpha keeps soft edges in their full colour: white at alpha 0.5 over transparent stays white at
// 0.5 instead of turning grey. The test for zero alpha avoids dividing by 0.
Vec4 over(Vec4 dst, Vec4 src) {
  const float a = src.a + dst.a * (1 - src.a);
  if (a <= 0) return Vec4(0);
  const Vec4 rgb = (src * src.a + dst * dst.a * (1 - src.a)) / a;
  return Vec4(rgb.r, rgb.g, rgb.b, a);
}

// The picture's texture, sized, without pixels yet; drawRows fills it.
host::TexturePtr blank(const Picture& pic) {
  auto tex = std::make_shared<host::Texture>();
  tex->name = pic.name;
  const int os = pic.oversample;
  // Size is rounded up before scaling, so the texture has a whole number of pixels per unit: 44
  // units at oversample 2 make 88 pixels. The sprite keeps its size in units.
  tex->width = static_cast<int>(std::ceil(pic.size.x)) * os;
  tex->height = static_cast<int>(std::ceil(pic.size.y)) * os;
  tex->repeat = false;
  tex->smooth = true;
  return tex;
}

// Texture rows [y0, y1) of the picture.
void drawRows(const Picture& pic, host::Texture& t, int y0, int y1) {
  // Writes by index and does not resize, so t.rgba must already hold width * height * 4 bytes. A
  // row depends on the picture alone and not on other rows, so bands can be drawn separately.
  const host::Texture* tex = &t;
  const int os = pic.oversample;
  const float px = 1.0f / os;
  for (int y = y0; y < y1; ++y)
    for (int x = 0; x < tex->width; ++x) {
      // Texture rows run from the top; shapes are laid out with y up.
      const Vec2 p((x + 0.5f) / os, (tex->height - y - 0.5f) / os);
      // paint gives the bottom colour and the layers go over it in list order, so a rim has to
      // come before the fill that covers its middle.
      Vec4 c = pic.paint ? pic.paint(p) : Vec4(0);
      for (const Layer& l : pic.layers) {
        const float a = cover(l.sdf(p), px) * l.colour.a;
        if (a > 0) c = over(c, Vec4(l.colour.r, l.colour.g, l.colour.b, a));
      }
      // Four bytes per pixel, row after row. The cast makes the index arithmetic use size_t rather
      // than int.
      std::uint8_t* out = &t.rgba[(static_cast<std::size_t>(y) * tex->width + x) * 4];
      for (int i = 0; i < 4; ++i)
        out[i] = static_cast<std::uint8_t>(std::lround(std::clamp(c[i], 0.0f, 1.0f) * 255));
    }
}

const Vec4 kRim{0.1f, 0.12f, 0.2f, 0.85f};
const Vec4 kWhite{1, 1, 1, 1};
const Vec4 kGold{1, 0.8f, 0.15f, 1};
const Vec4 kDark{0.08f, 0.12f, 0.22f, 0.6f};

// A rounded panel of `fill` with a dark rim, nine-sliced at `corner`.
Picture panel(const std::string& name, float corner, Vec4 fill, float rim = 3) {
  // The 8 extra units leave a middle strip to stretch between the borders. A corner of 24 gives a
  // side of 56 and borders of 26, so 56 - 2 * 26 = 4 units stretch, while the rounded corners stay
  // within the fixed parts.
  const float s = corner * 2 + 8;
  Picture p{name, Vec2(s), {}, Vec4(corner + 2), 2, {}, {}};
  const Vec2 c(s * 0.5f), half(s * 0.5f - 1);
  p.layers.push_back({[=](Vec2 q) { return box(q, c, half, corner); }, kRim});
  // Shrinking the corner radius by the same amount as the box keeps both outlines concentric, so
  // the rim is equally wide around the bends.
  p.layers.push_back({[=](Vec2 q) { return box(q, c, half - Vec2(rim), corner - rim); }, fill});
  // A soft highlight along the top.
  p.layers.push_back(
      {[=](Vec2 q) { return box(q, c + Vec2(0, s * 0.25f), Vec2(half.x - rim - 4, s * 0.12f), 6); },
       Vec4(1, 1, 1, 0.18f)});
  return p;
}

// A constant distance of -1 is inside everywhere: cover() clamps 0.5 + 1 to 1, so all 4 x 4 pixels
// come out opaque white.
Picture solid(const std::string& name) {
  return {name, Vec2(4), {{[](Vec2) { return -1.0f; }, kWhite}}, Vec4(0), 1, {}, {}};
}

// A fixed-size picture: background disc or box plus an icon.
Picture icon(const std::string& name, Vec2 size, std::vector<Layer> layers) {
  return {name, size, std::move(layers), Vec4(0), 2, {}, {}};
}

// The inner disc ends at 0.62 of the radius, short of the ring, which leaves a see-through gap
// between them.
Layer coin(Vec2 c, float r) {
  return {[=](Vec2 q) { return unite(ring(q, c, r, r * 0.25f), circle(q, c, r * 0.62f)); }, kGold};
}

std::vector<Picture> pictures() {
  std::vector<Picture> out;
  // The sky behind the home screen: a vertical gradient, stretched.
  {
    Picture bg{"ui/home/background", Vec2(8, 64), {}, Vec4(0), 1, {}, {}};
    for (int i = 0; i < 16; ++i) {
      const float t = i / 15.0f;
      const Vec4 col = glm::mix(Vec4(0.42f, 0.72f, 0.95f, 1), Vec4(0.82f, 0.94f, 1, 1), t);
      const float y0 = 64 - (i + 1) * 4.0f;
      bg.layers.push_back({[=](Vec2 q) { return y0 - q.y; }, col});
    }
    out.push_back(bg);
  }
  // The pictures of the three languages look the same and differ in their name suffix, as in
  // ui/home/title_ko.
  for (const char* lang : {"ko", "en", "ja"}) {
    const std::string l = lang;
    out.push_back(panel("ui/home/title_" + l, 30, Vec4(0.2f, 0.62f, 0.3f, 1), 4));
    out.push_back(panel("ui/home/hole_" + l, 24, Vec4(0.55f, 0.3f, 0.75f, 1)));
    out.push_back(panel("ui/home/multi_" + l, 24, Vec4(0.2f, 0.45f, 0.85f, 1)));
    out.push_back(panel("ui/home/shop_" + l, 24, Vec4(0.95f, 0.55f, 0.15f, 1)));
    out.push_back(panel("ui/shop/back_" + l, 36, Vec4(0.98f, 0.96f, 0.9f, 1), 5));
    out.push_back(panel("ui/shop/tab_gold_" + l, 18, Vec4(1, 0.85f, 0.3f, 1)));
    out.push_back(panel("ui/shop/tab_item_" + l, 18, Vec4(1, 0.85f, 0.3f, 1)));
    out.push_back(panel("ui/shop/tab_ball_" + l, 18, Vec4(1, 0.85f, 0.3f, 1)));
  }
  out.push_back(panel("ui/home/ai", 24, Vec4(0.15f, 0.65f, 0.65f, 1)));
  out.push_back(panel("ui/home/gold_box", 26, kDark, 2));
  out.push_back(panel("ui/home/star_box", 26, kDark, 2));
  out.push_back(solid("ui/home/path_back"));
  out.push_back(solid("ui/home/path_content"));
  out.push_back(icon("ui/home/path_guide", Vec2(16, 50),
                     {{[](Vec2 q) {
                         // Folding y into cells of 12.5 repeats one disc four times over the
                         // height of 50, with centres at 6.25, 18.75, 31.25 and 43.75. A radius of
                         // 4 keeps the disc inside its cell, so the fold does not clip it.
                         const float cell = std::fmod(q.y, 12.5f);
                         return circle(Vec2(q.x, cell), Vec2(8, 6.25f), 4);
                       },
                       Vec4(1, 1, 1, 0.85f)}}));
  // Stage buttons: locked, next to play, and cleared with one to three stars.
  out.push_back(
      icon("ui/home/stage_lock", Vec2(130),
           {
               {[](Vec2 q) { return circle(q, Vec2(65), 60); }, kRim},
               {[](Vec2 q) { return circle(q, Vec2(65), 56); }, Vec4(0.6f, 0.63f, 0.68f, 1)},
               {[](Vec2 q) {
                  // The lock's body reaches from y 37 to 73 and the shackle's ring is centred at
                  // 76, so the bottom of the ring disappears into the body and an arch remains
                  // above it.
                  return unite(box(q, Vec2(65, 55), Vec2(24, 18), 5), ring(q, Vec2(65, 76), 14, 7));
                },
                Vec4(0.35f, 0.37f, 0.42f, 1)},
           }));
  out.push_back(icon("ui/home/stage_open_0", Vec2(160),
                     {
                         {[](Vec2 q) { return ring(q, Vec2(80), 74, 8); }, Vec4(1, 1, 1, 0.9f)},
                         {[](Vec2 q) { return circle(q, Vec2(80), 66); }, kRim},
                         {[](Vec2 q) { return circle(q, Vec2(80), 62); }, Vec4(1, 0.55f, 0.1f, 1)},
                     }));
  for (int g = 1; g <= 3; ++g) {
    Picture p =
        icon("ui/home/stage_open_" + std::to_string(g), Vec2(140),
             {
                 {[](Vec2 q) { return circle(q, Vec2(70), 64); }, kRim},
                 {[](Vec2 q) { return circle(q, Vec2(70), 60); }, Vec4(0.25f, 0.7f, 0.35f, 1)},
             });
    for (int k = 0; k < 3; ++k) {
      // The stars stand at x 40, 70 and 100. The first g of them are gold and the rest are dull:
      // for g = 2, k = 0 and 1 are gold and k = 2 is not. The larger star in the rim colour goes
      // below to outline each one.
      const Vec2 c(40 + k * 30, 26);
      p.layers.push_back({[=](Vec2 q) { return star(q, c, 15); }, kRim});
      p.layers.push_back(
          {[=](Vec2 q) { return star(q, c, 12); }, k < g ? kGold : Vec4(0.2f, 0.3f, 0.25f, 1)});
    }
    out.push_back(p);
  }
  // Small menu buttons.
  const Vec4 menu(0.2f, 0.3f, 0.5f, 1);
  // Builds a round button: a rim 2 units in from the picture's edge, a fill 3 units smaller, and
  // the glyph on top. The glyph is given in the picture's coordinates, so it has to be laid out
  // around size / 2, which is 45 for a size of 90.
  auto disc = [&](const std::string& name, float size, Vec4 fill, Layer glyph) {
    const Vec2 c(size * 0.5f);
    const float r = size * 0.5f - 2;
    return icon(name, Vec2(size),
                {{[=](Vec2 q) { return circle(q, c, r); }, kRim},
                 {[=](Vec2 q) { return circle(q, c, r - 3); }, fill},
                 glyph});
  };
  out.push_back(disc("ui/home/option", 90, menu,
                     {[](Vec2 q) {
                        const Vec2 d = q - Vec2(45);
                        const float a = std::atan2(d.y, d.x);
                        // cos(8a) is positive in eight separate sectors per turn; there the radius
                        // is 28 and between them 23, which makes eight teeth. The cut then opens
                        // the hole of radius 9.
                        const float teeth = 23 + 5 * (std::cos(a * 8) > 0 ? 1.0f : 0.0f);
                        return cut(glm::length(d) - teeth, circle(q, Vec2(45), 9));
                      },
                      kWhite}));
  out.push_back(disc("ui/home/slide", 90, menu,
                     {[](Vec2 q) {
                        return unite(unite(box(q, Vec2(45, 60), Vec2(22, 4), 3),
                                           box(q, Vec2(45, 45), Vec2(22, 4), 3)),
                                     box(q, Vec2(45, 30), Vec2(22, 4), 3));
                      },
                      kWhite}));
  out.push_back(disc("ui/home/more", 90, menu,
                     {[](Vec2 q) {
                        // Starts far outside any shape, so the first unite simply takes the first
                        // square.
                        float d = 1e9f;
                        for (float x : {34.0f, 56.0f})
                          for (float y : {34.0f, 56.0f})
                            d = unite(d, box(q, Vec2(x, y), Vec2(8), 3));
                        return d;
                      },
                      kWhite}));
  out.push_back(disc("ui/home/share", 90, menu,
                     {[](Vec2 q) {
                        const Vec2 a(30, 45), b(60, 62), c(60, 28);
                        return unite(
                            unite(circle(q, a, 8), unite(circle(q, b, 8), circle(q, c, 8))),
                            unite(segment(q, a, b, 4), segment(q, a, c, 4)));
                      },
                      kWhite}));
  out.push_back(
      disc("ui/home/reward", 100, Vec4(0.95f, 0.65f, 0.1f, 1),
           {[](Vec2 q) { return triangle(q, Vec2(40, 30), Vec2(40, 70), Vec2(72, 50)); }, kWhite}));
  out.push_back(icon("ui/home/coin", Vec2(44), {coin(Vec2(22), 18)}));
  out.push_back(icon("ui/home/star", Vec2(44),
                     {{[](Vec2 q) { return star(q, Vec2(22), 20); }, kRim},
                      {[](Vec2 q) { return star(q, Vec2(22), 16); }, kGold}}));

  // Shop.
  out.push_back(solid("ui/shop/dim"));
  out.push_back(solid("ui/shop/list_back"));
  out.push_back(panel("ui/shop/gold_box", 24, kDark, 2));
  out.push_back(panel("ui/shop/tab", 18, Vec4(0.55f, 0.75f, 0.95f, 1)));
  out.push_back(panel("ui/shop/card", 20, kWhite, 2));
  out.push_back(panel("ui/shop/card_set", 20, Vec4(1, 0.97f, 0.85f, 1), 2));
  out.push_back(panel("ui/shop/ball_card", 20, kWhite, 2));
  out.push_back(panel("ui/shop/free_gold", 24, Vec4(0.25f, 0.7f, 0.35f, 1)));
  // Green like the skin buttons: the gold coin on it must stand out.
  out.push_back(panel("ui/shop/buy_gold", 20, Vec4(0.25f, 0.7f, 0.35f, 1)));
  out.push_back(panel("ui/shop/buy", 20, Vec4(0.25f, 0.7f, 0.35f, 1)));
  out.push_back(panel("ui/shop/select", 20, Vec4(0.2f, 0.45f, 0.85f, 1)));
  out.push_back(panel("ui/shop/in_use", 20, Vec4(0.55f, 0.58f, 0.62f, 1)));
  out.push_back(disc("ui/shop/close", 80, Vec4(0.85f, 0.25f, 0.2f, 1),
                     {[](Vec2 q) {
                        return unite(segment(q, Vec2(26), Vec2(54), 8),
                                     segment(q, Vec2(26, 54), Vec2(54, 26), 8));
                      },
                      kWhite}));
  out.push_back(icon("ui/shop/icon_undo", Vec2(150),
                     {{[](Vec2 q) { return circle(q, Vec2(75), 70); }, Vec4(0.3f, 0.5f, 0.9f, 1)},
                      {[](Vec2 q) {
                         // The triangle has its right angle at the centre and reaches far enough
                         // to remove the upper right quarter of the ring. The arrowhead begins on
                         // x = 75, where the cut leaves the arc's upper end, and spans y 96 to 138
                         // around the arc's height of 113.
                         const float arc = cut(ring(q, Vec2(75), 38, 14),
                                               triangle(q, Vec2(75), Vec2(160, 75), Vec2(75, 160)));
                         return unite(arc,
                                      triangle(q, Vec2(75, 96), Vec2(104, 124), Vec2(75, 138)));
                       },
                       kWhite}}));
  out.push_back(icon(
      "ui/shop/icon_size", Vec2(150),
      {{[](Vec2 q) { return circle(q, Vec2(75), 70); }, Vec4(0.9f, 0.45f, 0.3f, 1)},
       {[](Vec2 q) { return unite(ring(q, Vec2(75), 46, 8), circle(q, Vec2(75), 20)); }, kWhite}}));
  out.push_back(icon("ui/shop/icon_set", Vec2(120),
                     {{[](Vec2 q) { return circle(q, Vec2(60), 56); }, Vec4(0.6f, 0.35f, 0.8f, 1)},
                      {[](Vec2 q) {
                         return unite(box(q, Vec2(60, 50), Vec2(30, 22), 4),
                                      box(q, Vec2(60, 76), Vec2(36, 7), 3));
                       },
                       kWhite}}));
  // Ball pictures: each skin's pattern seen on a lit sphere.
  const std::vector<host::MaterialPtr> skins =
      ballSkinSource() ? ballSkinSource()() : std::vector<host::MaterialPtr>{};
  // The index in the source's list becomes the sprite name, ui/ball/0 onwards, so the order of the
  // list matters. Entries must not be null, but a material may lack a texture and then shows its
  // plain colour.
  for (int i = 0; i < static_cast<int>(skins.size()); ++i) {
    const host::TexturePtr tex = skins[i]->texture;
    const host::Color tint = skins[i]->color;
    Picture p = icon("ui/ball/" + std::to_string(i), Vec2(120),
                     {
                         {[](Vec2 q) { return ring(q, Vec2(60), 53, 4); }, kRim},
                         {[](Vec2 q) { return circle(q, Vec2(44, 78), 12); }, Vec4(1, 1, 1, 0.45f)},
                     });
    // One pixel per unit is set after icon(), which chooses 2, and before blank() reads it. The
    // sphere's painted edge at radius 52 is hard; the rim layer at 53 runs along it.
    p.oversample = 1;
    // paint reads the skin's pixels directly, so they have to exist before the first row is drawn.
    // Holding the texture pointer in both functions keeps it alive until then.
    p.prepare = [tex] {
      if (tex) tex->ensurePixels();
    };
    p.paint = [tex, tint](Vec2 q) {
      const Vec2 d = (q - Vec2(60)) / 52.0f;
      const float r2 = glm::dot(d, d);
      // Points outside the sphere stay transparent, and leaving here also keeps the square root
      // below from getting a negative value.
      if (r2 >= 1) return Vec4(0);
      const host::Vec3 n(d.x, d.y, std::sqrt(1 - r2));
      Vec4 col = tint;
      if (tex && tex->width > 0 && tex->height > 0 && !tex->rgba.empty()) {
        // The pattern is wrapped around the sphere by longitude and latitude.
        const float phi = std::acos(std::clamp(n.y, -1.0f, 1.0f));
        // The middle of the ball has the normal (0, 0, 1): th is a quarter turn and phi half of
        // pi, so it shows the texel a quarter of the way across and halfway down. The top of the
        // ball reads row 0.
        float th = std::atan2(n.z, n.x);
        if (th < 0) th += 2 * kPi;
        // The clamp keeps an angle that lands exactly on the far end from indexing one texel past
        // the row.
        const int x = std::clamp(static_cast<int>(th / (2 * kPi) * tex->width), 0, tex->width - 1);
        const int y = std::clamp(static_cast<int>(phi / kPi * tex->height), 0, tex->height - 1);
        const std::uint8_t* px = &tex->rgba[(static_cast<std::size_t>(y) * tex->width + x) * 4];
        // The texture's own alpha is replaced by 255, so see-through texels do not make holes in
        // the ball.
        col *= Vec4(px[0], px[1], px[2], 255) / 255.0f;
      }
      // Light comes from the upper left in front. A side turned away keeps 0.55 of its colour, one
      // facing the light gets 1.0, and the middle of the ball about 0.86.
      const float light =
          0.55f +
          0.45f * std::max(0.0f, glm::dot(n, glm::normalize(host::Vec3(-0.4f, 0.6f, 0.7f))));
      return Vec4(col.r * light, col.g * light, col.b * light, 1);
    };
    out.push_back(p);
  }
  return out;
}

}  // namespace

// Affects the calling thread and replaces the source set there before; an empty function removes
// it.
void setBallSkinSource(std::function<std::vector<host::MaterialPtr>()> source) {
  ballSkinSource() = std::move(source);
}

std::vector<std::string> generateHomePictures(host::Engine& engine) {
  return registerCodePictures(
      engine, pictures, [] { return std::string("home pictures"); }, DrawnBefore::Keep, blank,
      drawRows,
      [](const Picture& pic) {
        // Pictures without a prepare step hold an empty function, and calling one would throw.
        if (pic.prepare) pic.prepare();
      });
}

}  // namespace skyputt
