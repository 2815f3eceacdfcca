// The hole's size parts and forced-goal volume, the forced-goal pull, the water collider switch,
// and the hole-in-one rings: scores, grow-in, shrink-away and fireworks.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "host/camera.h"
#include "host/engine.h"
#include "host/physics/physics.h"
#include "physics/ball_templates.h"
#include "physics/cball.h"
#include "physics/hole_control.h"
#include "physics/hole_in_won.h"

namespace {

using namespace skyputt;
using host::GameObject;
using host::Vec3;

// Shared ground for the hole tests. GoogleTest builds a new fixture object for each test, so the
// engine member, its templates and its physics world start fresh every time; only the static
// ForceGoal hooks outlive a test.
class HoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The returned reference is dropped: the call is there to ask for the physics module before
    // the templates and ball layers are set up.
    world();
    registerBallTemplates(engine.resources());
    registerHoleInWonTemplate(engine.resources());
    setupBallLayers();
  }
  // The hooks are static and the pull test fills them with lambdas that capture its locals by
  // reference. Left in place, they would refer to dead variables once that test returns.
  void TearDown() override { ForceGoal::controllerHooks = {}; }
  host::PhysicsWorld& world() { return engine.module<host::PhysicsWorld>(); }
  CBall* makeBall(Vec3 pos) {
    GameObject* o = engine.resources().instantiate(kBallTemplate);
    CBall* b = o->getComponent<CBall>();
    b->setPosition(pos);
    return b;
  }
  host::Engine engine;
};

// Gives one character per size part, part 0 first: "011" means part 0 is off and parts 1 and 2 are
// on. The references are followed unchecked, so all three must be set.
std::string parts(const std::array<host::Ref<GameObject>, 3>& holes) {
  std::string s;
  for (auto& h : holes) s += h->activeSelf() ? '1' : '0';
  return s;
}

TEST_F(HoleTest, HoleSizesUpOncePerSetUp) {
  GameObject* hole = GameObject::create("hole");
  auto* hc = hole->addComponent<HoleControl>();
  for (int i = 0; i < 3; ++i)
    hc->_holes[static_cast<std::size_t>(i)] = GameObject::create("p", &hole->transform());
  GameObject* vol = GameObject::create("forced", &hole->transform());
  hc->_holeForceGoalSize = vol;
  auto* fx = GameObject::create("fx", &hole->transform())->addComponent<host::ParticleSystem>();
  hc->_goalEffect = fx;
  engine.frame();  // the first frame runs init()
  EXPECT_EQ(parts(hc->_holes), "011");

  // Part 0 is already off after init(), so this call takes part 1 away, "011" to "001", and grows
  // the volume from 1 to 1.1.
  EXPECT_TRUE(hc->setHoleSizeUp());
  EXPECT_EQ(parts(hc->_holes), "001");
  EXPECT_NEAR(vol->transform().localScale().x, 1.1f, 1e-5f);
  EXPECT_FALSE(hc->setHoleSizeUp()) << "ring 2 never goes off";
  EXPECT_EQ(parts(hc->_holes), "001");
  EXPECT_NEAR(vol->transform().localScale().x, 1.1f, 1e-5f) << "no growth on failure";

  hc->setHoleSize(3, false);  // outside the parts: nothing
  hc->setHoleSize(-1, false);
  // Switching part 0 back on gives the next setHoleSizeUp() something to remove; after the failure
  // above nothing removable was left.
  hc->setHoleSize(0, true);
  EXPECT_EQ(parts(hc->_holes), "101");
  EXPECT_TRUE(hc->setHoleSizeUp()) << "ring 0 goes first when on";
  EXPECT_EQ(parts(hc->_holes), "001");

  hc->playGoalEffect();
  EXPECT_TRUE(fx->isPlaying());
  // init() must undo everything done so far: the part pattern, the grown volume and the playing
  // effect.
  hc->init();
  EXPECT_EQ(parts(hc->_holes), "011");
  EXPECT_EQ(vol->transform().localScale(), Vec3(1));
  EXPECT_FALSE(fx->isPlaying());
  const auto& played = engine.nullAudio().played();
  ASSERT_FALSE(played.empty());
  // The last clip on record is the one from playGoalEffect(), so the init() after it added no
  // sound of its own.
  EXPECT_EQ(played.back().clip, "holein");
  EXPECT_FLOAT_EQ(played.back().volume, 1.0f);
}

