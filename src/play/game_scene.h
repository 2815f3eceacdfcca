// The game scene "GameScene": main camera with the follow, light, camera pivot, aiming plane,
// course loader, bonus rings, HUD, effects and the controller.
#pragma once

#include <vector>

#include "host/render/components.h"

namespace host {
class Engine;
}

namespace skyputt {

inline constexpr int kBallSkinCount = 33;
// First material of every fadeable course piece, per map type.
inline constexpr const char* kCourseMaterial = "Course/Basic";
inline constexpr const char* kCourseIceMaterial = "Course/Ice";
inline constexpr const char* kCourseDustMaterial = "Course/Dust";

// Materials of the ball skins by index, registered as "BallSkin/<index>".
std::vector<host::MaterialPtr> ballSkinMaterials();

void buildGameScene(host::Engine& engine);
void registerGameScene(host::Engine& engine);

}  // namespace skyputt
