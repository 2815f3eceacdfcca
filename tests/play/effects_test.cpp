// Particle presets: one-shot effects burst when played and are gone soon after, looping snow
// keeps falling, and each draws with a picture.
#include "physics/effects.h"

#include <gtest/gtest.h>

#include "host/engine.h"
#include "host/object.h"

namespace {

using skyputt::EffectPreset;

TEST(EffectPresets, OneShotsBurstAndEndAndSnowKeepsFalling) {
  struct Case {
    EffectPreset preset;
    const char* name;
    bool looping;
  } cases[] = {
      {EffectPreset::ShotPuff, "shot puff", false},
      {EffectPreset::BunkerSand, "bunker sand", false},
      {EffectPreset::WaterSplash, "water splash", false},
      {EffectPreset::SizeDownBurst, "size down", false},
      {EffectPreset::Goal, "goal", false},
      {EffectPreset::Undo, "undo", false},
      {EffectPreset::FullStrength, "full strength", false},
      {EffectPreset::PowerUp, "power up", false},
      {EffectPreset::Snow, "snow", true},
      {EffectPreset::Fireworks, "fireworks", false},
      {EffectPreset::StarRain, "star rain", false},
      {EffectPreset::GroundRing, "ground ring", false},
      {EffectPreset::Glow, "glow", false},
  };
  // One engine serves all the cases, which is why each effect is destroyed at the end of its turn
  // and why the last checks can compare shared materials.
  host::Engine engine;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host::ParticleSystem* p = skyputt::makeEffect(c.name, nullptr, c.preset);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->gameObject().name(), c.name);
    engine.frame();
    // A frame has run by now, so an effect that started by itself on creation would be caught
    // here.
    EXPECT_FALSE(p->isPlaying()) << "effects wait to be played";
    EXPECT_EQ(p->particleCount(), 0);
    ASSERT_NE(p->material, nullptr);
    EXPECT_NE(host::MaterialRegistry::of(engine).textureOf(*p->material), nullptr);
    EXPECT_FALSE(p->material->lit);
    EXPECT_GT(p->startSize, 0.0f);

    p->play();
    float seen = 0;
    for (int i = 0; i < 30; ++i) {
      p->simulate(1.0f / 30);
      // Keeps the highest count over one second in 30 steps. A short burst may already be gone at
      // the end of it, so the final count alone would not do.
      seen = std::max(seen, static_cast<float>(p->particleCount()));
    }
    EXPECT_GT(seen, 0) << "nothing shown in the first second";
    // Well past one cycle and the longest life: one-shots are over, snow still falls.
    const float end = p->duration + p->startLifetime * (1 + p->lifetimeRandom) + 1;
    for (float t = 0; t < end; t += 0.1f) p->simulate(0.1f);
    EXPECT_EQ(p->isAlive(), c.looping);
    if (c.looping) {
      EXPECT_GT(p->particleCount(), 100);
      EXPECT_LE(p->particleCount(), p->maxParticles);
      // Flakes head down.
      float vy = 0;
      // The sum is checked, not each flake, so single flakes may drift upwards as long as the snow
      // as a whole falls.
      for (const auto& q : p->particles()) vy += q.velocity.y;
      EXPECT_LT(vy, 0);
    }
    host::destroyImmediate(&p->gameObject());
  }
  EXPECT_NE(skyputt::effectMaterial("Star"), skyputt::effectMaterial("Ring"));
  EXPECT_EQ(skyputt::effectMaterial("Star"), skyputt::effectMaterial("Star"))
      << "shared per engine";
}

}  // namespace
