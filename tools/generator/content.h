// The shipped course set as a plan: which generator parameters make each of the 600 stage, 20
// race and 15 bonus courses, the solutions found for them, and the stage and reward tables that
// follow from the solutions. Everything here is pure data handling; the tool runs it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/render/components.h"
#include "tools/generator/generator.h"
#include "tools/generator/solver.h"

namespace skyputt::gen {

inline constexpr int kStageCourses = 600, kRaceCourses = 20, kBonusCourses = 15;

int courseCount(int family);  // 600, 20 or 15; 0 for another family

// Difficulty of a course by its place in its family: a gentle start rising through the stages,
// every tenth stage a showpiece above its neighbours.
double contentDifficulty(int family, int number);

// Seed changes for single courses (a course the solver could not prove gets another seed).
// Text form, one course a line: "FAMILY NUMBER SEED"; '#' starts a comment. "layout N" lays
// every family out with the generator's layout N, "layout N FAMILY" one family, whatever the
// other line says, so families can move to a new layout one at a time.
struct SeedList {
  std::uint64_t base = 20261223;
  int layout = 1;                    // every family without a line of its own
  std::map<int, int> familyLayouts;  // family -> layout
  int layoutOf(int family) const;
  std::map<std::pair<int, int>, std::uint64_t> overrides;
};
// Nothing, with the reason in `error`, when a line is malformed or names no course of the set.
std::optional<SeedList> parseSeedList(const std::string& text, std::string* error = nullptr);
std::string formatSeedList(const SeedList& seeds);

GenParams contentParams(int family, int number, const SeedList& seeds);

// The course files of a whole family, in course order. A course that comes out byte for byte like
// an earlier one of its family is laid out again from a derived seed, a little harder each time,
// so that every course is its own; in the second layout also one whose outline two earlier
// stages (one earlier race or bonus course) already have, or whose pieces stand where an
// earlier course's do. `relaid` (when given) counts those courses.
std::vector<std::vector<std::uint8_t>> contentFamilyBytes(int family, const SeedList& seeds,
                                                          int* relaid = nullptr);

// Resource file of a course under the resources folder: "Map/12.bytes", "NMap/3.bytes", ...
std::string contentFile(int family, int number);

// One solved course; the solutions file holds one JSON object a line.
struct Solution {
  int family = 0;
  int number = 0;
  std::optional<int> putts;
  std::vector<Putt> line;
  double forgiveness = 0;
  std::int64_t samples = 0;
  // The shortest line of forgiveness kFairForgiveness or more when `line` is narrower (the
  // solver's fair-line search; nothing when it found none or did not run), and whether that
  // search ran.
  bool fairSearched = false;
  std::optional<int> fairPutts;
  std::vector<Putt> fairLine;
  double fairForgiveness = 0;
};
// Putts of the shortest line a person can play (forgiveness kFairForgiveness or more): the best
// line's when it is that forgiving, else the fair line's; nothing when neither is known.
std::optional<int> fairPutts(const Solution& s);
std::string formatSolution(const Solution& s);
std::optional<Solution> parseSolution(const std::string& line);
// Later lines win over earlier ones for the same course (a rerun appends).
std::map<std::pair<int, int>, Solution> parseSolutions(const std::string& text,
                                                       std::vector<std::string>* errors = nullptr);

// Stage table row from a stage's solution: the putt limit leaves slack over the best line that
// shrinks as the stages rise and as the line gets more forgiving. Three stars for matching the
// shortest line a person can play (`fairPutts`, see fairPutts()), never a narrow line's: on a
// narrow best line with no fair line known, one putt over it; two stars for one putt more.
struct StageRow {
  int score1 = 0;  // putt limit
  int score2 = 0;  // two-star threshold
  int score3 = 0;  // three-star threshold
};
StageRow stageRow(int number, int bestPutts, double forgiveness, std::optional<int> fairPutts);
StageRow stageRow(int number, const Solution& s);

// The XML texts read by the stage and reward table loader.
std::string stageTableXml(const std::vector<StageRow>& rows);
std::string rewardTableXml(const std::vector<int>& rewards);
// The 18 steps of the reward track: gold amounts with an undo (1001) or size-down (1002) item
// every few steps.
std::vector<int> rewardTrack();

// Hazards of a course: its pieces other than plain floor, holes and walls.
int hazardCount(const coursefile::CourseText& course);

// One stage of the difficulty curve; 0 putts when the stage has no solution.
struct CurvePoint {
  double difficulty = 0;
  int hazards = 0;
  int bestPutts = 0;
  int puttLimit = 0;
  // As the noisy player of `content difficulty` plays the stage; negative when not measured.
  double expectedPutts = -1;
  double clearRate = -1;  // 0..1
};
// A chart of the curve over the stages: difficulty x 10 (grey), hazards (orange), best putts
// (blue), putt limit (red), and where measured the noisy player's expected putts (green) and
// clear rate x 10 (purple), on a scale of 0 to 12 inside chartArea, with labelled axes (a grid
// line every 50 stages and every 2 putts), the bands of 100 stages shaded in turn and named at
// the top of the plot, and a legend above. Labels need a system font and are left out without
// one.
host::Texture difficultyChart(const std::vector<CurvePoint>& points, int width = 1200,
                              int height = 460);
// The plot's rectangle in the chart's pixels: value 0 on `bottom`, 12 on `top`, the first stage
// on `left`, the last on `right`.
struct ChartArea {
  int left, top, right, bottom;
};
ChartArea chartArea(int width, int height);
inline constexpr std::uint8_t kChartDifficulty[3] = {150, 150, 150};
inline constexpr std::uint8_t kChartHazards[3] = {240, 140, 20};
inline constexpr std::uint8_t kChartBest[3] = {30, 90, 220};
inline constexpr std::uint8_t kChartLimit[3] = {210, 30, 30};
inline constexpr std::uint8_t kChartExpected[3] = {20, 150, 60};
inline constexpr std::uint8_t kChartClear[3] = {150, 60, 200};
inline constexpr std::uint8_t kChartBandShade[3] = {243, 243, 250};

}  // namespace skyputt::gen
