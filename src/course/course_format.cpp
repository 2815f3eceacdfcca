/*
 * Reads and writes course files: a byte container holding a character count and UTF-8 text, and
 * inside it fields joined by '|'. Loading goes from readContainer through parseCourseText, which
 * splits the text and walks it piece by piece; saving goes through formatCourseText and then
 * writeContainer. Number and vector helpers serve both directions and do not depend on the locale.
 * Bad input is reported through return values, and the split fields are views, so the text must
 * outlive them.
 */
#include "course/course_format.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "host/log.h"

namespace skyputt::coursefile {

namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The result points into the caller's characters; nothing is copied.
std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Shows a field in a fault message, shortened so that a huge field cannot flood the log.
std::string quoted(std::string_view s) {
  constexpr std::size_t kMax = 40;
  std::string out = "\"";
  for (char c : s.substr(0, kMax)) {
    // Plain char may be signed, in which case bytes from 0x80 up would be negative and pass the
    // control-character test below.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f)
      out += host::strprintf("\\x%02x", u);
    else
      out += c;
  }
  if (s.size() > kMax) out += "...";
  return out + "\"";
}

// Decodes one UTF-8 character at bytes[i]; returns its length, or 0 when malformed or cut off.
std::size_t utf8Length(std::span<const std::uint8_t> bytes, std::size_t i) {
  const std::uint8_t b0 = bytes[i];
  std::size_t len;
  std::uint32_t cp;
  if (b0 < 0x80) return 1;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    cp = b0 & 0x1Fu;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    cp = b0 & 0x0Fu;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    cp = b0 & 0x07u;
  } else {
    return 0;  // continuation byte, overlong lead (C0, C1) or beyond U+10FFFF (F5..FF)
  }
  // Written as a subtraction because `i` never exceeds the size, so it cannot wrap round. It keeps
  // the loop below inside the data.
  if (bytes.size() - i < len) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const std::uint8_t b = bytes[i + k];
    if ((b & 0xC0u) != 0x80u) return 0;
    // Each continuation byte adds six bits: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
    cp = (cp << 6) | (b & 0x3Fu);
  }
  // Refuses characters encoded longer than needed, such as E0 80 80, and the surrogate range D800
  // to DFFF, which UTF-8 does not allow.
  if (len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) return 0;
  // The lead byte F4 alone does not settle the upper limit: F4 90 80 80 would decode to 0x110000.
  if (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) return 0;
  return len;
}

}  // namespace

// ---- Numbers -------------------------------------------------------------------------------

std::optional<float> parseNumber(std::string_view text) {
  const std::string_view s = trimBlanks(text);
  if (s.empty()) return std::nullopt;
  // Only plain decimal notation: this refuses inf, nan, hexadecimal and stray characters before
  // from_chars sees them.
  std::size_t i = 0;
  if (s[i] == '-') ++i;
  std::size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  // Digits before and after the point are counted together, so either side may be empty but not
  // both.
  if (digits == 0) return std::nullopt;
  bool negativeExponent = false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    // The sign is remembered because from_chars reports overflow and underflow with the same error
    // code.
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negativeExponent = s[i++] == '-';
    std::size_t expDigits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++expDigits;
    if (expDigits == 0) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  float value = 0;
  const auto [end, ec] =
      std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // Underflow to a tiny value or zero is harmless; overflow is not a usable number.
    if (!negativeExponent) return std::nullopt;
    double d = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), d, std::chars_format::general);
    // "1e-50" is too small for a float but fits a double, so it comes back as 0. The test against
    // 1 is needed because a negative exponent does not prove a small value: a very long row of
    // digits before "e-1" still overflows.
    if (r.ec == std::errc() && std::fabs(d) < 1.0) return static_cast<float>(d);
    return std::nullopt;
  }
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Writes at most seven significant digits and switches to an exponent for large or tiny values:
// 0.1 gives "0.1", 16777216 gives "1.677722E+07". Seven digits do not always restore the exact
// float. An infinite or NaN value would give text that parseNumber refuses.
std::string formatNumber(float value) {
  if (value == 0.0f) return "0";  // also turns -0 into 0
  // to_chars ignores the locale, unlike printf.
  char buf[48];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 7);
  std::string s(buf, r.ptr);
  for (char& c : s)
    if (c == 'e') c = 'E';
  return s;
}

