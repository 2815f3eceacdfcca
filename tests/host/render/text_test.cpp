// Text layout and glyph rasterizing with the system fonts. Skipped when no font is installed
// (scripts/install-deps installs DejaVu and the fallback faces).
#include "host/render/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using host::FontSet;
using host::TextStyle;

class Text : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    fonts = new FontSet();
    if (!fonts->loadSystemFonts()) {
      delete fonts;
      fonts = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete fonts;
    fonts = nullptr;
  }
  void SetUp() override {
    if (!fonts) GTEST_SKIP() << "no text font under /usr/share/fonts (install fonts-dejavu-core)";
  }
  static FontSet* fonts;

  static TextStyle style(float size, float maxWidth = 0,
                         host::TextAlign align = host::TextAlign::Left) {
    TextStyle s;
    s.size = size;
    s.maxWidth = maxWidth;
    s.align = align;
    return s;
  }
  static float maxRight(const host::TextLayout& l) {
    float r = 0;
    for (const auto& g : l.glyphs) {
      if (auto* img = fonts->glyph(g.face, g.glyph, l.size))
        r = std::max(r, g.x + img->left + img->width);
    }
    return r;
  }
};
FontSet* Text::fonts = nullptr;

TEST(TextUtf8, DecodesAndReplacesInvalidBytes) {
  struct Case {
    std::string in;
    std::u32string out;
  };
  const Case cases[] = {
      {"abc", U"abc"},
      {"\xed\x95\x9c", U"\U0000D55C"},      // Hangul syllable
      {"\xf0\x9f\x8e\xaf", U"\U0001F3AF"},  // four-byte form
      {"a\xff"
       "b",
       U"a\uFFFDb"},                            // stray byte
      {"\xe3\x81", U"\uFFFD\uFFFD"},            // cut short at the end
      {"\xc0\xaf", U"\uFFFD\uFFFD"},            // over-long form of '/'
      {"\xed\xa0\x80", U"\uFFFD\uFFFD\uFFFD"},  // surrogate half
  };
  for (const auto& c : cases) EXPECT_EQ(host::decodeUtf8(c.in), c.out) << c.in;
  std::vector<std::uint32_t> offs;
  host::decodeUtf8(
      "a\xed\x95\x9c"
      "b",
      &offs);
  EXPECT_EQ(offs, (std::vector<std::uint32_t>{0, 1, 4}));
}

TEST_F(Text, WidthScalesWithSizeAndLength) {
  auto one = fonts->layout("H", style(32));
  auto four = fonts->layout("HHHH", style(32));
  auto big = fonts->layout("HHHH", style(64));
  ASSERT_GT(one.width, 5.0f);
  EXPECT_NEAR(four.width, 4 * one.width, 0.01f);
  EXPECT_NEAR(big.width, 2 * four.width, 0.01f);
  EXPECT_EQ(four.lineCount(), 1);
  EXPECT_EQ(four.glyphs.size(), 4u);
  EXPECT_GT(four.lineHeight, 32.0f);  // ascent + descent of DejaVu exceed the em
  EXPECT_FLOAT_EQ(four.height, four.lineHeight);
  EXPECT_GT(four.ascent, 0.0f);
  for (const auto& g : four.glyphs) EXPECT_FLOAT_EQ(g.y, four.ascent);
}

TEST_F(Text, NewlinesMakeLines) {
  struct Case {
    const char* text;
    int lines;
  };
  const Case cases[] = {{"", 0},    {"a", 1},  {"a\nb", 2}, {"a\n\nb", 3},
                        {"a\n", 2}, {"\n", 2}, {"\na", 2}};
  for (const auto& c : cases) {
    auto l = fonts->layout(c.text, style(20));
    EXPECT_EQ(l.lineCount(), c.lines) << '"' << c.text << '"';
    EXPECT_FLOAT_EQ(l.height, c.lines * l.lineHeight) << '"' << c.text << '"';
  }
  auto l = fonts->layout("a\nb", style(20));
  ASSERT_EQ(l.glyphs.size(), 2u);
  EXPECT_FLOAT_EQ(l.glyphs[1].y - l.glyphs[0].y, l.lineHeight);
  EXPECT_FLOAT_EQ(l.glyphs[1].x, 0.0f);
}

