// The press-and-release button's state machine.
#include "ui/cbutton.h"

#include <gtest/gtest.h>

#include "host/engine.h"

namespace {

using skyputt::CButton;
using S = CButton::ButtonStates;

class CButtonTest : public ::testing::Test {
 protected:
  CButtonTest() {
    button = host::GameObject::create("Tab")->addComponent<CButton>();
    button->subscribe([this] { ++clicks; });
  }
  host::Engine engine;
  CButton* button = nullptr;
  int clicks = 0;
};

TEST_F(CButtonTest, PressAndReleaseOnTheButtonClicks) {
  button->onPointerDown();
  EXPECT_EQ(button->state, S::ButtonDown);
  engine.frame();
  EXPECT_EQ(button->state, S::ButtonPressed);
  button->onPointerUp();
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(button->state, S::ButtonUp);
  engine.frame();
  EXPECT_EQ(button->state, S::Off);
  button->onPointerUp();  // a second release without a press
  EXPECT_EQ(clicks, 1);
}

TEST_F(CButtonTest, LeavingAndComingBackBeforeReleaseStillClicks) {
  button->onPointerDown();
  engine.frame();
  button->onPointerExit();
  engine.frame();
  EXPECT_EQ(button->state, S::Off);
  button->onPointerEnter();
  engine.frame();
  button->onPointerUp();
  EXPECT_EQ(clicks, 1);
}

TEST_F(CButtonTest, ReleasedOutsideDoesNotClick) {
  button->onPointerDown();
  engine.frame();
  button->onPointerExit();
  button->onPointerUp();  // same frame as the exit
  engine.frame();
  button->onPointerUp();  // a frame later
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(button->state, S::Off);
}

TEST_F(CButtonTest, DownOnlyStartsFromOffAndSubscribersCanLeave) {
  button->onPointerDown();
  engine.frame();
  button->onPointerDown();  // already pressed: unchanged
  EXPECT_EQ(button->state, S::ButtonPressed);
  int other = 0;
  auto id = button->subscribe([&] { ++other; });
  button->onPointerUp();
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(other, 1);
  button->unsubscribe(id);
  engine.frame();
  button->onPointerDown();
  button->onPointerUp();
  EXPECT_EQ(clicks, 2);
  EXPECT_EQ(other, 1);
}

}  // namespace
