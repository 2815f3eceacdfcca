/*
 * Builds the ring target and runs it from grow-in to fireworks. Trigger events keep a flag on each
 * ring; checkScore() takes the innermost ring whose flag is set and starts the shrinking and the
 * fireworks as sequences that go on over later frames. The order of _lights carries the score, so
 * rings must be added from the inside out. After init() on an active set, the rings have their
 * full radii only once the growth has ended.
 */
#include "physics/hole_in_won.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/sound.h"
#include "host/engine.h"
#include "host/random.h"
#include "host/time.h"
#include "physics/effects.h"

namespace skyputt {

using host::Vec3;

// ---- HoleInWonScore --------------------------------------------------------------------------

void HoleInWonScore::awake() {
  transform().setLocalScale(Vec3(1));
  _size = transform().localScale();
}

void HoleInWonScore::init() {
  transform().setLocalScale(_size);
  _isCollision = false;
  // A shrink still under way holds its own copy of the scale and would write it over the one just
  // restored.
  stopAllSequences();
}

void HoleInWonScore::sizeDown() {
  startSequence(shrinkAway());
}

host::Sequence HoleInWonScore::shrinkAway() {
  Vec3 s = transform().localScale();
  float t = 0;
  for (;;) {
    // The step itself grows each frame, so the ring shrinks ever faster. At a steady 0.02 s a
    // frame the steps are 0.002, 0.004 and 0.006, which take a scale of 1 to 0.998, 0.994 and
    // 0.988, and it reaches zero on the 32nd step.
    t += host::Time::deltaTime() * 0.1f;
    s -= Vec3(t);
    // The scale is uniform and loses the same on each axis, so z speaks for all three. It ends at
    // exactly 0, as a negative scale would mirror the ring.
    if (s.z <= 0) {
      transform().setLocalScale(Vec3(0));
      stopAllSequences();
      co_return;
    }
    transform().setLocalScale(s);
    co_await host::nextFrame();
  }
}

void HoleInWonScore::onTriggerEnter(host::Collider& other) {
  // The volumes are nested, so a ball in the innermost ring sets the flags of the rings around it
  // too.
  if (other.gameObject().compareTag("BALL")) _isCollision = true;
}

void HoleInWonScore::onTriggerExit(host::Collider& other) {
  if (other.gameObject().compareTag("BALL")) _isCollision = false;
}

// ---- HoleInWonLight --------------------------------------------------------------------------

void HoleInWonLight::awake() {
  for (host::ParticleSystem* p : {_particleEternal.get(), _particleStarRain.get(),
                                  _particleGroundRotation.get(), _particleFire.get()})
    if (p) p->stop();
}

void HoleInWonLight::setLightActive(bool isActive) {
  for (auto& l : _lights)
    if (l) l->gameObject().setActive(isActive);
}

void HoleInWonLight::init() {
  for (auto& l : _lights)
    if (l) l->init();
  if (gameObject().activeInHierarchy()) startSequence(growIn());
}

host::Sequence HoleInWonLight::growIn() {
  float t = 0;
  while (t < 1) {
    t += host::Time::deltaTime();
    // Only the width grows; the height stays at the 0.1 that the template's local heights are
    // worked out for. At t = 0.5 the outer ring of radius 8 reaches 4.
    transform().setLocalScale(Vec3(std::min(t, 1.0f), 0.1f, std::min(t, 1.0f)));
    if (t >= 1) break;
    co_await host::nextFrame();
  }
  transform().setLocalScale(Vec3(1, 0.1f, 1));
  stopAllSequences();
}

float HoleInWonLight::groundEffectSize(int score) {
  switch (score) {
    case 4:
      return 15;
    case 3:
      return 25;
    case 2:
      return 35;
    case 1:
      return 45;
    default:
      return 15;
  }
}

int HoleInWonLight::checkScore() {
  int hit = -1;
  // The search goes outwards and stops at the first flag, since the rings further out are set as
  // well. A ball resting between radius 2 and 4 gives hit = 1, which scores 3 and a ground ring of
  // size 25.
  for (int i = 0; i < static_cast<int>(_lights.size()); ++i) {
    HoleInWonScore* l = _lights[static_cast<std::size_t>(i)].get();
    if (l && l->_isCollision) {
      hit = i;
      break;
    }
  }
  if (hit < 0) return 0;
  for (int i = 0; i < static_cast<int>(_lights.size()); ++i)
    if (i != hit)
      if (HoleInWonScore* l = _lights[static_cast<std::size_t>(i)].get()) l->sizeDown();
  startSequence(fireworks());
  const int score = 4 - hit;
  if (_particleGroundRotation) {
    _particleGroundRotation->startSize = groundEffectSize(score);
    _particleGroundRotation->play();
  }
  return score;
}

host::Sequence HoleInWonLight::fireworks() {
  co_await host::seconds(1);
  if (_particleStarRain) _particleStarRain->play();
  if (_particleEternal) _particleEternal->play();
  int count = 0;
  // The loop has no end of its own and runs until the sequence is stopped from outside. Bursts
  // after the first 20 go on without sound.
  for (;;) {
    if (_particleFire && !_particleFire->isPlaying()) {
      host::Random& rnd = host::sharedRandom();
      const float r1 = rnd.range(-10.0f, 10.0f);
      const float r2 = rnd.range(-10.0f, 10.0f);
      // Under the set's height scale of 0.1, a local height of 100 is 10 above the set; x and z
      // are not reduced.
      _particleFire->transform().setLocalPosition(Vec3(r1, 100, r2));
      _particleFire->play();
      if (count < kFireSoundBursts) playSound(_clipFire, 1);
      ++count;
    }
    co_await host::nextFrame();
  }
}

// ---- template --------------------------------------------------------------------------------

namespace {

// A closed cylinder of the given radius from y0 to y1 around the local y axis.
host::MeshPtr cylinderMesh(float radius, float y0, float y1, int sides) {
  auto m = std::make_shared<host::Mesh>();
  m->name = "HoleInWonRingVolume";
  // Even indices are bottom points and odd ones top points, so side i starts at 2i. Only the wall
  // has triangles; the ends are filled by the convex hull that the collider is set to use.
  for (int i = 0; i < sides; ++i) {
    const float a = 2.0f * 3.14159265f * static_cast<float>(i) / static_cast<float>(sides);
    m->vertices.push_back(Vec3(radius * std::cos(a), y0, radius * std::sin(a)));
    m->vertices.push_back(Vec3(radius * std::cos(a), y1, radius * std::sin(a)));
  }
  m->submeshes.emplace_back();
  auto& idx = m->submeshes.back();
  const auto n = static_cast<std::uint32_t>(sides);
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t j = (i + 1) % n;
    idx.insert(idx.end(), {2 * i, 2 * i + 1, 2 * j, 2 * j, 2 * i + 1, 2 * j + 1});
  }
  return m;
}

// A flat ring (annulus) between two radii at height y, facing up.
host::MeshPtr annulusMesh(float inner, float outer, float y, int sides) {
  auto m = std::make_shared<host::Mesh>();
  m->name = "HoleInWonRing";
  // With inner = 0 the inner points all fall on the centre: the first triangle of each side has no
  // area and the second fills the slice.
  for (int i = 0; i < sides; ++i) {
    const float a = 2.0f * 3.14159265f * static_cast<float>(i) / static_cast<float>(sides);
    m->vertices.push_back(Vec3(inner * std::cos(a), y, inner * std::sin(a)));
    m->vertices.push_back(Vec3(outer * std::cos(a), y, outer * std::sin(a)));
  }
  m->submeshes.emplace_back();
  auto& idx = m->submeshes.back();
  const auto n = static_cast<std::uint32_t>(sides);
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t j = (i + 1) % n;
    // Faces +y: cross(b - a, c - a) points up for (inner i, inner j, outer i) going round -> +z.
    idx.insert(idx.end(), {2 * i, 2 * j, 2 * i + 1, 2 * i + 1, 2 * j, 2 * j + 1});
  }
  m->recalculateNormals();
  return m;
}

}  // namespace

