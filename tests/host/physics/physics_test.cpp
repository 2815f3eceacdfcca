// The physics host as the game uses it: resting bodies, force modes, trigger and collision events
// with tags and their order, the layer matrix, rays, kinematic and convex switches, continuous
// detection, smooth rolling over mesh seams and run-to-run determinism.
#include "host/physics/physics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace host;

// Seconds per physics step, fifty steps to the second. The step counts below are times in
// disguise: step(100) lets two seconds pass.
constexpr float kStep = 0.02f;

// Writes every physics event it hears as "<kind> <other object's name>".
class EventLog : public Component {
 public:
  // Trigger callbacks write here only, collision callbacks write to both lists. An empty
  // `collisions` therefore proves that no collision was heard, whatever triggers fired.
  std::vector<std::string> events;
  std::vector<Collision> collisions;
  void onTriggerEnter(Collider& o) override { events.push_back("TE " + o.gameObject().name()); }
  void onTriggerStay(Collider& o) override { events.push_back("TS " + o.gameObject().name()); }
  void onTriggerExit(Collider& o) override { events.push_back("TX " + o.gameObject().name()); }
  void onCollisionEnter(const Collision& c) override {
    events.push_back("CE " + c.gameObject->name());
    collisions.push_back(c);
  }
  void onCollisionStay(const Collision& c) override {
    events.push_back("CS " + c.gameObject->name());
    collisions.push_back(c);
  }
  void onCollisionExit(const Collision& c) override {
    events.push_back("CX " + c.gameObject->name());
    collisions.push_back(c);
  }
  // Matches the whole string, so kind and name both have to agree; each comparison adds 0 or 1.
  int count(const std::string& e) const {
    int n = 0;
    for (auto& s : events) n += s == e;
    return n;
  }
  // Events with repeated stays squeezed to one, e.g. "TE a", "TS a", "TX a".
  std::vector<std::string> distinct() const {
    // Only neighbouring repeats are dropped. With two objects in contact, "TS a", "TS b", "TS a"
    // stays three entries, so this suits logs about a single other object.
    std::vector<std::string> out;
    for (auto& s : events)
      if (out.empty() || out.back() != s) out.push_back(s);
    return out;
  }
};

// Each test gets a new fixture and with it a new engine. step() drives the world directly instead
// of through engine frames, so a test knows exactly how many physics steps have run.
class PhysicsTest : public ::testing::Test {
 protected:
  Engine engine;
  PhysicsWorld& world() { return engine.module<PhysicsWorld>(); }
  void step(int n = 1) {
    for (int i = 0; i < n; ++i) world().step(kStep);
  }

  // Makes a standing piece: a collider without a Rigidbody. `pos` is the centre of the box, so its
  // top lies at pos.y + size.y / 2. Tests that need a platform add a Rigidbody afterwards.
  GameObject* box(const std::string& name, Vec3 pos, Vec3 size, int layer = 0,
                  std::string tag = "Untagged") {
    GameObject* o = GameObject::create(name);
    o->transform().setPosition(pos);
    o->setLayer(layer);
    o->setTag(std::move(tag));
    o->addComponent<BoxCollider>()->setSize(size);
    return o;
  }
  // Centred at -0.5 and 1 high, so the top face is at y = 0 and a ball at rest on it has its
  // centre at its radius, 0.325 by default.
  GameObject* floor(int layer = 0, std::string tag = "TILE") {
    return box("floor", Vec3(0, -0.5f, 0), Vec3(40, 1, 40), layer, std::move(tag));
  }
  // Makes a dynamic ball that falls unless the test turns gravity off. It gets no material here;
  // tests that depend on friction or bounce set their own.
  GameObject* ball(Vec3 pos, float radius = 0.325f, int layer = 0) {
    GameObject* o = GameObject::create("ball");
    o->transform().setPosition(pos);
    o->setLayer(layer);
    o->setTag("BALL");
    o->addComponent<SphereCollider>()->setRadius(radius);
    o->addComponent<Rigidbody>();
    return o;
  }
};

// A flat square mesh of side `size` centred on the origin, cut into n x n cells of two
// triangles each, facing up.
MeshPtr gridMesh(float size, int n) {
  auto m = std::make_shared<Mesh>();
  m->name = "grid";
  const float h = size * 0.5f;
  // Vertices go in row by row with x running fastest, (n + 1) to a row. `at` below relies on this
  // order: with n = 12 a row holds 13, so (2, 1) is vertex 15.
  for (int z = 0; z <= n; ++z)
    for (int x = 0; x <= n; ++x)
      m->vertices.push_back(Vec3(-h + size * x / n, 0, -h + size * z / n));
  m->submeshes.emplace_back();
  auto& idx = m->submeshes.back();
  auto at = [n](int x, int z) { return static_cast<std::uint32_t>(z * (n + 1) + x); };
  for (int z = 0; z < n; ++z)
    for (int x = 0; x < n; ++x) {
      // cross(b - a, c - a) points up for (x,z), (x,z+1), (x+1,z)
      idx.insert(idx.end(), {at(x, z), at(x, z + 1), at(x + 1, z)});
      // The other half of the cell, sharing the diagonal from (x+1,z) to (x,z+1). It has to wind
      // the same way as the first: rays hit front faces only, so a flipped half would leave a hole
      // for them.
      idx.insert(idx.end(), {at(x + 1, z), at(x, z + 1), at(x + 1, z + 1)});
    }
  return m;
}

// ---- bodies ----------------------------------------------------------------------------------

TEST_F(PhysicsTest, BallFallsOntoFloorAndComesToRest) {
  floor();
  GameObject* b = ball(Vec3(0, 3, 0));
  auto* rb = b->getComponent<Rigidbody>();
  step(10);
  EXPECT_LT(b->transform().position().y, 3.0f) << "dynamic placement written back";
  // Six more seconds, enough to land, settle and fall asleep. Sleep is checked apart from speed
  // because a body can be nearly still and yet awake.
  step(300);
  EXPECT_NEAR(b->transform().position().y, 0.325f, 0.01f);
  EXPECT_LT(glm::length(rb->velocity()), 0.01f);
  EXPECT_TRUE(rb->isSleeping());
}

// Force and Impulse are divided by the mass, the other two are not; Force and Acceleration are
// scaled by the step, the other two are not. With mass 2 and step 0.02, a Force of 100 gives 100 x
// 0.02 / 2 = 1, an Acceleration of 100 gives 2, an Impulse of 4 gives 2 and a VelocityChange of 4
// gives 4.
TEST_F(PhysicsTest, ForceModesChangeVelocityAsDocumented) {
  struct Case {
    ForceMode mode;
    float mass;
    Vec3 input;
    Vec3 expected;  // velocity after one step
  } cases[] = {
      {ForceMode::Force, 2, Vec3(100, 0, 0), Vec3(100 * kStep / 2, 0, 0)},
      {ForceMode::Acceleration, 2, Vec3(100, 0, 0), Vec3(100 * kStep, 0, 0)},
      {ForceMode::Impulse, 2, Vec3(0, 0, 4), Vec3(0, 0, 2)},
      {ForceMode::VelocityChange, 2, Vec3(0, 0, 4), Vec3(0, 0, 4)},
  };
  for (const Case& c : cases) {
    GameObject* o = ball(Vec3(0, 50, 0));
    auto* rb = o->getComponent<Rigidbody>();
    // Without gravity, and with no floor in the scene, the added force is the only thing that can
    // change the velocity.
    rb->setUseGravity(false);
    rb->setMass(c.mass);
    rb->addForce(c.input, c.mode);
    step();
    const Vec3 v = rb->velocity();
    EXPECT_NEAR(v.x, c.expected.x, 1e-4f) << static_cast<int>(c.mode);
    EXPECT_NEAR(v.z, c.expected.z, 1e-4f) << static_cast<int>(c.mode);
    // A second step with no new call. If the force were kept, the first case would go from 1 to 2
    // here.
    step();
    EXPECT_NEAR(glm::length(rb->velocity() - v), 0, 1e-4f)
        << "a continuous force lasts one step only, mode " << static_cast<int>(c.mode);
    // Every case starts its ball at the same point, so the old one has to go before the next is
    // made or the two would overlap and push each other.
    destroyImmediate(o);
  }
}

