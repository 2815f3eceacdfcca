// Proving submitted scores: something that plays a replay again on threads of its own and says
// what it produced. The server knows only this interface; the game's verifier is plugged in by
// the server program (proof_game.h), so the server library itself carries no game.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace skyputt::server {

struct ProvenRun {
  bool ok = false;    // the replay plays as recorded
  std::string error;  // why not
  std::string mode;   // as the replay says (stage, bonus, race)
  std::int32_t course = 0;
  std::int32_t putts = 0;
  std::int64_t frames = 0;
  bool holed = false;
  double milliseconds = 0;  // the check's cost
};

class ScoreProver {
 public:
  virtual ~ScoreProver() = default;
  // Queues a check of the replay file `text`; false at once, queueing nothing, when the queue
  // is full. `done` runs on a checking thread.
  virtual bool submit(std::string text, std::function<void(const ProvenRun&)> done) = 0;
};

}  // namespace skyputt::server
