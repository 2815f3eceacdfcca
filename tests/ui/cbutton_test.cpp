// The press-and-release button's state machine, driven through the UI event system.
#include "ui/cbutton.h"

#include <gtest/gtest.h>

#include "host/engine.h"
#include "host/ui/graphic.h"
#include "host/ui/rect_transform.h"

namespace {

using host::InputEvent;
using skyputt::CButton;
using S = CButton::ButtonStates;
using T = InputEvent::Type;

// Builds one button on a canvas, feeds it touches through a live engine and checks its state and
// the number of clicks it reports. Each touch is followed by a frame in which the button also
// takes a step, so tests that go through touch() see settled states: pressed while held, off after
// release. The table test calls the handlers directly, with no frame in between, to see the states
// that last until the next step.
class CButtonTest : public ::testing::Test {
 protected:
  CButtonTest() {
    auto* canvasObject = host::GameObject::create("Canvas");
    host::ui::rectOf(*canvasObject);
    canvasObject->addComponent<host::ui::CanvasScaler>()->referenceResolution = {720, 1280};
    canvasObject->addComponent<host::ui::Canvas>();
    host::ui::EventSystem::ensure();
    // A 200 x 200 tab in the middle of the 720 x 1280 screen.
    auto* tab = host::ui::createElement("Tab", canvasObject, {200, 200});
    tab->addComponent<host::ui::Image>();
    button = tab->addComponent<CButton>();
    button->subscribe([this] { ++clicks; });
  }
  // The tab spans x 260 to 460 and y 540 to 740, so (370, 640) is on it and (600, 640) is off it.
  void touch(T type, float x, float y) {
    engine.input().push({type, 0, {x, y}, host::Key::Escape});
    engine.frame();
  }
  host::Engine engine;
  CButton* button = nullptr;
  int clicks = 0;
};

TEST_F(CButtonTest, PressAndReleaseOnTheButtonClicks) {
  touch(T::TouchDown, 360, 640);
  EXPECT_EQ(button->state, S::ButtonPressed);  // down, then a frame's step
  touch(T::TouchUp, 370, 640);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(button->state, S::Off);  // up, then a frame's step
}

TEST_F(CButtonTest, LeavingAndComingBackBeforeReleaseStillClicks) {
  touch(T::TouchDown, 360, 640);
  // Leaving turns ButtonPressed into ButtonUp, which the frame's step turns into Off. Coming back
  // runs Off, ButtonDown, ButtonPressed, so the release finds a pressed button.
  touch(T::TouchMove, 600, 640);  // off the tab
  EXPECT_EQ(button->state, S::Off);
  touch(T::TouchMove, 360, 650);  // back on it
  EXPECT_EQ(button->state, S::ButtonPressed);
  touch(T::TouchUp, 360, 650);
  EXPECT_EQ(clicks, 1);
}

TEST_F(CButtonTest, ReleasedOutsideDoesNotClick) {
  touch(T::TouchDown, 360, 640);
  touch(T::TouchMove, 600, 640);
  // The button is already Off here, and a release in Off neither clicks nor changes the state.
  touch(T::TouchUp, 600, 640);
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(button->state, S::Off);
}

TEST_F(CButtonTest, StateRulesForEachPointerEvent) {
  host::ui::PointerEventData e;
  struct Case {
    S from;
    void (CButton::*event)(host::ui::PointerEventData&);
    S to;
    int clicks;
  } cases[] = {
      {S::Off, &CButton::onPointerDown, S::ButtonDown, 0},
      {S::ButtonPressed, &CButton::onPointerDown, S::ButtonPressed, 0},
      {S::ButtonUp, &CButton::onPointerDown, S::ButtonUp, 0},
      {S::Off, &CButton::onPointerEnter, S::ButtonDown, 0},
      {S::ButtonPressed, &CButton::onPointerExit, S::ButtonUp, 0},
      {S::ButtonDown, &CButton::onPointerUp, S::ButtonUp, 1},
      {S::ButtonPressed, &CButton::onPointerUp, S::ButtonUp, 1},
      {S::ButtonUp, &CButton::onPointerUp, S::ButtonUp, 0},
      {S::Off, &CButton::onPointerUp, S::Off, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << static_cast<int>(c.from) << " -> " << static_cast<int>(c.to));
    // The fixture's subscriber keeps adding to this count, so it has to restart at 0 for each
    // case.
    clicks = 0;
    button->state = c.from;
    (button->*c.event)(e);
    EXPECT_EQ(button->state, c.to);
    EXPECT_EQ(clicks, c.clicks);
  }
}

TEST_F(CButtonTest, SubscribersAllHearAClickUntilTheyLeave) {
  int other = 0;
  auto id = button->subscribe([&] { ++other; });
  touch(T::TouchDown, 360, 640);
  touch(T::TouchUp, 360, 640);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(other, 1);
  // Removing one id leaves the fixture's own subscriber in place: the second click takes clicks to
  // 2 while other stays at 1.
  button->unsubscribe(id);
  touch(T::TouchDown, 360, 640);
  touch(T::TouchUp, 360, 640);
  EXPECT_EQ(clicks, 2);
  EXPECT_EQ(other, 1);
}

}  // namespace
