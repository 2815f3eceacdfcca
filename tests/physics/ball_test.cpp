// The ball on small fixture courses, headless on the fixed step: private floor tiles, the wall
// test and slab, surface volumes, shots and pushes, placing, the layer set-up, rolling to rest.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "host/engine.h"
#include "host/physics/physics.h"
#include "host/render/components.h"
#include "physics/ball_templates.h"
#include "physics/block.h"
#include "physics/cball.h"
#include "physics/hole_control.h"

namespace {

using namespace skyputt;
using host::GameObject;
using host::Vec3;

// Centre height of a ball resting on a floor at y = 0. Balls here start exactly at it, so any y
// above it is a hop.
constexpr float kRadius = 0.325f;
constexpr int kFloorLayer = 15;  // course floors: seen by the floor rays, not touched by balls
constexpr int kWallLayer = 14;
// Layer for obstacles that are not walls: the wall cases below put ramps and a hole part on it.
constexpr int kSolidLayer = 11;

// A course floor piece: a 3 x 3 slab whose top is at the piece's origin, tagged "TILE".
GameObject* buildTile(BlockType kind, host::Transform* parent) {
  GameObject* o = GameObject::create(std::string(blockTypeName(kind)), parent);
  o->setTag("TILE");
  o->setLayer(kFloorLayer);
  // The block's type selects which private tile the ball uses for this piece.
  o->addComponent<Block>()->_type = kind;
  auto* box = o->addComponent<host::BoxCollider>();
  box->setSize(Vec3(3, 1, 3));
  // The slab is 1 thick, so a centre at -0.5 puts its top at y = 0. Pieces placed at y = 0 then
  // carry a ball at kRadius.
  box->setCenter(Vec3(0, -0.5f, 0));
  // A look and a trigger volume: neither belongs in a private copy.
  auto mesh = std::make_shared<host::Mesh>();
  o->addComponent<host::MeshFilter>(mesh);
  o->addComponent<host::MeshRenderer>(host::Material::create("tile"));
  GameObject* vol = GameObject::create("volume", &o->transform());
  vol->setTag("SPEED_UP");
  vol->addComponent<host::BoxCollider>()->setTrigger(true);
  return o;
}

// A hole piece: a floor tagged "HOLE" carrying HoleControl with three size parts.
GameObject* buildHole(host::Transform* parent) {
  GameObject* o = GameObject::create("Hole", parent);
  o->setTag("HOLE");
  o->setLayer(kFloorLayer);
  o->addComponent<Block>()->_type = BlockType::Hole;
  auto* box = o->addComponent<host::BoxCollider>();
  box->setSize(Vec3(3, 1, 3));
  box->setCenter(Vec3(0, -0.5f, 0));
  auto* hc = o->addComponent<HoleControl>();
  // The parts are 0.2, 0.4 and 0.6 wide, stored in that order. The binding test reads their active
  // states as a string in the same order.
  for (int i = 0; i < 3; ++i) {
    GameObject* part = GameObject::create("size" + std::to_string(i), &o->transform());
    part->setLayer(kFloorLayer);
    part->addComponent<host::BoxCollider>()->setSize(Vec3(0.2f * (i + 1), 0.1f, 0.2f));
    hc->_holes[static_cast<std::size_t>(i)] = part;
  }
  // The goal and forced-goal volumes are triggers on the course piece. The binding test checks
  // that neither reaches a ball's private copy.
  GameObject* goal = GameObject::create("goal", &o->transform());
  goal->setTag("GOAL");
  goal->addComponent<host::SphereCollider>()->setTrigger(true);
  GameObject* fg = GameObject::create("forced", &o->transform());
  fg->setTag("FORCED_GOAL");
  fg->addComponent<host::SphereCollider>()->setTrigger(true);
  fg->addComponent<ForceGoal>();
  hc->_holeForceGoalSize = fg;
  return o;
}

// Tests put fixture pieces, walls and volumes into a world, add a ball and then drive it in one of
// two ways: engine.frame() runs whole frames with the ball's own updates, while
// world().step(0.02f) advances physics by a single fixed step, for tests that must see what one
// step does. They then read the ball's fields, its events and the recorded sounds.
class BallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    world();
    auto& res = engine.resources();
    // The loop value is captured by copy because the builders are called later, when a test
    // instantiates a piece.
    for (BlockType k : {BlockType::Tile, BlockType::Tile_WQuad1, BlockType::Tile_Emboss1})
      res.registerTemplate(blockTemplateName(k),
                           [k](host::Transform* p) { return buildTile(k, p); });
    res.registerTemplate(blockTemplateName(BlockType::Hole), buildHole);
    registerBallTemplates(res);
    setupBallLayers();
    // Balls do not collide with the course floors, so what holds a ball up is its private tile. A
    // fault in the private floor therefore shows as a fall or a hop, instead of being hidden by
    // the piece below.
    for (int ball : {CBall::kPlayerBallLayer, CBall::kEnemyBallLayer})
      host::Physics::ignoreLayerCollision(ball, kFloorLayer);
  }

  host::PhysicsWorld& world() { return engine.module<host::PhysicsWorld>(); }

  GameObject* piece(BlockType kind, Vec3 pos, float yaw = 0) {
    GameObject* o = engine.resources().instantiate(blockTemplateName(kind));
    o->transform().setPosition(pos);
    o->transform().setEulerAngles(Vec3(0, yaw, 0));
    return o;
  }
  // A field of nx x nz tiles of one kind, the first centred on the origin.
  void field(int nx, int nz, BlockType kind = BlockType::Tile) {
    for (int x = 0; x < nx; ++x)
      for (int z = 0; z < nz; ++z) piece(kind, Vec3(3.0f * x, 0, 3.0f * z));
  }
  // The layer choice is set before the first frame, and setPosition leaves the ball still with its
  // flags cleared. Tests run at least a frame or a step before they rely on the private floor or
  // on triggers.
  CBall* makeBall(Vec3 pos, int privateLayer = CBall::kPlayerPrivateLayer) {
    GameObject* o = engine.resources().instantiate(kBallTemplate);
    EXPECT_NE(o, nullptr);
    CBall* b = o->getComponent<CBall>();
    b->_layer = privateLayer;
    b->setPosition(pos);
    return b;
  }
  // Runs frames until the ball is still (speed below 0.05 after half a second), at most
  // `limit`; returns the frames run.
  int rollToRest(CBall* b, int limit = 3000) {
    for (int n = 1; n <= limit; ++n) {
      engine.frame();
      // The half second of grace keeps a ball that has not yet picked up its shot's speed from
      // counting as stopped.
      if (n > 30 && glm::length(b->getVelocity()) < 0.05f) return n;
    }
    // Callers treat a result equal to the limit as never having come to rest.
    return limit;
  }
  // The position is the centre and the size is the full extent: a box at z = 3 with depth 0.2 has
  // its near face at 2.9.
  GameObject* box(const std::string& name, Vec3 pos, Vec3 size, int layer, std::string tag,
                  bool trigger = false) {
    GameObject* o = GameObject::create(name);
    o->transform().setPosition(pos);
    o->setLayer(layer);
    o->setTag(std::move(tag));
    auto* c = o->addComponent<host::BoxCollider>();
    c->setSize(size);
    c->setTrigger(trigger);
    return o;
  }
  std::vector<std::string> clipsPlayed() const {
    std::vector<std::string> out;
    for (auto& p : const_cast<host::Engine&>(engine).nullAudio().played())
      if (p.kind == "oneshot") out.push_back(p.clip + "@" + std::to_string(p.volume).substr(0, 3));
    return out;
  }

  host::Engine engine;
};

