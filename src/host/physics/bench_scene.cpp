/*
 * Plays one scene twice, once directly on Bullet and once through engine components, and times a
 * fixed number of steps of each. measure alternates the two runs with a separate putt, keeps one
 * figure per round and reduces each list to its median. Both scenes take the floor from
 * floorTriangles and the walls from kWalls, so a change of geometry reaches both. Each run builds
 * its own world and tears it down at the end, so no placement or contact passes from one round to
 * the next.
 */
#include "host/physics/bench_scene.h"

#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>
#include <BulletCollision/CollisionShapes/btTriangleInfoMap.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "host/physics/physics.h"

namespace host::physics_bench {

namespace {

constexpr float kStep = 0.02f;
constexpr float kHalf = 6;  // the floor is 12 x 12
constexpr int kCells = 8;   // 8 x 8 cells, 128 triangles
constexpr float kBallRadius = 0.325f;
const Vec3 kShotVelocity(7.3f, 0, 4.1f);

double nowUs() {
  using namespace std::chrono;
  return duration<double, std::micro>(steady_clock::now().time_since_epoch()).count();
}

// Takes the vector by value because sorting must not disturb the caller's order. An even count
// gives the upper of the two middle values: {1, 2, 3, 4} yields 3. An empty list yields 0.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Gives three vertices in a row per triangle, with no sharing: 8 x 8 cells of 1.5 units make 384
// vertices. Both triangles of a cell are wound so that their normal points up.
std::vector<Vec3> floorTriangles() {
  std::vector<Vec3> out;
  const float c = 2 * kHalf / kCells;
  for (int z = 0; z < kCells; ++z)
    for (int x = 0; x < kCells; ++x) {
      const Vec3 a(-kHalf + x * c, 0, -kHalf + z * c);
      const Vec3 b = a + Vec3(0, 0, c), d = a + Vec3(c, 0, 0), e = a + Vec3(c, 0, c);
      out.insert(out.end(), {a, b, d, d, b, e});
    }
  return out;
}

struct Wall {
  Vec3 pos, size;
};
// Centred on the floor's edges and 0.2 thick, so the inner faces stand at 5.9, not 6. Centre
// height 0.5 and height 1 put the bottoms level with the floor.
const Wall kWalls[4] = {{{-kHalf, 0.5f, 0}, {0.2f, 1, 2 * kHalf}},
                        {{kHalf, 0.5f, 0}, {0.2f, 1, 2 * kHalf}},
                        {{0, 0.5f, -kHalf}, {2 * kHalf, 1, 0.2f}},
                        {{0, 0.5f, kHalf}, {2 * kHalf, 1, 0.2f}}};

// ---- raw Bullet ---------------------------------------------------------------------------------

double rawRun(int steps) {
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher(&config);
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &config);
  world.setGravity(btVector3(0, -9.81f, 0));
  world.setForceUpdateAllAabbs(false);
  // The square root makes the product of two equal values come out at 0.6, the friction the host
  // uses for a collider without a material.
  const float friction = std::sqrt(0.6f);  // Bullet multiplies the two frictions

  btTriangleMesh tris(true, false);
  auto t = floorTriangles();
  for (std::size_t i = 0; i < t.size(); i += 3)
    tris.addTriangle(btVector3(t[i].x, t[i].y, t[i].z),
                     btVector3(t[i + 1].x, t[i + 1].y, t[i + 1].z),
                     btVector3(t[i + 2].x, t[i + 2].y, t[i + 2].z));
  btBvhTriangleMeshShape floorShape(&tris, true, true);
  floorShape.setMargin(0.01f);
  btTriangleInfoMap info;
  btGenerateInternalEdgeInfo(&floorShape, &info);
  btCollisionObject floorObj;
  floorObj.setCollisionShape(&floorShape);
  floorObj.setFriction(friction);
  floorObj.setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT |
                             btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
  world.addCollisionObject(&floorObj);

  std::vector<std::unique_ptr<btBoxShape>> wallShapes;
  std::vector<std::unique_ptr<btCollisionObject>> walls;
  for (const Wall& w : kWalls) {
    wallShapes.push_back(
        std::make_unique<btBoxShape>(btVector3(w.size.x, w.size.y, w.size.z) * 0.5f));
    wallShapes.back()->setMargin(0.02f);
    walls.push_back(std::make_unique<btCollisionObject>());
    walls.back()->setCollisionShape(wallShapes.back().get());
    walls.back()->setWorldTransform(
        btTransform(btQuaternion::getIdentity(), btVector3(w.pos.x, w.pos.y, w.pos.z)));
    walls.back()->setFriction(friction);
    walls.back()->setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT);
    world.addCollisionObject(walls.back().get());
  }

  btSphereShape ballShape(kBallRadius);
  btVector3 inertia;
  ballShape.calculateLocalInertia(1, inertia);
  btRigidBody::btRigidBodyConstructionInfo ci(1, nullptr, &ballShape, inertia);
  ci.m_startWorldTransform.setOrigin(btVector3(0, kBallRadius, 0));
  ci.m_friction = friction;
  btRigidBody ball(ci);
  // Swept collision starts once a step moves the ball more than 0.1625. The shot runs at about
  // 8.37 units per second, or 0.167 per step, so it begins just above that threshold. The host
  // derives the same two factors in applyBodyProperties.
  ball.setCcdMotionThreshold(0.5f * kBallRadius);
  ball.setCcdSweptSphereRadius(0.9f * kBallRadius);
  ball.setSleepingThresholds(0.05f, 0.1f);
  world.addRigidBody(&ball);
  ball.setLinearVelocity(btVector3(kShotVelocity.x, kShotVelocity.y, kShotVelocity.z));

