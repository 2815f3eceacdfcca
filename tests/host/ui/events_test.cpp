// Pointer hits and events: which element a pointer is over, the order of events for a tap, a
// drag and a press dragged off a button, disabled buttons, the selected focus, and the mouse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui_fixture.h"

namespace uitest {
namespace {

// Records every pointer event it receives as "name:event".
class Recorder : public Component,
                 public IPointerEnterHandler,
                 public IPointerExitHandler,
                 public IPointerDownHandler,
                 public IPointerUpHandler,
                 public IPointerClickHandler {
 public:
  std::vector<std::string>* log = nullptr;
  void note(const char* what) { log->push_back(gameObject().name() + ":" + what); }
  void onPointerEnter(PointerEventData&) override { note("enter"); }
  void onPointerExit(PointerEventData&) override { note("exit"); }
  void onPointerDown(PointerEventData&) override { note("down"); }
  void onPointerUp(PointerEventData&) override { note("up"); }
  void onPointerClick(PointerEventData&) override { note("click"); }
};

class DragRecorder : public Recorder,
                     public IInitializePotentialDragHandler,
                     public IBeginDragHandler,
                     public IDragHandler,
                     public IEndDragHandler {
 public:
  std::vector<Vec2> dragPositions;
  void onInitializePotentialDrag(PointerEventData&) override { note("init-drag"); }
  void onBeginDrag(PointerEventData&) override { note("begin-drag"); }
  void onDrag(PointerEventData& e) override {
    note("drag");
    dragPositions.push_back(e.position);
  }
  void onEndDrag(PointerEventData&) override { note("end-drag"); }
};

class EventsTest : public UiFixture {
 protected:
  std::vector<std::string> log;
  template <class R = Recorder>
  R* record(GameObject* o) {
    R* r = o->addComponent<R>();
    r->log = &log;
    return r;
  }
  GameObject* topHit(Vec2 p) {
    auto hits = events->raycastAll(p);
    return hits.empty() ? nullptr : hits.front().gameObject;
  }
};

TEST_F(EventsTest, HitsGoToTheTopMostRaycastTarget) {
  Image* back = image("Back", nullptr, Vec2(0), Vec2(400, 400));
  Image* front = image("Front", nullptr, Vec2(50, 0), Vec2(200, 200));  // later sibling: on top
  Image* child = image("Child", &back->gameObject(), Vec2(-100, 0), Vec2(100, 100));
  const Vec2 c(360, 640);
  const Vec2 onChild(260, 640);  // inside Back and Child, outside Front (Front spans 310..510)

  EXPECT_EQ(topHit(c), &front->gameObject());
  EXPECT_EQ(topHit(onChild), &child->gameObject());
  auto all = events->raycastAll(c);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1].gameObject, &back->gameObject());

  // Not a raycast target: pointers pass through to what is below.
  front->setRaycastTarget(false);
  EXPECT_EQ(topHit(c), &back->gameObject());
  front->setRaycastTarget(true);
  // Sibling order is drawing order: moving Back last puts it (and its child) on top.
  back->transform().setAsLastSibling();
  EXPECT_EQ(topHit(c), &back->gameObject());
  // A canvas group that lets pointers through, an inactive object, a disabled image.
  back->gameObject().addComponent<CanvasGroup>()->blocksRaycasts = false;
  EXPECT_EQ(topHit(c), &front->gameObject());
  front->gameObject().setActive(false);
  EXPECT_EQ(topHit(c), nullptr);
  front->gameObject().setActive(true);
  front->setEnabled(false);
  EXPECT_EQ(topHit(c), nullptr);
}

TEST_F(EventsTest, HigherSortingCanvasesAndMasksDecideHits) {
  Image* low = image("Low", nullptr, Vec2(0), Vec2(500, 300));
  GameObject* overlay = GameObject::create("Overlay");
  rectOf(*overlay);
  overlay->addComponent<CanvasScaler>()->referenceResolution = Vec2(720, 1280);
  Canvas* top = overlay->addComponent<Canvas>();
  top->sortingOrder = 5;
  Image* high = image("High", overlay, Vec2(0), Vec2(100, 100));
  EXPECT_EQ(topHit(Vec2(360, 640)), &high->gameObject());
  top->sortingOrder = -5;
  EXPECT_EQ(topHit(Vec2(360, 640)), &low->gameObject());

  // A mask clips hits on its children to its own rectangle.
  GameObject* viewport = createElement("Viewport", canvasObject, Vec2(100, 100));
  viewport->addComponent<RectMask2D>();
  Image* content = image("Content", viewport, Vec2(0), Vec2(600, 100));
  EXPECT_EQ(topHit(Vec2(360, 640)), &content->gameObject());
  EXPECT_EQ(topHit(Vec2(550, 640)), &low->gameObject());  // inside Content, outside the mask
}

