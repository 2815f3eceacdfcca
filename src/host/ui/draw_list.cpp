/*
 * Flattens the active canvases into draw commands in painting order. Each graphic passes
 * visibility checks, gets its screen placement and clip, and then takes one of two routes: images
 * carry triangles already moved to screen pixels, while text carries laid-out lines in element
 * space plus a scale. The list is rebuilt from scratch on each call.
 */
#include "host/ui/draw_list.h"

#include <algorithm>
#include <cmath>

namespace host::ui {

std::vector<DrawCommand> buildDrawList(Engine& engine) {
  std::vector<DrawCommand> out;
  for (Canvas* canvas : Canvas::rootCanvases(engine)) {
    // Layout must be current before the corners, bounds and matrix are read below.
    canvas->updateLayout();
    for (Graphic* g : graphicsInDrawOrder(*canvas)) {
      DrawCommand cmd;
      cmd.color = g->finalColor();
      if (cmd.color.a <= 0) continue;  // fully transparent: nothing to see
      cmd.object = &g->gameObject();
      cmd.canvasSortingOrder = canvas->sortingOrder;
      RectTransform& rt = g->rectTransform();
      const auto wc = rt.worldCorners();
      for (int i = 0; i < 4; ++i) cmd.corners[i] = Vec2(wc[i]);
      cmd.bounds = rt.screenRect();
      const Mat4 m = g->transform().localToWorldMatrix();
      // Columns 0 and 1 of the matrix are the element's x and y axes in screen space, and column 3
      // is its origin.
      cmd.origin = Vec2(m[3]);
      cmd.axisX = Vec2(m[0]);
      cmd.axisY = Vec2(m[1]);
      cmd.clip = clipRectOf(g->gameObject());
      if (cmd.clip && (cmd.clip->width <= 0 || cmd.clip->height <= 0)) continue;
      auto toScreen = [&](Vec2 p) { return cmd.origin + cmd.axisX * p.x + cmd.axisY * p.y; };

      if (auto* img = dynamic_cast<Image*>(g)) {
        cmd.kind = DrawCommand::Kind::Image;
        if (img->sprite()) {
          cmd.sprite = img->sprite()->name;
          cmd.texture = img->sprite()->texture;
        }
        cmd.imageType = img->type();
        cmd.fillMethod = img->fillMethod();
        cmd.fillAmount = img->fillAmount();
      } else if (auto* raw = dynamic_cast<RawImage*>(g)) {
        cmd.kind = DrawCommand::Kind::RawImage;
        cmd.texture = raw->texture();
      } else if (auto* text = dynamic_cast<Text*>(g)) {
        cmd.kind = DrawCommand::Kind::Text;
        if (text->text().empty()) continue;
        cmd.text = text->text();
        cmd.font = text->font();
        cmd.alignment = text->alignment();
        const TextLayout l = text->layout();
        cmd.fontSize = l.fontSize;
        cmd.lines = l.lines;
        cmd.lineHeight = l.lineHeight;
        // The square root of the area scale gives one factor for both axes: scales of 2 and 2 give
        // 2, while 4 and 1 also give 2.
        cmd.pixelScale =
            std::sqrt(std::fabs(cmd.axisX.x * cmd.axisY.y - cmd.axisX.y * cmd.axisY.x));
        out.push_back(std::move(cmd));
        continue;
      }
      cmd.vertices = g->buildGeometry();
      if (cmd.vertices.empty()) continue;
      for (UiVertex& v : cmd.vertices) v.position = toScreen(v.position);
      out.push_back(std::move(cmd));
    }
  }
  return out;
}

}  // namespace host::ui