// Empty entries count as inactive.
int activeTiles(const CBall& b) {
  int n = 0;
  for (auto& t : b._arrListTile) n += t && t->activeSelf();
  return n;
}

// ---- private floor -----------------------------------------------------------------------------

TEST_F(BallTest, PrivateFloorMovesAcrossOneKindAndSwitchesBetweenKinds) {
  // Two pieces of one kind and then one of another, 3 apart, so each move of the ball by 3 brings
  // it over the next piece.
  GameObject* a = piece(BlockType::Tile, Vec3(0, 0, 0));
  GameObject* b = piece(BlockType::Tile, Vec3(3, 0, 0), 90);
  GameObject* c = piece(BlockType::Tile_WQuad1, Vec3(6, 0, 0));
  CBall* ball = makeBall(Vec3(0, kRadius, 0));
  engine.runFrames(2);

  ASSERT_EQ(ball->_arrListTile.size(), 1u);
  GameObject* tile = ball->_arrListTile[0].get();
  // _preveGround points at the entry of _arrListTile in use, so comparing the two shows which
  // private tile is carrying the ball.
  EXPECT_EQ(ball->_preveGround.get(), tile);
  EXPECT_EQ(tile->transform().position(), a->transform().position());
  EXPECT_EQ(tile->layer(), CBall::kPlayerPrivateLayer);
  EXPECT_EQ(tile->getComponent<Block>()->_type, BlockType::Tile);
  // The argument true takes in inactive children too, so a renderer that was merely switched off
  // would still be found.
  EXPECT_EQ(tile->getComponentsInChildren<host::MeshRenderer>(true).size(), 0u) << "no look";
  for (host::Collider* col : tile->getComponentsInChildren<host::Collider>(true))
    EXPECT_FALSE(col->isTrigger()) << "no volumes in a private copy";

  // Same kind: the one tile moves across, turned as the piece.
  ball->transform().setPosition(Vec3(3, kRadius, 0));
  // The ball was moved through its transform and not with setPosition, which forgets the tile in
  // use. This way the frame sees a ball that has rolled from one piece to the next.
  engine.frame();
  ASSERT_EQ(ball->_arrListTile.size(), 1u);
  EXPECT_TRUE(host::distance(tile->transform().position(), b->transform().position()) < 1e-4f);
  EXPECT_LT(std::fabs(glm::dot(tile->transform().rotation(), b->transform().rotation())) - 1,
            1e-4f);

  // Another kind: a second tile, the first off.
  ball->transform().setPosition(Vec3(6, kRadius, 0));
  engine.frame();
  ASSERT_EQ(ball->_arrListTile.size(), 2u);
  // The new kind's tile is appended, so the first one keeps index 0 and is there to be used again.
  GameObject* quad = ball->_arrListTile[1].get();
  EXPECT_EQ(quad->getComponent<Block>()->_type, BlockType::Tile_WQuad1);
  EXPECT_EQ(quad->transform().position(), c->transform().position());
  EXPECT_FALSE(tile->activeSelf());
  EXPECT_EQ(ball->_preveGround.get(), quad);

  // Back on the first kind: the kept tile is reused.
  ball->transform().setPosition(Vec3(0, kRadius, 0));
  engine.frame();
  EXPECT_EQ(ball->_arrListTile.size(), 2u);
  // The same object as at the start, not an equal new one: going back to a known kind creates
  // nothing.
  EXPECT_EQ(ball->_preveGround.get(), tile);
  EXPECT_EQ(activeTiles(*ball), 1);
}

