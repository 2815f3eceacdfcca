// Touch and mouse steps as subscribers see them: normalisation, deltas, the over-a-control
// filter, the UI focus, subscription changes, and the back key.
#include "view/input_manager.h"

#include <gtest/gtest.h>

#include "host/engine.h"

namespace {

using host::InputEvent;
using skyputt::InputManager;

// Holds one delivery as a subscriber receives it. The phases seen in these tests are 0 for began,
// 1 for moved and 3 for ended; positions and deltas are fractions of the screen.
struct Step {
  int phase, id;
  float x, y, dx, dy;
};

void expectStep(const Step& s, int phase, float x, float y, float dx, float dy) {
  EXPECT_EQ(s.phase, phase);
  EXPECT_EQ(s.id, 0);
  EXPECT_NEAR(s.x, x, 1e-6);
  EXPECT_NEAR(s.y, y, 1e-6);
  EXPECT_NEAR(s.dx, dx, 1e-6);
  EXPECT_NEAR(s.dy, dy, 1e-6);
}

// Two switches replace the real UI. The pointer id is ignored, so over applies to whichever finger
// is asked about.
struct FakeFilter : InputManager::PointerFilter {
  bool focus = false;
  bool over = false;
  bool hasSelectedControl() const override { return focus; }
  bool isPointerOverControl(int) const override { return over; }
};

class InputManagerTest : public ::testing::Test {
 protected:
  // The size is set before the manager is first asked for. On 400 by 800, x is divided by 400 and
  // y by 800, so the point (100, 200) arrives as (0.25, 0.25).
  InputManagerTest() {
    engine.screen().setSize(400, 800);
    filter = std::make_shared<FakeFilter>();
    InputManager::setPointerFilter(filter);
    im = InputManager::Instance();
    im->subscribe([this](int p, int id, float x, float y, float dx, float dy) {
      steps.push_back({p, id, x, y, dx, dy});
    });
  }
  // Both hooks are static and outlast the fixture. A handler left behind could still refer to a
  // local variable of a finished test.
  ~InputManagerTest() override {
    InputManager::setPointerFilter(nullptr);
    InputManager::setBackKeyHandler(nullptr);
  }
  void push(InputEvent::Type t, float x, float y, int finger = 0) {
    InputEvent e;
    e.type = t;
    e.finger = finger;
    e.position = {x, y};
    engine.input().push(e);
  }
  // One event per frame, so that a press and a release are not handled in the same frame.
  void touch(InputEvent::Type t, float x, float y, int finger = 0) {
    push(t, x, y, finger);
    engine.frame();
  }
  host::Engine engine;
  std::shared_ptr<FakeFilter> filter;
  InputManager* im = nullptr;
  std::vector<Step> steps;
};

using T = InputEvent::Type;

// The manager starts with its own default of 720 by 1280 and takes the real size over in its first
// frame, although the screen was resized before it existed.
TEST_F(InputManagerTest, ScreenSizeFollowsTheHostFromTheFirstFrame) {
  EXPECT_EQ(im->screenWidth, 720);
  EXPECT_EQ(im->screenHeight, 1280);
  engine.frame();
  EXPECT_EQ(im->screenWidth, 400);
  EXPECT_EQ(im->screenHeight, 800);
}

// From (100, 200) to (140, 280) is 40 of 400 and 80 of 800, hence 0.1 both ways. The last delta
// counts from the move and not from the press: 20 of 400 and 20 of 800.
TEST_F(InputManagerTest, DragDeliversNormalisedStepsWithDeltasFromTheLastStep) {
  touch(T::TouchDown, 100, 200);
  engine.frame();  // stationary: nothing
  touch(T::TouchMove, 140, 280);
  touch(T::TouchUp, 160, 300);
  ASSERT_EQ(steps.size(), 3u);
  expectStep(steps[0], 0, 0.25f, 0.25f, 0, 0);
  expectStep(steps[1], 1, 0.35f, 0.35f, 0.1f, 0.1f);
  expectStep(steps[2], 3, 0.4f, 0.375f, 0.05f, 0.025f);
}

TEST_F(InputManagerTest, EndedDeltaWithoutMovesIsMeasuredFromTheBegan) {
  touch(T::TouchDown, 100, 200);
  touch(T::TouchUp, 200, 200);
  ASSERT_EQ(steps.size(), 2u);
  expectStep(steps[1], 3, 0.5f, 0.25f, 0.25f, 0);
}

// Swallowed steps still update the stored position. The delta after leaving the control is
// therefore 200 - 120 = 80 of 400, or 0.2; without the update it would jump by 0.25 from the
// press.
TEST_F(InputManagerTest, TouchOverAControlIsSwallowedButRemembered) {
  filter->over = true;
  touch(T::TouchDown, 100, 100);
  touch(T::TouchMove, 120, 100);
  EXPECT_TRUE(steps.empty());
  filter->over = false;  // the finger slides off the control
  touch(T::TouchMove, 200, 100);
  ASSERT_EQ(steps.size(), 1u);
  expectStep(steps[0], 1, 0.5f, 0.125f, 0.2f, 0);  // from the last swallowed position
  filter->over = true;
  touch(T::TouchUp, 220, 100);  // ends over a control: no ended step
  EXPECT_EQ(steps.size(), 1u);
}

TEST_F(InputManagerTest, OnlyTheFirstFingerIsReported) {
  touch(T::TouchDown, 100, 100, 0);
  touch(T::TouchDown, 300, 300, 1);
  touch(T::TouchMove, 320, 320, 1);
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(engine.input().touchCount(), 2);
  // The delta is measured from this finger's own last position, 20 of 400, untouched by what the
  // second finger did in between.
  touch(T::TouchMove, 120, 100, 0);
  ASSERT_EQ(steps.size(), 2u);
  expectStep(steps[1], 1, 0.3f, 0.125f, 0.05f, 0);
}

// A selected control blocks both paths before any step is delivered, whereas the over-a-control
// test applies to touch alone.
TEST_F(InputManagerTest, FocusedControlStopsTouchAndMouseAlike) {
  filter->focus = true;
  touch(T::TouchDown, 100, 100);
  touch(T::TouchUp, 100, 100);
  engine.frame();
  touch(T::MouseDown, 100, 100);
  EXPECT_TRUE(steps.empty());
  // The press happened under focus; the release still arrives once focus is gone.
  filter->focus = false;
  touch(T::MouseUp, 200, 100);
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].phase, 3);
}

