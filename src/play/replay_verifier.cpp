/*
 * Worker threads take replay texts from one bounded queue, parse them, play them again and hand
 * the result to the job's callback. The mutex guards the queue and the stop flag, while each
 * worker keeps its game to itself. Jobs may be submitted before start and wait until then.
 */
#include "play/replay_verifier.h"

#include <memory>

#include "host/log.h"
#include "play/replay_play.h"
#include "play/sim.h"

namespace skyputt {

ReplayVerifier::ReplayVerifier(Options options) : options_(std::move(options)) {}

ReplayVerifier::~ReplayVerifier() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock so that a worker about to wait cannot miss it. Running checks are waited
    // for; jobs still queued are dropped without a call to done.
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
}

void ReplayVerifier::start() {
  if (!threads_.empty()) return;
  for (int i = 0; i < std::max(1, options_.threads); ++i) threads_.emplace_back([this] { work(); });
}

bool ReplayVerifier::submit(std::uint64_t id, std::string text, Done done) {
  {
    std::lock_guard lock(mutex_);
    // Counts waiting jobs only, not those a worker has already taken.
    if (queue_.size() >= options_.queueLimit) return false;
    queue_.push_back({id, std::move(text), std::move(done)});
  }
  wake_.notify_one();
  return true;
}

std::size_t ReplayVerifier::queued() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

void ReplayVerifier::work() {
  // One booted game per thread, made again for another seed.
  std::unique_ptr<SimContext> context;
  std::uint64_t contextSeed = 0;
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    const auto t0 = std::chrono::steady_clock::now();
    Result r;
    r.id = job.id;
    if (auto parsed = replay::parse(job.text, &r.error)) {
      r.replay = std::move(*parsed);
      if (!context || contextSeed != r.replay.seed) {
        // The old game goes before the new one boots, so a thread never holds two.
        context.reset();
        host::EngineConfig config;
        config.resourcesDir = options_.resources;
        config.seed = contextSeed = r.replay.seed;
        context = std::make_unique<SimContext>(config, options_.boot);
      }
      replay::Budget budget;
      budget.frames = options_.frameBudget;
      budget.time = options_.timeBudget;
      const replay::Verdict v = replay::verify(*context, r.replay, {}, budget);
      r.ok = v.ok;
      r.error = v.error;
    }
    r.milliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    // Called without the lock, so done may submit again; a replay that did not parse is reported
    // here too.
    if (job.done) job.done(r);
  }
}

}  // namespace skyputt