void registerHoleInWonTemplate(host::Resources& resources) {
  resources.registerTemplate("Prefab/HoleInWon", [](host::Transform* parent) {
    auto* root = host::GameObject::create("HoleInWon", parent);
    auto* light = root->addComponent<HoleInWonLight>();
    // The set sits 5.08 above the hole with a height scale of 0.1, so the ring volumes reach
    // from about 0.9 below the hole's floor to 6 above it, and the visible rings lie on the
    // floor.
    constexpr float kVolumeBottom = -60, kVolumeTop = 10, kRingY = -50.3f;
    const host::Color colors[4] = {{1, 0.85f, 0.2f, 0.8f},
                                   {1, 0.55f, 0.2f, 0.7f},
                                   {0.4f, 0.8f, 1, 0.6f},
                                   {0.6f, 1, 0.6f, 0.5f}};
    float inner = 0;
    for (int i = 0; i < 4; ++i) {
      const float r = kHoleInWonRingRadii[i];
      auto* ring = host::GameObject::create("Ring" + std::to_string(i + 1), &root->transform());
      auto* vol = ring->addComponent<host::MeshCollider>();
      vol->setSharedMesh(cylinderMesh(r, kVolumeBottom, kVolumeTop, 32));
      vol->setConvex(true);
      vol->setTrigger(true);
      light->_lights.emplace_back(ring->addComponent<HoleInWonScore>());
      auto* look = host::GameObject::create("RingLight", &ring->transform());
      // The looks are bands that meet without overlapping, 0 to 2, 2 to 4 and so on, so the
      // additive colours do not pile up towards the centre. The local height of -50.3 comes to
      // 5.08 - 5.03 = 0.05 above the hole.
      look->addComponent<host::MeshFilter>(annulusMesh(inner, r, kRingY, 48));
      auto mat = host::Material::create("HoleInWonRing" + std::to_string(i + 1), colors[i]);
      mat->blendMode = host::BlendMode::Additive;
      mat->lit = false;
      mat->doubleSided = true;
      look->addComponent<host::MeshRenderer>(mat);
      inner = r;
    }
    host::Transform& t = root->transform();
    light->_particleEternal = makeEffect("Eternal", &t, EffectPreset::Glow);
    light->_particleStarRain = makeEffect("StarRain", &t, EffectPreset::StarRain);
    light->_particleGroundRotation = makeEffect("GroundRotation", &t, EffectPreset::GroundRing);
    light->_particleFire = makeEffect("Fire", &t, EffectPreset::Fireworks);
    return root;
  });
}

}  // namespace skyputt