TEST_F(EventsTest, TapOnAButtonClicksOnce) {
  Button* b = button("Ok", nullptr, Vec2(0), Vec2(200, 100));
  record(&b->gameObject());
  int clicks = 0;
  b->onClick.addListener([&] { ++clicks; });
  const Vec2 c = centre(&b->gameObject());
  down(c);
  EXPECT_EQ(b->currentState(), Selectable::State::Pressed);
  EXPECT_EQ(b->targetGraphic()->tint(), b->colors.pressed);
  up(c);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(log, (std::vector<std::string>{"Ok:enter", "Ok:down", "Ok:up", "Ok:click", "Ok:exit"}));
  engine.frame();
  EXPECT_EQ(clicks, 1);
}

TEST_F(EventsTest, EventsBubbleFromAChildToTheNearestHandler) {
  Button* b = button("Ok", nullptr, Vec2(0), Vec2(200, 100));
  Image* label = image("Label", &b->gameObject(), Vec2(0), Vec2(100, 40));
  record(&b->gameObject());
  int clicks = 0;
  b->onClick.addListener([&] { ++clicks; });
  const Vec2 c = centre(&label->gameObject());
  ASSERT_EQ(topHit(c), &label->gameObject());
  down(c);
  up(c);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(log, (std::vector<std::string>{"Ok:enter", "Ok:down", "Ok:up", "Ok:click", "Ok:exit"}));
}

TEST_F(EventsTest, DraggingOffAButtonDoesNotClick) {
  Button* b = button("Ok", nullptr, Vec2(0), Vec2(200, 100));
  Image* other = image("Other", nullptr, Vec2(0, 300), Vec2(200, 100));
  record(&b->gameObject());
  record(&other->gameObject());
  int clicks = 0;
  b->onClick.addListener([&] { ++clicks; });
  down(centre(&b->gameObject()));
  move(centre(&other->gameObject()));
  EXPECT_FALSE(b->isPointerInside());
  EXPECT_TRUE(b->isPointerDown());
  up(centre(&other->gameObject()));
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(log, (std::vector<std::string>{"Ok:enter", "Ok:down", "Ok:exit", "Other:enter", "Ok:up",
                                           "Other:exit"}));
  EXPECT_FALSE(b->isPointerDown());

  // Off and back on again before release still clicks.
  log.clear();
  down(centre(&b->gameObject()));
  move(centre(&other->gameObject()));
  move(centre(&b->gameObject()));
  up(centre(&b->gameObject()));
  EXPECT_EQ(clicks, 1);
}

TEST_F(EventsTest, DragSequenceWithThreshold) {
  Image* pad = image("Pad", nullptr, Vec2(0), Vec2(600, 600));
  DragRecorder* r = record<DragRecorder>(&pad->gameObject());
  const Vec2 c(360, 640);
  down(c);
  move(c + Vec2(4, 0));  // under the 10-pixel threshold: not a drag yet
  move(c + Vec2(30, 0));
  move(c + Vec2(60, 10));
  up(c + Vec2(60, 10));
  EXPECT_EQ(log, (std::vector<std::string>{"Pad:enter", "Pad:down", "Pad:init-drag",
                                           "Pad:begin-drag", "Pad:drag", "Pad:drag", "Pad:up",
                                           "Pad:click", "Pad:end-drag", "Pad:exit"}));
  ASSERT_EQ(r->dragPositions.size(), 2u);
  EXPECT_EQ(r->dragPositions[1], c + Vec2(60, 10));
}

TEST_F(EventsTest, ADragTakenByAParentCancelsTheButtonsClick) {
  Image* list = image("List", nullptr, Vec2(0), Vec2(600, 600));
  record<DragRecorder>(&list->gameObject());
  Button* b = button("Item", &list->gameObject(), Vec2(0), Vec2(200, 100));
  int clicks = 0;
  b->onClick.addListener([&] { ++clicks; });
  const Vec2 c = centre(&b->gameObject());
  down(c);
  move(c + Vec2(0, 30));  // still over the button, but the list starts dragging
  EXPECT_FALSE(b->isPointerDown());
  up(c);
  EXPECT_EQ(clicks, 0);
  EXPECT_NE(std::find(log.begin(), log.end(), "List:end-drag"), log.end());
}

