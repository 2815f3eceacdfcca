// The store's own thread, so that no disk write ever holds up the service thread and the room
// relay. The service thread posts jobs to a bounded queue; the store thread takes what waits
// (up to a batch), runs the jobs in one transaction, each under its own savepoint so that a
// failing job undoes only itself, commits once (one sync covers the batch) and only then hands
// the jobs' completions back. A reply sent from a completion therefore never acknowledges a
// write that a power loss could still take away.
//
// The jobs see only the Store interface, so they run the same on every backend.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "store.h"

namespace skyputt::server {

// A mutex with priority inheritance. The service thread may run at real-time priority; when it
// waits for the lock, the store thread that holds it runs at that priority until it lets go,
// instead of waiting for a processor behind the host's other work while the relay stands still.
class PriorityInheritingMutex {
 public:
  PriorityInheritingMutex();
  ~PriorityInheritingMutex();
  PriorityInheritingMutex(const PriorityInheritingMutex&) = delete;
  PriorityInheritingMutex& operator=(const PriorityInheritingMutex&) = delete;
  void lock() { pthread_mutex_lock(&mutex_); }
  void unlock() { pthread_mutex_unlock(&mutex_); }
  pthread_mutex_t* native() { return &mutex_; }

 private:
  pthread_mutex_t mutex_;
};

class StoreWorker {
 public:
  struct Job {
    // Store thread, inside the batch's transaction. May throw StoreError; may run twice
    // (alone, after its batch failed to commit), so it must set its results, not add to them.
    std::function<void(Store&)> run;
    // Service thread, once the job's writes are committed (error null) or failed.
    std::function<void(const StoreError* error)> done;
    std::size_t bytes = 0;  // payload the job carries, counted against the byte bound
  };

  // Takes the store over; it is used and closed on the store thread only.
  StoreWorker(std::unique_ptr<Store> store, std::size_t maxJobs, std::size_t maxBytes);
  ~StoreWorker();
  StoreWorker(const StoreWorker&) = delete;
  StoreWorker& operator=(const StoreWorker&) = delete;

  // Queues a job. False, and the job dropped, when the queue already holds maxJobs jobs or
  // the job's bytes would take it past maxBytes: the caller tells its client to retry later.
  bool post(Job job);
  // Runs the completions of finished jobs on the calling thread (the service thread).
  std::size_t runCompletions();
  // Jobs posted whose completion has not run yet.
  std::size_t outstanding() const { return outstanding_.load(); }
  // Finishes every queued job, runs their completions and closes the store. Idempotent.
  void stop();

 private:
  struct Finished {
    std::function<void(const StoreError*)> done;
    std::unique_ptr<StoreError> error;
  };
  void loop();
  void runBatch(std::vector<Job>& batch);

  std::unique_ptr<Store> store_;
  const std::size_t maxJobs_, maxBytes_;
  PriorityInheritingMutex mutex_;
  pthread_cond_t wake_ = PTHREAD_COND_INITIALIZER;
  std::deque<Job> queue_;
  std::size_t queuedBytes_ = 0;
  std::vector<Finished> finished_;
  bool stopping_ = false;
  std::atomic<std::size_t> outstanding_{0};
  std::thread thread_;
};

}  // namespace skyputt::server
