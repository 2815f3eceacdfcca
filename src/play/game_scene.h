// The game scene "GameScene": main camera with the follow, light, camera pivot, aiming plane,
// course loader, bonus rings, HUD, effects and the controller.
#pragma once

#include <string>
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
// Everything the game scene needs at boot: piece and ball templates, the physics layer table,
// the scene, the HUD services, a stand-in results popup and the dump sections.
void registerPlay(host::Engine& engine);

// Starts a game at once (after the boot): mode "stage", "bonus" or "multi" (a race against the
// computer) on course `course`; 0 keeps the mode's own draw. Returns an error text, or "".
std::string startGame(host::Engine& engine, const std::string& mode, int course);

}  // namespace skyputt
