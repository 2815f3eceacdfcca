/*
 * Turns the state of UI graphics into triangle lists and the state of text into placed lines. Each
 * buildGeometry starts from the element's rectangle, works out the part to draw and the matching
 * texture area, then emits triangles through addQuad or addRadial, with y growing upwards.
 * Text::layout settles a font size, breaks the text into lines through wrapParagraph and aligns
 * them in the rectangle. Text widths come from one measurer held per engine, and replacing it
 * bumps a counter that makes layouts cached in a Text stale. Results are returned by value, so
 * geometry is built anew on each call, while line breaking is reused as long as its key matches.
 */
#include "host/ui/graphic.h"

#include <algorithm>
#include <cmath>

#include "host/engine.h"
#include "host/line_break.h"

namespace host::ui {

namespace {

// Linear map from a position in `r` to texture coordinates. A zero width or height gives fraction
// 0 instead of a division by zero.
Vec2 uvAt(const Rect& r, const Rect& uv, Vec2 p) {
  const float fx = r.width != 0 ? (p.x - r.x) / r.width : 0;
  const float fy = r.height != 0 ? (p.y - r.y) / r.height : 0;
  return Vec2(uv.x + fx * uv.width, uv.y + fy * uv.height);
}

// Emits two triangles, both clockwise with y up. Empty rectangles add nothing, which the sliced
// image relies on to drop cells whose border is zero.
void addQuad(std::vector<UiVertex>& out, const Rect& r, const Rect& uv) {
  if (r.width <= 0 || r.height <= 0) return;
  const UiVertex bl{{r.x, r.y}, {uv.x, uv.y}};
  const UiVertex tl{{r.x, r.y + r.height}, {uv.x, uv.y + uv.height}};
  const UiVertex tr{{r.x + r.width, r.y + r.height}, {uv.x + uv.width, uv.y + uv.height}};
  const UiVertex br{{r.x + r.width, r.y}, {uv.x + uv.width, uv.y}};
  out.insert(out.end(), {bl, tl, tr, bl, tr, br});
}

// A radial fill: a fan from `centre` (in the box's own normalised frame, where each quarter
// of the sweep spans one unit square) sweeping `sweep` degrees from `start`.
struct RadialBox {
  Vec2 min, max;  // box in the normalised frame; the centre is the origin
  Vec2 centre;    // the origin's position in the element rect, as a fraction of its size
  Vec2 scale;     // element units per normalised unit, as a fraction of the rect size
};

// Casts a ray from the origin and stops at the nearest box side: each axis gives a distance and
// the smallest wins. In a box from -1 to 1, 45 degrees gives t = 1.414 and the point (1, 1). The
// eps test matters at right angles: the float cosine of 90 degrees is a tiny negative number, and
// in a box with min.x = 0 it would give t = 0 and collapse that edge of the fan to the centre.
Vec2 boundaryPoint(const RadialBox& b, float degrees) {
  const float a = degrees * kDeg2Rad;
  const Vec2 d(std::cos(a), std::sin(a));
  float t = std::numeric_limits<float>::infinity();
  const float eps = 1e-6f;
  if (d.x > eps) t = std::min(t, b.max.x / d.x);
  if (d.x < -eps) t = std::min(t, b.min.x / d.x);
  if (d.y > eps) t = std::min(t, b.max.y / d.y);
  if (d.y < -eps) t = std::min(t, b.min.y / d.y);
  if (!std::isfinite(t)) t = 0;
  return d * t;
}

// Builds the fan from the start angle, the box corners passed on the way, and the end angle.
// Without the corners a triangle would cut straight across them. For the full box with start -90,
// sweep -360 and amount 0.25, the angles are -90, -135 (a corner) and -180: two triangles covering
// the bottom-left quarter. Winding follows the sign of the sweep, so it differs between the two
// fill directions.
void addRadial(std::vector<UiVertex>& out, const Rect& r, const Rect& uv, const RadialBox& b,
               float start, float sweep, float amount) {
  const float total = sweep * amount;
  if (std::fabs(total) <= 1e-4f) return;
  auto toRect = [&](Vec2 n) {
    return Vec2(r.x + (b.centre.x + n.x * b.scale.x) * r.width,
                r.y + (b.centre.y + n.y * b.scale.y) * r.height);
  };
  std::vector<float> angles{start};
  const Vec2 corners[4] = {b.min, Vec2(b.min.x, b.max.y), b.max, Vec2(b.max.x, b.min.y)};
  std::vector<float> inner;
  const float dir = sweep < 0 ? -1.0f : 1.0f;
  for (const Vec2& c : corners) {
    // A corner at the origin has no direction; quarter boxes have their centre in such a corner.
    if (glm::length(c) < 1e-6f) continue;
    const float a = std::atan2(c.y, c.x) * kRad2Deg;
    // The corner's distance from the start, measured along the sweep. fmod keeps the sign of its
    // input, so negative results are moved into 0 to 360.
    float rel = std::fmod((a - start) * dir, 360.0f);
    if (rel < 0) rel += 360;
    // Corners at either end of the sweep are left out, since those angles are in the list already
    // and would add sliver triangles.
    if (rel > 1e-3f && rel < std::fabs(total) - 1e-3f) inner.push_back(rel);
  }
  std::sort(inner.begin(), inner.end());
  for (float rel : inner) angles.push_back(start + rel * dir);
  angles.push_back(start + total);
  const Vec2 c = toRect(Vec2(0));
  // Texture coordinates follow from position, so a growing fill uncovers the picture in place
  // instead of stretching it.
  const UiVertex cv{c, uvAt(r, uv, c)};
  for (size_t i = 0; i + 1 < angles.size(); ++i) {
    const Vec2 p0 = toRect(boundaryPoint(b, angles[i]));
    const Vec2 p1 = toRect(boundaryPoint(b, angles[i + 1]));
    out.push_back(cv);
    out.push_back({p0, uvAt(r, uv, p0)});
    out.push_back({p1, uvAt(r, uv, p1)});
  }
}

// Holds the engine's text measurer. The pointer is filled here and again in setTextMeasurer, so
// textMeasurer can dereference it without a check.
class MeasurerModule : public EngineModule {
 public:
  explicit MeasurerModule(Engine&) : measurer(std::make_shared<FixedWidthMeasurer>()) {}
  std::shared_ptr<TextMeasurer> measurer;
  int generation = 0;  // counts measurer changes, so layouts made with an old one are redone
};

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so a two-byte "é" counts
// once.
size_t codepoints(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// Drops trailing spaces (a wrapped line does not end in the space it broke after).
std::string_view trimEnd(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  // The ideographic space takes three bytes in UTF-8, hence the size check before the subtraction.
  // The recursion handles mixed runs of wide and plain spaces.
  if (s.size() >= 3 && s.substr(s.size() - 3) == "\u3000")
    return trimEnd(s.substr(0, s.size() - 3));
  return s;
}

// Breaks one paragraph into lines no wider than `width` where the line-breaking rules allow.
// A word wider than the line on its own is cut between characters, never splitting a
// character from its marks and never starting a line with a closing mark; `cut` is then set.
template <typename Measure>
std::vector<std::string> wrapParagraph(std::string_view para, float width, Measure measure,
                                       bool& cut) {
  std::vector<std::string> lines;
  // An empty paragraph still yields one line, so blank lines keep their height.
  if (para.empty()) return {std::string()};
  // A paragraph that fits is one line: the rules' data are read only for one that must wrap.
  if (measure(trimEnd(para)) <= width + 1e-3f) return {std::string(trimEnd(para))};
  const std::vector<BreakOpportunity> breaks = lineBreaks(para);
  std::size_t start = 0, next = 0;  // next: first break after `start`
  while (start < para.size()) {
    while (next < breaks.size() && breaks[next].offset <= start) ++next;
    std::size_t best = std::string::npos;
    for (std::size_t b = next; b < breaks.size(); ++b) {
      // Trailing spaces are trimmed before measuring, so they may hang past the edge. At 5 units a
      // character and width 25, "aa bb cc" breaks after "aa bb ", because the trimmed "aa bb" is
      // exactly 25. The small tolerance absorbs float rounding.
      if (measure(trimEnd(para.substr(start, breaks[b].offset - start))) > width + 1e-3f) break;
      best = breaks[b].offset;
    }
    if (best == std::string::npos) {
      // Not even the first word fits: as many characters as do, at least one.
      const std::size_t wordEnd = next < breaks.size() ? breaks[next].offset : para.size();
      const std::string_view word = para.substr(start, wordEnd - start);
      const std::vector<std::size_t> chars = characterBreaks(word);
      // The first character is taken even when it is wider than the line; this is what moves
      // `start` forward and ends the outer loop.
      std::size_t take = chars.empty() ? word.size() : chars.front();
      for (std::size_t k = 1; k < chars.size(); ++k) {
        if (measure(word.substr(0, chars[k])) > width + 1e-3f) break;
        take = chars[k];
      }
      // Moves the cut forward while the next line would begin with a forbidden mark. A run of such
      // marks stays on this line, even if that makes it wider than `width`.
      for (std::size_t k = 0; k < chars.size(); ++k)
        if (chars[k] > take && mayNotStartLine(word, take)) take = chars[k];
      best = start + take;
      // Text::layout reads this as "does not fit" and tries a smaller font.
      cut = true;
    }
    lines.emplace_back(trimEnd(para.substr(start, best - start)));
    start = best;
  }
  return lines;
}

}  // namespace

// ---- Graphic ----------------------------------------------------------------------------------

Vec4 Graphic::finalColor() const {
  // The colours multiply per channel, while the group's alpha scales only the alpha: 1 * 0.5 tint
  // * 0.5 group gives 0.25.
  Vec4 c = color_ * tint_;
  c.a *= groupAlpha(gameObject());
  return c;
}

std::vector<UiVertex> Graphic::buildGeometry() const {
  std::vector<UiVertex> out;
  addQuad(out, rectTransform().rect(), Rect{0, 0, 1, 1});
  return out;
}

// ---- Image ------------------------------------------------------------------------------------

void Image::setSpriteByName(const std::string& name) {
  sprite_ = SpriteRegistry::of(engine()).find(name);
}

void Image::setFillAmount(float a) {
  fillAmount_ = std::clamp(a, 0.0f, 1.0f);
}

void Image::setNativeSize() {
  if (!sprite_) return;
  RectTransform& rt = rectTransform();
  // Keeps the anchors: the size delta makes up the difference to the anchored size.
  const Vec2 anchored = rt.size() - rt.sizeDelta();
  // With size 300 and size delta -20 the anchors span 320, so a sprite 100 wide needs a delta of
  // -220.
  rt.setSizeDelta(sprite_->size - anchored);
}

// The largest rectangle of the sprite's proportions that fits the element, with the spare room
// shared out by the pivot. A square sprite in a 200 by 100 element with pivot 0.5 is drawn 100
// wide, 50 from the left. Without a usable sprite size the whole rectangle is returned, which also
// avoids dividing by zero.
Rect Image::drawingRect() const {
  Rect r = rectTransform().rect();
  if (!preserveAspect_ || !sprite_ || sprite_->size.x <= 0 || sprite_->size.y <= 0 ||
      r.width <= 0 || r.height <= 0)
    return r;
  const Vec2 pivot = rectTransform().pivot();
  const float spriteRatio = sprite_->size.x / sprite_->size.y;
  const float rectRatio = r.width / r.height;
  if (spriteRatio > rectRatio) {
    const float h = r.width / spriteRatio;
    r.y += (r.height - h) * pivot.y;
    r.height = h;
  } else {
    const float w = r.height * spriteRatio;
    r.x += (r.width - w) * pivot.x;
    r.width = w;
  }
  return r;
}

std::vector<UiVertex> Image::buildGeometry() const {
  std::vector<UiVertex> out;
  const Rect uv = sprite_ ? sprite_->uv : Rect{0, 0, 1, 1};
  const Rect r = drawingRect();
  if (r.width <= 0 || r.height <= 0) return out;

  // A sliced image whose sprite is missing or has no border falls through to the plain quad below.
  if (type_ == Type::Sliced && sprite_ && sprite_->size.x > 0 && sprite_->size.y > 0 &&
      (sprite_->border.x > 0 || sprite_->border.y > 0 || sprite_->border.z > 0 ||
       sprite_->border.w > 0)) {
    Vec4 b = sprite_->border;  // left, bottom, right, top
    // Borders wider than the rectangle shrink in proportion.
    const float sx = (b.x + b.z) > r.width ? r.width / (b.x + b.z) : 1.0f;
    const float sy = (b.y + b.w) > r.height ? r.height / (b.y + b.w) : 1.0f;
    // Cut positions of the three columns. Borders 20 and 40 in a width of 30 give sx = 0.5 and
    // columns of 10, 0 and 20; addQuad skips the empty middle one.
    const float xs[4] = {r.x, r.x + b.x * sx, r.x + r.width - b.z * sx, r.x + r.width};
    const float ys[4] = {r.y, r.y + b.y * sy, r.y + r.height - b.w * sy, r.y + r.height};
    const Vec2 s = sprite_->size;
    // Texture cuts use the unscaled border, so a shrunken border still shows all of its artwork. A
    // border of 8 on a sprite 32 wide cuts at a quarter of the texture area.
    const float us[4] = {uv.x, uv.x + uv.width * b.x / s.x, uv.x + uv.width * (1 - b.z / s.x),
                         uv.x + uv.width};
    const float vs[4] = {uv.y, uv.y + uv.height * b.y / s.y, uv.y + uv.height * (1 - b.w / s.y),
                         uv.y + uv.height};
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 3; ++i)
        addQuad(out, Rect{xs[i], ys[j], xs[i + 1] - xs[i], ys[j + 1] - ys[j]},
                Rect{us[i], vs[j], us[i + 1] - us[i], vs[j + 1] - vs[j]});
    return out;
  }