TEST_F(Text, WrapsAtSpacesWithinWidth) {
  const float wordW = fonts->layout("golf", style(24)).width;
  const float maxW = wordW * 2.6f;  // two words and a space fit, three do not
  auto l = fonts->layout("golf golf golf golf golf", style(24, maxW));
  EXPECT_EQ(l.lineCount(), 3);
  for (float w : l.lineWidths) EXPECT_LE(w, maxW + 0.01f);
  EXPECT_NEAR(l.lineWidths[2], wordW, 0.01f);
  // Every line starts at x = 0 (no leading space carried over).
  int starts = 0;
  for (std::size_t i = 0; i < l.glyphs.size(); ++i)
    if (i == 0 || l.glyphs[i].y != l.glyphs[i - 1].y) {
      EXPECT_NEAR(l.glyphs[i].x, 0.0f, 1.5f) << "line " << starts;
      ++starts;
    }
  EXPECT_EQ(starts, 3);
  EXPECT_EQ(l.glyphs.size(), 20u) << "spaces draw nothing";
}

// A text as wide as its box, or narrower, stays on one line exactly as unwrapped; a hair
// narrower box wraps it at a break opportunity (the rules are read only then).
TEST_F(Text, FitsItsBoxOrWrapsAtTheEdge) {
  const std::string texts[] = {"golf golf golf", "Hole in one!", "pro-shop, 1-2",
                               "\xe3\x81\x93\xe3\x82\x93\xe3\x81\xab\xe3\x81\xa1\xe3\x81\xaf"};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const auto free = fonts->layout(text, style(24));
    ASSERT_EQ(free.lineCount(), 1);
    for (float width : {free.width + 30, free.width}) {
      const auto boxed = fonts->layout(text, style(24, width));
      ASSERT_EQ(boxed.lineCount(), 1) << width;
      ASSERT_EQ(boxed.glyphs.size(), free.glyphs.size());
      for (std::size_t i = 0; i < free.glyphs.size(); ++i) {
        EXPECT_EQ(boxed.glyphs[i].glyph, free.glyphs[i].glyph);
        EXPECT_FLOAT_EQ(boxed.glyphs[i].x, free.glyphs[i].x);
      }
    }
    const auto wrapped = fonts->layout(text, style(24, free.width - 1));
    EXPECT_EQ(wrapped.lineCount(), 2);
    EXPECT_LE(wrapped.lineWidths[0], free.width - 1 + 0.01f);
    EXPECT_EQ(wrapped.glyphs.size(), free.glyphs.size());
  }
}

TEST_F(Text, LongWordBreaksInsideWhenNothingElseFits) {
  const float hW = fonts->layout("H", style(24)).width;
  auto l = fonts->layout("HHHHHHHHHH", style(24, hW * 3.5f));
  EXPECT_EQ(l.lineCount(), 4);
  EXPECT_EQ(l.glyphs.size(), 10u);
  for (float w : l.lineWidths) EXPECT_LE(w, hW * 3.5f + 0.01f);
}

TEST_F(Text, AlignmentWithinBox) {
  const float w = fonts->layout("Shop", style(30)).width;
  struct Case {
    host::TextAlign align;
    float offset;
  };
  const Case cases[] = {{host::TextAlign::Left, 0},
                        {host::TextAlign::Center, (200 - w) / 2},
                        {host::TextAlign::Right, 200 - w}};
  for (const auto& c : cases) {
    auto l = fonts->layout("Shop", style(30, 200, c.align));
    ASSERT_FALSE(l.glyphs.empty());
    EXPECT_NEAR(l.glyphs[0].x, c.offset, 0.01f) << static_cast<int>(c.align);
  }
}

