// The piece kit: the 58 course-piece templates (registered as "Block/<Kind>"), the scene layers the
// pieces use and the game's layer collision matrix. docs/pieces.md describes them. A ball's
// private floor copies are made from the solid colliders of these templates tagged "TILE" or
// "HOLE" (and of the hole's size parts).
#pragma once

#include "course/block_type.h"
#include "host/engine.h"

namespace skyputt {

// Scene layers by number.
namespace Layers {
constexpr int kDefault = 0;
constexpr int kVolume = 2;  // trigger volumes of pieces: seen by balls only
constexpr int kClick = 9;   // the aiming plane
constexpr int kBall = 10;   // the player's ball
constexpr int kSolid = 11;  // floor and wall to the rays at once: bridges, blocks, ramps, hills
constexpr int kFaded = 12;  // pieces faded by the camera
constexpr int kWall = 14;   // walls: wall rays, balls
constexpr int kFloor = 15;  // course floors the balls copy privately: rays only
constexpr int kMovingFloor = 17;      // moving floors and water basins: floor rays, balls
constexpr int kPrivatePlayer = 18;    // the player's ball's private floor, slab and hole parts
constexpr int kPrivateOpponent = 19;  // the opponent's
constexpr int kSpareFloor = 20;       // floor rays and balls; no kind uses it
constexpr int kOpponentBall = 21;
}  // namespace Layers

// Sizes the pieces are built to (world units, the ball's radius is 0.325).
namespace PieceSize {
constexpr float kCell = 3;
constexpr float kHalf = 1.5f;
constexpr float kWallHeight = 0.5f;
constexpr float kWallThickness = 0.2f;
constexpr float kPrivateApron = 0.25f;  // floor colliders reach this far past the footprint
constexpr float kHoleRadius[3] = {0.42f, 0.5f,
                                  0.65f};  // opening with ring 0, 1, 2 as the innermost one on
constexpr float kCupDepth = 0.8f;
constexpr float kCupRadius =
    0.75f;  // wider than any opening: room for the ball beside the flag pole
constexpr float kForceGoalRadius = 0.5f;  // centred 0.5 below the rim
constexpr float kHoleStep = 0.1f;  // Hole_Up1..3 rise and Hole_Down1..3 drop by 1, 2, 3 of these
}  // namespace PieceSize

// Registers every piece template with the engine's resources and installs the course loader's
// access to the piece component (blockPieceAccess) on this thread. Safe to call again.
void registerPieceKit(host::Engine& engine);

// The layer collision matrix of the game, on the current engine's physics world.
void setupLayerCollisionMatrix();

}  // namespace skyputt
