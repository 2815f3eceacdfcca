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
constexpr double kForgivingEnough = 0.3;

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

class Search {
 public:
  Search(const SimFactory& f, const RouteField& field, const SolveConfig& cfg)
      : field_(field), cfg_(cfg), t0_(Clock::now()) {
    threads_ = cfg.threads > 0
                   ? cfg.threads
                   : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    for (int i = 0; i < threads_; ++i) sims_.push_back(f());
    interactive_ = cfg.progress && isatty(2);
    for (int i = 0; i < threads_; ++i)
      pool_.emplace_back([this, i] { workerLoop(sims_[static_cast<std::size_t>(i)].get()); });
  }

  ~Search() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
    }
    start_.notify_all();
    for (auto& t : pool_) t.join();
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
    // First a grid twice as wide with a short refinement, to find some line quickly; then the
    // full grid for a shorter one (or for any line when the wide pass found none).
    pass(r, from, 2, 2, cfg_.maxPutts);
    const int base = static_cast<int>(cfg_.prefix.size());
    const int shorter = r.putts ? *r.putts - base - 1 : cfg_.maxPutts;
    if (shorter >= 1 && !stopped()) {
      SolveResult better = r;
      if (pass(better, from, 1, 4, shorter)) r = better;
    }
    return finishResult(r);
  }

  // One beam search over up to `depths` putts after the prefix, with the grid steps multiplied
  // by `scale` and `rounds` refinement rounds; true when it found a line (stored in r).
  bool pass(SolveResult& r, const Vec3& start, int scale, int rounds, int depths) {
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
      std::vector<Sample> level;
      constexpr std::size_t kChunk = 48;
      bool found = false;
      for (std::size_t at = 0; at < jobs.size() && !stopped(); at += kChunk) {
        const std::vector<std::vector<Putt>> chunk(
            jobs.begin() + static_cast<std::ptrdiff_t>(at),
            jobs.begin() + static_cast<std::ptrdiff_t>(std::min(jobs.size(), at + kChunk)));
        std::vector<Sample> got = evaluate(chunk);
        level.insert(level.end(), got.begin(), got.end());
        // A forgiving line ends the search at once; a narrow one lets the rest of the grid
        // look for a wider one first.
        if (!found && finishIfHoled(level, r)) {
          if (r.forgiveness >= kForgivingEnough) return true;
          found = true;
        }
      }
      if (found) {
        finishIfHoled(level, r);
        return true;
      }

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
        if (finishIfHoled(level, r)) return true;
        // Each seed moves to its best neighbour when that is better.
        for (Sample& s : seeds)
          for (const Sample& g : got)
            if (g.done && samePrefix(g.seq, s.seq) && near1(g.seq.back(), s.seq.back(), dy, dp) &&
                g.score < s.score)
              s = g;
        dy /= 2;
        dp = std::max(1, dp / 2);
      }

      // Resting places to putt from next: the best few, spread apart, that got closer.
      std::vector<std::vector<Putt>> next;
      std::vector<Vec3> places;
      from.clear();
      std::vector<const Sample*> order;
      for (const Sample& s : level)
        if (s.done && std::isfinite(s.score)) order.push_back(&s);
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
  std::atomic<std::int64_t> samples_{0}, putts_{0}, claimed_{0};
  std::atomic<bool> stop_{false};
  // The worker threads, one per simulation, kept for the whole search.
  std::vector<std::thread> pool_;
  std::mutex mutex_;
  std::condition_variable start_, wake_;
  std::function<void(PuttSim*)> task_;
  std::uint64_t generation_ = 0;
  int busy_ = 0;
  bool quit_ = false;

  void workerLoop(PuttSim* sim) {
    std::uint64_t seen = 0;
    for (;;) {
      std::function<void(PuttSim*)> task;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        start_.wait(lock, [&] { return quit_ || generation_ != seen; });
        if (quit_) return;
        seen = generation_;
        task = task_;
      }
      task(sim);
      std::lock_guard<std::mutex> lock(mutex_);
      if (--busy_ == 0) wake_.notify_all();
    }
  }

  // Runs `task` on every worker and waits for all of them, drawing the progress bar meanwhile.
  void runOnPool(std::function<void(PuttSim*)> task) {
    std::unique_lock<std::mutex> lock(mutex_);
    task_ = std::move(task);
    busy_ = static_cast<int>(pool_.size());
    ++generation_;
    start_.notify_all();
    while (!wake_.wait_for(lock, std::chrono::milliseconds(100), [&] { return busy_ == 0; })) {
      lock.unlock();
      drawProgress(false);
      lock.lock();
    }
    task_ = nullptr;
  }
  bool interactive_ = false;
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

  // Runs every job not run before (in parallel) and returns all of them; jobs cut off by the
  // budget come back with done == false.
  std::vector<Sample> evaluate(const std::vector<std::vector<Putt>>& jobs) {
    std::vector<Sample> out(jobs.size());
    std::vector<std::size_t> todo;
    std::set<std::vector<std::pair<int, int>>> queued;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      out[i].seq = jobs[i];
      auto k = key(jobs[i]);
      if (auto it = seen_.find(k); it != seen_.end())
        out[i] = it->second;
      else if (queued.insert(k).second)
        todo.push_back(i);
    }
    std::atomic<std::size_t> next{0};
    runOnPool([&](PuttSim* sim) {
      for (;;) {
        if (stopped()) break;
        const std::size_t j = next++;
        if (j >= todo.size()) break;
        // The sample budget is claimed before the run, so that workers never overshoot it.
        if (cfg_.maxSamples > 0 && claimed_.fetch_add(1) >= cfg_.maxSamples) {
          stop_ = true;
          break;
        }
        Sample& s = out[todo[j]];
        s.out = sim->run(s.seq);
        s.score = scoreOf(s.out);
        s.done = true;
        ++samples_;
        putts_ += static_cast<std::int64_t>(s.out.holed ? s.out.holedAfter
                                                        : static_cast<int>(s.seq.size()));
      }
    });
    for (std::size_t i : todo)
      if (out[i].done) seen_[key(out[i].seq)] = out[i];
    // Duplicates in the same batch take the result of their first copy.
    for (std::size_t i = 0; i < jobs.size(); ++i)
      if (!out[i].done)
        if (auto it = seen_.find(key(jobs[i])); it != seen_.end()) out[i] = it->second;
    drawProgress(false);
    return out;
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
    r.budgetHit = stop_;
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