TEST_F(Text, OtherScriptsUseFallbackFacesAndBreakWithoutSpaces) {
  const int korean = fonts->faceFor(U'\uD55C', false);
  if (fonts->faceFile(korean).find("DejaVu") != std::string::npos)
    GTEST_SKIP() << "no CJK font installed (fonts-droid-fallback)";
  EXPECT_NE(korean, fonts->faceFor(U'A', false));
  auto ko = fonts->layout("\xed\x95\x9c\xea\xb8\x80", style(24));  // two Hangul syllables
  ASSERT_EQ(ko.glyphs.size(), 2u);
  EXPECT_EQ(ko.glyphs[0].face, korean);
  EXPECT_NE(ko.glyphs[0].glyph, 0u) << "drawn with a real glyph, not the missing box";

  // Japanese has no spaces: it still wraps, between any two characters.
  const std::string jp =
      "\xe3\x81\x93\xe3\x82\x93\xe3\x81\xab\xe3\x81\xa1\xe3\x81\xaf\xe4\xb8\x96\xe7\x95\x8c";
  const float full = fonts->layout(jp, style(24)).width;
  auto wrapped = fonts->layout(jp, style(24, full * 0.6f));  // 4 of the 7 characters fit
  EXPECT_EQ(wrapped.lineCount(), 2);
  EXPECT_EQ(wrapped.glyphs.size(), 7u);
  EXPECT_NEAR(wrapped.lineWidths[0], full * 4 / 7, 0.5f);
}

// Thai is written without spaces: wrapped at any width, each line starts at a word.
TEST_F(Text, ThaiWrapsBetweenWords) {
  if (fonts->faceFile(fonts->faceFor(U'\u0E01', false)).find("Thai") == std::string::npos)
    GTEST_SKIP() << "no Thai font installed (fonts-noto-ui-core)";
  const std::vector<std::string> words = {"นำ", "ลูก", "กลับ", "ไป",  "ยัง",
                                          "จุด", "ที่",  "พัตต์", "ครั้ง", "ล่าสุด"};
  std::string text;
  std::vector<std::uint32_t> starts;
  for (const std::string& w : words) {
    starts.push_back(static_cast<std::uint32_t>(text.size()));
    text += w;
  }
  const float full = fonts->layout(text, style(24)).width;
  float widest = 0;  // narrower lines must cut a word
  for (const std::string& w : words) widest = std::max(widest, fonts->layout(w, style(24)).width);
  for (float width = widest; width < full; width += full / 20) {
    SCOPED_TRACE(width);
    const auto l = fonts->layout(text, style(24, width));
    EXPECT_GE(l.lineCount(), 2);
    // The first byte drawn on each line (marks sit above or below their line's baseline).
    std::vector<std::uint32_t> first(l.lineCount(), ~0u);
    for (const auto& g : l.glyphs) {
      const int line = static_cast<int>(std::lround((g.y - l.ascent) / l.lineHeight));
      ASSERT_GE(line, 0);
      ASSERT_LT(line, l.lineCount());
      first[line] = std::min(first[line], g.cluster);
    }
    for (std::uint32_t f : first)
      EXPECT_NE(std::find(starts.begin(), starts.end(), f), starts.end())
          << "a line starts inside a word, at byte " << f;
  }
}

TEST_F(Text, OddInputStillLaysOut) {
  struct Case {
    const char* what;
    std::string text;
    std::size_t glyphs;
  };
  const Case cases[] = {
      {"invalid bytes",
       "a\xff\xfe"
       "b",
       4},
      {"cut-off sequence", "ab\xe3", 3},
      {"character no font has", "\xf0\x9f\x8e\xaf", 1},
      {"tab (drawn as a space) and CRLF", "a\tb\r\nc", 3},
  };
  for (const auto& c : cases) {
    auto l = fonts->layout(c.text, style(20, 50));
    EXPECT_EQ(l.glyphs.size(), c.glyphs) << c.what;
    EXPECT_GE(l.lineCount(), 1) << c.what;
    for (const auto& g : l.glyphs) EXPECT_GE(g.face, 0) << c.what;
  }
  EXPECT_EQ(fonts->layout("x", style(0)).glyphs.size(), 0u) << "size 0 draws nothing";
}