// ---- Vector text form ----------------------------------------------------------------------

std::optional<host::Vec3> parseVector(std::string_view field) {
  if (field.size() < 2) return std::nullopt;
  std::string_view inner = field.substr(1, field.size() - 2);
  float xyz[3];
  for (int k = 0; k < 3; ++k) {
    const std::size_t comma = inner.find(',');
    // Only the third number may lack a comma after it; there the substr below takes all that
    // remains.
    if (comma == std::string_view::npos && k < 2) return std::nullopt;
    const std::string_view part = inner.substr(0, comma);
    const auto v = parseNumber(part);
    if (!v) return std::nullopt;
    xyz[k] = *v;
    inner = comma == std::string_view::npos ? std::string_view{} : inner.substr(comma + 1);
  }
  return host::Vec3(xyz[0], xyz[1], xyz[2]);
}

std::string formatVector(const host::Vec3& v) {
  return "(" + formatNumber(v.x) + "," + formatNumber(v.y) + "," + formatNumber(v.z) + ")";
}

std::string formatVectorOneDecimal(const host::Vec3& v) {
  auto one = [](float f) {
    // Fixed notation spells out large values in full; the largest float needs 39 digits before the
    // point, which fits.
    char buf[64];
    const auto r =
        std::to_chars(buf, buf + sizeof buf, static_cast<double>(f), std::chars_format::fixed, 1);
    std::string s(buf, r.ptr);
    // Small negative values such as -0.04 round to "-0.0"; this keeps zero to a single spelling.
    if (s == "-0.0") s = "0.0";
    return s;
  };
  return "(" + one(v.x) + ", " + one(v.y) + ", " + one(v.z) + ")";
}

// ---- Container -----------------------------------------------------------------------------

ContainerResult readContainer(std::span<const std::uint8_t> bytes) {
  ContainerResult r;
  if (bytes.size() < 4) {
    r.error =
        host::strprintf("container of %zu bytes is shorter than its 4-byte count", bytes.size());
    return r;
  }
  // Assembled byte by byte, lowest first, so the result does not depend on the machine's byte
  // order.
  const std::uint32_t raw =
      static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
      (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
  const auto count = static_cast<std::int32_t>(raw);
  if (count < 0) {
    r.error = host::strprintf("negative character count %d", count);
    return r;
  }
  const std::span<const std::uint8_t> body = bytes.subspan(4);
  // Every character takes at least one byte, so a count beyond the byte count cannot be met.
  if (static_cast<std::uint64_t>(count) > body.size()) {
    r.error = host::strprintf("character count %d is beyond the %zu bytes that follow", count,
                              body.size());
    return r;
  }
  std::size_t i = 0;
  for (std::int32_t c = 0; c < count; ++c) {
    // The earlier size check counts one byte per character, so multi-byte characters can still use
    // up the data: a count of 3 over C3 A9 62 ends after two.
    if (i >= body.size()) {
      r.error = host::strprintf(
          "character count %d is beyond the data: it ends after %d characters", count, c);
      return r;
    }
    const std::size_t len = utf8Length(body, i);
    if (len == 0) {
      // The 4 turns the position in the body into one in the whole container.
      r.error = host::strprintf("bad UTF-8 at byte %zu (character %d)", i + 4, c);
      return r;
    }
    i += len;
  }
  r.text.assign(reinterpret_cast<const char*>(body.data()), i);
  return r;
}

// An empty result always means failure, because even an empty text yields the four count bytes.
// The text is validated in full before any output is built.
std::vector<std::uint8_t> writeContainer(std::string_view text, std::string* error) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::span<const std::uint8_t> bytes(data, text.size());
  std::uint64_t count = 0;
  for (std::size_t i = 0; i < bytes.size(); ++count) {
    const std::size_t len = utf8Length(bytes, i);
    if (len == 0) {
      if (error) *error = host::strprintf("bad UTF-8 at byte %zu of the text", i);
      return {};
    }
    i += len;
  }
  // The reader takes the count as a signed 32-bit number, so a larger one would come back
  // negative.
  if (count > 0x7fffffffu) {
    if (error) *error = "text too long for a 32-bit character count";
    return {};
  }
  std::vector<std::uint8_t> out;
  out.reserve(4 + bytes.size());
  const auto n = static_cast<std::uint32_t>(count);
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>((n >> (8 * k)) & 0xFFu));
  out.insert(out.end(), bytes.begin(), bytes.end());
  if (error) error->clear();
  return out;
}

