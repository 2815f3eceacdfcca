// The background record of a course: where the terrain "testterrain" and the ground plane
// "Plane" stand, how large they are and how often their main texture repeats. Six fields in the
// vector text form joined by '|', stored in the course file container. This header also holds
// the fitting that gives each shipped course its own background from its extent.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/math.h"

namespace skyputt {

struct BgRecord {
  host::Vec3 terrainPosition{0};      // world position
  host::Vec3 terrainScale{1};         // local scale
  host::Vec3 terrainTiling{1, 1, 0};  // x, y: repeat counts; z unused (0)
  host::Vec3 planePosition{0};
  host::Vec3 planeScale{1};
  host::Vec3 planeTiling{1, 1, 0};
};

// The record text as the writer produces it: every field with one digit after the point and a
// blank after each comma, e.g. (12.5, -3.0, 40.0).
std::string formatBgRecord(const BgRecord& record);

// Reads a record text the way the game does (six vector fields; extra fields are ignored).
// Nothing, with the reason in `error`, when a field is missing or not a vector.
std::optional<BgRecord> parseBgRecord(std::string_view text, std::string* error = nullptr);

// Checks a shipped record's text: exactly six fields, each a vector in the writer's form (one
// decimal, blanks after commas) of finite numbers, scales above zero, tilings with repeat counts
// above zero and an unused third value of 0.0. False with the first fault in `error`.
bool checkBgRecord(std::string_view text, std::string* error = nullptr);

// The part of a loaded course the background is fitted to (the loader's zone fields).
struct CourseExtent {
  float minY = 0;            // lowest piece height (_gameZonMinY)
  float minX = 0, maxX = 0;  // _minStageZoneX, _maxStageZoneX
  float minZ = 0, maxZ = 0;  // _minStageZoneZ, _maxStageZoneZ
};

// Scenery sizes the fitting works with: the meshes the game scene gives the two objects.
namespace bgfit {
// "Plane" is a flat 10 x 10 square at scale 1; "testterrain" a ring of hills of radius 1 whose
// rise starts at radius 0.3 and whose texture coordinates span one unit per unit of radius.
constexpr float kPlaneMeshSize = 10;
constexpr float kTerrainInnerRadius = 0.3f;
// Half the width of a course cell: the zone fields hold piece centres.
constexpr float kPieceHalf = 1.5f;
// Open ground between the course's footprint and the first rise of the hills.
constexpr float kTerrainClearance = 12;
// The terrain lies this far below the course's lowest piece, the plane one unit above it so
// that only the hills show through.
constexpr float kTerrainDepth = 41;
constexpr float kPlaneDepth = 40;
// The plane reaches this far past the terrain's outer edge, out towards the camera's far plane
// (2000 in the game scene) from wherever the camera stands over the course.
constexpr float kPlaneReach = 1400;
// World units per repeat of the ground textures, as the game scene's default ground has them.
constexpr float kPlaneUnitsPerRepeat = 15;
constexpr float kTerrainUnitsPerRepeat = 30;
}  // namespace bgfit

// A background fitted to the course: the terrain centred under the course with its ring of
// hills starting just outside the course's footprint, the plane centred likewise and larger
// still, each texture repeating in proportion to the object's size so the ground's texture
// density is the same on every course. Values are rounded to one decimal, as the record holds
// them.
BgRecord fitBackground(const CourseExtent& extent);

}  // namespace skyputt
