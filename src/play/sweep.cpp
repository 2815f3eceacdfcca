/*
 * Draws a repeatable set of putts from a case, plays them through runSim and sorts the outcome
 * into a fault word and a detail text. sweepCourse gets its putts from sweepPutts and checks the
 * ball's height after each one. sweepCommand turns a case and its putts into a command line, at
 * the same two decimals to which sweepPutts has already rounded them.
 */
#include "play/sweep.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/log.h"
#include "physics/cball.h"
#include "play/cgame.h"

namespace skyputt {

namespace {

std::uint64_t splitmix(std::uint64_t& s) {
  std::uint64_t z = (s += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

// Uniform in [0, 1) from the top 24 bits.
float unit(std::uint64_t& s) {
  return static_cast<float>(splitmix(s) >> 40) / 16777216.0f;
}

const char* modeOf(int family) {
  return family == 1 ? "race" : family == 2 ? "bonus" : "stage";
}

// Two decimals, as a command line takes them back.
std::string number(float v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.2f", static_cast<double>(v));
  return b;
}

}  // namespace

std::vector<SimPutt> sweepPutts(const SweepCase& c) {
  // Family and course are mixed in so that one seed gives different putts on different courses.
  // The family starts at bit 40, well above ordinary course numbers.
  std::uint64_t s = c.seed * 0x100000001b3ull ^ (static_cast<std::uint64_t>(c.family) << 40) ^
                    static_cast<std::uint64_t>(c.course);
  splitmix(s);
  const int n = c.family == 2 ? 1 : c.putts;
  std::vector<SimPutt> out;
  for (int i = 0; i < n; ++i) {
    SimPutt p;
    // Rounded as the reproducing command prints them, so that it plays the very same putts.
    p.yaw = std::round((unit(s) * 360 - 180) * 100) / 100;
    // Power runs from 6 to 100: a draw of 0.5 gives 6 + 47 = 53. Yaw takes the earlier draw, so
    // swapping the two would change what a seed plays.
    p.power = std::round((6 + unit(s) * 94) * 100) / 100;
    out.push_back(p);
  }
  return out;
}

std::string sweepCommand(const SweepCase& c, const std::vector<SimPutt>& putts) {
  std::string cmd = std::string("skyputt-tool sim --mode ") + modeOf(c.family) + " --course " +
                    std::to_string(c.course);
  for (const SimPutt& p : putts) cmd += " --putt " + number(p.yaw) + "," + number(p.power);
  return cmd;
}

SweepRun sweepCourse(host::Engine& engine, const SweepCase& c) {
  SweepRun run;
  run.which = c;
  run.putts = sweepPutts(c);
  SimOptions o;
  o.mode = modeOf(c.family);
  o.course = c.course;
  o.putts = run.putts;
  // A putt may take the time limit plus the moment the game takes to show it at rest.
  o.maxFramesPerPutt = static_cast<int>((kSweepPuttSeconds + 1) * 60);
  bool lost = false;
  std::string lostAt;
  const SimResult r = runSim(engine, o, [&](const SimPuttResult& p) {
    const CGame* g = CGame::Instance();
    const float floor = g ? g->_gameZoneMinY : 0;
    // A NaN height fails every comparison, so it needs the finite test. Only the first loss is
    // kept.
    if (!lost && (!std::isfinite(p.position.y) || p.position.y < floor - 5)) {
      lost = true;
      lostAt = host::strprintf(
          "after putt %d the ball is at y = %.2f, below the course (%.2f), "
          "in state %s",
          p.putt, static_cast<double>(p.position.y), static_cast<double>(floor), p.state.c_str());
    }
  });
  run.played = static_cast<int>(r.putts.size());
  run.holed = r.holed;
  // A lost ball outranks an error from the run, which would otherwise hide the cause.
  if (lost) {
    run.fault = "lost";
    run.detail = lostAt;
  } else if (r.error.find("did not end") != std::string::npos) {
    run.fault = "timeout";
    run.detail = r.error;
  } else if (!r.error.empty()) {
    run.fault = "stuck";
    run.detail = r.error;
  }
  return run;
}

}  // namespace skyputt