// compareTileCheck returns null in each of these cases, so _preveGround tells them apart: it is
// kept for a piece already matched and for an object without a Block, and cleared for a kind that
// has no private template.
TEST_F(BallTest, PrivateFloorStepEdgeCases) {
  GameObject* a = piece(BlockType::Tile, Vec3(0, 0, 0));
  CBall* ball = makeBall(Vec3(0, kRadius, 0));
  engine.frame();
  GameObject* tile = ball->_preveGround.get();
  ASSERT_NE(tile, nullptr);
  // The piece already copied, and a piece at the same place: nothing changes.
  EXPECT_EQ(ball->compareTileCheck(a), nullptr);
  // The twin is of another kind but stands at the same position, and the position alone is enough
  // for it to be skipped.
  GameObject* twin = piece(BlockType::Tile_WQuad1, Vec3(0, 0, 0));
  EXPECT_EQ(ball->compareTileCheck(twin), nullptr);
  EXPECT_EQ(ball->_arrListTile.size(), 1u);
  // An object without a Block, and a kind with no private template.
  GameObject* bare = box("bare", Vec3(9, -0.5f, 0), Vec3(3, 1, 3), kFloorLayer, "TILE");
  EXPECT_EQ(ball->compareTileCheck(bare), nullptr);
  EXPECT_EQ(ball->_preveGround.get(), tile);
  // It has no collider, so no ray could find it; it is handed to the check directly.
  GameObject* odd = GameObject::create("odd");
  odd->addComponent<Block>()->_type = BlockType::Ob_Block1;
  odd->transform().setPosition(Vec3(12, 0, 0));
  EXPECT_EQ(ball->compareTileCheck(odd), nullptr);
  EXPECT_EQ(ball->_preveGround.get(), nullptr) << "forgets the tile in use";
}

TEST_F(BallTest, RollingAcrossTilesNeverHops) {
  // A field of two kinds in a checker pattern, so the private floor both moves and switches.
  for (int x = 0; x < 12; ++x)
    for (int z = 0; z < 12; ++z)
      piece((x + z) % 2 ? BlockType::Tile_Emboss1 : BlockType::Tile, Vec3(3.0f * x, 0, 3.0f * z));
  struct Case {
    float yawDeg;
    float strength;  // fraction of the full putt
  };
  // The strengths scale a force of 500, so 0.06 gives 30, the weakest putt. Slow and slanted putts
  // cross the seams differently from fast, straight ones.
  const Case cases[] = {{0, 1.0f}, {90, 0.5f}, {30, 0.8f}, {45, 1.0f}, {60, 0.25f}, {0, 0.06f}};
  for (const Case& c : cases) {
    // The start is the corner where four tiles meet, as the edges lie 1.5 from the centres at 0
    // and 3. The choice of floor is least clear there.
    CBall* ball = makeBall(Vec3(1.5f, kRadius, 1.5f));
    engine.runFrames(5);
    const float a = c.yawDeg * host::kDeg2Rad;
    // Here the angle is measured from +x towards +z.
    ball->shootBall(Vec3(std::cos(a), 0, std::sin(a)) * 500.0f * c.strength);
    float maxRise = 0;
    for (int n = 0; n < 600; ++n) {
      engine.frame();
      const float rise = ball->getPosition().y - kRadius;
      maxRise = std::max(maxRise, rise);
    }
    EXPECT_LT(maxRise, 0.001f) << "yaw " << c.yawDeg << " strength " << c.strength;
    // A ball that crosses many seams must still hold one private tile for each of the two kinds,
    // not one for each piece it has passed.
    EXPECT_LE(ball->_arrListTile.size(), 2u) << "one tile per kind";
    EXPECT_LE(activeTiles(*ball), 1);
    host::destroy(&ball->gameObject());
    engine.frame();
  }
}

// ---- the wall test
// -------------------------------------------------------------------------------

struct WallCase {
  // One arrangement of obstacles, the velocity handed to the wall test, and the answer expected
  // from it.
  const char* name;
  // Obstacles ahead of a ball at the origin heading along +z; the two rays run at x = -0.195
  // and x = +0.195.
  struct Part {
    Vec3 pos, size;
    int layer;
    const char* tag;
    int blockKind;  // -1: no Block
  };
  std::vector<Part> parts;
  Vec3 velocity;
  bool wall;
};

