// Touch and mouse steps as subscribers see them: normalisation, deltas, the over-a-control
// filter, the UI focus, subscription changes, and the back key.
#include "ui/input_manager.h"

#include <gtest/gtest.h>

#include "host/engine.h"
#include "host/ui/event_system.h"
#include "host/ui/graphic.h"
#include "host/ui/rect_transform.h"

namespace {

using host::InputEvent;
using skyputt::InputManager;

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

class InputManagerTest : public ::testing::Test {
 protected:
  InputManagerTest() {
    engine.screen().setSize(400, 800);
    // A canvas in screen pixels with one button in the top-right corner, 100 x 100.
    auto* canvasObject = host::GameObject::create("Canvas");
    host::ui::rectOf(*canvasObject);
    auto* scaler = canvasObject->addComponent<host::ui::CanvasScaler>();
    scaler->referenceResolution = {400, 800};
    canvasObject->addComponent<host::ui::Canvas>();
    events = &host::ui::EventSystem::ensure();
    auto* b = host::ui::createElement("Button", canvasObject, {100, 100});
    host::ui::rectOf(*b).setAnchoredPosition({150, 350});
    b->addComponent<host::ui::Image>();
    button = b->addComponent<host::ui::Button>();
    button->selectOnPress = false;  // a press does not take the UI focus (tested separately)
    im = InputManager::Instance();
    im->subscribe([this](int p, int id, float x, float y, float dx, float dy) {
      steps.push_back({p, id, x, y, dx, dy});
    });
  }
  ~InputManagerTest() override { InputManager::setBackKeyHandler(nullptr); }
  void push(InputEvent::Type t, float x, float y, int finger = 0) {
    InputEvent e;
    e.type = t;
    e.finger = finger;
    e.position = {x, y};
    engine.input().push(e);
  }
  void touch(InputEvent::Type t, float x, float y, int finger = 0) {
    push(t, x, y, finger);
    engine.frame();
  }
  host::Engine engine;
  host::ui::EventSystem* events = nullptr;
  host::ui::Button* button = nullptr;
  InputManager* im = nullptr;
  std::vector<Step> steps;
};

using T = InputEvent::Type;

TEST_F(InputManagerTest, ScreenSizeFollowsTheHostFromTheFirstFrame) {
  EXPECT_EQ(im->screenWidth, 720);
  EXPECT_EQ(im->screenHeight, 1280);
  engine.frame();
  EXPECT_EQ(im->screenWidth, 400);
  EXPECT_EQ(im->screenHeight, 800);
}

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

TEST_F(InputManagerTest, TouchOverAControlIsSwallowedButRemembered) {
  touch(T::TouchDown, 350, 750);  // on the button
  touch(T::TouchMove, 360, 750);
  EXPECT_TRUE(steps.empty());
  touch(T::TouchMove, 200, 750);  // slid off the control
  ASSERT_EQ(steps.size(), 1u);
  expectStep(steps[0], 1, 0.5f, 0.9375f, -0.4f, 0);  // from the last swallowed position
  touch(T::TouchMove, 220, 750);
  touch(T::TouchUp, 220, 750);
  ASSERT_EQ(steps.size(), 3u);
  expectStep(steps[2], 3, 0.55f, 0.9375f, 0, 0);
}

TEST_F(InputManagerTest, TouchEndingOverAControlDeliversNoEndedStep) {
  touch(T::TouchDown, 200, 200);
  touch(T::TouchMove, 350, 750);  // onto the button
  touch(T::TouchUp, 350, 750);
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].phase, 0);
}

TEST_F(InputManagerTest, OnlyTheFirstFingerIsReported) {
  touch(T::TouchDown, 100, 100, 0);
  touch(T::TouchDown, 300, 300, 1);
  touch(T::TouchMove, 320, 320, 1);
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(engine.input().touchCount(), 2);
  touch(T::TouchMove, 120, 100, 0);
  ASSERT_EQ(steps.size(), 2u);
  expectStep(steps[1], 1, 0.3f, 0.125f, 0.05f, 0);
}

TEST_F(InputManagerTest, PressOnAFocusTakingControlHoldsOffTouchesUntilAPressElsewhere) {
  button->selectOnPress = true;
  touch(T::TouchDown, 350, 750);
  touch(T::TouchMove, 200, 750);  // off the control, but it holds the focus
  touch(T::TouchUp, 200, 750);
  EXPECT_TRUE(steps.empty());
  engine.frame();
  touch(T::TouchDown, 300, 400);  // a press on empty space clears the focus
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].phase, 0);
}

TEST_F(InputManagerTest, FocusedControlStopsTheMousePathAndAReleaseStillArrivesLater) {
  button->selectOnPress = true;
  touch(T::MouseDown, 350, 750);  // the press focuses the button: nothing delivered
  touch(T::MouseMove, 300, 700);
  EXPECT_TRUE(steps.empty());
  EXPECT_FALSE(im->_isClick);
  // The focus goes (say, the control is switched off); the release arrives without a press.
  events->setSelectedGameObject(nullptr);
  touch(T::MouseUp, 200, 400);
  ASSERT_EQ(steps.size(), 1u);
  expectStep(steps[0], 3, 0.5f, 0.5f, 0.5f, 0.5f);  // from the last delivered press (none: 0, 0)
}

TEST_F(InputManagerTest, MouseButtonsDriveTheDesktopPathWithoutTheControlFilter) {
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
  // A press on a control is delivered too: the mouse path has no control filter.
  steps.clear();
  touch(T::MouseDown, 350, 750);
  touch(T::MouseUp, 350, 750);
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0].phase, 0);
  // The right button drives it the same way.
  steps.clear();
  touch(T::MouseDown, 40, 80, 1);
  touch(T::MouseUp, 80, 80, 1);
  ASSERT_EQ(steps.size(), 2u);
  expectStep(steps[1], 3, 0.2f, 0.1f, 0.1f, 0);
}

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
    im->unsubscribe(second);  // during delivery: b still runs this time
    im->subscribe([&](int, int, float, float, float, float) { calls.push_back("c"); });
  });
  second = im->subscribe([&](int, int, float, float, float, float) { calls.push_back("b"); });
  touch(T::TouchDown, 10, 10);
  EXPECT_EQ(calls, (std::vector<std::string>{"a", "b"}));
  calls.clear();
  touch(T::TouchMove, 20, 10);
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
  host::destroyImmediate(&im->gameObject());
  InputManager* fresh = InputManager::Instance();
  EXPECT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->subscriberCount(), 0);
}

}  // namespace
