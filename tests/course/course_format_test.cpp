/*
 * Tests for the text layer of course files, from small units up to whole files. Block kind names
 * and numbers are checked first, then vectors built from numbers, then the byte container around
 * the text, and last the course text, which joins a header and piece records with bars. The
 * parsers return an empty optional or an error text on bad input, so most tests are tables of
 * input, expected success and expected value. The later tests chain the stages: records are
 * formatted to text, wrapped in a container, read back and parsed, and the result is compared with
 * the start. A final test feeds cut and altered bytes through the same reading path.
 */
#include "course/course_format.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

using namespace skyputt;
using namespace skyputt::coursefile;

namespace {

// Builds raw container bytes: `head` usually holds the four count bytes and `tail` the text. The
// values are ints so that 0xFF or 0x80 can be written without a narrowing error; the cast keeps
// the low eight bits. A tail made from a string literal ends at its first NUL.
std::vector<std::uint8_t> bytesOf(std::initializer_list<int> head, std::string_view tail = {}) {
  std::vector<std::uint8_t> b;
  for (int v : head) b.push_back(static_cast<std::uint8_t>(v));
  b.insert(b.end(), tail.begin(), tail.end());
  return b;
}

}  // namespace

TEST(BlockTypeTest, NamesAndCodesMatchTheKindTable) {
  struct Row {
    int code;
    const char* name;
  };
  // Spot checks across the table, including the two-column split and the last code.
  const Row rows[] = {{0, "Curve_Type1"},    {2, "Hole"},          {8, "Hole_Up3"},
                      {10, "MObject_Nomal"}, {13, "MObject_Wall"}, {27, "Ob_Valley"},
                      {28, "Tile"},          {34, "Tile_WQuad2"},  {41, "Range_SpeedUp"},
                      {47, "Wall_Hill"},     {48, "Tile_Hill"},    {49, "Wall_0"},
                      {50, "Wall_4"},        {53, "Tile_Shadow"},  {57, "Tile_Hill_Collision"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(blockTypeName(static_cast<BlockType>(r.code)), r.name);
    // The assert must come before the dereference on the next line, since reading an empty
    // optional is undefined. It ends the whole test, so later rows are not tried after a failure.
    ASSERT_TRUE(blockTypeFromName(r.name));
    EXPECT_EQ(blockTypeCode(*blockTypeFromName(r.name)), r.code);
  }
  // Every name maps back to its own code, so no two names collide.
  for (int c = 0; c < kBlockTypeCount; ++c)
    EXPECT_EQ(blockTypeCode(*blockTypeFromName(kBlockTypeNames[static_cast<size_t>(c)])), c);
}

// Case is folded, but blanks are not trimmed, prefixes do not match, and digits are not taken as a
// code: "28" is refused although 28 is the code of Tile.
TEST(BlockTypeTest, NameLookupIgnoresCaseButNothingElse) {
  EXPECT_EQ(blockTypeFromName("tile"), BlockType::Tile);
  EXPECT_EQ(blockTypeFromName("MOBJECT_TILE"), BlockType::MObject_Tile);
  EXPECT_FALSE(blockTypeFromName("28"));
  EXPECT_FALSE(blockTypeFromName(" Tile"));
  EXPECT_FALSE(blockTypeFromName("Tile_"));
  EXPECT_FALSE(blockTypeFromName(""));
}

// Counts the members of each group over all codes, so a kind added to or dropped from a group
// changes a total even if none of the named checks below mention it. The predicates return bool,
// which adds as 0 or 1.
TEST(BlockTypeTest, Groups) {
  int zone = 0, hole = 0, moving = 0;
  for (int c = 0; c < kBlockTypeCount; ++c) {
    const auto t = static_cast<BlockType>(c);
    zone += isZoneKind(t);
    hole += isHoleKind(t);
    moving += isMovingKind(t);
  }
  EXPECT_EQ(zone, 15);
  EXPECT_EQ(hole, 7);
  EXPECT_EQ(moving, 5);
  EXPECT_TRUE(isZoneKind(BlockType::Tile_Hill));
  EXPECT_FALSE(isZoneKind(BlockType::Tile_Hill_Collision));
  EXPECT_FALSE(isZoneKind(BlockType::Range_Bunker1));
  // A plain record has four fields: kind, position, rotation and scale. Spin adds a rotation speed
  // (5), the wall adds target, speed and delay (7), and the moving tile adds target, speed, delay,
  // turn flag and rotation speed (9). Ob_Spin has no settings in the file despite its name, so it
  // stays at 4.
  EXPECT_EQ(recordFieldCount(BlockType::MObject_Spin), 5);
  EXPECT_EQ(recordFieldCount(BlockType::MObject_Tile), 9);
  EXPECT_EQ(recordFieldCount(BlockType::MObject_Wall), 7);
  EXPECT_EQ(recordFieldCount(BlockType::Ob_Spin), 4);
}

TEST(NumberTest, ParseTable) {
  struct Case {
    const char* text;
    bool ok;
    float value;
  };
  // The whole text must be one decimal number, with whitespace allowed around it but not inside.
  // Out-of-range values are treated differently at the two ends: "1e-50" is too small for a float
  // and reads as 0, while "1e50" is too large and is refused. Words and hex forms that the C
  // library's strtof would accept, such as "inf" and "0x10", are refused, and so is a leading
  // plus.
  const Case cases[] = {
      {"0", true, 0},         {"1.5", true, 1.5f},  {"-12.25", true, -12.25f},
      {" 90 ", true, 90},     {"\t3\r\n", true, 3}, {"1E-05", true, 1e-5f},
      {"2.5e+3", true, 2500}, {".5", true, 0.5f},   {"5.", true, 5},
      {"1e-50", true, 0},     {"", false, 0},       {"  ", false, 0},
      {"-", false, 0},        {".", false, 0},      {"inf", false, 0},
      {"-inf", false, 0},     {"nan", false, 0},    {"Infinity", false, 0},
      {"0x10", false, 0},     {"0x1p3", false, 0},  {"1,5", false, 0},
      {"1.5.2", false, 0},    {"+1", false, 0},     {"1e", false, 0},
      {"1e+", false, 0},      {"1e50", false, 0},   {"1 2", false, 0},
      {"--1", false, 0},      {"1f", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto v = parseNumber(c.text);
    // Has to be an assert: with a mere expectation, a refused text that should parse would go on
    // to dereference an empty optional.
    ASSERT_EQ(v.has_value(), c.ok);
    if (c.ok) {
      EXPECT_FLOAT_EQ(*v, c.value);
    }
  }
}

// Switches LC_NUMERIC to a locale with ',' as the decimal point, compiling one into a
// temporary folder when the system has none installed.
bool useCommaLocale() {
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) return true;
  const auto dir = std::filesystem::temp_directory_path() / "skyputt-locales";
  const std::string cmd =
      "localedef -i de_DE -f UTF-8 " + (dir / "de_DE.UTF-8").string() + " >/dev/null 2>&1";
  // The folder has to exist before localedef runs, because it writes the compiled locale into it.
  // Calling this again on an existing folder is no error.
  std::filesystem::create_directories(dir);
  // A nonzero exit status alone is not taken as failure, since localedef can report warnings that
  // way and still write its output. The function gives up only if the compiled locale is absent as
  // well.
  if (std::system(cmd.c_str()) != 0 && !std::filesystem::exists(dir / "de_DE.UTF-8")) return false;
  // LOCPATH tells glibc where to look for locales, so it must be set before the second setlocale
  // call. It stays set for the rest of the process.
  setenv("LOCPATH", dir.c_str(), 1);
  return std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
}

TEST(NumberTest, ReadingAndWritingIgnoreTheLocale) {
  if (!useCommaLocale()) GTEST_SKIP() << "no locale with a decimal comma available";
  char probe[16];
  // Formats through the C library to prove that the comma is really in force. Without this check
  // the expectations below could pass under the plain locale and show nothing.
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  ASSERT_STREQ(probe, "1,5") << "the locale switch did not take";
  EXPECT_FLOAT_EQ(*parseNumber("1.5"), 1.5f);
  EXPECT_FALSE(parseNumber("1,5"));
  EXPECT_EQ(formatNumber(-12.25f), "-12.25");
  EXPECT_EQ(formatVectorOneDecimal({0, 3, -12.5f}), "(0.0, 3.0, -12.5)");
  // The locale belongs to the whole process, so it is put back for tests that run after this one.
  std::setlocale(LC_NUMERIC, "C");
}

TEST(NumberTest, FormatIsGeneralWithSevenDigits) {
  struct Case {
    float value;
    const char* text;
  };
  // Seven significant digits decide both rounding and form. 1234567 has exactly seven and is
  // written out; 12345678 has eight, so it is rounded and becomes 1.234568E+07. On the small side
  // 0.0001 is still written out and 1e-5 switches to 1E-05, with a capital E and a two-digit
  // exponent. Negative zero loses its sign, so equal positions give equal text.
  const Case cases[] = {
      {0.5f, "0.5"},          {-12.25f, "-12.25"},
      {90.f, "90"},           {1e-5f, "1E-05"},
      {0.0001f, "0.0001"},    {0.1f, "0.1"},
      {-0.0f, "0"},           {0.f, "0"},
      {1234567.f, "1234567"}, {12345678.f, "1.234568E+07"},
      {359.99f, "359.99"},    {1.0f / 3.0f, "0.3333333"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatNumber(c.value), c.text) << c.text;
}

TEST(VectorTextTest, ParseTable) {
  struct Case {
    const char* text;
    bool ok;
    host::Vec3 v;
  };
  // The parser drops one character at each end, splits the rest at commas and needs three numbers
  // in front. For "1,2,3" the remainder is ",2,", whose first part is empty, so it fails; "(1,2,3"
  // leaves "1,2," and fails on the third part. Blanks after a comma are harmless because the
  // number parser trims them.
  const Case cases[] = {
      {"(1.5,0,-2)", true, {1.5f, 0, -2}},
      {"(1.5, 0.0, -2.0)", true, {1.5f, 0, -2}},
      {"[1,2,3]", true, {1, 2, 3}},  // first and last characters are dropped unseen
      {"x1,2,3x", true, {1, 2, 3}},
      {"(1,2,3,4)", true, {1, 2, 3}},  // parts beyond the third are ignored
      {"(1,2,3,junk)", true, {1, 2, 3}},
      {"(0.0, 3.0, -12.5)", true, {0, 3, -12.5f}},
      {"(1E-05,2,3)", true, {1e-5f, 2, 3}},
      {"", false, {}},
      {"(", false, {}},
      {"()", false, {}},
      {"(1,2)", false, {}},
      {"(1,,3)", false, {}},
      {"(1,2,3", false, {}},  // the '3' is dropped as the last character
      {"1,2,3", false, {}},   // likewise the leading '1' and the trailing '3'
      {"(1;2;3)", false, {}},
      {"(nan,0,0)", false, {}},
      {"(inf,0,0)", false, {}},
      {"(0x1,0,0)", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto v = parseVector(c.text);
    ASSERT_EQ(v.has_value(), c.ok);
    if (c.ok) {
      EXPECT_FLOAT_EQ(v->x, c.v.x);
      EXPECT_FLOAT_EQ(v->y, c.v.y);
      EXPECT_FLOAT_EQ(v->z, c.v.z);
    }
  }
}

// Two written forms exist: the compact one with general numbers and no blanks, and the one with a
// single decimal and a blank after each comma. In the second form rounding can produce a negative
// zero, and the sign is dropped then too: -0.04 gives 0.0. The vector parser reads both.
TEST(VectorTextTest, WriterForms) {
  EXPECT_EQ(formatVector({1.5f, 0, -2}), "(1.5,0,-2)");
  EXPECT_EQ(formatVector({-0.0f, 1e-5f, 270}), "(0,1E-05,270)");
  EXPECT_EQ(formatVectorOneDecimal({0, 3, -12.5f}), "(0.0, 3.0, -12.5)");
  EXPECT_EQ(formatVectorOneDecimal({-0.04f, 12.26f, 100}), "(0.0, 12.3, 100.0)");
}

TEST(ContainerTest, ReadTable) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    bool ok;
    std::string text;
    const char* errorPart;
  };
  // A container is a signed 32-bit little-endian count followed by UTF-8 text, and the count is in
  // characters, not bytes. With count 2 the three bytes C3 A9 7A are fully used, since the first
  // two form one character; with count 3 the same bytes run out. The bytes 0, 0, 0, 3 mean 3 *
  // 2^24 = 50331648 characters, far beyond the three present. Decoding stops at the count, so
  // bytes after it are ignored.
  const Case cases[] = {
      {"plain", bytesOf({3, 0, 0, 0}, "abc"), true, "abc", ""},
      {"empty text", bytesOf({0, 0, 0, 0}), true, "", ""},
      {"trailing bytes ignored", bytesOf({2, 0, 0, 0}, "abc"), true, "ab", ""},
      {"two-byte character counts once", bytesOf({2, 0, 0, 0}, "\xC3\xA9z"), true, "\xC3\xA9z", ""},
      {"four-byte character", bytesOf({1, 0, 0, 0}, "\xF0\x9F\x98\x80"), true, "\xF0\x9F\x98\x80",
       ""},
      {"no bytes", bytesOf({}), false, "", "shorter than"},
      {"three bytes", bytesOf({1, 0, 0}), false, "", "shorter than"},
      {"negative count", bytesOf({0xFF, 0xFF, 0xFF, 0xFF}, "abc"), false, "", "negative"},
      {"most negative count", bytesOf({0, 0, 0, 0x80}), false, "", "negative"},
      {"count beyond bytes", bytesOf({4, 0, 0, 0}, "abc"), false, "", "beyond"},
      {"huge count", bytesOf({0xFF, 0xFF, 0xFF, 0x7F}, "abc"), false, "", "beyond"},
      {"multibyte runs out", bytesOf({3, 0, 0, 0}, "\xC3\xA9z"), false, "", "beyond the data"},
      {"cut multibyte", bytesOf({1, 0, 0, 0}, "\xE2\x82"), false, "", "bad UTF-8"},
      {"lone continuation", bytesOf({1, 0, 0, 0}, "\x80"), false, "", "bad UTF-8"},
      {"overlong", bytesOf({1, 0, 0, 0}, "\xC0\xAF"), false, "", "bad UTF-8"},
      {"surrogate", bytesOf({1, 0, 0, 0}, "\xED\xA0\x80"), false, "", "bad UTF-8"},
      {"past U+10FFFF", bytesOf({1, 0, 0, 0}, "\xF4\x90\x80\x80"), false, "", "bad UTF-8"},
      {"big-endian count is not ours", bytesOf({0, 0, 0, 3}, "abc"), false, "", "beyond"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ContainerResult r = readContainer(c.bytes);
    EXPECT_EQ(r.ok(), c.ok) << r.error;
    if (c.ok) {
      EXPECT_EQ(r.text, c.text);
    } else {
      // Matches a part of the message only, so that its wording can grow while the kind of failure
      // stays pinned. The parts tell apart a missing count, a negative count, too few characters
      // and bad encoding.
      EXPECT_NE(r.error.find(c.errorPart), std::string::npos) << r.error;
    }
  }
}

TEST(ContainerTest, WriteCountsCharactersLittleEndian) {
  // 300 needs two bytes, so the byte order shows: 300 is 0x012C, stored as 0x2C and then 0x01. The
  // size is 4 count bytes plus 300 text bytes.
  const std::string text(300, 'a');
  auto b = writeContainer(text);
  ASSERT_EQ(b.size(), 304u);
  EXPECT_EQ(b[0], 300 & 0xFF);
  EXPECT_EQ(b[1], 300 >> 8);
  EXPECT_EQ(b[2], 0);
  EXPECT_EQ(b[3], 0);
  EXPECT_EQ(readContainer(b).text, text);

  auto u = writeContainer("\xC3\xA9t\xC3\xA9");  // 3 characters in 5 bytes
  ASSERT_EQ(u.size(), 9u);
  EXPECT_EQ(u[0], 3);
  EXPECT_EQ(readContainer(u).text, "\xC3\xA9t\xC3\xA9");

  std::string err;
  // On text that is not valid UTF-8 the writer returns no bytes and puts the reason in the
  // optional second argument.
  EXPECT_TRUE(writeContainer("bad\xFF", &err).empty());
  EXPECT_NE(err.find("bad UTF-8"), std::string::npos);
}

TEST(CourseTextTest, ReadsHeaderAndEveryRecordShape) {
  // Records have no length field and no end mark; the kind at the front fixes how many fields
  // follow. A wrong field count for one kind would therefore shift the records after it, and the
  // closing Hole record would not be read as one. The lower-case "tile" checks that kind names
  // ignore case here as well.
  const std::string text =
      "ICE|(0.0, 3.0, -12.5)"
      "|tile|(0,0,0)|(0,90,0)|(1,1,1)"
      "|MObject_Spin|(3,0,0)|(0,0,0)|(1,1,1)|-45"
      "|MObject_Tile|(6,0,0)|(0,0,0)|(1,2,1)|(0,0,6)|2|0.5|true|180"
      "|MObject_Wall|(9,0,0)|(0,0,0)|(1,1,1)|(3,0,0)|1.5|2"
      "|Hole|(12,-1,3)|(0,180,0)|(1,1,1)";
  const CourseParse p = parseCourseText(text);
  ASSERT_FALSE(p.fault) << p.fault->describe();
  EXPECT_EQ(p.course.mapType, 1);
  EXPECT_EQ(p.course.start, host::Vec3(0, 3, -12.5f));
  ASSERT_EQ(p.course.pieces.size(), 5u);
  EXPECT_EQ(p.course.pieces[0].kind, BlockType::Tile);
  EXPECT_EQ(p.course.pieces[0].rotation, host::Vec3(0, 90, 0));
  EXPECT_EQ(p.course.pieces[1].moving.rotationSpeed, -45);
  // The moving tile's extra fields arrive in the order target, speed, delay, turn flag, rotation
  // speed. The five values differ from one another, so two swapped fields would show.
  const MovingSettings& t = p.course.pieces[2].moving;
  EXPECT_EQ(p.course.pieces[2].scale, host::Vec3(1, 2, 1));
  EXPECT_EQ(t.targetPosition, host::Vec3(0, 0, 6));
  EXPECT_EQ(t.speed, 2);
  EXPECT_EQ(t.delay, 0.5f);
  EXPECT_TRUE(t.moveTileRotation);
  EXPECT_EQ(t.rotationSpeed, 180);
  EXPECT_EQ(p.course.pieces[3].moving.targetPosition, host::Vec3(3, 0, 0));
  EXPECT_EQ(p.course.pieces[3].moving.delay, 2);
  EXPECT_EQ(p.course.pieces[4].kind, BlockType::Hole);
  EXPECT_EQ(p.course.pieces[4].position, host::Vec3(12, -1, 3));
}

// Unlike kind names, the map word must match in case and length. Anything unknown, including the
// empty word, falls back to 0, the same as BASIC, and is not an error.
TEST(CourseTextTest, MapTypeWordIsExact) {
  EXPECT_EQ(mapTypeFromWord("ICE"), 1);
  EXPECT_EQ(mapTypeFromWord("DUST"), 2);
  EXPECT_EQ(mapTypeFromWord("BASIC"), 0);
  EXPECT_EQ(mapTypeFromWord("Ice"), 0);
  EXPECT_EQ(mapTypeFromWord("ice"), 0);
  EXPECT_EQ(mapTypeFromWord("ICE "), 0);
  EXPECT_EQ(mapTypeFromWord(""), 0);
}

TEST(CourseTextTest, MalformedTextStopsAtTheFaultAndKeepsEarlierRecords) {
  // The valid prefix has six fields, numbered 0 to 5: map word, start, then the four fields of
  // record 0. That makes the kind of the appended record field 6 in the cases below.
  const std::string good = "BASIC|(0,0,0)|Tile|(0,0,0)|(0,0,0)|(1,1,1)";
  struct Case {
    const char* what;
    std::string text;
    bool headerRead;
    size_t piecesKept;
    int record;
    int field;
    const char* fieldName;
  };
  // Field numbers run through the whole text and do not restart per record, while the record
  // number is -1 for the header. For the appended record 7, 8 and 9 are position, rotation and
  // scale, and extra settings begin at 10, so the delay of MObject_Air is field 12. A missing
  // field is reported under the number it would have had: after "|Tile|(0,0,0)|(0,0,0)" the scale
  // is missing at 9. The faulty record itself is not kept.
  const Case cases[] = {
      {"map word only", "BASIC", false, 0, -1, 1, "start"},
      {"bad start", "BASIC|(0,x,0)", false, 0, -1, 1, "start"},
      {"unknown kind", good + "|Tiles|(0,0,0)|(0,0,0)|(1,1,1)", true, 1, 1, 6, "kind"},
      {"numeric kind code", good + "|28|(0,0,0)|(0,0,0)|(1,1,1)", true, 1, 1, 6, "kind"},
      {"empty kind after trailing bar", good + "|", true, 1, 1, 6, "kind"},
      {"record cut short", good + "|Tile|(0,0,0)|(0,0,0)", true, 1, 1, 9, "scale"},
      {"bad position", good + "|Tile|(0,0|(0,0,0)|(1,1,1)", true, 1, 1, 7, "position"},
      {"nan rotation", good + "|Tile|(0,0,0)|(nan,0,0)|(1,1,1)", true, 1, 1, 8, "rotation"},
      {"spin without speed", good + "|MObject_Spin|(0,0,0)|(0,0,0)|(1,1,1)", true, 1, 1, 10,
       "rotation speed"},
      {"spin speed not a number", good + "|MObject_Spin|(0,0,0)|(0,0,0)|(1,1,1)|fast", true, 1, 1,
       10, "rotation speed"},
      {"tile flag not a flag", good + "|MObject_Tile|(0,0,0)|(0,0,0)|(1,1,1)|(0,0,1)|1|1|yes|90",
       true, 1, 1, 13, "turn flag"},
      {"tile cut before rotation speed",
       good + "|MObject_Tile|(0,0,0)|(0,0,0)|(1,1,1)|(0,0,1)|1|1|False", true, 1, 1, 14,
       "rotation speed"},
      {"air delay hex", good + "|MObject_Air|(0,0,0)|(0,0,0)|(1,1,1)|(0,0,1)|1|0x1", true, 1, 1, 12,
       "delay"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CourseParse p = parseCourseText(c.text);
    ASSERT_TRUE(p.fault);
    EXPECT_EQ(p.headerRead, c.headerRead);
    EXPECT_EQ(p.course.pieces.size(), c.piecesKept);
    EXPECT_EQ(p.fault->record, c.record);
    EXPECT_EQ(p.fault->field, c.field);
    EXPECT_EQ(p.fault->fieldName, c.fieldName);
    EXPECT_FALSE(p.fault->describe().empty());
  }
}

TEST(CourseTextTest, FaultMessageQuotesAShortenedField) {
  const std::string junk(500, 'q');
  const CourseParse p = parseCourseText("BASIC|(0,0,0)|" + junk);
  ASSERT_TRUE(p.fault);
  const std::string d = p.fault->describe();
  // Searching backwards from position 0 can only match at the start, so this tests a prefix. The
  // size limit below shows that the 500-character field is shortened before it is quoted.
  EXPECT_EQ(d.rfind("record 0, field 2 (kind): unknown kind name \"qqq", 0), 0u) << d;
  EXPECT_LT(d.size(), 120u);
}

TEST(CourseTextTest, RoundTripOverRepresentativePieces) {
  std::vector<PieceRecord> pieces;
  // Returns a reference into the vector so that callers can fill in the moving settings. The
  // reference holds only until the next call, because push_back may move the elements; each use
  // below finishes before another piece is added.
  auto add = [&](BlockType k, host::Vec3 pos, host::Vec3 rot, host::Vec3 scale) -> PieceRecord& {
    PieceRecord p;
    p.kind = k;
    p.position = pos;
    p.rotation = rot;
    p.scale = scale;
    pieces.push_back(p);
    return pieces.back();
  };
  add(BlockType::Tile, {0, 0, 0}, {0, 0, 0}, {1, 1, 1});
  add(BlockType::Wall_1, {-1.5f, 0.25f, 3}, {0, 270, 0}, {1, 1, 2.5f});
  add(BlockType::Tile_Hill_Collision, {0, 0, 6}, {0, 0, 0}, {1, 1, 1});
  add(BlockType::Tile_Hill, {0, 0.75f, 6}, {345.5f, 0, 0}, {1, 1, 1});
  add(BlockType::Range_Bunker2, {3, 0.01f, 9}, {0, 0, 0}, {0.333333f, 1, 1});
  add(BlockType::MObject_Spin, {3, 0, 12}, {0, 45, 0}, {1, 1, 1}).moving.rotationSpeed = -12.5f;
  auto& tile = add(BlockType::MObject_Tile, {6, 0, 12}, {0, 0, 0}, {1, 1, 1});
  // The braces follow the declaration order of MovingSettings, where the target vector comes
  // second. In the file record the target comes first, so the two orders must not be mixed up.
  tile.moving = {90, {0, 0, 9}, 1.5f, 0.25f, true};
  auto& air = add(BlockType::MObject_Air, {9, 1e-5f, 12}, {0, 0, 0}, {1, 1, 1});
  air.moving.targetPosition = {0, 2, 0};
  air.moving.speed = 3;
  air.moving.delay = 0;
  add(BlockType::MObject_Nomal, {9, 0, 15}, {0, 0, 0}, {1, 1, 1}).moving.speed = 0.5f;
  add(BlockType::MObject_Wall, {9, 0, 18}, {0, 0, 0}, {1, 1, 1}).moving.delay = 4;
  add(BlockType::Hole_Up3, {12, -2.5f, 18}, {0, 180, 0}, {1, 1, 1});

  // The bunker piece makes the writer choose DUST, hence map type 2 below. The start is written
  // with one decimal, so 0.04 becomes 0.0 and is lost; the pieces use the general form and keep
  // about seven digits.
  const std::string text = formatCourseText(writerMapWord(pieces), {0.04f, 3, -12.5f}, pieces);
  // The header up to and including its closing bar takes 23 characters, so the 24th is the first
  // letter of the first kind. Blanks are legal in the start vector only, which is why the search
  // after it begins at 24.
  EXPECT_EQ(text.substr(0, 24), "DUST|(0.0, 3.0, -12.5)|T");
  EXPECT_EQ(text.find(' ', 24), std::string::npos) << "piece vectors carry no blanks";

  auto bytes = writeContainer(text);
  const ContainerResult c = readContainer(bytes);
  ASSERT_TRUE(c.ok());
  const CourseParse p = parseCourseText(c.text);
  ASSERT_FALSE(p.fault) << p.fault->describe();
  EXPECT_EQ(p.course.mapType, 2);
  ASSERT_EQ(p.course.pieces.size(), pieces.size());
  for (size_t i = 0; i < pieces.size(); ++i) {
    SCOPED_TRACE(i);
    const PieceRecord& a = pieces[i];
    const PieceRecord& b = p.course.pieces[i];
    EXPECT_EQ(a.kind, b.kind);
    for (int k = 0; k < 3; ++k) {
      // Seven digits do not always bring back the exact same float, so the comparison allows a few
      // units in the last place.
      EXPECT_FLOAT_EQ(a.position[k], b.position[k]);
      EXPECT_FLOAT_EQ(a.rotation[k], b.rotation[k]);
      EXPECT_FLOAT_EQ(a.scale[k], b.scale[k]);
    }
    // Moving settings are compared as written text, which covers the fields that the kind stores
    // in the file and leaves out those it does not.
    if (isMovingKind(a.kind)) {
      EXPECT_EQ(formatPieceRecord(a), formatPieceRecord(b));
    }
  }
  // Writing what was read gives the same text again.
  EXPECT_EQ(formatCourseText(p.course.mapWord, p.course.start, p.course.pieces), text);
}

// Dust stands before ice in the mixed list, so the result comes from priority and not from which
// piece is met first. Range_SpeedUp is a range kind too but has no say in the map word.
TEST(CourseTextTest, WriterMapWordIceWinsOverDust) {
  PieceRecord ice, dust, plain;
  ice.kind = BlockType::Range_Ice1;
  dust.kind = BlockType::Range_Bunker3;
  plain.kind = BlockType::Range_SpeedUp;
  EXPECT_EQ(writerMapWord({plain}), "BASIC");
  EXPECT_EQ(writerMapWord({dust, plain}), "DUST");
  EXPECT_EQ(writerMapWord({dust, ice}), "ICE");
  EXPECT_EQ(writerMapWord({}), "BASIC");
}

// Every cut and many byte changes of a valid course file must read without a crash or an
// out-of-bounds read (run under the sanitizers), and never yield more records than it holds.
TEST(CourseTextTest, MutatedFilesNeverBreakTheReader) {
  const std::string text =
      "DUST|(0.0, 3.0, -12.5)|Tile|(0,0,0)|(0,90,0)|(1,1,1)"
      "|MObject_Tile|(6,0,0)|(0,0,0)|(1,2,1)|(0,0,6)|2|0.5|true|180"
      "|MObject_Spin|(3,0,0)|(0,0,0)|(1,1,1)|-45|Hole|(12,-1,3)|(0,180,0)|(1,1,1)";
  const std::vector<std::uint8_t> good = writeContainer(text);
  auto check = [](const std::vector<std::uint8_t>& bytes) {
    const ContainerResult c = readContainer(bytes);
    if (!c.ok()) {
      EXPECT_FALSE(c.error.empty());
      return;
    }
    // Subtracting 4 cannot wrap below zero here, since a container shorter than its count was
    // turned away above. The bound holds because the text is a part of the bytes behind the count.
    EXPECT_LE(c.text.size(), bytes.size() - 4);
    const CourseParse p = parseCourseText(c.text);
    EXPECT_LE(p.course.pieces.size(), 4u);
    if (p.fault) {
      EXPECT_FALSE(p.fault->describe().empty());
    }
  };
  // Starts with no bytes at all and ends with the uncut file, so both ends are covered.
  for (std::size_t n = 0; n <= good.size(); ++n)
    check(std::vector<std::uint8_t>(good.begin(), good.begin() + static_cast<long>(n)));
  std::uint32_t state = 12345;
  // A linear congruential generator with a fixed seed, so a failing round comes back on each run.
  // Unsigned arithmetic wraps by definition, and the shift drops the low eight bits, which repeat
  // in short cycles in such generators.
  auto next = [&] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  // Bytes that matter to one of the stages: separators and brackets for the text, signs, points
  // and exponents for numbers, and a NUL. 0x80 is a UTF-8 continuation byte, 0xC3 opens a two-byte
  // character and 0xFF occurs in no valid text.
  const char interesting[] = {'|', ',', '(', ')',  '-',    '.',    'e',    'E',
                              '0', '9', ' ', '\0', '\x80', '\xC3', '\xFF', 'x'};
  for (int round = 0; round < 3000; ++round) {
    std::vector<std::uint8_t> b = good;
    const int edits = 1 + static_cast<int>(next() % 4);
    // Between one and four edits are made, and they may land in the count bytes as well as in the
    // text. Two edits can hit the same place.
    for (int e = 0; e < edits; ++e) {
      const std::size_t at = next() % b.size();
      b[at] = static_cast<std::uint8_t>(interesting[next() % sizeof interesting]);
    }
    check(b);
  }
}