TEST_F(PhysicsTest, DragAndMaxAngularVelocity) {
  GameObject* o = ball(Vec3(0, 50, 0));
  auto* rb = o->getComponent<Rigidbody>();
  rb->setUseGravity(false);
  rb->setDrag(10);
  rb->setVelocity(Vec3(6, 0, 0));
  rb->setMaxAngularVelocity(100);
  rb->setAngularVelocity(Vec3(0, 500, 0));
  EXPECT_NEAR(rb->angularVelocity().y, 100, 1e-3f) << "clamped when set";
  step();
  // Drag divides the speed by (1 + drag x step): 6 / 1.2 = 5 after one step. Multiplying by (1 -
  // drag x step) would give 4.8 and fail.
  EXPECT_NEAR(rb->velocity().x, 6.0f / (1 + 10 * kStep), 1e-3f);
  // The spin set above is still far over the new limit. No new spin is set, so the step itself has
  // to bring it down to 7.
  rb->setMaxAngularVelocity(7);
  step();
  EXPECT_LE(glm::length(rb->angularVelocity()), 7.0f + 1e-3f);
}

TEST_F(PhysicsTest, KinematicSwitchStopsAndReleases) {
  floor();
  GameObject* b = ball(Vec3(0, 5, 0));
  auto* rb = b->getComponent<Rigidbody>();
  step(20);
  const float yMoving = b->transform().position().y;
  rb->setKinematic(true);
  // Read before any step: the switch itself drops the velocity gathered in the fall.
  EXPECT_EQ(glm::length(rb->velocity()), 0.0f);
  step(20);
  EXPECT_FLOAT_EQ(b->transform().position().y, yMoving) << "kinematic bodies do not fall";
  // While kinematic, the object's transform places the body, the reverse of a dynamic body, whose
  // placement is written back to the transform.
  b->transform().setPosition(Vec3(2, 4, 0));
  step();
  EXPECT_FLOAT_EQ(b->transform().position().x, 2) << "kinematic bodies follow their object";
  // The move above covered 2 units in x within one step. None of it may linger as speed after the
  // release, so the ball falls straight down and x stays near 2.
  rb->setKinematic(false);
  step(100);
  EXPECT_NEAR(b->transform().position().y, 0.325f, 0.02f);
  EXPECT_NEAR(b->transform().position().x, 2, 0.05f);
}

// The rest height is the distance from the object's origin to the lowest point of its shape. The
// box is 0.5 high and rests at 0.25; the sphere, with its default radius and a scale of 2, rests
// at 1.
TEST_F(PhysicsTest, EveryShapeRestsAtItsSizeAboveTheFloor) {
  struct Case {
    const char* what;
    Vec3 scale;
    float restY;  // centre height at rest
    void (*add)(GameObject*);
  } cases[] = {
      {"box", Vec3(1), 0.25f,
       [](GameObject* o) { o->addComponent<BoxCollider>()->setSize(Vec3(2, 0.5f, 1)); }},
      {"scaled sphere", Vec3(2), 1.0f, [](GameObject* o) { o->addComponent<SphereCollider>(); }},
      {"capsule on its side", Vec3(1), 0.3f,
       [](GameObject* o) {
         // Lying along a horizontal axis, the capsule rests on its side at its radius, 0.3.
         // Standing upright it would rest at half its height, 1.
         auto* c = o->addComponent<CapsuleCollider>();
         c->setRadius(0.3f);
         c->setHeight(2);
         c->setDirection(0);
       }},
      {"box with centre offset", Vec3(1), 0.0f,
       [](GameObject* o) {
         // The box reaches from 0.5 - 0.5 = 0 to 1 above the origin, so the origin itself comes to
         // rest on the floor at 0. Ignoring the centre offset would give 0.5.
         auto* b = o->addComponent<BoxCollider>();
         b->setSize(Vec3(1, 1, 1));
         b->setCenter(Vec3(0, 0.5f, 0));
         o->transform().translate(Vec3(0, 0.5f, 0), Space::World);
       }},
      {"convex hull of a mesh", Vec3(1), 0.5f,
       [](GameObject* o) {
         // A pyramid with its base 0.5 below the origin and its tip 0.5 above, so it settles on
         // the base with the origin at 0.5.
         auto m = std::make_shared<Mesh>();
         m->vertices = {
             {-1, -0.5f, -1}, {1, -0.5f, -1}, {1, -0.5f, 1}, {-1, -0.5f, 1}, {0, 0.5f, 0}};
         m->submeshes = {{0, 1, 2}};
         o->addComponent<MeshCollider>()->setSharedMesh(m);  // dynamic: always the hull
       }},
  };
  for (const Case& c : cases) {
    // A new engine for each case keeps earlier shapes out of the way. GameObject::create takes no
    // engine, so the objects have to be made after this line to land in the world that is stepped
    // below.
    Engine e;
    GameObject* fl = GameObject::create("floor");
    fl->transform().setPosition(Vec3(0, -0.5f, 0));
    fl->addComponent<BoxCollider>()->setSize(Vec3(20, 1, 20));
    GameObject* o = GameObject::create(c.what);
    o->transform().setPosition(Vec3(0, 2, 0));
    o->transform().setLocalScale(c.scale);
    c.add(o);
    o->addComponent<Rigidbody>();
    for (int i = 0; i < 200; ++i) e.module<PhysicsWorld>().step(kStep);
    EXPECT_NEAR(o->transform().position().y, c.restY, 0.05f) << c.what;
  }
}

