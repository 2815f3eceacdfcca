/*
 * Draws the artwork of the popups, settings, slide menu and results screen by arithmetic, one
 * colour per pixel. Icon functions return a signed distance in pixels, negative inside the shape;
 * the smaller of two distances joins shapes, and the larger of one and a negated other cuts a
 * hole. cover turns such a distance into an edge opacity, and over stacks the layers from back to
 * front. A Picture binds a name and size to a paint function, pictures lists them all, and
 * generatePopupPictures hands that list to registerCodePictures together with blank, which makes
 * the sized texture, and drawRows, which fills it. Positions are in pixels with y growing
 * downwards.
 */
#include "play/popup_pictures.h"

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
#include "host/ui/sprite.h"
#include "ui/code_pictures.h"

namespace skyputt {

namespace {

using host::shapes::box;
using host::shapes::circle;
using host::shapes::segment;
using host::shapes::triangle;

using host::Vec2;
using host::Vec3;
using host::Vec4;

constexpr float kPi = 3.14159265358979f;

// Distance to a stroke of width w along a circle, from angle from to angle to in radians. With y
// downwards, positive angles turn clockwise and -kPi / 2 points up. Keep from at -kPi or above and
// the span within one turn, because only a single turn is ever added to the angle.
float arc(Vec2 p, Vec2 c, float r, float w, float from, float to) {
  const Vec2 d = p - c;
  float a = std::atan2(d.y, d.x);
  // atan2 stops at kPi, so an arc that runs past it needs the angle moved up a turn. For an arc
  // from -0.35 to 1.35 kPi, a point at -0.9 kPi becomes 1.1 kPi and is on the arc, while one at
  // -0.5 kPi becomes 1.5 kPi and falls in the gap.
  if (a < from) a += 2 * kPi;
  if (a > to) {
    // In the gap the nearest part of the stroke is one of its two ends, so measuring to those
    // points gives round caps of radius w / 2.
    const Vec2 e0 = c + r * Vec2(std::cos(from), std::sin(from)),
               e1 = c + r * Vec2(std::cos(to), std::sin(to));
    return std::min(glm::length(p - e0), glm::length(p - e1)) - w * 0.5f;
  }
  return std::fabs(glm::length(d) - r) - w * 0.5f;
}
// Opacity of a pixel whose centre lies d pixels from an edge: 1 at -0.5 or deeper, 0.5 on the
// edge, 0 from 0.5 outwards. The edge is one pixel soft only while d is in real pixels, so a
// distance must not be scaled on its own.
float cover(float d) {
  return std::clamp(0.5f - d, 0.0f, 1.0f);
}
// Lays top on under, with a as coverage multiplied by top's own alpha. Colours are not
// premultiplied, hence the division by the resulting alpha. Over an empty layer the result keeps
// top's exact colour with alpha a, so soft outer edges do not darken.
Vec4 over(Vec4 under, Vec4 top, float a) {
  a *= top.a;
  const float outA = a + under.a * (1 - a);
  // Both layers fully transparent would otherwise divide zero by zero.
  if (outA <= 0) return Vec4(0);
  const Vec3 rgb = (Vec3(top) * a + Vec3(under) * under.a * (1 - a)) / outA;
  return Vec4(rgb, outA);
}

// An icon drawn in a square of side s centred at c; distance to its shape.
using Icon = std::function<float(Vec2 p, Vec2 c, float s)>;

// The door is cut out of the joined roof and body, so the button's colour shows through it. It
// ends at 0.28 + 0.14 = 0.42, level with the body's foot at 0.18 + 0.24, which leaves the doorway
// open at the bottom.
float iconHouse(Vec2 p, Vec2 c, float s) {
  const float roof = triangle(p, c + Vec2(-0.45f, -0.05f) * s, c + Vec2(0.45f, -0.05f) * s,
                              c + Vec2(0, -0.45f) * s);
  const float body = box(p, c + Vec2(0, 0.18f) * s, Vec2(0.3f, 0.24f) * s, 0.03f * s);
  const float door = box(p, c + Vec2(0, 0.28f) * s, Vec2(0.08f, 0.14f) * s, 0.02f * s);
  return std::max(std::min(roof, body), -door);
}
// The ring leaves a gap of 0.3 kPi (54 degrees) centred on the top. The arrowhead is placed from
// the ring's starting angle, so a change to that angle has to be made in the arc and in both parts
// of tip.
float iconRetry(Vec2 p, Vec2 c, float s) {
  const float ring = arc(p, c, 0.3f * s, 0.12f * s, -kPi * 0.35f, kPi * 1.35f);
  const Vec2 tip = c + 0.3f * s * Vec2(std::cos(-kPi * 0.35f), std::sin(-kPi * 0.35f));
  const float head = triangle(p, tip + Vec2(-0.18f, -0.02f) * s, tip + Vec2(0.14f, -0.12f) * s,
                              tip + Vec2(0.1f, 0.2f) * s);
  return std::min(ring, head);
}
float iconPlay(Vec2 p, Vec2 c, float s) {
  return triangle(p, c + Vec2(-0.25f, -0.35f) * s, c + Vec2(-0.25f, 0.35f) * s,
                  c + Vec2(0.38f, 0) * s);
}
// The part shared by the sound-on and sound-off icons; it stays left of 0.05 s so that waves or a
// cross fit on the right.
float iconSpeaker(Vec2 p, Vec2 c, float s) {
  const float body = box(p, c + Vec2(-0.25f, 0) * s, Vec2(0.1f, 0.12f) * s, 0.02f * s);
  const float cone =
      triangle(p, c + Vec2(-0.22f, 0) * s, c + Vec2(0.05f, -0.32f) * s, c + Vec2(0.05f, 0.32f) * s);
  return std::min(body, cone);
}
float iconSoundOn(Vec2 p, Vec2 c, float s) {
  float d = iconSpeaker(p, c, s);
  // Angle 0 points right, so -0.8 to 0.8 radians opens each wave about 46 degrees above and below
  // the horizontal.
  d = std::min(d, arc(p, c + Vec2(0.02f, 0) * s, 0.2f * s, 0.07f * s, -0.8f, 0.8f));
  return std::min(d, arc(p, c + Vec2(0.02f, 0) * s, 0.36f * s, 0.07f * s, -0.8f, 0.8f));
}
float iconSoundOff(Vec2 p, Vec2 c, float s) {
  float d = iconSpeaker(p, c, s);
  d = std::min(d, segment(p, c + Vec2(0.15f, -0.15f) * s, c + Vec2(0.42f, 0.15f) * s, 0.08f * s));
  return std::min(d,
                  segment(p, c + Vec2(0.15f, 0.15f) * s, c + Vec2(0.42f, -0.15f) * s, 0.08f * s));
}
float iconCross(Vec2 p, Vec2 c, float s) {
  return std::min(segment(p, c + Vec2(-0.25f, -0.25f) * s, c + Vec2(0.25f, 0.25f) * s, 0.13f * s),
                  segment(p, c + Vec2(-0.25f, 0.25f) * s, c + Vec2(0.25f, -0.25f) * s, 0.13f * s));
}
// Both strokes meet at (-0.08, 0.24), and their round ends make the corner smooth. Move that point
// in both lines together.
float iconCheck(Vec2 p, Vec2 c, float s) {
  return std::min(segment(p, c + Vec2(-0.3f, 0.0f) * s, c + Vec2(-0.08f, 0.24f) * s, 0.14f * s),
                  segment(p, c + Vec2(-0.08f, 0.24f) * s, c + Vec2(0.32f, -0.26f) * s, 0.14f * s));
}
float iconStar(Vec2 p, Vec2 c, float s) {
  const Vec2 d = p - c;
  const float seg = 2 * kPi / 5;
  // Swapping the arguments and negating y makes angle 0 point straight up, which puts one tip of
  // the star at the top.
  const float a = std::atan2(d.x, -d.y);
  // t is 0 on the line through a tip and 1 halfway between two tips. Adding ten whole segments
  // leaves the remainder unchanged but keeps fmod's input positive, since fmod would return a
  // negative remainder for a negative angle.
  const float t = std::fabs(std::fmod(a + seg * 10 + seg / 2, seg) - seg / 2) / (seg / 2);
  // The outline's radius runs from 0.42 s at a tip to 0.42 * 0.45 = 0.189 s in a notch. The value
  // is measured along the radius, not to the nearest edge, so it is only an approximate distance.
  return glm::length(d) - 0.42f * s * (0.45f + 0.55f * (1 - t));
}
float iconTrophy(Vec2 p, Vec2 c, float s) {
  // The circle reaches down to 0.14 s and is cut flat at -0.02 + 0.12 = 0.10 s. The stem starts at
  // 0.18 - 0.1 = 0.08 s, so the two overlap without a seam.
  const float cup =
      std::max(circle(p, c + Vec2(0, -0.12f) * s, 0.26f * s), p.y - (c.y - 0.02f * s) - 0.12f * s);
  const float bowl = std::max(cup, -(p.y - (c.y - 0.38f * s)));
  const float stem = box(p, c + Vec2(0, 0.18f) * s, Vec2(0.05f, 0.1f) * s, 0);
  const float base = box(p, c + Vec2(0, 0.33f) * s, Vec2(0.2f, 0.05f) * s, 0.02f * s);
  return std::min({bowl, stem, base});
}
// The centres differ so that the three bars share one foot: 0.12 + 0.18, -0.02 + 0.32 and 0.2 +
// 0.1 all give 0.3 s. A new height needs a new centre.
float iconBars(Vec2 p, Vec2 c, float s) {
  return std::min({box(p, c + Vec2(-0.22f, 0.12f) * s, Vec2(0.08f, 0.18f) * s, 0.02f * s),
                   box(p, c + Vec2(0, -0.02f) * s, Vec2(0.08f, 0.32f) * s, 0.02f * s),
                   box(p, c + Vec2(0.22f, 0.2f) * s, Vec2(0.08f, 0.1f) * s, 0.02f * s)});
}
float iconPeople(Vec2 p, Vec2 c, float s) {
  // A head above shoulders; the shoulders are a circle of which only the part below 0.08 s is
  // kept, giving them a flat top.
  auto person = [&](Vec2 o) {
    return std::min(
        circle(p, o + Vec2(0, -0.15f) * s, 0.11f * s),
        std::max(circle(p, o + Vec2(0, 0.22f) * s, 0.2f * s), -(p.y - (o.y + 0.08f * s))));
  };
  return std::min(person(c + Vec2(-0.18f, 0) * s), person(c + Vec2(0.18f, 0) * s));
}
float iconEnter(Vec2 p, Vec2 c, float s) {
  const float door = std::max(box(p, c + Vec2(0.12f, 0), Vec2(0.2f, 0.32f) * s, 0.03f * s),
                              -box(p, c + Vec2(0.12f, 0), Vec2(0.12f, 0.24f) * s, 0));
  const float shaft = segment(p, c + Vec2(-0.38f, 0) * s, c + Vec2(0.05f, 0) * s, 0.1f * s);
  const float head = triangle(p, c + Vec2(0.12f, 0) * s, c + Vec2(-0.02f, -0.15f) * s,
                              c + Vec2(-0.02f, 0.15f) * s);
  return std::min({door, shaft, head});
}
float iconLeave(Vec2 p, Vec2 c, float s) {
  // Mirrors the point about the vertical line through c: 10 pixels to the right is looked up 10
  // pixels to the left, so the arrow points the other way.
  return iconEnter(Vec2(2 * c.x - p.x, p.y), c, s);
}
float iconHelp(Vec2 p, Vec2 c, float s) {
  // Runs from the left over the top and round to straight below the centre, leaving the lower left
  // open. It ends at -0.12 + 0.17 = 0.05 s, where the stem begins.
  const float hook = arc(p, c + Vec2(0, -0.12f) * s, 0.17f * s, 0.1f * s, -kPi, kPi * 0.5f);
  const float stem = segment(p, c + Vec2(0, 0.05f) * s, c + Vec2(0, 0.15f) * s, 0.1f * s);
  const float dot = circle(p, c + Vec2(0, 0.32f) * s, 0.07f * s);
  return std::min({hook, stem, dot});
}
float iconShare(Vec2 p, Vec2 c, float s) {
  const Vec2 a = c + Vec2(-0.25f, 0) * s, b = c + Vec2(0.22f, -0.25f) * s,
             d = c + Vec2(0.22f, 0.25f) * s;
  return std::min({circle(p, a, 0.1f * s), circle(p, b, 0.1f * s), circle(p, d, 0.1f * s),
                   segment(p, a, b, 0.06f * s), segment(p, a, d, 0.06f * s)});
}
float iconGift(Vec2 p, Vec2 c, float s) {
  const float body = box(p, c + Vec2(0, 0.1f) * s, Vec2(0.3f, 0.24f) * s, 0.03f * s);
  const float gap = std::min(box(p, c + Vec2(0, 0.1f) * s, Vec2(0.04f, 0.3f) * s, 0),
                             box(p, c + Vec2(0, -0.06f) * s, Vec2(0.34f, 0.03f) * s, 0));
  const float bow = std::min(circle(p, c + Vec2(-0.1f, -0.22f) * s, 0.08f * s),
                             circle(p, c + Vec2(0.1f, -0.22f) * s, 0.08f * s));
  // The ribbon is cut from the box before the bow is joined on; cutting last would slice the bow
  // as well.
  return std::min(std::max(body, -gap), bow);
}
float iconVideo(Vec2 p, Vec2 c, float s) {
  const float frame = box(p, c, Vec2(0.4f, 0.28f) * s, 0.1f * s);
  const float play =
      triangle(p, c + Vec2(-0.1f, -0.14f) * s, c + Vec2(-0.1f, 0.14f) * s, c + Vec2(0.16f, 0) * s);
  return std::max(frame, -play);
}
float iconF(Vec2 p, Vec2 c, float s) {
  const float stem = segment(p, c + Vec2(0.02f, -0.05f) * s, c + Vec2(0.02f, 0.38f) * s, 0.12f * s);
  // The arc's left end lies at 0.2 - 0.18 = 0.02 s, the x of the stem, so the hook flows into it.
  const float top = arc(p, c + Vec2(0.2f, -0.12f) * s, 0.18f * s, 0.12f * s, -kPi, -kPi * 0.35f);
  const float bar = segment(p, c + Vec2(-0.14f, 0.06f) * s, c + Vec2(0.2f, 0.06f) * s, 0.1f * s);
  return std::min({stem, top, bar});
}
// Four rounded squares (more games, as on the home screen).
float iconGrid(Vec2 p, Vec2 c, float s) {
  // Starts farther away than any square can be, so the first one always replaces it.
  float d = 1e9f;
  for (float x : {-0.17f, 0.17f})
    for (float y : {-0.17f, 0.17f})
      d = std::min(d, box(p, c + Vec2(x, y) * s, Vec2(0.13f) * s, 0.04f * s));
  return d;
}
float iconShield(Vec2 p, Vec2 c, float s) {
  const float top = box(p, c + Vec2(0, -0.12f) * s, Vec2(0.28f, 0.2f) * s, 0.04f * s);
  const float tip =
      triangle(p, c + Vec2(-0.28f, 0.04f) * s, c + Vec2(0.28f, 0.04f) * s, c + Vec2(0, 0.4f) * s);
  // The tick is a hole rather than a second colour, because an icon carries only one distance and
  // is painted in a single white.
  return std::max(std::min(top, tip), -iconCheck(p, c + Vec2(0, 0.02f) * s, s * 0.6f));
}

// One drawing. paint receives a position in pixels within size and returns a colour with separate
// alpha. size also becomes the texture's size, cut to whole pixels. border holds the margins for
// nine-slice drawing and stays zero where none is given.
struct Picture {
  std::string name;
  Vec2 size;
  std::function<Vec4(Vec2 p)> paint;
  Vec4 border{0};
};

// A rounded button of `colour`, lighter at the top, with a dark rim and a white icon in the middle.
Picture iconButton(const std::string& name, Vec2 size, Vec4 colour, Icon icon) {
  // Captures by value because the function is kept in the Picture and runs after the arguments
  // here are gone.
  return {name, size, [=](Vec2 p) {
            const Vec2 c = size * 0.5f;
            const float r = std::min(size.x, size.y) * 0.3f;
            const float shape = box(p, c, c - Vec2(3), r);
            Vec4 out(0);
            // The shadow is the same shape 3 pixels lower. The 3 pixel inset makes room for it:
            // its foot lands exactly on the picture's bottom edge, so a larger offset needs a
            // larger inset.
            out = over(out, Vec4(0, 0, 0, 0.35f), cover(box(p, c + Vec2(0, 3), c - Vec2(3), r)));
            // Brightness falls from 1.15 at the top to 0.85 at the bottom; the next line caps
            // channels that pass 1, such as 0.97 * 1.15.
            const float shade = 1.15f - 0.3f * (p.y / size.y);
            Vec4 body(glm::min(Vec3(colour) * shade, Vec3(1)), 1);
            out = over(out, glm::mix(body * 0.7f, body, 1.0f), cover(shape));
            // Covers distances from -4 to 0, a rim 4 pixels wide lying wholly inside the outline.
            out = over(out, Vec4(Vec3(colour) * 0.6f, 1), cover(std::fabs(shape + 2) - 2));
            // An empty Icon means a plain button; calling it unchecked would throw.
            if (icon) out = over(out, Vec4(1), cover(icon(p, c, size.y * 0.78f)));
            return out;
          }};
}

// The same button with its icon in a square at the left, leaving the rest for a caption.
Picture iconButtonLeft(const std::string& name, Vec2 size, Vec4 colour, Icon icon) {
  Picture pic = iconButton(name, size, colour, nullptr);
  // Keeps the plain button's painter under its own name, since pic.paint is replaced below and the
  // new painter has to call the old one.
  auto body = pic.paint;
  pic.paint = [=](Vec2 p) {
    Vec4 out = body(p);
    // For a button 100 high the icon's square is 62 wide and centred at x = 56, so it takes up
    // about 25 to 87.
    const Vec2 c(size.y * 0.5f + 6, size.y * 0.5f);
    if (icon) out = over(out, Vec4(1), cover(icon(p, c, size.y * 0.62f)));
    return out;
  };
  return pic;
}

// A panel with a rim and a soft inner top, meant for nine-slice drawing.
Picture panel(const std::string& name, Vec2 size, Vec4 fill, Vec4 rim, float radius) {
  return {name, size,
          [=](Vec2 p) {
            const Vec2 c = size * 0.5f;
            // The inset of 4 matches the shadow's drop. The border of radius + 8 given below
            // exceeds inset plus radius, 48 against 44 for a radius of 40, so the rounded corners
            // stay inside the unstretched margins.
            const float d = box(p, c, c - Vec2(4), radius);
            Vec4 out = over(Vec4(0), Vec4(0, 0, 0, 0.3f),
                            cover(box(p, c + Vec2(0, 4), c - Vec2(4), radius)));
            out = over(out, fill, cover(d));
            out = over(out, rim, cover(std::fabs(d + 4) - 4));
            const float band =
                box(p, Vec2(c.x, radius * 0.9f), Vec2(c.x - radius, radius * 0.35f), radius * 0.3f);
            return over(out, Vec4(1, 1, 1, 0.25f), cover(band));
          },
          Vec4(radius + 8)};
}

std::vector<Picture> pictures() {
  const Vec4 blue(0.24f, 0.52f, 0.92f, 1), green(0.26f, 0.72f, 0.34f, 1),
      orange(0.97f, 0.6f, 0.18f, 1), red(0.9f, 0.26f, 0.24f, 1), grey(0.55f, 0.58f, 0.64f, 1),
      purple(0.58f, 0.38f, 0.86f, 1), teal(0.18f, 0.7f, 0.72f, 1), navy(0.2f, 0.3f, 0.62f, 1);
  std::vector<Picture> out;
  // Adds the same drawing under three names, one for each language suffix. No caption is painted
  // here, so the three differ in name only.
  auto languages = [&](const std::string& base, Vec2 size, Vec4 colour, Icon icon) {
    for (const char* l : {"_en", "_ko", "_ja"})
      out.push_back(iconButtonLeft(base + l, size, colour, icon));
  };
  out.push_back(panel("ui/popup/window", Vec2(520, 700), Vec4(0.97f, 0.97f, 0.99f, 1),
                      Vec4(0.2f, 0.3f, 0.55f, 1), 40));
  out.push_back(panel("ui/setting/panel", Vec2(420, 1280), Vec4(0.14f, 0.18f, 0.3f, 1),
                      Vec4(0.4f, 0.55f, 0.9f, 1), 36));
  // A flat rounded row with a rim (an agreement line of the terms screen).
  out.push_back({"ui/agree/row", Vec2(640, 160),
                 [](Vec2 p) {
                   const Vec2 c(320, 80);
                   // The centre and the inset box are written out for 640 by 160; a new size has
                   // to be changed here too.
                   const float d = box(p, c, c - Vec2(3), 24);
                   Vec4 o = over(Vec4(0), Vec4(0.17f, 0.3f, 0.5f, 1), cover(d));
                   return over(o, Vec4(0.4f, 0.55f, 0.9f, 1), cover(std::fabs(d + 3) - 3));
                 },
                 Vec4(32)});
  out.push_back(panel("ui/slide/panel", Vec2(360, 1280), Vec4(0.14f, 0.18f, 0.3f, 1),
                      Vec4(0.4f, 0.55f, 0.9f, 1), 36));
  for (const char* l : {"_en", "_ko", "_ja"})
    out.push_back(panel(std::string("ui/popup/attendance_back") + l, Vec2(520, 580),
                        Vec4(0.99f, 0.93f, 0.75f, 1), Vec4(0.85f, 0.62f, 0.2f, 1), 32));
  languages("ui/pause/menu", Vec2(360, 100), blue, iconHouse);
  languages("ui/pause/retry", Vec2(360, 100), orange, iconRetry);
  languages("ui/pause/continue", Vec2(360, 100), green, iconPlay);
  languages("ui/pause/sound_on", Vec2(360, 100), teal, iconSoundOn);
  languages("ui/pause/sound_off", Vec2(360, 100), grey, iconSoundOff);
  languages("ui/setting/sound_on", Vec2(300, 100), teal, iconSoundOn);
  languages("ui/setting/sound_off", Vec2(300, 100), grey, iconSoundOff);
  languages("ui/setting/youtube", Vec2(300, 100), red, iconVideo);
  languages("ui/setting/facebook", Vec2(300, 100), navy, iconF);
  languages("ui/setting/reward", Vec2(300, 100), orange, iconGift);
  languages("ui/setting/review", Vec2(300, 100), purple, iconStar);
  languages("ui/setting/help", Vec2(300, 100), blue, iconHelp);
  languages("ui/setting/share", Vec2(300, 100), green, iconShare);
  languages("ui/slide/multi", Vec2(300, 100), orange, iconPeople);
  languages("ui/slide/achievements", Vec2(300, 100), purple, iconTrophy);
  languages("ui/slide/leaderboards", Vec2(300, 100), blue, iconBars);
  languages("ui/slide/signin", Vec2(300, 100), green, iconEnter);
  languages("ui/slide/signout", Vec2(300, 100), grey, iconLeave);
  out.push_back(iconButtonLeft("ui/setting/gdpr", Vec2(300, 100), navy, iconShield));
  out.push_back(iconButton("ui/popup/close", Vec2(80), red, iconCross));
  out.push_back(iconButton("ui/button/close", Vec2(120), red, iconCross));
  out.push_back(iconButton("ui/popup/ok", Vec2(220, 80), green, iconCheck));
  out.push_back(iconButtonLeft("ui/popup/review_ok", Vec2(220, 80), purple, iconStar));
  out.push_back(iconButtonLeft("ui/popup/review_later", Vec2(220, 80), grey, iconCross));
  out.push_back(iconButtonLeft("ui/popup/quit", Vec2(360, 80), red, iconLeave));
  out.push_back(iconButtonLeft("ui/popup/more", Vec2(360, 80), blue, iconGrid));
  out.push_back(iconButtonLeft("ui/popup/cancel", Vec2(360, 80), grey, iconCross));
  out.push_back(iconButtonLeft("ui/popup/retry", Vec2(360, 80), green, iconRetry));
  out.push_back(iconButton("ui/button/plain", Vec2(300, 90), blue, nullptr));
  // A row of a stage's board: light, so that the window's ink reads on it (tinted for the
  // player's own row).
  out.push_back(panel("ui/board/row", Vec2(560, 52), Vec4(0.93f, 0.95f, 0.99f, 1),
                      Vec4(0.55f, 0.62f, 0.8f, 1), 14));
  // The results popup.
  const Vec4 gold(1, 0.8f, 0.2f, 1);
  out.push_back(panel("ui/result/window", Vec2(620, 900), Vec4(0.97f, 0.97f, 0.99f, 1),
                      Vec4(0.2f, 0.3f, 0.55f, 1), 44));
  out.push_back(iconButton("ui/result/next", Vec2(180, 90), green, iconPlay));
  out.push_back(iconButton("ui/result/retry", Vec2(180, 90), orange, iconRetry));
  out.push_back(iconButton("ui/result/home", Vec2(180, 90), blue, iconHouse));
  // The play mark sits at the left, clear of the price drawn over the right of the button.
  out.push_back(
      iconButton("ui/result/continue", Vec2(300, 100), green,
                 [](Vec2 p, Vec2 c, float s) { return iconPlay(p, c - Vec2(90, 0), s * 0.8f); }));
  out.push_back(iconButtonLeft("ui/result/no_thanks", Vec2(220, 70), grey, iconCross));
  out.push_back(iconButtonLeft("ui/result/reward_video", Vec2(260, 90), purple, iconVideo));
  out.push_back(iconButton("ui/result/rematch", Vec2(200, 90), orange, iconRetry));
  out.push_back(iconButtonLeft("ui/result/clear_title", Vec2(360, 80), gold, iconStar));
  out.push_back(iconButtonLeft("ui/result/fail_title", Vec2(360, 80), grey, iconCross));
  out.push_back(iconButton("ui/result/win", Vec2(160, 70), gold, iconTrophy));
  out.push_back(iconButton("ui/result/lose", Vec2(160, 70), grey, iconCross));
  out.push_back(iconButton("ui/result/multi_reward", Vec2(200, 60), orange, iconGift));
  out.push_back(iconButton("ui/result/reward_undo", Vec2(70), orange, iconRetry));
  out.push_back(iconButton("ui/result/reward_size", Vec2(70), teal, [](Vec2 p, Vec2 c, float s) {
    return std::min(std::fabs(circle(p, c, 0.3f * s)) - 0.05f * s, circle(p, c, 0.14f * s));
  }));
  out.push_back({"ui/result/star", Vec2(100), [](Vec2 p) {
                   const Vec2 c(50, 52);
                   // The rim comes from a larger dark star beneath a smaller bright one: 0.42 *
                   // 104 against 0.42 * 88 leaves nearly 7 pixels at the tips and 3 in the
                   // notches.
                   Vec4 o = over(Vec4(0), Vec4(0.6f, 0.38f, 0.02f, 1), cover(iconStar(p, c, 104)));
                   o = over(o, Vec4(1, 0.84f, 0.2f, 1), cover(iconStar(p, c, 88)));
                   return over(o, Vec4(1, 1, 0.8f, 0.6f), cover(circle(p, c + Vec2(-10, -12), 6)));
                 }});
  out.push_back({"ui/result/gauge_bar", Vec2(440, 24), [](Vec2 p) {
                   const float d = box(p, Vec2(220, 12), Vec2(216, 10), 10);
                   Vec4 o = over(Vec4(0), Vec4(0.15f, 0.2f, 0.35f, 1), cover(d));
                   const float t = p.x / 440;
                   // The gradient runs from blue at the left to gold at the right; adding 3 to the
                   // distance shrinks the shape and leaves a dark frame.
                   return over(o, Vec4(glm::mix(Vec3(0.3f, 0.8f, 1), Vec3(1, 0.8f, 0.2f), t), 1),
                               cover(d + 3));
                 }});
  out.push_back({"ui/result/gauge_ball", Vec2(40), [](Vec2 p) {
                   Vec4 o =
                       over(Vec4(0), Vec4(0.3f, 0.3f, 0.35f, 1), cover(circle(p, Vec2(20), 18)));
                   o = over(o, Vec4(1), cover(circle(p, Vec2(20), 15)));
                   return over(o, Vec4(0.85f, 0.87f, 0.9f, 1), cover(circle(p, Vec2(24, 24), 7)));
                 }});
  out.push_back({"ui/result/continue_ring", Vec2(240), [](Vec2 p) {
                   // The dark band spans radii 86 to 114 and the green one 90 to 110, leaving 4
                   // pixels of dark on either side.
                   Vec4 o = over(Vec4(0), Vec4(0.15f, 0.2f, 0.35f, 0.8f),
                                 cover(std::fabs(circle(p, Vec2(120), 100)) - 14));
                   return over(o, Vec4(0.3f, 0.85f, 0.4f, 1),
                               cover(std::fabs(circle(p, Vec2(120), 100)) - 10));
                 }});
  // Named apart from the list because its captureless painter is long; the fixed centre and radii
  // suit a 70 pixel square only.
  const auto coins = [](Vec2 p) {
    Vec4 o(0);
    const float d = circle(p, Vec2(35), 30);
    o = over(o, Vec4(0.72f, 0.5f, 0.08f, 1), cover(d));
    o = over(o, Vec4(1, 0.82f, 0.22f, 1), cover(d + 4));
    return over(o, Vec4(0.85f, 0.6f, 0.1f, 1), cover(std::fabs(circle(p, Vec2(35), 17)) - 2));
  };
  out.push_back({"ui/result/reward_gold", Vec2(70), coins});
  out.push_back({"ui/result/gold_box", Vec2(70), [](Vec2 p) {
                   Vec4 o = over(Vec4(0), Vec4(0.55f, 0.32f, 0.12f, 1),
                                 cover(box(p, Vec2(35, 42), Vec2(30, 22), 4)));
                   o = over(o, Vec4(1, 0.8f, 0.2f, 1), cover(box(p, Vec2(35, 42), Vec2(5, 22), 0)));
                   return over(o, Vec4(1, 0.85f, 0.3f, 1), cover(circle(p, Vec2(35, 18), 12)));
                 }});
  out.push_back({"ui/result/coin_light", Vec2(220), [](Vec2 p) {
                   const Vec2 d = p - Vec2(110);
                   const float a = std::clamp(1 - glm::length(d) / 110, 0.0f, 1.0f);
                   // Ten rays. The factor must be a whole number, or the pattern would break where
                   // atan2 jumps from kPi to -kPi.
                   const float rays = 0.5f + 0.5f * std::cos(std::atan2(d.y, d.x) * 10);
                   // The glow reaches zero at radius 110, the middle of each side, so no square
                   // edge shows. Halfway out, a * a is 0.25, giving alpha 0.25 on a ray and 0.075
                   // between rays.
                   return Vec4(1, 0.9f, 0.5f, a * a * (0.3f + 0.7f * rays));
                 }});
  out.push_back({"ui/check", Vec2(60), [](Vec2 p) {
                   const Vec2 c(30);
                   Vec4 o = over(Vec4(0), Vec4(1, 1, 1, 1), cover(box(p, c, Vec2(26), 8)));
                   o = over(o, Vec4(0.3f, 0.35f, 0.45f, 1),
                            cover(std::fabs(box(p, c, Vec2(24), 7)) - 2));
                   return over(o, Vec4(0.2f, 0.7f, 0.3f, 1), cover(iconCheck(p, c, 56)));
                 }});
  // The empty box the check mark is drawn into.
  out.push_back({"ui/checkbox", Vec2(60), [](Vec2 p) {
                   const Vec2 c(30);
                   Vec4 o = over(Vec4(0), Vec4(1, 1, 1, 1), cover(box(p, c, Vec2(26), 8)));
                   return over(o, Vec4(0.3f, 0.35f, 0.45f, 1),
                               cover(std::fabs(box(p, c, Vec2(24), 7)) - 2));
                 }});
  out.push_back({"ui/loading", Vec2(96), [](Vec2 p) {
                   const Vec2 c(48);
                   Vec4 o(0);
                   for (int i = 0; i < 8; ++i) {
                     // Dividing by 8 keeps the last dot off the first, while the alpha divides by
                     // 7 so that it climbs from 0.25 to exactly 1.
                     const float a = static_cast<float>(i) / 8 * 2 * kPi;
                     const Vec2 d(std::cos(a), std::sin(a));
                     o = over(o, Vec4(1, 1, 1, 0.25f + 0.75f * static_cast<float>(i) / 7),
                              cover(circle(p, c + d * 34.0f, 8)));
                   }
                   return o;
                 }});
  out.push_back({"ui/popup/light", Vec2(300), [](Vec2 p) {
                   const Vec2 d = p - Vec2(150);
                   const float r = glm::length(d) / 150;
                   const float rays = 0.5f + 0.5f * std::cos(std::atan2(d.y, d.x) * 12);
                   const float a = std::clamp(1 - r, 0.0f, 1.0f);
                   return Vec4(1, 0.95f, 0.6f, a * a * (0.35f + 0.65f * rays));
                 }});
  out.push_back({"ui/popup/gold_big", Vec2(120), [](Vec2 p) {
                   Vec4 o(0);
                   const Vec2 coins[3] = {{40, 72}, {80, 72}, {60, 44}};
                   // Each coin is finished before the next begins, so the upper one, last in the
                   // array, covers the two below.
                   for (const Vec2& c : coins) {
                     const float d = circle(p, c, 30);
                     o = over(o, Vec4(0.72f, 0.5f, 0.08f, 1), cover(d));
                     o = over(o, Vec4(1, 0.82f, 0.22f, 1), cover(d + 4));
                     o = over(o, Vec4(0.85f, 0.6f, 0.1f, 1),
                              cover(std::fabs(circle(p, c, 18)) - 2));
                     o = over(o, Vec4(1, 1, 0.85f, 0.8f), cover(circle(p, c + Vec2(-10, -10), 5)));
                   }
                   return o;
                 }});
  return out;
}

// The picture's texture, sized, without pixels yet; drawRows fills it.
host::TexturePtr blank(const Picture& pic) {
  auto t = std::make_shared<host::Texture>();
  t->name = pic.name;
  t->width = static_cast<int>(pic.size.x);
  t->height = static_cast<int>(pic.size.y);
  t->repeat = false;
  t->mipmaps = false;
  return t;
}

// Texture rows [y0, y1) of the picture.
void drawRows(const Picture& pic, host::Texture& t, int y0, int y1) {
  for (int y = y0; y < y1; ++y)
    for (int x = 0; x < t.width; ++x) {
      // Samples at pixel centres, which keeps drawings symmetric: in a width of 80, columns 39 and
      // 40 sit at 39.5 and 40.5, either side of the middle. The clamp keeps each channel within a
      // byte.
      const Vec4 c =
          glm::clamp(pic.paint(Vec2(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f)),
                     Vec4(0), Vec4(1));
      // Four bytes per pixel, row by row: x = 3, y = 2 in a width of 80 starts at byte 652.
      std::uint8_t* px = &t.rgba[(static_cast<std::size_t>(y) * t.width + x) * 4];
      for (int k = 0; k < 4; ++k) px[k] = static_cast<std::uint8_t>(std::lround(c[k] * 255));
    }
}

}  // namespace

// Passes functions rather than finished pictures, so nothing is painted in this body itself. The
// names returned are those registerCodePictures gives back.
std::vector<std::string> generatePopupPictures(host::Engine& engine) {
  return registerCodePictures(
      engine, pictures, [] { return std::string("popup pictures"); }, DrawnBefore::Keep, blank,
      drawRows);
}

}  // namespace skyputt