  const double t0 = nowUs();
  for (int i = 0; i < steps; ++i) {
    // Zero substeps makes Bullet take one step of exactly kStep, with no time carried over and no
    // interpolation.
    world.stepSimulation(kStep, 0, kStep);
    // What a game loop does with the result: read the placement back.
    volatile float sink = ball.getWorldTransform().getOrigin().x();
    (void)sink;
  }
  const double us = (nowUs() - t0) / steps;
  // The world holds plain pointers and is destroyed after the objects declared below it, so they
  // have to leave it first.
  world.removeRigidBody(&ball);
  for (auto& w : walls) world.removeCollisionObject(w.get());
  world.removeCollisionObject(&floorObj);
  return us;
}

// ---- through the host -------------------------------------------------------------------------

class Counter : public Component {
 public:
  int events = 0;
  void onCollisionEnter(const Collision&) override { ++events; }
  void onCollisionStay(const Collision&) override { ++events; }
  void onCollisionExit(const Collision&) override { ++events; }
};

struct HostScene {
  Engine engine;
  GameObject* ball = nullptr;
  Rigidbody* rb = nullptr;
  HostScene() {
    // Physics functions reach the world through Engine::current(), so the engine member must exist
    // by now. Nothing in this scene is on layer 21, so no contact is lost.
    Physics::ignoreLayerCollision(10, 21);
    auto mesh = std::make_shared<Mesh>();
    mesh->submeshes.emplace_back();
    for (const Vec3& v : floorTriangles()) {
      mesh->submeshes[0].push_back(static_cast<std::uint32_t>(mesh->vertices.size()));
      mesh->vertices.push_back(v);
    }
    GameObject* fl = GameObject::create("floor");
    fl->setLayer(11);
    fl->setTag("TILE");
    fl->addComponent<MeshCollider>()->setSharedMesh(mesh);
    for (const Wall& w : kWalls) {
      GameObject* o = GameObject::create("wall");
      o->setLayer(14);
      o->transform().setPosition(w.pos);
      o->addComponent<BoxCollider>()->setSize(w.size);
    }
    ball = GameObject::create("ball");
    ball->setLayer(10);
    ball->setTag("BALL");
    ball->transform().setPosition(Vec3(0, kBallRadius, 0));
    ball->addComponent<SphereCollider>()->setRadius(kBallRadius);
    rb = ball->addComponent<Rigidbody>();
    rb->setCollisionDetection(CollisionDetection::Continuous);
    rb->setMaxAngularVelocity(1000);
    ball->addComponent<Counter>();
  }
};

double hostRun(int steps) {
  HostScene s;
  PhysicsWorld& world = s.engine.module<PhysicsWorld>();
  s.rb->setVelocity(kShotVelocity);
  world.step(kStep);  // builds the world
  // The warm-up step has already moved and slowed the ball; setting the shot again lets the timed
  // steps begin at full speed, as in rawRun.
  s.rb->setVelocity(kShotVelocity);
  const double t0 = nowUs();
  for (int i = 0; i < steps; ++i) world.step(kStep);
  return (nowUs() - t0) / steps;
}

void putt(int& stepsOut, double& msOut) {
  HostScene s;
  auto mat = std::make_shared<PhysicMaterial>();
  mat->dynamicFriction = 0.5f;
  mat->bounciness = 0.4f;
  mat->rollingFriction = 0.02f;
  s.ball->getComponent<SphereCollider>()->setMaterial(mat);
  s.rb->setMaxAngularVelocity(100);
  PhysicsWorld& world = s.engine.module<PhysicsWorld>();
  world.step(kStep);
  // The strongest putt: force 1000 over one step.
  s.rb->addForce(Vec3(1000 * 0.87f, 0, 1000 * 0.49f), ForceMode::Force);
  const double t0 = nowUs();
  int n = 0;
  // Rest as the game controller sees it: slower than 0.05 once half a second has passed.
  while (n < 3000) {
    world.step(kStep);
    ++n;
    // The earliest possible stop is step 26, at 0.52 s. A ball that does not come to rest ends the
    // loop after 3000 steps, a minute of simulated time.
    if (n * kStep > 0.5f && glm::length(s.rb->velocity()) < 0.05f) break;
  }
  msOut = (nowUs() - t0) / 1000.0;
  stepsOut = n;
}

}  // namespace

// steps must be above 0, since both runs divide by it. With no runs the medians are 0. puttSteps
// is overwritten each round, so the last putt's count is returned.
Figures measure(int runs, int steps) {
  std::vector<double> raw, host, puttMs;
  Figures f;
  // Interleaved so that both see the same machine state.
  for (int r = 0; r < runs; ++r) {
    raw.push_back(rawRun(steps));
    host.push_back(hostRun(steps));
    double ms = 0;
    putt(f.puttSteps, ms);
    puttMs.push_back(ms);
  }
  f.rawStepUs = median(raw);
  f.hostStepUs = median(host);
  f.puttMs = median(puttMs);
  return f;
}

}  // namespace host::physics_bench
