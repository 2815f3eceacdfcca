#include "tools/generator/solver.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

namespace skyputt::gen {

namespace {

using host::Vec3;
using Clock = std::chrono::steady_clock;
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kCell = 3;
// Forgiveness above which the first line found is taken without looking further.
constexpr double kForgivingEnough = kFairForgiveness;

int cellIndex(float v) {
  return static_cast<int>(std::lround(v / kCell));
}

// Kinds the ball rolls on or crosses: floors, the hole kinds, ramps, bridges and moving floors.
bool carriesBall(BlockType k) {
  switch (k) {
    case BlockType::Curve_Type1:
    case BlockType::Curve_Type2:
    case BlockType::MObject_Air:
    case BlockType::MObject_Tile:
    case BlockType::Ob_Bridge:
    case BlockType::Ob_LBridge:
    case BlockType::Ob_RBridge:
    case BlockType::Ob_Valley:
    case BlockType::Tile:
    case BlockType::Tile_WCircle1:
    case BlockType::Tile_WCircle2:
    case BlockType::Tile_WDiamond1:
    case BlockType::Tile_WDiamond2:
    case BlockType::Tile_WQuad1:
    case BlockType::Tile_WQuad2:
    case BlockType::Tile_Hill:
    case BlockType::Tile_Hole:
    case BlockType::Tile_Emboss1:
    case BlockType::Tile_Emboss2:
    case BlockType::Tile_Emboss3:
      return true;
    default:
      return isHoleKind(k);
  }
}

float wrapYaw(float y) {
  while (y > 180) y -= 360;
  while (y <= -180) y += 360;
  return y;
}

// Heading of a horizontal direction in degrees: +z is 0, +x is 90 (clockwise seen from above).
float headingOf(const Vec3& d) {
  return std::atan2(d.x, d.z) * 57.2957795f;
}

// Yaw kept to hundredths so that the same shot is recognised when reached twice.
int yawKey(float y) {
  return static_cast<int>(std::lround(wrapYaw(y) * 100));
}

struct Sample {
  std::vector<Putt> seq;
  SimOutcome out;
  float score = kInf;
  bool done = false;
};

// Threads kept for the life of the process and lent to one search at a time: a search does not
// pay for making threads, and what a thread keeps for itself (a booted game engine) serves the
// searches after it.
class WorkerPool {
 public:
  // Never destroyed: its idle threads wait until the process ends.
  static WorkerPool& shared() {
    static WorkerPool* pool = new WorkerPool;
    return *pool;
  }

  // Threads lent by lend(); the destructor waits until every one has returned from its job.
  class Lease {
   public:
    ~Lease() {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [&] { return running_ == 0; });
    }

   private:
    friend class WorkerPool;
    std::mutex mutex_;
    std::condition_variable cv_;
    int running_ = 0;
  };

  // Runs job(0) .. job(n - 1) at once, each on a thread of its own.
  std::unique_ptr<Lease> lend(int n, const std::function<void(int)>& job) {
    auto lease = std::make_unique<Lease>();
    lease->running_ = n;
    for (int i = 0; i < n; ++i) {
      Worker* w = take();
      std::lock_guard lock(w->mutex);
      w->task = [job, i] { job(i); };
      w->lease = lease.get();
      w->cv.notify_one();
    }
    return lease;
  }

 private:
  struct Worker {
    std::mutex mutex;
    std::condition_variable cv;
    std::function<void()> task;
    Lease* lease = nullptr;
  };
  std::mutex mutex_;
  std::vector<Worker*> idle_;

  Worker* take() {
    {
      std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        Worker* w = idle_.back();
        idle_.pop_back();
        return w;
      }
    }
    auto* w = new Worker;
    std::thread([this, w] { loop(w); }).detach();
    return w;
  }

  void loop(Worker* w) {
    for (;;) {
      std::function<void()> task;
      Lease* lease;
      {
        std::unique_lock lock(w->mutex);
        w->cv.wait(lock, [&] { return static_cast<bool>(w->task); });
        task = std::move(w->task);
        w->task = nullptr;
        lease = w->lease;
      }
      task();
      task = nullptr;
      {
        std::lock_guard lock(mutex_);
        idle_.push_back(w);
      }
      std::lock_guard lock(lease->mutex_);
      if (--lease->running_ == 0) lease->cv_.notify_all();
    }
  }
};

