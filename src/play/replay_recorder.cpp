/*
 * Builds one replay from what the controller reports during a course, and looks after the files it
 * is kept in. A play goes through begin and setCourse, then endOfFrame as frames pass, with shots
 * and items in between; items wait in pending_ until the next putt takes them along. When the
 * results show, the outcome is filled in, and a stage play that is being saved goes to disk and,
 * if it is the new best, to the score board. A continue reopens a finished play, so one play can
 * finish more than once. The free functions need only the data folder, not a recorder.
 */
#include "play/replay_recorder.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "host/files.h"
#include "physics/cball.h"
#include "platform/server_client_module.h"
#include "play/cgame.h"

namespace skyputt {

namespace fs = std::filesystem;

void ReplayRecorder::begin(bool saving) {
  replay_ = {};
  saving_ = saving;
  replay_.seed = engine_.config().seed;
  replay_.clock = engine_.time().time;
  replay_.step = engine_.time().fixedAccumulator;
  // The path hash chains from this start value: a position is hashed onto the result so far, so
  // the order of positions counts too.
  replay_.outcome.path = replay::kFnvOffset;
  pending_.clear();
  positions_.clear();
  frame0_ = engine_.time().frameCount;
  paused_ = 0;
  active_ = true;
  finished_ = false;
}

void ReplayRecorder::setCourse(const std::string& mode, int course) {
  replay_.mode = mode;
  replay_.course = std::clamp(course, 1, 600);
  if (auto bytes = replay::courseFile(engine_, mode, course)) {
    replay_.courseSize = bytes->size();
    replay_.courseHash = replay::fnv1a64(*bytes);
  }
}

std::int64_t ReplayRecorder::frame() const {
  // Paused frames are taken out: begun at engine frame 500 with 20 paused since, engine frame 620
  // is frame 100.
  return engine_.time().frameCount - frame0_ - paused_;
}

void ReplayRecorder::endOfFrame(const CGame& game) {
  if (!active_ || finished_) return;
  // A paused frame (the clock stood still through it) is no frame of the play: nothing moved
  // in it, and a replay plays without the pause.
  if (engine_.time().deltaTime <= 0) {
    ++paused_;
    return;
  }
  if (const CBall* ball = game.ball()) {
    const host::Vec3 p = ball->getPosition();
    replay_.outcome.path = replay::hashPosition(p, replay_.outcome.path);
    if (keepPositions_) {
      if (positions_.empty()) firstFrame_ = frame();
      positions_.push_back(p);
    }
  }
  if (game.resultsShown) finish(game);
}

void ReplayRecorder::shot(const host::Vec3& force, float yaw, float power) {
  if (!active_ || finished_ || replay_.putts.size() >= static_cast<size_t>(replay::kMaxPutts))
    return;
  replay::Putt p;
  p.yaw = yaw;
  p.power = std::clamp(power, 6.0f, 100.0f);
  p.frame = frame();
  p.force = force;
  // Items used since the last putt go with this one. The clear after the move is needed because a
  // moved-from vector has no promised content.
  p.items = std::move(pending_);
  pending_.clear();
  replay_.putts.push_back(std::move(p));
}

void ReplayRecorder::item(replay::Item item) {
  if (!active_ || finished_ || pending_.size() >= static_cast<size_t>(replay::kMaxItemUses)) return;
  pending_.push_back({item, frame()});
}

void ReplayRecorder::continued() {
  if (!active_ || !finished_ || pending_.size() >= static_cast<size_t>(replay::kMaxItemUses))
    return;
  finished_ = false;
  // Goes with the next putt. If none follows, pending_ stays filled and finish does not keep the
  // play.
  pending_.push_back({replay::Item::Continue, frame()});
}

void ReplayRecorder::snapshot(const CGame& game) {
  replay::Outcome& o = replay_.outcome;
  o.state = CGame::stateName(game.gameState);
  o.putts = game._puttingCount;
  o.stars = game._clearStarScore;
  o.holed = game.stageClear || (game.ball() && game.ball()->getGoal());
  o.frames = frame();
  o.rest = game.ball() ? game.ball()->getPosition() : host::Vec3(0);
}

void ReplayRecorder::finish(const CGame& game) {
  // Must come first: the file, the board entry and onFinished below all read the outcome it fills
  // in.
  snapshot(game);
  finished_ = true;
  // Only a whole stage, with no item left over after its last putt, is a play worth keeping.
  if (saving_ && replay_.mode == "stage" && !replay_.putts.empty() && pending_.empty() &&
      !engine_.config().dataDir.empty()) {
    const fs::path& dir = engine_.config().dataDir;
    keepReplay(dir, replay_);
    // A new best of a cleared stage goes to the stage's board on the game service (sent while
    // the player is signed in; it waits in the data folder until then).
    const auto best = host::readWholeFile(bestReplayFile(dir, replay_.course));
    const std::string text = replay::format(replay_);
    // keepReplay has already run, so the best file holds exactly this text only when this play is
    // the best; an older, better play left in place differs and nothing is sent.
    if (replay_.outcome.holed && best && *best == text)
      engine_.module<platform::GameServices>().stageScores().add(
          {replay_.course, replay_.outcome.putts, replay_.outcome.frames, text});
  }
  if (onFinished) onFinished(replay_);
}

fs::path replaysFolder(const fs::path& dataDir) {
  return dataDir / "replays";
}

namespace {
fs::path stageFile(const fs::path& dataDir, int stage, const char* kind) {
  char name[40];
  // Stage 7 gives stage-007-best.replay. keepReplay tells best files from last ones by the
  // "-best." in the name, so the two must change together.
  std::snprintf(name, sizeof name, "stage-%03d-%s.replay", stage, kind);
  return replaysFolder(dataDir) / name;
}
}  // namespace

fs::path lastReplayFile(const fs::path& dataDir, int stage) {
  return stageFile(dataDir, stage, "last");
}

fs::path bestReplayFile(const fs::path& dataDir, int stage) {
  return stageFile(dataDir, stage, "best");
}

bool betterPlay(const replay::Replay& a, const replay::Replay& b) {
  if (a.outcome.holed != b.outcome.holed) return a.outcome.holed;
  if (a.outcome.putts != b.outcome.putts) return a.outcome.putts < b.outcome.putts;
  // A full tie is not better, so the older best stays.
  return a.outcome.frames < b.outcome.frames;
}

std::optional<replay::Replay> bestReplay(const fs::path& dataDir, int stage) {
  const auto text = host::readWholeFile(bestReplayFile(dataDir, stage));
  if (!text) return std::nullopt;
  auto r = replay::parse(*text);
  // A file that holds another stage or mode counts as no best, so the next holed play replaces it.
  if (!r || r->mode != "stage" || r->course != stage) return std::nullopt;
  return r;
}

std::string keepReplay(const fs::path& dataDir, const replay::Replay& r, std::uintmax_t budget) {
  std::error_code ec;
  const fs::path dir = replaysFolder(dataDir);
  fs::create_directories(dir, ec);
  if (ec) return dir.string() + ": " + ec.message();
  const std::string text = replay::format(r);
  if (std::string err = host::writeFileAtomic(lastReplayFile(dataDir, r.course), text);
      !err.empty())
    return err;
  const auto best = bestReplay(dataDir, r.course);
  // A play that was not holed never becomes the best. A best made under other rules gives way to
  // any holed play, even one with more putts.
  if (r.outcome.holed && (!best || best->rules != r.rules || betterPlay(r, *best)))
    if (std::string err = host::writeFileAtomic(bestReplayFile(dataDir, r.course), text);
        !err.empty())
      return err;
  // Within the budget: the oldest last plays go first, then the oldest best ones; the play
  // just written stays.
  struct File {
    fs::path path;
    std::uintmax_t size;
    fs::file_time_type time;
    bool best;
  };
  std::vector<File> files;
  std::uintmax_t total = 0;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    if (!e.is_regular_file(ec)) continue;
    const std::uintmax_t size = e.file_size(ec);
    total += size;
    const std::string name = e.path().filename().string();
    const bool best = name.find("-best.") != std::string::npos;
    files.push_back({e.path(), size, e.last_write_time(ec), best});
  }
  std::sort(files.begin(), files.end(), [](const File& a, const File& b) {
    // Last plays sort before best ones, and older before newer within each kind, which is the
    // order of removal.
    return a.best != b.best ? !a.best : a.time < b.time;
  });
  const fs::path keepLast = lastReplayFile(dataDir, r.course);
  const fs::path keepBest = bestReplayFile(dataDir, r.course);
  for (const File& f : files) {
    if (total <= budget) break;
    // These two stay even if the folder is then still over the budget.
    if (f.path == keepLast || f.path == keepBest) continue;
    // Only a file really removed lowers the total: 1,050,000 bytes less a file of 2,000 is
    // 1,048,000, under the default 1,048,576, and the loop stops.
    if (fs::remove(f.path, ec)) total -= f.size;
  }
  return {};
}

}  // namespace skyputt