TEST_F(InputManagerTest, MouseButtonsDriveTheDesktopPathWithoutTheControlFilter) {
  filter->over = true;  // no effect on the mouse path
  touch(T::MouseDown, 40, 80);
  touch(T::MouseMove, 80, 80);
  touch(T::MouseMove, 80, 160);
  touch(T::MouseUp, 120, 160);
  ASSERT_EQ(steps.size(), 4u);
  expectStep(steps[0], 0, 0.1f, 0.1f, 0, 0);
  expectStep(steps[1], 1, 0.2f, 0.1f, 0.1f, 0);
  expectStep(steps[2], 1, 0.2f, 0.2f, 0, 0.1f);
  expectStep(steps[3], 3, 0.3f, 0.2f, 0.1f, 0);
  EXPECT_FALSE(im->_isClick);
  // The right button drives it the same way.
  steps.clear();
  // For mouse events the finger field carries the button number, and 1 is the right button.
  touch(T::MouseDown, 40, 80, 1);
  touch(T::MouseUp, 80, 80, 1);
  ASSERT_EQ(steps.size(), 2u);
  expectStep(steps[1], 3, 0.2f, 0.1f, 0.1f, 0);
}

// With no subscribers the stored position stays at (100, 100), in pixels. The next step delivered
// thus spans the whole gap: 120 of 400 and 100 of 800.
TEST_F(InputManagerTest, NoSubscribersMeansNothingIsRemembered) {
  touch(T::TouchDown, 100, 100);
  im->clearTouchEvent();
  touch(T::TouchMove, 200, 200);  // not seen
  EXPECT_EQ(im->_preTouchPosition, host::Vec2(100, 100));
  im->subscribe([this](int p, int id, float x, float y, float dx, float dy) {
    steps.push_back({p, id, x, y, dx, dy});
  });
  touch(T::TouchMove, 220, 200);
  ASSERT_EQ(steps.size(), 2u);
  expectStep(steps[1], 1, 0.55f, 0.25f, 0.3f, 0.125f);  // from the position before the gap
}

TEST_F(InputManagerTest, SubscribersRunInOrderAndChangesApplyFromTheNextDelivery) {
  std::vector<std::string> calls;
  im->clearTouchEvent();
  InputManager::SubscriptionId second = 0;
  im->subscribe([&](int, int, float, float, float, float) {
    calls.push_back("a");
    // The id is captured by reference because it is assigned after this lambda has been
    // subscribed.
    im->unsubscribe(second);  // during delivery: b still runs this time
    im->subscribe([&](int, int, float, float, float, float) { calls.push_back("c"); });
  });
  second = im->subscribe([&](int, int, float, float, float, float) { calls.push_back("b"); });
  touch(T::TouchDown, 10, 10);
  EXPECT_EQ(calls, (std::vector<std::string>{"a", "b"}));
  calls.clear();
  touch(T::TouchMove, 20, 10);
  // The first subscriber adds another "c" on this delivery too, but that one waits for the next,
  // so a single "c" is recorded.
  EXPECT_EQ(calls, (std::vector<std::string>{"a", "c"}));
}

TEST_F(InputManagerTest, BackKeyReachesTheScreenManagerWithNoSubscribers) {
  int backs = 0;
  InputManager::setBackKeyHandler([&] { ++backs; });
  im->clearTouchEvent();
  InputEvent e;
  e.type = T::KeyDown;
  e.key = host::Key::Escape;
  engine.input().push(e);
  engine.frame();
  EXPECT_EQ(backs, 1);
  engine.frame();  // still held: no new press
  EXPECT_EQ(backs, 1);
  InputManager::setBackKeyHandler(nullptr);
  // The key has to come up before another press counts as new, so the last press really tests the
  // case without a handler.
  e.type = T::KeyUp;
  engine.input().push(e);
  engine.frame();
  e.type = T::KeyDown;
  engine.input().push(e);
  engine.frame();  // no handler: nothing happens, nothing breaks
  EXPECT_EQ(backs, 1);
}

TEST_F(InputManagerTest, DestroyingTheManagerDropsItsSubscribers) {
  EXPECT_EQ(im->subscriberCount(), 1);
  // The instance has to go at once, so that the next Instance() call builds a new one instead of
  // returning this one.
  host::destroyImmediate(&im->gameObject());
  InputManager* fresh = InputManager::Instance();
  EXPECT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->subscriberCount(), 0);
}

}  // namespace
