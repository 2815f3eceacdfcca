// The piece kit: every kind builds headless with what its behaviour needs, private floors, the
// layer matrix with balls, the hole's size parts, and the course loader's access to pieces.
#include "physics/piece_kit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "course/map_tools.h"
#include "host/physics/physics.h"
#include "host/render/components.h"
#include "physics/alpha_block.h"
#include "physics/ball_templates.h"
#include "physics/block.h"
#include "physics/hole_control.h"

namespace {

using namespace skyputt;
using host::GameObject;
using host::Vec3;

// Plain layer numbers, not bit masks; the rays themselves take masks built with 1 << layer.
const std::set<int> kRayOneLayers = {0, 1, 10, 11, 15, 23};
const std::set<int> kFloorRayLayers = {11, 15, 17, 20};

// Registers the pieces and balls on an engine of its own. The layer collision matrix is not set
// here, so tests that let balls touch floors call setupLayerCollisionMatrix() themselves.
class PieceKitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registerPieceKit(engine);
    registerBallTemplates(engine.resources());
  }
  // A missing template is recorded as a failure but still returned as null, because ASSERT cannot
  // be used in a function that returns a value.
  GameObject* make(const std::string& name) {
    GameObject* o = engine.resources().instantiate(name);
    EXPECT_NE(o, nullptr) << name;
    return o;
  }
  // A bare ball without CBall, for tests that need only its body. The scale of 0.65 is its
  // diameter, so at rest on a floor at height 0 its centre is at 0.325.
  GameObject* ball(Vec3 at, int layer = Layers::kBall) {
    GameObject* b = GameObject::create("ball");
    b->setTag("BALL");
    b->setLayer(layer);
    b->transform().setPosition(at);
    b->transform().setLocalScale(Vec3(0.65f));
    b->addComponent<host::SphereCollider>();
    // Continuous detection keeps a fast ball from passing through thin colliders between two steps
    // of 0.02 s.
    b->addComponent<host::Rigidbody>()->setCollisionDetection(host::CollisionDetection::Continuous);
    return b;
  }
  // Steps the physics alone, without engine.frame(): 60 steps are 1.2 s. Anything that normally
  // waits for a frame, such as a hole's init(), has to be called by hand.
  void steps(int n) {
    for (int i = 0; i < n; ++i) engine.module<host::PhysicsWorld>().step(0.02f);
  }
  host::Engine engine;
};

// Gives null when there is no such child, which lets callers ask for parts that only some kinds
// have, such as the water.
GameObject* childNamed(GameObject* o, const std::string& name) {
  host::Transform* t = o->transform().find(name);
  return t ? &t->gameObject() : nullptr;
}

// A fingerprint of all the geometry of a piece, to tell kinds apart.
std::string geometryOf(GameObject* o) {
  std::string sig;
  for (auto* f : o->getComponentsInChildren<host::MeshFilter>(true)) {
    const auto& m = *f->mesh();
    // The weights differ per axis so that swapped axes give another sum: a vertex at (1, 0, 0)
    // adds 1.3, one at (0, 0, 1) adds 3.7. The x * z term changes sign under a mirroring that the
    // squares would miss.
    double sum = 0;
    for (const Vec3& v : m.vertices)
      sum += v.x * v.x * 1.3 + v.y * 7.1 + v.z * v.z * 3.7 + v.x * v.z;
    // Rounding to thousandths keeps tiny float differences out of the fingerprint.
    sig += std::to_string(m.vertices.size()) + ":" + std::to_string(std::lround(sum * 1000)) + ";";
    if (auto* r = f->gameObject().getComponent<host::MeshRenderer>())
      if (r->sharedMaterial()) sig += r->sharedMaterial()->name;
  }
  for (auto* c : o->getComponentsInChildren<host::Collider>(true)) sig += c->gameObject().tag();
  for (auto* c : o->getComponentsInChildren<host::BoxCollider>(true)) {
    // Box sizes and centres are added because two kinds may look alike and differ only in their
    // volumes.
    const Vec3 s = c->size(), p = c->center();
    sig += "b" + std::to_string(std::lround((s.x + 2 * s.y + 3 * s.z + p.x + p.y + p.z) * 1000));
  }
  return sig;
}

