/*
 * Simulates imperfect putting on a course and turns the results into difficulty figures.
 * playNoisyRun plays one run and draws each putt's error from puttNoise; the caller collects the
 * returned counts, 0 meaning not cleared, and hands them to summarise. The resulting record feeds
 * limitForClearRate, which needs the list of single runs, and bands, which needs only the totals.
 * Records can also travel as JSON lines between formatCourseDifficulty and
 * parseCourseDifficulties. No state is kept between calls, so the same seed gives the same errors
 * in whatever order the runs are played.
 */
#include "tools/generator/difficulty.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <sstream>

namespace skyputt::gen {

namespace {

std::uint64_t splitmix(std::uint64_t z) {
  z += 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Brings an angle into (-180, 180]: 190 becomes -170, and -180 becomes 180.
float wrapYaw(float y) {
  while (y > 180) y -= 360;
  while (y <= -180) y += 360;
  return y;
}

// Heading of a horizontal direction in degrees: +z is 0, +x is 90 (clockwise seen from above).
float headingOf(const host::Vec3& d) {
  return std::atan2(d.x, d.z) * 57.2957795f;
}

Putt withNoise(Putt p, const Putt& noise) {
  p.yaw = wrapYaw(p.yaw + noise.yaw);
  p.power = std::clamp(p.power + noise.power, kMinPower, kMaxPower);
  return p;
}

}  // namespace

// Hashes seed, course, run and putt in turn instead of advancing a shared generator, so one putt's
// error can be recomputed alone. Changing the order or the shifts changes every recorded result.
Putt puttNoise(const NoisyPlayer& player, int course, int run, int putt) {
  std::uint64_t z = splitmix(player.seed);
  z = splitmix(z ^ static_cast<std::uint64_t>(course));
  z = splitmix(z ^ (static_cast<std::uint64_t>(run) << 20));
  z = splitmix(z ^ (static_cast<std::uint64_t>(putt) << 40));
  const double u = static_cast<double>(z >> 11) / 9007199254740992.0;  // [0, 1)
  const std::uint64_t w = splitmix(z);
  // With strengthNoise 4 the span is 9: the remainder is 0..8, and taking off 4 gives -4..4.
  const int span = 2 * player.strengthNoise + 1;
  Putt n;
  // Aim to hundredths of a degree.
  n.yaw = static_cast<float>(std::round((u * 2 - 1) * player.aimNoise * 100) / 100);
  n.power = static_cast<int>(w % static_cast<std::uint64_t>(span)) - player.strengthNoise;
  return n;
}

int playNoisyRun(PuttSim& sim, const RouteField& field, const std::vector<Putt>& line, int limit,
                 const NoisyPlayer& player, int course, int run) {
  // Putt yaws count from the straight line between start and hole, so a read heading has this
  // taken off: heading 90 with first 30 gives yaw 60.
  const float first = headingOf(field.hole() - field.start());
  std::vector<Putt> played;
  host::Vec3 rest = field.start();
  for (int i = 0; i < limit; ++i) {
    Putt planned;
    if (static_cast<std::size_t>(i) < line.size()) {
      planned = line[static_cast<std::size_t>(i)];
    } else {
      // Reads the putt: along the route, the strength that holes or gets nearest.
      const float along = std::round(wrapYaw(headingOf(field.direction(rest)) - first) * 100) / 100;
      float best = 0;
      bool have = false;
      for (int power : player.readStrengths) {
        std::vector<Putt> trial = played;
        trial.push_back({along, power});
        const SimOutcome o = sim.run(trial);
        // A holed trial scores below any distance and a failed one above. Ties keep the earlier
        // strength, and if every trial fails the first strength stands.
        const float d = o.holed ? -1 : o.ok ? field.distance(o.rest) : INFINITY;
        if (!have || d < best) {
          best = d;
          planned = {along, power};
          have = true;
        }
        if (o.holed) break;
      }
    }
    // Error is added only after the choice, so the trials above are exact while the putts before
    // them carry their errors.
    played.push_back(withNoise(planned, puttNoise(player, course, run, i)));
    const SimOutcome o = sim.run(played);
    if (o.holed) return o.holedAfter;
    if (!o.ok) return 0;
    rest = o.rest;
  }
  return 0;
}

// With limit 5, runs of 3, 0 and 4 putts give 2 cleared and (3 + 6 + 4) / 3 = 4.33 expected putts.
CourseDifficulty summarise(int course, int limit, const std::vector<int>& runPutts) {
  CourseDifficulty d;
  d.course = course;
  d.runs = static_cast<int>(runPutts.size());
  d.limit = limit;
  d.runPutts = runPutts;
  double sum = 0;
  for (int p : runPutts) {
    if (p > 0) ++d.cleared;
    sum += p > 0 ? p : limit + 1;
  }
  d.expectedPutts = d.runs ? sum / d.runs : 0;
  return d;
}

double clearTarget(int stage) {
  const double t = static_cast<double>(std::clamp(stage, 1, 600) - 1) / 599;
  return 0.97 - 0.2 * t;
}

// Runs of 2, 3, 3 and 0 putts played to limit 6, with target 0.75, need 3 cleared: limit 2 clears
// one, limit 3 clears three, so 3 is returned unless the floor is higher.
int limitForClearRate(const CourseDifficulty& d, double target, int floor) {
  if (d.runPutts.empty()) return 0;
  const int runs = static_cast<int>(d.runPutts.size());
  for (int limit = 1; limit < d.limit; ++limit) {
    int cleared = 0;
    for (int p : d.runPutts) cleared += p > 0 && p <= limit ? 1 : 0;
    if (cleared >= target * runs) return std::max(limit, floor);
  }
  return std::max(d.limit, floor);
}

std::vector<DifficultyBand> bands(const std::vector<CourseDifficulty>& courses, int bandSize) {
  std::map<int, DifficultyBand> byBand;
  for (const auto& c : courses) {
    if (c.runs == 0) continue;
    // Courses count from 1, so with bands of 100, course 100 falls in band 0 and course 101 in
    // band 1.
    const int b = (c.course - 1) / bandSize;
    DifficultyBand& band = byBand[b];
    band.from = b * bandSize + 1;
    band.to = (b + 1) * bandSize;
    ++band.courses;
    band.expectedPutts += c.expectedPutts;
    band.clearRate += c.clearRate();
    // The test for 0 lets the first course in even at a clear rate of 1, which is not below the
    // starting value.
    if (band.hardest == 0 || c.clearRate() < band.hardestClearRate) {
      band.hardest = c.course;
      band.hardestClearRate = c.clearRate();
    }
    if (c.clearRate() < 0.4) ++band.below40;
  }
  std::vector<DifficultyBand> out;
  for (auto& [b, band] : byBand) {
    // Each course weighs the same here, however many runs it had.
    band.expectedPutts /= band.courses;
    band.clearRate /= band.courses;
    out.push_back(band);
  }
  return out;
}

std::string formatBands(const std::vector<DifficultyBand>& bands) {
  std::string out = "stages     courses  expected putts  cleared  hardest (cleared)  below 40 %\n";
  for (const auto& b : bands) {
    char line[160];
    std::snprintf(line, sizeof line, "%3d-%-3d    %7d  %14.2f  %6.1f %%  %7d (%5.1f %%)  %10d\n",
                  b.from, b.to, b.courses, b.expectedPutts, 100 * b.clearRate, b.hardest,
                  100 * b.hardestClearRate, b.below40);
    out += line;
  }
  return out;
}

std::string formatCourseDifficulty(const CourseDifficulty& d) {
  nlohmann::ordered_json j;
  j["course"] = d.course;
  j["runs"] = d.runs;
  j["cleared"] = d.cleared;
  j["expected_putts"] = std::round(d.expectedPutts * 1000) / 1000;
  if (d.limit > 0) j["limit"] = d.limit;
  if (!d.runPutts.empty()) j["putts"] = d.runPutts;
  return j.dump();
}

std::map<int, CourseDifficulty> parseCourseDifficulties(const std::string& text) {
  std::map<int, CourseDifficulty> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // With exceptions off, a blank or broken line gives a discarded value and is skipped; a
    // missing key or wrong type throws below and drops just that line.
    const auto j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_discarded() || !j.is_object()) continue;
    try {
      CourseDifficulty d;
      d.course = j.at("course").get<int>();
      d.runs = j.at("runs").get<int>();
      d.cleared = j.at("cleared").get<int>();
      d.expectedPutts = j.at("expected_putts").get<double>();
      if (j.contains("limit")) d.limit = j.at("limit").get<int>();
      if (j.contains("putts")) d.runPutts = j.at("putts").get<std::vector<int>>();
      if (d.runs < 0 || d.cleared < 0 || d.cleared > d.runs || d.limit < 0) continue;
      // The runs, when listed, are the ones counted, each within the limit.
      if (!d.runPutts.empty()) {
        int cleared = 0;
        bool fits = static_cast<int>(d.runPutts.size()) == d.runs;
        for (int p : d.runPutts) {
          cleared += p > 0 ? 1 : 0;
          fits = fits && p >= 0 && (d.limit == 0 || p <= d.limit);
        }
        if (!fits || cleared != d.cleared) continue;
      }
      // A later line for the same course replaces the earlier one.
      out[d.course] = d;
    } catch (const nlohmann::json::exception&) {
    }
  }
  return out;
}

}  // namespace skyputt::gen
