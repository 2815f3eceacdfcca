// Stage scores waiting for the game service. A cleared stage's best play goes into the data
// folder's `stage-scores/` folder (one file per stage, written atomically) before anything is
// sent, and leaves it only once the server has answered for it (stored, or refused for good),
// so a play made offline, or one the game crashed on before the answer, is sent later. Sending
// happens from the engine's frame while the player is signed in, one score at a time, and
// never waits: a busy or unreachable server is tried again after a while.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/server_client.h"

namespace skyputt::platform {

struct PendingStageScore {
  int stage = 0;
  int putts = 0;
  std::int64_t frames = 0;
  std::string replay;  // the replay file's text
};

// The file of a waiting score: a first line "skyputt-stage-score STAGE PUTTS FRAMES", then
// the replay file as it is. Nothing on a file that does not read exactly.
std::string formatPendingScore(const PendingStageScore& s);
std::optional<PendingStageScore> parsePendingScore(const std::string& text);

class StageScoreOutbox {
 public:
  using Clock = std::chrono::steady_clock;
  // A score the server could not take now (busy, unreachable, no answer) waits this long
  // before it is sent again, twice as long after each such answer, at most retryMax.
  static constexpr std::chrono::milliseconds kRetryFirst{5000}, kRetryMax{300000};

  // An empty data folder keeps the scores in memory only.
  explicit StageScoreOutbox(std::filesystem::path dataDir) : dir_(std::move(dataDir)) {}

  std::filesystem::path folder() const;
  std::filesystem::path file(int stage) const;

  // Puts the stage's score in the list, in place of one of that stage still waiting. Error
  // text when the file could not be written (the score is then kept in memory).
  std::string add(const PendingStageScore& score);
  // The scores waiting, by stage.
  std::vector<PendingStageScore> waiting() const;
  // A score has been sent and its answer is awaited.
  bool sending() const { return inFlight_.has_value(); }

  // Sends the next waiting score when the client is signed in and none is on its way. Main
  // thread, once per frame.
  void pump(ServicesClient& client, Clock::time_point now = Clock::now());

  // Told of every answer: the stage, how the request ended and the server's result.
  std::function<void(int stage, const ServiceStatus&, const StageResult&)> onAnswer;

 private:
  void answered(const PendingStageScore& sent, const ServiceStatus& st, const StageResult& r);
  void remove(const PendingStageScore& sent);

  std::filesystem::path dir_;
  std::vector<PendingStageScore> memory_;
  // The folder as last read (read again after a change): the frame's pump reads no files.
  mutable std::optional<std::vector<PendingStageScore>>
      known_;  // without a data folder, or when a write failed
  std::optional<int> inFlight_;
  Clock::time_point notBefore_{}, sentAt_{};
  std::chrono::milliseconds retry_ = kRetryFirst;
  bool retryAfterWait_ = false;
};

}  // namespace skyputt::platform