TEST_F(PhysicsTest, BallAgainstWallOnSlopeDoesNotCreep) {
  auto mat = std::make_shared<PhysicMaterial>();
  mat->dynamicFriction = 0.5f;
  mat->rollingFriction = 0.02f;
  GameObject* slope = box("slope", Vec3(0, -0.5f, 0), Vec3(10, 1, 10));
  // Pitch turns forward downwards, so 8 degrees about X lowers the +z end. The wall gets the same
  // tilt to stand square on the slope.
  slope->transform().setEulerAngles(Vec3(8, 0, 0));  // falls towards +z
  GameObject* wall = box("wall", Vec3(0, 0.5f, 3), Vec3(10, 2, 0.2f));
  wall->transform().setEulerAngles(Vec3(8, 0, 0));
  GameObject* b = ball(Vec3(0, 1.5f, 0));
  b->getComponent<SphereCollider>()->setMaterial(mat);
  // Five seconds to reach the wall. Its near face is about 0.1 before z = 3 and the ball's centre
  // stops a radius short of that, near 2.6, hence the check for more than 2.4.
  step(250);
  const Vec3 p = b->transform().position();
  EXPECT_GT(p.z, 2.4f) << "rolled down to the wall";
  // Three more seconds pressed against the wall by the slope. Even a slow creep would add up over
  // 150 steps, so the whole drift has to stay under a millimetre.
  step(150);
  EXPECT_LT(glm::length(b->transform().position() - p), 0.001f);
}

TEST_F(PhysicsTest, SleepingBallFallsWhenItsFloorGoesAway) {
  GameObject* fl = floor();
  GameObject* b = ball(Vec3(0, 0.33f, 0));
  step(200);
  // The ball has to be asleep first. An awake ball would fall anyway, and the test would say
  // nothing about waking a sleeper when its support goes.
  ASSERT_TRUE(b->getComponent<Rigidbody>()->isSleeping());
  fl->setActive(false);
  step(20);
  EXPECT_LT(b->transform().position().y, 0);
}

TEST_F(PhysicsTest, KinematicPlatformCarriesBallAndTeleportMovesDynamicBody) {
  GameObject* plat = box("plat", Vec3(0, -0.5f, 0), Vec3(6, 1, 6));
  auto* prb = plat->addComponent<Rigidbody>();
  prb->setKinematic(true);
  GameObject* b = ball(Vec3(0, 0.4f, 0));
  step(30);
  // The platform is moved before each step, 0.02 at a time, 1 unit in all. Rolling without
  // slipping carries the ball 2/7, about 0.29.
  for (int i = 0; i < 50; ++i) {
    plat->transform().translate(Vec3(0.02f, 0, 0), Space::World);
    step();
  }
  // A ball rolling without slipping on a platform that moves by d moves by 2/7 d.
  EXPECT_NEAR(b->transform().position().x, 2.0f / 7.0f, 0.03f)
      << "friction with the moving platform";
  // The platform now spans x from -2 to 4, so the ball is still above it. A move of more than a
  // unit in one step, if read as motion, would leave the ball with a large speed and off its mark.
  b->transform().setPosition(Vec3(-1, 0.4f, 0));
  step();
  EXPECT_NEAR(b->transform().position().x, -1, 0.05f) << "teleported, not swept";
}

// A moving platform moved once before each step, swinging up and down by 0.2 (a top speed of 1
// per second, never sinking faster than a falling body): the ball lying on it is carried in
// touch with it all the way, neither sinking into it nor thrown off it.
TEST_F(PhysicsTest, MovingPlatformCarriesWhatLiesOnItWithoutSinking) {
  GameObject* plat = box("plat", Vec3(0, -0.15f, 0), Vec3(3, 0.3f, 3));
  auto* prb = plat->addComponent<Rigidbody>();
  prb->setKinematic(true);
  prb->setMovingPlatform(true);
  const float r = 0.325f;
  GameObject* b = ball(Vec3(0, r + 0.01f, 0), r);
  // One second for the ball to settle from its 0.01 drop, so that the extremes below measure only
  // the swinging.
  step(50);
  // From the top of the platform to the bottom of the ball: 0 when they just touch, negative when
  // the ball has sunk in.
  auto gap = [&] {
    return b->transform().position().y - r - (plat->transform().position().y + 0.15f);
  };
  // Start values beyond the expected gaps, so the first measurement replaces both.
  float lowest = 1, highest = -1;
  for (int i = 1; i <= 150; ++i) {
    // 150 steps are 3 seconds, or 15 radians of the sine: a little over two full swings, so the
    // ball meets both turning points more than once.
    plat->transform().setPosition(Vec3(0, -0.15f + 0.2f * std::sin(5.0f * kStep * i), 0));
    step();
    lowest = std::min(lowest, gap());
    highest = std::max(highest, gap());
  }
  EXPECT_GT(lowest, -0.005f) << "sank into the platform";
  EXPECT_LT(highest, 0.005f) << "thrown off the platform";
  EXPECT_NEAR(b->transform().position().x, 0, 0.01f);
}

// ---- triggers ----------------------------------------------------------------------------------

TEST_F(PhysicsTest, TriggerEnterStayExitOnceEachOnBothSides) {
  // Both objects carry a log because each side hears the trigger under the other's name, although
  // only the zone's collider is the trigger.
  GameObject* zone = box("zone", Vec3(0, 0, 0), Vec3(2, 2, 2), 0, "ICE");
  zone->getComponent<BoxCollider>()->setTrigger(true);
  auto* zoneLog = zone->addComponent<EventLog>();
  GameObject* b = ball(Vec3(-3, 0, 0));
  auto* rb = b->getComponent<Rigidbody>();
  rb->setUseGravity(false);
  auto* ballLog = b->addComponent<EventLog>();
  rb->setVelocity(Vec3(5, 0, 0));
  step(70);  // 7 units: through the 2-unit zone and out
  // The ball goes from -3 to about 4. It leaves the zone at 1 + 0.325, so passing 3 shows that it
  // was not stopped or slowed by the trigger and that the exit is due.
  EXPECT_GT(b->transform().position().x, 3);
  EXPECT_EQ(ballLog->distinct(), (std::vector<std::string>{"TE zone", "TS zone", "TX zone"}));
  EXPECT_EQ(zoneLog->distinct(), (std::vector<std::string>{"TE ball", "TS ball", "TX ball"}));
  EXPECT_EQ(ballLog->count("TE zone"), 1);
  EXPECT_EQ(ballLog->count("TX zone"), 1);
  // (2 + 2 x 0.325) / 5 per second = 0.53 s inside, about 26 steps, one stay for each after enter
  EXPECT_NEAR(ballLog->count("TS zone"), 26, 2);
  EXPECT_TRUE(ballLog->collisions.empty()) << "a trigger never collides";
}

TEST_F(PhysicsTest, KinematicTriggerSeesStaticPiecesAndExitsWhenMovedAway) {
  // The follow camera's volume: carried by a kinematic body, meeting static course pieces.
  box("wall", Vec3(0, 0, 0), Vec3(1, 1, 1), 11, "BLOCK");
  GameObject* cam = GameObject::create("cam");
  cam->transform().setPosition(Vec3(10, 0, 0));
  cam->addComponent<SphereCollider>()->setTrigger(true);
  cam->addComponent<Rigidbody>()->setKinematic(true);
  auto* log = cam->addComponent<EventLog>();
  // Ten units apart: neither body has touched the other, so even an enter would be wrong.
  step(2);
  EXPECT_TRUE(log->events.empty());
  // The camera jumps to the wall's face at 0.5, so the volumes overlap without its having been
  // swept there. Three steps give one enter and then stays.
  cam->transform().setPosition(Vec3(0.5f, 0, 0));
  step(3);
  EXPECT_EQ(log->distinct(), (std::vector<std::string>{"TE wall", "TS wall"}));
  cam->transform().setPosition(Vec3(10, 0, 0));
  step(2);
  EXPECT_EQ(log->distinct(), (std::vector<std::string>{"TE wall", "TS wall", "TX wall"}));
  EXPECT_EQ(log->count("TX wall"), 1);
  // A static trigger against a static piece fires as well.
  GameObject* zone = box("zone", Vec3(0, 0.5f, 0), Vec3(0.5f, 0.5f, 0.5f));
  zone->getComponent<BoxCollider>()->setTrigger(true);
  auto* zlog = zone->addComponent<EventLog>();
  step();
  EXPECT_EQ(zlog->events, (std::vector<std::string>{"TE wall"}));
}

