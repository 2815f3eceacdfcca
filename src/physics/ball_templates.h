// Templates of the ball and what it makes at run time: "Prefab/Ball" (the ball with its trail,
// shadow, effects and wall-ray rig), "Prefab/BallWall" (the wall slab) and "Prefab/BallTile/<Kind>"
// (the private floor copy of a course floor piece).
//
// Physical values of the ball (radius 0.5 scaled by 0.65, so 0.325):
//   mass 1; linear drag 0 (10 in a bunker, set by the ball); angular drag 0.8; largest angular
//   speed 100 rad/s, so a fast putt rolls rather than skids.
//   ballMaterial: friction 0.6, bounce 0, no rolling resistance.
//   iceMaterial:  friction 0.12 (combined by minimum), bounce 0, no rolling resistance.
// The speed of a rolling ball decays in proportion to itself (the angular drag acting through
// the rolling contact): on flat ground the full putt (force 500 for one 0.02 s step, 10 units/s)
// rests about 34 units away, the weakest (force 30) about 1.7. On ice the contact cannot pass
// the spin's drag on in full, so the ball slides on and rests about 52 units away. A bunker's
// drag of 10 stops a full-speed ball within about a unit.
// The wall slab is a thin box with no friction and bounce 0.75 (combined by maximum), a cushion.
#pragma once

#include <string>
#include <vector>

#include "course/block_type.h"
#include "host/physics/physics.h"
#include "host/resources.h"

namespace skyputt {

inline constexpr const char* kBallTemplate = "Prefab/Ball";
inline constexpr const char* kBallWallTemplate = "Prefab/BallWall";

struct BallTuning {
  float mass = 1.0f;
  float angularDrag = 0.7f;
  float maxAngularVelocity = 100.0f;
  float friction = 0.6f;
  float rollingFriction = 0.018f;
  float iceFriction = 0.12f;
  float iceRollingFriction = 0.0f;
  float wallBounce = 0.75f;
};
// The values the templates use (tests and tuning runs may read them).
const BallTuning& ballTuning();

// The private floor template name of a kind, "Prefab/BallTile/<Kind>".
std::string ballTileTemplateName(BlockType kind);

// Kinds with a private floor template: every kind whose piece template ("Block/<Kind>") carries a
// solid collider tagged "TILE" or "HOLE", moving kinds excepted (they move and keep their own
// floor). Instantiates each piece template once to look (the ball template keeps the answer).
std::vector<BlockType> privateFloorKinds(host::Resources& resources);

// Registers the ball, wall slab and private floor templates with `resources`. The ball's `tiles`
// are the piece kit's private floors ("BallTile/<Kind>") when any is registered, else the copies
// "Prefab/BallTile/<Kind>" of every kind privateFloorKinds() finds: the piece's solid floor
// colliders (floor boxes widened by 0.25 past the footprint), its Block, and for a hole its size
// parts under a HoleCollisionControl; no looks, volumes or behaviours. The piece templates may be
// registered before or after this; they are read when a ball is first made.
void registerBallTemplates(host::Resources& resources);

}  // namespace skyputt
