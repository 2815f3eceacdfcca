// Drawn user-interface elements: images, raw textures and text. Each fills its object's
// rectangle; drawing order is the order of the hierarchy (a later sibling is drawn on top).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/math.h"
#include "host/object.h"
#include "host/screen.h"
#include "host/ui/rect_transform.h"
#include "host/ui/sprite.h"

namespace host::ui {

// A vertex of the triangles an element is drawn with: a position in the element's own space
// (pivot at origin) and a texture coordinate.
struct UiVertex {
  Vec2 position{0};
  Vec2 uv{0};
};

class Graphic : public Component {
 public:
  Vec4 color() const { return color_; }
  void setColor(const Vec4& c) { color_ = c; }
  // Whether pointer hits stop at this element.
  bool raycastTarget() const { return raycastTarget_; }
  void setRaycastTarget(bool on) { raycastTarget_ = on; }

  // A colour multiplier owned by button transitions, kept apart from the element's own colour.
  Vec4 tint() const { return tint_; }
  void setTint(const Vec4& t) { tint_ = t; }
  // Colour, tint and canvas-group alpha combined.
  Vec4 finalColor() const;

  RectTransform& rectTransform() const { return rectOf(gameObject()); }

  // Triangles (three vertices each) covering what the element draws.
  virtual std::vector<UiVertex> buildGeometry() const;

 private:
  Vec4 color_{1};
  Vec4 tint_{1};
  bool raycastTarget_ = true;
};

class Image : public Graphic {
 public:
  enum class Type { Simple, Sliced, Filled };
  enum class FillMethod { Horizontal, Vertical, Radial90, Radial180, Radial360 };
  // Fill origins: Horizontal 0 left, 1 right; Vertical 0 bottom, 1 top; Radial90 0 bottom-left,
  // 1 top-left, 2 top-right, 3 bottom-right; Radial180 0 bottom, 1 left, 2 top, 3 right;
  // Radial360 0 bottom, 1 right, 2 top, 3 left.

  const SpritePtr& sprite() const { return sprite_; }
  void setSprite(SpritePtr s) { sprite_ = std::move(s); }
  // Looks the sprite up in the engine's registry; an unknown name shows no sprite.
  void setSpriteByName(const std::string& name);

  Type type() const { return type_; }
  void setType(Type t) { type_ = t; }
  FillMethod fillMethod() const { return fillMethod_; }
  void setFillMethod(FillMethod m) { fillMethod_ = m; }
  int fillOrigin() const { return fillOrigin_; }
  void setFillOrigin(int o) { fillOrigin_ = o; }
  // Part drawn when the type is Filled, 0 to 1 (clamped).
  float fillAmount() const { return fillAmount_; }
  void setFillAmount(float a);
  bool fillClockwise() const { return fillClockwise_; }
  void setFillClockwise(bool cw) { fillClockwise_ = cw; }
  bool preserveAspect() const { return preserveAspect_; }
  void setPreserveAspect(bool on) { preserveAspect_ = on; }
  // Sizes the rectangle to the sprite's pixel size (no-op without a sprite).
  void setNativeSize();

  // The part of the rectangle the picture covers (smaller than the rectangle when the aspect
  // is preserved), in the element's own space.
  Rect drawingRect() const;
  std::vector<UiVertex> buildGeometry() const override;

 private:
  SpritePtr sprite_;
  Type type_ = Type::Simple;
  FillMethod fillMethod_ = FillMethod::Radial360;
  int fillOrigin_ = 0;
  float fillAmount_ = 1;
  bool fillClockwise_ = true;
  bool preserveAspect_ = false;
};

class RawImage : public Graphic {
 public:
  unsigned texture() const { return texture_; }
  // A renderer texture handle and its pixel size (for setNativeSize).
  void setTexture(unsigned handle, Vec2 pixelSize = Vec2(0));
  Vec2 textureSize() const { return textureSize_; }
  Rect uvRect() const { return uvRect_; }
  void setUvRect(Rect r) { uvRect_ = r; }
  void setNativeSize();
  std::vector<UiVertex> buildGeometry() const override;