TEST_F(PieceKitTest, EveryKindBuildsWithWhatItsBehaviourNeeds) {
  std::set<std::string> geometries;
  // Walks the codes from 0 and casts each to BlockType, so the enum must stay without gaps for
  // this to reach real kinds.
  for (int code = 0; code < kBlockTypeCount; ++code) {
    const auto k = static_cast<BlockType>(code);
    const std::string name(blockTypeName(k));
    SCOPED_TRACE(name);
    GameObject* o = make(blockTemplateName(k));
    ASSERT_NE(o, nullptr);
    auto* b = o->getComponent<Block>();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->_type, k);
    // insert() reports false in second when an earlier kind already left the same fingerprint.
    EXPECT_TRUE(geometries.insert(geometryOf(o)).second) << "a distinct piece";

    if (o->compareTag("TILE") || o->compareTag("HOLE")) {
      EXPECT_EQ(isHoleKind(k), o->compareTag("HOLE"));
      EXPECT_EQ(o->layer(), Layers::kFloor);
      EXPECT_TRUE(kFloorRayLayers.count(o->layer()));
      auto* floorCollider = o->getComponent<host::MeshCollider>();
      ASSERT_NE(floorCollider, nullptr) << "floor rays find the piece itself";
      const auto& m = *floorCollider->sharedMesh();
      Vec3 mn, mx;
      m.bounds(mn, mx);
      // The floor mesh runs past the tile's half size by the apron. One side on each axis is
      // checked, +x and -z.
      EXPECT_NEAR(mx.x, PieceSize::kHalf + PieceSize::kPrivateApron, 1e-4f);
      EXPECT_NEAR(mn.z, -PieceSize::kHalf - PieceSize::kPrivateApron, 1e-4f);
      // Hole kinds are left out, since the check asks every triangle of the first submesh to face
      // up.
      if (!isHoleKind(k))
        for (std::size_t i = 0; i + 2 < m.submeshes[0].size(); i += 3) {
          const Vec3 a = m.vertices[m.submeshes[0][i]], c1 = m.vertices[m.submeshes[0][i + 1]],
                     c2 = m.vertices[m.submeshes[0][i + 2]];
          // The cross product's y is the winding test: edges (0, 0, 1) and (1, 0, 0) give y = 1,
          // the reverse order -1. A triangle without area gives 0 and fails too.
          ASSERT_GT(glm::cross(c1 - a, c2 - a).y, 0) << "floors face up, triangle " << i / 3;
        }
      GameObject* priv = make(ballTileTemplateName(k));
      ASSERT_NE(priv, nullptr);
      EXPECT_EQ(priv->getComponent<Block>()->_type, k) << "names the kind it copies";
      EXPECT_NE(priv->getComponent<host::MeshCollider>(), nullptr);
      host::destroyImmediate(priv);
    }

    if (isHoleKind(k)) {
      auto* hc = o->getComponent<HoleControl>();
      ASSERT_NE(hc, nullptr);
      for (auto& part : hc->_holes) EXPECT_TRUE(part);
      EXPECT_TRUE(hc->_goalEffect);
      ASSERT_TRUE(hc->_holeForceGoalSize);
      GameObject* force = hc->_holeForceGoalSize.get();
      EXPECT_TRUE(force->compareTag("FORCED_GOAL"));
      EXPECT_NE(force->getComponent<ForceGoal>(), nullptr);
      EXPECT_TRUE(force->getComponent<host::SphereCollider>()->isTrigger());
      GameObject* goal = childNamed(o, "Goal");
      ASSERT_NE(goal, nullptr);
      EXPECT_TRUE(goal->compareTag("GOAL"));
      EXPECT_TRUE(goal->getComponent<host::BoxCollider>()->isTrigger());
      GameObject* flag = childNamed(o, "Flag");
      ASSERT_NE(flag, nullptr);
      EXPECT_TRUE(flag->compareTag("HOLE"));
      EXPECT_EQ(flag->getComponent<Block>(), nullptr) << "the wall test passes the flag";
      GameObject* privTile = make(ballTileTemplateName(k));
      // The hole exists twice: HoleControl on the course piece and HoleCollisionControl on the
      // private copy. The private one's parts need mesh colliders because balls roll on that copy.
      auto* priv = privTile->getComponent<HoleCollisionControl>();
      ASSERT_NE(priv, nullptr);
      for (auto& part : priv->_holes) {
        ASSERT_TRUE(part);
        EXPECT_NE(part->getComponent<host::MeshCollider>(), nullptr) << "collision parts";
      }
      host::destroyImmediate(privTile);
    }

    if (isMovingKind(k)) {
      ASSERT_TRUE(b->_currentTarget);
      auto* rb = b->_currentTarget->getComponent<host::Rigidbody>();
      ASSERT_NE(rb, nullptr);
      // Moving pieces have kinematic bodies, which move only as told; the spinning one is the
      // exception and is left to the physics.
      EXPECT_EQ(rb->isKinematic(), k != BlockType::MObject_Spin);
    }

    for (auto* a : o->getComponentsInChildren<AlphaBlock>(true))
      EXPECT_TRUE(kRayOneLayers.count(a->gameObject().layer())) << "fadeable pieces meet ray 1";

    if (auto pondPart = childNamed(o, "Water")) {
      EXPECT_TRUE(pondPart->compareTag("WATER"));
      EXPECT_NE(pondPart->getComponent<CWaterTile>(), nullptr);
      EXPECT_TRUE(pondPart->getComponent<host::MeshCollider>()->convex());
      bool trigger = false;
      // The water may carry several colliders, and one trigger among them is enough.
      for (auto* c : pondPart->getComponents<host::Collider>()) trigger = trigger || c->isTrigger();
      EXPECT_TRUE(trigger);
    }
    host::destroyImmediate(o);
  }
}

