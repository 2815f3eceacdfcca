// The user interface as a flat list of draw commands, for a renderer: every visible element of
// every active root canvas, back to front (canvases by sorting order, elements in hierarchy
// order). Positions are screen pixels, origin bottom-left.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "host/engine.h"
#include "host/math.h"
#include "host/screen.h"
#include "host/ui/graphic.h"

namespace host::ui {

struct DrawCommand {
  enum class Kind { Image, RawImage, Text };
  Kind kind = Kind::Image;
  const GameObject* object = nullptr;
  int canvasSortingOrder = 0;

  // The element's rectangle: corners (bottom-left, top-left, top-right, bottom-right) and
  // their axis-aligned bounds.
  std::array<Vec2, 4> corners{};
  Rect bounds;
  // Element space to screen: screen = origin + axisX * x + axisY * y.
  Vec2 origin{0}, axisX{1, 0}, axisY{0, 1};
  // Colour with the button tint and canvas-group alpha applied (multiply the texture by it).
  Vec4 color{1};
  // Drawing and pointer hits are limited to this screen rectangle when set.
  std::optional<Rect> clip;

  // Image and RawImage: triangles in screen pixels with texture coordinates. Without a
  // texture the triangles are filled with the colour.
  std::vector<UiVertex> vertices;
  std::string sprite;    // Image: sprite name, empty when none
  unsigned texture = 0;  // texture handle, 0 when none
  // Image only: how it was filled (for renderers that draw fills themselves).
  Image::Type imageType = Image::Type::Simple;
  Image::FillMethod fillMethod = Image::FillMethod::Radial360;
  float fillAmount = 1;

  // Text: lines laid out by the engine's text measurer, in element space; draw each line
  // from its top-left corner at fontSize * pixelScale pixels.
  std::string text;
  std::string font;
  int fontSize = 0;
  float pixelScale = 1;
  TextAnchor alignment = TextAnchor::UpperLeft;
  std::vector<TextLine> lines;
  float lineHeight = 0;
};

std::vector<DrawCommand> buildDrawList(Engine& engine);

}  // namespace host::ui
