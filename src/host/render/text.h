// Text: fonts found at run time under the system font folders, shaped with HarfBuzz, rasterized
// with FreeType into a glyph atlas. Works headless (no window needed), so layout and measuring
// can be tested and used by the UI toolkit in every run.
//
// Fonts are looked up by file name: a main face (DejaVu Sans, else Noto Sans) and fallbacks for
// the scripts it lacks (CJK and Hangul, Thai, Devanagari). Each character uses the first face
// that has a glyph for it. Lines break where the Unicode line-breaking rules allow (ICU).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/render/components.h"

namespace host {

enum class TextAlign { Left, Center, Right };

struct TextStyle {
  float size = 32;  // pixel size (em height)
  bool bold = false;
  float maxWidth = 0;     // > 0: wrap lines at this width in pixels
  float lineSpacing = 1;  // multiplies the font's line height
  TextAlign align = TextAlign::Left;
};

struct PositionedGlyph {
  int face = 0;             // index into FontSet faces
  std::uint32_t glyph = 0;  // glyph id in that face
  float x = 0, y = 0;       // pen position on the baseline, pixels; y grows downwards from the top
  std::uint32_t cluster = 0;  // byte offset of the character in the source text
};

struct TextLayout {
  std::vector<PositionedGlyph> glyphs;
  std::vector<float> lineWidths;
  float width = 0;   // widest line
  float height = 0;  // lineCount * lineHeight
  float lineHeight = 0;
  float ascent = 0;  // baseline of the first line, from the top
  float size = 0;
  int lineCount() const { return static_cast<int>(lineWidths.size()); }
};

// What the UI toolkit asks of text without caring how it is drawn.
class TextMeasurer {
 public:
  virtual ~TextMeasurer() = default;
  virtual TextLayout layout(std::string_view utf8, const TextStyle& style) = 0;
  // Width and height in pixels of the laid-out text.
  Vec2 measure(std::string_view utf8, const TextStyle& style) {
    TextLayout l = layout(utf8, style);
    return {l.width, l.height};
  }
};

// A rasterized glyph: its place in the atlas and its offset from the pen position.
struct GlyphImage {
  int x = 0, y = 0, width = 0, height = 0;  // pixels in the atlas
  float left = 0, top = 0;                  // bitmap offset: x + left, baseline - top
  Vec4 uv{0};                               // u0, v0, u1, v1
};

// The system font files the text system would read, with their sizes and times, as one string:
// it changes when a font package changes them (pictures drawn from a face depend on it).
std::string systemFontsSignature();

class FontSet : public TextMeasurer {
 public:
  struct Face;

  // How the glyph atlas holds its pixels.
  enum class AtlasPixels {
    Rgba,      // white, the coverage in alpha: any code that draws RGBA pictures can read it
    Coverage,  // the coverage alone, a byte a pixel (a quarter of the memory), for renderers
  };
  explicit FontSet(AtlasPixels pixels = AtlasPixels::Rgba);
  ~FontSet() override;
  FontSet(const FontSet&) = delete;
  FontSet& operator=(const FontSet&) = delete;

  // Searches the folders (default: $SKYPUTT_FONT_DIR, /usr/share/fonts,
  // /usr/share/fonts-droid-fallback, /usr/local/share/fonts)
  // for the known font files. Returns false when no main face was found. The Latin faces are
  // read now; the other scripts' faces (CJK, Thai, Devanagari) the first time a character is
  // asked for that the faces read so far lack, in the same order, so every text gets the faces
  // it would get with all of them read.
  bool loadSystemFonts(const std::vector<std::filesystem::path>& folders = {});
  // Adds a face from a file (collections: face index 0). Returns false when unreadable.
  bool addFace(const std::filesystem::path& file, bool bold = false);
  bool empty() const { return faces_.empty(); }
  int faceCount() const { return static_cast<int>(faces_.size()); }
  std::string faceFile(int index) const;
  // The face that would draw a code point (first that has it, else 0); -1 when no faces.
  int faceFor(char32_t codePoint, bool bold) const;
  // True when some face has a glyph for the code point (else it is drawn as a box).
  bool hasGlyph(char32_t codePoint) const;

  TextLayout layout(std::string_view utf8, const TextStyle& style) override;

  // Glyph atlas: one texture, white with the coverage in alpha (or only the coverage, see
  // AtlasPixels). When it fills up it is cleared and its revision bumped; callers then look up
  // glyphs again.
  const TexturePtr& atlas() const { return atlas_; }
  // The coverage (0-255) of a glyph's pixel, column `x` and row `y` from its top-left.
  std::uint8_t coverage(const GlyphImage& glyph, int x, int y) const;
  // Rasterizes (once) and returns a glyph at a pixel size; null for an empty glyph (space).
  const GlyphImage* glyph(int face, std::uint32_t glyph, float size);
  // Times the atlas was cleared to make room.
  int atlasResets() const { return atlasResets_; }

 private:
  TextLayout shape(std::string_view utf8, const TextStyle& style);
  // Reads the faces found but not read yet; false when there were none.
  bool readPendingFaces() const;
  std::vector<std::unique_ptr<Face>> faces_;
  mutable std::vector<std::pair<std::filesystem::path, bool>> pending_;  // file, bold
  void* ft_ = nullptr;                                                   // FT_Library
  // Layouts of recent texts: the interface measures and draws the same strings every frame.
  std::map<std::string, TextLayout, std::less<>> cache_;
  TexturePtr atlas_;
  std::map<std::uint64_t, GlyphImage> glyphs_;
  // Byte of the atlas holding the coverage of pixel x, y; clears the coverage of bytes from
  // `from` on.
  std::size_t coverageAt(int x, int y) const;
  void clearCoverage(std::size_t from);
  int shelfX_ = 0, shelfY_ = 0, shelfH_ = 0;
  int atlasResets_ = 0;
};

// Decodes UTF-8; invalid bytes become U+FFFD. Offsets of each code point are given when asked.
std::u32string decodeUtf8(std::string_view s, std::vector<std::uint32_t>* offsets = nullptr);

}  // namespace host
