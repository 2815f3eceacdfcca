/*
 * Converts a course's background settings between a six-field text record and a struct, checks
 * such text strictly, and computes settings that suit a course's size. Reading is lenient:
 * parseBgRecord takes whatever parseVector accepts. checkBgRecord also demands that a field equal
 * its own reformatted text. fitBackground rounds its results to one decimal, the precision
 * formatBgRecord writes, so fitted values survive being stored.
 */
#include "course/bg_record.h"

#include <cmath>

#include "course/course_format.h"
#include "host/log.h"

namespace skyputt {

using host::Vec3;

namespace {

// Indexed by field position, so the order must match BgRecord's members and the order
// formatBgRecord writes them in.
constexpr const char* kFieldNames[6] = {"terrain position", "terrain scale", "terrain tiling",
                                        "plane position",   "plane scale",   "plane tiling"};

bool finite(const Vec3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

float oneDecimal(float v) {
  return static_cast<float>(std::round(static_cast<double>(v) * 10) / 10);
}

}  // namespace

std::string formatBgRecord(const BgRecord& r) {
  using coursefile::formatVectorOneDecimal;
  return formatVectorOneDecimal(r.terrainPosition) + "|" + formatVectorOneDecimal(r.terrainScale) +
         "|" + formatVectorOneDecimal(r.terrainTiling) + "|" +
         formatVectorOneDecimal(r.planePosition) + "|" + formatVectorOneDecimal(r.planeScale) +
         "|" + formatVectorOneDecimal(r.planeTiling);
}

std::optional<BgRecord> parseBgRecord(std::string_view text, std::string* error) {
  const auto fields = coursefile::splitFields(text);
  Vec3 v[6];
  for (std::size_t i = 0; i < 6; ++i) {
    std::optional<Vec3> parsed;
    // A short text leaves `parsed` empty instead of reading past the list, so missing and
    // malformed fields share one exit.
    if (i < fields.size()) parsed = coursefile::parseVector(fields[i]);
    if (!parsed) {
      if (error)
        *error = host::strprintf("field %zu (%s) is %s", i, kFieldNames[i],
                                 i < fields.size() ? "not a vector" : "missing");
      return std::nullopt;
    }
    v[i] = *parsed;
  }
  if (error) error->clear();
  // The braces fill BgRecord by position: v[3] has to be planePosition.
  return BgRecord{v[0], v[1], v[2], v[3], v[4], v[5]};
}

bool checkBgRecord(std::string_view text, std::string* error) {
  auto fault = [&](std::string why) {
    if (error) *error = std::move(why);
    return false;
  };
  const auto fields = coursefile::splitFields(text);
  if (fields.size() != 6)
    return fault(host::strprintf("%zu fields, a background record has 6", fields.size()));
  for (std::size_t i = 0; i < 6; ++i) {
    const std::string_view f = fields[i];
    const auto v = coursefile::parseVector(f);
    const std::string where = host::strprintf("field %zu (%s) ", i, kFieldNames[i]);
    if (!v) return fault(where + "\"" + std::string(f) + "\" is not a vector");
    if (!finite(*v)) return fault(where + "\"" + std::string(f) + "\" is not finite");
    // Comparing with the reformatted value catches what parsing lets through: "(1,2,3)" parses but
    // comes back as "(1.0, 2.0, 3.0)", and a fourth component is dropped by parseVector.
    if (coursefile::formatVectorOneDecimal(*v) != f)
      return fault(where + "\"" + std::string(f) + "\" is not in the form (x.x, y.y, z.z)");
    if ((i == 1 || i == 4) && !(v->x > 0 && v->y > 0 && v->z > 0))
      return fault(where + "\"" + std::string(f) + "\" has a scale that is not above zero");
    if (i == 2 || i == 5) {
      if (!(v->x > 0 && v->y > 0))
        return fault(where + "\"" + std::string(f) +
                     "\" has a repeat count that is not above zero");
      if (v->z != 0)
        return fault(where + "\"" + std::string(f) + "\" has a third value other than 0.0");
    }
  }
  if (error) error->clear();
  return true;
}

// For X 0..27 and Z 0..37 the footprint is 30 x 40, its radius 25 and the centre (13.5, 18.5). The
// terrain scale is (25 + 12) / 0.3 = 123.3 with 4.1 repeats; the plane scale is 2 * (123.3 + 1400)
// / 10 = 304.7 with 203.1 repeats.
BgRecord fitBackground(const CourseExtent& e) {
  using namespace bgfit;
  const float width = e.maxX - e.minX + 2 * kPieceHalf;
  const float depth = e.maxZ - e.minZ + 2 * kPieceHalf;
  const float footprintRadius = 0.5f * std::hypot(width, depth);
  const float cx = oneDecimal((e.minX + e.maxX) / 2);
  const float cz = oneDecimal((e.minZ + e.maxZ) / 2);

  BgRecord r;
  // Terrain: its hills start rising kTerrainClearance outside the footprint.
  const float s = oneDecimal((footprintRadius + kTerrainClearance) / kTerrainInnerRadius);
  r.terrainPosition = Vec3(cx, oneDecimal(e.minY - kTerrainDepth), cz);
  r.terrainScale = Vec3(s, s, s);
  // The terrain's texture coordinates cover one unit per unit of mesh radius.
  const float terrainRepeats = oneDecimal(s / kTerrainUnitsPerRepeat);
  r.terrainTiling = Vec3(terrainRepeats, terrainRepeats, 0);

  // Plane: out past the terrain's outer edge (its radius is the scale).
  const float p = oneDecimal(2 * (s + kPlaneReach) / kPlaneMeshSize);
  r.planePosition = Vec3(cx, oneDecimal(e.minY - kPlaneDepth), cz);
  // The plane mesh is flat, so its height scale stays 1, which also meets the above-zero rule of
  // checkBgRecord.
  r.planeScale = Vec3(p, 1, p);
  const float planeRepeats = oneDecimal(p * kPlaneMeshSize / kPlaneUnitsPerRepeat);
  r.planeTiling = Vec3(planeRepeats, planeRepeats, 0);
  return r;
}

}  // namespace skyputt