// A standing trigger among standing pieces, step after step while some of them move, change
// layer or go, and while the trigger itself moves: each step's events are those of a trigger
// tested afresh.
TEST_F(PhysicsTest, StandingTriggerFollowsStandingPiecesThatMoveChangeLayerOrGo) {
  GameObject* zone = box("zone", Vec3(0, 0, 0), Vec3(2, 2, 2));
  zone->getComponent<BoxCollider>()->setTrigger(true);
  auto* log = zone->addComponent<EventLog>();
  // The zone spans -1 to 1 on each axis, so a and c start inside and b well outside. They are made
  // in the order a, b, c, and the events within a step are expected in that order too.
  GameObject* a = box("a", Vec3(0.5f, 0, 0), Vec3(0.5f, 0.5f, 0.5f));
  GameObject* b = box("b", Vec3(5, 0, 0), Vec3(0.5f, 0.5f, 0.5f));
  GameObject* c = box("c", Vec3(-0.5f, 0, 0), Vec3(0.5f, 0.5f, 0.5f));
  struct Stage {
    const char* what;
    std::function<void()> change;
    std::vector<std::string> events;  // of the step after the change
  };
  // The stages share one scene, and each builds on what the earlier ones left, so rows cannot be
  // reordered or dropped alone. The last move onto a works because an earlier stage put a at (0,
  // 5, 0).
  const std::vector<Stage> stages = {
      {"first step", [] {}, {"TE a", "TE c"}},
      {"nothing moves", [] {}, {"TS a", "TS c"}},
      {"nothing moves again", [] {}, {"TS a", "TS c"}},
      {"b moves in",
       [&] { b->transform().setPosition(Vec3(0, 0.5f, 0)); },
       {"TS a", "TE b", "TS c"}},
      {"a moves out", [&] { a->transform().setPosition(Vec3(0, 5, 0)); }, {"TX a", "TS b", "TS c"}},
      {"c moves within", [&] { c->transform().setPosition(Vec3(-0.4f, 0, 0)); }, {"TS b", "TS c"}},
      {"b to a layer the zone ignores",
       [&] {
         // The zone is on layer 0, so the pair (0, 9) is switched off first and b then moves to 9.
         // Nothing changes place, and the exit comes from the layers alone.
         Physics::ignoreLayerCollision(0, 9);
         b->setLayer(9);
       },
       {"TX b", "TS c"}},
      {"the zone's layer now ignores c's", [&] { Physics::ignoreLayerCollision(0, 0); }, {"TX c"}},
      {"and sees it again", [&] { Physics::ignoreLayerCollision(0, 0, false); }, {"TE c"}},
      {"c goes (its exit raised at once)", [&] { destroyImmediate(c); }, {}},
      {"the zone moves onto a", [&] { zone->transform().setPosition(Vec3(0, 5, 0)); }, {"TE a"}},
      {"and stays", [] {}, {"TS a"}},
  };
  for (const Stage& st : stages) {
    SCOPED_TRACE(st.what);
    st.change();
    // Cleared after the change and before the step. What the change raises at once, such as the
    // exit when c is destroyed, is dropped, and only the step's own events are compared.
    log->events.clear();
    step();
    EXPECT_EQ(log->events, st.events);
  }
}

TEST_F(PhysicsTest, ExitRaisedAtOnceWhenColliderDisabledOrDestroyed) {
  struct Case {
    const char* what;
    void (*leave)(GameObject* zone);
  } cases[] = {
      {"collider disabled",
       [](GameObject* z) { z->getComponent<BoxCollider>()->setEnabled(false); }},
      {"object deactivated", [](GameObject* z) { z->setActive(false); }},
      {"object destroyed", [](GameObject* z) { destroyImmediate(z); }},
  };
  for (const Case& c : cases) {
    GameObject* zone = box("zone", Vec3(0, 0, 0), Vec3(2, 2, 2));
    zone->getComponent<BoxCollider>()->setTrigger(true);
    GameObject* b = ball(Vec3(0, 0, 0));
    b->getComponent<Rigidbody>()->setUseGravity(false);
    auto* log = b->addComponent<EventLog>();
    // Two steps are the least that give an enter and a stay, and show that the ball is in the zone
    // before it goes.
    step(2);
    ASSERT_EQ(log->distinct(), (std::vector<std::string>{"TE zone", "TS zone"})) << c.what;
    c.leave(zone);
    // Checked before any further step, so the exit has to come from within the call that takes the
    // zone away.
    EXPECT_EQ(log->events.back(), "TX zone") << c.what << ": exit raised at once";
    // The following steps no longer find the pair. They may neither raise the exit a second time
    // nor bring a late stay.
    step(3);
    EXPECT_EQ(log->count("TX zone"), 1) << c.what;
    EXPECT_EQ(log->events.back(), "TX zone") << c.what << ": nothing after the exit";
    destroyImmediate(b);
    // In the last case the zone is already destroyed; in the other two it is still there and would
    // be in the next case's way.
    if (!zone->isDestroyed()) destroyImmediate(zone);
  }
}

TEST_F(PhysicsTest, EventsFollowCreationOrderEveryStep) {
  std::vector<GameObject*> zones;
  // All three zones have the same place and size and hold the ball from the start, so geometry
  // gives no order and only creation can.
  for (const char* n : {"z1", "z2", "z3"}) {
    GameObject* z = box(n, Vec3(0, 0, 0), Vec3(3, 3, 3));
    z->getComponent<BoxCollider>()->setTrigger(true);
  }
  GameObject* b = ball(Vec3(0, 0, 0));
  b->getComponent<Rigidbody>()->setUseGravity(false);
  auto* log = b->addComponent<EventLog>();
  // The first step gives all the enters and the second all the stays. The list is compared whole,
  // without squeezing, so the order inside each step counts.
  step(2);
  EXPECT_EQ(log->events,
            (std::vector<std::string>{"TE z1", "TE z2", "TE z3", "TS z1", "TS z2", "TS z3"}));
}

// ---- collisions --------------------------------------------------------------------------------