// ---- Course text ---------------------------------------------------------------------------

int mapTypeFromWord(std::string_view word) {
  if (word == "ICE") return 1;
  if (word == "DUST") return 2;
  return 0;
}

std::string_view mapWordFor(int mapType) {
  switch (mapType) {
    case 1:
      return "ICE";
    case 2:
      return "DUST";
    default:
      return "BASIC";
  }
}

// A negative record number marks a fault in the header, which belongs to no piece.
std::string CourseFault::describe() const {
  std::string where = record >= 0 ? host::strprintf("record %d, field %d", record, field)
                                  : host::strprintf("field %d", field);
  return where + " (" + fieldName + "): " + message;
}

// There is at least one field even for an empty text, which lets parseCourseText read fields[0]
// unchecked. Empty fields are kept: "a||b" gives three and "a|" gives two.
std::vector<std::string_view> splitFields(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t bar = text.find('|', start);
    if (bar == std::string_view::npos) {
      out.push_back(text.substr(start));
      return out;
    }
    out.push_back(text.substr(start, bar - start));
    start = bar + 1;
  }
}

namespace {

// Reads fields by their offset from a record's kind field. Each reader returns false after storing
// a fault and writes `out` only on success, so callers can chain them with && and stop at the
// first fault. It holds references and must not outlive the field list or the fault.
struct RecordReader {
  const std::vector<std::string_view>& fields;
  int record;
  std::size_t first;  // index of the record's kind field
  std::optional<CourseFault>& fault;

  std::optional<std::string_view> field(int offset, const char* name) {
    const std::size_t at = first + static_cast<std::size_t>(offset);
    if (at >= fields.size()) {
      fail(at, name, "record cut short: the text ends before this field");
      return std::nullopt;
    }
    return fields[at];
  }
  void fail(std::size_t at, const char* name, std::string message) {
    fault = CourseFault{record, static_cast<int>(at), name, std::move(message)};
  }
  bool vector(int offset, const char* name, host::Vec3& out) {
    auto f = field(offset, name);
    if (!f) return false;
    auto v = parseVector(*f);
    if (!v) {
      fail(first + static_cast<std::size_t>(offset), name, "not a vector: " + quoted(*f));
      return false;
    }
    out = *v;
    return true;
  }
  bool number(int offset, const char* name, float& out) {
    auto f = field(offset, name);
    if (!f) return false;
    auto v = parseNumber(*f);
    if (!v) {
      fail(first + static_cast<std::size_t>(offset), name, "not a number: " + quoted(*f));
      return false;
    }
    out = *v;
    return true;
  }
  bool flag(int offset, const char* name, bool& out) {
    auto f = field(offset, name);
    if (!f) return false;
    // The field is not trimmed, so " True" is a fault although letter case does not matter.
    if (detail::equalsIgnoreCase(*f, "true")) {
      out = true;
    } else if (detail::equalsIgnoreCase(*f, "false")) {
      out = false;
    } else {
      fail(first + static_cast<std::size_t>(offset), name, "not True or False: " + quoted(*f));
      return false;
    }
    return true;
  }
};

}  // namespace

