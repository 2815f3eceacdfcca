/*
 * Builds particle effects from a table of presets, with pictures computed in code instead of
 * loaded. `makeEffect` creates the object and its emitter, stops it, and has `applyEffectPreset`
 * copy the matching row onto it. That row names a material, which `effectMaterial` takes from the
 * current registry or builds on first use, so effects naming the same material share one. The
 * star, ring and flake pictures come from small functions that give an alpha for each point of a
 * square running from -1 to 1.
 */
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
      // Samples are taken at pixel centres, which keeps the picture symmetric: at size 64, x = 0
      // gives -0.984 and x = 63 gives 0.984.
      const float fx = (static_cast<float>(x) + 0.5f) / static_cast<float>(size) * 2 - 1;
      const float fy = (static_cast<float>(y) + 0.5f) / static_cast<float>(size) * 2 - 1;
      // The shape functions may return values well outside 0..1, which give them steep edges;
      // unclamped, those values would not fit the byte below.
      const float a = std::clamp(alpha(fx, fy), 0.0f, 1.0f);
      t->rgba.insert(t->rgba.end(),
                     {255, 255, 255, static_cast<std::uint8_t>(std::lround(a * 255))});
    }
  return t;
}

// Draws a five-pointed star with a faint round glow. The outline's radius swings with the angle
// between 0.9 at a tip and 0.378 at a notch (0.9 * 0.42), and the larger of star and glow wins.
float starAlpha(float x, float y) {
  const float r = std::sqrt(x * x + y * y);
  const float seg = 2 * kPi / 5;
  // The angle is measured from the -y direction, so one tip points towards y = -1.
  const float a = std::atan2(x, -y);
  // Distance in angle from the nearest tip, from 0 on a tip to 1 halfway to the next: tips lie 72
  // degrees apart, so 36 degrees gives 1. Adding ten segments keeps the argument positive, because
  // `fmod` keeps the sign of its input.
  const float t = std::fabs(std::fmod(a + seg * 10 + seg / 2, seg) - seg / 2) / (seg / 2);
  const float edge = 0.9f * (0.42f + 0.58f * (1 - t));
  const float glow = std::max(0.0f, 1 - r) * 0.35f;
  // The factor 16 makes the edge soft over 1/16 of a unit. Beyond the outline only the glow is
  // left, for example 0.175 at r = 0.5 in the direction of a notch.
  return std::max((edge - r) * 16, glow);
}

float ringAlpha(float x, float y) {
  const float r = std::sqrt(x * x + y * y);
  // Peaks at r = 0.8 and falls to zero at 0.66 and 0.94, so the ring ends before the picture's
  // border.
  const float band = 1 - std::fabs(r - 0.8f) / 0.14f;
  // A faint fill that grows outwards, from 0 at the centre through 0.09 at r = 0.4 to nearly 0.18
  // at the ring.
  const float inner = r < 0.8f ? 0.18f * r / 0.8f : 0;
  return std::max(band, inner);
}

float flakeAlpha(float x, float y) {
  const float r = std::sqrt(x * x + y * y);
  const float a = std::atan2(y, x);
  // The absolute value makes both the peaks and the troughs of cos(3a) count, which gives an arm
  // every 60 degrees. The limit of 0.96 leaves each about 5.4 degrees to either side, so arms
  // widen outwards.
  const float arms = std::fabs(std::cos(3 * a));  // six arms
  const float arm = (arms > 0.96f && r < 0.9f) ? 1.0f : 0.0f;
  // The strongest of arm, core and halo wins. Between the arms at r = 0.3 the core gives 0.3 and
  // the halo 0.16, so the alpha is 0.3.
  return std::max({arm, std::clamp((0.35f - r) * 6, 0.0f, 1.0f), std::max(0.0f, 0.7f - r) * 0.4f});
}

