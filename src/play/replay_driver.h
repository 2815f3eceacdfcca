// Plays a replay into the running game: each item and putt at its recorded frame, the putt as a
// touch on the ball whose release hands the ball the recorded force. The same driver plays a
// replay headless (to check it) and on screen (`skyputt --replay`).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/object.h"
#include "play/replay.h"
#include "play/sim.h"
#include "profile/save_data.h"

namespace skyputt {

class ReplayDriver : public host::Component {
 public:
  replay::Replay replay;
  // Why a putt or item could not be played at its frame; empty while all goes as recorded.
  std::string error;
  // Every putt has been released.
  bool released() const { return next_ >= replay.putts.size(); }

 protected:
  void lateUpdate() override;

 private:
  std::size_t next_ = 0, nextItem_ = 0;
  bool down_ = false, moved_ = false;
};

// A replay waiting for the game scene to load, to be watched there: when the controller loads
// it sets the clock as recorded, keeps the play from being saved, and adds the driver.
class ReplayWatch : public host::EngineModule {
 public:
  explicit ReplayWatch(host::Engine&) {}
  std::optional<replay::Replay> pending;
  ReplayDriver* driver = nullptr;  // the last one added
  // Called by the controller as its scene loads: whether a replay is to be watched.
  bool apply(host::Engine& engine);
  // Called by the controller as its scene goes: a watched play leaves the player's profile as
  // it was before (the items it used, the results it paid out are the recorded player's).
  void restoreProfile();

 private:
  std::optional<CSaveGame> profileBefore_;
};

// From the game (the results popup): the game scene loads again and plays `r`, which must be
// of the stage being played.
void watchReplay(host::Engine& engine, const replay::Replay& r);

// Loads `r`'s course on `engine` with the game clock as it was when the course started, and
// adds a driver that plays it (the course file `course` in place of the shipped one when
// given). Null, with `error` set, when the course cannot be started.
ReplayDriver* startReplay(host::Engine& engine, const replay::Replay& r,
                          const std::optional<std::vector<std::uint8_t>>& course,
                          std::string& error);

// Plays `r` headless on `engine` (a freshly booted or restarted one) until the results are
// shown or the recorded length is reached; `recorded` is the replay of the run.
// `deadline`: the run stops there, with an error saying so.
SimResult runReplay(host::Engine& engine, const replay::Replay& r,
                    const std::optional<std::vector<std::uint8_t>>& course = {},
                    std::optional<std::chrono::steady_clock::time_point> deadline = {});

}  // namespace skyputt