TEST_F(BallTest, WallTestCases) {
  const int ramp = static_cast<int>(BlockType::Ob_Jump);
  const int plain = static_cast<int>(BlockType::Wall_1);
  // Parts at x = -1 and x = 1 are 1.8 wide, covering -1.9 to -0.1 and 0.1 to 1.9, so each is met
  // by just one ray; the first ray is the one at x = -0.195. The order matters: a ramp on the
  // second ray rules out a wall, while a ramp on the first with a wall on the second does not. In
  // the close case the near face is at 0.15 - 0.05 = 0.1, inside the 0.15 limit.
  const WallCase cases[] = {
      {"wall ahead",
       {{Vec3(0, 0.3f, 3), Vec3(4, 1, 0.2f), kWallLayer, "WALL", plain}},
       Vec3(0, 0, 5),
       true},
      {"straight down",
       {{Vec3(0, 0.3f, 3), Vec3(4, 1, 0.2f), kWallLayer, "WALL", plain}},
       Vec3(0, -5, 0),
       false},
      {"straight up",
       {{Vec3(0, 0.3f, 3), Vec3(4, 1, 0.2f), kWallLayer, "WALL", plain}},
       Vec3(0.0005f, 5, 0),
       false},
      {"two hits 6 apart",
       {{Vec3(-1, 0.3f, 2), Vec3(1.8f, 1, 0.2f), kWallLayer, "WALL", plain},
        {Vec3(1, 0.3f, 8), Vec3(1.8f, 1, 0.2f), kWallLayer, "WALL", plain}},
       Vec3(0, 0, 5),
       false},
      {"ramp on the second ray",
       {{Vec3(-1, 0.3f, 2), Vec3(1.8f, 1, 0.2f), kWallLayer, "WALL", plain},
        {Vec3(1, 0.3f, 2), Vec3(1.8f, 1, 0.2f), kSolidLayer, "JUMP", ramp}},
       Vec3(0, 0, 5),
       false},
      {"ramp on the first ray, wall on the second",
       {{Vec3(-1, 0.3f, 2), Vec3(1.8f, 1, 0.2f), kSolidLayer, "JUMP", ramp},
        {Vec3(1, 0.3f, 2.5f), Vec3(1.8f, 1, 0.2f), kWallLayer, "WALL", plain}},
       Vec3(0, 0, 5),
       true},
      {"hole part without a Block",
       {{Vec3(0, 0.3f, 3), Vec3(4, 1, 0.2f), kSolidLayer, "HOLE", -1}},
       Vec3(0, 0, 5),
       false},
      {"only the first ray meets a wall",
       {{Vec3(-1, 0.3f, 2), Vec3(1.8f, 1, 0.2f), kWallLayer, "WALL", plain}},
       Vec3(0, 0, 5),
       true},
      {"first hit closer than 0.15",
       {{Vec3(-1, 0.3f, 0.15f), Vec3(1.8f, 1, 0.1f), kWallLayer, "WALL", plain},
        {Vec3(1, 0.3f, 2), Vec3(1.8f, 1, 0.2f), kWallLayer, "WALL", plain}},
       Vec3(0, 0, 5),
       false},
      {"no obstacle", {}, Vec3(0, 0, 5), false},
  };
  for (const WallCase& c : cases) {
    std::vector<GameObject*> made;
    for (const auto& p : c.parts) {
      GameObject* o = box("part", p.pos, p.size, p.layer, p.tag);
      // Without a Block the part has no kind to look up, which is the situation the hole part case
      // needs.
      if (p.blockKind >= 0) o->addComponent<Block>()->_type = static_cast<BlockType>(p.blockKind);
      made.push_back(o);
    }
    CBall* ball = makeBall(Vec3(0, 0.3f, 0));
    // Gravity is off and the position is set again after the frame, so the rays start from exactly
    // y = 0.3 at x = 0. A small drift could move a ray onto another part.
    ball->_rg()->setUseGravity(false);
    engine.frame();
    ball->transform().setPosition(Vec3(0, 0.3f, 0));
    // The body is at rest here, which shows that the answer comes from the velocity passed in and
    // not from the body's own.
    ball->_rg()->setVelocity(Vec3(0));
    EXPECT_EQ(ball->reflectRaycast(c.velocity), c.wall) << c.name;
    // The per-frame reflection switches the slab to match.
    ball->_rg()->setVelocity(c.velocity);
    // Called by hand so that the slab is updated from exactly this position and velocity, with no
    // physics step in between to change them.
    ball->lateUpdate();
    ASSERT_TRUE(ball->_box);
    EXPECT_EQ(ball->_box->activeSelf(), c.wall) << c.name;
    // Removed at once, since a leftover wall or ball could be met by the next case's rays.
    host::destroyImmediate(&ball->gameObject());
    for (GameObject* o : made) host::destroyImmediate(o);
    engine.frame();
  }
}

TEST_F(BallTest, WallSlabLiesOnTheWallFacingTheBall) {
  struct Case {
    const char* name;
    float wallYaw;  // the wall's turn about up; the ball heads along +z
    bool narrow;    // only the first ray meets it
  };
  const Case cases[] = {
      {"square on", 0, false}, {"at 30 degrees", 30, false}, {"one ray only", 0, true}};
  for (const Case& c : cases) {
    // The narrow wall covers x from -1.1 to -0.1, so the ray at -0.195 meets it and the one at
    // 0.195 passes.
    GameObject* w = box("wall", Vec3(c.narrow ? -0.6f : 0, 0.3f, 3),
                        Vec3(c.narrow ? 1.0f : 6, 1, 0.2f), kWallLayer, "WALL");
    w->transform().setEulerAngles(Vec3(0, c.wallYaw, 0));
    CBall* ball = makeBall(Vec3(0, 0.3f, 0));
    ball->_rg()->setUseGravity(false);
    engine.frame();
    ball->transform().setPosition(Vec3(0, 0.3f, 0));
    // The ray test comes first and must succeed; reflectVector is then called without a direction
    // and places the slab.
    ASSERT_TRUE(ball->reflectRaycast(Vec3(0, 0, 5))) << c.name;
    ball->reflectVector();
    const host::Transform& slab = ball->_box->transform();
    // The ball comes from -z, so the face it sees points against the wall's forward. For the wall
    // turned by 30 degrees the slab must face about (-0.5, 0, -0.87).
    const Vec3 wallNormal = -w->transform().forward();  // the face towards the ball
    EXPECT_GT(glm::dot(slab.forward(), wallNormal), 0.999f) << c.name;
    // The slab's origin lies on the wall's near face.
    const Vec3 local = w->transform().inverseTransformPoint(slab.position());
    // In the wall's own space the near face is at half its 0.2 depth, z = -0.1, whatever its turn.
    EXPECT_NEAR(local.z, -0.1f, 1e-3f) << c.name;
    host::destroyImmediate(&ball->gameObject());
    host::destroyImmediate(w);
    engine.frame();
  }
}

TEST_F(BallTest, BallBouncesOffAWallAlongTheLane) {
  field(1, 4);
  // A wall across the lane made of two pieces meeting at the lane's middle.
  box("wallL", Vec3(-0.75f, 0.25f, 9), Vec3(1.5f, 0.5f, 0.2f), kWallLayer, "WALL");
  // The two pieces meet at x = 0, exactly in the ball's path, where an inner edge could push it
  // sideways. The slab gives it one flat face instead.
  box("wallR", Vec3(0.75f, 0.25f, 9), Vec3(1.5f, 0.5f, 0.2f), kWallLayer, "WALL");
  CBall* ball = makeBall(Vec3(0, kRadius, 0));
  engine.runFrames(5);
  engine.nullAudio().clear();
  ball->shootBall(Vec3(0, 0, 400));
  float maxZ = 0;
  for (int n = 0; n < 240; ++n) {
    engine.frame();
    maxZ = std::max(maxZ, ball->getPosition().z);
  }
  // The near face is at z = 8.9, so the centre should stop at 8.9 - 0.325 = 8.575; 0.05 is allowed
  // on top.
  EXPECT_LT(maxZ, 9.0f - 0.1f - kRadius + 0.05f) << "stopped at the wall's face";
  EXPECT_LT(ball->getPosition().z, maxZ - 1.0f) << "came back";
  EXPECT_NEAR(ball->getPosition().x, 0, 0.05f) << "straight back: the seam does not deflect it";
  const auto clips = clipsPlayed();
  EXPECT_NE(std::find(clips.begin(), clips.end(), "ball_wall@0.4"), clips.end());
}

