// Course pieces: the piece component `Block` (its kind, and the motion of the five moving kinds),
// and the small fixed-motion parts `CMovingAir` (swing about Z), `CMovingSpin` (steady spin about
// up) and `CMovingTile` (settings only).
#pragma once

#include <optional>
#include <string_view>

#include "course/block_type.h"
#include "host/engine.h"
#include "host/object.h"

namespace skyputt {

class Block : public host::Component {
 public:
  using Type = BlockType;

  Type _type = Type::Curve_Type1;
  // The moving part (a child of the piece); a moving kind without one does not move.
  host::Ref<host::GameObject> _currentTarget;
  float _speed = 1;
  float _delay = 1;
  host::Vec3 _targetPosition{0};
  bool moveTileRotation = false;
  float _rotationSpeed = 0;

  // Motion state.
  float _fTime = 0;
  host::Vec3 _orijinPosition{0};
  host::Vec3 _currentPosition{0};
  int counting = 0;

  // Puts the piece's own object on `_layer`.
  void setLayerMask(int _layer);
  // The course writer's typing of an untyped piece by the name of its mesh.
  void setMeshNameBlock();
  // Kind for a mesh name of the writer's table, or nothing.
  static std::optional<Type> kindForMeshName(std::string_view meshName);

  void start() override;

  // Whether the moving part is carrying what rides it: moving, or stopped for longer than half
  // its pause (at most kPuttWindowMax). A ball riding the part may be putted only while not.
  // Parts that never move carry nothing.
  static constexpr float kPuttWindowMax = 2.0f;
  bool carrying() const;

 private:
  // Game time at which each motion last stopped; negative while it moves.
  double slideStoppedAt_ = -1, turnStoppedAt_ = -1;
  bool slides() const;
  bool turns() const;
  // A moving floor tile moves once a physics step, just before it (its slab is a moving
  // platform that carries the ball lying on it); the other kinds, lifts among them, move once
  // a frame. tick() waits for the next move.
  bool movesOnSteps() const;
  host::WaitAwaiter tick() const;
  host::Transform* part() const;
  host::Sequence sliding();
  host::Sequence turning();
  host::Sequence spinning();
};

class CMovingAir : public host::Component {
 public:
  host::Transform* _tr = nullptr;  // own placement when empty
  float _speed = 10;               // degrees per second
  float _rotationGap = 15;         // degrees either side
  host::Vec3 _orijinRotation{0};

  void start() override;
  void update() override;

 private:
  bool ready_ = false;
};

class CMovingSpin : public host::Component {
 public:
  host::Transform* _tr = nullptr;
  float _speed = 100;  // degrees per second

  void update() override;
};

// Settings only.
class CMovingTile : public host::Component {
 public:
  host::Transform* _tr = nullptr;
  float _speed = 1;
  float _delay = 1;
  float _fTime = 0;
  host::Vec3 _orijinPosition{0};
  host::Vec3 _targetPosition{0};
  host::Vec3 _position{0};
  int counting = 0;
};

}  // namespace skyputt
