// The course file: a signed 32-bit little-endian character count followed by that many UTF-8
// characters (the container, shared with the background records and shot files), holding a
// '|'-separated text of the map type word, the ball's start and one record per piece.
// Everything here is pure data handling; building pieces in the scene is MapTools' job.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "course/block_type.h"
#include "host/math.h"

namespace skyputt::coursefile {

// ---- Numbers -------------------------------------------------------------------------------

// A decimal number with '.' as the decimal point, an optional leading '-', an optional
// exponent (1E-05) and optional blanks around it. The locale plays no part; "inf", "nan",
// hexadecimal, a leading '+' and values beyond the float range are refused.
std::optional<float> parseNumber(std::string_view text);

// General form with up to 7 significant digits: 0.5, -12.25, 90, 1E-05, 1.234568E+07.
std::string formatNumber(float value);

// ---- Vector text form ----------------------------------------------------------------------

// Drops the first and last characters (whatever they are), splits the rest at ',' and reads the
// first three parts; parts beyond the third are ignored. Nothing when a part is missing or
// does not parse.
std::optional<host::Vec3> parseVector(std::string_view field);

// Piece form without blanks: (1.5,0,-2).
std::string formatVector(const host::Vec3& v);
// One digit after the decimal point and a blank after each comma: (0.0, 3.0, -12.5).
std::string formatVectorOneDecimal(const host::Vec3& v);

// ---- Container -----------------------------------------------------------------------------

struct ContainerResult {
  std::string text;   // the decoded characters (UTF-8)
  std::string error;  // empty when the container read cleanly
  bool ok() const { return error.empty(); }
};

// Reads the count and decodes exactly that many characters. Fails on fewer than 4 bytes, a
// negative count, a count beyond the bytes that follow and on malformed UTF-8 (overlong forms,
// surrogates, code points past U+10FFFF). Bytes after the last character are ignored.
ContainerResult readContainer(std::span<const std::uint8_t> bytes);

// The count of characters of `text` (UTF-8) followed by its bytes. Malformed UTF-8 in `text`
// is refused with an empty result and the reason in `error`.
std::vector<std::uint8_t> writeContainer(std::string_view text, std::string* error = nullptr);

// ---- Course text ---------------------------------------------------------------------------

// Map type from the first field: exactly "ICE" is 1, exactly "DUST" 2, anything else 0.
int mapTypeFromWord(std::string_view word);
// The word the writer puts in front: "BASIC", "ICE" or "DUST" (other values give "BASIC").
std::string_view mapWordFor(int mapType);

// Motion settings a moving kind's record carries; which of them a record sets depends on the kind.
struct MovingSettings {
  float rotationSpeed = 0;        // MObject_Spin, MObject_Tile
  host::Vec3 targetPosition{0};   // MObject_Tile, MObject_Air, MObject_Nomal, MObject_Wall
  float speed = 1;                // same four kinds
  float delay = 1;                // same four kinds
  bool moveTileRotation = false;  // MObject_Tile
};

struct PieceRecord {
  BlockType kind = BlockType::Curve_Type1;
  host::Vec3 position{0};
  host::Vec3 rotation{0};  // Euler angles in degrees, turned Z, then X, then Y
  host::Vec3 scale{1};
  MovingSettings moving;  // only the fields recordFieldCount(kind) covers are meaningful
  int field = -1;         // index of the record's kind field in the text it was read from
};

// Where a course text stopped being readable.
struct CourseFault {
  int record = -1;        // piece record index from 0, or -1 for the two leading fields
  int field = -1;         // field index in the whole text, from 0
  std::string fieldName;  // "map type", "start", "kind", "position", ..., "rotation speed"
  std::string message;    // what was wrong, with the offending text
  // "record 3, field 14 (position): ..." or "field 1 (start): ...".
  std::string describe() const;
};

struct CourseText {
  std::string mapWord;
  int mapType = 0;
  host::Vec3 start{0};
  std::vector<PieceRecord> pieces;  // the records read before any fault, in file order
};

struct CourseParse {
  CourseText course;
  bool headerRead = false;           // map type word and start position were read
  std::optional<CourseFault> fault;  // the first fault; reading stopped there
};

// Reads the whole course text. Stops at the first fault and keeps the records before it;
// never reads past the field list.
CourseParse parseCourseText(std::string_view text);

// One piece record without a leading separator: kind|position|rotation|scale[|extras].
std::string formatPieceRecord(const PieceRecord& piece);

// The course text as the writer produces it: the map type word, the start position in the
// one-decimal form and every record in the piece form.
std::string formatCourseText(std::string_view mapWord, const host::Vec3& start,
                             const std::vector<PieceRecord>& pieces);

// The writer's choice of map type word from the pieces: "ICE" if any ice range piece (this wins),
// else "DUST" if any bunker piece, else "BASIC".
std::string_view writerMapWord(const std::vector<PieceRecord>& pieces);

// Splits at every '|' (an empty text gives one empty field).
std::vector<std::string_view> splitFields(std::string_view text);

}  // namespace skyputt::coursefile
