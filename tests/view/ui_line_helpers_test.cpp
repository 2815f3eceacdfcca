// The line rectangle between two points and the scrolling texture.
#include "view/ui_line_helpers.h"

#include <gtest/gtest.h>

#include "host/engine.h"
#include "host/ui/graphic.h"
#include "host/ui/rect_transform.h"

namespace {

// Each test starts its own engine, puts one component on a fresh UI element, lets frames run and
// then reads back what the component wrote to the element. The line cases cover a slanted 3-4-5
// triangle (30 across, 40 up, so length 50), a line pointing left and one pointing straight down,
// whose -90 degrees reads back as 270.
TEST(UILineRendererTest, SpansFromPointAToPointB) {
  host::Engine engine;
  struct Case {
    host::Vec3 a, b;
    float length, angle;  // angle read back in [0, 360)
  } cases[] = {{{10, 20, 0}, {40, 60, 0}, 50, 53.130104f},
               {{0, 0, 0}, {-5, 0, 0}, 5, 180},
               {{100, 100, 0}, {100, 90, 0}, 10, 270}};
  for (const Case& c : cases) {
    host::GameObject* o = host::ui::createElement("Line", nullptr);
    auto* line = o->addComponent<skyputt::UILineRenderer>();
    line->pointA = c.a;
    line->pointB = c.b;
    line->lineWidth = 4;
    engine.frame();
    auto& rt = host::ui::rectOf(*o);
    EXPECT_NEAR(rt.sizeDelta().x, c.length, 1e-3f);
    EXPECT_FLOAT_EQ(rt.sizeDelta().y, 4);
    EXPECT_EQ(rt.pivot(), host::Vec2(0, 0.5f));
    EXPECT_NEAR(o->transform().position().x, c.a.x, 1e-3f);
    EXPECT_NEAR(o->transform().position().y, c.a.y, 1e-3f);
    EXPECT_NEAR(o->transform().localEulerAngles().z, c.angle, 1e-2f);
    host::destroyImmediate(o);
  }
}

// After 60 frames the offset is expected at -1, so it runs downwards and is not wrapped back to 0.
TEST(UIOffsetTest, ScrollsOneTextureHeightPerSecond) {
  host::Engine engine;
  host::GameObject* o = host::ui::createElement("Scroll", nullptr);
  auto* raw = o->addComponent<host::ui::RawImage>();
  o->addComponent<skyputt::UIOffset>();
  engine.runFrames(60);
  EXPECT_NEAR(raw->uvRect().y, -1, 1e-3f);
  EXPECT_FLOAT_EQ(raw->uvRect().x, 0);
  EXPECT_FLOAT_EQ(raw->uvRect().height, 1);
}

}  // namespace