TEST_F(PhysicsTest, CollisionEventsCarryTheOtherTagAndContacts) {
  GameObject* fl = floor(0, "TILE");
  auto* floorLog = fl->addComponent<EventLog>();
  GameObject* b = ball(Vec3(0, 1, 0));
  auto* log = b->addComponent<EventLog>();
  step(60);
  ASSERT_FALSE(log->collisions.empty());
  EXPECT_EQ(log->events.front(), "CE floor");
  // One enter and many stays: the contact has to hold without a gap once made, as a break would
  // log an exit and a second enter.
  EXPECT_EQ(log->count("CE floor"), 1);
  EXPECT_GT(log->count("CS floor"), 10);
  // Refers into the log's vector, so it may be used only until the next step, when another
  // collision can move the storage. It is the enter, the first event logged.
  const Collision& first = log->collisions.front();
  EXPECT_EQ(first.tag(), "TILE");
  EXPECT_EQ(first.collider, fl->getComponent<BoxCollider>());
  ASSERT_FALSE(first.contacts.empty());
  EXPECT_NEAR(first.contacts[0].normal.y, 1, 1e-3f) << "normal from the floor to the ball";
  EXPECT_NEAR(first.contacts[0].point.y, 0, 0.02f);
  EXPECT_EQ(floorLog->events.front(), "CE ball");
  EXPECT_EQ(floorLog->collisions.front().tag(), "BALL");
  // Each listener gets the normal pointing towards itself: up for the ball, down for the floor,
  // from the same contact.
  EXPECT_NEAR(floorLog->collisions.front().contacts[0].normal.y, -1, 1e-3f);
  EXPECT_EQ(floorLog->collisions.front().rigidbody, b->getComponent<Rigidbody>());
  // Lifted away (a teleport): one exit each side.
  b->transform().setPosition(Vec3(0, 5, 0));
  step();
  EXPECT_EQ(log->events.back(), "CX floor");
  EXPECT_EQ(floorLog->events.back(), "CX ball");
  // An exit still names the other object but has no contact points, so a handler must not read
  // contacts[0] there.
  EXPECT_TRUE(log->collisions.back().contacts.empty());
}

TEST_F(PhysicsTest, LayerMatrixFiltersCollisionsAndTriggers) {
  struct Case {
    bool ignoreFloor;
    bool ignoreZone;
    bool restsOnFloor;
    bool seesZone;
  } cases[] = {{false, false, true, true}, {true, false, false, true}, {false, true, true, false}};
  for (const Case& c : cases) {
    Engine e;  // a fresh world and matrix per case
    // Set as (18, 11) and read back below as (11, 18): the matrix is symmetric, and the order of
    // the layers does not matter.
    Physics::ignoreLayerCollision(18, 11, c.ignoreFloor);
    Physics::ignoreLayerCollision(18, 17, c.ignoreZone);
    EXPECT_EQ(Physics::getIgnoreLayerCollision(11, 18), c.ignoreFloor);
    box("floor", Vec3(0, -0.5f, 0), Vec3(10, 1, 10), 11);
    GameObject* zone = box("zone", Vec3(0, 0, 0), Vec3(1, 1, 1), 17);
    zone->getComponent<BoxCollider>()->setTrigger(true);
    // The ball starts 0.025 deep in the floor and already inside the zone. It is therefore pushed
    // up to rest or falls through at once, and meets the zone in either case unless the layers
    // forbid it.
    GameObject* b = ball(Vec3(0, 0.3f, 0), 0.325f, 18);
    auto* log = b->addComponent<EventLog>();
    for (int i = 0; i < 60; ++i) e.module<PhysicsWorld>().step(kStep);
    // After 1.2 seconds a ball that ignores the floor is far below 0, while one that rests is at
    // about 0.325, so the sign of y tells them apart.
    EXPECT_EQ(b->transform().position().y > 0, c.restsOnFloor);
    EXPECT_EQ(log->count("TE zone") == 1, c.seesZone);
  }
}

TEST_F(PhysicsTest, LayerChangeTakesEffectNextStep) {
  // Only the pair (10, 12) is off. The floor starts on layer 0 and carries the ball until it is
  // moved to 12.
  Physics::ignoreLayerCollision(10, 12);
  GameObject* fl = floor(0);
  GameObject* b = ball(Vec3(0, 0.33f, 0), 0.325f, 10);
  step(30);
  EXPECT_NEAR(b->transform().position().y, 0.325f, 0.01f);
  // Changes neither place nor shape. The contact that already exists has to be dropped on account
  // of the layer alone.
  fl->setLayer(12);
  step(30);
  EXPECT_LT(b->transform().position().y, 0) << "the floor moved to a layer the ball ignores";
}

// ---- rays ----------------------------------------------------------------------------------

TEST_F(PhysicsTest, RaysHonourMasksLengthAndTriggers) {
  // Each box reaches 0.5 to either side of its centre, so the ray from the origin meets `near` at
  // 4.5, `far` at 9.5 and `trig` at 1.5. The case with a limit of 4 includes both layers in its
  // mask, yet ends short of `near` and skips the trigger.
  box("near", Vec3(0, 0, 5), Vec3(1, 1, 1), 14, "WALL");
  box("far", Vec3(0, 0, 10), Vec3(1, 1, 1), 11);
  GameObject* t = box("trig", Vec3(0, 0, 2), Vec3(1, 1, 1), 11);
  t->getComponent<BoxCollider>()->setTrigger(true);
  struct Case {
    int mask;
    float maxDistance;
    QueryTriggers triggers;
    const char* expected;  // nullptr: no hit
    float distance;
  } cases[] = {
      {Physics::kAllLayers, Physics::kInfinity, QueryTriggers::Ignore, "near", 4.5f},
      {1 << 11, Physics::kInfinity, QueryTriggers::Ignore, "far", 9.5f},
      {1 << 11, Physics::kInfinity, QueryTriggers::Collide, "trig", 1.5f},
      {(1 << 11) | (1 << 14), 4.0f, QueryTriggers::Ignore, nullptr, 0},
      {1 << 20, Physics::kInfinity, QueryTriggers::Collide, nullptr, 0},
  };
  for (const Case& c : cases) {
    RaycastHit hit;
    // The direction has length 2 on purpose: the distances still come out in world units, so the
    // ray has to normalise it.
    const bool found =
        Physics::raycast(Vec3(0), Vec3(0, 0, 2), &hit, c.maxDistance, c.mask, c.triggers);
    ASSERT_EQ(found, c.expected != nullptr) << c.mask;
    if (!found) continue;
    EXPECT_EQ(hit.collider->gameObject().name(), c.expected);
    EXPECT_NEAR(hit.distance, c.distance, 1e-3f);
    EXPECT_NEAR(hit.point.z, c.distance, 1e-3f);
    EXPECT_NEAR(hit.normal.z, -1, 1e-3f);
  }
  // Hits come back nearest first. The boxes were made in the order near, far, trig, so creation
  // order would fail here.
  auto all = Physics::raycastAll(Vec3(0), Vec3(0, 0, 1), Physics::kInfinity, Physics::kAllLayers,
                                 QueryTriggers::Collide);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].collider->gameObject().name(), "trig");
  EXPECT_EQ(all[1].collider->gameObject().name(), "near");
  EXPECT_EQ(all[2].collider->gameObject().name(), "far");
  RaycastHit sh;
  // The distance is how far the sphere's centre travels: 4.5 less the radius 0.25 is 4.25. The
  // trigger at z = 2 is passed over, since by default this query does not report it.
  ASSERT_TRUE(Physics::sphereCast(Vec3(0), 0.25f, Vec3(0, 0, 1), &sh));
  EXPECT_NEAR(sh.distance, 4.25f, 0.01f);
  EXPECT_EQ(sh.collider->gameObject().name(), "near");
}

