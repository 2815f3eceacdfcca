// Records the stage being played as a replay (docs/replay.md): the course and the clock when it
// started, every putt and item as the controller plays it, the ball's path frame by frame, and
// the outcome once the results are shown. One per engine; the controller feeds it. A finished
// stage's replay is kept as the last and, when better, the best of that stage in the data
// folder's `replays/` folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/engine.h"
#include "play/replay.h"

namespace skyputt {

class CGame;

class ReplayRecorder : public host::EngineModule {
 public:
  explicit ReplayRecorder(host::Engine& engine) : engine_(engine) {}

  // Whether the course being recorded is kept in the data folder when it finishes (not when it
  // is a replay being watched or checked).
  bool saving() const { return saving_; }
  // Keeps the ball's position of every frame as well (positions()[i] is frame firstFrame() + i).
  void setKeepPositions(bool on) { keepPositions_ = on; }
  const std::vector<host::Vec3>& positions() const { return positions_; }
  std::int64_t firstFrame() const { return firstFrame_; }

  // The controller's scene is loading (before the first frame of the course): the clock and
  // the frame count start here. `saving`: keep the play once it finishes.
  void begin(bool saving);
  // The course the controller set up: `mode` (stage, bonus or race) course `course`.
  void setCourse(const std::string& mode, int course);
  // Frames of the course so far; an event inside frame k, or between frame k and the next, is
  // at frame k.
  std::int64_t frame() const;
  // The controller's end of a frame: the ball's position goes into the path; the replay is
  // finished once the results are shown.
  void endOfFrame(const CGame& game);
  // A putt released with `force`, aimed at `yaw` degrees from the first ball-to-hole direction
  // at strength `power`.
  void shot(const host::Vec3& force, float yaw, float power);
  void item(replay::Item item);
  // The player bought a continue on the results of a failed stage: the play, finished there,
  // goes on, and the continue is recorded like an item (the whole play is kept when it ends).
  void continued();
  // Fills the outcome in from `game` as it stands now (the frames so far, the ball where it is).
  void snapshot(const CGame& game);

  bool recording() const { return active_; }
  // The replay so far (the outcome is filled in when it finished).
  const replay::Replay& current() const { return replay_; }
  bool finished() const { return finished_; }
  std::uint64_t path() const { return replay_.outcome.path; }
  // Called once each time a replay finishes.
  std::function<void(const replay::Replay&)> onFinished;

 private:
  void finish(const CGame& game);
  host::Engine& engine_;
  replay::Replay replay_;
  std::vector<replay::ItemUse> pending_;
  std::vector<host::Vec3> positions_;
  std::int64_t firstFrame_ = 1;
  bool keepPositions_ = false;
  std::int64_t frame0_ = 0, paused_ = 0;
  bool active_ = false, finished_ = false, saving_ = true;
};

// The folder of the kept replays in the data folder `dataDir`, and the files of one stage.
std::filesystem::path replaysFolder(const std::filesystem::path& dataDir);
std::filesystem::path lastReplayFile(const std::filesystem::path& dataDir, int stage);
std::filesystem::path bestReplayFile(const std::filesystem::path& dataDir, int stage);
// Whether `a` is a better stage play than `b`: holed beats not holed, then fewer putts, then
// fewer frames.
bool betterPlay(const replay::Replay& a, const replay::Replay& b);
// The folder's files stay within this many bytes: the oldest last plays go first, then the
// oldest best plays.
inline constexpr std::uintmax_t kReplaysBudget = 1u << 20;
// Writes `r` as the last play of its stage and, when better than the kept one (or that one
// does not read), as the best; then trims the folder to the budget. Writes are atomic; returns
// an error message, empty on success.
std::string keepReplay(const std::filesystem::path& dataDir, const replay::Replay& r,
                       std::uintmax_t budget = kReplaysBudget);
// The kept best replay of `stage`, or nothing when there is none or it does not read.
std::optional<replay::Replay> bestReplay(const std::filesystem::path& dataDir, int stage);

}  // namespace skyputt
