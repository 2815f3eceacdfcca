// What the player's touches, items and the pause popup may do in each state of a game: an aim
// ends when a popup comes over it, a second finger calls off only an aim, items act only when
// they can take effect, and a clear is written before the game scene can be left.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/boot.h"
#include "booted_game.h"
#include "core/def.h"
#include "core/game_manager.h"
#include "course/xml_score.h"
#include "fixture_courses.h"
#include "host/camera.h"
#include "host/engine.h"
#include "host/time.h"
#include "host/ui/event_system.h"
#include "physics/cball.h"
#include "play/cgame.h"
#include "play/game_scene.h"
#include "play/sim.h"
#include "profile/player_info.h"
#include "ui/ui_manager.h"
#include "ui/ui_screen.h"
#include "view/ccamera_control.h"
#include "view/ui_ingame.h"

namespace {

using namespace skyputt;
using host::Vec2;
using host::Vec3;
using S = CGame::GameStateType;
using T = host::InputEvent::Type;

class PlayStatesTest : public fixtures::BootedGameTest {
 protected:
  void SetUp() override { bootGame("skyputt-states"); }
  void TearDown() override {
    BootedGameTest::TearDown();
    CGame::courseOverride = 0;
  }
  // Starts stage `stage` with putt scores `score` on a lane of `cells` tiles, or bonus course
  // `stage` on that lane, and lets it settle.
  CGame* start(int stage, int cells = 4, const char* mode = "stage",
               PuttingScore score = PuttingScore(4, 3, 2)) {
    const bool bonus = std::string(mode) == "bonus";
    XmlScore::Instance()->_arrScore.assign(stage, score);
    engine->resources().addMemory((bonus ? "BMap/" : "Map/") + std::to_string(stage),
                                  fixtures::lane(cells));
    if (bonus) CGame::courseOverride = stage;
    EXPECT_EQ(startGame(*engine, mode, stage), "");
    engine->runFrames(60);
    return CGame::Instance();
  }
  // Waits for the ball to be ready, then putts straight along the lane at `power` the way a
  // player does: a touch on the ball, a drag back, the lift.
  void putt(float power) {
    CGame* g = CGame::Instance();
    for (int i = 0; i < 600 && !(g->gameState == S::READY && g->fModeTime > 0.3f); ++i)
      engine->frame();
    Vec2 at, drag;
    ASSERT_TRUE(aimFinger(Vec3(0, 0, 1), {0, power}, at, drag));
    const Vec2 from = at;
    down(from);
    UIIngame* hud = g->ingameUI();
    at = drag;
    for (int k = 0; k < 4; ++k) {
      move(at);
      if (hud->_guidePower == static_cast<int>(power)) break;
      const int got = std::max(hud->_guidePower, 1);
      at = from + (at - from) * ((power + 20.5f) / (got + 20.5f));
    }
    up(at);
  }
  // Runs frames until the game is in `state` (at most `seconds`); false if it never gets there.
  bool runUntil(S state, float seconds = 20) {
    CGame* g = CGame::Instance();
    for (int i = 0; i < seconds * 60 && g->gameState != state; ++i) engine->frame();
    return g->gameState == state;
  }
  void twoFingers() {
    down(Vec2(0.2f, 0.8f), 1);
    down(Vec2(0.3f, 0.8f), 0);
    move(Vec2(0.35f, 0.8f), 0);
    up(Vec2(0.35f, 0.8f), 0);
    up(Vec2(0.2f, 0.8f), 1);
  }
  // A finger step at a normalised screen position, as a script's `touch` step makes it.
  void touch(T touchType, T mouseType, Vec2 n, int finger = 0) {
    const Vec2 px(n.x * engine->screen().width(), n.y * engine->screen().height());
    engine->input().push({touchType, finger, px, host::Key::Escape});
    if (finger == 0) engine->input().push({mouseType, 0, px, host::Key::Escape});
    engine->frame();
  }
  void down(Vec2 n, int finger = 0) { touch(T::TouchDown, T::MouseDown, n, finger); }
  void move(Vec2 n, int finger = 0) { touch(T::TouchMove, T::MouseMove, n, finger); }
  void up(Vec2 n, int finger = 0) { touch(T::TouchUp, T::MouseUp, n, finger); }
  Vec2 ballOnScreen(CGame* g) {
    const Vec3 vp = host::Camera::main()->worldToViewportPoint(g->ball()->getPosition());
    return Vec2(vp.x, vp.y);
  }
  // A touch on the ball pulled well back: a full-strength aim.
  void aimHard(CGame* g) {
    const Vec2 b = ballOnScreen(g);
    down(b);
    move(b - Vec2(0, 0.05f));
    move(b - Vec2(0, 0.2f));
  }
  // A drag far from the ball (a camera turn): down high on the screen, pulled to the bottom.
  void dragFarFromTheBall() {
    down(Vec2(0.9f, 0.9f));
    move(Vec2(0.9f, 0.6f));
    move(Vec2(0.9f, 0.2f));
    up(Vec2(0.9f, 0.2f));
  }
  void backKey() {
    engine->input().push({T::KeyDown, 0, Vec2(0), host::Key::Escape});
    engine->frame();
    engine->input().push({T::KeyUp, 0, Vec2(0), host::Key::Escape});
    engine->frame();
  }
  std::string topPopup() {
    UIScreen* p = UIManager::Instance()->topPopup();
    return p ? p->gameObject().name() : "";
  }
  void tap(const std::string& path) {
    ASSERT_EQ(host::ui::tapElement(*engine, path), "");
    engine->runFrames(3);
  }
};

// The back key and the application going to the background open the pause popup over an aim;
// the aim ends there, and after Continue a camera drag far from the ball makes no putt.
TEST_F(PlayStatesTest, PausingMidAimCallsTheAimOff) {
  enum class Way { BackKey, Background };
  for (Way way : {Way::BackKey, Way::Background}) {
    SCOPED_TRACE(way == Way::BackKey ? "back key" : "background");
    SetUp();
    CGame* g = start(3);
    ASSERT_NE(g, nullptr);
    const Vec3 ball = g->ball()->getPosition();
    const Vec2 b = ballOnScreen(g);
    aimHard(g);
    ASSERT_EQ(g->gameState, S::AIM);
    ASSERT_GT(g->ingameUI()->_guidePower, 50);
    if (way == Way::BackKey) {
      backKey();
    } else {
      engine->setApplicationPaused(true);
      engine->frame();
      engine->setApplicationPaused(false);
      engine->frame();
    }
    ASSERT_EQ(topPopup(), Def::POPUP_PAUSE);
    EXPECT_EQ(g->gameState, S::READY) << "the aim ends when the game pauses";
    EXPECT_FALSE(g->ingameUI()->_touchGuide->gameObject().activeSelf()) << "its guide hidden";
    up(b - Vec2(0, 0.2f));  // the finger lifts over the popup
    tap("PausePopup/Window/ContinueButton");
    EXPECT_EQ(host::Time::timeScale(), 1);
    dragFarFromTheBall();
    engine->runFrames(60);
    EXPECT_EQ(g->_puttingCount, 0);
    EXPECT_EQ(g->gameState, S::READY);
    EXPECT_NEAR(host::distance(g->ball()->getPosition(), ball), 0, 1e-3f) << "the ball never moved";
    TearDown();
  }
}

// An aim whose release was lost (it ended over a control) is called off by the next touch,
// which then does what it would do from READY.
TEST_F(PlayStatesTest, ATouchAfterALostReleaseStartsAfresh) {
  CGame* g = start(3);
  const Vec2 b = ballOnScreen(g);
  g->onTouch(0, 0, b.x, b.y, 0, 0);
  g->onTouch(1, 0, b.x, b.y - 0.2f, 0, 0);
  ASSERT_EQ(g->gameState, S::AIM);
  // No ended step: the next touch begins far from the ball.
  g->onTouch(0, 0, 0.9f, 0.9f, 0, 0);
  EXPECT_EQ(g->gameState, S::READY);
  g->onTouch(1, 0, 0.9f, 0.2f, 0, 0);
  g->onTouch(3, 0, 0.9f, 0.2f, 0, 0);
  EXPECT_EQ(g->_puttingCount, 0);
  EXPECT_EQ(g->gameState, S::READY);
  // A fresh touch on the ball aims again.
  g->onTouch(0, 0, b.x, b.y, 0, 0);
  EXPECT_EQ(g->gameState, S::AIM);
}

// A second finger calls off an aim; in every other state it changes nothing.
TEST_F(PlayStatesTest, ASecondFingerActsOnlyOnAnAim) {
  struct Case {
    S state, after;
  } cases[] = {{S::AIM, S::READY},
               {S::READY, S::READY},
               {S::SHOOT, S::SHOOT},
               {S::GOAL, S::GOAL},
               {S::GAMEOVER, S::GAMEOVER},
               {S::PAUSE, S::PAUSE},
               {S::BONUS_GAMEOVER, S::BONUS_GAMEOVER}};
  CGame* g = start(3);
  for (const auto& c : cases) {
    SCOPED_TRACE(CGame::stateName(c.state));
    g->gameState = c.state;
    g->fModeTime = 0;
    down(Vec2(0.2f, 0.8f), 1);
    down(Vec2(0.3f, 0.8f), 0);
    EXPECT_EQ(g->touchCounting(), 2);
    EXPECT_EQ(g->gameState, c.after);
    up(Vec2(0.3f, 0.8f), 0);
    up(Vec2(0.2f, 0.8f), 1);
  }
}

// After the winning putt two fingers no longer bring the ball back to READY, so the undo
// button cannot take the putt back and the stage is graded on the putts played.
TEST_F(PlayStatesTest, TwoFingersAfterHolingOutKeepTheWinningPutt) {
  PlayerInfo::Instance()->itemUndo(3);
  CGame* g = start(3, 4, "stage", PuttingScore(4, 2, 1));
  putt(8);
  putt(56);
  ASSERT_TRUE(runUntil(S::GOAL));
  ASSERT_EQ(g->_puttingCount, 2);
  twoFingers();
  EXPECT_EQ(g->gameState, S::GOAL);
  engine->runFrames(30);
  // The undo button stays down out of reach; a tap on it (refused or not) changes nothing.
  host::ui::tapElement(*engine, "Canvas/UIScreen/IngameUI/UndoButton");
  engine->runFrames(123);
  EXPECT_TRUE(g->resultsShown);
  EXPECT_EQ(g->_puttingCount, 2);
  EXPECT_EQ(PlayerInfo::Instance()->itemUndo(), 3);
  EXPECT_EQ(g->getClearScore(), 2) << "two putts: two stars";
  EXPECT_EQ(PlayerInfo::Instance()->clearGrade(2), 2);
}

// After the winning putt the camera shows the hole from high up: neither two fingers nor the
// camera button bring it back down, and the button leaves the player's camera setting alone.
// Before it, the button changes the height.
TEST_F(PlayStatesTest, AfterHolingOutTheCameraKeepsShowingTheHole) {
  CGame* g = start(3, 4, "stage", PuttingScore(4, 2, 1));
  CCameraControl* cam = g->_mainCamControl.get();
  ASSERT_TRUE(cam);
  const int mode = PlayerInfo::Instance()->camMode();
  putt(8);
  ASSERT_TRUE(runUntil(S::READY));
  const float before = cam->_height;
  tap("Canvas/UIScreen/IngameUI/CamButton");
  EXPECT_NE(cam->_height, before) << "in play the button changes the height";
  EXPECT_NE(PlayerInfo::Instance()->camMode(), mode);
  const int changed = PlayerInfo::Instance()->camMode();
  putt(56);
  ASSERT_TRUE(runUntil(S::GOAL));
  const float goalView = cam->_height;
  twoFingers();
  tap("Canvas/UIScreen/IngameUI/CamButton");
  EXPECT_EQ(g->gameState, S::GOAL);
  EXPECT_EQ(cam->_height, goalView);
  EXPECT_EQ(PlayerInfo::Instance()->camMode(), changed);
}

// A bonus putt is one game: two fingers while its results wait count it once.
TEST_F(PlayStatesTest, TwoFingersBeforeTheBonusResultsCountOneGame) {
  CGame* g = start(4, 4, "bonus");
  putt(8);
  ASSERT_TRUE(runUntil(S::BONUS_GAMEOVER));
  twoFingers();
  EXPECT_EQ(g->gameState, S::BONUS_GAMEOVER);
  engine->runFrames(60 * 3);
  EXPECT_TRUE(g->resultsShown);
  EXPECT_EQ(PlayerInfo::Instance()->bonusPlayCount(), 1);
}

// Each item acts only when it can take effect: power-up and size-down on a putt still to be
// played, undo on a putt that can still be taken back. Otherwise a press costs nothing.
TEST_F(PlayStatesTest, ItemsAreSpentOnlyWhenTheyCanTakeEffect) {
  struct Case {
    const char* name;
    S state;
    int putts;  // of a limit of 4
    bool returning, holed;
    bool powerUp, sizeDown, undo;  // spent
  } cases[] = {
      {"ready, putts left", S::READY, 1, false, false, true, true, true},
      {"ready, last putt used", S::READY, 4, false, false, false, false, true},
      {"rolling", S::SHOOT, 1, false, false, false, false, true},
      {"rolling off, return pending", S::SHOOT, 1, true, false, false, false, false},
      {"in the water", S::PAUSE, 1, true, false, false, false, false},
      {"holed", S::GOAL, 1, false, true, false, false, false},
      {"game over", S::GAMEOVER, 4, false, false, false, false, false},
      {"setting up", S::START, 0, false, false, false, false, false},
  };
  CGame* g = start(3);
  PlayerInfo* p = PlayerInfo::Instance();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto setUp = [&] {
      g->gameState = c.state;
      g->_puttingCount = c.putts;
      g->_undoStack.assign(c.putts, Vec3(0, 0.33f, 0));
      g->_outZon = c.returning;
      g->stageClear = c.holed;
      g->_isPowerUp = g->_isSizeDown = false;
      p->itempPowerUp(2);
      p->itemBallSizeDown(2);
      p->itemUndo(2);
    };
    setUp();
    g->powerUp();
    EXPECT_EQ(p->itempPowerUp(), c.powerUp ? 1 : 2);
    EXPECT_EQ(g->_isPowerUp, c.powerUp);
    setUp();
    g->ballSizeDown();
    EXPECT_EQ(p->itemBallSizeDown(), c.sizeDown ? 1 : 2);
    EXPECT_EQ(g->_isSizeDown, c.sizeDown);
    g->ballSizeRetrun();
    setUp();
    g->undo();
    EXPECT_EQ(p->itemUndo(), c.undo ? 1 : 2);
    EXPECT_EQ(g->_puttingCount, c.undo ? c.putts - 1 : c.putts);
  }
}