// Stops at the first fault but keeps what was read until then: the map word, the start if
// headerRead is set, and the pieces completed before the fault. The piece being read is dropped.
CourseParse parseCourseText(std::string_view text) {
  CourseParse out;
  const std::vector<std::string_view> fields = splitFields(text);
  out.course.mapWord = std::string(fields[0]);
  out.course.mapType = mapTypeFromWord(fields[0]);
  if (fields.size() < 2) {
    out.fault = CourseFault{-1, 1, "start", "the text ends before the start position"};
    return out;
  }
  auto start = parseVector(fields[1]);
  if (!start) {
    out.fault = CourseFault{-1, 1, "start", "not a vector: " + quoted(fields[1])};
    return out;
  }
  out.course.start = *start;
  out.headerRead = true;

  std::size_t at = 2;
  // Records have no separator of their own; the kind fixes the length. A Tile at field 2 is
  // followed by a record at 6, and if that is an MObject_Spin the next starts at 11. A trailing
  // '|' leaves an empty field, which fails as an unknown kind.
  for (int record = 0; at < fields.size(); ++record) {
    RecordReader r{fields, record, at, out.fault};
    PieceRecord p;
    const std::string_view name = fields[at];
    auto kind = blockTypeFromName(name);
    if (!kind) {
      r.fail(at, "kind", "unknown kind name " + quoted(name));
      return out;
    }
    p.kind = *kind;
    p.field = static_cast<int>(at);
    if (!r.vector(1, "position", p.position) || !r.vector(2, "rotation", p.rotation) ||
        !r.vector(3, "scale", p.scale))
      return out;
    bool ok = true;
    switch (p.kind) {
      case BlockType::MObject_Spin:
        ok = r.number(4, "rotation speed", p.moving.rotationSpeed);
        break;
      case BlockType::MObject_Tile:
        ok = r.vector(4, "target offset", p.moving.targetPosition) &&
             r.number(5, "speed", p.moving.speed) && r.number(6, "delay", p.moving.delay) &&
             r.flag(7, "turn flag", p.moving.moveTileRotation) &&
             r.number(8, "rotation speed", p.moving.rotationSpeed);
        break;
      case BlockType::MObject_Air:
      case BlockType::MObject_Nomal:
      case BlockType::MObject_Wall:
        ok = r.vector(4, "target offset", p.moving.targetPosition) &&
             r.number(5, "speed", p.moving.speed) && r.number(6, "delay", p.moving.delay);
        break;
      default:
        break;
    }
    if (!ok) return out;
    out.course.pieces.push_back(p);
    // recordFieldCount must agree with the offsets read in the switch. If they drift apart, the
    // next kind name is looked for in the wrong field.
    at += static_cast<std::size_t>(recordFieldCount(p.kind));
  }
  return out;
}

// Must write the fields in the order parseCourseText reads them, including the extra fields of the
// moving kinds.
std::string formatPieceRecord(const PieceRecord& p) {
  std::string s(blockTypeName(p.kind));
  s +=
      "|" + formatVector(p.position) + "|" + formatVector(p.rotation) + "|" + formatVector(p.scale);
  const MovingSettings& m = p.moving;
  switch (p.kind) {
    case BlockType::MObject_Spin:
      s += "|" + formatNumber(m.rotationSpeed);
      break;
    case BlockType::MObject_Tile:
      s += "|" + formatVector(m.targetPosition) + "|" + formatNumber(m.speed) + "|" +
           formatNumber(m.delay) + "|" + (m.moveTileRotation ? "True" : "False") + "|" +
           formatNumber(m.rotationSpeed);
      break;
    case BlockType::MObject_Air:
    case BlockType::MObject_Nomal:
    case BlockType::MObject_Wall:
      s += "|" + formatVector(m.targetPosition) + "|" + formatNumber(m.speed) + "|" +
           formatNumber(m.delay);
      break;
    default:
      break;
  }
  return s;
}

// The start is rounded to one decimal while piece vectors keep up to seven digits. Pieces are
// written in the given order and none is left out here, so the caller has to drop kinds that
// should not be saved.
std::string formatCourseText(std::string_view mapWord, const host::Vec3& start,
                             const std::vector<PieceRecord>& pieces) {
  std::string s(mapWord);
  s += "|" + formatVectorOneDecimal(start);
  for (const PieceRecord& p : pieces) s += "|" + formatPieceRecord(p);
  return s;
}

std::string_view writerMapWord(const std::vector<PieceRecord>& pieces) {
  bool ice = false, dust = false;
  for (const PieceRecord& p : pieces) {
    ice = ice || isIceKind(p.kind);
    dust = dust || isDustKind(p.kind);
  }
  // Ice takes precedence when a course holds both ice and dust pieces.
  return ice ? "ICE" : dust ? "DUST" : "BASIC";
}

}  // namespace skyputt::coursefile
