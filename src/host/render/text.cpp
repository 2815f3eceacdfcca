#include "host/render/text.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "host/line_break.h"
#include "host/log.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>

#include <set>
#include <vector>
#endif

namespace host {

#ifdef __EMSCRIPTEN__
// The browser build ships the Latin fonts only; the page fetches a script's fonts the first time
// a text needs a character none of the loaded faces has, and then every font set loads them.
namespace {
std::vector<FontSet*>& liveFontSets() {
  static std::vector<FontSet*> sets;
  return sets;
}

const char* scriptOf(char32_t cp) {
  if ((cp >= 0x1100 && cp <= 0x11FF) || (cp >= 0x2E80 && cp <= 0x9FFF) ||
      (cp >= 0xAC00 && cp <= 0xD7AF) || (cp >= 0xF900 && cp <= 0xFAFF) ||
      (cp >= 0xFF00 && cp <= 0xFFEF) || (cp >= 0x20000 && cp <= 0x2FFFF))
    return "cjk";
  if (cp >= 0x0E00 && cp <= 0x0E7F) return "thai";
  if (cp >= 0x0900 && cp <= 0x097F) return "devanagari";
  return nullptr;
}

void wantFontsFor(char32_t cp) {
  static std::set<std::string> asked;
  const char* script = scriptOf(cp);
  if (!script || !asked.insert(script).second) return;
  EM_ASM(
      {
        if (Module.skyputtWantFonts) Module.skyputtWantFonts(UTF8ToString($0));
      },
      script);
}
}  // namespace

// The page calls this when fetched font files are in place under $SKYPUTT_FONT_DIR, and the
// script's break data (its dictionary) under ICU's data folder.
extern "C" EMSCRIPTEN_KEEPALIVE void skyputt_fonts_arrived() {
  lineBreakDataChanged();
  for (FontSet* f : liveFontSets()) f->loadSystemFonts();
}
#endif

struct FontSet::Face {
  std::string file;
  bool bold = false;
  FT_Face ft = nullptr;
  hb_blob_t* blob = nullptr;
  hb_face_t* hbFace = nullptr;
  hb_font_t* hbFont = nullptr;
  float upem = 1000;
  float ascender = 800, descender = -200, lineGap = 0;  // font units
  int pixelSize = 0;                                    // size FreeType is set to

  ~Face() {
    // FreeType reads the blob's bytes: the face goes first.
    if (ft) FT_Done_Face(ft);
    if (hbFont) hb_font_destroy(hbFont);
    if (hbFace) hb_face_destroy(hbFace);
    if (blob) hb_blob_destroy(blob);
  }
  bool has(char32_t cp) const { return FT_Get_Char_Index(ft, cp) != 0; }
};

namespace {

constexpr int kAtlasSize = 1024;
// The atlas starts this tall and doubles (up to kAtlasSize) as glyphs fill it.
constexpr int kAtlasStartHeight = 128;

FT_Library lib(void* p) {
  return static_cast<FT_Library>(p);
}

bool isSpace(char32_t c) {
  return c == ' ' || c == '\t' || c == 0x3000 || c == 0xA0;
}

}  // namespace

std::u32string decodeUtf8(std::string_view s, std::vector<std::uint32_t>* offsets) {
  std::u32string out;
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t start = i;
    unsigned char c = static_cast<unsigned char>(s[i]);
    char32_t cp = 0xFFFD;
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (extra == 0) {
      cp = c;
      i += 1;
    } else if (extra < 0 || i + extra >= s.size()) {
      i += 1;
    } else {
      char32_t v = c & (0x3F >> extra);
      bool ok = true;
      for (int k = 1; k <= extra; ++k) {
        unsigned char cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xC0) != 0x80) {
          ok = false;
          break;
        }
        v = (v << 6) | (cc & 0x3F);
      }
      static const char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
      if (ok && v >= kMin[extra] && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) {
        cp = v;
        i += extra + 1;
      } else {
        i += 1;
      }
    }
    out.push_back(cp);
    if (offsets) offsets->push_back(static_cast<std::uint32_t>(start));
  }
  return out;
}