// Through the HUD's power-up button in a real game: while the ball rolls, after holing out and
// in the second before the game ends on its last putt, the button is greyed and a tap on it
// keeps the item.
TEST_F(PlayStatesTest, PowerUpButtonKeepsTheItemWhenNoPuttIsAhead) {
  enum class When { Rolling, Holed, LastPuttUsed };
  struct Case {
    const char* name;
    When when;
  } cases[] = {
      {"rolling", When::Rolling}, {"holed", When::Holed}, {"last putt", When::LastPuttUsed}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    CGame* g = start(3, 4, "stage", PuttingScore(c.when == When::LastPuttUsed ? 1 : 4, 3, 2));
    PlayerInfo* p = PlayerInfo::Instance();
    p->itempPowerUp(2);
    UIIngame* hud = g->ingameUI();
    engine->frame();
    EXPECT_TRUE(hud->_isActivePowerUp) << "usable while the ball waits for the first putt";
    if (c.when == When::Holed) {
      putt(58);
      ASSERT_TRUE(runUntil(S::GOAL));
    } else {
      putt(c.when == When::Rolling ? 40 : 8);
      engine->runFrames(c.when == When::Rolling ? 10 : 0);
      if (c.when == When::LastPuttUsed) {
        ASSERT_TRUE(runUntil(S::READY));
      }
    }
    engine->frame();
    EXPECT_FALSE(hud->_isActivePowerUp) << "greyed";
    tap("Canvas/UIScreen/IngameUI/PowerUpButton");
    EXPECT_EQ(p->itempPowerUp(), 2);
    EXPECT_FALSE(g->_isPowerUp);
    TearDown();
  }
}

