// The automation's `tap NAME`: a tap reaches the element through the same pointer path as a
// finger, and every reason it cannot be tapped is a clear error.
#include <gtest/gtest.h>

#include "host/automation.h"
#include "ui_fixture.h"

namespace uitest {
namespace {

// Taps one popup button, both from a loaded script and by direct tapElement calls, and checks the
// click counter or the exact error text. runScript steps the engine one frame at a time while the
// automation still wants frames, and gives up at its limit so that a script that never ends cannot
// hang the test. A direct tapElement call returns its error at once, an empty string meaning
// accepted, but the click shows up in later frames, so the tests run a few before reading the
// counter.
int runScript(Engine& engine, int limit = 1000) {
  int frames = 0;
  while (engine.automation().runUntilWait() && frames < limit) {
    engine.frame();
    ++frames;
  }
  return frames;
}

class TapTest : public UiFixture {
 protected:
  // One test also calls this by hand after destroying the scene, so it has to reassign both
  // pointers. It leaves the click counter alone.
  void SetUp() override {
    UiFixture::SetUp();
    popup = createElement("Popup", canvasObject, Vec2(500, 500));
    ok = button("OkButton", popup, Vec2(0, -100), Vec2(200, 80));
    ok->onClick.addListener([this] { ++clicks; });
  }
  GameObject* popup = nullptr;
  Button* ok = nullptr;
  int clicks = 0;
};

TEST_F(TapTest, ScriptedTapClicksThroughTheEventSystem) {
  std::string err;
  // The closing wait gives the tap frames to play out, as runFrames(3) does after the direct call
  // below.
  ASSERT_TRUE(engine.automation().loadScript("tap Canvas/Popup/OkButton\nwait 3\n", "t.txt", &err))
      << err;
  runScript(engine);
  EXPECT_FALSE(engine.automation().failed()) << engine.automation().error();
  EXPECT_EQ(clicks, 1);
  // It went through the pointer path: the button was pressed and is now the selection.
  EXPECT_EQ(events->currentSelectedGameObject(), &ok->gameObject());
  // A path that does not start at a root may name the end of the path.
  EXPECT_EQ(tapElement(engine, "Popup/OkButton"), "");
  engine.runFrames(3);
  EXPECT_EQ(clicks, 2);
}

TEST_F(TapTest, ErrorsNameTheReason) {
  Image* cover = nullptr;
  // Each arrange step runs after the scene is rebuilt and captures by reference, so it acts on the
  // current popup, button and event system, not on destroyed ones.
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* path;
    const char* error;
  } cases[] = {
      {"missing", [] {}, "Canvas/Popup/CancelButton", "no such element"},
      {"empty segment", [] {}, "Canvas//OkButton", "empty name in the path"},
      {"inactive parent", [&] { popup->setActive(false); }, "Canvas/Popup/OkButton",
       "the element is inactive"},
      {"not interactable", [&] { ok->setInteractable(false); }, "Canvas/Popup/OkButton",
       "the element is not interactable"},
      {"group off", [&] { popup->addComponent<CanvasGroup>()->interactable = false; },
       "Canvas/Popup/OkButton", "the element is not interactable"},
      {"no handler", [] {}, "Canvas/Popup", "nothing on it handles a tap"},
      {"covered", [&] { cover = image("Blocker", canvasObject, Vec2(0), Vec2(720, 1280)); },
       "Canvas/Popup/OkButton", "covered by \"Canvas/Blocker\""},
      {"off screen", [&] { rectOf(ok->gameObject()).setAnchoredPosition(Vec2(2000, 0)); },
       "Canvas/Popup/OkButton", "its centre is off the screen"},
      {"no raycast target",
       [&] { ok->gameObject().getComponent<Image>()->setRaycastTarget(false); },
       "Canvas/Popup/OkButton", "no raycast target at its centre"},
      {"no event system", [&] { host::destroyImmediate(&events->gameObject()); },
       "Canvas/Popup/OkButton", "no event system is running"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh scene per case.
    engine.destroyAllObjects(true);
    SetUp();
    // Two roots prove the old scene is gone. A leftover popup would give the paths a second match.
    ASSERT_EQ(engine.rootObjects().size(), 2u);  // Canvas and EventSystem
    clicks = 0;
    c.arrange();
    const std::string got = tapElement(engine, c.path);
    EXPECT_EQ(got, std::string("cannot tap \"") + c.path + "\": " + c.error);
    // The frames give a wrongly queued press time to become a click before the counter is checked.
    engine.runFrames(3);
    EXPECT_EQ(clicks, 0);
  }
  (void)cover;
}

TEST_F(TapTest, AFailedTapStopsTheScriptWithItsLine) {
  ok->setInteractable(false);
  std::string err;
  ASSERT_TRUE(
      engine.automation().loadScript("wait 1\ntap Canvas/Popup/OkButton\nwait 1\n", "s.txt", &err));
  runScript(engine);
  EXPECT_TRUE(engine.automation().failed());
  EXPECT_EQ(engine.automation().error(),
            "s.txt:2: cannot tap \"Canvas/Popup/OkButton\": the element is not interactable");
}

TEST_F(TapTest, AmbiguousPathsAreRefused) {
  GameObject* other = createElement("Other", canvasObject, Vec2(100));
  button("OkButton", other, Vec2(0), Vec2(50, 50));
  // The bare name fits the buttons under both Popup and Other; adding the parent's name leaves one
  // match.
  EXPECT_EQ(tapElement(engine, "OkButton"),
            "cannot tap \"OkButton\": the path is ambiguous: 2 active elements match");
  EXPECT_EQ(tapElement(engine, "Other/OkButton"), "");
}

}  // namespace
}  // namespace uitest