// Runs of one evaluation, handed to the workers as one list: workers take them in order, one at
// a time, without waiting for each other; the search reads the results in the same order, so
// what it decides does not depend on the number of threads.
struct Batch {
  std::vector<std::vector<Putt>> seqs;
  std::vector<SimOutcome> outs;
  std::unique_ptr<std::atomic<bool>[]> done;
  std::size_t limit = 0;  // runs from here on are past the sample budget and not made
  std::atomic<std::size_t> next{0};
  std::atomic<int> inflight{0};
  std::atomic<bool> cancelled{false};
};

class Search {
 public:
  Search(const SimFactory& f, const RouteField& field, const SolveConfig& cfg)
      : field_(field), cfg_(cfg), t0_(Clock::now()) {
    threads_ = cfg.threads > 0
                   ? cfg.threads
                   : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    for (int i = 0; i < threads_; ++i) sims_.push_back(f());
    interactive_ = cfg.progress && isatty(2);
    // The calling thread runs jobs too while it waits for results: it is one of the threads.
    if (threads_ > 1)
      lease_ = WorkerPool::shared().lend(threads_ - 1, [this](int i) {
        workerLoop(sims_[static_cast<std::size_t>(i + 1)].get());
      });
  }

  ~Search() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
    }
    start_.notify_all();
    lease_.reset();
  }
  Search(const Search&) = delete;
  Search& operator=(const Search&) = delete;

  SolveResult run() {
    SolveResult r;
    r.threads = threads_;
    if (!field_.hasHole()) return finishResult(r);
    Vec3 from = field_.start();
    if (!cfg_.prefix.empty()) {
      const std::vector<Sample> played = evaluate({cfg_.prefix});
      if (!played[0].done || !played[0].out.ok) return finishResult(r);
      if (played[0].out.holed) {
        r.putts = played[0].out.holedAfter;
        r.line.assign(cfg_.prefix.begin(), cfg_.prefix.begin() + played[0].out.holedAfter);
        return finishResult(r);
      }
      from = played[0].out.rest;
    }
    if (cfg_.fairLineOnly) {
      seekFairLine(r, from, false);
      return finishResult(r);
    }
    // First a grid twice as wide with a short refinement, to find some line quickly; then the
    // full grid for a shorter one (or for any line when the wide pass found none).
    pass(r, from, 2, 2, cfg_.maxPutts);
    const int base = static_cast<int>(cfg_.prefix.size());
    const int shorter = r.putts ? *r.putts - base - 1 : cfg_.maxPutts;
    if (shorter >= 1 && !stopped()) {
      SolveResult better = r;
      if (pass(better, from, 1, 4, shorter)) r = better;
    }
    if (r.putts && r.forgiveness >= kFairForgiveness) {
      r.fairPutts = r.putts;
      r.fairLine = r.line;
      r.fairForgiveness = r.forgiveness;
    } else if (r.putts && cfg_.seekFairLine) {
      seekFairLine(r, from, true);
    }
    return finishResult(r);
  }

  // The shortest line of forgiveness kFairForgiveness or more, at any depth up to maxPutts,
  // searched with a budget of its own after the main search (`again`); the narrow line in r
  // stays as it is.
  void seekFairLine(SolveResult& r, const Vec3& from, bool again) {
    if (again) {
      r.budgetHit = stop_;
      if (cfg_.budgetSeconds > 0) cfg_.budgetSeconds = elapsed() + cfg_.budgetSeconds;
      if (cfg_.maxSamples > 0) cfg_.maxSamples = samples_ + cfg_.maxSamples;
      stop_ = false;
      fairSearched_ = true;
    }
    SolveResult fair;
    if (pass(fair, from, 1, 4, cfg_.maxPutts, kFairForgiveness)) {
      r.fairPutts = fair.putts;
      r.fairLine = fair.line;
      r.fairForgiveness = fair.forgiveness;
    }
  }

  // One beam search over up to `depths` putts after the prefix, with the grid steps multiplied
  // by `scale` and `rounds` refinement rounds; true when it found a line (stored in r). With
  // `want` above 0 a line counts only when its forgiveness is at least `want`; the search goes
  // on past narrower ones, one putt deeper.
  bool pass(SolveResult& r, const Vec3& start, int scale, int rounds, int depths, double want = 0) {
    // A line found at this depth, taken when forgiving enough.
    auto take = [&](const std::vector<Sample>& level) {
      SolveResult c = r;
      if (!finishIfHoled(level, c) || c.forgiveness < want) return false;
      r = c;
      return true;
    };
    const float yawStep = cfg_.yawStep * static_cast<float>(scale);
    const int powerStep = std::max(1, cfg_.powerStep * scale);
    std::vector<std::vector<Putt>> prefixes{cfg_.prefix};
    std::vector<Vec3> from{start};
    const float first = headingOf(field_.hole() - field_.start());
    const int base = static_cast<int>(cfg_.prefix.size());
    for (depth_ = base + 1; depth_ <= base + depths && !stopped(); ++depth_) {
      // Coarse grid for every prefix, the shots along the route from the resting place first,
      // taken in fixed-size chunks so that a line found early ends the search early.
      std::vector<std::vector<std::vector<Putt>>> perPrefix;
      for (std::size_t i = 0; i < prefixes.size(); ++i) {
        const float along = wrapYaw(headingOf(field_.direction(from[i])) - first);
        std::vector<std::vector<Putt>> grid;
        for (float yaw = -180 + yawStep; yaw <= 180.001f; yaw += yawStep)
          for (int power : powerLevels(powerStep)) {
            auto s = prefixes[i];
            s.push_back({wrapYaw(yaw), power});
            grid.push_back(std::move(s));
          }
        std::stable_sort(grid.begin(), grid.end(), [along](const auto& a, const auto& b) {
          return std::fabs(wrapYaw(a.back().yaw - along)) <
                 std::fabs(wrapYaw(b.back().yaw - along));
        });
        // Straight along the route at every other strength first: holes that want one exact
        // pace (an open green) are found in the first chunk.
        std::vector<std::vector<Putt>> line;
        for (int power = kMinPower; power <= kMaxPower; power += 2) {
          auto s = prefixes[i];
          s.push_back({std::round(along * 100) / 100, power});
          line.push_back(std::move(s));
        }
        grid.insert(grid.begin(), line.begin(), line.end());
        perPrefix.push_back(std::move(grid));
      }
      std::vector<std::vector<Putt>> jobs;
      for (std::size_t k = 0; k < perPrefix.front().size(); ++k)
        for (auto& g : perPrefix) jobs.push_back(g[k]);
      // The whole grid goes to the workers at once; its results are read chunk by chunk.
      std::vector<Sample> level;
      constexpr std::size_t kChunk = 48;
      bool found = false;
      Evaluation grid = begin(jobs);
      for (std::size_t at = 0; at < jobs.size() && !stopped(); at += kChunk) {
        const std::size_t end = std::min(jobs.size(), at + kChunk);
        readUpTo(grid, end);
        level.insert(level.end(), grid.out.begin() + static_cast<std::ptrdiff_t>(at),
                     grid.out.begin() + static_cast<std::ptrdiff_t>(end));
        // A forgiving line ends the search at once; a narrow one lets the rest of the grid
        // look for a wider one first. The forgiveness estimate needs the workers: the grid's
        // runs made ahead are kept, and the rest of the grid goes to them again after it.
        if (!found && anyHoled(level)) {
          halt(grid);
          if (want > 0) {
            if (take(level) && r.forgiveness >= kForgivingEnough) return true;
          } else if (finishIfHoled(level, r) && r.forgiveness >= kForgivingEnough) {
            return true;
          }
          found = true;
          const std::vector<std::vector<Putt>> rest(jobs.begin() + static_cast<std::ptrdiff_t>(end),
                                                    jobs.end());
          Evaluation more = begin(rest);
          grid.out.resize(end);
          grid.out.insert(grid.out.end(), more.out.begin(), more.out.end());
          for (std::size_t& i : more.todo) i += end;
          more.out.clear();
          grid.todo.erase(std::remove_if(grid.todo.begin(), grid.todo.end(),
                                         [end](std::size_t i) { return i >= end; }),
                          grid.todo.end());
          grid.todo.insert(grid.todo.end(), more.todo.begin(), more.todo.end());
          grid.read = grid.todo.size() - more.todo.size();
          grid.checked = end;
          grid.batchBase = grid.read;
          grid.batch = more.batch;
        }
      }
      halt(grid);
      if (found && want <= 0) {
        finishIfHoled(level, r);
        return true;
      }
      if (found && take(level)) return true;

      // Refinement around the best few.
      std::vector<Sample> seeds = best(level, static_cast<std::size_t>(cfg_.refineSeeds));
      float dy = yawStep / 2;
      int dp = std::max(1, powerStep / 2);
      for (int round = 0; round < rounds && !stopped() && !seeds.empty(); ++round) {
        std::vector<std::vector<Putt>> near;
        for (const Sample& s : seeds)
          for (int a = -1; a <= 1; ++a)
            for (int b = -1; b <= 1; ++b) {
              if (a == 0 && b == 0) continue;
              auto q = s.seq;
              Putt& p = q.back();
              p.yaw = wrapYaw(p.yaw + static_cast<float>(a) * dy);
              p.power = std::clamp(p.power + b * dp, kMinPower, kMaxPower);
              near.push_back(std::move(q));
            }
        std::vector<Sample> got = evaluate(near);
        level.insert(level.end(), got.begin(), got.end());
        if (want <= 0 ? finishIfHoled(level, r) : take(level)) return true;
        // Each seed moves to its best neighbour when that is better.
        for (Sample& s : seeds)
          for (const Sample& g : got)
            if (g.done && samePrefix(g.seq, s.seq) && near1(g.seq.back(), s.seq.back(), dy, dp) &&
                g.score < s.score)
              s = g;
        dy /= 2;
        dp = std::max(1, dp / 2);
      }

      // Resting places to putt from next: the best few, spread apart, that got closer (a holed
      // run, too narrow to take, has no resting place).
      std::vector<std::vector<Putt>> next;
      std::vector<Vec3> places;
      from.clear();
      std::vector<const Sample*> order;
      for (const Sample& s : level)
        if (s.done && std::isfinite(s.score) && !s.out.holed) order.push_back(&s);
      std::stable_sort(order.begin(), order.end(),
                       [](const Sample* a, const Sample* b) { return a->score < b->score; });
      for (const Sample* s : order) {
        if (static_cast<int>(next.size()) >= cfg_.beam) break;
        bool apart = true;
        for (const Vec3& p : places)
          if (glm::length(p - s->out.rest) < 1.0f) apart = false;
        if (!apart) continue;
        next.push_back(s->seq);
        places.push_back(s->out.rest);
        from.push_back(s->out.rest);
      }
      if (next.empty()) break;
      prefixes = std::move(next);
    }
    return false;
  }

 private:
  const RouteField& field_;
  SolveConfig cfg_;
  Clock::time_point t0_;
  int threads_ = 1;
  std::vector<std::unique_ptr<PuttSim>> sims_;
  std::atomic<std::int64_t> samples_{0}, putts_{0};
  std::atomic<bool> stop_{false};
  std::unique_ptr<WorkerPool::Lease> lease_;
  std::mutex mutex_;
  std::condition_variable start_, wake_;
  std::shared_ptr<Batch> batch_;  // the list the workers take runs from
  std::uint64_t generation_ = 0;
  bool quit_ = false;
  // Runs made ahead of the reading, kept when an evaluation was halted before reading them.
  std::map<std::vector<std::pair<int, int>>, SimOutcome> ahead_;

  // Takes runs from each new batch until it is used up, cancelled or the search stops.
  void workerLoop(PuttSim* sim) {
    std::uint64_t seen = 0;
    for (;;) {
      std::shared_ptr<Batch> b;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        start_.wait(lock, [&] { return quit_ || generation_ != seen; });
        if (quit_) return;
        seen = generation_;
        b = batch_;
      }
      if (b) work(*b, sim);
    }
  }

  void work(Batch& b, PuttSim* sim) {
    for (;;) {
      ++b.inflight;
      const std::size_t j = b.next++;
      if (b.cancelled || stopped() || j >= b.seqs.size() || j >= b.limit) {
        b.next = b.seqs.size();
        --b.inflight;
        break;
      }
      if (!b.done[j]) {
        b.outs[j] = sim->run(b.seqs[j]);
        b.done[j].store(true);
      }
      --b.inflight;
      notifyReader();
    }
    notifyReader();
  }

  // The reading thread sleeps only after saying so; workers wake it only then.
  std::atomic<bool> readerWaits_{false};
  void notifyReader() {
    if (!readerWaits_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    wake_.notify_all();
  }

  // Runs the batch's next job on the reading thread; false when there is none to run.
  bool helpWith(Batch& b) {
    ++b.inflight;
    const std::size_t j = b.next++;
    const bool run = !b.cancelled && !stopped() && j < b.seqs.size() && j < b.limit;
    if (!run)
      b.next = b.seqs.size();
    else if (!b.done[j]) {
      b.outs[j] = sims_[0]->run(b.seqs[j]);
      b.done[j].store(true);
    }
    --b.inflight;
    return run;
  }

  bool interactive_ = false;
  bool fairSearched_ = false;
  int depth_ = 0;
  std::map<std::vector<std::pair<int, int>>, Sample> seen_;
  Clock::time_point lastDraw_{};

  double elapsed() const { return std::chrono::duration<double>(Clock::now() - t0_).count(); }
  bool stopped() {
    if (stop_) return true;
    if ((cfg_.budgetSeconds > 0 && elapsed() >= cfg_.budgetSeconds) ||
        (cfg_.maxSamples > 0 && samples_ >= cfg_.maxSamples))
      stop_ = true;
    return stop_;
  }

  static std::vector<int> powerLevels(int step) {
    std::vector<int> v;
    for (int p = kMinPower; p < kMaxPower; p += std::max(1, step)) v.push_back(p);
    v.push_back(kMaxPower);
    return v;
  }

  static bool samePrefix(const std::vector<Putt>& a, const std::vector<Putt>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end() - 1, b.begin());
  }
  static bool near1(const Putt& a, const Putt& b, float dy, int dp) {
    return std::fabs(wrapYaw(a.yaw - b.yaw)) <= dy + 0.01f && std::abs(a.power - b.power) <= dp;
  }

  static std::vector<std::pair<int, int>> key(const std::vector<Putt>& s) {
    std::vector<std::pair<int, int>> k;
    for (const Putt& p : s) k.emplace_back(yawKey(p.yaw), p.power);
    return k;
  }

  float scoreOf(const SimOutcome& o) const {
    if (!o.ok) return kInf;
    if (o.holed) return -1;
    return field_.distance(o.rest);
  }

  static bool anyHoled(const std::vector<Sample>& v) {
    return std::any_of(v.begin(), v.end(), [](const Sample& s) { return s.done && s.out.holed; });
  }

  // A list of jobs being run: `out` has one sample per job; `todo` the jobs that are run (the
  // first copy of each not run before), in order; runs are read (counted, remembered) in order.
  struct Evaluation {
    std::vector<Sample> out;
    std::vector<std::size_t> todo;
    std::shared_ptr<Batch> batch;
    std::size_t batchBase = 0;  // todo index of the batch's first run
    std::size_t read = 0;       // todo entries read so far
    std::size_t checked = 0;    // jobs before this one have their results
  };

  // Hands the jobs not run before to the workers (or, on one thread, to be run as they are read).
  Evaluation begin(const std::vector<std::vector<Putt>>& jobs) {
    Evaluation e;
    e.out.resize(jobs.size());
    std::set<std::vector<std::pair<int, int>>> queued;
    auto b = std::make_shared<Batch>();
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      e.out[i].seq = jobs[i];
      auto k = key(jobs[i]);
      if (auto it = seen_.find(k); it != seen_.end())
        e.out[i] = it->second;
      else if (queued.insert(k).second) {
        e.todo.push_back(i);
        b->seqs.push_back(jobs[i]);
      }
    }
    b->outs.resize(b->seqs.size());
    b->done = std::make_unique<std::atomic<bool>[]>(b->seqs.size());
    for (std::size_t j = 0; j < b->seqs.size(); ++j) {
      auto it = ahead_.find(key(b->seqs[j]));
      const bool have = it != ahead_.end();
      if (have) b->outs[j] = it->second;
      b->done[j].store(have, std::memory_order_relaxed);
    }
    // Runs past the sample budget are not made (as many as are left, in order).
    b->limit = b->seqs.size();
    if (cfg_.maxSamples > 0)
      b->limit = static_cast<std::size_t>(std::clamp<std::int64_t>(
          cfg_.maxSamples - samples_, 0, static_cast<std::int64_t>(b->limit)));
    e.batch = b;
    if (lease_ && !b->seqs.empty()) {
      std::lock_guard<std::mutex> lock(mutex_);
      batch_ = b;
      ++generation_;
      start_.notify_all();
    }
    return e;
  }

  // Waits for the runs of jobs before `end` and reads them; runs cut off by the budget come back
  // with done == false.
  void readUpTo(Evaluation& e, std::size_t end) {
    Batch& b = *e.batch;
    while (e.read < e.todo.size() && e.todo[e.read] < end) {
      const std::size_t j = e.read - e.batchBase;
      if (j >= b.limit) break;
      if (!b.done[j]) {
        // Jobs are taken in order: this one is running or is the next to run.
        if (helpWith(b)) continue;
        std::unique_lock<std::mutex> lock(mutex_);
        readerWaits_ = true;
        const bool got = wake_.wait_for(lock, std::chrono::milliseconds(100), [&] {
          return b.done[j] || (b.next >= std::min(b.seqs.size(), b.limit) && b.inflight == 0);
        });
        readerWaits_ = false;
        if (!got) {
          lock.unlock();
          drawProgress(false);
          continue;
        }
        if (!b.done[j]) break;
      }
      Sample& s = e.out[e.todo[e.read]];
      s.out = b.outs[j];
      s.score = scoreOf(s.out);
      s.done = true;
      ++samples_;
      putts_ += static_cast<std::int64_t>(s.out.holed ? s.out.holedAfter
                                                      : static_cast<int>(s.seq.size()));
      seen_[key(s.seq)] = s;
      ++e.read;
    }
    // Duplicates take the result of their first copy (which comes before them).
    for (; e.checked < std::min(end, e.out.size()); ++e.checked)
      if (!e.out[e.checked].done)
        if (auto it = seen_.find(key(e.out[e.checked].seq)); it != seen_.end())
          e.out[e.checked] = it->second;
    drawProgress(false);
  }

  // Stops handing out the evaluation's runs and waits for those under way; runs made but not
  // read are kept for a later evaluation.
  void halt(Evaluation& e) {
    Batch& b = *e.batch;
    b.cancelled = true;
    if (lease_) {
      std::unique_lock<std::mutex> lock(mutex_);
      readerWaits_ = true;
      wake_.wait(lock, [&] { return b.inflight == 0; });
      readerWaits_ = false;
      if (batch_ == e.batch) batch_ = nullptr;
    }
    for (std::size_t j = e.read - e.batchBase; j < b.seqs.size(); ++j)
      if (b.done[j]) ahead_[key(b.seqs[j])] = b.outs[j];
  }

  // Runs every job not run before (in parallel) and returns all of them; jobs cut off by the
  // budget come back with done == false.
  std::vector<Sample> evaluate(const std::vector<std::vector<Putt>>& jobs) {
    Evaluation e = begin(jobs);
    readUpTo(e, jobs.size());
    halt(e);
    return std::move(e.out);
  }

  std::vector<Sample> best(const std::vector<Sample>& v, std::size_t n) const {
    std::vector<const Sample*> order;
    for (const Sample& s : v)
      if (s.done && std::isfinite(s.score)) order.push_back(&s);
    std::stable_sort(order.begin(), order.end(),
                     [](const Sample* a, const Sample* b) { return a->score < b->score; });
    std::vector<Sample> out;
    for (const Sample* s : order) {
      if (out.size() >= n) break;
      out.push_back(*s);
    }
    return out;
  }

  // Share of lines near `line` (each searched putt in turn nudged in yaw and strength) that
  // hole out in no more putts.
  double forgiveness(const std::vector<Putt>& line) {
    std::vector<std::vector<Putt>> jobs;
    for (std::size_t k = cfg_.prefix.size(); k < line.size(); ++k)
      for (int a = -2; a <= 2; ++a)
        for (int b = -2; b <= 2; ++b) {
          if (a == 0 && b == 0) continue;
          auto q = line;
          q[k].yaw = wrapYaw(q[k].yaw + static_cast<float>(a));
          q[k].power = std::clamp(q[k].power + 2 * b, kMinPower, kMaxPower);
          jobs.push_back(std::move(q));
        }
    const auto got = evaluate(jobs);
    int done = 0, holed = 0;
    for (const Sample& s : got) {
      if (!s.done) continue;
      ++done;
      if (s.out.holed && s.out.holedAfter <= static_cast<int>(line.size())) ++holed;
    }
    return done ? static_cast<double>(holed) / done : 0.0;
  }

  bool finishIfHoled(const std::vector<Sample>& level, SolveResult& r) {
    std::vector<const Sample*> holed;
    for (const Sample& s : level)
      if (s.done && s.out.holed) holed.push_back(&s);
    if (holed.empty()) return false;
    // Shortest first; among those, the shots with most holing neighbours are tried for the
    // forgiveness estimate, which picks the line.
    int fewest = holed.front()->out.holedAfter;
    for (const Sample* s : holed) fewest = std::min(fewest, s->out.holedAfter);
    std::vector<std::pair<int, const Sample*>> ranked;
    for (const Sample* s : holed) {
      if (s->out.holedAfter != fewest) continue;
      int neighbours = 0;
      for (const Sample* o : holed)
        if (o != s && o->out.holedAfter == fewest && samePrefix(o->seq, s->seq) &&
            near1(o->seq.back(), s->seq.back(), cfg_.yawStep, cfg_.powerStep))
          ++neighbours;
      ranked.emplace_back(-neighbours, s);
    }
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    double bestF = -1;
    for (std::size_t i = 0; i < ranked.size() && i < 3; ++i) {
      std::vector<Putt> line(ranked[i].second->seq.begin(), ranked[i].second->seq.begin() + fewest);
      const double f = forgiveness(line);
      if (f > bestF) {
        bestF = f;
        r.line = line;
      }
      if (stop_) break;
    }
    r.putts = fewest;
    r.forgiveness = std::max(0.0, bestF);
    return true;
  }

  SolveResult& finishResult(SolveResult& r) {
    r.samples = samples_;
    r.puttsSimulated = putts_;
    r.seconds = elapsed();
    // After a fair-line search, the main search's own budget tells.
    if (!fairSearched_) r.budgetHit = stop_;
    drawProgress(true);
    return r;
  }

  void drawProgress(bool last) {
    if (!cfg_.progress) return;
    const auto now = Clock::now();
    if (!last && now - lastDraw_ < std::chrono::milliseconds(interactive_ ? 100 : 2000)) return;
    lastDraw_ = now;
    double frac = 0;
    if (cfg_.budgetSeconds > 0) frac = elapsed() / cfg_.budgetSeconds;
    if (cfg_.maxSamples > 0)
      frac = std::max(frac, static_cast<double>(samples_) / static_cast<double>(cfg_.maxSamples));
    frac = std::clamp(last ? 1.0 : frac, 0.0, 1.0);
    constexpr int kWidth = 30;
    const int filled = static_cast<int>(frac * kWidth);
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(kWidth - filled), '.');
    std::fprintf(
        stderr, "%ssolve [%s] putt %d, %lld samples, %.1f s%s", interactive_ ? "\r" : "",
        bar.c_str(), std::min(depth_, static_cast<int>(cfg_.prefix.size()) + cfg_.maxPutts),
        static_cast<long long>(samples_.load()), elapsed(), interactive_ && !last ? "" : "\n");
    std::fflush(stderr);
  }
};

}  // namespace