FontSet::FontSet(AtlasPixels pixels) {
  FT_Library l = nullptr;
  if (FT_Init_FreeType(&l) != 0) log::error("FreeType failed to start");
  ft_ = l;
  atlas_ = std::make_shared<Texture>();
  atlas_->name = "glyph atlas";
  atlas_->width = kAtlasSize;
  atlas_->height = kAtlasStartHeight;
  atlas_->repeat = false;
  atlas_->mipmaps = false;
  atlas_->coverageOnly = pixels == AtlasPixels::Coverage;
  // White everywhere so a tinted quad takes its colour from the vertex and alpha from coverage.
  atlas_->rgba.assign(
      static_cast<std::size_t>(kAtlasSize) * kAtlasStartHeight * atlas_->bytesPerPixel(), 255);
  clearCoverage(0);
#ifdef __EMSCRIPTEN__
  liveFontSets().push_back(this);
#endif
}

FontSet::~FontSet() {
#ifdef __EMSCRIPTEN__
  std::erase(liveFontSets(), this);
#endif
  faces_.clear();
  if (ft_) FT_Done_FreeType(lib(ft_));
}

bool FontSet::addFace(const std::filesystem::path& file, bool bold) {
  if (!ft_) return false;
  readPendingFaces();  // faces found earlier come first
  auto f = std::make_unique<Face>();
  f->file = file.string();
  f->bold = bold;
  // One copy of the file (mapped where the system can) for both the shaper and the rasterizer:
  // two would each bring the file's pages in.
  f->blob = hb_blob_create_from_file(f->file.c_str());
  unsigned length = 0;
  const char* bytes = hb_blob_get_data(f->blob, &length);
  if (!bytes || length == 0 ||
      FT_New_Memory_Face(lib(ft_), reinterpret_cast<const FT_Byte*>(bytes),
                         static_cast<FT_Long>(length), 0, &f->ft) != 0) {
    f->ft = nullptr;
    return false;
  }
  f->hbFace = hb_face_create(f->blob, 0);
  f->hbFont = hb_font_create(f->hbFace);
  f->upem = static_cast<float>(std::max(1u, hb_face_get_upem(f->hbFace)));
  hb_font_set_scale(f->hbFont, static_cast<int>(f->upem), static_cast<int>(f->upem));
  hb_font_extents_t ext{};
  if (hb_font_get_h_extents(f->hbFont, &ext)) {
    f->ascender = static_cast<float>(ext.ascender);
    f->descender = static_cast<float>(ext.descender);
    f->lineGap = static_cast<float>(ext.line_gap);
  }
  faces_.push_back(std::move(f));
  cache_.clear();
  return true;
}

std::string FontSet::faceFile(int index) const {
  return index >= 0 && index < faceCount() ? faces_[index]->file : std::string();
}

namespace {

// The font files the text system reads from `folders` (default: the system's), in the order of
// the list below, each with whether it is a bold face.
std::vector<std::pair<std::filesystem::path, bool>> findFontFiles(
    const std::vector<std::filesystem::path>& folders) {
  std::vector<std::filesystem::path> dirs = folders;
  if (dirs.empty()) {
    if (const char* env = std::getenv("SKYPUTT_FONT_DIR"); env && *env) dirs.emplace_back(env);
    dirs.emplace_back("/usr/share/fonts");
    dirs.emplace_back("/usr/share/fonts-droid-fallback");
    dirs.emplace_back("/usr/local/share/fonts");
  }
  std::map<std::string, std::filesystem::path> found;  // file name -> first path
  for (const auto& d : dirs) {
    std::error_code ec;
    std::filesystem::recursive_directory_iterator it(
        d, std::filesystem::directory_options::skip_permission_denied, ec);
    for (; !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_regular_file(ec)) found.emplace(it->path().filename().string(), it->path());
    }
  }
  auto first = [&](std::initializer_list<const char*> names) -> std::filesystem::path {
    for (const char* n : names)
      if (auto it = found.find(n); it != found.end()) return it->second;
    return {};
  };
  struct Want {
    std::initializer_list<const char*> names;
    bool bold;
  };
  const Want wants[] = {
      // Latin, Cyrillic, Greek, Vietnamese, Turkish.
      {{"DejaVuSans.ttf", "NotoSans-Regular.ttf", "LiberationSans-Regular.ttf"}, false},
      {{"DejaVuSans-Bold.ttf", "NotoSans-Bold.ttf", "LiberationSans-Bold.ttf"}, true},
      // Hangul, kana and ideographs. Droid Sans Fallback has Hangul; its "Full" cut lacks Hangul
      // but has more ideographs, so it follows as a second fallback.
      {{"NotoSansCJK-Regular.ttc", "DroidSansFallback.ttf", "wqy-microhei.ttc", "wqy-zenhei.ttc",
        "NanumGothic.ttf"},
       false},
      {{"DroidSansFallbackFull.ttf"}, false},
      {{"NotoSansCJK-Bold.ttc"}, true},
      {{"NotoSansThai-Regular.ttf", "NotoSansThaiUI-Regular.ttf", "Loma.ttf", "Garuda.ttf"}, false},
      {{"NotoSansThai-Bold.ttf", "NotoSansThaiUI-Bold.ttf", "Loma-Bold.ttf", "Garuda-Bold.ttf"},
       true},
      {{"NotoSansDevanagari-Regular.ttf", "NotoSansDevanagariUI-Regular.ttf",
        "Lohit-Devanagari.ttf"},
       false},
      {{"NotoSansDevanagari-Bold.ttf", "NotoSansDevanagariUI-Bold.ttf"}, true},
  };
  std::vector<std::pair<std::filesystem::path, bool>> out;
  for (const Want& w : wants) {
    auto p = first(w.names);
    out.emplace_back(p, w.bold);  // empty when none of the names is there
  }
  return out;
}

}  // namespace

