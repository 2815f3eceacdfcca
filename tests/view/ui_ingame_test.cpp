// The in-game HUD: guide layout and strength (cap, shake, band and outline sizes, the mirrored
// shot point), the strength formula at its edges, the chevrons and knob ring, the ready
// marker, item buttons (visibility by mode, tint no-op, easing, stocks), the match clock, the
// tutorial hand, buttons reaching the game, the back key by mode and the dump section.
#include "view/ui_ingame.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/def.h"
#include "core/game_manager.h"
#include "host/automation.h"
#include "host/camera.h"
#include "host/engine.h"
#include "host/ui/event_system.h"
#include "host/ui/graphic.h"
#include "host/ui/rect_transform.h"
#include "host/ui/sprite.h"
#include "ui/cnumber.h"
#include "ui/ingame_actions.h"
#include "ui/ui_manager.h"
#include "ui/ui_root.h"
#include "ui/ui_safearea.h"
#include "ui/xml_localization.h"

namespace skyputt {
// Test names and failure messages show a mode by its name, not its bytes.
void PrintTo(GameManager::GameModeType mode, std::ostream* os) {
  *os << gameModeName(mode);
}
}  // namespace skyputt

namespace {

using host::Vec2;
using host::Vec3;
using host::Vec4;
using skyputt::Def;
using skyputt::GameManager;
using skyputt::UIIngame;
using skyputt::UIManager;
using Mode = GameManager::GameModeType;

// Stands in for the game behind the HUD: the button calls are counted, and the ball, the stocks
// and the finger count can be set by a test.
struct FakeGame : skyputt::IngameActions {
  int undos = 0, powerUps = 0, sizeDowns = 0, camMoves = 0;
  int fingers = 0;
  bool hasBall = true;
  Vec3 ball{0};
  int stockUndo = 3, stockPower = 4, stockSize = 5;
  void undo() override { ++undos; }
  void powerUp() override { ++powerUps; }
  void ballSizeDown() override { ++sizeDowns; }
  void camMoveButton() override { ++camMoves; }
  void retry() override {}
  int touchCounting() const override { return fingers; }
  // The position is written even when hasBall is false, so the return value is what tells whether
  // there is a ball.
  bool ballPosition(Vec3& out) const override {
    out = ball;
    return hasBall;
  }
  int itemUndo() const override { return stockUndo; }
  int itempPowerUp() const override { return stockPower; }
  int itemBallSizeDown() const override { return stockSize; }
};

class UIIngameTest : public ::testing::Test {
 protected:
  void SetUp() override { setUpMode(Mode::STAGE); }

  // Builds the world in the order the HUD needs it: mode, digit sprites, popup template and camera
  // first, then the UI root and the HUD, then the actions. The HUD reads the mode and the stocks
  // in its first frame, so both must be in place before engine.frame() runs.
  void setUpMode(Mode mode) {
    // The safe-area values are static and would otherwise carry over from the test before.
    skyputt::UISafearea::resetStatics();
    GameManager* gm = GameManager::Instance();
    gm->gameMode = mode;
    auto& sprites = host::ui::SpriteRegistry::of(engine);
    // A digit's sprite is found by its index, so the list has to hold exactly ten, from 0 to 9, in
    // order.
    gm->_numSprite.clear();
    for (int d = 0; d < 10; ++d) {
      host::ui::Sprite s;
      s.name = "num_" + std::to_string(d);
      gm->_numSprite.push_back(sprites.add(s));
    }
    // Without this template the pause tests would have no popup to open.
    UIManager::registerTemplate<skyputt::UIScreen>(engine.resources(), Def::POPUP_PAUSE, true);
    // Camera 10 units behind the origin, looking along +z: the origin is the viewport centre.
    host::GameObject* cam = host::GameObject::create("Main Camera");
    cam->setTag("MainCamera");
    cam->transform().setPosition(Vec3(0, 0, -10));
    cam->addComponent<host::Camera>();
    root = skyputt::createUiRoot();
    hud = UIIngame::build(root.screens);
    hud->setActions(&game);
    engine.frame();  // the HUD's first frame: stocks, then the mode panels
  }