TEST_F(PhysicsTest, RaysSeeMovedObjectsAndLayerChangesAtOnce) {
  GameObject* wall = box("wall", Vec3(0, 0, 5), Vec3(1, 1, 1), 11);
  RaycastHit hit;
  ASSERT_TRUE(Physics::raycast(Vec3(0), Vec3(0, 0, 1), &hit, Physics::kInfinity, 1 << 11));
  // No step runs before the next ray, so the query itself has to take up the new placement: 8 -
  // 0.5 = 7.5. The same holds for the layer change below.
  wall->transform().setPosition(Vec3(0, 0, 8));
  ASSERT_TRUE(Physics::raycast(Vec3(0), Vec3(0, 0, 1), &hit, Physics::kInfinity, 1 << 11));
  EXPECT_NEAR(hit.distance, 7.5f, 1e-3f);
  wall->setLayer(12);  // faded
  EXPECT_FALSE(Physics::raycast(Vec3(0), Vec3(0, 0, 1), &hit, Physics::kInfinity, 1 << 11));
  EXPECT_TRUE(Physics::raycast(Vec3(0), Vec3(0, 0, 1), &hit, Physics::kInfinity, 1 << 12));
}

// A ray sees a standing wall where its placement puts it right after any move that places it:
// its own, its parent's, a new parent's or a new grandparent's (given after the wall was in the
// world and a ray had looked), with no step between and another object moving too.
TEST_F(PhysicsTest, RaysSeeWallsMovedThroughTheirAncestors) {
  struct Case {
    const char* name;
    // Gives the wall (under `parent`, at the origin) a new ancestor where wanted, in place, and
    // returns the transform to move 3 along +z.
    std::function<Transform*(GameObject& wall, GameObject& parent)> reparent;
  };
  const Case cases[] = {
      {"the wall itself", [](GameObject& w, GameObject&) { return &w.transform(); }},
      {"its parent", [](GameObject&, GameObject& p) { return &p.transform(); }},
      {"a new parent",
       [](GameObject& w, GameObject&) {
         GameObject* q = GameObject::create("new parent");
         w.transform().setParent(&q->transform());
         return &q->transform();
       }},
      {"a new grandparent",
       [](GameObject&, GameObject& p) {
         GameObject* q = GameObject::create("new grandparent");
         p.transform().setParent(&q->transform());
         return &q->transform();
       }},
  };
  GameObject* other = GameObject::create("camera");
  auto distance = [] {
    RaycastHit hit;
    // -1 stands for a miss. It cannot be taken for a real distance, so a lost wall fails the
    // comparisons below instead of passing by chance.
    if (!Physics::raycast(Vec3(0), Vec3(0, 0, 1), &hit, Physics::kInfinity, 1 << 11)) return -1.0f;
    return hit.distance;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameObject* parent = GameObject::create("parent");
    GameObject* wall = box("wall", Vec3(0, 0, 5), Vec3(1, 1, 1), 11);
    wall->transform().setParent(&parent->transform());
    // More than a check: this ray makes the world take in the wall's placement before the
    // ancestors change, so that anything remembered from it would be out of date afterwards.
    EXPECT_NEAR(distance(), 4.5f, 1e-3f);
    Transform* moved = c.reparent(*wall, *parent);
    EXPECT_NEAR(distance(), 4.5f, 1e-3f) << "a new ancestor keeps the wall in place";
    // Moves whichever transform the case chose; the wall follows by the same 3, from 5 to 8, and
    // its near face from 4.5 to 7.5.
    moved->setPosition(moved->position() + Vec3(0, 0, 3));
    other->transform().setPosition(other->transform().position() + Vec3(1, 0, 0));
    EXPECT_NEAR(distance(), 7.5f, 1e-3f);
    // A limit of 6 lies between the old face at 4.5 and the new one at 7.5, so a hit would mean
    // that the wall was still seen in its old place. The hit result is optional and is left out.
    EXPECT_FALSE(Physics::raycast(Vec3(0), Vec3(0, 0, 1), nullptr, 6.0f, 1 << 11));
    // Destroying the root takes the wall and its whole tree. In the new-parent case the old parent
    // is no longer in that tree and has to be destroyed by itself.
    host::destroyImmediate(&wall->transform().root()->gameObject());
    if (!parent->isDestroyed()) host::destroyImmediate(parent);
    step();
  }
}

TEST_F(PhysicsTest, MeshRaysHitFrontFacesOnlyAndReportTriangles) {
  GameObject* tile = GameObject::create("tile");
  tile->addComponent<MeshCollider>()->setSharedMesh(gridMesh(3, 3));
  RaycastHit hit;
  // The point (0.2, 0.2) lies inside the middle cell and off its diagonal, so the ray meets one
  // triangle clearly and not a shared edge.
  ASSERT_TRUE(Physics::raycast(Vec3(0.2f, 5, 0.2f), Vec3(0, -1, 0), &hit));
  EXPECT_NEAR(hit.distance, 5, 1e-3f);
  EXPECT_NEAR(hit.normal.y, 1, 1e-4f);
  EXPECT_GE(hit.triangleIndex, 0);
  EXPECT_FALSE(Physics::raycast(Vec3(0.2f, -5, 0.2f), Vec3(0, 1, 0), &hit))
      << "the underside of a floor is open";
}

// ---- meshes ------------------------------------------------------------------------------------

TEST_F(PhysicsTest, BallRollsAcrossMeshSeamsWithoutBumping) {
  // A 3 x 3 tile of 288 triangles; the ball rolls diagonally across many internal edges.
  GameObject* tile = GameObject::create("tile");
  tile->addComponent<MeshCollider>()->setSharedMesh(gridMesh(3, 12));
  GameObject* b = ball(Vec3(-1.2f, 0.325f, -1.0f));
  auto* rb = b->getComponent<Rigidbody>();
  rb->setMaxAngularVelocity(100);
  // Lets the ball settle on the mesh before it is sent off, so that the landing does not count as
  // a bump.
  step(10);
  rb->setVelocity(Vec3(3, 0, 2.5f));
  const Vec3 start = b->transform().position();
  float maxY = 0;
  float maxSide = 0;
  const Vec3 dir = glm::normalize(Vec3(3, 0, 2.5f));
  // Stops 0.3 before the mesh ends at 1.5, so the outer rim plays no part. At 3 per second the 2.4
  // units take about 40 steps.
  while (b->transform().position().x < 1.2f && b->transform().position().z < 1.2f) {
    step();
    const Vec3 p = b->transform().position();
    maxY = std::max(maxY, p.y);
    const Vec3 d = p - start;
    // The sideways drift: the horizontal path so far, less its part along the starting direction.
    // What is left is the distance from the ideal line.
    maxSide =
        std::max(maxSide, glm::length(Vec3(d.x, 0, d.z) - dir * glm::dot(Vec3(d.x, 0, d.z), dir)));
    // Ends the loop if the ball gets stuck on an edge and never reaches the far side.
    ASSERT_LT(world().stepCount(), 400);
  }
  EXPECT_LT(maxY - 0.325f, 0.001f) << "the ball never leaves the mesh by more than 1 mm";
  EXPECT_LT(maxSide, 0.01f) << "and keeps its line";
}

