#include "physics/effects.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "host/object.h"
#include "host/render/picture.h"

namespace skyputt {

namespace {

using host::BlendMode;
using host::Color;
using Shape = host::ParticleSystem::Shape;

constexpr float kPi = 3.14159265358979f;

// White picture whose alpha is `shape(x, y)` over -1..1, with a soft edge.
host::TexturePtr alphaPicture(const std::string& name, int size, float (*alpha)(float, float)) {
  auto t = std::make_shared<host::Texture>();
  t->name = name;
  t->width = t->height = size;
  t->repeat = false;
  t->rgba.reserve(static_cast<std::size_t>(size) * size * 4);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const float fx = (static_cast<float>(x) + 0.5f) / static_cast<float>(size) * 2 - 1;
      const float fy = (static_cast<float>(y) + 0.5f) / static_cast<float>(size) * 2 - 1;
      const float a = std::clamp(alpha(fx, fy), 0.0f, 1.0f);
      t->rgba.insert(t->rgba.end(), {255, 255, 255, static_cast<std::uint8_t>(std::lround(a * 255))});
    }
  return t;
}

float starAlpha(float x, float y) {
  const float r = std::sqrt(x * x + y * y);
  const float seg = 2 * kPi / 5;
  const float a = std::atan2(x, -y);
  const float t = std::fabs(std::fmod(a + seg * 10 + seg / 2, seg) - seg / 2) / (seg / 2);
  const float edge = 0.9f * (0.42f + 0.58f * (1 - t));
  const float glow = std::max(0.0f, 1 - r) * 0.35f;
  return std::max((edge - r) * 16, glow);
}

float ringAlpha(float x, float y) {
  const float r = std::sqrt(x * x + y * y);
  const float band = 1 - std::fabs(r - 0.8f) / 0.14f;
  const float inner = r < 0.8f ? 0.18f * r / 0.8f : 0;
  return std::max(band, inner);
}

float flakeAlpha(float x, float y) {
  const float r = std::sqrt(x * x + y * y);
  const float a = std::atan2(y, x);
  const float arms = std::fabs(std::cos(3 * a));  // six arms
  const float arm = (arms > 0.96f && r < 0.9f) ? 1.0f : 0.0f;
  return std::max({arm, std::clamp((0.35f - r) * 6, 0.0f, 1.0f), std::max(0.0f, 0.7f - r) * 0.4f});
}

void set(host::ParticleSystem& p, Shape shape, float duration, int burst, float rate, float life,
         float lifeRand, float speed, float speedRand, float size0, float size1, float sizeRand,
         float gravity, float drag) {
  p.shape = shape;
  p.duration = duration;
  p.burstCount = burst;
  p.rateOverTime = rate;
  p.startLifetime = life;
  p.lifetimeRandom = lifeRand;
  p.startSpeed = speed;
  p.speedRandom = speedRand;
  p.startSize = size0;
  p.endSize = size1;
  p.sizeRandom = sizeRand;
  p.gravity = gravity;
  p.drag = drag;
}

void colours(host::ParticleSystem& p, Color start, Color end, std::vector<Color> palette = {}) {
  p.startColor = start;
  p.endColor = end;
  p.palette = std::move(palette);
}

}  // namespace

host::MaterialPtr effectMaterial(const char* name) {
  auto& reg = host::MaterialRegistry::current();
  const std::string full = std::string("Effect/") + name;
  if (host::MaterialPtr m = reg.find(full)) return m;
  auto m = host::Material::create(full);
  m->lit = false;
  m->doubleSided = true;
  m->useVertexColors = true;
  const std::string n(name);
  if (n == "Puff") {
    m->texture = host::makeSoftDot(64, 0.1f, "effect puff");
    m->blendMode = BlendMode::Transparent;
  } else if (n == "Spark") {
    m->texture = host::makeSoftDot(32, 0.35f, "effect spark");
    m->blendMode = BlendMode::Additive;
  } else if (n == "Star") {
    m->texture = alphaPicture("effect star", 64, starAlpha);
    m->blendMode = BlendMode::Additive;
  } else if (n == "Ring") {
    m->texture = alphaPicture("effect ring", 128, ringAlpha);
    m->blendMode = BlendMode::Additive;
  } else {
    m->texture = alphaPicture("effect flake", 32, flakeAlpha);
    m->blendMode = BlendMode::Transparent;
  }
  reg.add(m);
  return m;
}

