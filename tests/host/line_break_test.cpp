// Line-break opportunities from ICU: words of scripts without spaces stay whole, closing marks
// and small kana never start a line, and over-long words are cut only between characters.
#include "host/line_break.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The pieces between successive break opportunities.
std::vector<std::string> pieces(const std::string& s) {
  std::vector<std::string> out;
  std::size_t prev = 0;
  for (const host::BreakOpportunity& b : host::lineBreaks(s)) {
    out.push_back(s.substr(prev, b.offset - prev));
    prev = b.offset;
  }
  return out;
}

TEST(LineBreak, BreaksOnlyBetweenWordsInEveryScript) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> pieces;
  } cases[] = {
      {"spaces, after a full stop", "Hello big world.", {"Hello ", "big ", "world."}},
      {"hyphen", "half-way (x)", {"half-", "way ", "(x)"}},
      // "Return the ball to where you last putted": the loan word putt (with its silenced
      // consonant) and "time" stay whole.
      {"Thai",
       "นำลูกกลับไปยังจุดที่พัตต์ครั้งล่าสุด",
       {"นำ", "ลูก", "กลับ", "ไป", "ยัง", "จุด", "ที่", "พัตต์", "ครั้ง", "ล่าสุด"}},
      {"Thai word at the end", "ย่อลูกให้เล็กลงหนึ่งพัตต์", {"ย่อ", "ลูก", "ให้", "เล็ก", "ลง", "หนึ่ง", "พัตต์"}},
      // Between any two kana or ideographs, but small kana, the long-vowel mark and the full
      // stop stay with the character before them.
      {"Japanese", "ちょっと待って。ゲームー", {"ちょっ", "と", "待っ", "て。", "ゲー", "ムー"}},
      {"Chinese with a comma", "你好，世界", {"你", "好，", "世", "界"}},
      {"Korean between syllables", "다시 시도", {"다", "시 ", "시", "도"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(pieces(c.text), c.pieces);
  }
}

TEST(LineBreak, HardBreaksAreMandatoryAndEmptyTextHasNone) {
  const auto b = host::lineBreaks("ab\ncd");
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0].offset, 3u);
  EXPECT_TRUE(b[0].mandatory);
  EXPECT_EQ(b[1].offset, 5u);
  EXPECT_FALSE(b[1].mandatory);
  EXPECT_TRUE(host::lineBreaks("").empty());
}

TEST(LineBreak, CharactersKeepTheirMarksAndClosingMarksAreKnown) {
  // ค | รั้ (with its vowel and tone marks) | ง
  const std::string thai = "ครั้ง";
  EXPECT_EQ(host::characterBreaks(thai), (std::vector<std::size_t>{3, 12, 15}));
  EXPECT_EQ(host::characterBreaks("e\u0301x"), (std::vector<std::size_t>{3, 4}));
  struct Case {
    const char* text;
    bool mayNotStart;
  } cases[] = {{"。", true}, {"、", true}, {"ょ", true}, {")", true},  {"!", true},
               {".", true},  {"a", false}, {"(", false}, {"ก", false}, {"世", false}};
  for (const Case& c : cases) EXPECT_EQ(host::mayNotStartLine(c.text, 0), c.mayNotStart) << c.text;
  EXPECT_FALSE(host::mayNotStartLine("a", 1)) << "past the end";
}

}  // namespace