// ---- RouteField
// ----------------------------------------------------------------------------------

RouteField::RouteField(const coursefile::CourseText& course) : start_(course.start) {
  for (const auto& p : course.pieces) {
    if (isHoleKind(p.kind)) {
      hole_ = p.position;
      hasHole_ = true;
    }
    if (!carriesBall(p.kind)) continue;
    const int x = cellIndex(p.position.x), z = cellIndex(p.position.z);
    if (find(x, z) < 0) cells_.push_back({x, z, -1});
  }
  if (!hasHole_) return;
  const int h = find(cellIndex(hole_.x), cellIndex(hole_.z));
  if (h < 0) return;
  std::deque<int> queue{h};
  cells_[static_cast<std::size_t>(h)].steps = 0;
  while (!queue.empty()) {
    const Cell c = cells_[static_cast<std::size_t>(queue.front())];
    queue.pop_front();
    static constexpr int dx[4] = {1, -1, 0, 0}, dz[4] = {0, 0, 1, -1};
    for (int d = 0; d < 4; ++d) {
      const int n = find(c.x + dx[d], c.z + dz[d]);
      if (n >= 0 && cells_[static_cast<std::size_t>(n)].steps < 0) {
        cells_[static_cast<std::size_t>(n)].steps = c.steps + 1;
        queue.push_back(n);
      }
    }
  }
}