void applyEffectPreset(host::ParticleSystem& p, EffectPreset preset) {
  p.looping = false;
  p.startDelay = 0;
  p.worldSpace = true;
  p.shapeRadius = 0;
  p.maxParticles = 1000;
  switch (preset) {
    case EffectPreset::ShotPuff:
      set(p, Shape::Sphere, 0.4f, 14, 0, 0.55f, 0.3f, 1.2f, 0.5f, 0.22f, 0.6f, 0.3f, -0.03f, 3.5f);
      p.shapeRadius = 0.15f;
      colours(p, {1, 1, 1, 0.75f}, {1, 1, 1, 0});
      p.material = effectMaterial("Puff");
      break;
    case EffectPreset::BunkerSand:
      set(p, Shape::Cone, 0.5f, 32, 0, 0.9f, 0.3f, 3.2f, 0.45f, 0.16f, 0.08f, 0.4f, 0.8f, 0.6f);
      p.coneAngle = 38;
      p.shapeRadius = 0.2f;
      colours(p, {1, 1, 1, 1}, {1, 1, 1, 0},
              {{0.92f, 0.82f, 0.56f, 1}, {0.82f, 0.68f, 0.42f, 1}, {0.98f, 0.9f, 0.68f, 1}});
      p.material = effectMaterial("Puff");
      break;
    case EffectPreset::WaterSplash:
      set(p, Shape::Cone, 0.5f, 48, 0, 1.0f, 0.3f, 5.0f, 0.4f, 0.22f, 0.1f, 0.4f, 1.0f, 0.3f);
      p.coneAngle = 24;
      p.shapeRadius = 0.25f;
      colours(p, {1, 1, 1, 0.95f}, {1, 1, 1, 0},
              {{0.55f, 0.78f, 1, 1}, {0.8f, 0.92f, 1, 1}, {1, 1, 1, 1}});
      p.material = effectMaterial("Puff");
      break;
    case EffectPreset::SizeDownBurst:
      set(p, Shape::Sphere, 0.5f, 36, 0, 0.6f, 0.3f, 2.6f, 0.3f, 0.26f, 0.0f, 0.3f, 0, 2.2f);
      p.shapeRadius = 0.3f;
      colours(p, {1, 1, 1, 1}, {1, 1, 1, 0},
              {{1, 0.9f, 0.4f, 1}, {0.8f, 0.5f, 1, 1}, {1, 1, 1, 1}});
      p.material = effectMaterial("Spark");
      break;
    case EffectPreset::Goal:
      set(p, Shape::Cone, 1.0f, 56, 0, 1.3f, 0.3f, 4.2f, 0.35f, 0.2f, 0.14f, 0.3f, 0.5f, 0.4f);
      p.coneAngle = 22;
      colours(p, {1, 1, 1, 1}, {1, 1, 1, 0.2f},
              {{1, 0.3f, 0.3f, 1}, {1, 0.85f, 0.2f, 1}, {0.3f, 0.8f, 1, 1}, {0.4f, 1, 0.5f, 1}, {1, 0.5f, 0.9f, 1}});
      p.material = effectMaterial("Spark");
      break;
    case EffectPreset::Undo:
      set(p, Shape::Ring, 0.5f, 36, 0, 0.6f, 0.2f, 1.6f, 0.2f, 0.24f, 0.05f, 0.2f, -0.1f, 1.5f);
      p.shapeRadius = 0.5f;
      colours(p, {0.55f, 0.85f, 1, 1}, {0.8f, 0.95f, 1, 0});
      p.material = effectMaterial("Spark");
      break;
    case EffectPreset::FullStrength:
      set(p, Shape::Sphere, 0.4f, 40, 0, 0.5f, 0.3f, 4.0f, 0.35f, 0.3f, 0.0f, 0.3f, 0, 2.8f);
      p.shapeRadius = 0.2f;
      colours(p, {1, 1, 1, 1}, {1, 0.3f, 0.1f, 0},
              {{1, 0.45f, 0.3f, 1}, {1, 0.75f, 0.25f, 1}, {1, 0.25f, 0.2f, 1}});
      p.material = effectMaterial("Spark");
      break;
    case EffectPreset::PowerUp:
      set(p, Shape::Cone, 0.5f, 30, 0, 0.8f, 0.3f, 3.0f, 0.3f, 0.22f, 0.05f, 0.3f, -0.15f, 1.2f);
      p.coneAngle = 16;
      p.shapeRadius = 0.35f;
      colours(p, {1, 0.88f, 0.3f, 1}, {1, 0.7f, 0.1f, 0});
      p.material = effectMaterial("Spark");
      break;
    case EffectPreset::Snow:
      // One long cycle whose opening burst fills the tall box at once, then a steady fall.
      set(p, Shape::Box, 1000.0f, 700, 70, 11.0f, 0.2f, 3.0f, 0.3f, 0.32f, 0.26f, 0.35f, 0.01f, 0);
      p.looping = true;
      p.boxSize = host::Vec3(60, 40, 60);
      p.maxParticles = 1600;
      colours(p, {1, 1, 1, 0.95f}, {1, 1, 1, 0.5f});
      p.material = effectMaterial("Flake");
      break;
    case EffectPreset::Fireworks:
      set(p, Shape::Sphere, 1.2f, 90, 0, 1.3f, 0.25f, 8.0f, 0.2f, 0.8f, 0.25f, 0.3f, 0.3f, 1.1f);
      p.shapeRadius = 0.3f;
      colours(p, {1, 1, 1, 1}, {1, 1, 1, 0},
              {{1, 0.35f, 0.3f, 1}, {1, 0.85f, 0.25f, 1}, {0.35f, 0.8f, 1, 1}, {0.5f, 1, 0.45f, 1}, {1, 0.5f, 1, 1}});
      p.material = effectMaterial("Spark");
      break;
    case EffectPreset::StarRain:
      set(p, Shape::Box, 1.0f, 60, 25, 3.0f, 0.3f, 3.0f, 0.3f, 0.7f, 0.45f, 0.3f, 0.1f, 0);
      p.boxSize = host::Vec3(24, 1, 24);
      colours(p, {1, 1, 1, 1}, {1, 1, 1, 0}, {{1, 0.95f, 0.55f, 1}, {1, 1, 0.85f, 1}, {1, 0.8f, 0.35f, 1}});
      p.material = effectMaterial("Star");
      break;
    case EffectPreset::GroundRing:
      set(p, Shape::Point, 1.0f, 1, 0, 2.0f, 0, 0, 0, 15, 15, 0, 0, 0);
      colours(p, {1, 0.82f, 0.35f, 0.9f}, {1, 0.7f, 0.2f, 0});
      p.material = effectMaterial("Ring");
      break;
    case EffectPreset::Glow:
      set(p, Shape::Sphere, 1.0f, 30, 12, 2.0f, 0.4f, 0.8f, 0.5f, 1.0f, 0.4f, 0.4f, -0.02f, 0.5f);
      p.shapeRadius = 3;
      colours(p, {1, 0.9f, 0.5f, 0.9f}, {1, 0.85f, 0.4f, 0});
      p.material = effectMaterial("Spark");
      break;
  }
}

host::ParticleSystem* makeEffect(const char* name, host::Transform* parent, EffectPreset preset) {
  auto* o = host::GameObject::create(name, parent);
  auto* p = o->addComponent<host::ParticleSystem>();
  // Adding the component already woke it (and started it); effects wait to be played.
  p->playOnAwake = false;
  p->stop(true);
  applyEffectPreset(*p, preset);
  return p;
}

}  // namespace skyputt