  // The longest guide in canvas units, 0.23 of the canvas height: 294.4.
  float G() const { return 0.23f * 1280; }
  // Touch (normalised) `m` canvas units from the ball straight down, or along `dir`.
  Vec2 touchAt(float m, Vec2 dir = Vec2(0, -1)) const {
    // The ball sits at the viewport centre (0.5, 0.5), and a distance on the canvas is divided by
    // 720 across or by 1280 up and down. A full guide of 294.4 straight down therefore ends at y =
    // 0.5 - 0.23 = 0.27.
    return Vec2(0.5f + dir.x * m / 720, 0.5f + dir.y * m / 1280);
  }
  // Tests the whole chain of parents, so an active object under a hidden parent counts as not
  // shown. A null pointer gives false.
  bool shown(host::GameObject* o) const { return o && o->activeInHierarchy(); }
  bool shown(host::ui::RectTransform* r) const { return r && shown(&r->gameObject()); }
  host::ui::Image* imageOf(host::ui::RectTransform* r) const {
    return r->gameObject().getComponent<host::ui::Image>();
  }

  host::Engine engine;
  FakeGame game;
  skyputt::UiRoot root;
  UIIngame* hud = nullptr;
};

TEST_F(UIIngameTest, RegistersAsTheIngameScreen) {
  EXPECT_EQ(UIManager::Instance()->find(Def::UI_INGAME), hud);
  EXPECT_EQ(UIManager::Instance()->topScreen(), hud);
  EXPECT_EQ(hud->gameObject().name(), "IngameUI");
  // Canvas from the safe-area scaler on a 720 x 1280 screen.
  EXPECT_EQ(skyputt::UISafearea::scaledResolution(), Vec2(720, 1280));
  EXPECT_EQ(skyputt::UISafearea::getSizedelta(), Vec2(720, 1280));
}

TEST_F(UIIngameTest, GuideLengthIsCappedAtTheMaximumAndTurnsTheShakeOn) {
  struct Case {
    float drag;  // in units of G
    float size;  // expected _guideSize in units of G
    bool shake;
  } cases[] = {{0.1f, 0.1f, false}, {0.5f, 0.5f, false}, {0.99f, 0.99f, false},
               {1.0f, 1.0f, true},  {1.5f, 1.0f, true},  {3.0f, 1.0f, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drag);
    const float m = c.drag * G();
    hud->setDrawShootGuideLine(Vec3(0), touchAt(m));
    const float L = c.size * G();
    EXPECT_NEAR(hud->_guideSize, L, 1e-2f);
    EXPECT_NEAR(hud->getGuideSize(), L, 1e-2f);
    EXPECT_EQ(hud->isGuideAngleShake, c.shake);
    // Band 50 shorter than the guide, outline 20 larger both ways, knob at the far end.
    EXPECT_NEAR(hud->_touchPointParent->sizeDelta().x, L - 50, 1e-2f);
    EXPECT_FLOAT_EQ(hud->_touchPointParent->sizeDelta().y, 150);
    EXPECT_NEAR(hud->_touchGuide->sizeDelta().x, L - 30, 1e-2f);
    EXPECT_FLOAT_EQ(hud->_touchGuide->sizeDelta().y, 170);
    // With the pivot at the middle of the left edge, a longer outline grows away from the ball
    // instead of in both directions.
    EXPECT_EQ(hud->_touchGuide->pivot(), Vec2(0, 0.5f));
    EXPECT_NEAR(hud->_touchPoint->transform().localPosition().x, L, 1e-2f);
    EXPECT_NEAR(hud->_arrowPointImage->sizeDelta().y, L * 0.5f, 1e-2f);
    // Anchored at the ball's canvas position (the viewport centre).
    EXPECT_NEAR(hud->_touchPointParent->anchoredPosition().x, 360, 1e-3f);
    EXPECT_NEAR(hud->_touchPointParent->anchoredPosition().y, 640, 1e-3f);
    // The finger mirrored through the ball, in screen pixels (canvas = screen here).
    EXPECT_NEAR(hud->_shootScreenPoint.x, 360, 1e-2f);
    // The mirrored point is not capped with the guide: a drag of 1.5 * G is 441.6 units and puts
    // it at y = 1081.6.
    EXPECT_NEAR(hud->_shootScreenPoint.y, 640 + m, 1e-2f);
  }
}

// The arrow angle is the guide angle plus 90, brought back into half a turn either way: for a
// finger on the left, 180 + 90 = 270 is given as -90.
TEST_F(UIIngameTest, GuideAnglesPointTheArrowAwayFromTheFinger) {
  struct Case {
    Vec2 dir;
    float guideAngle, arrowAngle;
  } cases[] = {
      {{0, -1}, -90, 0},    // finger below: band down, arrow up
      {{1, 0}, 0, 90},      // finger right: arrow points left (counter-clockwise 90)
      {{-1, 0}, 180, -90},  // finger left: arrow points right
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dir.x << "," << c.dir.y);
    hud->setDrawShootGuideLine(Vec3(0), touchAt(100, c.dir));
    EXPECT_NEAR(hud->_guideAngle, c.guideAngle, 1e-3f);
    EXPECT_NEAR(hud->_fowardArrowAngle, c.arrowAngle, 1e-3f);
  }
}