// One effect's look and motion. Fields left out keep the emitter's defaults (cone angle, box size)
// or the values every preset shares (rate 0, one shot, 1000 particles).
struct PresetRow {
  EffectPreset preset;
  Shape shape;
  float duration;     // seconds of one emission cycle
  int burst;          // particles at the start of a cycle
  // Adds to the burst: StarRain's 60 at the start and 25 a second over a cycle of 1 second make
  // about 85 particles.
  float rate = 0;     // particles per second after the burst
  float life;         // seconds a particle lives
  float lifeRandom;   // +- fraction of the life
  float speed;        // start speed, units per second
  float speedRandom;  // +- fraction of the speed
  float startSize, endSize;
  float sizeRandom;      // +- fraction of the size
  float gravity;         // fraction of the world's gravity
  float drag;            // speed lost per second, as a fraction
  // Negative marks "not given", because 0 is a usable angle.
  float coneAngle = -1;  // degrees; below 0 keeps the emitter's default
  // Unlike the cone angle and box size, this is copied even when left out, so such a row sets the
  // emitter's radius to 0.
  float shapeRadius = 0;
  host::Vec3 boxSize{0, 0, 0};  // zero keeps the emitter's default
  bool looping = false;
  // A row has to leave room for burst and rate together. Snow has 700 at the start plus about 70 *
  // 11 = 770 more before the first ones die, some 1470 in all, under its limit of 1600.
  int maxParticles = 1000;
  Color startColor, endColor;
  // A row without a palette still overwrites the emitter's with an empty one, so no colours remain
  // from an earlier preset.
  std::vector<Color> palette = {};
  const char* material;  // one of effectMaterial's names
};