 private:
  unsigned texture_ = 0;
  Vec2 textureSize_{0};
  Rect uvRect_{0, 0, 1, 1};
};

// Measures text for layout. The drawing backend installs one built on its font engine; the
// default estimates widths from the font size so layout works without any font.
class TextMeasurer {
 public:
  virtual ~TextMeasurer() = default;
  // Width of one line of UTF-8 text, in the same units as the font size.
  virtual float width(std::string_view utf8, const std::string& font, int fontSize) = 0;
  // Distance between successive baselines.
  virtual float lineHeight(const std::string& font, int fontSize) = 0;
};

// Every character half the font size wide, lines 1.15 font sizes apart.
class FixedWidthMeasurer : public TextMeasurer {
 public:
  float width(std::string_view utf8, const std::string& font, int fontSize) override;
  float lineHeight(const std::string& font, int fontSize) override;
};

// The measurer used by every Text of the engine (the fixed-width one until another is set).
void setTextMeasurer(Engine& engine, std::shared_ptr<TextMeasurer> measurer);
TextMeasurer& textMeasurer(Engine& engine);

enum class TextAnchor {
  UpperLeft,
  UpperCenter,
  UpperRight,
  MiddleLeft,
  MiddleCenter,
  MiddleRight,
  LowerLeft,
  LowerCenter,
  LowerRight
};

struct TextLine {
  std::string text;
  Vec2 topLeft{0};  // top-left corner of the line box, element space
  float width = 0;
};

struct TextLayout {
  std::vector<TextLine> lines;
  int fontSize = 0;  // the size the lines were laid out at (smaller than asked under best fit)
  float lineHeight = 0;
  Vec2 size{0};  // width of the widest line, height of all lines
};

class Text : public Graphic {
 public:
  enum class HorizontalOverflow { Wrap, Overflow };
  enum class VerticalOverflow { Truncate, Overflow };

  const std::string& text() const { return text_; }
  void setText(std::string t) { text_ = std::move(t); }
  int fontSize() const { return fontSize_; }
  void setFontSize(int s) { fontSize_ = s < 0 ? 0 : s; }
  const std::string& font() const { return font_; }
  void setFont(std::string f) { font_ = std::move(f); }
  TextAnchor alignment() const { return alignment_; }
  void setAlignment(TextAnchor a) { alignment_ = a; }
  float lineSpacing() const { return lineSpacing_; }
  void setLineSpacing(float s) { lineSpacing_ = s; }
  HorizontalOverflow horizontalOverflow() const { return hOverflow_; }
  void setHorizontalOverflow(HorizontalOverflow o) { hOverflow_ = o; }
  VerticalOverflow verticalOverflow() const { return vOverflow_; }
  void setVerticalOverflow(VerticalOverflow o) { vOverflow_ = o; }

  // Best fit: the font shrinks (down to `minSize`) until each paragraph fits the rectangle on
  // one line and all of them fit its height.
  bool bestFit() const { return bestFit_; }
  void setBestFit(bool on, int minSize = 10) {
    bestFit_ = on;
    minFontSize_ = minSize < 1 ? 1 : minSize;
  }
  // The font size the text is drawn at: the asked size, or under best fit the largest that fits.
  int fittedFontSize() const;

  // Lines broken and placed inside the rectangle with the engine's measurer.
  TextLayout layout() const;
  // Size the text needs on one line per paragraph (no wrapping).
  Vec2 preferredSize() const;
  // Text is drawn by the backend from its layout, not from triangles.
  std::vector<UiVertex> buildGeometry() const override { return {}; }

 private:
  // Size of the text at `size` with one line per paragraph (no wrapping).
  Vec2 unwrappedSize(int size) const;

  std::string text_;
  int fontSize_ = 14;
  std::string font_ = "default";
  TextAnchor alignment_ = TextAnchor::UpperLeft;
  float lineSpacing_ = 1;
  HorizontalOverflow hOverflow_ = HorizontalOverflow::Wrap;
  VerticalOverflow vOverflow_ = VerticalOverflow::Truncate;
  bool bestFit_ = false;
  int minFontSize_ = 10;
  // The lines and size of the last layout, kept while nothing they depend on changes.
  mutable std::string fitKey_;
  mutable std::vector<std::string> fitLines_;
  mutable int fitSize_ = 0;
};

// Enabled graphics of the active objects under a canvas, in drawing order (parents before
// children, siblings in order).
std::vector<Graphic*> graphicsInDrawOrder(Canvas& canvas);

// Area of a triangle list (for checks of fill geometry).
float triangleArea(const std::vector<UiVertex>& tris);

}  // namespace host::ui