std::string systemFontsSignature() {
  static const std::string signature = [] {
    std::string s;
    for (const auto& [path, bold] : findFontFiles({})) {
      if (path.empty()) continue;
      std::error_code ec;
      const auto size = std::filesystem::file_size(path, ec);
      // The clock's count is 128 bits wide in some C++ libraries (the browser build's).
      const auto time = static_cast<long long>(
          std::filesystem::last_write_time(path, ec).time_since_epoch().count());
      s += path.string() + " " + std::to_string(size) + " " + std::to_string(time) + ";";
    }
    return s;
  }();
  return signature;
}

bool FontSet::loadSystemFonts(const std::vector<std::filesystem::path>& folders) {
  const auto files = findFontFiles(folders);
  // Loading again adds only the files that were not there before (new faces go last, so the
  // faces already in use keep their numbers).
  bool main = false;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto& p = files[i].first;
    if (p.empty()) continue;
    const bool loaded = std::any_of(faces_.begin(), faces_.end(),
                                    [&](const auto& f) { return f->file == p.string(); });
    if (loaded || std::any_of(pending_.begin(), pending_.end(),
                              [&](const auto& f) { return f.first == p; })) {
      if (i == 0) main = true;
      continue;
    }
    // The Latin pair now; the other scripts when a text first needs them (after those already
    // waiting, so the order stays that of the list).
    if (i >= 2 || !pending_.empty()) {
      pending_.emplace_back(p, files[i].second);
      continue;
    }
    if (addFace(p, files[i].second) && i == 0) main = true;
  }
  if (!main) log::warn("no text font found under the system font folders");
  return main;
}

bool FontSet::readPendingFaces() const {
  if (pending_.empty()) return false;
  // Reading faces is not a change anyone sees: every text gets the faces it would have got.
  auto* self = const_cast<FontSet*>(this);
  const auto pending = std::move(pending_);
  pending_.clear();
  for (const auto& [file, bold] : pending) self->addFace(file, bold);
  return true;
}

int FontSet::faceFor(char32_t cp, bool bold) const {
  if (faces_.empty()) return -1;
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < faceCount(); ++i) {
      const bool want = pass == 0 ? bold : !bold;
      if (faces_[i]->bold == want && faces_[i]->has(cp)) return i;
    }
    // The faces not read yet come after these: read them before looking at the other style.
    if (pass == 0 && readPendingFaces()) return faceFor(cp, bold);
  }
  // Nothing has it: the main face of the style draws its missing-glyph box.
#ifdef __EMSCRIPTEN__
  wantFontsFor(cp);
#endif
  for (int i = 0; i < faceCount(); ++i)
    if (faces_[i]->bold == bold) return i;
  return 0;
}