// ---- volumes and events
// ---------------------------------------------------------------------------

TEST_F(BallTest, SecondWaterEntryPlaysNoSplash) {
  // Both volumes are triggers, and the two have different heights so that the splash's position
  // shows which one the ball entered last.
  box("water1", Vec3(0, -1, 0), Vec3(2, 2, 2), 4, "WATER", true);
  box("water2", Vec3(10, -2, 0), Vec3(2, 2, 2), 4, "WATER", true);
  CBall* ball = makeBall(Vec3(0, -0.5f, 0));
  ball->_rg()->setUseGravity(false);
  engine.frame();
  // A step is what delivers the trigger entry, so it has to follow each move before the flags are
  // read.
  world().step(0.02f);
  ASSERT_TRUE(ball->isWater);
  ASSERT_TRUE(ball->_waterDrop->isPlaying());
  // The splash is placed 5 above the volume's own position: -1 + 5 = 4 here and -2 + 5 = 3 for the
  // second volume.
  EXPECT_NEAR(ball->_waterDrop->transform().position().y, -1 + 5, 1e-4f);
  // Stopped by hand, so that if it were playing after the second entry it could only have been
  // started again.
  ball->_waterDrop->stop();
  ball->transform().setPosition(Vec3(10, -2, 0));
  world().step(0.02f);
  EXPECT_FALSE(ball->_waterDrop->isPlaying()) << "no second splash";
  EXPECT_NEAR(ball->_waterDrop->transform().position().y, -2 + 5, 1e-4f) << "still moved";
  // Placing the ball again re-arms the splash.
  ball->setPosition(Vec3(0, 5, 0));
  // This step is taken with the ball above the water, so that going back down counts as a new
  // entry. setPosition has cleared isWater, which is what lets the splash play again.
  world().step(0.02f);
  ball->transform().setPosition(Vec3(0, -0.5f, 0));
  world().step(0.02f);
  EXPECT_TRUE(ball->_waterDrop->isPlaying());
}

TEST_F(BallTest, LeavingOneOfTwoIceVolumesUntilTheOtherReappliesIce) {
  // Volume A covers x from -2 to 2 and B from 1 to 5. The ball starts at 1.5 inside both, goes to
  // 4 inside B alone, and ends at 10 outside both.
  box("iceA", Vec3(0, 0, 0), Vec3(4, 2, 4), 4, "ICE", true);
  box("iceB", Vec3(3, 0, 0), Vec3(4, 2, 4), 4, "ICE", true);
  CBall* ball = makeBall(Vec3(1.5f, 0, 0));
  ball->_rg()->setUseGravity(false);
  engine.frame();
  auto* sphere = ball->getComponent<host::SphereCollider>();
  world().step(0.02f);
  EXPECT_EQ(sphere->material(), ball->iceMaterial);
  // What the ball's subscribers see right after each exit.
  std::vector<host::PhysicMaterialPtr> afterExit;
  // The material is recorded inside the handler because the stay in the other volume may change it
  // back soon after. A check made only after the steps could miss the change.
  ball->ballTrigerEvent.subscribe([&](CBall::TrigerEvent e, const std::string&, host::Collider*) {
    if (e == CBall::TrigerEvent::Exit) afterExit.push_back(sphere->material());
  });
  ball->transform().setPosition(Vec3(4, 0, 0));  // out of A, still in B
  world().step(0.02f);
  ASSERT_EQ(afterExit.size(), 1u);
  EXPECT_EQ(afterExit[0], ball->ballMaterial) << "the exit restores the ball material";
  // An exit restores the plain material without asking whether another ice volume still holds the
  // ball, so ice returns with the next stay event.
  world().step(0.02f);
  EXPECT_EQ(sphere->material(), ball->iceMaterial) << "the stay in B re-applies ice";
  ball->transform().setPosition(Vec3(10, 0, 0));
  world().step(0.02f);
  EXPECT_EQ(sphere->material(), ball->ballMaterial);
}

