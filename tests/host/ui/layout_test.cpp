// Rectangle layout on a scaled canvas: anchors, pivots and stretching under two screen sizes,
// the canvas scale factor, reading back positions written into the Transform, rotation.
#include <gtest/gtest.h>

#include "ui_fixture.h"

namespace uitest {
namespace {

// A rectangle whose edges are linear in the canvas size: x = fx * W + ax, and so on.
struct Linear {
  float fx, ax, fy, ay, fw, aw, fh, ah;
  Rect at(Vec2 c) const { return Rect{fx * c.x + ax, fy * c.y + ay, fw * c.x + aw, fh * c.y + ah}; }
};

struct LayoutCase {
  const char* name;
  Vec2 anchorMin, anchorMax, pivot, sizeDelta, anchoredPosition;
  Linear expected;  // in canvas units, origin bottom-left of the canvas
};

const LayoutCase kCases[] = {
    // centred 100 x 50, nudged by (10, 20)
    {"centre",
     {0.5f, 0.5f},
     {0.5f, 0.5f},
     {0.5f, 0.5f},
     {100, 50},
     {10, 20},
     {0.5f, -40, 0.5f, -5, 0, 100, 0, 50}},
    // top-left corner, pivot at its own top-left, 5 in from both edges
    {"top-left", {0, 1}, {0, 1}, {0, 1}, {200, 100}, {5, -5}, {0, 5, 1, -105, 0, 200, 0, 100}},
    // right edge, middle, pivot on the right edge
    {"right-middle",
     {1, 0.5f},
     {1, 0.5f},
     {1, 0.5f},
     {64, 64},
     {-8, 0},
     {1, -72, 0.5f, -32, 0, 64, 0, 64}},
    // full stretch with insets: size delta -(40, 60), centre shifted by (-10, -10)
    {"stretch",
     {0, 0},
     {1, 1},
     {0.5f, 0.5f},
     {-40, -60},
     {-10, -10},
     {0, 10, 0, 20, 1, -40, 1, -60}},
    // bottom bar stretched across, 10 in from each side, 80 high, 10 up
    {"bottom-bar", {0, 0}, {1, 0}, {0.5f, 0}, {-20, 80}, {0, 10}, {0, 10, 0, 10, 1, -20, 0, 80}},
    // pivot off-centre: the anchored position places the pivot
    {"pivot-quarter",
     {0.5f, 0.5f},
     {0.5f, 0.5f},
     {0.25f, 0.75f},
     {80, 40},
     {0, 0},
     {0.5f, -20, 0.5f, -30, 0, 80, 0, 40}},
    // half-canvas column on the left
    {"left-half", {0, 0}, {0.5f, 1}, {0, 0}, {0, 0}, {0, 0}, {0, 0, 0, 0, 0.5f, 0, 1, 0}},
};

void expectRect(const Rect& got, const Rect& want, float tol = 1e-2f) {
  EXPECT_NEAR(got.x, want.x, tol);
  EXPECT_NEAR(got.y, want.y, tol);
  EXPECT_NEAR(got.width, want.width, tol);
  EXPECT_NEAR(got.height, want.height, tol);
}

class LayoutTest : public UiFixture {};

TEST_F(LayoutTest, AnchorsPivotsAndStretchUnderTwoScreenSizes) {
  std::vector<GameObject*> elements;
  for (const LayoutCase& c : kCases) {
    GameObject* o = createElement(c.name, canvasObject);
    RectTransform& rt = rectOf(*o);
    rt.setAnchors(c.anchorMin, c.anchorMax);
    rt.setPivot(c.pivot);
    rt.setSizeDelta(c.sizeDelta);
    rt.setAnchoredPosition(c.anchoredPosition);
    elements.push_back(o);
  }
  // 720 x 1280 is the reference (scale 1); 1080 x 2340 matched on width gives scale 1.5 and a
  // 720 x 1560 canvas; the layout must follow the resize without being touched.
  struct Screen {
    int w, h;
    float scale;
    Vec2 canvas;
  } screens[] = {{720, 1280, 1, {720, 1280}}, {1080, 2340, 1.5f, {720, 1560}}};
  for (const Screen& s : screens) {
    SCOPED_TRACE(testing::Message() << s.w << "x" << s.h);
    engine.screen().setSize(s.w, s.h);
    engine.frame();
    EXPECT_FLOAT_EQ(canvas->scaleFactor(), s.scale);
    EXPECT_NEAR(canvas->canvasSize().x, s.canvas.x, 1e-3f);
    EXPECT_NEAR(canvas->canvasSize().y, s.canvas.y, 1e-3f);
    for (size_t i = 0; i < std::size(kCases); ++i) {
      SCOPED_TRACE(kCases[i].name);
      const Rect want = kCases[i].expected.at(s.canvas);
      const Rect px{want.x * s.scale, want.y * s.scale, want.width * s.scale,
                    want.height * s.scale};
      expectRect(rectOf(*elements[i]).screenRect(), px);
      // The anchored position is what was set, whatever the screen.
      EXPECT_EQ(rectOf(*elements[i]).anchoredPosition(), kCases[i].anchoredPosition);
    }
  }
}

TEST_F(LayoutTest, ChildrenFollowTheirParentsSizeAndScale) {
  GameObject* panel = createElement("Panel", canvasObject, Vec2(400, 200));
  rectOf(*panel).setAnchoredPosition(Vec2(0, 100));
  GameObject* fill = createElement("Fill", panel);
  rectOf(*fill).stretchToParent();
  GameObject* corner = createElement("Corner", panel, Vec2(20, 20));
  RectTransform& c = rectOf(*corner);
  c.setAnchors(Vec2(1, 1), Vec2(1, 1));
  c.setPivot(Vec2(1, 1));

  // Panel centre (360, 740) on the 720 x 1280 screen.
  expectRect(rectOf(*fill).screenRect(), Rect{160, 640, 400, 200});
  expectRect(c.screenRect(), Rect{540, 820, 20, 20});

  // Growing the parent moves and resizes the children with it.
  rectOf(*panel).setSizeDelta(Vec2(600, 300));
  expectRect(rectOf(*fill).screenRect(), Rect{60, 590, 600, 300});
  expectRect(c.screenRect(), Rect{640, 870, 20, 20});

  // Scale on the parent scales about its pivot.
  rectOf(*panel).setLocalScale(Vec3(0.5f, 0.5f, 1));
  expectRect(rectOf(*fill).screenRect(), Rect{210, 665, 300, 150});
  expectRect(c.screenRect(), Rect{500, 805, 10, 10});
}

TEST_F(LayoutTest, OffsetsAndPositionsWrittenIntoTheTransformReadBack) {
  GameObject* o = createElement("E", canvasObject, Vec2(100, 100));
  RectTransform& rt = rectOf(*o);
  // Fill the parent with zero offsets on all four sides.
  rt.setAnchors(Vec2(0), Vec2(1));
  rt.setOffsetMin(Vec2(0));
  rt.setOffsetMax(Vec2(0));
  expectRect(rt.screenRect(), Rect{0, 0, 720, 1280});
  // Insetting the lower-left corner keeps the upper-right one.
  rt.setOffsetMin(Vec2(30, 40));
  EXPECT_EQ(rt.offsetMax(), Vec2(0));
  expectRect(rt.screenRect(), Rect{30, 40, 690, 1240});

  GameObject* p = createElement("P", canvasObject, Vec2(50, 50));
  RectTransform& prt = rectOf(*p);
  prt.setAnchors(Vec2(0), Vec2(0));  // anchored to the bottom-left corner
  prt.setAnchoredPosition(Vec2(100, 200));
  // The canvas's pivot is its centre, so local (x, y) = anchored + (-360, -640).
  EXPECT_EQ(p->transform().localPosition(), Vec3(-260, -440, 0));
  p->transform().setLocalPosition(Vec3(-300, -500, 0));
  EXPECT_EQ(prt.anchoredPosition(), Vec2(60, 140));
  p->transform().setPosition(Vec3(10, 20, 0));  // world = screen pixels
  EXPECT_NEAR(prt.anchoredPosition().x, 10, 1e-3f);
  EXPECT_NEAR(prt.anchoredPosition().y, 20, 1e-3f);
}

TEST_F(LayoutTest, RotatedRectanglesHitAndBoundByTheirTurnedShape) {
  GameObject* o = createElement("Bar", canvasObject, Vec2(200, 20));
  RectTransform& rt = rectOf(*o);
  o->transform().setLocalEulerAngles(Vec3(0, 0, 90));  // now 20 wide, 200 tall
  expectRect(rt.screenRect(), Rect{350, 540, 20, 200}, 1e-3f);
  EXPECT_TRUE(rt.containsScreenPoint(Vec2(360, 700)));
  EXPECT_FALSE(rt.containsScreenPoint(Vec2(450, 640)));  // inside the unturned bar only
  const Vec2 local = rt.screenToLocalPoint(Vec2(360, 700));
  EXPECT_NEAR(local.x, 60, 1e-3f);
  EXPECT_NEAR(local.y, 0, 1e-3f);
}

TEST(CanvasScalerTest, ScaleFactorByMode) {
  struct Case {
    const char* name;
    CanvasScaler::ScaleMode mode;
    CanvasScaler::ScreenMatchMode match;
    float weight;
    Vec2 reference, screen;
    float scale;
  } cases[] = {
      {"width",
       CanvasScaler::ScaleMode::ScaleWithScreenSize,
       CanvasScaler::ScreenMatchMode::MatchWidthOrHeight,
       0,
       {720, 1280},
       {1080, 2340},
       1.5f},
      {"height",
       CanvasScaler::ScaleMode::ScaleWithScreenSize,
       CanvasScaler::ScreenMatchMode::MatchWidthOrHeight,
       1,
       {720, 1280},
       {1080, 2340},
       2340.0f / 1280},
      // Half way on a log scale: the geometric mean of 2 and 0.5 is 1.
      {"blend",
       CanvasScaler::ScaleMode::ScaleWithScreenSize,
       CanvasScaler::ScreenMatchMode::MatchWidthOrHeight,
       0.5f,
       {100, 100},
       {200, 50},
       1},
      {"expand",
       CanvasScaler::ScaleMode::ScaleWithScreenSize,
       CanvasScaler::ScreenMatchMode::Expand,
       0,
       {720, 1280},
       {1536, 2048},
       1.6f},
      {"shrink",
       CanvasScaler::ScaleMode::ScaleWithScreenSize,
       CanvasScaler::ScreenMatchMode::Shrink,
       0,
       {720, 1280},
       {1536, 2048},
       1536.0f / 720},
      // A reference already adapted to the screen's aspect gives one scale whatever the match.
      {"adapted",
       CanvasScaler::ScaleMode::ScaleWithScreenSize,
       CanvasScaler::ScreenMatchMode::MatchWidthOrHeight,
       0.3f,
       {960, 1280},
       {1536, 2048},
       1.6f},
      {"constant",
       CanvasScaler::ScaleMode::ConstantPixelSize,
       CanvasScaler::ScreenMatchMode::MatchWidthOrHeight,
       0,
       {720, 1280},
       {1536, 2048},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CanvasScaler s;
    s.uiScaleMode = c.mode;
    s.screenMatchMode = c.match;
    s.matchWidthOrHeight = c.weight;
    s.referenceResolution = c.reference;
    EXPECT_NEAR(s.computeScaleFactor(c.screen), c.scale, 1e-4f);
  }
}

TEST_F(LayoutTest, ChangingTheReferenceResolutionReScalesOnTheNextFrame) {
  engine.screen().setSize(1536, 2048);
  engine.frame();
  EXPECT_NEAR(canvas->canvasSize().x, 720, 1e-3f);  // width matched: 720 x 960
  scaler->referenceResolution = Vec2(960, 1280);
  engine.frame();
  EXPECT_NEAR(canvas->scaleFactor(), 1.6f, 1e-5f);
  EXPECT_NEAR(canvas->canvasSize().x, 960, 1e-3f);
  EXPECT_NEAR(canvas->canvasSize().y, 1280, 1e-3f);
  // The canvas rectangle itself reports that size.
  EXPECT_NEAR(rectOf(*canvasObject).size().y, 1280, 1e-3f);
}

}  // namespace
}  // namespace uitest
