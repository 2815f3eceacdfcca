// Templates of the ball and what it makes at run time: "Prefab/Ball" (the ball with its trail,
// shadow, effects and wall-ray rig), "Prefab/BallWall" (the wall slab) and "Prefab/BallTile/<Kind>"
// (the private floor copy of a course floor piece).
//
// Physical values of the ball (radius 0.5 scaled by 0.65, so 0.325):
//   mass 1; linear drag 0 (10 in a bunker, set by the ball); angular drag 1.3; largest angular
//   speed 100 rad/s, so a fast putt rolls rather than skids.
//   ballMaterial: friction 0.6, bounce 0, rolling resistance 0.004.
//   iceMaterial:  friction 0.02, bounce 0, no rolling resistance (the ball slides, so the
//   spin's drag no longer slows it).
// With these a putt's speed decays mostly in proportion to itself (the angular drag acting
// through the rolling contact), so the full putt (force 500 for one 0.02 s step, 10 units/s)
// rests about 30 units away on flat ground and the weakest (force 30) still rolls about 2.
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
  float angularDrag = 1.3f;
  float maxAngularVelocity = 100.0f;
  float friction = 0.6f;
  float rollingFriction = 0.004f;
  float iceFriction = 0.02f;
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

// Registers the ball, wall slab and private floor templates with `resources`. The piece
// templates may be registered before or after; they are read when a ball is first made.
void registerBallTemplates(host::Resources& resources);

}  // namespace skyputt