TEST_F(BallTest, BunkerVolumeDragsAndStopsTheBallWithinATile) {
  field(1, 6);
  // The sand covers z from 4.5 to 7.5 on a floor that runs on to 16.5, so the ball stops because
  // of the drag and not for lack of floor.
  box("bunker", Vec3(0, 0.5f, 6), Vec3(3, 1, 3), 4, "BUNKER", true);
  CBall* ball = makeBall(Vec3(0, kRadius, 0));
  engine.runFrames(5);
  engine.nullAudio().clear();
  ball->shootBall(Vec3(0, 0, 500));
  bool sawBunker = false;
  for (int n = 0; n < 300; ++n) {
    engine.frame();
    if (ball->_isBunker) {
      sawBunker = true;
      // Checked on each frame in the sand, so the drag must hold for as long as the flag is set.
      EXPECT_FLOAT_EQ(ball->_rg()->drag(), 10.0f);
    }
  }
  ASSERT_TRUE(sawBunker);
  EXPECT_LT(ball->getPosition().z, 4.5f + 3.0f) << "stops within about a tile of the edge";
  // Every step inside re-applies the drag.
  ASSERT_TRUE(ball->_isBunker);
  // Clearing the drag by hand and stepping once shows that staying in the volume sets it again,
  // not just entering it.
  ball->_rg()->setDrag(0);
  world().step(0.02f);
  EXPECT_FLOAT_EQ(ball->_rg()->drag(), 10.0f);
  const auto clips = clipsPlayed();
  EXPECT_NE(std::find(clips.begin(), clips.end(), "ball_bunker@1.0"), clips.end());
  // A shot from inside the bunker throws sand.
  ball->_bunkerDust->stop();
  // The flag is set by hand so the shot starts from the bunker state, and the dust was stopped
  // first so that playing can only come from this shot.
  ball->_isBunker = true;
  ball->shootBall(Vec3(0, 0, -100));
  EXPECT_TRUE(ball->_bunkerDust->isPlaying());
  // Leaving clears the drag.
  ball->transform().setPosition(Vec3(0, kRadius, 0));
  // The ball has been moved out to z = 0, and one step delivers the exit.
  world().step(0.02f);
  EXPECT_FALSE(ball->_isBunker);
  EXPECT_FLOAT_EQ(ball->_rg()->drag(), 0.0f);
}

TEST_F(BallTest, TriggerAndCollisionEventsCarryTheTag) {
  field(1, 1);
  // The goal volume spans y from -0.2 to 0.8. The ball falls from 2 into it and comes to rest
  // inside, which gives both an entry and a run of stays.
  box("goal", Vec3(0, 0.3f, 0), Vec3(1, 1, 1), 4, "GOAL", true);
  CBall* ball = makeBall(Vec3(0, 2, 0));
  std::vector<std::string> seen;
  ball->ballTrigerEvent.subscribe(
      [&](CBall::TrigerEvent e, const std::string& tag, host::Collider* o) {
        ASSERT_NE(o, nullptr);
        // Events are kept as text: T for trigger or C for collision, then the event's number, then
        // the tag. 0 is entering, 1 staying and 2 leaving, so "T2 GOAL" is the ball leaving the
        // goal volume.
        seen.push_back("T" + std::to_string(static_cast<int>(e)) + " " + tag);
      });
  // The id is kept for removing this one handler later; the trigger event is emptied with clear()
  // instead, so both ways of detaching are covered.
  const int cid = ball->ballCollisionEvent.subscribe(
      [&](CBall::CollisionEvent e, const std::string& tag, const host::Collision* c) {
        ASSERT_NE(c, nullptr);
        seen.push_back("C" + std::to_string(static_cast<int>(e)) + " " + tag);
      });
  for (int n = 0; n < 120; ++n) engine.frame();
  EXPECT_TRUE(ball->getGoal());
  auto has = [&](const std::string& s) {
    return std::find(seen.begin(), seen.end(), s) != seen.end();
  };
  EXPECT_TRUE(has("T0 GOAL"));
  EXPECT_TRUE(has("T1 GOAL"));
  EXPECT_TRUE(has("C0 TILE")) << "the private floor is tagged as the piece";
  EXPECT_TRUE(has("C1 TILE"));
  // Landing sound once per landing.
  int landings = 0;
  // Counted over the whole log, which is not cleared between the drops: 1 after the first landing
  // and 2 after the second. A sound repeated while the ball rests would raise the count.
  for (auto& c : clipsPlayed()) landings += c == "ball_ground@0.3";
  EXPECT_EQ(landings, 1);
  ball->transform().setPosition(Vec3(0, 4, 0));
  for (int n = 0; n < 120; ++n) engine.frame();
  EXPECT_TRUE(has("T2 GOAL"));
  EXPECT_TRUE(has("C2 TILE"));
  landings = 0;
  for (auto& c : clipsPlayed()) landings += c == "ball_ground@0.3";
  EXPECT_EQ(landings, 2) << "lost the ground, landed again";
  // Unsubscribed handlers hear nothing more.
  ball->ballCollisionEvent.unsubscribe(cid);
  // Taken after the unsubscribe but before clear(), with no frame between them, so nothing can be
  // added until the frames below.
  const std::size_t before = seen.size();
  ball->ballTrigerEvent.clear();
  engine.runFrames(10);
  EXPECT_EQ(seen.size(), before);
}

// ---- shots, pushes, placing
// --------------------------------------------------------------------------

TEST_F(BallTest, ShotAndPushChangeTheVelocityAsTheirModes) {
  // High above any floor and without gravity, the shot or push is the only thing changing the
  // velocity.
  CBall* ball = makeBall(Vec3(0, 50, 0));
  ball->_rg()->setUseGravity(false);
  engine.frame();
  const float mass = ball->_rg()->mass();
  struct Case {
    Vec3 dir;
  };
  for (const Case& c : {Case{Vec3(500, 0, 0)}, Case{Vec3(0, 0, 30)}, Case{Vec3(-120, 0, 90)}}) {
    // Each case begins at rest, otherwise the velocity of the previous one would add to the
    // result.
    ball->setPosition(Vec3(0, 50, 0));
    world().step(0.02f);
    ball->shootBall(c.dir);
    EXPECT_EQ(ball->transform().rotation(), host::Quat(1, 0, 0, 0));
    world().step(0.02f);
    const Vec3 v = ball->getVelocity();
    // A shot acts as a force during one step of 0.02 s, so the change is force * 0.02 / mass: 500
    // gives 10 divided by the mass.
    const Vec3 want = c.dir * 0.02f / mass;
    EXPECT_NEAR(v.x, want.x, 1e-3f);
    EXPECT_NEAR(v.z, want.z, 1e-3f);
    // A shot sends the wall slab back to its parking place, so a slab left from an earlier roll
    // does not stand in the new path.
    EXPECT_EQ(ball->_box->transform().position(), CBall::boxParking());
  }
  ball->setPosition(Vec3(0, 50, 0));
  world().step(0.02f);
  // The push sets the speed directly: direction times 10 gives 10 units per second at any mass,
  // unlike the shot above.
  ball->addForce(Vec3(0, 0, 1), 10);
  EXPECT_FLOAT_EQ(ball->_rg()->maxAngularVelocity(), 100.0f);
  world().step(0.02f);
  EXPECT_NEAR(ball->getVelocity().z, 10.0f, 1e-3f) << "independent of mass";
}