TEST_F(PieceKitTest, SurfaceKindsCarryTheirVolumes) {
  struct Case {
    BlockType kind;
    const char* tag;
    float footprint;
  } cases[] = {
      {BlockType::Range_Bunker1, "BUNKER", 3}, {BlockType::Range_Bunker2, "BUNKER", 6},
      {BlockType::Range_Bunker3, "BUNKER", 9}, {BlockType::Range_Ice1, "ICE", 3},
      {BlockType::Range_Ice2, "ICE", 6},       {BlockType::Range_Ice3, "ICE", 9},
  };
  for (const Case& c : cases) {
    GameObject* o = make(blockTemplateName(c.kind));
    GameObject* zone = childNamed(o, "Zone");
    ASSERT_NE(zone, nullptr);
    EXPECT_TRUE(zone->compareTag(c.tag));
    auto* box = zone->getComponent<host::BoxCollider>();
    EXPECT_TRUE(box->isTrigger());
    // Only the ground area is compared, width and depth; the height of the volume is left open.
    EXPECT_FLOAT_EQ(box->size().x, c.footprint);
    EXPECT_FLOAT_EQ(box->size().z, c.footprint);
  }
  // The speed-up volume's up axis points along the strip: the push direction.
  GameObject* speed = make(blockTemplateName(BlockType::Range_SpeedUp));
  // A quarter turn about y carries +z to +x, so the strip's push must turn with the piece. The y
  // of 0 checked below shows that the zone's up axis lies flat.
  speed->transform().setEulerAngles(Vec3(0, 90, 0));
  GameObject* zone = childNamed(speed, "Zone");
  EXPECT_TRUE(zone->compareTag("SPEED_UP"));
  const Vec3 up = zone->transform().up();
  EXPECT_NEAR(up.x, 1, 1e-4f);
  EXPECT_NEAR(up.y, 0, 1e-4f);
}