// The powers follow (r - 0.16) * 125, cut down to a whole number and held between 0 and 100. So
// 0.5 gives 42.5 and shows 42, 0.95 gives 98.75 and shows 98, and pulls up to 0.16 count as
// nothing.
TEST_F(UIIngameTest, StrengthFormulaEdges) {
  struct Case {
    float r;
    int power;
  } cases[] = {{0, 0},      {0.1f, 0},    {0.16f, 0}, {0.17f, 1}, {0.2f, 5},
               {0.208f, 6}, {0.21f, 6},   {0.4f, 30}, {0.5f, 42}, {0.8f, 80},
               {0.95f, 98}, {0.96f, 100}, {1.0f, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.r);
    EXPECT_EQ(UIIngame::guidePowerFor(c.r), c.power);
    // The same through a drag of r * G and one animation step.
    hud->setDrawShootGuideLine(Vec3(0), touchAt(c.r * G()));
    // Drawing the guide sets its length; the power and its digits follow in the animation step.
    hud->updateGuideAnimation();
    EXPECT_EQ(hud->_guidePower, c.power);
    EXPECT_EQ(hud->_number->shownDigits(), std::to_string(c.power));
  }
  hud->setGuidePowerZero();
  EXPECT_EQ(hud->_guidePower, 0);
  EXPECT_EQ(hud->_pointA, Vec3(0));
  EXPECT_EQ(hud->_pointB, Vec3(0));
}

TEST_F(UIIngameTest, FullPullShakesTheAnglesAndShowsTheChevrons) {
  hud->onShootGuide();
  // Twice the maximum is capped to G, so the ratio is 1 and the shake is on.
  hud->setDrawShootGuideLine(Vec3(0), touchAt(2 * G()));
  // The wobble can differ from step to step, so the bounds are checked over twenty of them.
  for (int i = 0; i < 20; ++i) {
    engine.frame();
    hud->updateGuideAnimation();
    const float band = hud->_touchGuide->transform().localEulerAngles().z;
    // -90 plus a wobble of 0..4 degrees, read back in [0, 360).
    EXPECT_GE(band, 270 - 1e-3f);
    EXPECT_LE(band, 274 + 1e-3f);
    // Band and outline have to share one wobble value, or they would drift apart while shaking.
    EXPECT_NEAR(hud->_touchPointParent->transform().localEulerAngles().z, band, 1e-3f);
  }
  EXPECT_FLOAT_EQ(hud->_arrowSpeed, 6);
  for (auto* c : hud->_guideArrows) {
    EXPECT_TRUE(imageOf(c)->enabled());
    EXPECT_FLOAT_EQ(c->localScale().x, 1);  // r = 1
  }
  EXPECT_FLOAT_EQ(hud->_touchPointDeco->rectTransform().sizeDelta().x, 128);

  // Half strength: no shake, chevrons off, ring clamped up to 80, slower chevrons.
  hud->setDrawShootGuideLine(Vec3(0), touchAt(0.5f * G()));
  hud->updateGuideAnimation();
  // Exactly 270, with no wobble added: the shake ends as soon as the drag is below the maximum
  // again.
  EXPECT_NEAR(hud->_touchGuide->transform().localEulerAngles().z, 270, 1e-3f);
  for (auto* c : hud->_guideArrows) EXPECT_FALSE(imageOf(c)->enabled());
  EXPECT_FLOAT_EQ(hud->_touchPointDeco->rectTransform().sizeDelta().x, 80);
  EXPECT_NEAR(hud->_arrowSpeed, 1.5f, 1e-4f);
}

