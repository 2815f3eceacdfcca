/*
 * Passes jobs from a bounded queue to the database thread and their outcomes back. post() fills
 * queue_ and signals wake_; loop() cuts a batch under the lock, and runBatch() works on it with
 * the lock free, then takes the lock again to append to finished_, which runCompletions() drains
 * on its caller's thread. The one mutex guards queue_, queuedBytes_, stopping_ and finished_.
 */
#include "store_worker.h"

#include "log.h"

namespace skyputt::server {

namespace {
// A batch is cut at this many jobs or bytes so that one commit never grows without bound.
constexpr std::size_t kBatchJobs = 256;
constexpr std::size_t kBatchBytes = 4 * 1024 * 1024;
}  // namespace

PriorityInheritingMutex::PriorityInheritingMutex() {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT);
  pthread_mutex_init(&mutex_, &attr);
  pthread_mutexattr_destroy(&attr);
}

PriorityInheritingMutex::~PriorityInheritingMutex() {
  pthread_mutex_destroy(&mutex_);
}

StoreWorker::StoreWorker(std::unique_ptr<Store> store, std::size_t maxJobs, std::size_t maxBytes)
    : store_(std::move(store)), maxJobs_(maxJobs), maxBytes_(maxBytes) {
  // Started in the body, once the other members are built, because loop() uses the mutex, the
  // condition and the queue at once.
  thread_ = std::thread([this] { loop(); });
}

StoreWorker::~StoreWorker() {
  stop();
  pthread_cond_destroy(&wake_);
}

bool StoreWorker::post(Job job) {
  {
    std::lock_guard lock(mutex_);
    // A job of zero bytes skips the byte test. With maxBytes_ at 100 and 80 queued, a job of 30 is
    // refused and one of 20 still fits.
    if (stopping_ || queue_.size() >= maxJobs_ ||
        (job.bytes > 0 && queuedBytes_ + job.bytes > maxBytes_))
      return false;
    queuedBytes_ += job.bytes;
    queue_.push_back(std::move(job));
  }
  ++outstanding_;
  pthread_cond_signal(&wake_);
  return true;
}

std::size_t StoreWorker::runCompletions() {
  // Nothing posted is unanswered: no need to take the lock (the relay's common case).
  if (outstanding_.load() == 0) return 0;
  // Swapped out so that completions run without the lock: one may call post(), which locks the
  // same mutex.
  std::vector<Finished> done;
  {
    std::lock_guard lock(mutex_);
    done.swap(finished_);
  }
  for (auto& f : done) {
    --outstanding_;
    if (f.done) f.done(f.error.get());
  }
  return done.size();
}

void StoreWorker::stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  pthread_cond_signal(&wake_);
  thread_.join();
  // A completion that posts from here is refused, since stopping_ is already set.
  runCompletions();
}

void StoreWorker::loop() {
  std::vector<Job> batch;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      while (!stopping_ && queue_.empty()) pthread_cond_wait(&wake_, mutex_.native());
      if (queue_.empty()) break;  // stopping and nothing left
      std::size_t bytes = 0;
      // The size is tested before a job is added, so a batch can overshoot by one job: after 3 MB
      // a 5 MB job still joins, and the next one waits.
      while (!queue_.empty() && batch.size() < kBatchJobs &&
             (batch.empty() || bytes < kBatchBytes)) {
        bytes += queue_.front().bytes;
        queuedBytes_ -= queue_.front().bytes;
        batch.push_back(std::move(queue_.front()));
        queue_.pop_front();
      }
    }
    runBatch(batch);
    batch.clear();
  }
  store_.reset();
}

void StoreWorker::runBatch(std::vector<Job>& batch) {
  std::vector<Finished> out(batch.size());
  for (std::size_t i = 0; i < batch.size(); ++i) out[i].done = std::move(batch[i].done);
  auto runOne = [&](std::size_t i) {
    try {
      store_->inTransaction([&] { batch[i].run(*store_); });
      // Clears an error left by the batch attempt, so a job that succeeds alone is not reported as
      // failed.
      out[i].error.reset();
    } catch (const StoreError& e) {
      out[i].error = std::make_unique<StoreError>(e);
    }
  };
  bool committed = false;
  if (batch.size() > 1) {
    try {
      store_->begin();
      for (std::size_t i = 0; i < batch.size(); ++i) {
        // A savepoint per job: a job that throws leaves the others' writes in place.
        store_->savepoint("job");
        try {
          batch[i].run(*store_);
          store_->releaseSavepoint("job");
        } catch (const StoreError& e) {
          out[i].error = std::make_unique<StoreError>(e);
          // Rolling back to a savepoint leaves it open, hence the release before the next job
          // reuses the name.
          store_->rollbackToSavepoint("job");
          store_->releaseSavepoint("job");
        }
      }
      store_->commit();
      committed = true;
    } catch (const StoreError& e) {
      store_->rollback();
      log::warn(std::string("store batch failed, running its jobs one by one: ") + e.what());
    }
  }
  // A batch of one comes straight here. After a failed batch every job runs again, even those that
  // had succeeded, because the rollback took their writes too.
  if (!committed)
    for (std::size_t i = 0; i < batch.size(); ++i) runOne(i);
  std::lock_guard lock(mutex_);
  for (auto& f : out) finished_.push_back(std::move(f));
}

}  // namespace skyputt::server