TEST_F(HoleTest, LightFacesTheCameraLevel) {
  GameObject* base = GameObject::create("course");
  GameObject* hole = GameObject::create("hole", &base->transform());
  // The hole is turned while its parent is not, so the light's new parent has a different rotation
  // from its old one.
  hole->transform().setEulerAngles(Vec3(0, 40, 0));
  auto* hc = hole->addComponent<HoleControl>();
  GameObject* light = GameObject::create("light", &hole->transform());
  hc->_holeLightEffect = light;
  GameObject* cam = GameObject::create("Main Camera");
  cam->setTag("MainCamera");
  cam->addComponent<host::Camera>();
  // Seen from the light at the origin the camera lies along (10, 30, 10). With the height dropped
  // that is (10, 0, 10), whose unit vector has x and z of sqrt(0.5), about 0.707.
  cam->transform().setPosition(Vec3(10, 30, 10));
  engine.runFrames(2);
  EXPECT_EQ(light->transform().parent(), &base->transform()) << "no longer turns with the hole";
  const Vec3 f = light->transform().forward();
  EXPECT_NEAR(f.y, 0, 1e-4f);
  EXPECT_NEAR(f.x, std::sqrt(0.5f), 1e-3f);
  EXPECT_NEAR(f.z, std::sqrt(0.5f), 1e-3f);
  // Without a light the per-frame work does nothing.
  hc->_holeLightEffect = nullptr;
  engine.frame();
}

// Calls onTriggerEnter() by hand, so that each speed is judged at a known place without depending
// on when the physics reports the contact.
TEST_F(HoleTest, ForcedGoalPullsSlowBallsOnly) {
  GameObject* vol = GameObject::create("forced");
  vol->transform().setPosition(Vec3(0, 0, 0));
  auto* fg = vol->addComponent<ForceGoal>();
  bool goalState = false;
  int noAlpha = 0;
  ForceGoal::controllerHooks.isGoalState = [&] { return goalState; };
  ForceGoal::controllerHooks.setNoAlpha = [&] { ++noAlpha; };
  CBall* ball = makeBall(Vec3(3, 0, 4));
  // Without gravity the velocity has no fall mixed in, and the wanted value can be computed
  // exactly.
  ball->_rg()->setUseGravity(false);
  engine.frame();
  auto* col = ball->getComponent<host::SphereCollider>();
  // The ball is 5 from the centre, so the direction is (-0.6, 0, -0.8) and the pull of 5 adds (-3,
  // 0, -4).
  const Vec3 towards = glm::normalize(Vec3(-3, 0, -4));
  struct Case {
    float speed;
    bool goal;
    bool pulled;
  };
  // Speed 29 becomes 14.5 - 3 = 11.5 along x and -4 along z. Exactly 30 is already too fast, a
  // slow ball is left alone in the goal state, and a resting ball is still pulled.
  for (const Case& c : {Case{29, false, true}, Case{30, false, false}, Case{31, false, false},
                        Case{5, true, false}, Case{0, false, true}}) {
    ball->setPosition(Vec3(3, 0, 4));
    world().step(0.02f);
    goalState = c.goal;
    noAlpha = 0;
    const Vec3 v(c.speed, 0, 0);
    // Set after the step, so the step cannot change the speed that the trigger call reads.
    ball->_rg()->setVelocity(v);
    fg->onTriggerEnter(*col);
    const Vec3 want = c.pulled ? v * 0.5f + towards * 5.0f : v;
    const Vec3 got = ball->getVelocity();
    EXPECT_NEAR(got.x, want.x, 1e-3f) << c.speed;
    EXPECT_NEAR(got.z, want.z, 1e-3f) << c.speed;
    EXPECT_EQ(noAlpha, c.pulled ? 1 : 0) << c.speed;
  }
  // Something that is not a ball: nothing.
  noAlpha = 0;
  GameObject* other = GameObject::create("crate");
  auto* oc = other->addComponent<host::BoxCollider>();
  fg->onTriggerEnter(*oc);
  EXPECT_EQ(noAlpha, 0);
}

// The same pull, this time set off by the physics world reporting a real trigger contact.
TEST_F(HoleTest, ForcedGoalPullOnEnteringTheVolume) {
  GameObject* vol = GameObject::create("forced");
  vol->transform().setPosition(Vec3(0, 0, 0));
  auto* s = vol->addComponent<host::SphereCollider>();
  s->setRadius(1);
  s->setTrigger(true);
  vol->addComponent<ForceGoal>();
  // Starts 1.5 from the centre, outside the radius of 1. At speed 4 it moves 0.08 a step, so the
  // 20 steps allowed below would cover 1.6, enough to get in.
  CBall* ball = makeBall(Vec3(-1.5f, 0, 0));
  ball->_rg()->setUseGravity(false);
  engine.frame();
  ball->_rg()->setVelocity(Vec3(4, 0, 0));
  float vx = 4;
  // Stops at the first step that changes the speed. The exact comparison works because, with
  // gravity off, only the pull is expected to alter it.
  for (int i = 0; i < 20 && vx == 4; ++i) {
    world().step(0.02f);
    vx = ball->getVelocity().x;
  }
  EXPECT_NEAR(vx, 2 + 5, 1e-3f) << "half the speed plus 5 towards the centre";
  // Staying inside pulls no more.
  world().step(0.02f);
  EXPECT_NEAR(ball->getVelocity().x, 7, 1e-3f);
}