// With G = 294.4 the spacing s is 59.88. At 1/60 s and speed 6 one step moves the row by 5.988, so
// the first chevron stands at 119.76 - 5.988 = 113.77 and the third at -5.988. The first three
// lose 0.0083 in height and the last two gain as much.
TEST_F(UIIngameTest, ChevronLayoutAlongTheBand) {
  hud->setDrawShootGuideLine(Vec3(0), touchAt(G()));
  // Offset and size add up from step to step, so both start at zero to make the result that of one
  // step.
  hud->_arrowPositionX = 0;
  hud->_arrowSizes = 0;
  engine.frame();
  hud->updateGuideAnimation();
  const float dt = host::Time::deltaTime();
  const float s = 1 + 0.2f * G();
  const float x = s * dt * 6;
  const float grow = 0.5f * dt;
  const float h[] = {2, 1.5f, 0.9f, 0.7f, 1};
  ASSERT_EQ(hud->_guideArrows.size(), 5u);
  for (int k = 0; k < 5; ++k) {
    SCOPED_TRACE(k);
    auto* c = hud->_guideArrows[k];
    EXPECT_NEAR(c->anchoredPosition().x, (2 - k) * s - x, 1e-2f);
    EXPECT_NEAR(c->localScale().y, k <= 2 ? h[k] - grow : h[k] + grow, 1e-4f);
  }
}

TEST_F(UIIngameTest, GuideVisibilityOperations) {
  // Order of the flags: arrow, outline, band, number, the band's picture, the first chevron. The
  // chevron is read by its own switch and the others through their parents.
  auto state = [&] {
    return std::vector<bool>{shown(hud->_arrowPoint),
                             shown(hud->_touchGuide),
                             shown(hud->_touchPointParent),
                             shown(hud->_numParent),
                             imageOf(hud->_touchPointParent)->enabled(),
                             hud->_guideArrows[0]->gameObject().activeSelf()};
  };
  hud->onShootGuide();
  EXPECT_EQ(state(), (std::vector<bool>{true, true, true, true, true, true}));
  hud->offOutLineShootGuide();  // band object stays, its picture goes
  EXPECT_EQ(state(), (std::vector<bool>{false, true, true, false, false, false}));
  hud->onShootGuide();
  hud->offShootingGuide();
  // This call hides the objects themselves, so the picture and the chevron keep their own switches
  // on although nothing of them is visible.
  EXPECT_EQ(state(), (std::vector<bool>{false, false, false, false, true, true}));

  // An old size is put in first to show that switching the guide on clears it. Otherwise the guide
  // would appear at the length of the last shot until the next drag.
  hud->_touchGuide->setSizeDelta(Vec2(300, 170));
  hud->setShootGuide(true);
  EXPECT_TRUE(shown(hud->_touchGuide));
  EXPECT_TRUE(shown(hud->_arrowPoint));
  EXPECT_EQ(hud->_touchGuide->sizeDelta(), Vec2(0));
  hud->setShootGuide(false);
  EXPECT_FALSE(shown(hud->_touchGuide));

  hud->setTouchPointImageActive(false);
  EXPECT_FALSE(hud->_touchPoint->gameObject().activeSelf());
  hud->setTouchPointImageActive(true);
  EXPECT_TRUE(hud->_touchPoint->gameObject().activeSelf());
}

// The factors, 4 for the ring and 1.2 for the outline, apply to alpha as well and the result is
// not cut at 1: an alpha of 0.5 becomes 2 on the ring.
TEST_F(UIIngameTest, GuideColourMultipliesRingAndOutline) {
  const Vec4 c(0.2f, 0.25f, 0.1f, 0.5f);
  hud->setShootGuideColor(c);
  EXPECT_EQ(imageOf(hud->_touchPointParent)->color(), c);
  EXPECT_EQ(imageOf(hud->_touchPoint)->color(), c);
  const Vec4 ring = hud->_touchPointDeco->color();
  const Vec4 outline = imageOf(hud->_touchGuide)->color();
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(ring[i], c[i] * 4, 1e-6f);
    EXPECT_NEAR(outline[i], c[i] * 1.2f, 1e-6f);
  }
}

