// The ball on courses built from the piece kit: putts along a lane of real tiles, holing out at
// a walking pace but not at full power-up speed, and the layer matrix with two balls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "host/engine.h"
#include "host/physics/physics.h"
#include "physics/ball_templates.h"
#include "physics/block.h"
#include "physics/cball.h"
#include "physics/hole_control.h"
#include "physics/piece_kit.h"

namespace {

using namespace skyputt;
using host::GameObject;
using host::Vec3;

constexpr float kRadius = 0.325f;

// Tests lay pieces with piece(), add a ball with makeBall(), run about 20 frames to let it settle,
// then shoot or set a velocity and sample the ball after each frame. Tests that loop over cases
// build a local Engine per case and repeat the set-up on it, so no ball, hole or surface state
// carries over.
class BallCourseTest : public ::testing::Test {
 protected:
  // The templates must be registered before piece() or makeBall() runs, since both instantiate by
  // template name.
  void SetUp() override {
    engine.module<host::PhysicsWorld>();
    registerPieceKit(engine);
    registerBallTemplates(engine.resources());
    setupLayerCollisionMatrix();
    setupBallLayers();
  }
  // The yaw is in degrees about up: 180 turns a Wall_1 from the left edge of the lane to the right
  // one.
  GameObject* piece(BlockType kind, Vec3 pos, float yaw = 0) {
    GameObject* o = engine.resources().instantiate(blockTemplateName(kind));
    EXPECT_NE(o, nullptr) << blockTypeName(kind);
    o->transform().setPosition(pos);
    o->transform().setEulerAngles(Vec3(0, yaw, 0));
    return o;
  }
  // The private layer is written before a frame runs with the ball. It decides both the ball's own
  // layer and the layer of its private floor tiles, as the two-ball test checks.
  CBall* makeBall(Vec3 pos, int privateLayer = CBall::kPlayerPrivateLayer) {
    CBall* b = engine.resources().instantiate(kBallTemplate)->getComponent<CBall>();
    b->_layer = privateLayer;
    b->setPosition(pos);
    return b;
  }
  host::Engine engine;
};

TEST_F(BallCourseTest, PuttAlongALaneOfTilesRestsOnTheFloorWithoutHopping) {
  // Tile centres run from z = 0 to 45, so the farthest accepted stop, 40, still lies on the lane.
  for (int z = 0; z < 16; ++z) piece(BlockType::Tile, Vec3(0, 0, 3.0f * z));
  CBall* ball = makeBall(Vec3(0, kRadius + 0.01f, 0));
  engine.runFrames(20);
  ball->shootBall(Vec3(0, 0, 500));
  float maxRise = 0;
  int n = 0;
  for (; n < 3000; ++n) {
    engine.frame();
    maxRise = std::max(maxRise, ball->getPosition().y - kRadius);
    // The first 31 frames are not tested for rest, so a ball that has barely started is not taken
    // as stopped. A ball that keeps rolling leaves n at 3000, which fails the check below.
    if (n > 30 && glm::length(ball->getVelocity()) < 0.05f) break;
  }
  EXPECT_LT(n, 3000);
  EXPECT_LT(maxRise, 0.001f);
  EXPECT_GT(ball->getPosition().z, 25.0f);
  EXPECT_LT(ball->getPosition().z, 40.0f);
  // The lane has one kind of tile, so one private tile is moved along under the ball and no second
  // one is made.
  EXPECT_EQ(ball->_arrListTile.size(), 1u);
}

TEST_F(BallCourseTest, SlowBallsHoleOutAndFastOnesDoNot) {
  // The forced-goal volume sits inside the cup, so its pull sends a ball already over the
  // opening down into it rather than flinging it across.
  struct Case {
    float speed;  // rolling towards the cup, from 4 units before it
    bool holed;
  };
  // The limit between holing and passing over lies somewhere between 6 and 10 units per second.
  const Case cases[] = {{2.5f, true}, {3, true}, {6, true}, {10, false}, {20, false}};
  for (const Case& c : cases) {
    host::Engine e;
    e.module<host::PhysicsWorld>();
    registerPieceKit(e);
    registerBallTemplates(e.resources());
    setupLayerCollisionMatrix();
    setupBallLayers();
    // The approach tiles are centred at z = -3, -6 and -9 and the run-out tiles at 3, 6 and 9,
    // with the hole piece between them at 0.
    for (int z = 0; z < 3; ++z) {
      GameObject* t = e.resources().instantiate(blockTemplateName(BlockType::Tile));
      t->transform().setPosition(Vec3(0, 0, -3.0f * (z + 1)));
    }
    GameObject* hole = e.resources().instantiate(blockTemplateName(BlockType::Hole));
    for (int z = 1; z <= 3; ++z) {
      GameObject* t = e.resources().instantiate(blockTemplateName(BlockType::Tile));
      t->transform().setPosition(Vec3(0, 0, 3.0f * z));
    }
    CBall* ball = e.resources().instantiate(kBallTemplate)->getComponent<CBall>();
    ball->setPosition(Vec3(0, kRadius + 0.01f, -4));
    e.runFrames(2);
    auto* hc = hole->getComponent<HoleControl>();
    ASSERT_NE(hc, nullptr);
    // Binding gives the ball its private copy of the hole. The settling frames come after it, so
    // that the ball is at rest with the copy in place when it gets its speed.
    ball->getHoleCollision(hc);
    ASSERT_TRUE(ball->_hole);
    e.runFrames(20);
    ball->_rg()->setVelocity(Vec3(0, 0, c.speed));
    // The spin matches rolling without slip, speed divided by radius: at speed 6 it is 6 / 0.325,
    // about 18.5 rad/s. Without it the ball would start by sliding, and friction would slow it
    // before the cup.
    ball->_rg()->setAngularVelocity(Vec3(c.speed / kRadius, 0, 0));
    bool goal = false;
    // Stops at the first frame with a goal; a miss uses up all 400 frames.
    for (int n = 0; n < 400 && !goal; ++n) {
      e.frame();
      goal = ball->getGoal();
    }
    EXPECT_EQ(goal, c.holed) << "speed " << c.speed << " ended at z " << ball->getPosition().z;
  }
}

TEST_F(BallCourseTest, TwoBallsOnOneCourseKeepTheirOwnFloors) {
  // Four tiles, centred at z = 0, 3, 6 and 9: the player's ball starts on the first and the
  // opponent's on the third.
  for (int z = 0; z < 4; ++z) piece(BlockType::Tile, Vec3(0, 0, 3.0f * z));
  CBall* mine = makeBall(Vec3(-0.5f, kRadius + 0.01f, 0), CBall::kPlayerPrivateLayer);
  CBall* theirs = makeBall(Vec3(0.5f, kRadius + 0.01f, 6), CBall::kEnemyPrivateLayer);
  engine.runFrames(30);
  EXPECT_EQ(mine->gameObject().layer(), CBall::kPlayerBallLayer);
  EXPECT_EQ(theirs->gameObject().layer(), CBall::kEnemyBallLayer);
  ASSERT_EQ(mine->_arrListTile.size(), 1u);
  ASSERT_EQ(theirs->_arrListTile.size(), 1u);
  EXPECT_EQ(mine->_arrListTile[0]->layer(), CBall::kPlayerPrivateLayer);
  EXPECT_EQ(theirs->_arrListTile[0]->layer(), CBall::kEnemyPrivateLayer);
  // Both rest, each on its own copy of a different tile.
  EXPECT_NEAR(mine->getPosition().y, kRadius, 0.002f);
  EXPECT_NEAR(theirs->getPosition().y, kRadius, 0.002f);
  // The player's ball rolls through the opponent's ball and over its private tile.
  mine->_rg()->setVelocity(Vec3(0.5f, 0, 4.5f));
  for (int n = 0; n < 600; ++n) engine.frame();
  EXPECT_GT(mine->getPosition().z, 6.5f);
  EXPECT_NEAR(theirs->getPosition().z, 6, 0.01f) << "not pushed";
  EXPECT_NEAR(mine->getPosition().y, kRadius, 0.002f);
}

TEST_F(BallCourseTest, EndWallSendsTheBallStraightBack) {
  for (int z = 0; z < 5; ++z) piece(BlockType::Tile, Vec3(0, 0, 3.0f * z));
  piece(BlockType::Wall_2, Vec3(0, 0, 0));  // closes the lane at z = -1.5 (face at -1.3)
  CBall* ball = makeBall(Vec3(0.3f, kRadius + 0.01f, 9));
  engine.runFrames(20);
  // Drops sounds from the settling frames, so that the knock found below belongs to the shot.
  engine.nullAudio().clear();
  ball->shootBall(Vec3(0, 0, -350));
  float minZ = 100;
  for (int n = 0; n < 400; ++n) {
    engine.frame();
    minZ = std::min(minZ, ball->getPosition().z);
  }
  // The centre can come no nearer than one radius to the wall's face: -1.3 + 0.325 = -0.975, with
  // 0.05 allowed for overlap.
  EXPECT_GT(minZ, -1.3f + kRadius - 0.05f) << "stopped by the wall";
  EXPECT_GT(ball->getPosition().z, minZ + 1.0f) << "came back";
  EXPECT_NEAR(ball->getPosition().x, 0.3f, 0.05f) << "straight back";
  bool knock = false;
  for (auto& p : engine.nullAudio().played()) knock |= p.clip == ball->_clipWall;
  EXPECT_TRUE(knock);
}

TEST_F(BallCourseTest, SideWallsBounceLikeACushion) {
  for (int z = 0; z < 12; ++z) {
    piece(BlockType::Tile, Vec3(0, 0, 3.0f * z));
    piece(BlockType::Wall_1, Vec3(0, 0, 3.0f * z));       // left edge
    piece(BlockType::Wall_1, Vec3(0, 0, 3.0f * z), 180);  // right edge
  }
  CBall* ball = makeBall(Vec3(0, kRadius + 0.01f, 0));
  engine.runFrames(20);
  // The heading is measured from +z, so the shot direction is about (0.42, 0, 0.91) and the
  // sideways to forward ratio starts near tan 25 = 0.47.
  const float a = 25 * host::kDeg2Rad;
  ball->shootBall(Vec3(std::sin(a), 0, std::cos(a)) * 500.0f);
  float maxAbsX = 0, lastVx = 0;
  int bounces = 0;
  float ratioBefore = 0, ratioAfter = 0;
  int slabFrames = 0;
  float slabX = 0, slabFacing = 1;
  for (int n = 0; n < 900; ++n) {
    engine.frame();
    const Vec3 v = ball->getVelocity();
    maxAbsX = std::max(maxAbsX, std::fabs(ball->getPosition().x));
    // A bounce is a change of sign in the sideways velocity. lastVx keeps the last value above
    // 0.05, so a frame with almost no sideways speed does not lose the direction held before it.
    // The forward speed must exceed 0.5, which leaves out a ball that is nearly at rest.
    if (lastVx != 0 && v.x != 0 && (lastVx > 0) != (v.x > 0) && std::fabs(v.z) > 0.5f) {
      if (++bounces == 1) ratioAfter = std::fabs(v.x / v.z);
    }
    // Overwritten until the first bounce, so it ends as the ratio of the last frame before it. The
    // bounce count above is raised first, which keeps the bounce frame itself out.
    if (bounces == 0 && std::fabs(v.z) > 0.5f) ratioBefore = std::fabs(v.x / v.z);
    if (std::fabs(v.x) > 0.05f) lastVx = v.x;
    if (ball->_box->activeSelf()) {
      ++slabFrames;
      slabX = std::max(slabX, std::fabs(ball->_box->transform().position().x));
      // The smallest value over the run is kept, so a single frame with the slab turned away from
      // the x axis fails the check.
      slabFacing = std::min(slabFacing, std::fabs(ball->_box->transform().forward().x));
    }
  }
  EXPECT_GT(slabFrames, 0) << "the wall slab stood in front of the side walls";
  EXPECT_NEAR(slabX, 1.3f, 0.01f) << "on the walls' inner faces";
  EXPECT_GT(slabFacing, 0.999f) << "facing across the lane";
  // The limit for the centre is 1.3 - 0.325 = 0.975, plus 0.03 of tolerance.
  EXPECT_LT(maxAbsX, 1.3f - kRadius + 0.03f) << "kept inside the lane";
  EXPECT_GE(bounces, 2);
  // A cushion: the angle comes back a little flatter (bounce 0.75), never steeper.
  EXPECT_GT(ratioAfter, ratioBefore * 0.5f);
  // With a ratio of 0.47 before the bounce, about 0.23 to 0.49 is accepted after it.
  EXPECT_LT(ratioAfter, ratioBefore * 1.05f);
  EXPECT_GT(ball->getPosition().z, 15.0f) << "rolled on along the lane";
}

TEST_F(BallCourseTest, IceAndBunkerAreasOverTilesTakeEffectWithoutLosingTheFloor) {
  struct Case {
    BlockType area;
    bool ice;
  };
  for (const Case& c : {Case{BlockType::Range_Ice3, true}, Case{BlockType::Range_Bunker3, false}}) {
    host::Engine e;
    e.module<host::PhysicsWorld>();
    registerPieceKit(e);
    registerBallTemplates(e.resources());
    setupLayerCollisionMatrix();
    for (int z = 0; z < 12; ++z) {
      GameObject* t = e.resources().instantiate(blockTemplateName(BlockType::Tile));
      t->transform().setPosition(Vec3(0, 0, 3.0f * z));
    }
    GameObject* area = e.resources().instantiate(blockTemplateName(c.area));
    // Laid over the fourth tile, so the ball has to cross three plain tiles first.
    area->transform().setPosition(Vec3(0, 0, 9));
    CBall* ball = e.resources().instantiate(kBallTemplate)->getComponent<CBall>();
    ball->setPosition(Vec3(0, kRadius + 0.01f, 0));
    e.runFrames(20);
    ball->shootBall(Vec3(0, 0, 500));
    bool sawIce = false, sawBunker = false;
    float lowest = 1;
    for (int n = 0; n < 900; ++n) {
      e.frame();
      auto* sphere = ball->getComponent<host::SphereCollider>();
      // Both flags are gathered over the whole run, because the ball may have left the area by the
      // end. Each area must show its own effect and not the other's.
      sawIce |= sphere->material() == ball->iceMaterial;
      sawBunker |= ball->_isBunker;
      if (n > 5) lowest = std::min(lowest, ball->getPosition().y);
    }
    EXPECT_GT(lowest, kRadius - 0.01f) << blockTypeName(c.area) << ": never fell through";
    EXPECT_EQ(sawIce, c.ice) << blockTypeName(c.area);
    EXPECT_EQ(sawBunker, !c.ice) << blockTypeName(c.area);
    if (!c.ice) {
      // The bound is z = 14. The same shot on plain tiles passes 25 in the first test, so stopping
      // here is the sand's work.
      EXPECT_LT(ball->getPosition().z, 9 + 4.5f + 0.5f) << "stopped in the sand";
    }
  }
}

TEST_F(BallCourseTest, BallRollingIntoAPondDropsInAndSplashes) {
  piece(BlockType::Tile, Vec3(0, 0, 0));
  GameObject* pond = piece(BlockType::Tile_WCircle2, Vec3(0, 0, 3));
  CBall* ball = makeBall(Vec3(0, kRadius + 0.01f, 0));
  int splashes = 0;
  // Subscribed before the first frame, so that no entry into the water is missed.
  ball->ballTrigerEvent.subscribe(
      [&](CBall::TrigerEvent ev, const std::string& tag, host::Collider*) {
        if (ev == CBall::TrigerEvent::Enter && tag == "WATER") ++splashes;
      });
  engine.runFrames(20);
  ball->_rg()->setVelocity(Vec3(0, 0, 2));
  bool splashed = false;
  for (int n = 0; n < 300; ++n) {
    engine.frame();
    // Sampled after each frame, since the splash may have finished before the loop ends.
    splashed |= ball->_waterDrop->isPlaying();
  }
  EXPECT_TRUE(ball->isWater);
  EXPECT_TRUE(splashed);
  EXPECT_GE(splashes, 1);
  EXPECT_LT(ball->getPosition().y, kRadius - 0.05f) << "dropped into the pond";
  // Multiplying by (1, 0, 1) removes the height, so the sunken ball is compared with the pond's
  // centre on the ground plane.
  EXPECT_LT(host::distance(ball->getPosition() * Vec3(1, 0, 1), pond->transform().position()),
            1.0f);
}

TEST_F(BallCourseTest, CrossingKitTilesAtAnyAngleNeverHops) {
  // Neighbouring tiles differ by a quarter turn, for example 270 degrees at x = 1, z = 2, so the
  // private tile has to turn as well as move at the seams.
  for (int x = 0; x < 10; ++x)
    for (int z = 0; z < 10; ++z)
      piece(BlockType::Tile, Vec3(3.0f * x, 0, 3.0f * z), 90.0f * ((x + z) % 4));
  for (float yaw : {0.0f, 20.0f, 45.0f, 70.0f}) {
    for (float strength : {1.0f, 0.3f}) {
      CBall* ball = makeBall(Vec3(0.2f, kRadius + 0.01f, 0.4f));
      engine.runFrames(20);
      const float a = yaw * host::kDeg2Rad;
      ball->shootBall(Vec3(std::sin(a), 0, std::cos(a)) * 500.0f * strength);
      float maxRise = 0;
      for (int n = 0; n < 500; ++n) {
        engine.frame();
        // Only upward movement counts, so a ball that runs out of floor and drops does not change
        // the result.
        maxRise = std::max(maxRise, ball->getPosition().y - kRadius);
      }
      EXPECT_LT(maxRise, 0.001f) << "yaw " << yaw << " strength " << strength;
      // The ball is removed and a frame run before the next one is made, so the shots do not share
      // the course.
      host::destroy(&ball->gameObject());
      engine.frame();
    }
  }
}

}  // namespace