TEST_F(PhysicsTest, BallOverTheRimOfAnOpeningDropsThrough) {
  // A 3 x 3 floor of 0.25 cells with a 1 x 1 opening in the middle; the ball's centre is just
  // inside the rim, where smoothing the mesh's inner edges must not invent floor.
  MeshPtr m = gridMesh(3, 12);
  auto& idx = m->submeshes[0];
  std::vector<std::uint32_t> kept;
  for (std::size_t t = 0; t + 2 < idx.size(); t += 3) {
    const Vec3 c = (m->vertices[idx[t]] + m->vertices[idx[t + 1]] + m->vertices[idx[t + 2]]) / 3.0f;
    // Leaves out a triangle when its centroid is within the opening. The rim at 0.5 falls on a
    // grid line, -1.5 + 8 x 0.25, so no triangle crosses it and the hole is exactly 16 cells, or
    // 32 triangles.
    if (std::fabs(c.x) < 0.5f && std::fabs(c.z) < 0.5f) continue;
    kept.insert(kept.end(), {idx[t], idx[t + 1], idx[t + 2]});
  }
  idx = kept;
  // The ball overlaps the rim, as 0.45 + 0.325 is beyond 0.5, but its centre is over the hole. The
  // opening is wider than the ball's 0.65, so it has to slip off the edge and fall. The three
  // places meet the rim at different points along its cells.
  for (Vec3 at : {Vec3(0.45f, 0.33f, 0.2f), Vec3(0.45f, 0.33f, 0.25f), Vec3(0.4f, 0.33f, 0.0f)}) {
    Engine e;
    GameObject* fl = GameObject::create("floor");
    fl->addComponent<MeshCollider>()->setSharedMesh(m);
    GameObject* b = ball(at);
    for (int i = 0; i < 100; ++i) e.module<PhysicsWorld>().step(kStep);
    EXPECT_LT(b->transform().position().y, -1) << at.x << " " << at.z;
  }
}

TEST_F(PhysicsTest, MeshConvexSwitchChangesTheShape) {
  // An open box (a cup): the ball drops in when the mesh is concave, rests on its hull when convex.
  auto cup = std::make_shared<Mesh>();
  const float h = 1;
  // The first four corners are the floor at y = 0, the last four the open top at y = 2. No
  // triangle closes the top; only the hull covers it.
  cup->vertices = {{-h, 0, -h}, {h, 0, -h}, {h, 0, h}, {-h, 0, h},
                   {-h, 2, -h}, {h, 2, -h}, {h, 2, h}, {-h, 2, h}};
  // Inward-facing floor and walls.
  cup->submeshes = {
      {0, 3, 1, 1, 3, 2, 0, 1, 4, 4, 1, 5, 1, 2, 5, 5, 2, 6, 2, 3, 6, 6, 3, 7, 3, 0, 7, 7, 0, 4}};
  // Concave, the ball lies on the inner floor at 0.325. Convex, the hull has a flat lid at 2 and
  // holds it at 2.325.
  for (bool convex : {false, true}) {
    Engine e;
    GameObject* water = GameObject::create("water");
    auto* mc = water->addComponent<MeshCollider>();
    mc->setSharedMesh(cup);
    mc->setConvex(convex);
    GameObject* b = ball(Vec3(0, 3, 0));
    for (int i = 0; i < 200; ++i) e.module<PhysicsWorld>().step(kStep);
    if (convex)
      EXPECT_NEAR(b->transform().position().y, 2.325f, 0.05f);
    else
      EXPECT_NEAR(b->transform().position().y, 0.325f, 0.02f);
    if (!convex) continue;
    // Switched at run time, the shape is rebuilt and the resting (sleeping) ball drops in.
    ASSERT_TRUE(b->getComponent<Rigidbody>()->isSleeping());
    // Nothing touches the ball here, so replacing the shape has to wake it as well. Otherwise it
    // would stay asleep in the air at 2.325.
    mc->setConvex(false);
    for (int i = 0; i < 150; ++i) e.module<PhysicsWorld>().step(kStep);
    EXPECT_NEAR(b->transform().position().y, 0.325f, 0.02f);
  }
}

// ---- continuous detection ----------------------------------------------------------------------

TEST_F(PhysicsTest, FastBallDoesNotPassThinWall) {
  // Twice the fastest putt: force 1000 for one step on a unit mass is 20 per second.
  struct Case {
    float speed;
    CollisionDetection mode;
    bool passes;
  } cases[] = {
      {40, CollisionDetection::Continuous, false},
      {30, CollisionDetection::Continuous, false},
      {80, CollisionDetection::Continuous, false},
      {40, CollisionDetection::Discrete, true},  // shows the wall is thin enough to tunnel
  };
  for (const Case& c : cases) {
    Engine e;
    GameObject* wall = GameObject::create("wall");
    wall->transform().setPosition(Vec3(0, 0.5f, 3));
    wall->addComponent<BoxCollider>()->setSize(Vec3(6, 1, 0.05f));
    GameObject* fl = GameObject::create("floor");
    fl->transform().setPosition(Vec3(0, -0.5f, 0));
    fl->addComponent<BoxCollider>()->setSize(Vec3(20, 1, 20));
    GameObject* b = ball(Vec3(0, 0.325f, 0));
    auto* rb = b->getComponent<Rigidbody>();
    rb->setCollisionDetection(c.mode);
    // At 40 per second a step covers 0.8. From 0 the centre goes to 2.4, where the ball's front at
    // 2.725 is still short of the wall, and next to 3.2, already past it. Checked only at the ends
    // of steps, the wall cannot stop the ball on its near side.
    rb->setVelocity(Vec3(0, 0, c.speed));
    bool passed = false;
    for (int i = 0; i < 20; ++i) {
      e.module<PhysicsWorld>().step(kStep);
      // Stays true once set, so a ball that gets past the wall and later comes back still counts
      // as passed.
      passed = passed || b->transform().position().z > 3;
    }
    EXPECT_EQ(passed, c.passes) << c.speed
                                << (c.mode == CollisionDetection::Continuous ? " ccd" : "");
  }
}

// ---- determinism -------------------------------------------------------------------------------

std::vector<Vec3> runPutt() {
  // A new engine each time, so the second run starts from nothing the first one left behind.
  Engine e;
  auto ballMat = std::make_shared<PhysicMaterial>();
  ballMat->dynamicFriction = 0.4f;
  ballMat->bounciness = 0.3f;
  ballMat->rollingFriction = 0.01f;
  GameObject* tile = GameObject::create("tile");
  tile->addComponent<MeshCollider>()->setSharedMesh(gridMesh(12, 8));
  // Four walls round the tile: i = 0 and 1 stand at x = -6 and 6 and are long in z, i = 2 and 3
  // stand at z = 6 and -6 and are long in x.
  for (int i = 0; i < 4; ++i) {
    GameObject* w = GameObject::create("wall");
    w->transform().setPosition(Vec3(i < 2 ? (i ? 6 : -6) : 0, 0.5f, i < 2 ? 0 : (i == 2 ? 6 : -6)));
    w->addComponent<BoxCollider>()->setSize(i < 2 ? Vec3(0.2f, 1, 12) : Vec3(12, 1, 0.2f));
  }
  GameObject* b = GameObject::create("ball");
  b->transform().setPosition(Vec3(0, 0.5f, 0));
  auto* sc = b->addComponent<SphereCollider>();
  sc->setRadius(0.325f);
  sc->setMaterial(ballMat);
  auto* rb = b->addComponent<Rigidbody>();
  rb->setCollisionDetection(CollisionDetection::Continuous);
  rb->setMaxAngularVelocity(100);
  // Added once and so in force for a single step: on a unit mass it gives 700 x 0.02 = 14 along x
  // and 6.2 along z, enough to reach the walls and bring their contacts into the comparison.
  rb->addForce(Vec3(700, 0, 310), ForceMode::Force);
  std::vector<Vec3> path;
  e.time().timeScale = 1;
  for (int i = 0; i < 180; ++i) {
    // Runs whole engine frames rather than bare physics steps, so the way frames are turned into
    // steps has to repeat exactly as well.
    e.frame();
    path.push_back(b->transform().position());
  }
  return path;
}