TEST_F(UIIngameTest, ReadyMarkerFollowsTheBallTurnsAndShrinksWithTheDrag) {
  game.ball = Vec3(0);
  hud->setReadyUi(true);
  EXPECT_TRUE(shown(hud->_touchLine));
  EXPECT_EQ(hud->_touchLine->localScale(), Vec3(1));
  hud->updateReadyUiPosition();
  EXPECT_NEAR(hud->_touchLine->anchoredPosition().x, 360, 1e-3f);
  // The marker turns 30 degrees a second, which is half a degree in a frame of 1/60 s.
  EXPECT_NEAR(hud->_touchLine->anchoredPosition().y, 640, 1e-3f);
  EXPECT_NEAR(hud->_touchLine->transform().localEulerAngles().z, 30 * host::Time::deltaTime(),
              1e-3f);

  struct Case {
    float guide;
    float scale;
  } cases[] = {{0, 1}, {0.5f * 128, 0.5f}, {0.6f * 128, 0.4f}, {0.75f * 128, 0}, {200, 0}};
  // The scale is 1 - guide / 128 at first, so 64 gives 0.5 and 76.8 gives 0.4. It then drops to
  // nothing before the guide reaches 96, where the formula would still give 0.25. The length is
  // written straight to the field, so no drag is needed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.guide);
    hud->_guideSize = c.guide;
    hud->updateTouchLineScale();
    EXPECT_NEAR(hud->_touchLine->localScale().x, c.scale, 1e-4f);
  }
  hud->setReadyUi(false);
  EXPECT_FALSE(shown(hud->_touchLine));
  // The scale goes back to 1 on hiding, so the next marker does not start at the size the last
  // drag left.
  EXPECT_EQ(hud->_touchLine->localScale(), Vec3(1));
}

TEST_F(UIIngameTest, ItemTintIsANoOpWhenUnchanged) {
  host::ui::Image* undo = imageOf(hud->_buttonUndo);
  EXPECT_TRUE(hud->_isActiveUndo);
  EXPECT_EQ(undo->color(), Vec4(1));
  // A colour the HUD does not use for its buttons: if it survives the call, the tint was not
  // applied again.
  const Vec4 marker(1, 0, 0, 1);
  undo->setColor(marker);
  hud->setItemUndoActiveColor(true);  // already usable: colour not re-applied
  EXPECT_EQ(undo->color(), marker);
  hud->setItemUndoActiveColor(false);
  EXPECT_EQ(undo->color(), hud->_offItemColor);
  EXPECT_FALSE(hud->_isActiveUndo);
  hud->setItemUndoActiveColor(true);
  EXPECT_EQ(undo->color(), Vec4(1));

  hud->setItemPowerActiveColor(false);
  EXPECT_EQ(imageOf(hud->_buttonPowerUp)->color(), Vec4(0.4f, 0.4f, 0.4f, 1));
  hud->setItemSizedownActiveColor(false);
  EXPECT_EQ(imageOf(hud->_buttonSizeDown)->color(), Vec4(0.4f, 0.4f, 0.4f, 1));
}

// A call closes a fraction of the remaining gap, rate * dt. At rate 5 and 1/60 s that is a
// twelfth, so the undo button goes from (-444, -213) to (-427, -188.75) in its first step.
TEST_F(UIIngameTest, ItemButtonsEaseInAndOutAndRefreshStocks) {
  EXPECT_EQ(hud->_numUndoCount->shownDigits(), "3");  // filled on the first frame
  EXPECT_EQ(hud->_numPowerCount->shownDigits(), "4");
  EXPECT_EQ(hud->_numSizeCount->shownDigits(), "5");
  const float dt = host::Time::deltaTime();
  const Vec2 start = hud->_buttonUndo->anchoredPosition();
  EXPECT_EQ(start, Vec2(-444, -213));
  game.stockUndo = 12;
  game.stockSize = 0;
  hud->upItemButtons();
  const Vec2 want = start + (Vec2(-240, 78) - start) * (dt * 5);
  EXPECT_NEAR(hud->_buttonUndo->anchoredPosition().x, want.x, 1e-3f);
  EXPECT_NEAR(hud->_buttonUndo->anchoredPosition().y, want.y, 1e-3f);
  // The stocks are read again on this call, without waiting for the next frame.
  EXPECT_EQ(hud->_numUndoCount->shownDigits(), "12");
  EXPECT_EQ(hud->_numSizeCount->shownDigits(), "0");
  // After 300 steps the remaining gap is (11/12)^300 of the first, far below the tolerance.
  for (int i = 0; i < 300; ++i) hud->upItemButtons();
  EXPECT_NEAR(hud->_buttonUndo->anchoredPosition().x, -240, 1e-2f);
  EXPECT_NEAR(hud->_buttonSizeDown->anchoredPosition().x, 240, 1e-2f);
  EXPECT_NEAR(hud->_buttonSizeDown->anchoredPosition().y, 78, 1e-2f);
  const Vec2 powerBefore = hud->_buttonPowerUp->anchoredPosition();
  // Half of the way from 240 to 444 puts the size-down button at 342. The power-up button takes no
  // part in this call and keeps its place.
  hud->downItemButtons();  // rate 30: half way at 60 frames per second
  EXPECT_NEAR(hud->_buttonSizeDown->anchoredPosition().x, 240 + (444 - 240) * dt * 30, 1e-2f);
  EXPECT_EQ(hud->_buttonPowerUp->anchoredPosition(), powerBefore);
}