TEST_F(EventsTest, DisabledButtonsDoNotClick) {
  Image* panel = image("Panel", nullptr, Vec2(0), Vec2(600, 600));
  record(&panel->gameObject());
  Button* b = button("Ok", &panel->gameObject(), Vec2(0), Vec2(200, 100));
  int clicks = 0;
  b->onClick.addListener([&] { ++clicks; });
  const Vec2 c = centre(&b->gameObject());

  b->setInteractable(false);
  engine.frame();
  EXPECT_EQ(b->currentState(), Selectable::State::Disabled);
  EXPECT_EQ(b->targetGraphic()->tint(), b->colors.disabled);
  down(c);
  up(c);
  EXPECT_EQ(clicks, 0);
  // The button still takes the press: nothing reaches the panel behind it.
  EXPECT_EQ(std::count(log.begin(), log.end(), "Panel:click"), 0);

  // A canvas group that turns interaction off does the same.
  b->setInteractable(true);
  CanvasGroup* g = panel->gameObject().addComponent<CanvasGroup>();
  g->interactable = false;
  down(c);
  up(c);
  EXPECT_EQ(clicks, 0);
  g->interactable = true;
  down(c);
  up(c);
  EXPECT_EQ(clicks, 1);

  // A switched-off button component lets events bubble on to the panel.
  b->setEnabled(false);
  log.clear();
  down(c);
  up(c);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "Panel:click"), 1);
}

TEST_F(EventsTest, PressingAButtonSelectsItUntilAPressElsewhere) {
  Button* b = button("Ok", nullptr, Vec2(0), Vec2(200, 100));
  EXPECT_EQ(events->currentSelectedGameObject(), nullptr);
  down(centre(&b->gameObject()));
  up(centre(&b->gameObject()));
  EXPECT_EQ(events->currentSelectedGameObject(), &b->gameObject());
  EXPECT_EQ(b->currentState(), Selectable::State::Selected);
  // A press on empty space clears the focus in the same frame it is read.
  engine.input().push({InputEvent::Type::TouchDown, 0, Vec2(50, 50), Key::Escape});
  engine.frame();
  EXPECT_EQ(events->currentSelectedGameObject(), nullptr);
  up(Vec2(50, 50));
  // A control that stops being interactable gives the focus up.
  down(centre(&b->gameObject()));
  up(centre(&b->gameObject()));
  b->setInteractable(false);
  EXPECT_EQ(events->currentSelectedGameObject(), nullptr);
}

// Reads the pointer state from inside a frame, as game code does.
class OverProbe : public Component {
 public:
  std::vector<bool> seen;
  void update() override {
    EventSystem* es = EventSystem::current();
    const auto& t = engine().input().touches();
    if (!t.empty()) seen.push_back(es->isPointerOverGameObject(t[0].fingerId));
  }
};

TEST_F(EventsTest, PointerOverAControlHoldsFromBeginToEnd) {
  Button* b = button("Ok", nullptr, Vec2(0), Vec2(200, 100));
  OverProbe* probe = GameObject::create("Probe")->addComponent<OverProbe>();
  const Vec2 on = centre(&b->gameObject());
  down(on);
  move(on + Vec2(10, 0));
  up(on + Vec2(10, 0));  // the ended step is still over the control
  down(Vec2(50, 50));
  up(Vec2(50, 50));
  EXPECT_EQ(probe->seen, (std::vector<bool>{true, true, true, false, false}));
  EXPECT_FALSE(events->isPointerOverGameObject(0));  // no finger down

  // A click that hides its own button: the release still counts as over a control.
  probe->seen.clear();
  b->onClick.addListener([b] { b->gameObject().setActive(false); });
  down(on);
  up(on);
  EXPECT_FALSE(b->gameObject().activeSelf());
  EXPECT_EQ(probe->seen, (std::vector<bool>{true, true}));
}

TEST_F(EventsTest, MouseClicksAndAFingerThatAlsoDrivesTheMouseClicksOnce) {
  Button* b = button("Ok", nullptr, Vec2(0), Vec2(200, 100));
  int clicks = 0;
  b->onClick.addListener([&] { ++clicks; });
  const Vec2 c = centre(&b->gameObject());
  mouse(InputEvent::Type::MouseMove, c);
  EXPECT_EQ(b->currentState(), Selectable::State::Highlighted);
  mouse(InputEvent::Type::MouseDown, c);
  mouse(InputEvent::Type::MouseUp, c);
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(b->isPointerInside());  // the mouse stays over it after the click
  mouse(InputEvent::Type::MouseMove, Vec2(10, 10));
  EXPECT_FALSE(b->isPointerInside());

  // A finger that also drives mouse button 0 (as scripted touches do).
  for (auto [t, m] : {std::pair{InputEvent::Type::TouchDown, InputEvent::Type::MouseDown},
                      std::pair{InputEvent::Type::TouchUp, InputEvent::Type::MouseUp}}) {
    engine.input().push({t, 0, c, Key::Escape});
    engine.input().push({m, 0, c, Key::Escape});
    engine.frame();
  }
  engine.runFrames(3);
  EXPECT_EQ(clicks, 2);
}