TEST_F(BallTest, SetPositionClearsFlagsAndStopsTheBall) {
  CBall* ball = makeBall(Vec3(0, 50, 0));
  engine.frame();
  // Flags, ice, drag, trail and velocity are all given non-default values first, so each check
  // below proves that setPosition reset it.
  ball->isGoal = ball->_isBunker = ball->isWater = true;
  ball->onIce();
  ball->onBunker();
  ball->setTrail(true);
  ball->_rg()->setVelocity(Vec3(3, 1, 2));
  ball->setPosition(Vec3(4, 5, 6));
  EXPECT_FALSE(ball->isGoal);
  EXPECT_FALSE(ball->_isBunker);
  EXPECT_FALSE(ball->isWater);
  EXPECT_EQ(ball->getComponent<host::SphereCollider>()->material(), ball->ballMaterial);
  EXPECT_FLOAT_EQ(ball->_rg()->drag(), 0.0f);
  EXPECT_EQ(ball->getVelocity(), Vec3(0));
  // The ball must come back as a moving body: one left kinematic would ignore the next shot.
  EXPECT_FALSE(ball->_rg()->isKinematic());
  EXPECT_FALSE(ball->_trail->enabled());
  // The tile in use is forgotten, so the next floor check chooses afresh for the new place.
  EXPECT_EQ(ball->_preveGround.get(), nullptr);
  EXPECT_EQ(ball->getPosition(), Vec3(4, 5, 6));
}

TEST_F(BallTest, SizeDownAndReturn) {
  CBall* ball = makeBall(Vec3(0, 50, 0));
  engine.frame();
  ball->setBallSizeDown();
  EXPECT_EQ(ball->transform().localScale(), Vec3(0.3f));
  EXPECT_FLOAT_EQ(ball->_trail->startWidth, 0.3f);
  EXPECT_FLOAT_EQ(ball->_trail->endWidth, 0.3f);
  EXPECT_TRUE(ball->_sizeDownParticle->isPlaying());
  // lossyScale is the scale in the world: the effect keeps a size of 2 although the ball has
  // shrunk to 0.3.
  EXPECT_EQ(ball->_sizeDownParticle->transform().lossyScale(), Vec3(2));
  ball->setBallSizeRetrun();
  // A scale of 0.65 is the ball's normal width, twice kRadius.
  EXPECT_EQ(ball->transform().localScale(), Vec3(0.65f));
  EXPECT_FLOAT_EQ(ball->_trail->startWidth, 1.0f);
}

// ---- putts at rest
// ---------------------------------------------------------------------------------

TEST_F(BallTest, PuttsComeToRestAtTunedDistances) {
  // A lane of 20 tiles along +x (60 units), and an ice lane beside it.
  for (int x = 0; x < 20; ++x) piece(BlockType::Tile, Vec3(3.0f * x, 0, 0));
  for (int x = 0; x < 20; ++x) piece(BlockType::Tile, Vec3(3.0f * x, 0, 30));
  // The ice spans x from 0 to 60 and z from 28.5 to 31.5, so it covers the second lane from the
  // ball's start and does not reach the first lane at z = 0.
  box("ice", Vec3(30, 0.5f, 30), Vec3(60, 1.2f, 3), 4, "ICE", true);
  int fullFrames = 0;
  // Makes a fresh ball at x = 0, shoots it along +x and returns its final x, which is the distance
  // rolled. The height check also catches a ball that ran off the end of its lane. The ball is
  // destroyed before returning, so putts do not meet.
  auto putt = [&](float z, float force, int* frameCount = nullptr) {
    CBall* ball = makeBall(Vec3(0, kRadius, z));
    engine.runFrames(5);
    ball->shootBall(Vec3(force, 0, 0));
    const int frames = rollToRest(ball);
    EXPECT_LT(frames, 3000) << "comes to rest";
    if (frameCount) *frameCount = frames;
    EXPECT_NEAR(ball->getPosition().y, kRadius, 0.002f) << "rests on the floor";
    const float d = ball->getPosition().x;
    host::destroy(&ball->gameObject());
    engine.frame();
    return d;
  };
  const float full = putt(0, 500, &fullFrames);
  // Force 30 is the weakest putt the controller makes (strength 6).
  const float weak = putt(0, 30);
  const float ice = putt(30, 500);
  // Writes the measured distances into the test report, where a change in the tuning can be read
  // even while the limits still hold.
  RecordProperty("full", std::to_string(full));
  RecordProperty("weak", std::to_string(weak));
  RecordProperty("ice", std::to_string(ice));
  EXPECT_GE(full, 25.0f);
  EXPECT_LE(full, 40.0f);
  EXPECT_GE(weak, 0.3f) << "the weakest putt still moves about half a ball's width";
  EXPECT_LE(weak, 1.0f) << "short putts stay fine to control";
  // Rolling resistance ends a putt instead of a long slow crawl.
  EXPECT_LE(fullFrames, 60 * 12) << "a full putt rests within 12 s";
  // If the full putt rolls 30 units, the ice putt has to roll at least 40.
  EXPECT_GE(ice, full * 4 / 3) << "ice rolls clearly farther";
}

// ---- layers
// -----------------------------------------------------------------------------------------

