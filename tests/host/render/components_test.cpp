// Drawing components without a window: material sharing, the registry, trails, particles and
// the static mesh combiner.
#include "host/render/components.h"

#include <gtest/gtest.h>

#include <cmath>
#include <glm/gtc/matrix_transform.hpp>

namespace {

using host::CombineInput;
using host::Engine;
using host::GameObject;
using host::Material;
using host::MaterialPtr;
using host::Mesh;
using host::MeshPtr;
using host::Vec3;

// GoogleTest builds a new fixture per test, so objects and registry entries made with one engine
// do not carry over into the next test.
class RenderComponents : public ::testing::Test {
 protected:
  Engine engine;
};

// A unit quad in the XZ plane facing +Y, two triangles.
MeshPtr quad(bool withNormals = true) {
  auto m = std::make_shared<Mesh>();
  // The order gives the upward face: for triangle 0, 1, 2 the edges are (0,0,1) and (1,0,1), and
  // their cross product is (0,1,0). Several tests below rely on vertex 2 being the corner (1,0,1).
  m->vertices = {{0, 0, 0}, {0, 0, 1}, {1, 0, 1}, {1, 0, 0}};
  m->submeshes = {{0, 1, 2, 0, 2, 3}};
  if (withNormals) m->normals.assign(4, Vec3(0, 1, 0));
  return m;
}

// Takes the normal from the winding alone, not from the stored normals, so a flipped triangle
// shows up. tri counts triangles, not indices: tri 2 reads idx[6] to idx[8]. A triangle without
// area has no direction to normalize, so it must not be passed in.
Vec3 faceNormal(const Mesh& m, const std::vector<std::uint32_t>& idx, std::size_t tri) {
  const Vec3& a = m.vertices[idx[tri * 3]];
  const Vec3& b = m.vertices[idx[tri * 3 + 1]];
  const Vec3& c = m.vertices[idx[tri * 3 + 2]];
  return glm::normalize(glm::cross(b - a, c - a));
}

TEST_F(RenderComponents, RendererMaterialCopiesOnlyOnOwnAccess) {
  MaterialPtr shared = Material::create("Wall", host::Color(1, 0, 0, 1));
  auto* a = GameObject::create("a")->addComponent<host::MeshRenderer>(shared);
  auto* b = GameObject::create("b")->addComponent<host::MeshRenderer>(shared);
  EXPECT_EQ(a->sharedMaterial(), b->sharedMaterial());

  // material() gives this renderer a private copy on first access, while sharedMaterial() hands
  // out the common one. Changing alpha through the copy must leave b and the shared material as
  // they were.
  MaterialPtr own = a->material();
  own->setAlpha(0.3f);
  EXPECT_NE(own, shared);
  EXPECT_EQ(a->material(), own) << "second access must return the same copy";
  EXPECT_FLOAT_EQ(shared->alpha(), 1.0f) << "fading one renderer must not fade the other";
  EXPECT_EQ(b->sharedMaterial(), shared);

  // Putting a shared material back ends the private copy.
  a->setSharedMaterial(shared);
  EXPECT_EQ(a->sharedMaterial(), shared);
  // After the reset, the next material() call has to copy again instead of returning the shared
  // object.
  EXPECT_NE(a->material(), shared);
}

TEST_F(RenderComponents, MaterialRenderQueueFollowsBlendModeUnlessSet) {
  Material m("m");
  EXPECT_EQ(m.effectiveRenderQueue(), host::RenderQueue::kGeometry);
  m.blendMode = host::BlendMode::Transparent;
  EXPECT_EQ(m.effectiveRenderQueue(), host::RenderQueue::kTransparent);
  m.blendMode = host::BlendMode::Cutout;
  EXPECT_EQ(m.effectiveRenderQueue(), host::RenderQueue::kAlphaTest);
  // An explicit queue wins over the one derived from the blend mode, which is still Cutout here.
  m.renderQueue = 2100;
  EXPECT_EQ(m.effectiveRenderQueue(), 2100);
}

TEST_F(RenderComponents, MeshRendererRepeatsLastMaterialForExtraSubMeshes) {
  auto* o = GameObject::create("o");
  auto* r = o->addComponent<host::MeshRenderer>();
  // With no materials there is no last one to repeat, so the result is null. With two set, slot 5
  // falls back to slot 1.
  EXPECT_EQ(r->materialFor(0), nullptr);
  auto m0 = Material::create("0"), m1 = Material::create("1");
  r->setSharedMaterials({m0, m1});
  EXPECT_EQ(r->materialFor(0), m0);
  EXPECT_EQ(r->materialFor(1), m1);
  EXPECT_EQ(r->materialFor(5), m1);
}

TEST_F(RenderComponents, RegistryLoadsTexturesOnceAndRemembersMisses) {
  auto& reg = host::MaterialRegistry::of(engine);
  EXPECT_EQ(&reg, &host::MaterialRegistry::current());
  int loads = 0;
  // Counts its calls and knows just one name. It leaves the texture's name unset, so the "ball"
  // checked below is filled in by the registry.
  reg.setTextureLoader([&](std::string_view name) -> host::TexturePtr {
    ++loads;
    if (name != "ball") return nullptr;
    auto t = std::make_shared<host::Texture>();
    t->width = t->height = 1;
    t->rgba = {255, 255, 255, 255};
    return t;
  });
  auto t1 = reg.texture("ball");
  ASSERT_NE(t1, nullptr);
  EXPECT_EQ(t1->name, "ball");
  EXPECT_EQ(reg.texture("ball"), t1);
  EXPECT_EQ(reg.texture("nope"), nullptr);
  EXPECT_EQ(reg.texture("nope"), nullptr);
  // Four lookups, two loader calls: the null result for "nope" is remembered like a found texture,
  // so a missing texture is not searched for again at each use.
  EXPECT_EQ(loads, 2) << "a hit and a miss are each loaded once";

  Material m("m");
  // A material refers to its texture by name; textureOf() resolves it to the same cached object.
  m.textureName = "ball";
  EXPECT_EQ(reg.textureOf(m), t1);

  auto wall = reg.getOrCreate("Wall");
  EXPECT_EQ(reg.getOrCreate("Wall"), wall);
  EXPECT_EQ(reg.find("Wall"), wall);
  // Material::create() does not register the new material, so "Wall" still means the old one until
  // add().
  auto other = Material::create("Wall");
  reg.add(other);
  EXPECT_EQ(reg.find("Wall"), other) << "adding replaces by name";
  EXPECT_TRUE(reg.remove("Wall"));
  EXPECT_EQ(reg.find("Wall"), nullptr);
  EXPECT_FALSE(reg.remove("Wall"));

  // Handles: stable per texture, distinct between textures, 0 for none, gone once released.
  auto t2 = std::make_shared<host::Texture>();
  // t2 did not come from the loader; a handle can be given to a texture the registry did not load
  // itself.
  const unsigned h1 = reg.handleOf(t1), h2 = reg.handleOf(t2);
  EXPECT_NE(h1, 0u);
  EXPECT_NE(h1, h2);
  EXPECT_EQ(reg.handleOf(t1), h1);
  EXPECT_EQ(reg.handleOf(nullptr), 0u);
  EXPECT_EQ(reg.textureByHandle(h2), t2);
  EXPECT_EQ(reg.textureByHandle(0), nullptr);
  reg.releaseHandle(h2);
  EXPECT_EQ(reg.textureByHandle(h2), nullptr);
  // Asking again after the release gives t2 a new number, so code still holding h2 finds nothing
  // instead of a texture it did not mean.
  EXPECT_NE(reg.handleOf(t2), h2) << "handles are not reused";
}

TEST_F(RenderComponents, TrailAddsPointsWhenMovedAndAgesThemOut) {
  auto* o = GameObject::create("ball");
  auto* trail = o->addComponent<host::TrailRenderer>();
  trail->time = 0.5f;
  trail->minVertexDistance = 0.1f;
  // The first frame drops a point at the object's position even though it has not moved.
  engine.frame();
  ASSERT_EQ(trail->positionCount(), 1);

  // Standing still adds nothing.
  engine.runFrames(5);
  EXPECT_EQ(trail->positionCount(), 1);
  // First point is now 5/60 s old; move 1 unit per frame for 10 frames.
  for (int i = 1; i <= 10; ++i) {
    o->transform().setPosition(Vec3(static_cast<float>(i), 0, 0));
    engine.frame();
  }
  // The first point plus ten moves. That first point is 15/60 = 0.25 s old by now, still under the
  // 0.5 s limit, so nothing has aged out.
  EXPECT_EQ(trail->positionCount(), 11);
  EXPECT_FLOAT_EQ(trail->points().back().position.x, 10.0f);

  // Moving less than minVertexDistance adds nothing.
  o->transform().setPosition(Vec3(10.05f, 0, 0));
  // The step from 10 to 10.05 is 0.05, half of minVertexDistance.
  engine.frame();
  EXPECT_EQ(trail->positionCount(), 11);
  const double stoodStill = engine.time().time;

  // After 0.5 s standing still every old point aged out; one fresh point stays at the object.
  engine.runFrames(30);
  ASSERT_EQ(trail->positionCount(), 1);
  EXPECT_FLOAT_EQ(trail->points()[0].position.x, 10.05f);
  EXPECT_GT(trail->points()[0].birth, stoodStill) << "a new point, not a survivor";

  // Points in between keep their order and the oldest go first.
  trail->clear();
  // One point per frame, at z = 0 to 39. At the end the point at z = 10 is 29/60 s old and stays,
  // while z = 9 has reached 30/60 = 0.5 s and is gone. That leaves 30 points with z = 10 in front.
  for (int i = 0; i < 40; ++i) {
    o->transform().setPosition(Vec3(0, 0, static_cast<float>(i)));
    engine.frame();
  }
  const double now = engine.time().time;
  ASSERT_FALSE(trail->points().empty());
  for (const auto& p : trail->points()) EXPECT_LT(now - p.birth, trail->time + 1e-9);
  EXPECT_EQ(trail->positionCount(), 30) << "0.5 s of points at 60 frames per second";
  EXPECT_FLOAT_EQ(trail->points().front().position.z, 10.0f);

  trail->emitting = false;
  // A jump this long would add a point if the trail were emitting. Instead the count drops from 30
  // to 29, as the point at z = 10 reaches its limit.
  o->transform().setPosition(Vec3(5, 5, 5));
  engine.frame();
  EXPECT_EQ(trail->positionCount(), 29) << "not emitting: ages only";
}

TEST_F(RenderComponents, ParticleBurstLivesForItsLifetime) {
  auto* o = GameObject::create("fx");
  o->transform().setPosition(Vec3(3, 0, 0));
  auto* ps = o->addComponent<host::ParticleSystem>();
  // The settings are made between stop() and play(), so the burst at the start of the cycle uses
  // them.
  ps->stop(true);
  ps->burstCount = 20;
  ps->startLifetime = 0.5f;
  ps->startSpeed = 2;
  ps->duration = 0.1f;
  ps->play();
  // New particles are not moved in the frame that emits them: one step at speed 2 would be 2/60 =
  // 0.033, far above the 1e-4 tolerance below.
  engine.frame();
  EXPECT_EQ(ps->particleCount(), 20);
  EXPECT_EQ(ps->emittedTotal(), 20);
  // Every particle starts at the emitter and moves away at startSpeed.
  for (const auto& p : ps->particles()) {
    EXPECT_NEAR(glm::length(p.velocity), 2.0f, 1e-4);
    EXPECT_NEAR(glm::length(p.position - Vec3(3, 0, 0)), 0.0f, 1e-4);
  }
  // 11 frames in all, about 0.18 s: past the 0.1 s duration but short of the 0.5 s lifetime.
  // Emission has ended while the 20 particles live on, which is why isPlaying() and isAlive()
  // differ here.
  engine.runFrames(10);
  EXPECT_FALSE(ps->isPlaying()) << "a non-looping system stops after its duration";
  EXPECT_EQ(ps->particleCount(), 20);
  EXPECT_TRUE(ps->isAlive());
  const auto& p0 = ps->particles().front();
  // No force acts on the particles in this setup, so the distance travelled is speed times age.
  EXPECT_NEAR(glm::length(p0.position - Vec3(3, 0, 0)), 2.0f * p0.age, 1e-3);
  engine.runFrames(25);  // 36 frames in all = 0.6 s > lifetime
  EXPECT_EQ(ps->particleCount(), 0);
  EXPECT_FALSE(ps->isAlive());
  EXPECT_EQ(ps->emittedTotal(), 20) << "no second burst without looping";
}

TEST_F(RenderComponents, ParticleRateLoopingAndCap) {
  struct Case {
    const char* what;
    float rate;
    bool looping;
    int burst;
    int maxParticles;
    int frames;
    std::int64_t expectEmitted;
  };
  // Expected counts: 30 per second for one 1 s cycle is 30, although 2 s are simulated; looping
  // bursts of 5 at 0 s and 1 s make 10; 100 per second would make 100 in a second, but the cap of
  // 10 holds the rest back, and particles held back do not count as emitted.
  const Case cases[] = {
      {"rate over one 1 s cycle", 30, false, 0, 1000, 120, 30},
      {"looping bursts each cycle", 0, true, 5, 1000, 120, 10},
      {"cap on live particles", 100, false, 0, 10, 60, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto* ps = GameObject::create("fx")->addComponent<host::ParticleSystem>();
    ps->stop(true);
    ps->duration = 1.0f;
    // Longer than the longest run of 120 steps, or 2 s, so no particle dies and makes room under
    // the cap.
    ps->startLifetime = 5.0f;
    ps->rateOverTime = c.rate;
    ps->looping = c.looping;
    ps->burstCount = c.burst;
    ps->maxParticles = c.maxParticles;
    ps->play();
    // Simulate directly in steps of exactly 1/60 s so the count does not depend on the engine.
    for (int i = 0; i < c.frames; ++i) ps->simulate(1.0f / 60.0f);
    EXPECT_EQ(ps->emittedTotal(), c.expectEmitted);
    EXPECT_LE(ps->particleCount(), c.maxParticles);
  }
}

TEST_F(RenderComponents, ParticleGravityAndColourOverLife) {
  auto* ps = GameObject::create("fx")->addComponent<host::ParticleSystem>();
  ps->stop(true);
  ps->shape = host::ParticleSystem::Shape::Cone;
  // With start speed 0 the motion comes from gravity alone. The gravity field is a multiplier of
  // 9.81, not an acceleration.
  ps->coneAngle = 0;
  ps->startSpeed = 0;
  ps->gravity = 1;
  ps->startLifetime = 2;
  ps->startColor = host::Color(1, 0, 0, 1);
  ps->endColor = host::Color(0, 0, 1, 0);
  ps->emit(1);
  // The system is stopped, yet simulate() still moves and ages the particle that emit() made.
  for (int i = 0; i < 60; ++i) ps->simulate(1.0f / 60.0f);
  ASSERT_EQ(ps->particleCount(), 1);
  const auto& p = ps->particles()[0];
  EXPECT_NEAR(p.velocity.y, -9.81f, 1e-3);
  EXPECT_LT(p.position.y, -4.5f);  // about g/2 after one second
  // At age 1 s of a 2 s lifetime the colour is halfway from start to end: red goes from 1 to 0 and
  // alpha from 1 to 0, so both are 0.5.
  auto col = ps->colorOf(p);
  EXPECT_NEAR(col.r, 0.5f, 1e-3);
  EXPECT_NEAR(col.a, 0.5f, 1e-3);
}

TEST_F(RenderComponents, ParticleShapesPlaceAndAimParticles) {
  using Shape = host::ParticleSystem::Shape;
  auto* o = GameObject::create("fx");
  o->transform().setPosition(Vec3(10, 0, 0));
  auto* ps = o->addComponent<host::ParticleSystem>();
  ps->stop(true);
  // Must not be zero, because the direction checked below is the normalized velocity. The other
  // settings are shared by the loop, and each shape reads those that concern it.
  ps->startSpeed = 1;
  ps->shapeRadius = 2;
  ps->boxSize = Vec3(4, 1, 6);
  ps->coneAngle = 30;
  for (Shape shape : {Shape::Sphere, Shape::Cone, Shape::Point, Shape::Box, Shape::Ring}) {
    SCOPED_TRACE(static_cast<int>(shape));
    // Drops the previous shape's particles, or the count and the position checks would mix two
    // shapes.
    ps->clear();
    ps->shape = shape;
    ps->emit(200);
    ASSERT_EQ(ps->particleCount(), 200);
    for (const auto& p : ps->particles()) {
      // Offsets are taken from the emitter at x = 10, so a shape placed around the world origin
      // would fail.
      const Vec3 off = p.position - Vec3(10, 0, 0);
      const Vec3 dir = glm::normalize(p.velocity);
      switch (shape) {
        case Shape::Sphere:
          EXPECT_LE(glm::length(off), 2.0f + 1e-4f);
          break;
        case Shape::Cone:
          // coneAngle is measured from the +Y axis to the side of the cone, so 30 degrees gives a
          // direction with y of at least cos 30 = 0.866.
          EXPECT_GE(dir.y, std::cos(glm::radians(30.0f)) - 1e-4f);
          break;
        case Shape::Point:
          EXPECT_LT(glm::length(off), 1e-5f);
          break;
        case Shape::Box:
          // Half of boxSize (4, 1, 6) on each side of the emitter. Box particles all travel
          // straight down.
          EXPECT_LE(std::fabs(off.x), 2.0f);
          EXPECT_LE(std::fabs(off.y), 0.5f);
          EXPECT_LE(std::fabs(off.z), 3.0f);
          EXPECT_NEAR(dir.y, -1.0f, 1e-5f);
          break;
        case Shape::Ring:
          // Ring particles start on the circle itself, not inside it, at the emitter's height.
          EXPECT_NEAR(glm::length(off), 2.0f, 1e-4f);
          EXPECT_NEAR(off.y, 0.0f, 1e-5f);
          EXPECT_GT(glm::dot(dir, glm::normalize(off)), 0.999f) << "moving outwards";
          break;
      }
    }
  }
  // Sphere directions cover both hemispheres; the box fills its width.
  ps->clear();
  ps->shape = Shape::Sphere;
  ps->emit(200);
  // An even spread gives about 100 of 200 going up. The limits of 60 and 140 leave wide room for
  // chance but catch a half sphere.
  int up = 0;
  for (const auto& p : ps->particles()) up += p.velocity.y > 0;
  EXPECT_GT(up, 60);
  EXPECT_LT(up, 140);
}

TEST_F(RenderComponents, ParticlePaletteAndSizeSpread) {
  auto* ps = GameObject::create("fireworks")->addComponent<host::ParticleSystem>();
  ps->stop(true);
  const host::Color red(1, 0, 0, 1), green(0, 1, 0, 1), blue(0, 0, 1, 1);
  ps->palette = {red, green, blue};
  // White start and end colours leave the palette colour unchanged. The particles are not
  // simulated, so their age is 0, the fade to alpha 0 has not begun and the exact comparison below
  // can hold.
  ps->startColor = host::Color(1);
  ps->endColor = host::Color(1, 1, 1, 0);
  ps->startSize = 1;
  ps->endSize = 1;
  ps->sizeRandom = 0.5f;
  ps->emit(300);
  int seen[3] = {0, 0, 0};
  // Both start outside the possible range, so the first particle replaces them.
  float lo = 10, hi = 0;
  for (const auto& p : ps->particles()) {
    const host::Color c = ps->colorOf(p);
    if (c == red)
      ++seen[0];
    else if (c == green)
      ++seen[1];
    else if (c == blue)
      ++seen[2];
    else
      ADD_FAILURE() << "colour outside the palette";
    lo = std::min(lo, ps->sizeOf(p));
    hi = std::max(hi, ps->sizeOf(p));
  }
  // About 100 of 300 are expected per colour; 60 allows for chance.
  for (int n : seen) EXPECT_GT(n, 60);
  // A size of 1 with a spread of 0.5 stays within 0.5 to 1.5. The two checks after these make sure
  // the range is really used, not just respected.
  EXPECT_GE(lo, 0.5f);
  EXPECT_LE(hi, 1.5f);
  EXPECT_LT(lo, 0.7f);
  EXPECT_GT(hi, 1.3f);
}

TEST_F(RenderComponents, CombinerGroupsByMaterialAndTransforms) {
  auto red = Material::create("red"), blue = Material::create("blue");
  MeshPtr q = quad();
  const host::Mat4 moved = glm::translate(host::Mat4(1), Vec3(10, 0, 0));
  const host::Mat4 mirrored = glm::scale(host::Mat4(1), Vec3(-1, 1, 1));
  const host::Mat4 rotated = glm::rotate(host::Mat4(1), glm::radians(90.0f), Vec3(0, 0, 1));
  // Vertices are appended in input order, four per quad: 0-3 plain, 4-7 moved, 8-11 mirrored,
  // 12-15 rotated. The entry without a mesh is skipped. The last field, -1, takes all sub-meshes
  // of the input.
  std::vector<CombineInput> in = {
      {q, host::Mat4(1), {red}, -1},
      {q, moved, {blue}, -1},
      {q, mirrored, {red}, -1},
      {q, rotated, {blue}, -1},
      {nullptr, host::Mat4(1), {red}, -1},
  };
  auto c = host::combineMeshes(in, "course");
  // One sub-mesh per material, in order of first appearance, each with two quads of 6 indices.
  ASSERT_EQ(c.materials.size(), 2u);
  EXPECT_EQ(c.materials[0], red);
  EXPECT_EQ(c.materials[1], blue);
  EXPECT_EQ(c.mesh->vertices.size(), 16u);
  EXPECT_EQ(c.mesh->submeshes[0].size(), 12u);
  EXPECT_EQ(c.mesh->submeshes[1].size(), 12u);
  EXPECT_EQ(c.mesh->name, "course");

  // Second quad moved by +10 x.
  EXPECT_EQ(c.mesh->vertices[4 + 2], Vec3(11, 0, 1));
  // The mirrored copy still faces up: winding was flipped along with the mirror.
  const auto& redIdx = c.mesh->submeshes[0];
  // Triangles 0 and 1 belong to the plain quad, so 2 is the first of the mirrored one. A mirror
  // reverses the winding; without swapping it back this face would point down and be culled as a
  // back face.
  EXPECT_NEAR(faceNormal(*c.mesh, redIdx, 2).y, 1.0f, 1e-5);
  EXPECT_EQ(c.mesh->vertices[8 + 2], Vec3(-1, 0, 1));
  // The rotated quad faces -X (rotating +Y by 90 degrees about Z), and so does its normal.
  const auto& blueIdx = c.mesh->submeshes[1];
  EXPECT_NEAR(faceNormal(*c.mesh, blueIdx, 2).x, -1.0f, 1e-5);
  // Vertex 12 is the first of the rotated quad, so this checks the stored normal next to the face
  // direction above.
  EXPECT_NEAR(c.mesh->normals[12].x, -1.0f, 1e-5);
  for (std::uint32_t i : blueIdx) EXPECT_LT(i, c.mesh->vertices.size());
}

TEST_F(RenderComponents, CombinerModesSplitSubMeshes) {
  auto red = Material::create("red"), blue = Material::create("blue");
  auto twoSlots = quad();
  // The quad's two triangles become separate sub-meshes, paired with the materials by position:
  // blue for the first, red for the second.
  twoSlots->submeshes = {{0, 1, 2}, {0, 2, 3}};
  const std::vector<CombineInput> in = {{quad(), host::Mat4(1), {red}, -1},
                                        {twoSlots, host::Mat4(1), {blue, red}, -1}};
  struct Case {
    host::CombineMode mode;
    std::vector<MaterialPtr> materials;
    std::vector<std::size_t> indexCounts;
  };
  // Index counts: by material, red has 6 from the quad and 3 from the second slot, blue has 3; as
  // a single sub-mesh, all 12 go under the first material; per input, 6, 3 and 3 stay apart and
  // red is listed twice.
  const Case cases[] = {
      {host::CombineMode::ByMaterial, {red, blue}, {9, 3}},
      {host::CombineMode::SingleSubMesh, {red}, {12}},
      {host::CombineMode::SubMeshPerInput, {red, blue, red}, {6, 3, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    auto out = host::combineMeshes(in, "x", c.mode);
    EXPECT_EQ(out.materials, c.materials);
    ASSERT_EQ(out.mesh->submeshes.size(), c.indexCounts.size());
    for (std::size_t i = 0; i < c.indexCounts.size(); ++i)
      EXPECT_EQ(out.mesh->submeshes[i].size(), c.indexCounts[i]);
    // Two quads of 4 in each mode: sub-meshes of one input share its vertices, which are not
    // copied per sub-mesh.
    EXPECT_EQ(out.mesh->vertices.size(), 8u);
  }
}

TEST_F(RenderComponents, CombinerFillsMissingAttributesAndPicksSubMesh) {
  MeshPtr plain = quad(false);
  MeshPtr coloured = quad();
  coloured->colors.assign(4, host::Vec4(1, 0, 0, 1));
  coloured->uvs.assign(4, host::Vec2(0.5f));
  auto twoSlots = quad();
  twoSlots->submeshes = {{0, 1, 2}, {0, 2, 3}};
  auto a = Material::create("a"), b = Material::create("b");
  // The inputs differ in attributes. Once one has colours or uvs, the combined arrays must cover
  // every vertex, or they would no longer line up with the positions; vertices without a colour
  // get white.
  auto c = host::combineMeshes({{plain, host::Mat4(1), {a}, -1},
                                {coloured, host::Mat4(1), {a}, -1},
                                {twoSlots, host::Mat4(1), {a, b}, 1}});
  // The third input brings its 4 vertices although the chosen triangle uses 3 of them.
  ASSERT_EQ(c.mesh->vertices.size(), 12u);
  ASSERT_EQ(c.mesh->normals.size(), 12u);
  ASSERT_EQ(c.mesh->colors.size(), 12u);
  ASSERT_EQ(c.mesh->uvs.size(), 12u);
  EXPECT_NEAR(c.mesh->normals[0].y, 1.0f, 1e-5) << "normals computed for a mesh without them";
  EXPECT_EQ(c.mesh->colors[0], host::Vec4(1));
  EXPECT_EQ(c.mesh->colors[4], host::Vec4(1, 0, 0, 1));
  ASSERT_EQ(c.materials.size(), 2u) << "only sub-mesh 1 of the third input, under b";
  EXPECT_EQ(c.materials[1], b);
  EXPECT_EQ(c.mesh->submeshes[0].size(), 12u);
  EXPECT_EQ(c.mesh->submeshes[1].size(), 3u);

  // Here each material gets a mesh of its own and unused vertices are dropped, unlike in the
  // combined mesh above.
  auto parts = host::combineMeshesPerMaterial(
      {{plain, host::Mat4(1), {a}, -1}, {twoSlots, host::Mat4(1), {a, b}, -1}});
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].material, a);
  EXPECT_EQ(parts[0].mesh->vertices.size(), 7u) << "4 of the quad, 3 of the triangle";
  EXPECT_EQ(parts[0].mesh->triangleCount(), 3u);
  EXPECT_EQ(parts[1].mesh->vertices.size(), 3u) << "only the vertices the part uses";
  EXPECT_EQ(parts[1].mesh->triangleCount(), 1u);
}

TEST_F(RenderComponents, CombineChildrenMakesOneRendererInRootSpace) {
  auto* root = GameObject::create("Course");
  // Away from the origin, so that a mix-up of world and root space shows in the vertex positions.
  root->transform().setPosition(Vec3(100, 0, 0));
  auto mat = Material::create("tile");
  std::vector<host::MeshRenderer*> sources;
  for (int i = 0; i < 3; ++i) {
    auto* tile = GameObject::create("tile", &root->transform());
    tile->transform().setLocalPosition(Vec3(static_cast<float>(i), 0, 0));
    tile->addComponent<host::MeshFilter>(quad());
    sources.push_back(tile->addComponent<host::MeshRenderer>(mat));
  }
  auto* hidden = GameObject::create("hidden", &root->transform());
  hidden->addComponent<host::MeshFilter>(quad());
  hidden->addComponent<host::MeshRenderer>(mat);
  // It has a mesh and the same material, so being inactive is the one reason to leave it out.
  // Included, it would raise the vertex count from 12 to 16.
  hidden->setActive(false);

  GameObject* combined = host::combineChildren(*root);
  ASSERT_NE(combined, nullptr);
  EXPECT_EQ(combined->transform().parent(), &root->transform());
  auto* r = combined->getComponent<host::MeshRenderer>();
  ASSERT_NE(r, nullptr);
  MeshPtr m = r->mesh();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->vertices.size(), 12u) << "inactive object left out";
  EXPECT_EQ(m->subMeshCount(), 1);
  EXPECT_EQ(m->vertices[8 + 2], Vec3(3, 0, 1)) << "third tile in root's local space";
  // The source renderers are switched off, or each tile would be drawn twice.
  for (auto* s : sources) EXPECT_FALSE(s->enabled());
  Vec3 lo, hi;
  ASSERT_TRUE(r->worldBounds(lo, hi));
  // Local x from 0 to 3 plus the root's 100: the bounds show that the root's position is applied
  // once, not baked into the vertices as well.
  EXPECT_FLOAT_EQ(lo.x, 100.0f);
  EXPECT_FLOAT_EQ(hi.x, 103.0f);

  // With nothing to combine, no empty object is made.
  auto* empty = GameObject::create("Empty");
  EXPECT_EQ(host::combineChildren(*empty), nullptr);
}

TEST_F(RenderComponents, SkyColourByDirection) {
  auto* sky = GameObject::create("sky")->addComponent<host::Sky>();
  sky->top = host::Color(0, 0, 1, 1);
  sky->horizon = host::Color(1, 1, 1, 1);
  sky->bottom = host::Color(0, 1, 0, 1);
  // An exponent of 1 makes the blend linear in the height of the direction.
  sky->exponent = 1;
  struct Case {
    Vec3 dir;
    host::Color expect;
  };
  // Directions are normalized first, so (0, -5, 0) is straight down. For (1, 1, 0) the height is
  // 0.7071, so red and green fall from the horizon's 1 to 1 - 0.7071 = 0.2929 while blue stays 1.
  // The last case does the same towards the bottom colour.
  const Case cases[] = {
      {{0, 1, 0}, {0, 0, 1, 1}},
      {{0, -5, 0}, {0, 1, 0, 1}},
      {{1, 0, 0}, {1, 1, 1, 1}},
      {{1, 1, 0}, {0.2929f, 0.2929f, 1, 1}},
      {{0, -1, 1}, {0.2929f, 1, 0.2929f, 1}},
  };
  for (const auto& c : cases) {
    const host::Color got = sky->colorAt(c.dir);
    for (int k = 0; k < 4; ++k)
      EXPECT_NEAR(got[k], c.expect[k], 1e-3f) << c.dir.x << "," << c.dir.y;
  }
  EXPECT_EQ(host::Sky::main(), sky);
  // An inactive sky no longer counts as the main one.
  sky->gameObject().setActive(false);
  EXPECT_EQ(host::Sky::main(), nullptr);
}

TEST_F(RenderComponents, LightMainAndLineWorldPoints) {
  EXPECT_EQ(host::Light::main(), nullptr);
  auto* sun = GameObject::create("Sun");
  auto* light = sun->addComponent<host::Light>();
  // 90 degrees about X turns the light's direction straight down.
  sun->transform().setEulerAngles(Vec3(90, 0, 0));
  EXPECT_EQ(host::Light::main(), light);
  EXPECT_NEAR(light->direction().y, -1.0f, 1e-5);
  light->setEnabled(false);
  EXPECT_EQ(host::Light::main(), nullptr);

  auto* o = GameObject::create("guide");
  o->transform().setPosition(Vec3(0, 1, 0));
  auto* line = o->addComponent<host::LineRenderer>();
  line->setPositions({Vec3(0), Vec3(1, 0, 0)});
  // In world space the object's position is ignored. With the flag off, the same point is moved by
  // the object's (0, 1, 0), and the next call already shows it.
  EXPECT_EQ(line->worldPoints()[1], Vec3(1, 0, 0));
  line->useWorldSpace = false;
  EXPECT_EQ(line->worldPoints()[1], Vec3(1, 1, 0));
}

}  // namespace
