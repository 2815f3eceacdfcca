// Difficulty as a player feels it: a player who knows a course's best line but cannot play it
// exactly (aim and strength off by a little, every putt) plays the course many times; how many
// putts that takes and how often the course is cleared within its putt limit.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/generator/solver.h"

namespace skyputt::gen {

struct NoisyPlayer {
  float aimNoise = 2;     // degrees, drawn evenly from -aimNoise..+aimNoise for each putt
  int strengthNoise = 4;  // HUD strength, drawn evenly from -strengthNoise..+strengthNoise
  int runs = 50;
  std::uint64_t seed = 1;
  // The player plays the line's putts in turn, from wherever the ball lies; when the line is
  // played out and the ball is not in, the player reads each further putt: along the route from
  // where the ball lies at each of these strengths, the one that holes or rests nearest the
  // hole along the route.
  std::vector<int> readStrengths = {12, 25, 40, 55, 75, 100};
};

// The aim and strength error of putt `putt` of run `run` on course `course`: the same on every
// machine (own generator, plain arithmetic).
Putt puttNoise(const NoisyPlayer& player, int course, int run, int putt);

// One run of the noisy player on `sim`: putts until the ball drops, at most `limit`. 0 when the
// course is not cleared within the limit. `line` is the course's best line.
int playNoisyRun(PuttSim& sim, const RouteField& field, const std::vector<Putt>& line, int limit,
                 const NoisyPlayer& player, int course, int run);

// What the runs on one course came to. A run that does not clear counts limit + 1 putts.
struct CourseDifficulty {
  int course = 0;
  int runs = 0, cleared = 0;
  double expectedPutts = 0;
  int limit = 0;              // the putt limit the runs were played to
  std::vector<int> runPutts;  // each run's putts, 0 when not cleared within the limit
  double clearRate() const { return runs ? static_cast<double>(cleared) / runs : 0; }
};
CourseDifficulty summarise(int course, int limit, const std::vector<int>& runPutts);

// The share of a stage's runs the player should clear within its putt limit: from 97 % on the
// first stage down to 77 % on the last, so that the late stages ask for a clean round.
double clearTarget(int stage);

// The smallest putt limit, at least `floor`, within which the runs `d` records clear at
// `target` or more (a shorter limit replays the same runs cut short). The runs' own limit
// when even that falls short of the target, `floor` when it is larger; 0 without runs.
int limitForClearRate(const CourseDifficulty& d, double target, int floor);

// Courses by band of `bandSize` course numbers (1..100, 101..200, ...): the mean expected putts
// and clear rate, and the course with the lowest clear rate.
struct DifficultyBand {
  int from = 0, to = 0, courses = 0;
  double expectedPutts = 0, clearRate = 0;
  int hardest = 0;  // course number
  double hardestClearRate = 1;
  int below40 = 0;  // courses cleared in fewer than 40 % of the runs
};
std::vector<DifficultyBand> bands(const std::vector<CourseDifficulty>& courses, int bandSize = 100);
std::string formatBands(const std::vector<DifficultyBand>& bands);

// One JSON object a line: {"course":N,"runs":R,"cleared":C,"expected_putts":E,"limit":L,
// "putts":[...]} (the last two when known).
std::string formatCourseDifficulty(const CourseDifficulty& d);
std::map<int, CourseDifficulty> parseCourseDifficulties(const std::string& text);

}  // namespace skyputt::gen