// The fill is elapsed / 60. A value above 60 is ignored rather than held at full, so 61 after 30
// leaves it at 0.5, while 60 itself still counts.
TEST_F(UIIngameTest, MatchClockFillsByElapsedTimeAndHoldsAfterAMinute) {
  hud->setUpdateTimer(30);
  EXPECT_FLOAT_EQ(hud->_Timer->fillAmount(), 0.5f);
  hud->setUpdateTimer(61);
  EXPECT_FLOAT_EQ(hud->_Timer->fillAmount(), 0.5f);
  hud->setUpdateTimer(60);
  EXPECT_FLOAT_EQ(hud->_Timer->fillAmount(), 1);
  // The seconds left, counted up to the whole second, beside the clock.
  const std::string unit = " " + skyputt::XmlLocalization::GetValue(UIIngame::kTextSeconds);
  struct Case {
    float elapsed;
    const char* shown;
  } cases[] = {{0, "60"}, {0.5f, "60"}, {1, "59"}, {30, "30"}, {59.2f, "1"}, {60, "0"}};
  for (const auto& c : cases) {
    hud->setUpdateTimer(c.elapsed);
    EXPECT_EQ(hud->_textTimeLeft->text(), c.shown + unit) << c.elapsed;
  }
  hud->setUpdateTimer(61);  // past the minute: unchanged
  EXPECT_EQ(hud->_textTimeLeft->text(), "0" + unit);
}

// _tutorialMove falls by 100 a second and the hand stands 60 below it, so the first step puts it
// at about -61.67.
TEST_F(UIIngameTest, FirstTutorialHandSlidesDownAndStartsAgain) {
  hud->setTutorial(true);
  EXPECT_TRUE(shown(hud->_tutorial));
  const float dt = host::Time::deltaTime();
  hud->updateBallTutorial(Vec3(0));
  EXPECT_NEAR(hud->_tutorial->anchoredPosition().x, 360, 1e-3f);
  EXPECT_NEAR(hud->_tutorialHand->transform().localPosition().y, -100 * dt - 60, 1e-3f);
  EXPECT_FLOAT_EQ(hud->_tutorialHand->transform().localPosition().x, 20);
  float lowest = 0;
  // A full slide of 100 units takes about 60 steps, so 70 steps contain at least one restart. The
  // lowest point may pass -160 by no more than one step.
  for (int i = 0; i < 70; ++i) {
    hud->updateBallTutorial(Vec3(0));
    lowest = std::min(lowest, hud->_tutorialHand->transform().localPosition().y);
  }
  EXPECT_GE(lowest, -160 - 100 * dt);
  EXPECT_LT(lowest, -155);
  EXPECT_GE(hud->_tutorialMove, -100);  // wrapped back after passing -100
  hud->setTutorialCamPos(Vec3(0, 12, 0));
  EXPECT_FLOAT_EQ(hud->_tutorialHand1->transform().localPosition().y, 12);
}

TEST_F(UIIngameTest, ButtonsReachTheGame) {
  struct Case {
    const char* path;
    // A pointer to a member lets each row name the counter its button should raise.
    int FakeGame::*counter;
  } cases[] = {{"IngameUI/UndoButton", &FakeGame::undos},
               {"IngameUI/PowerUpButton", &FakeGame::powerUps},
               {"IngameUI/SizeDownButton", &FakeGame::sizeDowns},
               {"IngameUI/CamButton", &FakeGame::camMoves}};
  for (int i = 0; i < 300; ++i) hud->upItemButtons();  // bring the item buttons on screen
  engine.frame();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(host::ui::tapElement(engine, c.path), "");
    engine.runFrames(3);
    // Exactly one: the press, the release and the frames after them must not trigger the action
    // twice.
    EXPECT_EQ(game.*c.counter, 1);
  }
}