int RouteField::find(int x, int z) const {
  for (std::size_t i = 0; i < cells_.size(); ++i)
    if (cells_[i].x == x && cells_[i].z == z) return static_cast<int>(i);
  return -1;
}

float RouteField::distance(const Vec3& p) const {
  if (!hasHole_) return kInf;
  const int i = find(cellIndex(p.x), cellIndex(p.z));
  if (i < 0 || cells_[static_cast<std::size_t>(i)].steps < 0) return kInf;
  const float flat = std::hypot(p.x - hole_.x, p.z - hole_.z);
  const int steps = cells_[static_cast<std::size_t>(i)].steps;
  // Cells away along the route, plus the straight distance as the tie-break within a cell.
  return steps == 0 ? flat : kCell * static_cast<float>(steps) + 0.25f * flat;
}

Vec3 RouteField::direction(const Vec3& p) const {
  const Vec3 toHole(hole_.x - p.x, 0, hole_.z - p.z);
  const int i = find(cellIndex(p.x), cellIndex(p.z));
  if (i < 0 || cells_[static_cast<std::size_t>(i)].steps <= 0) return toHole;
  const Cell& c = cells_[static_cast<std::size_t>(i)];
  static constexpr int dx[4] = {1, -1, 0, 0}, dz[4] = {0, 0, 1, -1};
  for (int d = 0; d < 4; ++d) {
    const int n = find(c.x + dx[d], c.z + dz[d]);
    if (n >= 0 && cells_[static_cast<std::size_t>(n)].steps == c.steps - 1)
      return Vec3(kCell * static_cast<float>(c.x + dx[d]) - p.x, 0,
                  kCell * static_cast<float>(c.z + dz[d]) - p.z);
  }
  return toHole;
}