// Sets two private floors side by side, the player's at x = 0 and the opponent's at x = 6, and
// puts a ball of each side over both. Only the matching pairs may hold.
TEST_F(PieceKitTest, BallsRollOnTheirPrivateFloorsOnly) {
  setupLayerCollisionMatrix();
  make(blockTemplateName(BlockType::Tile));  // the course's floor piece: rays only
  GameObject* mine = make(ballTileTemplateName(BlockType::Tile));
  mine->setLayer(Layers::kPrivatePlayer);
  GameObject* theirs = make(ballTileTemplateName(BlockType::Tile));
  theirs->transform().setPosition(Vec3(6, 0, 0));
  theirs->setLayer(Layers::kPrivateOpponent);
  GameObject* b1 = ball(Vec3(0, 0.4f, 0), Layers::kBall);
  GameObject* b2 = ball(Vec3(6, 0.4f, 0), Layers::kBall);  // over the opponent's floor
  GameObject* b3 = ball(Vec3(6, 0.4f, 0), Layers::kOpponentBall);
  GameObject* b4 = ball(Vec3(0, 1.5f, 0), Layers::kOpponentBall);  // over the player's floor
  // 1.2 s is enough for a held ball to settle and for an unheld one to fall below -1.
  steps(60);
  EXPECT_NEAR(b1->transform().position().y, 0.325f, 0.01f);
  EXPECT_LT(b2->transform().position().y, -1);
  EXPECT_NEAR(b3->transform().position().y, 0.325f, 0.01f);
  EXPECT_LT(b4->transform().position().y, -1) << "and through the other ball's floor and ball";
  // The course floor is still there for the floor ray.
  host::RaycastHit hit;
  // The first ball rests right under this ray, so it is the layer mask that lets the ray reach the
  // tile. The layers are those in kFloorRayLayers.
  ASSERT_TRUE(host::Physics::raycast(Vec3(0, 2, 0), Vec3(0, -1, 0), &hit, host::Physics::kInfinity,
                                     (1 << 11) | (1 << 15) | (1 << 17) | (1 << 20)));
  EXPECT_TRUE(hit.collider->gameObject().compareTag("TILE"));
  EXPECT_NE(hit.collider->gameObject().getComponent<Block>(), nullptr);
}

TEST_F(PieceKitTest, WallsStopBallsAndFacesForTheWallRays) {
  setupLayerCollisionMatrix();
  make(blockTemplateName(BlockType::Wall_1));  // stands on the left edge
  make(ballTileTemplateName(BlockType::Tile))->setLayer(Layers::kPrivatePlayer);
  GameObject* b = ball(Vec3(0, 0.33f, 0));
  // Unstopped, the ball would travel 4.8 in the 40 steps, far past the wall's face at -1.3.
  b->getComponent<host::Rigidbody>()->setVelocity(Vec3(-6, 0, 0));
  steps(40);
  // The centre must stay about a radius from the face; 0.3 instead of 0.325 leaves a little slack
  // for the contact.
  EXPECT_GT(b->transform().position().x, -1.3f + 0.3f);
  host::RaycastHit hit;
  ASSERT_TRUE(host::Physics::raycast(Vec3(0, 0.3f, 0), Vec3(-1, 0, 0), &hit,
                                     host::Physics::kInfinity, (1 << 11) | (1 << 14)));
  EXPECT_NEAR(hit.point.x, -1.3f, 1e-3f);
  EXPECT_TRUE(hit.collider->gameObject().compareTag("FORCED_TURN"));
}