// The clear is written when the ball drops: leaving through the pause popup (Retry, Menu) in
// the two seconds before the results keeps it, and the results themselves add nothing more.
TEST_F(PlayStatesTest, AClearIsWrittenBeforeTheSceneCanBeLeft) {
  enum class Leave { No, Retry, Menu };
  struct Case {
    const char* name;
    Leave leave;
  } cases[] = {{"results", Leave::No}, {"retry", Leave::Retry}, {"menu", Leave::Menu}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    PlayerInfo* p = PlayerInfo::Instance();
    p->clearLevel(3);
    CGame* g = start(3);
    putt(58);
    ASSERT_TRUE(runUntil(S::GOAL));
    ASSERT_EQ(g->_puttingCount, 1);
    if (c.leave == Leave::No) {
      for (int i = 0; i < 60 * 5 && !g->resultsShown; ++i) engine->frame();
      ASSERT_TRUE(g->resultsShown);
    } else {
      backKey();
      ASSERT_EQ(topPopup(), Def::POPUP_PAUSE);
      tap(c.leave == Leave::Retry ? "PausePopup/Window/RetryButton"
                                  : "PausePopup/Window/MenuButton");
      EXPECT_EQ(engine->scenes().activeSceneName(),
                c.leave == Leave::Retry ? Def::SCENE_GAME : Def::SCENE_MAIN);
    }
    EXPECT_EQ(p->clearLevel(), 4);
    EXPECT_EQ(p->clearGrade(2), 3);
    EXPECT_EQ(p->stageRewardGauge(), 19) << "a first three-star clear, counted once";
    EXPECT_EQ(p->oneShotCount(), 1);
    const std::string saved = engine->store().getString("gamestate");
    EXPECT_NE(saved.find("\"clearLevel\":4"), std::string::npos) << "saved";
    TearDown();
  }
}