// ---- solve
// ----------------------------------------------------------------------------------------

SolveResult solve(const SimFactory& factory, const RouteField& field, const SolveConfig& cfg) {
  Search s(factory, field, cfg);
  return s.run();
}

std::string resultJson(const SolveResult& r) {
  nlohmann::ordered_json j;
  j["putts"] = r.putts ? nlohmann::ordered_json(*r.putts) : nlohmann::ordered_json(nullptr);
  nlohmann::ordered_json line = nlohmann::ordered_json::array();
  for (const Putt& p : r.line)
    line.push_back({std::round(static_cast<double>(p.yaw) * 100) / 100, p.power});
  j["line"] = line;
  j["forgiveness"] = std::round(r.forgiveness * 1000) / 1000;
  j["samples"] = r.samples;
  if (r.fairPutts && r.forgiveness < kFairForgiveness) {
    nlohmann::ordered_json fair;
    fair["putts"] = *r.fairPutts;
    nlohmann::ordered_json fl = nlohmann::ordered_json::array();
    for (const Putt& p : r.fairLine)
      fl.push_back({std::round(static_cast<double>(p.yaw) * 100) / 100, p.power});
    fair["line"] = fl;
    fair["forgiveness"] = std::round(r.fairForgiveness * 1000) / 1000;
    j["fair"] = fair;
  }
  return j.dump();
}