TEST_F(Text, GlyphAtlasRasterizesOnce) {
  auto l = fonts->layout("Ag ", style(40));
  ASSERT_EQ(l.glyphs.size(), 2u);
  const auto* a = fonts->glyph(l.glyphs[0].face, l.glyphs[0].glyph, 40);
  ASSERT_NE(a, nullptr);
  EXPECT_GT(a->width, 10);
  EXPECT_GT(a->height, 10);
  EXPECT_GT(a->top, 20.0f);  // cap height above the baseline
  const auto rev = fonts->atlas()->revision;
  EXPECT_EQ(fonts->glyph(l.glyphs[0].face, l.glyphs[0].glyph, 40), a);
  EXPECT_EQ(fonts->atlas()->revision, rev) << "a cached glyph is not drawn again";
  // Coverage lands inside the glyph's rectangle.
  const auto& px = fonts->atlas()->rgba;
  int covered = 0;
  for (int y = a->y; y < a->y + a->height; ++y)
    for (int x = a->x; x < a->x + a->width; ++x)
      covered += px[(y * fonts->atlas()->width + x) * 4 + 3] > 128;
  EXPECT_GT(covered, a->width * a->height / 8);
  EXPECT_NEAR(a->uv.z - a->uv.x, a->width / 1024.0f, 1e-6);
  // "g" descends below the baseline.
  const auto* g = fonts->glyph(l.glyphs[1].face, l.glyphs[1].glyph, 40);
  ASSERT_NE(g, nullptr);
  EXPECT_GT(g->height - g->top, 3.0f);
  EXPECT_LE(maxRight(l), l.width + 4);
}

// The atlas starts small and grows taller as glyphs fill it: glyphs already there keep their
// pixels, and their texture coordinates follow the new height. Only a full-size atlas starts over.
// Both ways of holding the pixels: four bytes a pixel (white, coverage in alpha) or one.
class TextAtlas : public ::testing::TestWithParam<FontSet::AtlasPixels> {};