// clang-format off
const PresetRow kPresets[] = {
  {.preset = EffectPreset::ShotPuff, .shape = Shape::Sphere, .duration = 0.4f, .burst = 14,
   .life = 0.55f, .lifeRandom = 0.3f, .speed = 1.2f, .speedRandom = 0.5f, .startSize = 0.22f,
   .endSize = 0.6f, .sizeRandom = 0.3f, .gravity = -0.03f, .drag = 3.5f, .shapeRadius = 0.15f,
   .startColor = {1, 1, 1, 0.75f}, .endColor = {1, 1, 1, 0}, .material = "Puff"},
  {.preset = EffectPreset::BunkerSand, .shape = Shape::Cone, .duration = 0.5f, .burst = 32,
   .life = 0.9f, .lifeRandom = 0.3f, .speed = 3.2f, .speedRandom = 0.45f, .startSize = 0.16f,
   .endSize = 0.08f, .sizeRandom = 0.4f, .gravity = 0.8f, .drag = 0.6f, .coneAngle = 38,
   .shapeRadius = 0.2f, .startColor = {1, 1, 1, 1}, .endColor = {1, 1, 1, 0},
   .palette = {{0.92f, 0.82f, 0.56f, 1}, {0.82f, 0.68f, 0.42f, 1}, {0.98f, 0.9f, 0.68f, 1}},
   .material = "Puff"},
  {.preset = EffectPreset::WaterSplash, .shape = Shape::Cone, .duration = 0.5f, .burst = 48,
   .life = 1.0f, .lifeRandom = 0.3f, .speed = 5.0f, .speedRandom = 0.4f, .startSize = 0.22f,
   .endSize = 0.1f, .sizeRandom = 0.4f, .gravity = 1.0f, .drag = 0.3f, .coneAngle = 24,
   .shapeRadius = 0.25f, .startColor = {1, 1, 1, 0.95f}, .endColor = {1, 1, 1, 0},
   .palette = {{0.55f, 0.78f, 1, 1}, {0.8f, 0.92f, 1, 1}, {1, 1, 1, 1}}, .material = "Puff"},
  {.preset = EffectPreset::SizeDownBurst, .shape = Shape::Sphere, .duration = 0.5f, .burst = 36,
   .life = 0.6f, .lifeRandom = 0.3f, .speed = 2.6f, .speedRandom = 0.3f, .startSize = 0.26f,
   .endSize = 0.0f, .sizeRandom = 0.3f, .gravity = 0, .drag = 2.2f, .shapeRadius = 0.3f,
   .startColor = {1, 1, 1, 1}, .endColor = {1, 1, 1, 0},
   .palette = {{1, 0.9f, 0.4f, 1}, {0.8f, 0.5f, 1, 1}, {1, 1, 1, 1}}, .material = "Spark"},
  {.preset = EffectPreset::Goal, .shape = Shape::Cone, .duration = 1.0f, .burst = 56,
   .life = 1.3f, .lifeRandom = 0.3f, .speed = 4.2f, .speedRandom = 0.35f, .startSize = 0.2f,
   .endSize = 0.14f, .sizeRandom = 0.3f, .gravity = 0.5f, .drag = 0.4f, .coneAngle = 22,
   .startColor = {1, 1, 1, 1}, .endColor = {1, 1, 1, 0.2f},
   .palette = {{1, 0.3f, 0.3f, 1}, {1, 0.85f, 0.2f, 1}, {0.3f, 0.8f, 1, 1}, {0.4f, 1, 0.5f, 1},
               {1, 0.5f, 0.9f, 1}},
   .material = "Spark"},
  {.preset = EffectPreset::Undo, .shape = Shape::Ring, .duration = 0.5f, .burst = 36,
   .life = 0.6f, .lifeRandom = 0.2f, .speed = 1.6f, .speedRandom = 0.2f, .startSize = 0.24f,
   .endSize = 0.05f, .sizeRandom = 0.2f, .gravity = -0.1f, .drag = 1.5f, .shapeRadius = 0.5f,
   .startColor = {0.55f, 0.85f, 1, 1}, .endColor = {0.8f, 0.95f, 1, 0}, .material = "Spark"},
  {.preset = EffectPreset::FullStrength, .shape = Shape::Sphere, .duration = 0.4f, .burst = 40,
   .life = 0.5f, .lifeRandom = 0.3f, .speed = 4.0f, .speedRandom = 0.35f, .startSize = 0.3f,
   .endSize = 0.0f, .sizeRandom = 0.3f, .gravity = 0, .drag = 2.8f, .shapeRadius = 0.2f,
   .startColor = {1, 1, 1, 1}, .endColor = {1, 0.3f, 0.1f, 0},
   .palette = {{1, 0.45f, 0.3f, 1}, {1, 0.75f, 0.25f, 1}, {1, 0.25f, 0.2f, 1}},
   .material = "Spark"},
  {.preset = EffectPreset::PowerUp, .shape = Shape::Cone, .duration = 0.5f, .burst = 30,
   .life = 0.8f, .lifeRandom = 0.3f, .speed = 3.0f, .speedRandom = 0.3f, .startSize = 0.22f,
   .endSize = 0.05f, .sizeRandom = 0.3f, .gravity = -0.15f, .drag = 1.2f, .coneAngle = 16,
   .shapeRadius = 0.35f, .startColor = {1, 0.88f, 0.3f, 1}, .endColor = {1, 0.7f, 0.1f, 0},
   .material = "Spark"},
  // One long cycle whose opening burst fills the tall box at once, then a steady fall.
  {.preset = EffectPreset::Snow, .shape = Shape::Box, .duration = 1000.0f, .burst = 700,
   .rate = 70, .life = 11.0f, .lifeRandom = 0.2f, .speed = 3.0f, .speedRandom = 0.3f,
   .startSize = 0.32f, .endSize = 0.26f, .sizeRandom = 0.35f, .gravity = 0.01f, .drag = 0,
   .boxSize = {60, 40, 60}, .looping = true, .maxParticles = 1600,
   .startColor = {1, 1, 1, 0.95f}, .endColor = {1, 1, 1, 0.5f}, .material = "Flake"},
  {.preset = EffectPreset::Fireworks, .shape = Shape::Sphere, .duration = 1.2f, .burst = 90,
   .life = 1.3f, .lifeRandom = 0.25f, .speed = 8.0f, .speedRandom = 0.2f, .startSize = 0.8f,
   .endSize = 0.25f, .sizeRandom = 0.3f, .gravity = 0.3f, .drag = 1.1f, .shapeRadius = 0.3f,
   .startColor = {1, 1, 1, 1}, .endColor = {1, 1, 1, 0},
   .palette = {{1, 0.35f, 0.3f, 1}, {1, 0.85f, 0.25f, 1}, {0.35f, 0.8f, 1, 1}, {0.5f, 1, 0.45f, 1},
               {1, 0.5f, 1, 1}},
   .material = "Spark"},
  {.preset = EffectPreset::StarRain, .shape = Shape::Box, .duration = 1.0f, .burst = 60,
   .rate = 25, .life = 3.0f, .lifeRandom = 0.3f, .speed = 3.0f, .speedRandom = 0.3f,
   .startSize = 0.7f, .endSize = 0.45f, .sizeRandom = 0.3f, .gravity = 0.1f, .drag = 0,
   .boxSize = {24, 1, 24}, .startColor = {1, 1, 1, 1}, .endColor = {1, 1, 1, 0},
   .palette = {{1, 0.95f, 0.55f, 1}, {1, 1, 0.85f, 1}, {1, 0.8f, 0.35f, 1}}, .material = "Star"},
  {.preset = EffectPreset::GroundRing, .shape = Shape::Point, .duration = 1.0f, .burst = 1,
   .life = 2.0f, .lifeRandom = 0, .speed = 0, .speedRandom = 0, .startSize = 15, .endSize = 15,
   .sizeRandom = 0, .gravity = 0, .drag = 0, .startColor = {1, 0.82f, 0.35f, 0.9f},
   .endColor = {1, 0.7f, 0.2f, 0}, .material = "Ring"},
  {.preset = EffectPreset::Glow, .shape = Shape::Sphere, .duration = 1.0f, .burst = 30,
   .rate = 12, .life = 2.0f, .lifeRandom = 0.4f, .speed = 0.8f, .speedRandom = 0.5f,
   .startSize = 1.0f, .endSize = 0.4f, .sizeRandom = 0.4f, .gravity = -0.02f, .drag = 0.5f,
   .shapeRadius = 3, .startColor = {1, 0.9f, 0.5f, 0.9f}, .endColor = {1, 0.85f, 0.4f, 0},
   .material = "Spark"},
};
// clang-format on

}  // namespace