TEST_F(EventsTest, AClickThatDestroysItsButtonLeavesNoDanglingPointers) {
  Button* b = button("Close", nullptr, Vec2(0), Vec2(200, 100));
  GameObject* obj = &b->gameObject();
  b->onClick.addListener([obj] { host::destroyImmediate(obj); });
  const Vec2 c = centre(obj);
  down(c);
  up(c);
  down(c);
  up(c);
  EXPECT_EQ(topHit(c), nullptr);
  EXPECT_EQ(events->currentSelectedGameObject(), nullptr);
}

}  // namespace
}  // namespace uitest

namespace uitest {
namespace {

TEST_F(EventsTest, TwoFingersPressTwoButtonsIndependently) {
  Button* a = button("A", nullptr, Vec2(-200, 0), Vec2(100, 100));
  Button* b = button("B", nullptr, Vec2(200, 0), Vec2(100, 100));
  int ca = 0, cb = 0;
  a->onClick.addListener([&] { ++ca; });
  b->onClick.addListener([&] { ++cb; });
  down(centre(&a->gameObject()), 0);
  down(centre(&b->gameObject()), 1);
  EXPECT_TRUE(a->isPointerDown());
  EXPECT_TRUE(b->isPointerDown());
  up(centre(&b->gameObject()), 1);
  EXPECT_EQ(cb, 1);
  EXPECT_EQ(ca, 0);
  EXPECT_TRUE(a->isPointerDown());
  move(centre(&b->gameObject()), 0);  // finger 0 wanders onto B and lifts there: no click
  up(centre(&b->gameObject()), 0);
  EXPECT_EQ(ca, 0);
  EXPECT_EQ(cb, 1);
}

TEST_F(EventsTest, ElementsBuiltInABatchLayOutOnceTheCanvasWakes) {
  GameObject* root = nullptr;
  GameObject* corner = nullptr;
  {
    Engine::ActivationBatch batch(engine);
    root = GameObject::create("Popup");
    rectOf(*root);
    root->addComponent<CanvasScaler>()->referenceResolution = Vec2(720, 1280);
    root->addComponent<Canvas>();
    corner = createElement("Corner", root, Vec2(100, 100));
    RectTransform& rt = rectOf(*corner);
    rt.setAnchors(Vec2(1, 1), Vec2(1, 1));
    rt.setPivot(Vec2(1, 1));
    corner->addComponent<Image>();
  }
  const Rect r = rectOf(*corner).screenRect();
  EXPECT_NEAR(r.x, 620, 1e-3f);
  EXPECT_NEAR(r.y, 1180, 1e-3f);
  EXPECT_EQ(events->raycastAll(Vec2(700, 1270)).front().gameObject, corner);
}

TEST_F(EventsTest, TheEventSystemOutlivesASceneAndForgetsItsObjects) {
  engine.scenes().registerScene("Next", [](Engine&) {
    GameObject* c = GameObject::create("Canvas");
    rectOf(*c);
    c->addComponent<Canvas>();
    GameObject* o = createElement("Ok", c, Vec2(200, 200));
    o->addComponent<Image>();
    o->addComponent<Button>();
  });
  Button* old = button("Old", nullptr, Vec2(0), Vec2(200, 200));
  down(centre(&old->gameObject()));
  up(centre(&old->gameObject()));
  ASSERT_EQ(events->currentSelectedGameObject(), &old->gameObject());
  ASSERT_TRUE(engine.scenes().loadNow("Next"));
  EXPECT_EQ(EventSystem::current(), events);
  EXPECT_EQ(events->currentSelectedGameObject(), nullptr);
  int clicks = 0;
  GameObject::find("Canvas/Ok")->getComponent<Button>()->onClick.addListener([&] { ++clicks; });
  EXPECT_EQ(tapElement(engine, "Canvas/Ok"), "");
  engine.runFrames(3);
  EXPECT_EQ(clicks, 1);
}

}  // namespace
}  // namespace uitest