TEST_F(PieceKitTest, HoleSizePartsWidenTheCupOnce) {
  setupLayerCollisionMatrix();
  GameObject* course = make(blockTemplateName(BlockType::Hole));
  auto* hc = course->getComponent<HoleControl>();
  // Called by hand because this test steps only the physics and runs no frame.
  hc->init();
  EXPECT_FALSE(hc->_holes[0]->activeSelf());
  EXPECT_TRUE(hc->_holes[1]->activeSelf());
  EXPECT_TRUE(hc->_holes[2]->activeSelf());
  auto* hcc = make(ballTileTemplateName(BlockType::Hole))->getComponent<HoleCollisionControl>();
  // The layer given here must reach the size parts as well as the tile, or the ball would fall
  // through the ring meant to hold it.
  hcc->init(Layers::kPrivatePlayer);
  EXPECT_EQ(hcc->gameObject().layer(), Layers::kPrivatePlayer);
  EXPECT_EQ(hcc->_holes[2]->layer(), Layers::kPrivatePlayer);
  // A ball resting between the normal opening (0.5) and the wide one (0.65).
  GameObject* b = ball(Vec3(0.56f, 0.33f, 0));
  steps(60);
  EXPECT_NEAR(b->transform().position().y, 0.325f, 0.01f) << "held by the middle ring";
  // The collision copy and the course piece are widened separately. This call opens the way for
  // the ball; the next changes the course piece's parts and its forced-goal volume.
  EXPECT_TRUE(hcc->setHoleSizeUp());
  EXPECT_TRUE(hc->setHoleSizeUp());
  EXPECT_NEAR(hc->_holeForceGoalSize->transform().localScale().x, 1.1f, 1e-5f);
  // Three seconds, since the ball starts at rest near the rim and has to tip in by itself.
  steps(150);
  EXPECT_LT(b->transform().position().y, -0.3f) << "dropped into the cup";
  EXPECT_FALSE(hcc->setHoleSizeUp()) << "once per set-up";
  EXPECT_FALSE(hc->setHoleSizeUp());
  hc->init();
  EXPECT_TRUE(hc->_holes[1]->activeSelf());
  EXPECT_FLOAT_EQ(hc->_holeForceGoalSize->transform().localScale().x, 1.0f);
  hc->setHoleSize(5, false);  // ignored
  // A direct call can switch off part 2, which setHoleSizeUp() leaves on.
  hc->setHoleSize(2, false);
  EXPECT_FALSE(hc->_holes[2]->activeSelf());
}

// Notes the tag of each trigger volume its object enters, in order of entry.
class GoalLog : public host::Component {
 public:
  std::vector<std::string> tags;
  void onTriggerEnter(host::Collider& o) override { tags.push_back(o.gameObject().tag()); }
};

TEST_F(PieceKitTest, BallDroppingIntoEachHoleKindReachesItsGoalVolume) {
  for (BlockType k : {BlockType::Hole, BlockType::Hole_Down2, BlockType::Hole_Up3}) {
    // A separate engine per kind keeps one hole's pieces away from the next. ball() names no
    // engine, so this relies on GameObject::create using the one made last.
    host::Engine e;
    registerPieceKit(e);
    registerBallTemplates(e.resources());
    setupLayerCollisionMatrix();
    e.resources().instantiate(blockTemplateName(k));
    auto* priv =
        e.resources().instantiate(ballTileTemplateName(k))->getComponent<HoleCollisionControl>();
    priv->init(Layers::kPrivatePlayer);
    // Dropped from above and slightly off centre, so the fall does not depend on perfect aim.
    GameObject* b = ball(Vec3(0, 1.2f, 0.02f));
    auto* log = b->addComponent<GoalLog>();
    for (int i = 0; i < 100; ++i) e.module<host::PhysicsWorld>().step(0.02f);
    EXPECT_NE(std::find(log->tags.begin(), log->tags.end(), "GOAL"), log->tags.end())
        << blockTypeName(k);
    EXPECT_NE(std::find(log->tags.begin(), log->tags.end(), "FORCED_GOAL"), log->tags.end())
        << blockTypeName(k);
  }
}

TEST_F(PieceKitTest, PrivateFloorsForEveryPieceTaggedTileOrHole) {
  std::vector<BlockType> tagged;
  for (int code = 0; code < kBlockTypeCount; ++code) {
    GameObject* o = make(blockTemplateName(static_cast<BlockType>(code)));
    if (o->compareTag("TILE") || o->compareTag("HOLE"))
      tagged.push_back(static_cast<BlockType>(code));
    host::destroyImmediate(o);
  }
  EXPECT_EQ(tagged.size(), 21u);  // 14 floors and 7 holes
  // Comparing the lists, not just their sizes, also fixes the order: ascending type codes.
  EXPECT_EQ(privateFloorKinds(engine.resources()), tagged);
}

}  // namespace