// The finger count comes from the game and is read when pause() is called, so the same call does
// nothing with two fingers down and opens the popup with one.
TEST_F(UIIngameTest, PauseNeedsFewerThanTwoFingers) {
  game.fingers = 2;
  hud->pause();
  EXPECT_FALSE(UIManager::Instance()->isAlreadyPopup());
  game.fingers = 1;
  hud->pause();
  ASSERT_NE(UIManager::Instance()->topPopup(), nullptr);
  EXPECT_EQ(UIManager::Instance()->topPopup()->gameObject().name(), "PausePopup");
  hud->setPauseButton(false);
  EXPECT_FALSE(hud->_objPauseButton->getComponent<host::ui::Button>()->interactable());
  EXPECT_FALSE(hud->_objBPauseButton->getComponent<host::ui::Button>()->interactable());
  // Both buttons are disabled by taking no input; the object stays active, so the button remains
  // in view.
  EXPECT_TRUE(hud->_objPauseButton->activeSelf());
}

TEST_F(UIIngameTest, DumpShowsGuideValuesAndDigits) {
  // Adds the digit template and draws the pictures. The sprites made in setUpMode had no texture,
  // so a texture on the same sprite pointer shows that it was updated and not replaced.
  skyputt::registerHudServices(engine);
  EXPECT_TRUE(engine.resources().hasTemplate("Prefab/Ingame/num"));
  // The digit pictures now carry textures, updated in place under the same sprites.
  EXPECT_NE(GameManager::Instance()->_numSprite[4]->texture, 0u);
  hud->setTextStage(42);
  // 0.4 of the maximum gives (0.4 - 0.16) * 125 = 30, the power expected in the dump.
  hud->setDrawShootGuideLine(Vec3(0), touchAt(0.4f * G()));
  hud->updateGuideAnimation();
  const auto dump = engine.automation().dump();
  const auto& h = dump["hud"];
  EXPECT_EQ(h["_guidePower"], 30);
  EXPECT_EQ(h["isGuideAngleShake"], false);
  EXPECT_NEAR(h["_guideSize"].get<float>(), 0.4f * G(), 1e-2f);
  EXPECT_EQ(h["numbers"]["Canvas/UIScreen/IngameUI/StageBelt/NumStage"], "42");
  // The elements form a list rather than a map keyed by path, so the belt has to be searched for.
  bool sawBelt = false;
  for (const auto& e : h["elements"])
    if (e["path"] == "Canvas/UIScreen/IngameUI/StageBelt") sawBelt = true;
  EXPECT_TRUE(sawBelt);
}

// Panels, item buttons and the back key by mode.
class UIIngameModeTest : public UIIngameTest, public ::testing::WithParamInterface<Mode> {
 protected:
  // Replaces the fixture's stage set-up instead of adding to it, so one HUD is built per case, in
  // its own mode.
  void SetUp() override { setUpMode(GetParam()); }
};

TEST_P(UIIngameModeTest, PanelsButtonsAndBackKeyByMode) {
  const Mode mode = GetParam();
  EXPECT_EQ(shown(hud->_stageBeltParent), mode == Mode::STAGE);
  EXPECT_EQ(shown(hud->_holeinoneParent), mode == Mode::BONUS);
  EXPECT_EQ(shown(hud->_multiInfo), mode == Mode::MULTI);
  // The HUD sets this button by mode itself, while the two below wait for a call to
  // setItemButtonActive, which the test makes in place of the controller.
  EXPECT_EQ(shown(hud->_buttonPowerUp), mode == Mode::STAGE);
  // The controller shows undo and size-down in stage mode only.
  hud->setItemButtonActive(mode == Mode::STAGE);
  EXPECT_EQ(shown(hud->_buttonUndo), mode == Mode::STAGE);
  EXPECT_EQ(shown(hud->_buttonSizeDown), mode == Mode::STAGE);

  // The back key is always handled; it opens the pause popup except in a match.
  EXPECT_TRUE(hud->backkey());
  EXPECT_EQ(UIManager::Instance()->isAlreadyPopup(), mode != Mode::MULTI);
  UIManager::Instance()->OnBackKey();  // closes the pause popup, or still nothing in a match
  EXPECT_FALSE(UIManager::Instance()->isAlreadyPopup());
}