TEST_P(TextAtlas, GrowsKeepingItsGlyphs) {
  FontSet own(GetParam());
  if (!own.loadSystemFonts()) GTEST_SKIP() << "no system fonts";
  const std::size_t bytes = GetParam() == FontSet::AtlasPixels::Coverage ? 1 : 4;
  EXPECT_EQ(static_cast<std::size_t>(own.atlas()->bytesPerPixel()), bytes);
  const int startHeight = own.atlas()->height;
  EXPECT_LT(startHeight, 1024);
  EXPECT_EQ(own.atlas()->rgba.size(),
            static_cast<std::size_t>(own.atlas()->width) * startHeight * bytes);
  TextStyle st;
  st.size = 40;
  const auto first = own.layout("A", st);
  ASSERT_EQ(first.glyphs.size(), 1u);
  const host::GlyphImage* a = own.glyph(first.glyphs[0].face, first.glyphs[0].glyph, 40);
  ASSERT_NE(a, nullptr);
  auto pixelsOf = [&](const host::GlyphImage& g) {
    std::vector<std::uint8_t> out;
    for (int y = 0; y < g.height; ++y)
      for (int x = 0; x < g.width; ++x) out.push_back(own.coverage(g, x, y));
    return out;
  };
  const auto before = pixelsOf(*a);
  EXPECT_GT(std::count_if(before.begin(), before.end(), [](int c) { return c > 128; }),
            a->width * a->height / 8);
  const std::string letters = "BCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (float size = 41; own.atlas()->height == startHeight && size < 200; size += 7) {
    st.size = size;
    const auto l = own.layout(letters, st);
    for (const auto& g : l.glyphs) own.glyph(g.face, g.glyph, size);
  }
  ASSERT_GT(own.atlas()->height, startHeight);
  EXPECT_EQ(own.atlasResets(), 0);
  EXPECT_EQ(own.atlas()->rgba.size(),
            static_cast<std::size_t>(own.atlas()->width) * own.atlas()->height * bytes);
  EXPECT_TRUE(own.atlas()->valid());
  EXPECT_EQ(own.glyph(first.glyphs[0].face, first.glyphs[0].glyph, 40), a)
      << "kept, not drawn again";
  EXPECT_EQ(pixelsOf(*a), before);
  EXPECT_NEAR(a->uv.y * static_cast<float>(own.atlas()->height), static_cast<float>(a->y), 1e-3);
  EXPECT_NEAR(a->uv.w * static_cast<float>(own.atlas()->height),
              static_cast<float>(a->y + a->height), 1e-3);
  // The rows added last hold no coverage yet, and a four-byte atlas stays white throughout.
  const auto& px = own.atlas()->rgba;
  const std::size_t lastRow = static_cast<std::size_t>(own.atlas()->height - 1) *
                              static_cast<std::size_t>(own.atlas()->width) * bytes;
  for (std::size_t i = lastRow; i < px.size(); i += bytes) EXPECT_EQ(px[i + bytes - 1], 0);
  if (bytes == 4) {
    std::size_t notWhite = 0;
    for (std::size_t i = 0; i < px.size(); ++i) notWhite += i % 4 != 3 && px[i] != 255;
    EXPECT_EQ(notWhite, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Pixels, TextAtlas,
                         ::testing::Values(FontSet::AtlasPixels::Rgba,
                                           FontSet::AtlasPixels::Coverage),
                         [](const auto& info) {
                           return info.param == FontSet::AtlasPixels::Rgba ? "Rgba" : "Coverage";
                         });

// The one-byte atlas holds the very coverage the four-byte one does, glyph for glyph.
TEST(TextAtlasPixels, CoverageAtlasHoldsWhatTheRgbaAtlasHolds) {
  FontSet rgba(FontSet::AtlasPixels::Rgba), coverage(FontSet::AtlasPixels::Coverage);
  if (!rgba.loadSystemFonts() || !coverage.loadSystemFonts()) GTEST_SKIP() << "no system fonts";
  TextStyle st;
  st.size = 23;
  const auto l = rgba.layout("Putts: 7, Stage 12!", st);
  ASSERT_FALSE(l.glyphs.empty());
  for (const auto& g : l.glyphs) {
    const host::GlyphImage* a = rgba.glyph(g.face, g.glyph, st.size);
    const host::GlyphImage* b = coverage.glyph(g.face, g.glyph, st.size);
    ASSERT_EQ(a == nullptr, b == nullptr);
    if (!a) continue;
    ASSERT_EQ(a->width, b->width);
    ASSERT_EQ(a->height, b->height);
    for (int y = 0; y < a->height; ++y)
      for (int x = 0; x < a->width; ++x) {
        const std::size_t at =
            (static_cast<std::size_t>(a->y + y) * rgba.atlas()->width + a->x + x) * 4 + 3;
        ASSERT_EQ(rgba.atlas()->rgba[at], coverage.coverage(*b, x, y));
        ASSERT_EQ(rgba.coverage(*a, x, y), rgba.atlas()->rgba[at]);
      }
  }
  EXPECT_EQ(coverage.atlas()->rgba.size() * 4, rgba.atlas()->rgba.size());
}

// Only the Latin faces are read at first; a character they lack reads the other scripts' faces,
// which then draw it as they would have with every face read from the start.
TEST(TextFaces, OtherScriptsAreReadWhenATextNeedsThem) {
  FontSet lazy;
  if (!lazy.loadSystemFonts()) GTEST_SKIP() << "no system fonts";
  const int latin = lazy.faceCount();
  EXPECT_LE(latin, 2);
  TextStyle st;
  st.size = 20;
  lazy.layout("Stage 12 - Putts 3", st);
  EXPECT_EQ(lazy.faceCount(), latin) << "Latin text reads no other face";
  // Every face read before any look-up: adding a face reads the waiting ones first.
  FontSet all;
  ASSERT_TRUE(all.loadSystemFonts());
  ASSERT_TRUE(all.addFace(all.faceFile(0)));
  if (all.faceCount() == latin + 1) GTEST_SKIP() << "no other script's font installed";
  // A bold Hangul syllable first: the Latin faces lack it, so the rest are read, in order.
  for (const bool bold : {true, false})
    for (char32_t cp : {U'\uD55C', U'\u65E5', U'\u0E01', U'\u0939', U'A', U'\u00E9'}) {
      EXPECT_EQ(lazy.faceFor(cp, bold), all.faceFor(cp, bold))
          << static_cast<unsigned>(cp) << " " << bold;
      EXPECT_EQ(lazy.hasGlyph(cp), all.hasGlyph(cp));
    }
  EXPECT_EQ(lazy.faceCount(), all.faceCount() - 1);
  for (int i = 0; i < lazy.faceCount(); ++i) EXPECT_EQ(lazy.faceFile(i), all.faceFile(i));
}

}  // namespace
