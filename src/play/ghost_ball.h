// The ghost ball: in stage mode the player races their own best kept play of the stage, shown
// as a see-through ball that follows the recorded path frame by frame and touches nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <optional>
#include <vector>

#include "host/math.h"
#include "host/object.h"
#include "play/replay.h"

namespace skyputt {

class CBall;
class SimContext;

// The ball's position in every frame of a play: positions[i] is frame firstFrame + i.
struct GhostPath {
  std::int64_t firstFrame = 1;
  std::vector<host::Vec3> positions;
  // Where the ghost is in frame `frame` (it waits at the start before, and stays where the play
  // ended after).
  host::Vec3 at(std::int64_t frame) const;
};

// Plays `best` headless on `context` (seeded with its seed; on the course file `course` when
// given, else the shipped one) and gives the ball's path; nothing when it does not play as
// recorded (a changed course or rules).
std::optional<GhostPath> ghostPath(SimContext& context, const replay::Replay& best,
                                   const std::optional<std::vector<std::uint8_t>>& course = {});

// Follows its path by the running course's frame count.
class GhostBall : public host::Component {
 public:
  GhostPath path;

 protected:
  void lateUpdate() override;
};

// A ghost looking like `ball`, see-through, with no collider and no body.
GhostBall* makeGhostBall(const CBall& ball, GhostPath path);

// Made by the controller in stage mode: works the ghost's path out from the stage's best kept
// play on a thread of its own, and puts the ghost on the course once it is known.
class GhostRacer : public host::Component {
 public:
  // Boots a game on an engine (the game's boot; set by the game, which knows it).
  static inline std::function<void(host::Engine&)> bootGame;
  ~GhostRacer() override;

 protected:
  void start() override;
  void update() override;

 private:
  std::future<std::optional<GhostPath>> pending_;
};

}  // namespace skyputt
