// Small course files for whole-game tests.
#pragma once

#include <cstdint>
#include <vector>

#include "course/course_format.h"

namespace skyputt::fixtures {

// A straight lane of floor tiles along +z with the hole `cells` tiles from the start.
inline std::vector<std::uint8_t> lane(int cells) {
  std::vector<coursefile::PieceRecord> pieces;
  for (int i = 0; i < cells; ++i) {
    coursefile::PieceRecord p;
    p.kind = BlockType::Tile;
    p.position = host::Vec3(0, 0, 3.0f * i);
    pieces.push_back(p);
  }
  coursefile::PieceRecord hole;
  hole.kind = BlockType::Hole;
  hole.position = host::Vec3(0, 0, 3.0f * cells);
  pieces.push_back(hole);
  return coursefile::writeContainer(
      coursefile::formatCourseText("BASIC", host::Vec3(0, 0.5f, 0), pieces));
}

}  // namespace skyputt::fixtures
