// Particle looks of the game's effects, in one place: each preset sets an emitter's shape,
// timing, motion, sizes, colours and picture. Sites that own an effect create the emitter and
// apply its preset; fields they change afterwards (a ground ring's size by score) stay theirs.
#pragma once

#include "host/render/components.h"

namespace skyputt {

enum class EffectPreset {
  ShotPuff,       // a soft white puff where the ball is struck
  BunkerSand,     // sand thrown up as the ball lands in or leaves a bunker
  WaterSplash,    // drops and spray when the ball falls in water
  SizeDownBurst,  // sparkles as the ball shrinks
  Goal,           // confetti out of the cup
  Undo,           // a blue ring of sparks where the ball is put back
  FullStrength,   // a hot burst for a putt at full strength
  PowerUp,        // golden sparks rising as the power-up takes effect
  Snow,           // flakes falling over an ice course (looping)
  Fireworks,      // coloured bursts above a hole-in-one course
  StarRain,       // stars falling round the hole after a hole-in-one
  GroundRing,     // one large glowing ring on the ground under the rings
  Glow,           // slow golden motes that hang round the hole-in-one set
};

// Sets every look-and-motion field of `p` for the preset (not playOnAwake).
void applyEffectPreset(host::ParticleSystem& p, EffectPreset preset);

// A child object `name` of `parent` (or a root when null) with a stopped emitter of the preset.
host::ParticleSystem* makeEffect(const char* name, host::Transform* parent, EffectPreset preset);

// The picture materials the presets use, shared per engine: "Effect/Puff" (soft, blended),
// "Effect/Spark" (soft, additive), "Effect/Star", "Effect/Ring" (additive), "Effect/Flake".
host::MaterialPtr effectMaterial(const char* name);

}  // namespace skyputt
