// The controller's state machine on a real game scene: tutorials, aim thresholds, strength,
// camera turning and heights, returns after water and "OUT", pausing, skins, bonus results.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "app/boot.h"
#include "booted_game.h"
#include "core/def.h"
#include "core/game_manager.h"
#include "course/course_format.h"
#include "course/xml_score.h"
#include "fixture_courses.h"
#include "host/camera.h"
#include "host/engine.h"
#include "host/physics/physics.h"
#include "host/ui/ui.h"
#include "physics/cball.h"
#include "play/cgame.h"
#include "play/game_scene.h"
#include "play/sim.h"
#include "profile/player_info.h"
#include "ui/ui_manager.h"
#include "ui/ui_safearea.h"
#include "ui/ui_screen.h"
#include "view/ccamera_control.h"
#include "view/ui_ingame.h"

namespace {

using namespace skyputt;
namespace fs = std::filesystem;
using host::Vec3;
using S = CGame::GameStateType;
using coursefile::PieceRecord;

using fixtures::lane;

// Boots a whole game for each test and adds helpers to start a stage on a straight lane, read the
// name of the top popup and find screen points beside the ball.
class ControllerTest : public fixtures::BootedGameTest {
 protected:
  void SetUp() override {
    bootGame("skyputt-ctl");
    // Gives each of these popups that has no template a plain screen, so that opening it works and
    // topPopup can report its name. Templates that are already present are left alone.
    for (const char* name :
         {Def::POPUP_PAUSE, Def::POPUP_REVIEW, Def::POPUP_SHOP, Def::POPUP_ALERT})
      if (!engine->resources().hasTemplate(UIManager::templatePath(name, true)))
        UIManager::registerTemplate<UIScreen>(engine->resources(), name, true);
  }
  void TearDown() override {
    BootedGameTest::TearDown();
    // The override is a static member and outlives the engine, so a value set by one test, such as
    // the 4 in BonusPuttTest, would otherwise carry over into the next.
    CGame::courseOverride = 0;
  }
  // Starts stage `stage` on a lane and lets it settle.
  CGame* start(int stage, int cells = 4, const char* mode = "stage") {
    const int type = std::string(mode) == "bonus" ? 2 : 0;
    // Bonus courses are looked up under "BMap/" and the rest under "Map/", so bonus stage 4
    // becomes "BMap/4". The course has to be stored before startGame, which needs it; an empty
    // string from startGame means success.
    engine->resources().addMemory(std::string(type == 2 ? "BMap/" : "Map/") + std::to_string(stage),
                                  lane(cells));
    EXPECT_EQ(startGame(*engine, mode, stage), "");
    engine->runFrames(60);
    return CGame::Instance();
  }
  std::string topPopup() {
    UIScreen* p = UIManager::Instance()->topPopup();
    return p ? p->gameObject().name() : "";
  }
  // Normalised screen position `canvasUnits` to the right of the ball.
  host::Vec2 besideBall(CGame* g, float canvasUnits) {
    const Vec3 vp = host::Camera::main()->worldToViewportPoint(g->ball()->getPosition());
    // The number of canvas units across the screen, used to turn a canvas distance into a 0..1
    // screen fraction. If it were 1080, 90 units would be about 0.083. Only x is moved, so the
    // offset is the full distance from the ball.
    const float unit = UISafearea::screenScale().x * UISafearea::getSizedelta().x;
    return host::Vec2(vp.x + canvasUnits / unit, vp.y);
  }
};

TEST_F(ControllerTest, SetUpLeavesTheGameReadyWithTheTutorialOfItsStage) {
  struct Case {
    int stage;
    bool first, camTutorial;
  } cases[] = {{1, true, false}, {2, false, true}, {3, false, false}};
  // The body calls SetUp and TearDown itself to give each case a new game, on top of the calls the
  // test framework makes. Both therefore have to tolerate being run twice in a row.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stage);
    SetUp();
    CGame* g = start(c.stage);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->gameState, S::READY);
    UIIngame* hud = g->ingameUI();
    ASSERT_NE(hud, nullptr);
    EXPECT_EQ(hud->_tutorial->gameObject().activeSelf(), c.first);
    EXPECT_EQ(g->_camTutorial, c.camTutorial);
    EXPECT_EQ(hud->_tutorial1->gameObject().activeSelf(), c.camTutorial);
    if (c.stage == 1) {
      // Changing the state alone is not enough; the tutorial is hidden by the time the next frame
      // has run.
      g->changeGameState(S::AIM);
      engine->frame();
      EXPECT_FALSE(hud->_tutorial->gameObject().activeSelf()) << "hidden while aiming";
    }
    if (c.stage == 2) {
      const Vec3 before = hud->_tutorialHand1->transform().localPosition();
      engine->runFrames(7);
      EXPECT_NE(hud->_tutorialHand1->transform().localPosition(), before) << "the hand moves";
      g->camMoveButton();
      EXPECT_FALSE(g->_camTutorial);
      EXPECT_FALSE(hud->_tutorial1->gameObject().activeSelf());
    }
    TearDown();
  }
}

