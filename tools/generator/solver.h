// Shot solver: searches putt sequences (yaw and strength) that hole out, through a simulation
// given as a PuttSim. Coarse sampling over yaw and strength, refinement around the best, a beam
// of resting places between putts, all cores, and a time and sample budget; then an estimate of
// how forgiving the line found is.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "course/course_format.h"
#include "host/math.h"

namespace skyputt::gen {

// One putt as the `sim` tool takes it: yaw in degrees from the initial ball-to-hole direction
// (positive clockwise seen from above) and the HUD strength 6..100.
struct Putt {
  float yaw = 0;
  int power = 6;
  bool operator==(const Putt&) const = default;
};

inline constexpr int kMinPower = 6, kMaxPower = 100;

// What a run of putts from the course's start came to.
struct SimOutcome {
  bool holed = false;
  int holedAfter = 0;       // putts used when holed (the rest of the sequence is not played)
  host::Vec3 rest{0};       // where the ball rests after the last putt played
  bool ok = true;           // false: the run could not be made (the sample counts as a miss)
  std::int64_t frames = 0;  // game frames the run took, when the simulation counts them
};

// A simulation of one course. Each instance is used by one thread at a time; the solver makes
// one instance per worker.
class PuttSim {
 public:
  virtual ~PuttSim() = default;
  // Plays `putts` in order from the course's start position and reports the outcome.
  virtual SimOutcome run(const std::vector<Putt>& putts) = 0;
};
using SimFactory = std::function<std::unique_ptr<PuttSim>()>;

// How far a resting place is from the hole along the course: breadth-first steps over the
// floor cells of the 3-unit grid, then the straight distance inside the hole's cell. Lower is
// better; off the course is +infinity.
class RouteField {
 public:
  explicit RouteField(const coursefile::CourseText& course);
  float distance(const host::Vec3& p) const;
  // Horizontal direction from `p` towards the centre of the next cell along the route (towards
  // the hole itself in the hole's cell or off the course).
  host::Vec3 direction(const host::Vec3& p) const;
  bool hasHole() const { return hasHole_; }
  host::Vec3 hole() const { return hole_; }
  host::Vec3 start() const { return start_; }

 private:
  struct Cell {
    int x, z, steps;
  };
  std::vector<Cell> cells_;
  host::Vec3 hole_{0}, start_{0};
  bool hasHole_ = false;
  int find(int x, int z) const;
};

struct SolveConfig {
  int maxPutts = 4;             // deepest line tried
  double budgetSeconds = 60;    // wall-clock budget (0: none)
  std::int64_t maxSamples = 0;  // sample budget (0: none); one sample is one run of a sequence
  int threads = 0;              // 0: every core
  float yawStep = 10;           // coarse grid (yaw in degrees, strength in HUD steps)
  int powerStep = 8;
  int refineSeeds = 6;    // candidates refined at each depth
  int beam = 3;           // resting places carried to the next putt
  bool progress = false;  // progress bar on standard error
  // Putts played before the search begins (a deliberate miss, say); the line found continues
  // them and `putts` counts them too.
  std::vector<Putt> prefix;
  // When the shortest line found is narrow (forgiveness below kFairForgiveness), search on for
  // the shortest line that is not, with a second budget as large as the first (seconds and
  // samples).
  bool seekFairLine = false;
  // Only that search, within the budget, for a course whose shortest line is known already:
  // the result holds the fair line alone (`putts` stays empty).
  bool fairLineOnly = false;
};

// Forgiveness a line needs to count as one a person can play: the stage table's three-star
// mark is the putts of the shortest such line.
inline constexpr double kFairForgiveness = 0.3;

struct SolveResult {
  std::optional<int> putts;  // nothing when no line was found
  std::vector<Putt> line;
  double forgiveness = 0;  // share of nearby lines that also hole out in as many putts
  // The shortest line with forgiveness of at least kFairForgiveness: the line above when it is
  // that forgiving; otherwise the one the fair-line search found (nothing when it found none or
  // did not run).
  std::optional<int> fairPutts;
  std::vector<Putt> fairLine;
  double fairForgiveness = 0;
  std::int64_t samples = 0;
  std::int64_t puttsSimulated = 0;
  double seconds = 0;
  bool budgetHit = false;
  int threads = 1;
};

SolveResult solve(const SimFactory& factory, const RouteField& field, const SolveConfig& cfg);

// The result as one JSON line:
// {"putts":N|null,"line":[[yaw,power],...],"forgiveness":F,"samples":S}, followed by
// "fair":{"putts":N,"line":[...],"forgiveness":F} when the line is narrow and a fair one was
// found.
std::string resultJson(const SolveResult& r);

// A 2D rolling model of a course for tests and benchmarks: the ball rolls on the floor cells of
// the 3-unit grid with constant deceleration, bounces off every edge that has no floor beyond
// it, and drops when it passes the hole slowly enough. It knows nothing of slopes, hazards or
// moving pieces.
class FlatSim : public PuttSim {
 public:
  explicit FlatSim(const coursefile::CourseText& course);
  SimOutcome run(const std::vector<Putt>& putts) override;

  // Tuning of the model.
  float topSpeed = 14;     // units per second at strength 100
  float deceleration = 4;  // units per second squared
  float restitution = 0.7f;
  float captureRadius = 0.45f;
  float captureSpeed = 6;
  std::int64_t stepsRun = 0;

 private:
  struct Key {
    int x, z;
    bool operator<(const Key& o) const { return x != o.x ? x < o.x : z < o.z; }
  };
  std::vector<Key> floor_;  // sorted
  host::Vec3 start_{0}, hole_{0};
  bool floorAt(float x, float z) const;
};

}  // namespace skyputt::gen
