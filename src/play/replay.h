// A replay: everything needed to play a stage again exactly and to tell whether it still plays
// the same (the course, the rules version, the seed, the clock at the start, each putt as it
// was made, and the outcome). A small line-based text file; see docs/replay.md.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/math.h"

namespace skyputt {
struct SimOptions;
struct SimResult;
}  // namespace skyputt
namespace host {
class Engine;
}  // namespace host

namespace skyputt::replay {

// The file layout's version; a file of another version is refused.
inline constexpr int kFormatVersion = 2;
// The game's rules version: bumped whenever a change to the game or its physics can change how a
// putt plays, so that an old replay is refused instead of failing on a different outcome.
inline constexpr int kRulesVersion = 2;
// At most this many putts in one replay (far above any stage's limit).
inline constexpr int kMaxPutts = 200;

// At most this many items used before one putt.
inline constexpr int kMaxItemUses = 16;

// Continue: the continue bought on the results of a failed stage (one more putt; the play goes
// on from where the ball stands).
enum class Item { PowerUp, SizeDown, Undo, Continue };

// An item that acted, and the frame it acted in (counted like a putt's release).
struct ItemUse {
  Item item = Item::PowerUp;
  std::int64_t frame = 0;
  bool operator==(const ItemUse&) const = default;
};

struct Putt {
  float yaw = 0;           // degrees from the first ball-to-hole direction, clockwise from above
  float power = 0;         // the HUD's strength, 6..100
  std::int64_t frame = 0;  // frame of the release, counted from the run's start
  host::Vec3 force{0};     // the force handed to the ball
  std::vector<ItemUse> items;  // used since the previous release, in order
};

struct Outcome {
  std::string state;  // the controller's state at the end
  int putts = 0;
  int stars = 0;
  bool holed = false;
  std::int64_t frames = 0;  // frames of the whole run
  host::Vec3 rest{0};       // where the ball stood after the last putt
  std::uint64_t path = 0;   // FNV-1a 64 of the ball's position after every frame
};

struct Replay {
  int rules = kRulesVersion;
  std::string mode = "stage";  // stage, bonus or race
  int course = 1;
  std::uint64_t courseSize = 0;  // the course file's length and FNV-1a 64 of its bytes
  std::uint64_t courseHash = 0;
  std::uint64_t seed = 1;
  double clock = 0;  // the game clock (scaled seconds) when the course started
  double step = 0;   // the game time then not yet taken by a physics step (0..0.02)
  std::vector<Putt> putts;
  Outcome outcome;
};

inline constexpr std::uint64_t kFnvOffset = 0xcbf29ce484222325ull;
std::uint64_t fnv1a64(std::span<const std::uint8_t> bytes, std::uint64_t hash = kFnvOffset);
// Folds a position's exact bits into `hash`.
std::uint64_t hashPosition(const host::Vec3& p, std::uint64_t hash);

std::string format(const Replay& replay);
// Strict: every line and field in order, nothing unknown, nothing missing. On failure returns
// nothing and says in `error` which line and field is at fault.
std::optional<Replay> parse(std::string_view text, std::string* error = nullptr);

// "power-up@96,size-down@97" or "-" (as written in a file).
std::string itemsText(const std::vector<ItemUse>& items);
const char* itemName(Item item);

// The replay of a headless run (runSim) of `options` on an engine seeded with `seed`, on the
// course file `course`.
Replay record(const SimOptions& options, const SimResult& result,
              std::span<const std::uint8_t> course, std::uint64_t seed);
// The course file `mode` course `course` plays from `engine`'s resources (a shipped course, or
// bytes a run put in its place).
std::optional<std::vector<std::uint8_t>> courseFile(host::Engine& engine, const std::string& mode,
                                                    int course);
// Whether `course` is the course file the replay was made on; otherwise `error` says how it
// differs.
bool sameCourse(const Replay& replay, std::span<const std::uint8_t> course, std::string* error);
// The first way the run `got` (recorded like `want`) differs from `want`, for a person to read;
// empty when it plays the same.
std::string difference(const Replay& want, const Replay& got);

}  // namespace skyputt::replay
