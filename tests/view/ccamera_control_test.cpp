// The follow camera: damped chase and look-at, the sight-line fading with its delay, restoring
// one piece per step newest first, the map type's materials, and the camera's own volume.
#include "view/ccamera_control.h"

#include <gtest/gtest.h>

#include "core/game_manager.h"
#include "host/engine.h"
#include "host/physics/physics.h"
#include "host/render/components.h"
#include "physics/alpha_block.h"

namespace {

using namespace skyputt;
using host::GameObject;
using host::Vec3;

// The camera at z = -10 and the ball at z = 0 share x = 0 and y = 1, so the sight line runs along
// z and a wall placed between them crosses it. Tests tell the six materials apart by name.
class CameraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The map type is set back to 0 here because it lives in the GameManager instance and one test
    // below changes it.
    GameManager::Instance()->_MapType = 0;
    GameObject* c = GameObject::create("Main Camera");
    c->transform().setPosition(Vec3(0, 1, -10));
    cam = c->addComponent<CCameraControl>();
    cam->_textualMaterial = host::Material::create("basic");
    cam->_iceMapMaterial = host::Material::create("ice");
    cam->_dustMapMaterial = host::Material::create("dust");
    cam->_alphaMaterial = host::Material::create("basic-alpha");
    cam->_iceAlphaMaterial = host::Material::create("ice-alpha");
    cam->_dustAlphaMaterial = host::Material::create("dust-alpha");
    ball = GameObject::create("Ball");
    ball->setTag("BALL");
    ball->setLayer(10);
    ball->addComponent<host::SphereCollider>()->setRadius(0.3f);
    ball->transform().setPosition(Vec3(0, 1, 0));
    engine.frame();
  }
  // A fadeable wall across the sight line at depth z, on layer 11.
  GameObject* wall(float z, const char* tag = "BLOCK") {
    // The wall is 4 by 4 and centred on the sight line, 0.2 thick. It gets two material slots so
    // that a test can show that fading swaps the first and leaves the second alone.
    GameObject* w = GameObject::create("Wall");
    w->setTag(tag);
    w->setLayer(11);
    w->transform().setPosition(Vec3(0, 1, z));
    w->addComponent<host::BoxCollider>()->setSize(Vec3(4, 4, 0.2f));
    w->addComponent<host::MeshRenderer>()->setSharedMaterials(
        {cam->_textualMaterial, host::Material::create("second slot")});
    w->addComponent<AlphaBlock>();
    return w;
  }
  static bool faded(GameObject* o) { return o->layer() == AlphaBlock::kFadedLayer; }
  static std::string firstMaterial(GameObject* o) {
    return o->getComponent<host::MeshRenderer>()->sharedMaterials()[0]->name;
  }
  // Calls the sight-line step directly, with no engine frames between, so the follow movement does
  // not shift the camera while a test counts steps.
  void steps(int n) {
    for (int i = 0; i < n; ++i) cam->beSeenBall();
  }
  host::Engine engine;
  CCameraControl* cam = nullptr;
  GameObject* ball = nullptr;
};

// The wall does stand in front of the ball here, so it is the missing target that keeps it solid
// and the timer at 0.
TEST_F(CameraTest, WithoutTargetNothingMovesOrFades) {
  GameObject* w = wall(-5);
  engine.frame();
  const Vec3 before = cam->transform().position();
  steps(30);
  engine.runFrames(10);
  EXPECT_EQ(cam->transform().position(), before);
  EXPECT_FALSE(faded(w));
  EXPECT_EQ(cam->alphaTime, 0);
}

// One step counts as 0.02 s. Ten steps (0.2 s) are too few and twelve (0.24 s) are enough, which
// puts the delay between the two.
TEST_F(CameraTest, AnOccluderFadesOnlyAfterTheDelayAndStaysWhileItHidesTheBall) {
  GameObject* w = wall(-5);
  engine.frame();
  cam->setChangeTarget(&ball->transform());
  steps(10);  // 0.2 s of steps: not yet
  EXPECT_FALSE(faded(w));
  steps(2);
  ASSERT_TRUE(faded(w));
  EXPECT_EQ(firstMaterial(w), "basic-alpha");
  EXPECT_EQ(w->getComponent<host::MeshRenderer>()->sharedMaterials()[1]->name, "second slot");
  EXPECT_EQ(cam->getStackAlphaBlockCount(), 1);
  // Seen through the faded piece the ball still counts as hidden.
  const float t = cam->alphaTime;
  steps(5);
  EXPECT_TRUE(faded(w));
  EXPECT_GT(cam->alphaTime, t);
  // The ball moves out of its shadow: restored, with the normal material back.
  ball->transform().setPosition(Vec3(5, 1, -8));
  // From the camera at z = -10 the sight line now ends at z = -8, short of the wall at -5. One
  // step is enough to restore it, as the delay applies to fading alone.
  steps(1);
  EXPECT_FALSE(faded(w));
  EXPECT_EQ(w->layer(), 11);
  EXPECT_EQ(firstMaterial(w), "basic");
  EXPECT_EQ(cam->alphaTime, 0);
}