// `name` is the short name without the "Effect/" prefix and must not be null. The result is
// shared, so changing it changes the look of every effect that uses it.
host::MaterialPtr effectMaterial(const char* name) {
  auto& reg = host::MaterialRegistry::current();
  const std::string full = std::string("Effect/") + name;
  // Looking here first means that each picture is computed once per registry and not once per
  // effect.
  if (host::MaterialPtr m = reg.find(full)) return m;
  auto m = host::Material::create(full);
  m->lit = false;
  m->doubleSided = true;
  // The pictures drawn here are white, so their tint has to come from the particles' own colours.
  m->useVertexColors = true;
  const std::string n(name);
  if (n == "Puff") {
    m->texture = host::makeSoftDot(64, 0.1f, "effect puff");
    m->blendMode = BlendMode::Transparent;
  } else if (n == "Spark") {
    m->texture = host::makeSoftDot(32, 0.35f, "effect spark");
    // Additive blending brightens what lies behind, so overlapping sparks build up to a glow; the
    // puff and flake use ordinary transparency and can cover it.
    m->blendMode = BlendMode::Additive;
  } else if (n == "Star") {
    m->texture = alphaPicture("effect star", 64, starAlpha);
    m->blendMode = BlendMode::Additive;
  } else if (n == "Ring") {
    m->texture = alphaPicture("effect ring", 128, ringAlpha);
    m->blendMode = BlendMode::Additive;
  } else {
    // This branch also takes names that match none of the above, so a misspelt name shows flakes
    // and is registered under that spelling.
    m->texture = alphaPicture("effect flake", 32, flakeAlpha);
    m->blendMode = BlendMode::Transparent;
  }
  reg.add(m);
  return m;
}

// Sets the look and motion only, and neither starts nor stops the emitter. A preset with no row in
// the table changes just the delay and the world-space flag.
void applyEffectPreset(host::ParticleSystem& p, EffectPreset preset) {
  p.startDelay = 0;
  // Particles stay where they were emitted when the emitter moves on, instead of being dragged
  // along with it.
  p.worldSpace = true;
  for (const PresetRow& r : kPresets) {
    if (r.preset != preset) continue;
    p.shape = r.shape;
    p.duration = r.duration;
    p.burstCount = r.burst;
    p.rateOverTime = r.rate;
    p.startLifetime = r.life;
    p.lifetimeRandom = r.lifeRandom;
    p.startSpeed = r.speed;
    p.speedRandom = r.speedRandom;
    p.startSize = r.startSize;
    p.endSize = r.endSize;
    p.sizeRandom = r.sizeRandom;
    p.gravity = r.gravity;
    p.drag = r.drag;
    // An emitter given a second preset keeps its earlier angle if the new row has none: after
    // BunkerSand's 38 degrees, Undo leaves 38 in place. The box size below behaves in the same
    // way.
    if (r.coneAngle >= 0) p.coneAngle = r.coneAngle;
    p.shapeRadius = r.shapeRadius;
    if (r.boxSize != host::Vec3(0, 0, 0)) p.boxSize = r.boxSize;
    p.looping = r.looping;
    p.maxParticles = r.maxParticles;
    p.startColor = r.startColor;
    p.endColor = r.endColor;
    p.palette = r.palette;
    p.material = effectMaterial(r.material);
    return;
  }
}

// Returns an emitter that is set up but silent, and the caller plays it when needed. The new
// object goes under `parent`.
host::ParticleSystem* makeEffect(const char* name, host::Transform* parent, EffectPreset preset) {
  auto* o = host::GameObject::create(name, parent);
  auto* p = o->addComponent<host::ParticleSystem>();
  // Adding the component already woke it (and started it); effects wait to be played.
  p->playOnAwake = false;
  p->stop(true);
  // Applied only after the stop, so that nothing is emitted with the preset's look before the
  // effect is played.
  applyEffectPreset(*p, preset);
  return p;
}

}  // namespace skyputt
