/*
 * Replays solution lines and race shot files through the simulation and turns each outcome into a
 * verdict string, empty for a pass. solutionRun() builds the options that solutionVerdict() and
 * fairLineVerdict() play, while shotFileVerdict() uses the engine the context hands out. Each
 * verdict reports the first failure it meets.
 */
#include "play/content_replay.h"

#include <cstdio>
#include <cstdlib>
#include <limits>

#include "course/course_format.h"
#include "match/computer.h"

namespace skyputt {

float solutionYaw(double yaw) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", yaw);
  return std::strtof(text, nullptr);
}

SimOptions solutionRun(int family, int number, std::vector<std::uint8_t> courseBytes,
                       const std::vector<SimPutt>& line) {
  SimOptions so;
  so.mode = family == 2 ? "bonus" : "stage";
  so.course = family == 0 ? number : 1;
  so.courseBytes = std::move(courseBytes);
  // Only the yaw is rounded; the power is passed on unchanged.
  for (const SimPutt& p : line) so.putts.push_back({solutionYaw(p.yaw), p.power});
  return so;
}

std::string solutionVerdict(SimContext& context, const SimOptions& run, int putts, int limit) {
  const SimResult r = context.run(run);
  const int holedAfter = static_cast<int>(r.putts.size());
  if (!r.error.empty()) return "the replay did not run";
  if (!r.holed) return "the solution no longer holes out";
  // Too few putts fail as well: a line of 3 that drops after 2 is no longer the recorded solution.
  if (holedAfter != putts)
    return "holed after " + std::to_string(holedAfter) + " putts, not " + std::to_string(putts);
  if (holedAfter > limit)
    return "needs " + std::to_string(holedAfter) + " putts, over the limit " +
           std::to_string(limit);
  return "";
}

std::string fairLineVerdict(SimContext& context, const SimOptions& run, int putts) {
  // The largest int as limit switches the limit test off, leaving only the exact putt count.
  if (solutionVerdict(context, run, putts, std::numeric_limits<int>::max()).empty()) return "";
  return "the fair line no longer holes out in " + std::to_string(putts) + " putts";
}

std::string shotFileVerdict(SimContext& context, int course, int difficulty) {
  host::Engine& e = context.forRun();
  RaceReplayResult r;
  // An absent file is no error here; replayRace() reports it through notFile. A file that cannot
  // be read or parsed returns its own error without a race.
  if (auto bytes = e.resources().bytes(Computer::resourcePath(course, difficulty))) {
    std::string error;
    const auto text = coursefile::readContainer(*bytes);
    if (!text.ok())
      r.error = text.error;
    else if (Computer::parseShots(text.text, &error); !error.empty())
      r.error = error;
  }
  if (r.error.empty()) r = replayRace(e, course, difficulty);
  if (!r.error.empty()) return r.error;
  if (r.notFile) return "missing";
  if (!r.holed) return "the opponent's " + std::to_string(r.shots) + " shots do not sink the ball";
  if (r.seconds > kRaceSeconds)
    return "sinks the ball only after " + std::to_string(r.seconds) + " s";
  return "";
}

}  // namespace skyputt