TEST_F(CameraTest, SeveralFadedPiecesComeBackOnePerStepNewestFirst) {
  GameObject* a = wall(-3);
  GameObject* b = wall(-5);
  GameObject* c = wall(-7);
  engine.frame();
  cam->setChangeTarget(&ball->transform());
  // 40 steps make 0.8 s, enough for the three walls to fade whether or not they do so in the same
  // step.
  steps(40);
  ASSERT_TRUE(faded(a) && faded(b) && faded(c));
  ASSERT_EQ(cam->getStackAlphaBlockCount(), 3);
  ball->transform().setPosition(Vec3(6, 1, -9));
  // Ray 1 meets the piece nearest the camera first, so that one went on the stack first and
  // comes back last.
  steps(1);
  EXPECT_EQ(cam->getStackAlphaBlockCount(), 2);
  EXPECT_FALSE(faded(a));
  EXPECT_TRUE(faded(b) && faded(c));
  steps(1);
  EXPECT_FALSE(faded(b));
  EXPECT_TRUE(faded(c));
  steps(1);
  EXPECT_FALSE(faded(a) || faded(b) || faded(c));
  EXPECT_EQ(cam->getStackAlphaBlockCount(), 0);
}

// Map type 7 has no materials of its own and falls back to the basic pair, the same as type 0.
TEST_F(CameraTest, RestoringUsesTheMapTypesMaterial) {
  struct Case {
    int mapType;
    const char* alpha;
    const char* normal;
  } cases[] = {{0, "basic-alpha", "basic"},
               {1, "ice-alpha", "ice"},
               {2, "dust-alpha", "dust"},
               {7, "basic-alpha", "basic"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mapType);
    GameManager::Instance()->_MapType = c.mapType;
    auto* ab = wall(-5)->getComponent<AlphaBlock>();
    engine.frame();
    ab->setAlpha(true, cam->alphaMaterialForMap());
    EXPECT_EQ(firstMaterial(&ab->gameObject()), c.alpha);
    ab->setAlpha(false, cam->normalMaterialForMap());
    EXPECT_EQ(firstMaterial(&ab->gameObject()), c.normal);
    // Removed at once, because the next case puts its wall in the same place.
    host::destroyImmediate(&ab->gameObject());
  }
}

// The goal lies _dist behind the target along _dir and _height above it: (0, 6, -10). A frame
// closes _damp * dt of the gap, held at 1, so a damp of 6 closes a tenth and moves (8, 2, -3) to
// (7.2, 2.4, -3.7), while 600 lands on the goal without overshooting.
TEST_F(CameraTest, FollowEasesByDampAndAlwaysLooksJustAboveTheTarget) {
  cam->setChangeTarget(&ball->transform());
  cam->_dir = Vec3(0, 0, 1);
  cam->_dist = 10;
  cam->_height = 5;
  cam->_focusHeight = 0.5f;
  const Vec3 goal = Vec3(0, 1, 0) - Vec3(0, 0, 10) + Vec3(0, 5, 0);
  struct Case {
    float damp;
    float fraction;  // of the gap closed in one 1/60 s frame
  } cases[] = {{0, 0}, {6, 0.1f}, {60, 1}, {600, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.damp);
    cam->transform().setPosition(Vec3(8, 2, -3));
    cam->_damp = c.damp;
    const Vec3 from = cam->transform().position();
    engine.frame();
    const Vec3 want = from + (goal - from) * c.fraction;
    const Vec3 got = cam->transform().position();
    EXPECT_NEAR(got.x, want.x, 1e-3f);
    EXPECT_NEAR(got.y, want.y, 1e-3f);
    EXPECT_NEAR(got.z, want.z, 1e-3f);
    // The look direction is worked out from the position after the move, 0.5 above the ball. For
    // unit vectors a dot product of 1 means the same direction.
    const Vec3 look = glm::normalize(Vec3(0, 1.5f, 0) - got);
    const Vec3 fwd = cam->transform().forward();
    EXPECT_NEAR(glm::dot(look, fwd), 1, 1e-4f);
  }
}

// Entering a wall with a fading tag adds one to counting and leaving takes one off; the faded
// walls are restored when it reaches zero. Restoring on the first exit would turn a wall solid
// around the camera.
TEST_F(CameraTest, CameraInsideTwoWallsRestoresThemOnlyAfterLeavingBoth) {
  GameObject* a = wall(-3, "TILE");
  GameObject* b = wall(-4, "TILEHILL");
  GameObject* other = wall(-6, "OUT");  // not a fading tag
  engine.frame();
  auto* ca = a->getComponent<host::BoxCollider>();
  auto* cb = b->getComponent<host::BoxCollider>();
  cam->onTriggerEnter(*ca);
  cam->onTriggerEnter(*cb);
  cam->onTriggerEnter(*other->getComponent<host::BoxCollider>());
  // Staying inside must not count as another entry, or two exits would no longer bring the count
  // to zero.
  cam->onTriggerStay(*ca);
  EXPECT_TRUE(faded(a) && faded(b));
  EXPECT_FALSE(faded(other));
  EXPECT_EQ(cam->counting, 2);
  cam->onTriggerExit(*ca);
  EXPECT_TRUE(faded(a) && faded(b)) << "still inside the second";
  EXPECT_TRUE(cam->isCollision);
  cam->onTriggerExit(*cb);
  EXPECT_FALSE(faded(a) || faded(b));
  EXPECT_FALSE(cam->isCollision);
  EXPECT_TRUE(cam->stackTrigerBlock.empty());
  cam->onTriggerExit(*cb);  // an extra exit never drives the count below zero
  EXPECT_EQ(cam->counting, 0);
}

}  // namespace