TEST_F(ControllerTest, AnAimStartsOnlyWithin90CanvasUnitsOfTheBall) {
  struct Case {
    float offset;
    S state;
  } cases[] = {{0, S::AIM}, {89, S::AIM}, {91, S::READY}, {200, S::READY}};
  // Stage 3 starts with neither tutorial, as the first test shows, so nothing covers the ball here
  // or in the other tests that use it.
  CGame* g = start(3);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    // An accepted press leaves the controller aiming, so the state is put back before each offset.
    // The cases at 89 and 91 sit just either side of the limit.
    g->changeGameState(S::READY);
    const host::Vec2 p = besideBall(g, c.offset);
    g->readyShootingLine(p.x, p.y);
    EXPECT_EQ(g->gameState, c.state);
  }
}

TEST_F(ControllerTest, ReleaseStrengthDecidesWhetherAndHowHardThePuttGoes) {
  struct Case {
    int power;
    bool powerUp;
    bool putts;
    // The expected speeds show a force of 5 per unit of strength: 6 gives 30 and 0.6 units a
    // second, 100 gives 500 and 10. A power-up doubles that to 20. A strength of 5 is still
    // treated as no putt.
    float speed;  // velocity change: force x step / mass (mass 1)
  } cases[] = {{5, false, false, 0},
               {6, false, true, 30 * 0.02f},
               {100, false, true, 500 * 0.02f},
               {100, true, true, 1000 * 0.02f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.power << (c.powerUp ? " power-up" : ""));
    SetUp();
    CGame* g = start(3);
    // In the air nothing but the putt changes the horizontal speed.
    g->ball()->setPosition(Vec3(0, 6, 0));
    g->_isPowerUp = c.powerUp;
    g->changeGameState(S::AIM);
    // Strength and direction are set by hand in place of a finger drag. With the direction along
    // +z, the whole change of speed shows up in the z component read below.
    g->ingameUI()->_guidePower = c.power;
    g->_shootDirection = Vec3(0, 0, 1);
    g->ShootBall();
    EXPECT_EQ(g->_puttingCount, c.putts ? 1 : 0);
    EXPECT_EQ(g->gameState, c.putts ? S::SHOOT : S::READY);
    if (c.putts) {
      auto& world = engine->module<host::PhysicsWorld>();
      // A physics step of 0.02 s is longer than a frame at 60 frames a second, so some frames run
      // no step. The loop goes on until the step count changes, because the force does not show in
      // the velocity before then.
      const auto steps = world.stepCount();
      while (world.stepCount() == steps) engine->frame();
      EXPECT_NEAR(g->ball()->getVelocity().z, c.speed, 1e-3f);
      EXPECT_FALSE(g->_isPowerUp) << "a power-up lasts one putt";
    }
    TearDown();
  }
}