TEST_F(HoleTest, WaterColliderTurnsConcaveWhileABallIsIn) {
  GameObject* water = GameObject::create("water");
  auto* mesh = water->addComponent<host::MeshCollider>();
  mesh->setConvex(true);
  water->addComponent<CWaterTile>();
  auto* w = water->getComponent<CWaterTile>();
  GameObject* ballObj = GameObject::create("b");
  // This object has the tag and a collider but no CBall, so the water must recognise a ball
  // without that component.
  ballObj->setTag("BALL");
  auto* bc = ballObj->addComponent<host::SphereCollider>();
  GameObject* crate = GameObject::create("c");
  auto* cc = crate->addComponent<host::BoxCollider>();
  w->onTriggerEnter(*cc);
  EXPECT_TRUE(mesh->convex()) << "only balls";
  w->onTriggerEnter(*bc);
  EXPECT_FALSE(mesh->convex());
  w->onTriggerExit(*bc);
  EXPECT_TRUE(mesh->convex());
}

// ---- hole-in-one rings
// ----------------------------------------------------------------------------

class RingTest : public HoleTest {
 protected:
  // Returns a ring set whose grow-in has just been started by init(), so frames counted by the
  // callers begin here. The set is made active first, because init() starts no grow-in on an
  // inactive one.
  HoleInWonLight* makeRings() {
    GameObject* o = engine.resources().instantiate("Prefab/HoleInWon");
    auto* l = o->getComponent<HoleInWonLight>();
    l->setLightActive(true);
    l->init();
    o->transform().setPosition(Vec3(0, 5.08f, 0));
    return l;
  }
};

TEST_F(RingTest, GrowsInOverASecond) {
  HoleInWonLight* l = makeRings();
  engine.runFrames(30);
  const Vec3 half = l->transform().localScale();
  // 30 frames of 1/60 s are half of the one-second grow-in. The tolerance of 0.03 leaves room for
  // a little under two frames, and the height stays at 0.1 throughout.
  EXPECT_NEAR(half.x, 0.5f, 0.03f);
  EXPECT_FLOAT_EQ(half.y, 0.1f);
  engine.runFrames(40);
  EXPECT_EQ(l->transform().localScale(), Vec3(1, 0.1f, 1));
  EXPECT_EQ(l->runningSequenceCount(), 0);
}

TEST_F(RingTest, ScoreByTheInnermostRingHoldingTheBall) {
  struct Case {
    float distance;  // from the hole's centre
    int score;
    float groundSize;
  };
  const float r[4] = {kHoleInWonRingRadii[0], kHoleInWonRingRadii[1], kHoleInWonRingRadii[2],
                      kHoleInWonRingRadii[3]};
  // The distances lie midway between neighbouring radii, clear of the edges. The ground size rises
  // by 10 for each ring further out; the -1 in the miss case is not compared with anything.
  const Case cases[] = {{0.5f, 4, 15},
                        {(r[0] + r[1]) / 2, 3, 25},
                        {(r[1] + r[2]) / 2, 2, 35},
                        {(r[2] + r[3]) / 2, 1, 45},
                        {r[3] + 1.5f, 0, -1}};
  for (const Case& c : cases) {
    HoleInWonLight* l = makeRings();
    // 70 frames outlast the grow-in, so the rings have full size and no sequence of their own is
    // left to disturb the counts below.
    engine.runFrames(70);
    CBall* ball = makeBall(Vec3(c.distance, 0.325f, 0));
    ball->_rg()->setUseGravity(false);
    // The rings learn of the ball through physics contacts, so a few frames must pass before the
    // score is asked for.
    engine.runFrames(3);
    const float before = l->_particleGroundRotation->startSize;
    EXPECT_EQ(l->checkScore(), c.score) << c.distance;
    if (c.score == 0) {
      EXPECT_FALSE(l->_particleGroundRotation->isPlaying());
      EXPECT_FLOAT_EQ(l->_particleGroundRotation->startSize, before);
      EXPECT_EQ(l->runningSequenceCount(), 0) << "no fireworks";
      for (auto& ring : l->_lights) EXPECT_EQ(ring->runningSequenceCount(), 0);
    } else {
      EXPECT_TRUE(l->_particleGroundRotation->isPlaying());
      EXPECT_FLOAT_EQ(l->_particleGroundRotation->startSize, c.groundSize);
      // Scores count down as the ring index goes up: score 4 is ring 0 and score 1 is ring 3.
      const int hit = 4 - c.score;
      for (int i = 0; i < 4; ++i)
        EXPECT_EQ(l->_lights[static_cast<std::size_t>(i)]->runningSequenceCount() > 0, i != hit)
            << "the others shrink away";
    }
    // Both go before the next case, or the old ball could still be found by the new rings.
    host::destroyImmediate(&ball->gameObject());
    host::destroyImmediate(&l->gameObject());
    engine.frame();
  }
}

