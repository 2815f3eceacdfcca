// The synthetic course of the benchmarks (declared in commands.h).
#include <vector>

#include "course/course_format.h"
#include "course/map_tools.h"
#include "tools/skyputt-tool/commands.h"

namespace skyputt::tool {

using coursefile::PieceRecord;
using host::Vec3;

// Builds the text of a course with `n` pieces: n - 1 of cycling kinds in rows of ten, 3 units
// apart, then the hole. With `n` at 1 or less, only the hole is placed.
std::string syntheticCourse(int n) {
  std::vector<PieceRecord> pieces;
  const BlockType kinds[] = {BlockType::Tile, BlockType::Wall_1, BlockType::Tile_WCircle1,
                             BlockType::Ob_Block1, BlockType::Range_SpeedUp};
  for (int i = 0; i < n - 1; ++i) {
    PieceRecord p;
    p.kind = i % 10 == 9 ? BlockType::MObject_Wall : kinds[i % 5];
    p.position = Vec3(3.0f * (i % 10), 0, 3.0f * (i / 10));
    p.rotation = Vec3(0, 90.0f * (i % 4), 0);
    p.moving.targetPosition = Vec3(0, 0, 3);
    pieces.push_back(p);
  }
  PieceRecord hole;
  hole.kind = BlockType::Hole;
  // One row past the grid: for n = 25 the last row lies at z 6, the hole at 9.
  hole.position = Vec3(0, -1, 3.0f * (n / 10 + 1));
  pieces.push_back(hole);
  return coursefile::formatCourseText("BASIC", Vec3(0, 3, 0), pieces);
}

}  // namespace skyputt::tool
