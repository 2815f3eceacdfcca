// Whole games on small fixture courses (and the shipped courses where players were found stuck):
// a ball at rest can always be putted, every putt ends, a lost ball comes back, steps between
// floors are solid.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "booted_game.h"
#include "course/course_format.h"
#include "physics/block.h"
#include "physics/cball.h"
#include "play/cgame.h"
#include "play/sim.h"

namespace {

using namespace skyputt;
using coursefile::PieceRecord;
using host::Vec3;
using S = CGame::GameStateType;

PieceRecord piece(BlockType k, Vec3 p) {
  PieceRecord r;
  r.kind = k;
  r.position = p;
  return r;
}

PieceRecord moving(BlockType k, Vec3 p, Vec3 offset, float speed, float delay) {
  PieceRecord r = piece(k, p);
  r.moving.targetPosition = offset;
  r.moving.speed = speed;
  r.moving.delay = delay;
  return r;
}

// A floor that turns over about its X axis at `speed` degrees/s, pausing `delay` s after each turn.
PieceRecord turning(Vec3 p, float delay, float speed) {
  PieceRecord r = moving(BlockType::MObject_Tile, p, Vec3(0), 1, delay);
  r.moving.moveTileRotation = true;
  r.moving.rotationSpeed = speed;
  return r;
}

std::vector<std::uint8_t> course(std::vector<PieceRecord> pieces, Vec3 start = Vec3(0, 0.5f, 0)) {
  return coursefile::writeContainer(coursefile::formatCourseText("BASIC", start, pieces));
}

// A straight lane along +z: `first` in place of the first tile, then tiles, the hole at z 9.
std::vector<PieceRecord> lane(std::vector<PieceRecord> extra, bool firstTile = true) {
  std::vector<PieceRecord> p;
  if (firstTile) p.push_back(piece(BlockType::Tile, {0, 0, 0}));
  p.push_back(piece(BlockType::Tile, {0, 0, 3}));
  p.push_back(piece(BlockType::Tile, {0, 0, 6}));
  p.push_back(piece(BlockType::Hole, {0, 0, 9}));
  p.insert(p.end(), extra.begin(), extra.end());
  return p;
}

class StuckTest : public fixtures::BootedGameTest {
 protected:
  void SetUp() override { bootGame("skyputt-stuck"); }
  SimResult play(std::vector<SimPutt> putts, std::optional<std::vector<std::uint8_t>> bytes,
                 int course = 5, const std::string& mode = "stage") {
    SimOptions o;
    o.mode = mode;
    o.course = course;
    o.courseBytes = std::move(bytes);
    o.putts = std::move(putts);
    return runSim(*engine, o);
  }
};

// A ball lying inside a moving piece's volume but not carried by it is at rest: the putt is
// played. On a lift, the putt is played in the first half of the lift's pause.
TEST_F(StuckTest, BallAtRestBesideOrOnAMovingPieceCanBePutted) {
  struct Case {
    const char* name;
    std::vector<PieceRecord> pieces;
    bool firstTile;
    SimPutt putt;
  };
  const Case cases[] = {
      {"beside a sliding block",
       {moving(BlockType::MObject_Nomal, {0, 0, 1.2f}, {0.9f, 0, 0}, 1, 1)},
       true,
       {180, 10}},
      {"beside a sliding wall",
       {moving(BlockType::MObject_Wall, {0, 0, 0.8f}, {1.0f, 0, 0}, 0.8f, 1.5f)},
       true,
       {180, 10}},
      {"on a lift",
       {moving(BlockType::MObject_Air, {0, 0, 0}, {0, 0.12f, 0}, 0.5f, 1)},
       false,
       {0, 30}},
      {"on a turning floor", {turning({0, 0, 0}, 3, 90)}, false, {0, 30}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bootGame("skyputt-stuck");
    const SimResult r = play({c.putt, {0, 20}}, course(lane(c.pieces, c.firstTile)));
    EXPECT_EQ(r.error, "");
    EXPECT_GE(r.putts.size(), 1u);
  }
}

// The courses where players were found stuck: a ball on an embossed floor trembling against a
// wall faster than the rest speed, a ball at rest beside a sliding block, a ball swinging for
// ever, a ball circling a cup on ice. Every putt asked for is played, and each ends within the
// time limit.
TEST_F(StuckTest, ShippedCoursesWherePuttsNeverEndedNowEnd) {
  struct Case {
    const char* name;
    std::string mode;
    int course;
    std::vector<SimPutt> putts;
    float seconds;  // from the putt to the end the run sees: at rest and shown (or the results)
  };
  const float atRest = CGame::kPuttTimeLimit + 1;
  const float bonusShown = CGame::kPuttTimeLimit + 6;
  const Case cases[] = {
      {"trembling against a wall", "stage", 21, {{156.47f, 83}, {0, 50}}, atRest},
      {"beside a sliding block", "stage", 243, {{-102.82f, 100}, {0, 50}}, atRest},
      {"slower than the rest speed for a moment at each swing",
       "stage",
       254,
       {{-6.10f, 63.45f}, {104.46f, 51.11f}, {30.60f, 65.57f}},
       atRest},
      {"circling a cup on ice", "bonus", 12, {{-138.89f, 100}}, bonusShown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bootGame("skyputt-stuck");
    const SimResult r = play(c.putts, std::nullopt, c.course, c.mode);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.putts.size(), c.putts.size());
    for (const SimPuttResult& p : r.putts) {
      EXPECT_NE(p.state, "SHOOT") << "putt " << p.putt;
      EXPECT_LE(p.frames - p.shotFrame, c.seconds * 60) << "putt " << p.putt;
    }
  }
}

// A ball lying on a floor turning over about its middle rides it: it never sinks into the slab;
// where the floor rises under it (or it lies on the axis) it is carried in touch with the slab,
// not thrown off it, while the floor tilts by less than 30 degrees; it is never moved faster
// than a ball falling freely.
TEST_F(StuckTest, BallOnAMovingFloorRidesIt) {
  struct Case {
    const char* name;
    PieceRecord floor;
    float z;            // where on the slab the ball lies, from its middle along the lane
    bool keepsContact;  // the floor does not fall away faster than the ball can fall
  };
  const Case cases[] = {
      {"turning floor, on the rising side", turning({0, 0, 3}, 3, 90), -1, true},
      {"turning floor, on the axis", turning({0, 0, 3}, 3, 90), 0, true},
      {"turning floor, on the side falling away", turning({0, 0, 3}, 3, 90), 1, false},
  };
  const float radius = 0.5f * CBall::kNormalScale;
  const int window = 20;  // frames: a third of a second, the turning floor tilts by 30 degrees
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bootGame("skyputt-stuck");
    const SimResult r =
        play({}, course({piece(BlockType::Tile, {0, 0, 0}), c.floor,
                         piece(BlockType::Tile, {0, 0, 6}), piece(BlockType::Hole, {0, 0, 9})}));
    ASSERT_EQ(r.error, "");
    CBall* ball = CGame::Instance()->ball();
    ASSERT_TRUE(ball);
    host::Transform* part = nullptr;
    for (Block* b : engine->findObjectsOfType<Block>())
      if (b->_type == c.floor.kind && b->_currentTarget) part = &b->_currentTarget->transform();
    ASSERT_TRUE(part);
    auto pose = [&] { return std::make_pair(part->position(), part->rotation()); };
    // Where the ball's centre is in the slab's frame: y is its height over the slab's top.
    auto onSlab = [&] {
      return glm::inverse(part->rotation()) * (ball->getPosition() - part->position());
    };
    // Laid on the floor once it pauses, the ball settles; then the floor sets off again.
    int still = 0;
    for (int i = 0; i < 900 && still < 5; ++i) {
      const auto before = pose();
      engine->frame();
      still = pose() == before ? still + 1 : 0;
    }
    ASSERT_EQ(still, 5) << "the floor pauses";
    ball->setPosition(part->position() + part->rotation() * Vec3(0, radius + 0.01f, c.z));
    const auto paused = pose();
    int waited = 0;
    for (; waited < 600 && pose() == paused; ++waited) engine->frame();
    ASSERT_LT(waited, 600) << "the floor sets off";
    float lowest = 10, highest = 0, fastest = 0;
    for (int i = 0; i < 45; ++i) {
      engine->frame();
      const Vec3 l = onSlab();
      if (std::fabs(l.x) > 1.5f || std::fabs(l.z) > 1.5f) break;  // rolled off its edge
      lowest = std::min(lowest, l.y);
      if (i < window) {
        highest = std::max(highest, l.y);
        fastest = std::max(fastest, host::length(ball->getVelocity()));
      }
    }
    EXPECT_GT(lowest, radius - 0.01f) << "sank into the slab";
    EXPECT_LT(fastest, 9.81f * window / 60.0f) << "thrown";
    if (c.keepsContact) {
      EXPECT_LT(highest, radius + 0.01f) << "thrown off the slab";
    }
  }
}

// A ball that leaves the course before any putt (nothing to undo) goes back to the start.
TEST_F(StuckTest, BallLostBeforeTheFirstPuttGoesBackToTheStart) {
  const SimResult r = play({}, course(lane({})));
  ASSERT_EQ(r.error, "");
  CGame* g = CGame::Instance();
  ASSERT_TRUE(g && g->ball());
  ASSERT_TRUE(g->_undoStack.empty());
  g->ball()->setPosition(Vec3(4, -30, 4));
  for (int i = 0; i < 120; ++i) engine->frame();
  const Vec3 p = g->ball()->getPosition();
  EXPECT_NEAR(p.x, r.start.x, 0.05f);
  EXPECT_NEAR(p.z, r.start.z, 0.05f);
  EXPECT_GT(p.y, -1.0f);
  EXPECT_EQ(g->gameState, S::READY);
}

// A putt straight along the lane, from a floor at `from` onto one at `to`: up a step the ball
// meets a solid face, whatever the step's height; down a step, or on the level, it rolls on.
TEST_F(StuckTest, StepsUpBetweenFloorsAreSolid) {
  struct Case {
    const char* name;
    float from, to;
    bool crosses;
  };
  const Case cases[] = {
      {"level", 0, 0, true},
      {"a step below the ball's radius", 0, 0.2f, false},
      {"a step of 0.45", 0, 0.45f, false},
      {"down a step of 0.45", 0.45f, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bootGame("skyputt-stuck");
    const std::vector<PieceRecord> pieces = {
        piece(BlockType::Tile, {0, c.from, 0}), piece(BlockType::Tile, {0, c.to, 3}),
        piece(BlockType::Tile, {0, c.to, 6}), piece(BlockType::Tile, {0, c.to, 9}),
        piece(BlockType::Hole, {0, c.to, 12})};
    const SimResult r = play({}, course(pieces, Vec3(0, c.from + 0.5f, 0)));
    ASSERT_EQ(r.error, "");
    engine->frame();
    CGame* g = CGame::Instance();
    ASSERT_TRUE(g && g->ball());
    CBall* b = g->ball();
    ASSERT_TRUE(b);
    // Played the way ShootBall plays it, then watched frame by frame.
    g->_undoStack.push_back(b->getPosition());
    b->shootBall(Vec3(0, 0, 1) * g->_shootPower * 0.35f);
    g->changeGameState(S::SHOOT);
    float lowest = b->getPosition().y, furthest = b->getPosition().z;
    for (int i = 0; i < 300; ++i) {
      engine->frame();
      lowest = std::min(lowest, b->getPosition().y);
      furthest = std::max(furthest, b->getPosition().z);
    }
    const float floorBelow = std::min(c.from, c.to);
    EXPECT_GT(lowest, floorBelow + 0.2f) << "never dropped through a floor";
    if (c.crosses)
      EXPECT_GT(furthest, 2.0f);
    else
      EXPECT_LT(furthest, 1.5f);
  }
}

// A putt that does not end within the frames allowed is an error naming it and the state.
TEST_F(StuckTest, PuttThatDoesNotEndIsAnErrorNamingItAndTheState) {
  SimOptions o;
  o.course = 5;
  o.courseBytes = course(lane({}));
  o.putts = {{0, 40}, {0, 40}};
  o.maxFramesPerPutt = 20;
  const SimResult r = runSim(*engine, o);
  EXPECT_EQ(r.error, "putt 1 did not end within 20 frames (state SHOOT)");
  EXPECT_EQ(r.putts.size(), 1u);
}

}  // namespace