TEST_F(RingTest, ARingLeftBeforeScoringCountsAsNotHit) {
  HoleInWonLight* l = makeRings();
  engine.runFrames(70);
  CBall* ball = makeBall(Vec3(0.5f, 0.325f, 0));
  ball->_rg()->setUseGravity(false);
  engine.runFrames(3);
  // Moves the ball from ring 0 to between radii 1 and 2. Had the first contact been remembered,
  // the score would be 4 instead of 2.
  ball->transform().setPosition(
      Vec3((kHoleInWonRingRadii[1] + kHoleInWonRingRadii[2]) / 2, 0.325f, 0));
  engine.runFrames(3);
  EXPECT_EQ(l->checkScore(), 2);
}

TEST_F(RingTest, ShrinkAwayAndFireworks) {
  HoleInWonLight* l = makeRings();
  engine.runFrames(70);
  CBall* ball = makeBall(Vec3(0.5f, 0.325f, 0));
  ball->_rg()->setUseGravity(false);
  engine.runFrames(3);
  // Clears the record so that the firework sounds counted later all come after this score.
  engine.nullAudio().clear();
  ASSERT_EQ(l->checkScore(), 4);
  HoleInWonScore* outer = l->_lights[3].get();
  // The amount taken off grows each frame: the ring is gone within a few seconds, ever faster.
  int frames = 0;
  while (outer->transform().localScale().z > 0 && frames < 600) {
    engine.frame();
    ++frames;
  }
  EXPECT_EQ(outer->transform().localScale(), Vec3(0));
  // After n steps of 1/60 s the scale has lost n(n+1)/1200: all of it after 35 steps, the
  // first taken at once.
  EXPECT_NEAR(frames, 34, 1);
  EXPECT_EQ(outer->runningSequenceCount(), 0);
  EXPECT_EQ(l->_lights[0]->transform().localScale(), Vec3(1)) << "the ring hit stays";
  // Fireworks: after a second the rain and glow play; bursts repeat, sound for 20 only.
  EXPECT_FALSE(l->_particleStarRain->isPlaying());
  // Brings the total since scoring to 62 frames, just past the one-second delay.
  engine.runFrames(62 - frames);
  EXPECT_TRUE(l->_particleStarRain->isPlaying());
  EXPECT_TRUE(l->_particleEternal->isPlaying());
  engine.runFrames(60 * 40);
  int fireSounds = 0;
  for (auto& p : engine.nullAudio().played()) fireSounds += p.clip == "firework";
  EXPECT_EQ(fireSounds, 20);
  const Vec3 at = l->_particleFire->transform().localPosition();
  EXPECT_FLOAT_EQ(at.y, 100);
  EXPECT_LE(std::fabs(at.x), 10);
  EXPECT_LE(std::fabs(at.z), 10);
  // More particles than 20 bursts can emit shows that the bursts go on after the sound has
  // stopped.
  EXPECT_GT(l->_particleFire->emittedTotal(), 20 * l->_particleFire->burstCount);
  // A new game set-up stops them once the grow-in ends.
  l->init();
  // Past the grow-in again: a count of 0 means the endless burst sequence has really ended.
  engine.runFrames(70);
  EXPECT_EQ(l->runningSequenceCount(), 0);
  for (auto& ring : l->_lights) EXPECT_EQ(ring->transform().localScale(), Vec3(1));
}

TEST_F(RingTest, SwitchedOffSetLeavesTheRingsDark) {
  HoleInWonLight* l = makeRings();
  l->setLightActive(false);
  for (auto& ring : l->_lights) EXPECT_FALSE(ring->gameObject().activeSelf());
  l->gameObject().setActive(false);
  l->init();
  EXPECT_EQ(l->runningSequenceCount(), 0) << "no grow-in on an inactive set";
}

}  // namespace