// The mode's name becomes the end of the test name, so a failing case can be told from its name.
INSTANTIATE_TEST_SUITE_P(Modes, UIIngameModeTest,
                         ::testing::Values(Mode::STAGE, Mode::BONUS, Mode::MULTI),
                         [](const ::testing::TestParamInfo<Mode>& i) {
                           return std::string(skyputt::gameModeName(i.param));
                         });

TEST_F(UIIngameTest, MatchPanelShowsMyFlagAndNameWhenActivated) {
  GameManager* gm = GameManager::Instance();
  gm->gameMode = Mode::MULTI;
  gm->setCachedNational("kr");
  gm->myName = "Mina";
  // As the flags are loaded: pictures named by path, country codes beside them.
  auto& sprites = host::ui::SpriteRegistry::of(engine);
  host::ui::Sprite kr;
  kr.name = "flag/kr";
  host::ui::Sprite us;
  us.name = "flag/us";
  // Flags and country codes are matched by index: "kr" is second in both lists, so its flag has to
  // be second as well.
  gm->_sprFlags = {sprites.add(us), sprites.add(kr)};
  gm->_countryNames = {"us", "kr"};
  // The panel reads flag and name when it becomes active, so switching it off and on makes it pick
  // up the values set above.
  hud->gameObject().setActive(false);
  hud->gameObject().setActive(true);
  ASSERT_NE(hud->_myFlag->sprite(), nullptr);
  EXPECT_EQ(hud->_myFlag->sprite()->name, "flag/kr");
  EXPECT_EQ(hud->_myName->text(), "Mina");
  gm->setCachedNational("zz");
  hud->gameObject().setActive(false);
  hud->gameObject().setActive(true);
  // With no flag for the code and no neutral one in the list, the picture is cleared, so the flag
  // shown before does not stay.
  EXPECT_EQ(hud->_myFlag->sprite(), nullptr);
  // With the neutral flag among them, an unknown country shows that one.
  host::ui::Sprite none;
  none.name = "flag/none";
  // Added to both lists to keep their indices in step.
  gm->_sprFlags.push_back(sprites.add(none));
  gm->_countryNames.push_back("none");
  hud->gameObject().setActive(false);
  hud->gameObject().setActive(true);
  ASSERT_NE(hud->_myFlag->sprite(), nullptr);
  EXPECT_EQ(hud->_myFlag->sprite()->name, "flag/none");
  // No opponent's flag known yet (a computer opponent): the neutral flag, not an empty frame.
  gm->enemyFlagIndex = -1;
  hud->gameObject().setActive(false);
  hud->gameObject().setActive(true);
  ASSERT_NE(hud->_enemyFlag->sprite(), nullptr);
  EXPECT_EQ(hud->_enemyFlag->sprite()->name, "flag/none");
}

}  // namespace

namespace {

// A scripted run as the tools drive it: tap the HUD's pause button by its path, dump.
TEST_F(UIIngameTest, ScriptedTapOpensThePausePopupAndTheDumpShowsIt) {
  // The script needs all three: the handler for its tap command, and the two registrations for the
  // screens, popups and hud sections read below.
  host::ui::installTapHandler(engine);
  UIManager::registerDumpSections(engine);
  UIIngame::registerDumpSection(engine);
  host::Automation& a = engine.automation();
  std::string err;
  ASSERT_TRUE(a.loadScript("tap IngameUI/StageBelt/PauseButton\nwait 3\ndump\n", "t", &err)) << err;
  // The dump is written to standard output, so capturing has to start before the script runs.
  testing::internal::CaptureStdout();
  while (a.runUntilWait()) engine.frame();
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_FALSE(a.failed()) << a.error();
  // The text up to the first line break is the dump; parsing stops there so that later output
  // cannot spoil the JSON.
  const auto dump = nlohmann::ordered_json::parse(out.substr(0, out.find('\n')));
  EXPECT_EQ(dump["screens"], nlohmann::ordered_json::array({"IngameUI"}));
  EXPECT_EQ(dump["popups"], nlohmann::ordered_json::array({"PausePopup"}));
  EXPECT_EQ(dump["hud"]["_guidePower"], 0);
}

}  // namespace
