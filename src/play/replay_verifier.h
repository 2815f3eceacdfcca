// Checks replays on game engines of its own threads, for callers that must never wait on a
// check (a server relaying rooms): a bounded queue refuses work at once when full, and every
// check has a frame and a time budget.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/engine.h"
#include "play/replay.h"

namespace skyputt {

class ReplayVerifier {
 public:
  struct Options {
    int threads = 1;
    std::size_t queueLimit = 64;  // checks waiting at most; more are refused
    std::int64_t frameBudget = 60 * 60 * 10;
    std::chrono::steady_clock::duration timeBudget = std::chrono::seconds(2);
    std::filesystem::path resources;
    std::function<void(host::Engine&)> boot;  // the game's boot
  };
  struct Result {
    std::uint64_t id = 0;
    bool ok = false;        // the replay plays as recorded
    std::string error;      // why not
    replay::Replay replay;  // as read (its outcome is the proven one when ok)
    double milliseconds = 0;
  };
  using Done = std::function<void(const Result&)>;

  explicit ReplayVerifier(Options options);
  ~ReplayVerifier();
  ReplayVerifier(const ReplayVerifier&) = delete;
  ReplayVerifier& operator=(const ReplayVerifier&) = delete;

  // Starts the threads (made stopped, so that a queue can be filled first).
  void start();
  // Queues the replay file `text`; false at once, without queueing, when the queue is full.
  // `done` is called on a checking thread.
  bool submit(std::uint64_t id, std::string text, Done done);
  std::size_t queued() const;

 private:
  struct Job {
    std::uint64_t id;
    std::string text;
    Done done;
  };
  void work();
  Options options_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> queue_;
  std::vector<std::thread> threads_;
  bool stopping_ = false;
};

}  // namespace skyputt
