// Canvas scaling to the screen's aspect ratio and the safe-area margin.
#include "ui/ui_safearea.h"

#include <gtest/gtest.h>

#include "host/engine.h"

namespace {

using host::Vec2;
using skyputt::UISafearea;

// Checks the canvas arithmetic with plain numbers, then runs the component on fake canvas and
// rectangle views. The canvas keeps one side of its reference size and enlarges the other until it
// matches the screen's aspect ratio. The component takes its first reference and computes the size
// when it is activated, then reacts to a changed screen size on a later frame. Its results live in
// static values, so the fixture resets them around each test.
TEST(UISafeareaMathTest, ScaledResolutionExamples) {
  // For 1080x2340 the width stays 720 and the height becomes 720 * 2340 / 1080 = 1560. For
  // 1536x2048, wider than the reference, the height stays 1280 and the width becomes 1280 * 1536 /
  // 2048 = 960.
  struct Case {
    float w, h;
    Vec2 expected;
  } cases[] = {
      {1080, 2340, {720, 1560}}, {1536, 2048, {960, 1280}},        {1080, 1920, {720, 1280}},
      {720, 1280, {720, 1280}},  {2048, 1536, {1706.6667f, 1280}}, {1440, 3200, {720, 1600}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    const Vec2 r = UISafearea::computeScaledResolution({720, 1280}, c.w, c.h, {1, 1});
    EXPECT_NEAR(r.x, c.expected.x, 0.01);
    EXPECT_NEAR(r.y, c.expected.y, 0.01);
  }
  // Factors below 1 grow the stretched side by 1 / factor.
  const Vec2 r = UISafearea::computeScaledResolution({720, 1280}, 1080, 2340, {0.5f, 1});
  // The first factor applies when the height is stretched: 1560 / 0.5 = 3120.
  EXPECT_NEAR(r.y, 3120, 0.01);
  // A degenerate screen keeps the reference.
  EXPECT_EQ(UISafearea::computeScaledResolution({720, 1280}, 0, 0, {1, 1}), Vec2(720, 1280));
}

TEST(UISafeareaMathTest, ScaleTextParsing) {
  // A zero part is replaced by 1 while the other part is kept, so "0|0.5" gives {1, 0.5}. Text
  // without a separator or without numbers gives 1 for both.
  struct Case {
    const char* text;
    Vec2 f;
  } cases[] = {{"1.0|1.0", {1, 1}},  {"0.9|0.8", {0.9f, 0.8f}},
               {"0|0.5", {1, 0.5f}}, {"0.5", {1, 1}},
               {"", {1, 1}},         {"x|y", {1, 1}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(UISafearea::parseScreenScale(c.text), c.f);
  }
  EXPECT_EQ(UISafearea::getScreenScaleVector(), Vec2(1, 1));
}

// Counts the writes, so a test can tell an untouched reference from one rewritten with the same
// value. `size` does not follow `ref`; a test that needs another canvas size sets it by hand.
struct FakeScaler : UISafearea::CanvasScalerView {
  Vec2 ref{720, 1280};
  Vec2 size{720, 1280};
  int sets = 0;
  Vec2 referenceResolution() const override { return ref; }
  void setReferenceResolution(Vec2 r) override {
    ref = r;
    ++sets;
  }
  Vec2 rectSize() const override { return size; }
};

struct FakeRect : UISafearea::RectView {
  Vec2 mn{0, 0}, mx{0, 0};
  Vec2 offsetMin() const override { return mn; }
  Vec2 offsetMax() const override { return mx; }
  void setOffsetMin(Vec2 v) override { mn = v; }
  void setOffsetMax(Vec2 v) override { mx = v; }
};

class UISafeareaTest : public ::testing::Test {
 protected:
  void SetUp() override { UISafearea::resetStatics(); }
  void TearDown() override { UISafearea::resetStatics(); }
  // Set the screen size before calling this, because activating the object already computes the
  // canvas reference from it.
  UISafearea* make() {
    auto* o = host::GameObject::create("Canvas");
    o->setActive(false);  // set the views before awake
    auto* s = o->addComponent<UISafearea>();
    s->_canvasScaler = &scaler;
    s->_panel = &panel;
    s->_bg = {&bg};
    o->setActive(true);
    return s;
  }
  host::Engine engine;
  FakeScaler scaler;
  FakeRect panel, bg;
};

TEST_F(UISafeareaTest, TallScreenStretchesTheCanvasHeightAndLeavesRectsAlone) {
  engine.screen().setSize(1080, 2340);
  make();
  EXPECT_EQ(UISafearea::defaultReferenceResolution(), Vec2(720, 1280));
  EXPECT_NEAR(scaler.ref.y, 1560, 0.01);
  EXPECT_EQ(scaler.ref.x, 720);
  EXPECT_EQ(UISafearea::shiftValue(), Vec2(0, 0));
  // A second frame shows that repeated updates add no offset to the rectangles.
  engine.frame();
  engine.frame();
  EXPECT_EQ(panel.mn, Vec2(0, 0));
  EXPECT_EQ(panel.mx, Vec2(0, 0));
  EXPECT_EQ(bg.mn, Vec2(0, 0));
  // This is the fake's own rectangle size, which stays 720 x 1280 although the reference height
  // grew to 1560.
  EXPECT_EQ(UISafearea::getSizedelta(), Vec2(720, 1280));
}

TEST_F(UISafeareaTest, ExactNineBySixteenKeepsTheReference) {
  engine.screen().setSize(1080, 1920);
  make();
  engine.frame();
  EXPECT_EQ(scaler.ref, Vec2(720, 1280));
  // The screen has exactly the reference's aspect ratio, so the scaler is not written to at all.
  EXPECT_EQ(scaler.sets, 0);
}

TEST_F(UISafeareaTest, RotationRecomputesOnTheNextFrameFromTheFirstReference) {
  engine.screen().setSize(1536, 2048);
  make();
  engine.frame();
  EXPECT_NEAR(scaler.ref.x, 960, 0.01);
  // Stands in for the canvas resizing after the first change; `getSizedelta` must report this
  // value below.
  scaler.size = {960, 1280};
  engine.screen().setSize(2048, 1536);
  engine.frame();
  // Computed from the reference first found (720 x 1280), not from the scaler's current one.
  EXPECT_NEAR(scaler.ref.x, 1706.67, 0.01);
  EXPECT_NEAR(scaler.ref.y, 1280, 0.01);
  EXPECT_EQ(UISafearea::getSizedelta(), Vec2(960, 1280));
  EXPECT_NEAR(UISafearea::scaledResolution().x, 1706.67, 0.01);
}

// No component is made here, so both getters must return the reset zeros without needing a scaler.
TEST_F(UISafeareaTest, WithoutAScalerTheStoredValueIsReturned) {
  EXPECT_EQ(UISafearea::scaledResolution(), Vec2(0, 0));
  EXPECT_EQ(UISafearea::defaultReferenceResolution(), Vec2(0, 0));
}

}  // namespace