// A bonus game is written when its putt comes to rest: Retry from the pause popup in the
// second before the results still counts it.
TEST_F(PlayStatesTest, ABonusGameIsCountedBeforeTheSceneCanBeLeft) {
  start(4, 4, "bonus");
  putt(8);
  ASSERT_TRUE(runUntil(S::BONUS_GAMEOVER));
  EXPECT_EQ(PlayerInfo::Instance()->bonusPlayCount(), 1) << "counted at once";
  backKey();
  ASSERT_EQ(topPopup(), Def::POPUP_PAUSE);
  tap("PausePopup/Window/RetryButton");
  EXPECT_EQ(PlayerInfo::Instance()->bonusPlayCount(), 1);
  EXPECT_NE(engine->store().getString("gamestate").find("\"_bonusPlayCount\":1"), std::string::npos)
      << "saved";
}

// The hole counts while a putt is in play; a ball dropping in again after the game has its
// result starts no second result.
TEST_F(PlayStatesTest, TheHoleCountsOnlyWhileAPuttIsInPlay) {
  struct Case {
    S state, after;
  } cases[] = {{S::SHOOT, S::GOAL},
               {S::PAUSE, S::GOAL},
               {S::GOAL, S::GOAL},
               {S::GAMEOVER, S::GAMEOVER},
               {S::BONUS_GAMEOVER, S::BONUS_GAMEOVER}};
  for (const auto& c : cases) {
    SCOPED_TRACE(CGame::stateName(c.state));
    SetUp();
    CGame* g = start(3);
    g->gameState = c.state;
    g->_puttingCount = 1;
    const int sequences = g->runningSequenceCount();
    const int holesInOne = PlayerInfo::Instance()->oneShotCount();
    g->onBallTriger(0, "GOAL", nullptr);
    EXPECT_EQ(g->gameState, c.after);
    const bool counted = c.state == S::SHOOT || c.state == S::PAUSE;
    EXPECT_EQ(g->runningSequenceCount(), sequences + (counted ? 1 : 0)) << "the results sequence";
    EXPECT_EQ(PlayerInfo::Instance()->oneShotCount(), holesInOne + (counted ? 1 : 0));
    TearDown();
  }
}

}  // namespace