TEST(PhysicsDeterminism, SameSceneGivesBitIdenticalTrajectories) {
  const auto a = runPutt();
  const auto b = runPutt();
  ASSERT_EQ(a.size(), b.size());
  // Two balls that never moved would match too; this keeps the test from passing on an idle scene.
  EXPECT_GT(glm::length(a.back() - a.front()), 1.0f) << "the ball moved";
  // Compares bytes, with no tolerance: a difference in the last bit of any coordinate in any frame
  // fails, as does 0 against -0.
  EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(Vec3)), 0);
}

// ---- engine integration ------------------------------------------------------------------------

TEST_F(PhysicsTest, EngineStepsTheWorldOnScaledTime) {
  ball(Vec3(0, 10, 0));
  EXPECT_EQ(engine.physics(), &world()) << "the world plugs itself in";
  // Frames are shorter than physics steps here, so some frames run no step: 60 frames at 1/60
  // second hold 50 steps of 0.02.
  engine.runFrames(60);  // one second: fifty steps
  EXPECT_EQ(world().stepCount(), 50);
  // With time scaled to 0, frames still run but add nothing to the time the world has to catch up
  // on.
  engine.time().timeScale = 0;
  engine.runFrames(30);
  EXPECT_EQ(world().stepCount(), 50) << "no steps while paused";
}

TEST_F(PhysicsTest, CollidersOnChildrenMoveWithTheBody) {
  floor();
  GameObject* body = GameObject::create("body");
  body->transform().setPosition(Vec3(0, 2, 0));
  auto* rb = body->addComponent<Rigidbody>();
  GameObject* part = GameObject::create("part", &body->transform());
  part->transform().setLocalPosition(Vec3(0, -0.5f, 0));
  // The parent has no collider of its own. The child's box reaches 0.5 + 0.5 = 1 below the
  // parent's origin, which is therefore where the parent comes to rest.
  part->addComponent<BoxCollider>()->setSize(Vec3(1, 1, 1));
  auto* partLog = part->addComponent<EventLog>();
  auto* bodyLog = body->addComponent<EventLog>();
  step(100);
  EXPECT_NEAR(body->transform().position().y, 1.0f, 0.05f) << "the child's box rests on the floor";
  EXPECT_EQ(part->getComponent<BoxCollider>()->attachedRigidbody(), rb);
  // One touch is heard once on each object: by the child, which owns the collider, and by the
  // parent, which owns the body.
  EXPECT_EQ(partLog->count("CE floor"), 1);
  EXPECT_EQ(bodyLog->count("CE floor"), 1) << "the body's object hears its colliders' events";
}

// When the two sides ask for different modes, one of them wins: the rows show Minimum over
// Average, Multiply over Minimum (0.2 x 0.6 = 0.12) and Maximum over Multiply.
TEST_F(PhysicsTest, CombineModes) {
  struct Case {
    float a;
    PhysicMaterialCombine ma;
    float b;
    PhysicMaterialCombine mb;
    float expected;
  } cases[] = {
      {0.2f, PhysicMaterialCombine::Average, 0.6f, PhysicMaterialCombine::Average, 0.4f},
      {0.2f, PhysicMaterialCombine::Minimum, 0.6f, PhysicMaterialCombine::Average, 0.2f},
      {0.2f, PhysicMaterialCombine::Minimum, 0.6f, PhysicMaterialCombine::Multiply, 0.12f},
      {0.2f, PhysicMaterialCombine::Maximum, 0.6f, PhysicMaterialCombine::Multiply, 0.6f},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(combineMaterialValue(c.a, c.ma, c.b, c.mb), c.expected, 1e-6f);
    // The same pair with its sides swapped. The result may not depend on which collider comes
    // first.
    EXPECT_NEAR(combineMaterialValue(c.b, c.mb, c.a, c.ma), c.expected, 1e-6f);
  }
}

TEST_F(PhysicsTest, BouncinessAndFrictionComeFromMaterials) {
  auto bouncy = std::make_shared<PhysicMaterial>();
  bouncy->bounciness = 0.9f;
  // Maximum makes the ball's own 0.9 count in full, whatever lower value the floor has. For the
  // ice below, Minimum in the same way lets its 0 win over the floor's friction.
  bouncy->bounceCombine = PhysicMaterialCombine::Maximum;
  auto ice = std::make_shared<PhysicMaterial>();
  ice->dynamicFriction = 0;
  ice->frictionCombine = PhysicMaterialCombine::Minimum;
  floor();
  GameObject* b1 = ball(Vec3(-3, 2, 0));
  b1->getComponent<SphereCollider>()->setMaterial(bouncy);
  GameObject* b2 = ball(Vec3(3, 2, 0));
  float maxRebound = 0;
  bool hitFloor = false;
  for (int i = 0; i < 80; ++i) {
    step();
    const float y = b1->transform().position().y;
    if (y < 0.4f) hitFloor = true;
    // Heights count only after the first touch; otherwise the starting height of 2 would pass for
    // a rebound.
    if (hitFloor) maxRebound = std::max(maxRebound, y);
  }
  EXPECT_GT(maxRebound, 1.0f) << "bouncy ball rebounds";
  EXPECT_LT(b2->transform().position().y, 0.4f);
  // Sliding without spin: friction turns sliding into rolling, no friction keeps it sliding.
  b2->getComponent<Rigidbody>()->setVelocity(Vec3(0, 0, 3));
  step(15);
  // Kept now because the same ball is used again below. Rolling freely after a slide from 3 it
  // keeps 5/7 of the speed, about 2.1, which at radius 0.325 is a spin of about 6.6, well over the
  // limit of 3.
  const float spinFriction = glm::length(b2->getComponent<Rigidbody>()->angularVelocity());
  b2->getComponent<SphereCollider>()->setMaterial(ice);
  // Clears the spin left from the first run. Without friction nothing would take it away, and the
  // last check would read the old roll.
  b2->getComponent<Rigidbody>()->setAngularVelocity(Vec3(0));
  b2->getComponent<Rigidbody>()->setVelocity(Vec3(0, 0, 3));
  step(15);
  EXPECT_GT(spinFriction, 3.0f);
  EXPECT_LT(glm::length(b2->getComponent<Rigidbody>()->angularVelocity()), 0.5f);
}

}  // namespace
