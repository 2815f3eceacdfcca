// Course generator: lays out a course on the 3-unit grid from the piece kinds and returns it as
// course text. The same parameters always give the same text (our own random generator, no
// library distributions, no unordered containers in the output path).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "course/course_format.h"

namespace skyputt::gen {

enum class Family : int { Stage = 0, Race = 1, Bonus = 2 };

struct GenParams {
  int family = 0;  // 0 stage, 1 race, 2 bonus
  int course = 1;  // course number, mixed into the seed
  std::uint64_t seed = 1;
  double difficulty = 0;  // 0..1
  // 1: stages are one-cell lanes heading north, east or west. 2: stages turn every way, with
  // wide stretches, forks round an island, greens and climbs and descents over several levels,
  // and their kinds arrive by stage number (course), each on a stage built around it.
  int layout = 1;
};

// "" when the parameters are usable, else what is wrong.
std::string checkParams(const GenParams& p);

// One grid cell of the laid-out course: where the ball may roll (floor) or cross (gap with a
// bridge), at which height.
struct LayoutCell {
  int x = 0, z = 0;  // grid index; the cell's centre is (3x, height, 3z)
  float height = 0;
  bool gap = false;  // no floor piece: a bridge or a moving floor crosses it
  int route = -1;    // position along the route from the start (blocks share one number)
};

struct Layout {
  coursefile::CourseText course;  // map word, start and every piece, in writing order
  std::vector<LayoutCell> cells;  // in route order
  int holeCell = -1;              // index into cells
  float minX = 0, maxX = 0, minZ = 0, maxZ = 0;  // extent of the cells' footprints
  int bends = 0;
};

// Lays out the course. Parameters must pass checkParams.
Layout generate(const GenParams& p);

// The course text as the course writer would produce it, and the course file bytes.
std::string generateText(const GenParams& p);
std::vector<std::uint8_t> generateBytes(const GenParams& p);

// Largest footprint a generated course may have (world units): small enough to read on a
// portrait phone screen from the follow camera.
inline constexpr float kMaxWidth = 24, kMaxLength = 40;

}  // namespace skyputt::gen