TEST_F(ControllerTest, DraggingTurnsTheCameraAndTheButtonCyclesHeights) {
  CGame* g = start(3);
  g->_touchMove = true;
  g->_touchPrevDrag = Vec3(0);
  g->_touchDrag = Vec3(30, 0, 0);
  const float yaw = g->_camBaseAngle;
  g->processCamAngle();  // at 60 frames a second
  // The drag fields are filled in directly and one call is made: 30 units of drag turn the camera
  // 5 degrees in a sixtieth of a second.
  EXPECT_NEAR(g->_camBaseAngle - yaw, 5, 1e-3f);

  // Aim pointing 60 degrees off screen-up turns 36 degrees a second the same way.
  g->_camSubAngle = 60;
  const float before = g->_camBaseAngle;
  g->processAimEdgeTurn();
  // One frame at 36 degrees a second is 0.6 degrees. The second check uses the same starting angle
  // with the aim at 40 degrees, so it passes only if that call added nothing.
  EXPECT_NEAR(g->_camBaseAngle - before, 36.0f / 60, 1e-4f);
  g->_camSubAngle = 40;
  g->processAimEdgeTurn();
  EXPECT_NEAR(g->_camBaseAngle - before, 36.0f / 60, 1e-4f) << "still within 50 degrees";

  PlayerInfo::Instance()->camMode(1);
  auto* cam = host::Camera::main()->getComponent<CCameraControl>();
  std::vector<float> heights;
  for (int i = 0; i < 3; ++i) {
    g->camMoveButton();
    heights.push_back(cam->_height);
  }
  // Three presses visit three heights and bring the saved mode back to 1, so 13 is the height that
  // belongs to mode 1.
  EXPECT_EQ(heights, (std::vector<float>{30, 5, 13}));
  EXPECT_EQ(PlayerInfo::Instance()->camMode(), 1);
}

TEST_F(ControllerTest, WaterPausesThenReturnsTheBallAboveTheLastPuttStart) {
  CGame* g = start(3);
  // The last entry of the undo stack is where the ball returns. It is pushed by hand because no
  // putt was really made.
  g->_undoStack.push_back(Vec3(0, 0.33f, 1.5f));
  g->_puttingCount = 1;
  g->onBallTriger(0, "WATER", nullptr);
  EXPECT_EQ(g->gameState, S::PAUSE);
  EXPECT_TRUE(g->_noAlpha);
  // The number of running sequences shows whether the second trigger started another return; the
  // state alone would look the same either way.
  const int running = g->runningSequenceCount();
  g->onBallTriger(0, "WATER", nullptr);  // ignored while paused
  EXPECT_EQ(g->runningSequenceCount(), running);
  int frames = 0;
  // The cap of 200 frames ends the loop if the state does not change, so that case shows up as a
  // failed frame count instead of a hang.
  while (g->gameState == S::PAUSE && frames < 200) {
    engine->frame();
    ++frames;
  }
  EXPECT_NEAR(frames, 60, 2) << "a second later";
  EXPECT_EQ(g->gameState, S::READY);
  EXPECT_EQ(g->_puttingCount, 1) << "the putt still counts";
  const Vec3 p = g->ball()->getPosition();
  EXPECT_NEAR(p.z, 1.5f, 0.05f);
  // The ball is put back 1 unit above the stored height: 0.33 + 1 = 1.33. The tolerance leaves
  // room for the little it may fall before the check.
  EXPECT_NEAR(p.y, 1.33f, 0.05f);
}

TEST_F(ControllerTest, TwoOutHitsStartOneReturn) {
  CGame* g = start(3);
  g->_undoStack.push_back(Vec3(0, 0.33f, 0));
  const int running = g->runningSequenceCount();
  g->onBallCollision(0, "OUT", nullptr);
  g->onBallCollision(0, "OUT", nullptr);
  // Both hits arrive before a frame has run, so the guard has to take effect at once, not on the
  // next update. A second sequence would move the ball back twice.
  EXPECT_EQ(g->runningSequenceCount(), running + 1);
  EXPECT_TRUE(g->_outZon);
  int frames = 0;
  while (g->_outZon && frames < 200) {
    engine->frame();
    ++frames;
  }
  EXPECT_NEAR(frames, 30, 2) << "half a second later";
  EXPECT_EQ(g->gameState, S::READY);
}

TEST_F(ControllerTest, PausingTheApplicationOpensThePausePopupOnce) {
  CGame* g = start(3);
  ASSERT_NE(g, nullptr);
  engine->setApplicationPaused(true);
  engine->frame();
  engine->setApplicationPaused(false);
  engine->frame();
  EXPECT_EQ(topPopup(), Def::POPUP_PAUSE);
  // The count is taken while the popup is open, so the second pause has to leave the stack exactly
  // as it is.
  const size_t open = UIManager::Instance()->dumpPopups().size();
  engine->setApplicationPaused(true);
  engine->frame();
  EXPECT_EQ(UIManager::Instance()->dumpPopups().size(), open);
}

