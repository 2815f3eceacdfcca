// The hole-in-one target of the bonus courses: four concentric ring triggers around the hole
// (HoleInWonScore, innermost first) that note whether the ball is inside, and the set
// (HoleInWonLight) that scores the resting place 4 to 1 (0 outside every ring), grows in,
// shrinks the rings that were missed and sets off the fireworks.
#pragma once

#include <string>
#include <vector>

#include "host/object.h"
#include "host/physics/physics.h"
#include "host/render/components.h"
#include "host/resources.h"
#include "host/sequence.h"

namespace skyputt {

class HoleInWonScore : public host::Component {
 public:
  host::Vec3 _size{1};
  bool _isCollision = false;

  void init();
  void sizeDown();

  void awake() override;
  void onTriggerEnter(host::Collider& other) override;
  void onTriggerExit(host::Collider& other) override;

 private:
  host::Sequence shrinkAway();
};

class HoleInWonLight : public host::Component {
 public:
  std::vector<host::Ref<HoleInWonScore>> _lights;  // innermost first; ring i is worth 4 - i
  host::Ref<host::ParticleSystem> _particleEternal;
  host::Ref<host::ParticleSystem> _particleStarRain;
  host::Ref<host::ParticleSystem> _particleGroundRotation;
  host::Ref<host::ParticleSystem> _particleFire;
  std::string _clipFire = "firework";

  static constexpr int kFireSoundBursts = 20;

  void setLightActive(bool isActive);
  void init();
  int checkScore();
  // Start size of the ground ring effect for a score.
  static float groundEffectSize(int score);

  void awake() override;

 private:
  host::Sequence growIn();
  host::Sequence fireworks();
};

// Registers "Prefab/HoleInWon": the ring set with its four ring triggers and its effects.
void registerHoleInWonTemplate(host::Resources& resources);

// Radii of the four ring triggers, innermost first.
inline constexpr float kHoleInWonRingRadii[4] = {2.0f, 4.0f, 6.0f, 8.0f};

}  // namespace skyputt
