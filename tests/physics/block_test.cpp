// Piece motions: sliding, turning, spinning, swinging, and the mesh-name typing.
#include "physics/block.h"

#include <gtest/gtest.h>

#include <cmath>

#include "host/physics/physics.h"
#include "host/render/components.h"
#include "physics/piece_kit.h"

namespace {

using namespace skyputt;
using host::GameObject;
using host::Vec3;

// Runs real pieces from the kit in a live engine and checks their motion by counting frames, at 60
// to the second. Each test gets a fresh fixture, and so its own engine and clock. The usual path
// is to create a piece, set its Block fields before the first frame, then step the engine and look
// at the moving part, which is a separate object held in _currentTarget.
class BlockTest : public ::testing::Test {
 protected:
  void SetUp() override { registerPieceKit(engine); }
  // The check is non-fatal because gtest allows fatal assertions only in functions that return
  // void. A missing template is therefore reported, but the null pointer still goes back to the
  // caller.
  GameObject* piece(BlockType k) {
    GameObject* o = engine.resources().instantiate(blockTemplateName(k));
    EXPECT_NE(o, nullptr) << blockTypeName(k);
    return o;
  }
  // Frames until `done` holds (at most `limit`); the number of frames run.
  template <class F>
  int framesUntil(F done, int limit = 2000) {
    // The condition is tested after each frame, so the smallest result is 1 even if it already
    // held before the call. A result of -1 means the limit ran out.
    for (int n = 1; n <= limit; ++n) {
      engine.frame();
      if (done()) return n;
    }
    return -1;
  }
  host::Engine engine;
};

// Gives the unsigned angle in degrees, from 0 to 180. A quaternion and its negative are the same
// rotation, hence the absolute value, and the cap at 1 keeps rounding from pushing acos out of its
// domain. Two rotations 90 degrees apart have a dot product of about 0.707, whose acos is 45
// degrees, doubled to 90.
float angleBetween(const host::Quat& a, const host::Quat& b) {
  const float d = std::fabs(glm::dot(glm::normalize(a), glm::normalize(b)));
  return 2 * std::acos(std::fmin(1.0f, d)) * host::kRad2Deg;
}

TEST_F(BlockTest, ZeroOffsetSlideReachesGoalThenNearEndThenPauses) {
  GameObject* o = piece(BlockType::MObject_Tile);
  auto* b = o->getComponent<Block>();
  b->_targetPosition = Vec3(0);
  b->_delay = 1;
  GameObject* part = b->_currentTarget.get();
  ASSERT_NE(part, nullptr);
  const Vec3 start = part->transform().localPosition();
  // A moving floor moves once a physics step.
  auto nextStep = [&] {
    // A rendered frame need not contain a physics step, so this runs frames until the step counter
    // changes instead of assuming one step a frame.
    const auto n = engine.time().fixedStepCount;
    while (engine.time().fixedStepCount == n) engine.frame();
  };
  nextStep();
  EXPECT_EQ(b->counting, 1) << "goal reached on the first step";
  nextStep();
  EXPECT_EQ(b->counting, 0) << "near end on the second, then the pause";
  // Next arrival only after the pause of one second (60 frames) and the next step.
  const int n = framesUntil([&] { return b->counting == 1; });
  // The pause of 1 second is 60 frames, and one more brings the next step. The tolerance covers
  // how frames and steps line up.
  EXPECT_NEAR(n, 61, 1);
  EXPECT_EQ(part->transform().localPosition(), start) << "never moves";
}

TEST_F(BlockTest, SlideRunsOutToTheOffsetAndBack) {
  GameObject* o = piece(BlockType::MObject_Nomal);
  auto* b = o->getComponent<Block>();
  b->_targetPosition = Vec3(0, 0, 1);
  b->_speed = 1;
  GameObject* part = b->_currentTarget.get();
  // Both start outside the possible range, so the first frame replaces them.
  float maxZ = -10, minZ = 10;
  for (int i = 0; i < 600; ++i) {
    engine.frame();
    maxZ = std::max(maxZ, part->transform().localPosition().z);
    minZ = std::min(minZ, part->transform().localPosition().z);
  }
  EXPECT_NEAR(maxZ, 1, 0.05f);
  // The slide swings to both sides of its start: an offset of 1 gives a path from -1 to 1, not
  // from 0 to 1.
  EXPECT_NEAR(minZ, -1, 0.05f);
}

TEST_F(BlockTest, TurningSpeedZeroNeverTurnsAndNegativeTurnsBackwards) {
  struct Case {
    float speed;
    int frame;
    float expectedAngle;  // about X, degrees, from the start
  } cases[] = {
      {0, 600, 0},                      // never completes, never moves
      {-90, 60, -90},                   // the other way at 90 per second
      {-90, 120, -180}, {-90, 245, 0},  // turn complete after 4 s: back at the start, pausing
      {-90, 295, 0},                    // still pausing (1 s)
      {-90, 330, -45},                  // turning again
  };
  // Each case gets its own engine, so its frame count starts at zero and no piece from an earlier
  // case is still running.
  for (const Case& c : cases) {
    host::Engine e;
    registerPieceKit(e);
    GameObject* o = e.resources().instantiate(blockTemplateName(BlockType::MObject_Tile));
    auto* b = o->getComponent<Block>();
    // A zero offset keeps the part in place, so only the turning shows.
    b->_targetPosition = Vec3(0);
    b->moveTileRotation = true;
    b->_rotationSpeed = c.speed;
    b->_delay = 1;
    GameObject* part = b->_currentTarget.get();
    const host::Quat start = part->transform().rotation();
    e.runFrames(c.frame);
    // Multiplying on the right turns about the part's own X axis. At -90 degrees per second a full
    // turn takes 240 frames and the pause lasts until frame 300, so frame 330 is half a second
    // into the next turn, at -45.
    const host::Quat expected = start * host::angleAxis(c.expectedAngle, Vec3(1, 0, 0));
    // The 2 degree tolerance is a little more than one frame of turning, which is 1.5 degrees at
    // this speed.
    EXPECT_LT(angleBetween(part->transform().rotation(), expected), 2.0f)
        << "speed " << c.speed << " frame " << c.frame;
    EXPECT_EQ(b->runningSequenceCount(), 2) << "sliding and turning run for ever";
  }
}

// The swing covers 30 degrees, from -15 to 15, so at 10 per second one crossing takes 3 seconds.
// Reaching the top first at 3 seconds, not 1.5, shows that it starts from the low end.
TEST_F(BlockTest, SwingOfFifteenDegreesAtTenPerSecondTakesThreeSeconds) {
  GameObject* o = GameObject::create("swing");
  auto* air = o->addComponent<CMovingAir>();
  air->_rotationGap = 15;
  air->_speed = 10;
  // Times of the first arrival at the top of the swing and of the next arrival at the bottom.
  double topAt = -1, bottomAt = -1;
  float lo = 100, hi = -100;
  for (int i = 0; i < 60 * 7; ++i) {
    engine.frame();
    float z = o->transform().localEulerAngles().z;
    // Maps angles above 180 to negative ones, so 345 becomes -15 and the two ends can be compared.
    if (z > 180) z -= 360;
    lo = std::min(lo, z);
    hi = std::max(hi, z);
    const double t = engine.time().time;
    if (topAt < 0 && z > 14.9f) topAt = t;
    // The bottom counts only after the top was seen; otherwise the starting position would be
    // taken for the arrival.
    if (topAt >= 0 && bottomAt < 0 && z < -14.9f) bottomAt = t;
  }
  EXPECT_NEAR(lo, -15, 0.3f);
  EXPECT_NEAR(hi, 15, 0.3f);
  EXPECT_NEAR(topAt, 3.0, 0.05);
  EXPECT_NEAR(bottomAt - topAt, 3.0, 0.05) << "one end to the other";
}

TEST_F(BlockTest, SteadySpinTurnsAboutUp) {
  GameObject* o = GameObject::create("spin");
  o->addComponent<CMovingSpin>()->_speed = 90;
  // Sixty frames are one second, so a speed of 90 gives a quarter turn.
  engine.runFrames(60);
  EXPECT_LT(angleBetween(o->transform().rotation(), host::angleAxis(90, Vec3(0, 1, 0))), 1.0f);
}

// A moving part carries what rides it while it moves and through the pause, except for the
// first half of the pause (two seconds at most), when a ball on it may be putted.
TEST_F(BlockTest, CarriesExceptInTheFirstHalfOfItsPauseAtMostTwoSeconds) {
  struct Case {
    const char* name;
    BlockType kind;
    Vec3 offset;
    float delay;
    bool turn;
    // Frames in which the part does not carry: half the delay, capped at 2 seconds, times 60. A
    // delay of 3 gives 90; a delay of 6 would give 180 but is capped at 120.
    int openFrames;
  };
  const Case cases[] = {
      {"lift, pause 1 s", BlockType::MObject_Air, {0, 0.12f, 0}, 1, false, 30},
      {"lift, pause 3 s", BlockType::MObject_Air, {0, 0.12f, 0}, 3, false, 90},
      {"lift, pause 6 s: 2 s at most", BlockType::MObject_Air, {0, 0.12f, 0}, 6, false, 120},
      {"sliding block, pause 1 s", BlockType::MObject_Nomal, {0.9f, 0, 0}, 1, false, 30},
      {"turning floor, pause 3 s", BlockType::MObject_Tile, {0, 0, 0}, 3, true, 90},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameObject* o = piece(c.kind);
    auto* b = o->getComponent<Block>();
    b->_targetPosition = c.offset;
    b->_speed = 0.5f;
    b->_delay = c.delay;
    b->moveTileRotation = c.turn;
    b->_rotationSpeed = 90;
    engine.frame();
    EXPECT_TRUE(b->carrying()) << "moving from the start";
    const int moving = framesUntil([&] { return !b->carrying(); });
    ASSERT_GT(moving, 0) << "stops at some point";
    int open = 0;
    // The bound ends the loop if carrying never resumes, and the count of 1000 then fails the
    // check below.
    while (!b->carrying() && open < 1000) {
      engine.frame();
      ++open;
    }
    EXPECT_NEAR(open, c.openFrames, 2);
    // Removes the piece at once, so that it does not keep running during the next case.
    host::destroyImmediate(o);
  }
}

// A zero offset with turning off leaves nothing to move, so the part must not carry at any time,
// unlike the turning floor above, which also has a zero offset.
TEST_F(BlockTest, PartsThatNeverMoveCarryNothing) {
  GameObject* o = piece(BlockType::MObject_Tile);
  auto* b = o->getComponent<Block>();
  b->_targetPosition = Vec3(0);
  b->moveTileRotation = false;
  for (int i = 0; i < 300; ++i) {
    engine.frame();
    ASSERT_FALSE(b->carrying()) << "frame " << i;
  }
}

TEST_F(BlockTest, MovingKindsWithoutAPartDoNothing) {
  for (BlockType k : {BlockType::MObject_Air, BlockType::MObject_Nomal, BlockType::MObject_Spin,
                      BlockType::MObject_Tile, BlockType::MObject_Wall}) {
    GameObject* o = piece(k);
    auto* b = o->getComponent<Block>();
    // The settings ask for both a slide and a turn, so the absence of running sequences must come
    // from the missing part.
    b->_targetPosition = Vec3(0, 0, 2);
    b->moveTileRotation = true;
    b->_rotationSpeed = 50;
    // The part has to be gone before the first frame, when the piece would set up its motion.
    host::destroyImmediate(b->_currentTarget.get());
    engine.runFrames(30);
    EXPECT_EQ(b->runningSequenceCount(), 0) << blockTypeName(k);
    EXPECT_EQ(b->_targetPosition, Vec3(0, 0, 2)) << blockTypeName(k) << ": no set-up either";
  }
}

TEST_F(BlockTest, SpinningKindTurnsItsHingedPartByTorque) {
  GameObject* o = piece(BlockType::MObject_Spin);
  auto* b = o->getComponent<Block>();
  b->_rotationSpeed = 5;
  GameObject* bar = b->_currentTarget.get();
  const Vec3 at = bar->transform().position();
  engine.runFrames(120);
  auto* rb = bar->getComponent<host::Rigidbody>();
  // Torque builds speed up gradually, so the checks use lower bounds rather than an exact angle.
  EXPECT_GT(rb->angularVelocity().y, 1.0f);
  EXPECT_NEAR(rb->angularVelocity().x, 0, 1e-4f);
  EXPECT_LT(glm::length(bar->transform().position() - at), 1e-4f) << "held by its hinge";
  EXPECT_GT(angleBetween(bar->transform().rotation(), host::Quat(1, 0, 0, 0)), 10.0f);
}

TEST_F(BlockTest, MeshNameTableTypesUntypedPieces) {
  struct Case {
    // The template only supplies the mesh; its kind is overwritten before the lookup.
    BlockType template_;
    BlockType expected;
  } cases[] = {
      {BlockType::Wall_0, BlockType::Wall_0},
      {BlockType::Wall_1, BlockType::Wall_1},
      {BlockType::Tile, BlockType::Tile},
      {BlockType::Wall_2, BlockType::Wall_2},
      {BlockType::Wall_Hill, BlockType::Wall_Hill},
      {BlockType::Wall_3, BlockType::Wall_3},
      {BlockType::Wall_4, BlockType::Wall_4},
      {BlockType::Ob_HalfBox, BlockType::Ob_HalfBox},
      {BlockType::Wall_LBridge, BlockType::Wall_LBridge},
      {BlockType::Wall_RBridge, BlockType::Wall_RBridge},
      {BlockType::Range_Bunker1, BlockType::Range_Bunker1},
      {BlockType::Range_Bunker2, BlockType::Range_Bunker2},
      {BlockType::Range_Bunker3, BlockType::Range_Bunker3},
      {BlockType::Range_Ice1, BlockType::Range_Ice1},
      {BlockType::Range_Ice2, BlockType::Range_Ice2},
      {BlockType::Range_Ice3, BlockType::Range_Ice3},
      {BlockType::Range_SpeedUp, BlockType::Range_SpeedUp},
      {BlockType::Ob_Bridge, BlockType::Ob_Bridge},
      {BlockType::Ob_LBridge, BlockType::Ob_LBridge},
      {BlockType::Ob_RBridge, BlockType::Ob_RBridge},
      {BlockType::Ob_Spin, BlockType::Ob_Spin},
      // Meshes outside the table leave the kind as it was.
      {BlockType::Ob_Block1, BlockType::Curve_Type1},
      {BlockType::Hole, BlockType::Curve_Type1},
      {BlockType::Curve_Type1, BlockType::Curve_Type1},
  };
  for (const Case& c : cases) {
    GameObject* o = piece(c.template_);
    auto* b = o->getComponent<Block>();
    // Curve_Type1 stands for an untyped piece: the mesh name is looked up only for this kind,
    // which is why the piece is reset to it first.
    b->_type = BlockType::Curve_Type1;
    b->setMeshNameBlock();
    EXPECT_EQ(b->_type, c.expected) << blockTypeName(c.template_) << " mesh "
                                    << o->getComponent<host::MeshFilter>()->mesh()->name;
    // A typed piece keeps its kind whatever its mesh.
    b->_type = BlockType::Ob_Valley;
    b->setMeshNameBlock();
    EXPECT_EQ(b->_type, BlockType::Ob_Valley);
  }
  EXPECT_FALSE(Block::kindForMeshName("basetile").has_value()) << "exact, case-sensitive";
  // No mesh: nothing changes.
  GameObject* bare = GameObject::create("bare");
  // A newly added Block already has the kind Curve_Type1, so the lookup is not held back by a set
  // kind; without a mesh it leaves the kind alone.
  auto* b = bare->addComponent<Block>();
  b->setMeshNameBlock();
  EXPECT_EQ(b->_type, BlockType::Curve_Type1);
}

}  // namespace