TEST_F(ControllerTest, ASkinBoughtDuringPlayShowsOnTheNextFrame) {
  CGame* g = start(3);
  // This changes just the saved profile. The ball's material has to follow from the controller
  // noticing the difference on its next frame, without a restart of the stage.
  PlayerInfo::Instance()->ballSkin(5);
  engine->frame();
  auto* r = g->ball()->getComponent<host::MeshRenderer>();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->sharedMaterials()[0]->name, "BallSkin/5");
  EXPECT_EQ(g->_mySkin, 5);
}

TEST_F(ControllerTest, StageTenClearedFirstTimeAsksForAReview) {
  // Ten entries are needed so that stage 10 has its putt limits, and level 10 makes it the
  // furthest stage reached, so clearing it is a first clear and raises the level to 11.
  XmlScore::Instance()->_arrScore.assign(10, PuttingScore(4, 3, 2));
  PlayerInfo::Instance()->clearLevel(10);
  CGame* g = start(10, 2);
  g->_puttingCount = 1;
  g->changeGameState(S::GOAL);
  engine->runFrames(130);
  EXPECT_EQ(topPopup(), Def::POPUP_REVIEW);
  EXPECT_EQ(PlayerInfo::Instance()->clearLevel(), 11);
}

// The rings reach 8 units round the hole; a short putt on a four-tile lane rests outside them, a
// firm one drops in (innermost ring 4, plus 1 for the hole).
struct BonusPutt {
  const char* name;
  float power;
  bool holed;
  int gold, score;
};

// The test framework calls this to show the parameter, giving a readable name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const BonusPutt& c, std::ostream* os) {
  *os << c.name;
}

class BonusPuttTest : public ControllerTest, public ::testing::WithParamInterface<BonusPutt> {};

TEST_P(BonusPuttTest, PaysByRingAndAHoleInOneTwenty) {
  const BonusPutt& c = GetParam();
  engine->resources().addMemory("BMap/4", lane(4));
  SimOptions o;
  o.mode = "bonus";
  o.course = 4;
  o.putts = {{0, c.power}};
  CGame::courseOverride = 4;
  // Gold is compared as a difference, so the test does not depend on what a new profile starts
  // with. The firm putt scores 5 and earns 20, the same amount the results popup counts up to for
  // five boxes.
  const int gold = PlayerInfo::Instance()->gold();
  SimResult r = runSim(*engine, o);
  ASSERT_EQ(r.error, "");
  CGame* g = CGame::Instance();
  EXPECT_EQ(r.holed, c.holed);
  EXPECT_EQ(g->gameState, S::BONUS_GAMEOVER);
  EXPECT_TRUE(g->resultsShown);
  EXPECT_EQ(PlayerInfo::Instance()->bonusPlayCount(), 1);
  EXPECT_EQ(PlayerInfo::Instance()->gold() - gold, c.gold);
  EXPECT_EQ(g->_holeinwonScore, c.score);
}

INSTANTIATE_TEST_SUITE_P(Putts, BonusPuttTest,
                         ::testing::Values(BonusPutt{"ShortRestsOutsideTheRings", 8, false, 0, 0},
                                           BonusPutt{"FirmDropsIn", 58, true, 20, 5}),
                         [](const ::testing::TestParamInfo<BonusPutt>& i) {
                           // Test names may hold only letters, digits and underscores and must be
                           // unique within the suite, so the names in the table are written
                           // without spaces.
                           return std::string(i.param.name);
                         });

}  // namespace