bool FontSet::hasGlyph(char32_t cp) const {
  for (const auto& f : faces_)
    if (f->has(cp)) return true;
  return readPendingFaces() && hasGlyph(cp);
}

TextLayout FontSet::layout(std::string_view text, const TextStyle& style) {
  std::string key = strprintf("%g|%d|%g|%g|%d|", style.size, style.bold ? 1 : 0, style.maxWidth,
                              style.lineSpacing, static_cast<int>(style.align));
  key.append(text);
  if (auto it = cache_.find(key); it != cache_.end()) return it->second;
  TextLayout l = shape(text, style);
  if (cache_.size() >= 4096) cache_.clear();
  cache_.emplace(std::move(key), l);
  return l;
}

TextLayout FontSet::shape(std::string_view text, const TextStyle& style) {
  TextLayout out;
  out.size = style.size;
  if (faces_.empty() || style.size <= 0) return out;
  const Face& mainFace = *faces_[std::max(0, faceFor(U'A', style.bold))];
  const float em = style.size / mainFace.upem;
  out.ascent = mainFace.ascender * em;
  out.lineHeight =
      (mainFace.ascender - mainFace.descender + mainFace.lineGap) * em * style.lineSpacing;

  std::vector<std::uint32_t> offsets;
  const std::u32string cps = decodeUtf8(text, &offsets);

  struct Unit {
    std::uint32_t cluster;
    int face;
    std::uint32_t glyph;
    float advance, dx, dy;
  };
  // A cluster: glyphs that stay together, with the break rule before it.
  struct Cluster {
    std::size_t firstUnit, unitCount;
    float advance;
    bool space;
    bool breakBefore;
    int newlines;        // forced breaks before it
    std::uint32_t byte;  // where it starts in the text
  };
  std::vector<Unit> units;
  std::vector<Cluster> clusters;

  hb_buffer_t* buf = hb_buffer_create();
  std::size_t i = 0;
  int newlinePending = 0;
  while (i < cps.size()) {
    if (cps[i] == U'\n') {
      ++newlinePending;
      ++i;
      continue;
    }
    if (cps[i] == U'\r') {
      ++i;
      continue;
    }
    // A run of characters drawn by one face (spaces stay with the run they are in).
    const int face = faceFor(cps[i], style.bold);
    std::size_t j = i + 1;
    while (j < cps.size() && cps[j] != U'\n' && cps[j] != U'\r' &&
           (faceFor(cps[j], style.bold) == face || (isSpace(cps[j]) && faces_[face]->has(cps[j]))))
      ++j;
    const std::uint32_t startByte = offsets[i];
    const std::uint32_t endByte =
        j < cps.size() ? offsets[j] : static_cast<std::uint32_t>(text.size());
    hb_buffer_clear_contents(buf);
    hb_buffer_add_utf8(buf, text.data(), static_cast<int>(text.size()), startByte,
                       static_cast<int>(endByte - startByte));
    hb_buffer_guess_segment_properties(buf);
    hb_shape(faces_[face]->hbFont, buf, nullptr, 0);
    unsigned n = 0;
    hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
    hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
    const float fem = style.size / faces_[face]->upem;
    for (unsigned g = 0; g < n; ++g) {
      units.push_back({info[g].cluster, face, info[g].codepoint, pos[g].x_advance * fem,
                       pos[g].x_offset * fem, pos[g].y_offset * fem});
    }
    i = j;
    // Group the run's glyphs into clusters.
    for (std::size_t u = units.size() - n; u < units.size(); ++u) {
      if (!clusters.empty() && u > 0 && units[u].cluster == units[u - 1].cluster &&
          clusters.back().firstUnit + clusters.back().unitCount == u) {
        clusters.back().unitCount++;
        clusters.back().advance += units[u].advance;
        continue;
      }
      // The code point that starts this cluster.
      auto cpIt = std::lower_bound(offsets.begin(), offsets.end(), units[u].cluster);
      const std::size_t ci = static_cast<std::size_t>(cpIt - offsets.begin());
      const char32_t c = ci < cps.size() ? cps[ci] : U' ';
      clusters.push_back(
          {u, 1, units[u].advance, isSpace(c), false, newlinePending, units[u].cluster});
      newlinePending = 0;
    }
  }
  hb_buffer_destroy(buf);
  // A trailing newline still makes an (empty) last line.
  const int trailingNewlines = newlinePending;
  const bool wrap = style.maxWidth > 0;
  // Where a line may begin, by the Unicode line-breaking rules. Only a text whose forward
  // advances add up to more than a line can wrap: one that fits never reads the rules' data.
  float total = 0;
  for (const Cluster& c : clusters) total += std::max(0.0f, c.advance);
  if (wrap && total > style.maxWidth + 0.01f) {
    std::vector<std::size_t> breakAt;
    for (const BreakOpportunity& b : lineBreaks(text)) breakAt.push_back(b.offset);
    for (Cluster& c : clusters)
      c.breakBefore = std::binary_search(breakAt.begin(), breakAt.end(), c.byte);
  }

  // Greedy line breaking over clusters.
  struct Line {
    std::size_t begin, end;  // cluster range
  };
  std::vector<Line> lines;
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t lineStart = 0;
  std::size_t lastBreak = kNone;  // latest cluster of this line before which a break may go
  float width = 0;
  for (std::size_t c = 0; c < clusters.size(); ++c) {
    for (int k = 0; k < clusters[c].newlines; ++k) {
      lines.push_back({lineStart, c});
      lineStart = c;
      width = 0;
      lastBreak = kNone;
    }
    if (c > lineStart && clusters[c].breakBefore) lastBreak = c;
    if (wrap && c > lineStart && !clusters[c].space &&
        width + clusters[c].advance > style.maxWidth + 0.01f) {
      const std::size_t at = lastBreak != kNone ? lastBreak : c;
      lines.push_back({lineStart, at});
      lineStart = at;
      while (lineStart < c && clusters[lineStart].space) ++lineStart;  // no leading spaces
      width = 0;
      lastBreak = kNone;
      // The clusters carried to the new line keep their break opportunities.
      for (std::size_t k = lineStart; k < c; ++k) {
        if (k > lineStart && clusters[k].breakBefore) lastBreak = k;
        width += clusters[k].advance;
      }
      if (c > lineStart && clusters[c].breakBefore) lastBreak = c;
    }
    width += clusters[c].advance;
  }
  if (!clusters.empty())
    lines.push_back({lineStart, clusters.size()});
  else if (trailingNewlines > 0)
    lines.push_back({0, 0});
  for (int k = 0; k < trailingNewlines; ++k) lines.push_back({clusters.size(), clusters.size()});

  // Widths without trailing spaces, then positions.
  for (const auto& l : lines) {
    std::size_t end = l.end;
    while (end > l.begin && clusters[end - 1].space) --end;
    float w = 0;
    for (std::size_t c = l.begin; c < end; ++c) w += clusters[c].advance;
    out.lineWidths.push_back(w);
    out.width = std::max(out.width, w);
  }
  const float box = style.maxWidth > 0 ? style.maxWidth : out.width;
  for (std::size_t li = 0; li < lines.size(); ++li) {
    const float w = out.lineWidths[li];
    float x = style.align == TextAlign::Left     ? 0
              : style.align == TextAlign::Center ? (box - w) * 0.5f
                                                 : box - w;
    const float baseline = out.ascent + static_cast<float>(li) * out.lineHeight;
    for (std::size_t c = lines[li].begin; c < lines[li].end; ++c) {
      const Cluster& cl = clusters[c];
      for (std::size_t u = cl.firstUnit; u < cl.firstUnit + cl.unitCount; ++u) {
        const Unit& un = units[u];
        if (!cl.space)
          out.glyphs.push_back({un.face, un.glyph, x + un.dx, baseline - un.dy, un.cluster});
        x += un.advance;
      }
    }
  }
  out.height = static_cast<float>(lines.size()) * out.lineHeight;
  return out;
}