TEST_F(BallTest, EachBallTouchesOnlyItsOwnPrivateLayer) {
  // One ball per private layer, each above a slab on the other's private layer.
  struct Case {
    int privateLayer;
    int slabLayer;
    bool rests;
  };
  // Each private layer is tried with its own slab and with the other's. A ball should rest on the
  // first and fall through the second.
  const Case cases[] = {{18, 18, true}, {18, 19, false}, {19, 19, true}, {19, 18, false}};
  for (const Case& c : cases) {
    GameObject* slab = box("slab", Vec3(0, -0.5f, 0), Vec3(4, 1, 4), c.slabLayer, "Untagged");
    CBall* ball = makeBall(Vec3(0, 1, 0), c.privateLayer);
    // One second is enough to tell the cases apart: free fall from y = 1 covers nearly 5 units,
    // far below the slab, while a held ball stays above 0.
    engine.runFrames(60);
    // Private layer 18 puts the ball itself on layer 10, and 19 puts it on 21.
    EXPECT_EQ(ball->gameObject().layer(), c.privateLayer == 18 ? 10 : 21);
    EXPECT_EQ(ball->getPosition().y > 0, c.rests)
        << "private layer " << c.privateLayer << " slab " << c.slabLayer;
    host::destroyImmediate(&ball->gameObject());
    host::destroyImmediate(slab);
    engine.frame();
  }
  // The two balls pass through each other.
  CBall* mine = makeBall(Vec3(0, 20, 0), 18);
  CBall* theirs = makeBall(Vec3(0, 22, 0), 19);
  mine->_rg()->setUseGravity(false);
  theirs->_rg()->setUseGravity(false);
  engine.frame();
  // The upper ball moves straight down from 22 through the other one at 20. Contact would begin at
  // 20.65, so ending below 17 means that it passed through.
  theirs->_rg()->setVelocity(Vec3(0, -5, 0));
  engine.runFrames(60);
  EXPECT_LT(theirs->getPosition().y, 17.0f);
}

TEST_F(BallTest, LayerSetUpMovesPrivatePartsAlong) {
  piece(BlockType::Tile, Vec3(0, 0, 0));
  GameObject* hole = piece(BlockType::Hole, Vec3(3, 0, 0));
  CBall* ball = makeBall(Vec3(0, kRadius, 0));
  engine.frame();
  // The hole is bound before the layers change, so there is a private hole whose parts have to
  // follow.
  ball->getHoleCollision(hole->getComponent<HoleControl>());
  ASSERT_TRUE(ball->_hole);
  ball->setLayers(19);
  EXPECT_EQ(ball->gameObject().layer(), 21);
  // The slab's collider sits on a child of _box, so the layer is read there and not on _box
  // itself.
  EXPECT_EQ(ball->_box->transform().child(0)->gameObject().layer(), 19);
  for (auto& t : ball->_arrListTile) EXPECT_EQ(t->layer(), 19);
  for (auto& h : ball->_hole->_holes) EXPECT_EQ(h->layer(), 19);
  // Changing back shows that the move works in both directions and not just from the initial
  // layer.
  ball->setLayers(18);
  EXPECT_EQ(ball->gameObject().layer(), 10);
  for (auto& h : ball->_hole->_holes) EXPECT_EQ(h->layer(), 18);
}

// ---- hole binding
// -----------------------------------------------------------------------------------

TEST_F(BallTest, HoleBindingMakesThePrivateHoleAndSizesItApart) {
  GameObject* hole = piece(BlockType::Hole, Vec3(0, 0, 0));
  auto* hc = hole->getComponent<HoleControl>();
  // The course piece is initialised before the balls bind to it.
  hc->init();
  CBall* mine = makeBall(Vec3(0, kRadius, 0), 18);
  CBall* theirs = makeBall(Vec3(0.5f, kRadius, 0), 19);
  engine.frame();
  mine->getHoleCollision(hc);
  theirs->getHoleCollision(hc);
  ASSERT_TRUE(mine->_hole);
  ASSERT_TRUE(theirs->_hole);
  EXPECT_NE(mine->_hole.get(), theirs->_hole.get()) << "a copy per ball";
  // One character per size part in stored order, 1 for active: "011" means that the first part is
  // off and the other two are on.
  auto state = [](const HoleCollisionControl& h) {
    std::string s;
    for (auto& p : h._holes) s += p->activeSelf() ? '1' : '0';
    return s;
  };
  EXPECT_EQ(state(*mine->_hole), "011");
  for (auto& p : mine->_hole->_holes) EXPECT_EQ(p->layer(), 18);
  for (auto& p : theirs->_hole->_holes) EXPECT_EQ(p->layer(), 19);
  // Each size-up turns off one more part, from "011" to "001". The second call returns false and
  // leaves the parts as they are.
  EXPECT_TRUE(mine->setHoleSizeUp());
  EXPECT_FALSE(mine->setHoleSizeUp()) << "once per set-up";
  EXPECT_EQ(state(*mine->_hole), "001");
  // The copies must be independent, because one player's larger hole must not help the other.
  EXPECT_EQ(state(*theirs->_hole), "011") << "the other ball's copy is untouched";
  // The private copy holds the size parts' colliders but not the cup's volumes.
  for (host::Collider* c : mine->_hole->gameObject().getComponentsInChildren<host::Collider>(true))
    EXPECT_FALSE(c->isTrigger());
  // ForceGoal acts from the course piece, so a copy that carried it as well would have a second
  // one at the same place.
  EXPECT_EQ(mine->_hole->gameObject().getComponentInChildren<ForceGoal>(true), nullptr);
  // A piece without HoleControl binds nothing.
  CBall* third = makeBall(Vec3(0, kRadius, 0), 18);
  engine.frame();
  // Null stands for a piece without HoleControl; the call must be harmless and leave _hole empty.
  third->getHoleCollision(nullptr);
  EXPECT_FALSE(third->_hole);
}

}  // namespace
