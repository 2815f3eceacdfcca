// What the in-game HUD and the pause popup need from the running game: their buttons' actions,
// the ball the HUD draws the guide at, the finger count that gates the pause button, and the
// player's item stocks. The game controller implements it and hands itself to the HUD
// (UIIngame::setActions), or records itself as the running game.
#pragma once

#include "host/engine.h"
#include "host/math.h"

namespace skyputt {

class IngameActions {
 public:
  virtual ~IngameActions() = default;

  // Buttons of the HUD.
  virtual void undo() = 0;
  virtual void powerUp() = 0;
  virtual void ballSizeDown() = 0;
  virtual void camMoveButton() = 0;
  // The pause popup's retry: the course again from its start.
  virtual void retry() = 0;

  // Fingers on the screen at the last touch event.
  virtual int touchCounting() const = 0;
  // World position of the player's ball; false when there is no ball.
  virtual bool ballPosition(host::Vec3& out) const = 0;

  // The player's item stocks (the profile's itemUndo, itempPowerUp, itemBallSizeDown).
  virtual int itemUndo() const = 0;
  virtual int itempPowerUp() const = 0;
  virtual int itemBallSizeDown() const = 0;

  // The running game of the current engine, when one has recorded itself (cleared by passing
  // null).
  static IngameActions* running() { return host::EngineSlot<IngameActions>::get(); }
  static void setRunning(IngameActions* game) {
    if (host::Engine* e = host::Engine::currentOrNull())
      host::EngineSlot<IngameActions>::set(*e, game);
  }
};

}  // namespace skyputt