const GlyphImage* FontSet::glyph(int face, std::uint32_t glyph, float size) {
  if (face < 0 || face >= faceCount()) return nullptr;
  const int px = std::clamp(static_cast<int>(std::lround(size)), 1, 512);
  const std::uint64_t key =
      (static_cast<std::uint64_t>(face) << 56) | (static_cast<std::uint64_t>(px) << 40) | glyph;
  if (auto it = glyphs_.find(key); it != glyphs_.end())
    return it->second.width > 0 ? &it->second : nullptr;

  Face& f = *faces_[face];
  if (f.pixelSize != px) {
    FT_Set_Pixel_Sizes(f.ft, 0, static_cast<FT_UInt>(px));
    f.pixelSize = px;
  }
  GlyphImage img;
  if (FT_Load_Glyph(f.ft, glyph, FT_LOAD_RENDER) != 0) {
    glyphs_[key] = img;
    return nullptr;
  }
  const FT_Bitmap& bm = f.ft->glyph->bitmap;
  img.width = static_cast<int>(bm.width);
  img.height = static_cast<int>(bm.rows);
  img.left = static_cast<float>(f.ft->glyph->bitmap_left);
  img.top = static_cast<float>(f.ft->glyph->bitmap_top);
  if (img.width == 0 || img.height == 0 || img.width > kAtlasSize - 2 ||
      img.height > kAtlasSize - 2) {
    img.width = img.height = 0;
    glyphs_[key] = img;
    return nullptr;
  }
  // Shelf packing with a pixel of padding; start over when the atlas is full.
  if (shelfX_ + img.width + 1 > kAtlasSize) {
    shelfX_ = 0;
    shelfY_ += shelfH_ + 1;
    shelfH_ = 0;
  }
  // A full atlas grows taller while it can (the glyphs keep their places; their texture
  // coordinates follow the new height), else it starts over.
  while (shelfY_ + img.height + 1 > atlas_->height && atlas_->height < kAtlasSize) {
    const int grown = std::min(kAtlasSize, atlas_->height * 2);
    const std::size_t was = atlas_->rgba.size();
    atlas_->rgba.resize(static_cast<std::size_t>(kAtlasSize) * grown * atlas_->bytesPerPixel(),
                        255);
    clearCoverage(was);
    atlas_->height = grown;
    const float invX = 1.0f / kAtlasSize, invY = 1.0f / static_cast<float>(grown);
    for (auto& [k, g] : glyphs_)
      if (g.width > 0)
        g.uv = Vec4(g.x * invX, g.y * invY, (g.x + g.width) * invX, (g.y + g.height) * invY);
    atlas_->markRows(0, grown - 1);
  }
  if (shelfY_ + img.height + 1 > atlas_->height) {
    glyphs_.clear();
    shelfX_ = shelfY_ = shelfH_ = 0;
    clearCoverage(0);
    atlas_->markRows(0, atlas_->height - 1);
    ++atlasResets_;
  }
  img.x = shelfX_ + 1;
  img.y = shelfY_ + 1;
  shelfX_ += img.width + 1;
  shelfH_ = std::max(shelfH_, img.height + 1);
  for (int row = 0; row < img.height; ++row) {
    const unsigned char* src = bm.buffer + row * bm.pitch;
    for (int col = 0; col < img.width; ++col) {
      std::uint8_t a = bm.pixel_mode == FT_PIXEL_MODE_MONO
                           ? ((src[col >> 3] >> (7 - (col & 7))) & 1 ? 255 : 0)
                           : src[col];
      atlas_->rgba[coverageAt(img.x + col, img.y + row)] = a;
    }
  }
  const float invX = 1.0f / kAtlasSize, invY = 1.0f / static_cast<float>(atlas_->height);
  img.uv =
      Vec4(img.x * invX, img.y * invY, (img.x + img.width) * invX, (img.y + img.height) * invY);
  atlas_->markRows(img.y, img.y + img.height - 1);
  atlas_->touch();
  auto [it, _] = glyphs_.emplace(key, img);
  return &it->second;
}

std::size_t FontSet::coverageAt(int x, int y) const {
  const int bytes = atlas_->bytesPerPixel();
  return (static_cast<std::size_t>(y) * kAtlasSize + static_cast<std::size_t>(x)) * bytes +
         (bytes - 1);
}

void FontSet::clearCoverage(std::size_t from) {
  const std::size_t bytes = static_cast<std::size_t>(atlas_->bytesPerPixel());
  for (std::size_t i = from + bytes - 1; i < atlas_->rgba.size(); i += bytes) atlas_->rgba[i] = 0;
}

std::uint8_t FontSet::coverage(const GlyphImage& glyph, int x, int y) const {
  return atlas_->rgba[coverageAt(glyph.x + x, glyph.y + y)];
}

}  // namespace host