  if (type_ != Type::Filled) {
    addQuad(out, r, uv);
    return out;
  }

  const float a = fillAmount_;
  if (a <= 0) return out;
  // Masked to 0..3 because it indexes the four-entry box tables. The horizontal and vertical cases
  // test the raw value for 1 instead, and any other value fills from the left or the bottom.
  const int o = fillOrigin_ & 3;
  switch (fillMethod_) {
    case FillMethod::Horizontal: {
      Rect f = r;
      f.width = r.width * a;
      // Origin 1 keeps the right edge fixed. At a quarter of 200 units the strip runs from 150 to
      // 200, and the texture area below is trimmed to its last quarter so the picture keeps its
      // scale.
      if (fillOrigin_ == 1) f.x = r.x + r.width - f.width;
      Rect fu = uv;
      fu.width = uv.width * a;
      if (fillOrigin_ == 1) fu.x = uv.x + uv.width - fu.width;
      addQuad(out, f, fu);
      break;
    }
    case FillMethod::Vertical: {
      Rect f = r;
      f.height = r.height * a;
      if (fillOrigin_ == 1) f.y = r.y + r.height - f.height;
      Rect fu = uv;
      fu.height = uv.height * a;
      if (fillOrigin_ == 1) fu.y = uv.y + uv.height - fu.height;
      addQuad(out, f, fu);
      break;
    }
    case FillMethod::Radial90: {
      // Corner origin; clockwise starts along the edge counter-clockwise of the other.
      static const RadialBox boxes[4] = {{{0, 0}, {1, 1}, {0, 0}, {1, 1}},    // bottom-left
                                         {{0, -1}, {1, 0}, {0, 1}, {1, 1}},   // top-left
                                         {{-1, -1}, {0, 0}, {1, 1}, {1, 1}},  // top-right
                                         {{-1, 0}, {0, 1}, {1, 0}, {1, 1}}};  // bottom-right
      // Each origin turns the start by another -90 degrees. Bottom-left runs clockwise from 90 to
      // 0; the other direction starts at 0 and ends at 90, covering the same quarter.
      const float cw = 90.0f - 90.0f * static_cast<float>(o);
      // Angles are measured in the normalised frame, not in element units, so an amount of 0.5
      // ends on the rectangle's diagonal and fills half its area whatever its proportions.
      addRadial(out, r, uv, boxes[o], fillClockwise_ ? cw : cw - 90, fillClockwise_ ? -90 : 90, a);
      break;
    }
    case FillMethod::Radial180: {
      // Along the edge that holds the centre the box is two units long, so its scale there is 0.5;
      // across it the box is one unit deep and the scale is 1.
      static const RadialBox boxes[4] = {{{-1, 0}, {1, 1}, {0.5f, 0}, {0.5f, 1}},    // bottom
                                         {{0, -1}, {1, 1}, {0, 0.5f}, {1, 0.5f}},    // left
                                         {{-1, -1}, {1, 0}, {0.5f, 1}, {0.5f, 1}},   // top
                                         {{-1, -1}, {0, 1}, {1, 0.5f}, {1, 0.5f}}};  // right
      const float cw = 180.0f - 90.0f * static_cast<float>(o);
      addRadial(out, r, uv, boxes[o], fillClockwise_ ? cw : cw - 180, fillClockwise_ ? -180 : 180,
                a);
      break;
    }
    case FillMethod::Radial360: {
      static const RadialBox box{{-1, -1}, {1, 1}, {0.5f, 0.5f}, {0.5f, 0.5f}};
      // Origins run bottom, right, top, left here, while the half-circle table runs bottom, left,
      // top, right. Both fill directions begin at the same angle, since a full sweep ends where it
      // started.
      const float start = -90.0f + 90.0f * static_cast<float>(o);
      addRadial(out, r, uv, box, start, fillClockwise_ ? -360 : 360, a);
      break;
    }
  }
  return out;
}

// ---- RawImage ---------------------------------------------------------------------------------

void RawImage::setTexture(unsigned handle, Vec2 pixelSize) {
  texture_ = handle;
  textureSize_ = pixelSize;
}

void RawImage::setNativeSize() {
  if (textureSize_.x <= 0 || textureSize_.y <= 0) return;
  RectTransform& rt = rectTransform();
  const Vec2 anchored = rt.size() - rt.sizeDelta();
  // Sized to the part of the texture shown: a 256 by 128 texture with a uv width of 0.5 and height
  // of 1 becomes 128 by 128.
  rt.setSizeDelta(textureSize_ * Vec2(uvRect_.width, uvRect_.height) - anchored);
}

std::vector<UiVertex> RawImage::buildGeometry() const {
  std::vector<UiVertex> out;
  addQuad(out, rectTransform().rect(), uvRect_);
  return out;
}

// ---- text -------------------------------------------------------------------------------------

float FixedWidthMeasurer::width(std::string_view utf8, const std::string&, int fontSize) {
  // Half the font size for each code point, whatever the font: four characters at size 20 measure
  // 40.
  return static_cast<float>(codepoints(utf8)) * static_cast<float>(fontSize) * 0.5f;
}

float FixedWidthMeasurer::lineHeight(const std::string&, int fontSize) {
  return static_cast<float>(fontSize) * 1.15f;
}

void setTextMeasurer(Engine& engine, std::shared_ptr<TextMeasurer> measurer) {
  MeasurerModule& mod = engine.module<MeasurerModule>();
  // Passing null brings back the fixed-width measurer.
  mod.measurer = measurer ? std::move(measurer) : std::make_shared<FixedWidthMeasurer>();
  // The counter is part of the key in Text::layout, so lines broken with the previous measurer are
  // not reused.
  ++mod.generation;
}

TextMeasurer& textMeasurer(Engine& engine) {
  // The reference does not keep the measurer alive. setTextMeasurer may destroy it, so fetch it
  // again rather than storing it.
  return *engine.module<MeasurerModule>().measurer;
}

// Uses the asked font size and ignores wrapping and best fit.
Vec2 Text::preferredSize() const {
  return unwrappedSize(fontSize_);
}

// The widest paragraph by the number of paragraphs. Empty text counts as one line, and a final
// newline adds another.
Vec2 Text::unwrappedSize(int size) const {
  TextMeasurer& m = textMeasurer(engine());
  float w = 0;
  int lines = 0;
  size_t start = 0;
  while (true) {
    const size_t nl = text_.find('\n', start);
    const std::string_view para = std::string_view(text_).substr(
        start, nl == std::string::npos ? std::string::npos : nl - start);
    w = std::max(w, m.width(para, font_, size));
    ++lines;
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return Vec2(w, static_cast<float>(lines) * m.lineHeight(font_, size) * lineSpacing_);
}

// Steps down one size at a time until the unwrapped text fits. With the fixed-width measurer, ten
// characters in a width of 80 go from 20 to 16, given enough height. When nothing above the
// minimum fits, the minimum is returned untested and wrapping is left to layout.
int Text::fittedFontSize() const {
  if (!bestFit_ || fontSize_ <= minFontSize_) return fontSize_;
  const Rect r = rectTransform().rect();
  for (int size = fontSize_; size > minFontSize_; --size) {
    const Vec2 need = unwrappedSize(size);
    if (need.x <= r.width + 1e-3f && need.y <= r.height + 1e-3f) return size;
  }
  return minFontSize_;
}

// Although const, this writes the cached key, lines and size, so calls on one Text must not run at
// the same time.
TextLayout Text::layout() const {
  TextMeasurer& m = textMeasurer(engine());
  const Rect r = rectTransform().rect();
  // A rectangle without width turns wrapping off; otherwise every character would land on its own
  // line. A rectangle without height likewise sets no height limit.
  const bool wrap = hOverflow_ == HorizontalOverflow::Wrap && r.width > 0;
  const bool truncate = vOverflow_ == VerticalOverflow::Truncate && r.height > 0;

  // Lines at `size`; `fits` when they need no cut word and (truncating) fit the height.
  auto linesAt = [&](int size, bool& fits) {
    auto measure = [&](std::string_view s) { return m.width(s, font_, size); };
    std::vector<std::string> lines;
    bool cut = false;
    size_t start = 0;
    while (true) {
      const size_t nl = text_.find('\n', start);
      const std::string_view para = std::string_view(text_).substr(
          start, nl == std::string::npos ? std::string::npos : nl - start);
      if (!wrap) {
        lines.emplace_back(para);
      } else {
        for (std::string& l : wrapParagraph(para, r.width, measure, cut))
          lines.push_back(std::move(l));
      }
      if (nl == std::string::npos) break;
      start = nl + 1;
    }
    const float lh = m.lineHeight(font_, size) * lineSpacing_;
    // Unwrapped lines that run past the sides do not count as a misfit; only a cut word or, when
    // truncating, too much height does.
    fits = !cut && (!truncate || static_cast<float>(lines.size()) * lh <= r.height + 1e-3f);
    return lines;
  };

  // Words are never dropped: text that does not fit its rectangle at the asked size is set
  // smaller until it does (down to the smallest size), and at the smallest size every line is
  // kept even if they run past the rectangle.
  const int asked = fittedFontSize();
  // Position and alignment are absent from the key because they are applied afresh below, so
  // moving or realigning text does not break its lines again.
  const std::string key =
      std::to_string(asked) + '|' + std::to_string(r.width) + '|' + std::to_string(r.height) + '|' +
      (wrap ? 'w' : '-') + (truncate ? 't' : '-') + std::to_string(lineSpacing_) + '|' + font_ +
      '|' + std::to_string(engine().module<MeasurerModule>().generation) + '|' + text_;
  if (key != fitKey_) {
    // An asked size already below the minimum becomes its own floor, so text is never enlarged
    // here. With the fixed-width measurer, an eight-letter word at size 20 in a width of 60
    // shrinks to 15, if the minimum allows, because 8 * 7.5 is 60.
    const int floor = std::min(asked, minFontSize_);
    bool fits = false;
    int size = asked;
    fitLines_ = linesAt(size, fits);
    while (!fits && size > floor) fitLines_ = linesAt(--size, fits);
    fitSize_ = size;
    fitKey_ = key;
  }
  const int size = fitSize_;
  std::vector<std::string> lines = fitLines_;
  auto measure = [&](std::string_view s) { return m.width(s, font_, size); };

  TextLayout out;
  out.fontSize = size;
  out.lineHeight = m.lineHeight(font_, size) * lineSpacing_;
  const float total = static_cast<float>(lines.size()) * out.lineHeight;
  // The alignment value is row * 3 + column, so 5 means middle row, right column.
  const int a = static_cast<int>(alignment_);
  const int row = a / 3, col = a % 3;
  // The top edge of the first line; later lines go down from it. For a rectangle from 0 to 100
  // with two lines of 23, the middle row starts at 50 + 23 = 73 and the second line at 50. Text
  // that is too tall spills below when top-aligned, above when bottom-aligned, and equally both
  // ways in the middle.
  float top = r.y + r.height;
  if (row == 1) top = r.y + r.height * 0.5f + total * 0.5f;
  if (row == 2) top = r.y + total;
  for (size_t i = 0; i < lines.size(); ++i) {
    TextLine l;
    l.text = lines[i];
    l.width = measure(l.text);
    float x = r.x;
    if (col == 1) x = r.x + (r.width - l.width) * 0.5f;
    if (col == 2) x = r.x + r.width - l.width;
    l.topLeft = Vec2(x, top - static_cast<float>(i) * out.lineHeight);
    out.size.x = std::max(out.size.x, l.width);
    out.lines.push_back(std::move(l));
  }
  out.size.y = total;
  return out;
}

namespace {
// Visits a parent before its children and siblings in order, so later entries draw over earlier
// ones. An inactive object removes its whole subtree, while a disabled graphic removes only
// itself.
void collectGraphics(GameObject& o, std::vector<Graphic*>& out) {
  if (o.isDestroyed() || !o.activeSelf()) return;
  for (Graphic* g : o.getComponents<Graphic>())
    if (g->enabled()) out.push_back(g);
  for (Transform* c : o.transform().children()) collectGraphics(c->gameObject(), out);
}
}  // namespace

std::vector<Graphic*> graphicsInDrawOrder(Canvas& canvas) {
  std::vector<Graphic*> out;
  // The walk checks each object's own active flag only, so inactive ancestors of the canvas have
  // to be ruled out here.
  if (!canvas.gameObject().activeInHierarchy()) return out;
  collectGraphics(canvas.gameObject(), out);
  return out;
}

// Sums half the absolute cross product of each triangle, so winding does not matter but overlaps
// count twice. A 4 by 3 quad gives 6 + 6 = 12; one or two leftover vertices are ignored.
float triangleArea(const std::vector<UiVertex>& t) {
  float a = 0;
  for (size_t i = 0; i + 2 < t.size(); i += 3) {
    const Vec2 u = t[i + 1].position - t[i].position, v = t[i + 2].position - t[i].position;
    a += std::fabs(u.x * v.y - u.y * v.x) * 0.5f;
  }
  return a;
}

}  // namespace host::ui