// ---- FlatSim
// ---------------------------------------------------------------------------------------

FlatSim::FlatSim(const coursefile::CourseText& course) : start_(course.start) {
  for (const auto& p : course.pieces) {
    if (isHoleKind(p.kind)) hole_ = p.position;
    if (carriesBall(p.kind)) floor_.push_back({cellIndex(p.position.x), cellIndex(p.position.z)});
  }
  std::sort(floor_.begin(), floor_.end());
  floor_.erase(std::unique(floor_.begin(), floor_.end(),
                           [](const Key& a, const Key& b) { return !(a < b) && !(b < a); }),
               floor_.end());
}

bool FlatSim::floorAt(float x, float z) const {
  return std::binary_search(floor_.begin(), floor_.end(), Key{cellIndex(x), cellIndex(z)});
}

SimOutcome FlatSim::run(const std::vector<Putt>& putts) {
  constexpr float dt = 0.01f, kReach = 0.525f;  // ball radius plus half a wall
  SimOutcome o;
  float x = start_.x, z = start_.z;
  const float hx = hole_.x - start_.x, hz = hole_.z - start_.z;
  const float base = std::atan2(hx, hz);  // heading of +z is 0, +x is 90 degrees
  int n = 0;
  for (const Putt& p : putts) {
    ++n;
    // Clockwise seen from above: towards +x from +z.
    const float a = base + p.yaw * 3.14159265f / 180;
    const float speed =
        topSpeed * static_cast<float>(std::clamp(p.power, kMinPower, kMaxPower)) / 100;
    float vx = speed * std::sin(a), vz = speed * std::cos(a);
    for (int step = 0; step < 4000; ++step) {
      ++stepsRun;
      const float v = std::hypot(vx, vz);
      if (v < 0.05f) break;
      const float nv = std::max(0.0f, v - deceleration * dt);
      vx *= nv / v;
      vz *= nv / v;
      float nx = x + vx * dt, nz = z + vz * dt;
      if (vx != 0 && !floorAt(nx + std::copysign(kReach, vx), z)) {
        vx = -vx * restitution;
        nx = x;
      }
      if (vz != 0 && !floorAt(nx, nz + std::copysign(kReach, vz))) {
        vz = -vz * restitution;
        nz = z;
      }
      x = nx;
      z = nz;
      if (std::hypot(x - hole_.x, z - hole_.z) < captureRadius &&
          std::hypot(vx, vz) < captureSpeed) {
        o.holed = true;
        o.holedAfter = n;
        o.rest = Vec3(hole_.x, hole_.y, hole_.z);
        return o;
      }
    }
  }
  o.rest = Vec3(x, start_.y, z);
  return o;
}

}  // namespace skyputt::gen
