// The 58 course-piece kinds (`Block.Type`): codes, names and the groups the course loader and
// writer treat specially. Header-only so that the piece components can use it without linking
// the course library.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace skyputt {

// The code of a kind is also the index of its template in MapTools::_blocks.
// The piece component exposes this as Block::Type.
enum class BlockType : int {
  Curve_Type1 = 0,  // also "not yet typed" to the course writer
  Curve_Type2 = 1,
  Hole = 2,
  Hole_Down1 = 3,
  Hole_Down2 = 4,
  Hole_Down3 = 5,
  Hole_Up1 = 6,
  Hole_Up2 = 7,
  Hole_Up3 = 8,
  MObject_Air = 9,
  MObject_Nomal = 10,
  MObject_Spin = 11,
  MObject_Tile = 12,
  MObject_Wall = 13,
  Ob_Block1 = 14,
  Ob_Block2 = 15,
  Ob_Bridge = 16,
  Ob_Circle1 = 17,
  Ob_Circle2 = 18,
  Ob_HalfBox = 19,
  Ob_Jump = 20,
  Ob_JumpShort = 21,
  Ob_LBridge = 22,
  Ob_RBridge = 23,
  Ob_Spin = 24,
  Ob_Triangle1 = 25,
  Ob_Triangle2 = 26,
  Ob_Valley = 27,
  Tile = 28,
  Tile_WCircle1 = 29,
  Tile_WCircle2 = 30,
  Tile_WDiamond1 = 31,
  Tile_WDiamond2 = 32,
  Tile_WQuad1 = 33,
  Tile_WQuad2 = 34,
  Range_Bunker1 = 35,
  Range_Bunker2 = 36,
  Range_Bunker3 = 37,
  Range_Ice1 = 38,
  Range_Ice2 = 39,
  Range_Ice3 = 40,
  Range_SpeedUp = 41,
  Wall_1 = 42,
  Wall_2 = 43,
  Wall_3 = 44,
  Wall_LBridge = 45,
  Wall_RBridge = 46,
  Wall_Hill = 47,
  Tile_Hill = 48,  // joins the most recent Tile_Hill_Collision holder
  Wall_0 = 49,
  Wall_4 = 50,
  Tile_Hole = 51,
  Wall_Shadow = 52,
  Tile_Shadow = 53,
  Tile_Emboss1 = 54,
  Tile_Emboss2 = 55,
  Tile_Emboss3 = 56,
  Tile_Hill_Collision = 57,  // holder of the Tile_Hill pieces that follow it
};

inline constexpr int kBlockTypeCount = 58;

inline constexpr std::array<std::string_view, kBlockTypeCount> kBlockTypeNames = {
    "Curve_Type1",    "Curve_Type2",
    "Hole",           "Hole_Down1",
    "Hole_Down2",     "Hole_Down3",
    "Hole_Up1",       "Hole_Up2",
    "Hole_Up3",       "MObject_Air",
    "MObject_Nomal",  "MObject_Spin",
    "MObject_Tile",   "MObject_Wall",
    "Ob_Block1",      "Ob_Block2",
    "Ob_Bridge",      "Ob_Circle1",
    "Ob_Circle2",     "Ob_HalfBox",
    "Ob_Jump",        "Ob_JumpShort",
    "Ob_LBridge",     "Ob_RBridge",
    "Ob_Spin",        "Ob_Triangle1",
    "Ob_Triangle2",   "Ob_Valley",
    "Tile",           "Tile_WCircle1",
    "Tile_WCircle2",  "Tile_WDiamond1",
    "Tile_WDiamond2", "Tile_WQuad1",
    "Tile_WQuad2",    "Range_Bunker1",
    "Range_Bunker2",  "Range_Bunker3",
    "Range_Ice1",     "Range_Ice2",
    "Range_Ice3",     "Range_SpeedUp",
    "Wall_1",         "Wall_2",
    "Wall_3",         "Wall_LBridge",
    "Wall_RBridge",   "Wall_Hill",
    "Tile_Hill",      "Wall_0",
    "Wall_4",         "Tile_Hole",
    "Wall_Shadow",    "Tile_Shadow",
    "Tile_Emboss1",   "Tile_Emboss2",
    "Tile_Emboss3",   "Tile_Hill_Collision",
};

constexpr int blockTypeCode(BlockType t) {
  return static_cast<int>(t);
}

constexpr bool isBlockTypeCode(int code) {
  return code >= 0 && code < kBlockTypeCount;
}

// The kind's name, letter for letter; "" for a value outside the 58 codes.
constexpr std::string_view blockTypeName(BlockType t) {
  const int c = blockTypeCode(t);
  return isBlockTypeCode(c) ? kBlockTypeNames[static_cast<std::size_t>(c)] : std::string_view{};
}

constexpr std::optional<BlockType> blockTypeFromCode(int code) {
  if (!isBlockTypeCode(code)) return std::nullopt;
  return static_cast<BlockType>(code);
}

namespace detail {
constexpr char asciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
constexpr bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  return true;
}
}  // namespace detail

// Kind by name, ignoring ASCII letter case ("tile" is Tile). Only names are accepted: a
// number, a blank-padded name or an unknown word gives nothing.
constexpr std::optional<BlockType> blockTypeFromName(std::string_view name) {
  for (int c = 0; c < kBlockTypeCount; ++c)
    if (detail::equalsIgnoreCase(name, kBlockTypeNames[static_cast<std::size_t>(c)]))
      return static_cast<BlockType>(c);
  return std::nullopt;
}

// Name under which a kind's piece template is registered with the host resources
// (host::Resources::registerTemplate): "Block/" followed by the kind's name, e.g. "Block/Tile".
// The course loader instantiates pieces by these names.
inline std::string blockTemplateName(BlockType t) {
  return "Block/" + std::string(blockTypeName(t));
}

// Zone kinds widen the course's horizontal extent: codes 2 to 8, 28 to 34 and 48.
constexpr bool isZoneKind(BlockType t) {
  const int c = blockTypeCode(t);
  return (c >= 2 && c <= 8) || (c >= 28 && c <= 34) || c == 48;
}

// Hole kinds become the course's hole: codes 2 to 8.
constexpr bool isHoleKind(BlockType t) {
  const int c = blockTypeCode(t);
  return c >= 2 && c <= 8;
}

// Moving kinds carry extra fields in the course file.
constexpr bool isMovingKind(BlockType t) {
  const int c = blockTypeCode(t);
  return c >= 9 && c <= 13;
}

// Kinds the course writer leaves out.
constexpr bool isWriterSkippedKind(BlockType t) {
  return t == BlockType::Tile_Hole || t == BlockType::Wall_Shadow || t == BlockType::Tile_Shadow;
}

constexpr bool isIceKind(BlockType t) {
  return t == BlockType::Range_Ice1 || t == BlockType::Range_Ice2 || t == BlockType::Range_Ice3;
}

constexpr bool isDustKind(BlockType t) {
  return t == BlockType::Range_Bunker1 || t == BlockType::Range_Bunker2 ||
         t == BlockType::Range_Bunker3;
}

// Number of fields of a piece record of this kind (4, 5, 7 or 9).
constexpr int recordFieldCount(BlockType t) {
  switch (t) {
    case BlockType::MObject_Spin:
      return 5;
    case BlockType::MObject_Tile:
      return 9;
    case BlockType::MObject_Air:
    case BlockType::MObject_Nomal:
    case BlockType::MObject_Wall:
      return 7;
    default:
      return 4;
  }
}

}  // namespace skyputt