namespace {

TEST_F(ControllerTest, F1ShowsTheDeveloperOverlayWhoseResetStartsTheCourseAgain) {
  CGame* g = start(3);
  std::string err;
  // The search by path finds the button even while its panel is hidden, so the test can hold on to
  // it before the overlay is opened.
  host::GameObject* reset = host::ui::findByPath(*engine, "DevOverlay/Panel/Reset", &err);
  ASSERT_NE(reset, nullptr) << err;
  EXPECT_FALSE(reset->activeInHierarchy()) << "hidden in normal play";
  engine->input().push({host::InputEvent::Type::KeyDown, 0, host::Vec2(0), host::Key::F1});
  engine->input().push({host::InputEvent::Type::KeyUp, 0, host::Vec2(0), host::Key::F1});
  engine->runFrames(2);
  EXPECT_TRUE(reset->activeInHierarchy());
  // Putts, undo positions and ball position are all moved away from their starting values, so each
  // check after the press proves that the reset restored that one.
  g->_puttingCount = 2;
  g->_undoStack = {Vec3(0, 0.33f, 1), Vec3(0, 0.33f, 2)};
  g->ball()->setPosition(Vec3(0, 0.33f, 4));
  reset->getComponent<host::ui::Button>()->press();
  EXPECT_EQ(g->_puttingCount, 0);
  EXPECT_TRUE(g->_undoStack.empty());
  EXPECT_NEAR(g->ball()->getPosition().z, 0, 1e-3f);
  EXPECT_EQ(g->gameState, S::READY);
}

}  // namespace

namespace {

// From the home screen the computer race has no course yet: one is drawn, and the computer
// plays that course's shot file.
TEST_F(ControllerTest, ARaceWithoutACourseDrawsOneAndTheComputerPlaysItsShots) {
  const std::string shot = "|1|(1.3,0.33,0)|(0,0,150)";
  // The course is drawn at random, so each of the 19 gets a lane and three shot files. Whichever
  // course is picked, the computer finds its shots.
  for (int n = 1; n <= 19; ++n) {
    engine->resources().addMemory("NMap/" + std::to_string(n), lane(3));
    for (int d = 0; d < 3; ++d)
      engine->resources().addMemory("AiData/" + std::to_string(n) + "_" + std::to_string(d),
                                    coursefile::writeContainer(shot));
  }
  ASSERT_EQ(startGame(*engine, "multi", 0), "");
  engine->frame();
  CGame* g = CGame::Instance();
  ASSERT_NE(g, nullptr);
  const int stage = GameManager::Instance()->stage;
  EXPECT_GE(stage, 1);
  EXPECT_LE(stage, 19);
  engine->runFrames(60 * 4);
  EXPECT_EQ(g->_multiEnemyPuttingCount, 1) << "the computer played course " << stage;
}

TEST_F(ControllerTest, RaceAgainstTheComputerItHolesOutAndTheClockEndsTheRaceAsALoss) {
  engine->resources().addMemory("NMap/2", lane(3));
  const std::string shot = "|1|(1.3,0.33,0)|(0,0,150)";
  for (const char* d : {"AiData/2_0", "AiData/2_1"})
    engine->resources().addMemory(d, coursefile::writeContainer(shot));
  ASSERT_EQ(startGame(*engine, "multi", 2), "");
  // Enough frames for the whole of the computer's round come later; the checks before them need
  // just the enemy ball and the running clock.
  engine->frame();  // the controller starts on its first frame
  CGame* g = CGame::Instance();
  ASSERT_NE(g, nullptr);
  ASSERT_TRUE(g->_enemyBall);
  EXPECT_EQ(g->_enemyBall->gameObject().layer(), 21);
  EXPECT_TRUE(g->isTimerStart);
  engine->runFrames(60 * 4);
  EXPECT_EQ(g->_multiEnemyPuttingCount, 1);
  EXPECT_TRUE(g->_enemyClearGoal) << "declared holed out two seconds after its last shot";
  EXPECT_GT(g->_enemyClearTime, 2.9f);
  // The player makes no putt, so only the clock can end the race. The loop stops when the results
  // show and gives up after 70 seconds of frames.
  for (int i = 0; i < 60 * 70 && !g->resultsShown; ++i) engine->frame();
  EXPECT_TRUE(g->_multiTimeOver);
  EXPECT_EQ(g->gameState, S::MULTI_GAMEOVER);
  // The time-out counts as a defeat: the player's result is -1 and the computer's is 1, and the
  // profile gains one loss and one played match.
  EXPECT_EQ(g->_multiWiner, -1);
  EXPECT_EQ(g->_multiEnemyWiner, 1);
  EXPECT_EQ(PlayerInfo::Instance()->loseCount(), 1);
  EXPECT_EQ(PlayerInfo::Instance()->multiPlayCount(), 1);
}

}  // namespace
