// The opening look of a course: on its first start the camera shows the hole below the top bar,
// then glides to the follow's view and ends there; a tap ends it at once and still aims; a
// retry of the same course and a race open without it.
#include "view/opening_look.h"

#include <gtest/gtest.h>

#include <string>

#include "app/boot.h"
#include "booted_game.h"
#include "core/game_manager.h"
#include "course/xml_score.h"
#include "fixture_courses.h"
#include "host/camera.h"
#include "host/engine.h"
#include "host/ui/rect_transform.h"
#include "physics/hole_control.h"
#include "play/cgame.h"
#include "play/game_scene.h"
#include "play/sim.h"
#include "view/ui_ingame.h"

namespace {

using namespace skyputt;
using host::Vec2;
using host::Vec3;
using S = CGame::GameStateType;

class OpeningLookTest : public fixtures::BootedGameTest {
 protected:
  void SetUp() override { bootGame("skyputt-opening", 450, 800); }
  void TearDown() override {
    BootedGameTest::TearDown();
    CGame::courseOverride = 0;
  }
  CGame* start(const char* mode, int course) {
    EXPECT_EQ(startGame(*engine, mode, course), "");
    engine->frame();
    return CGame::Instance();
  }
  // Viewport height of the top bar's lower edge.
  float topBarBottom(CGame& g) {
    UIIngame* hud = g.ingameUI();
    if (!hud || !hud->_stageBeltParent) return 1;
    const host::Rect r = host::ui::rectOf(*hud->_stageBeltParent).screenRect();
    return r.y / static_cast<float>(engine->screen().height());
  }
};

// Shipped stages from 252 on, where the follow's view often leaves the hole off screen or under
// the top bar, and two bonus courses.
TEST_F(OpeningLookTest, ShowsTheHoleBelowTheTopBarThenEndsInTheFollowView) {
  struct Case {
    const char* mode;
    int course;
  } cases[] = {{"stage", 252}, {"stage", 263}, {"stage", 300}, {"stage", 347}, {"stage", 378},
               {"stage", 433}, {"stage", 512}, {"stage", 600}, {"bonus", 3},   {"bonus", 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << " " << c.course);
    CGame* g = start(c.mode, c.course);
    ASSERT_TRUE(g && g->_hole && g->_openingLook);
    OpeningLook& look = *g->_openingLook;
    host::Camera* main = host::Camera::main();
    ASSERT_NE(main, nullptr);
    EXPECT_NE(look.camera(), main);
    const Vec3 hole = g->_hole->transform().position();
    // Through the hold the hole stands in the picture, below the top bar.
    for (int i = 0; i < 20; ++i) engine->frame();
    ASSERT_TRUE(look.running());
    EXPECT_LT(look.elapsed(), OpeningLook::kHoldSeconds);
    const Vec3 v = look.camera()->worldToViewportPoint(hole);
    EXPECT_GT(v.z, 0);
    EXPECT_GT(v.x, 0.05f);
    EXPECT_LT(v.x, 0.95f);
    EXPECT_GT(v.y, 0.05f);
    EXPECT_LT(v.y, topBarBottom(*g) - 0.02f);
    EXPECT_EQ(main->cullingMask(), 0u);  // the main camera only clears meanwhile
    EXPECT_EQ(g->ingameUI()->_touchLine->localScale(), Vec3(0));
    // The look ends on its own, in the follow's view, and gives everything back.
    for (int i = 0; i < 120 && look.running(); ++i) engine->frame();
    EXPECT_FALSE(look.running());
    EXPECT_GE(look.elapsed(), OpeningLook::kHoldSeconds + OpeningLook::kGlideSeconds - 0.02f);
    EXPECT_FALSE(look.camera()->enabled());
    EXPECT_EQ(main->cullingMask(), 0xFFFFFFFFu);
    EXPECT_LT(host::distance(look.transform().position(), main->transform().position()), 0.05f);
    engine->frame();
    EXPECT_EQ(g->ingameUI()->_touchLine->localScale(), Vec3(1));
    EXPECT_EQ(g->gameState, S::READY);
  }
}

TEST_F(OpeningLookTest, ATapOnTheBallEndsItAndStartsTheAim) {
  XmlScore::Instance()->_arrScore.assign(5, PuttingScore(4, 3, 2));
  engine->resources().addMemory("Map/5", fixtures::lane(4));
  CGame* g = start("stage", 5);
  // The ball drops onto the course and comes to rest while the look still runs.
  for (int i = 0; i < 80 && !(g->gameState == S::READY && g->fModeTime > 0.3f); ++i)
    engine->frame();
  ASSERT_EQ(g->gameState, S::READY);
  ASSERT_TRUE(g->openingLookRunning());
  Vec2 down, drag;
  ASSERT_TRUE(aimFinger(Vec3(0, 0, 1), {0, 50}, down, drag));
  const Vec2 px(down.x * static_cast<float>(engine->screen().width()),
                down.y * static_cast<float>(engine->screen().height()));
  engine->input().push({host::InputEvent::Type::TouchDown, 0, px, host::Key::Escape});
  engine->input().push({host::InputEvent::Type::MouseDown, 0, px, host::Key::Escape});
  engine->frame();
  EXPECT_FALSE(g->openingLookRunning());
  EXPECT_EQ(host::Camera::main()->cullingMask(), 0xFFFFFFFFu);
  EXPECT_EQ(g->gameState, S::AIM);
}

TEST_F(OpeningLookTest, OnlyOnACoursesFirstStartAndNeverInARace) {
  XmlScore::Instance()->_arrScore.assign(6, PuttingScore(4, 3, 2));
  engine->resources().addMemory("Map/5", fixtures::lane(4));
  engine->resources().addMemory("Map/6", fixtures::lane(5));
  struct Step {
    const char* mode;
    int course;
    bool look;
  } steps[] = {
      {"stage", 5, true},   // first start
      {"stage", 5, false},  // a retry of it
      {"stage", 6, true},   // the next stage
      {"stage", 5, true},   // back to the first: started again after another course
      {"multi", 1, false},  // a race against the clock
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << s.mode << " " << s.course);
    CGame* g = start(s.mode, s.course);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->openingLookRunning(), s.look);
    EXPECT_EQ(host::Camera::main()->cullingMask(), s.look ? 0u : 0xFFFFFFFFu);
  }
}

}  // namespace
