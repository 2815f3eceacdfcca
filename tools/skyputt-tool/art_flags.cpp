// `skyputt-tool art flags --out DIR`: draws a small flag picture for every ISO 3166-1 alpha-2
// country code (lower-case file names) plus "none", as DIR/<code>.png. Designs are simplified:
// well-known flags from a table of stripes, crosses, discs, cantons and triangles; the rest a
// stable stripe design picked from the code.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host/render/picture.h"
#include "tools/skyputt-tool/commands.h"

namespace skyputt::tool {

namespace {

using host::Vec2;
using host::Vec4;

// Every assigned alpha-2 code.
const char* const kCodes =
    "ad ae af ag ai al am ao aq ar as at au aw ax az ba bb bd be bf bg bh bi bj bl bm bn bo bq br "
    "bs bt bv bw by bz ca cc cd cf cg ch ci ck cl cm cn co cr cu cv cw cx cy cz de dj dk dm do dz "
    "ec ee eg eh er es et fi fj fk fm fo fr ga gb gd ge gf gg gh gi gl gm gn gp gq gr gs gt gu gw "
    "gy hk hm hn hr ht hu id ie il im in io iq ir is it je jm jo jp ke kg kh ki km kn kp kr kw ky "
    "kz la lb lc li lk lr ls lt lu lv ly ma mc md me mf mg mh mk ml mm mn mo mp mq mr ms mt mu mv "
    "mw mx my mz na nc ne nf ng ni nl no np nr nu nz om pa pe pf pg ph pk pl pm pn pr ps pt pw py "
    "qa re ro rs ru rw sa sb sc sd se sg sh si sj sk sl sm sn so sr ss st sv sx sy sz tc td tf tg "
    "th tj tk tl tm tn to tr tt tv tw tz ua ug um us uy uz va vc ve vg vi vn vu wf ws ye yt za zm "
    "zw";

// Letters with no case of their own come out grey, so a mistyped or missing design letter shows as
// a grey area and does not fail.
Vec4 colour(char c) {
  switch (c) {
    case 'r':
      return {0.82f, 0.1f, 0.15f, 1};  // red
    case 'w':
      return {1, 1, 1, 1};  // white
    case 'b':
      return {0.0f, 0.22f, 0.6f, 1};  // blue
    case 'l':
      return {0.35f, 0.65f, 0.9f, 1};  // light blue
    case 'g':
      return {0.0f, 0.55f, 0.27f, 1};  // green
    case 'y':
      return {1, 0.82f, 0.0f, 1};  // yellow
    case 'k':
      return {0.05f, 0.05f, 0.05f, 1};  // black
    case 'o':
      return {1, 0.55f, 0.1f, 1};  // orange
    case 'm':
      return {0.55f, 0.1f, 0.2f, 1};  // maroon
    default:
      return {0.6f, 0.6f, 0.6f, 1};  // grey
  }
}

// Design letter, then colour letters:
//   h: horizontal stripes   v: vertical stripes   x: nordic cross (field, cross[, inner])
//   d: centred disc (field, disc)   u: British canton on field   s: stars and stripes
//   t: hoist triangle over horizontal stripes (triangle, stripes...)   c: plain field with a star
//   m: red bars with a leaf
//   j: diagonal halves (upper, lower)   p: plus cross (field, cross)   q: canton star on stripes
const std::map<std::string, std::string> kDesigns = {
    {"ad", "vbyr"},    {"ae", "tr gwk"},     {"af", "vkrg"},     {"al", "cr"},
    {"am", "hrbo"},    {"ar", "hlwl"},       {"at", "hrwr"},     {"au", "ub"},
    {"az", "hlrg"},    {"ba", "jby"},        {"bb", "vbyb"},     {"bd", "dgr"},
    {"be", "vkyr"},    {"bf", "hrg"},        {"bg", "hwgr"},     {"bh", "twr"},
    {"bj", "tgyr"},    {"bo", "hryg"},       {"br", "dgy"},      {"bs", "tkllyl"},
    {"bw", "hlkl"},    {"by", "hrg"},        {"ca", "m"},        {"cd", "jlr"},
    {"cf", "hbwgy"},   {"cg", "jgr"},        {"ch", "prw"},      {"ci", "vowg"},
    {"cl", "qwr"},     {"cm", "vgry"},       {"cn", "cr"},       {"co", "hyybr"},
    {"cr", "hbwrrwb"}, {"cu", "tr bwbwb"},   {"cz", "twr"},      {"de", "hkry"},
    {"dk", "xrw"},     {"dz", "vgw"},        {"ee", "hbkw"},     {"eg", "hrwk"},
    {"es", "hryyr"},   {"et", "hgyr"},       {"fi", "xwb"},      {"fj", "ul"},
    {"fr", "vbwr"},    {"ga", "hgyb"},       {"gb", "u"},        {"gh", "hryg"},
    {"gn", "vryg"},    {"gr", "hbwbwbwbwb"}, {"hn", "hblb"},     {"hr", "hrwb"},
    {"hu", "hrwg"},    {"id", "hrw"},        {"ie", "vgwo"},     {"il", "hwbwwbw"},
    {"in", "howg"},    {"iq", "hrwk"},       {"ir", "hgwr"},     {"is", "xbwr"},
    {"it", "vgwr"},    {"jm", "jgk"},        {"jo", "tr kwg"},   {"jp", "dwr"},
    {"ke", "hkrg"},    {"kp", "hbrb"},       {"kr", "dwr"},      {"kw", "tk grw"},
    {"la", "hrbr"},    {"lb", "hrwwr"},      {"lt", "hygr"},     {"lu", "hrwl"},
    {"lv", "hmwm"},    {"ly", "hrkg"},       {"ma", "cr"},       {"mc", "hrw"},
    {"ml", "vgyr"},    {"mm", "hygr"},       {"mn", "vrbr"},     {"mx", "vgwr"},
    {"my", "qryrw"},   {"ne", "howg"},       {"ng", "vgwg"},     {"nl", "hrwb"},
    {"no", "xrwb"},    {"nz", "ub"},         {"pa", "jrb"},      {"pe", "vrwr"},
    {"ph", "tw br"},   {"pk", "vwgg"},       {"pl", "hwr"},      {"ps", "tr kwg"},
    {"pt", "vggrrr"},  {"py", "hrwb"},       {"qa", "vwmm"},     {"ro", "vbyr"},
    {"rs", "hrbw"},    {"ru", "hwbr"},       {"rw", "hllyg"},    {"sa", "cg"},
    {"sd", "tg rwk"},  {"se", "xby"},        {"sg", "hrw"},      {"si", "hwbr"},
    {"sk", "hwbr"},    {"sl", "hgwb"},       {"sn", "vgyr"},     {"so", "cl"},
    {"sy", "hrwk"},    {"td", "vbyr"},       {"th", "hrwbbwr"},  {"tn", "dr"},
    {"tr", "cr"},      {"tt", "jrk"},        {"tw", "qrb"},      {"tz", "jgl"},
    {"ua", "hby"},     {"ug", "hkyrkyr"},    {"us", "s"},        {"uy", "qwbwbwb"},
    {"uz", "hlwg"},    {"ve", "hybr"},       {"vn", "cr"},       {"ye", "hrwk"},
    {"za", "tk grb"},  {"zm", "cg"},         {"zw", "hgyrkryg"}, {"ax", "xbyr"},
    {"fo", "xwbr"},    {"gl", "jwr"},        {"bv", "xrwb"},     {"sj", "xrwb"},
    {"none", "n"},
};

// Negative inside a five-pointed star around c with one tip up, positive outside. Only the sign is
// meant to be used: the value is measured along the ray from c, not to the nearest edge. t is 0
// towards a tip and 1 midway between two tips, so the outline falls from r to 0.4 r; r = 0.55 puts
// the tips at 0.55 and the notches at 0.22. Adding ten segments keeps the fmod argument positive
// for negative angles.
float starDistance(Vec2 p, Vec2 c, float r) {
  const Vec2 d = p - c;
  const float a = std::atan2(d.x, -d.y);
  const float seg = 2 * 3.14159265f / 5;
  const float t = std::fabs(std::fmod(a + seg * 10 + seg / 2, seg) - seg / 2) / (seg / 2);
  return glm::length(d) - r * (0.4f + 0.6f * (1 - t));
}

// Colour of the design at p (x 0..3, y 0..2 from the top).
Vec4 flagAt(const std::string& design, Vec2 p) {
  const char kind = design.empty() ? 'h' : design[0];
  std::string cols = design.size() > 1 ? design.substr(1) : "w";
  const float w = 3, h = 2;
  auto stripes = [&](const std::string& cs, float t) {
    const auto n = static_cast<float>(cs.size());
    // Equal bands over t in 0..1; the min keeps t = 1 on the last stripe. With "rwb" and t = 0.75,
    // 2.25 truncates to 2, which is blue. Repeating a letter widens its band: "yybr" is half
    // yellow. cs must not be empty, as size() - 1 would wrap.
    const auto i = std::min(cs.size() - 1, static_cast<std::size_t>(t * n));
    return colour(cs[i]);
  };
  switch (kind) {
    case 'h':
      return stripes(cols, p.y / h);
    case 'v':
      return stripes(cols, p.x / w);
    case 'x': {
      const bool inner = cols.size() > 2;
      // The upright stands left of the middle (1.5). wide and thin are half-widths, so the cross
      // is 0.44 across and the inner one 0.22.
      const float cx = 1.1f, cy = 1.0f;
      const float wide = 0.22f, thin = 0.11f;
      // The inner cross lies within the wider one, so it has to be tested first or it would never
      // show.
      if (inner && (std::fabs(p.x - cx) < thin || std::fabs(p.y - cy) < thin))
        return colour(cols[2]);
      if (std::fabs(p.x - cx) < wide || std::fabs(p.y - cy) < wide) return colour(cols[1]);
      return colour(cols[0]);
    }
    case 'd': {
      // This one colour pair moves its disc a little towards the hoist.
      const Vec2 c = cols == "gr" ? Vec2(1.35f, 1) : Vec2(1.5f, 1);
      if (cols == "gy") {  // rhombus
        // r is 0 at the centre and 1 on the rhombus edge, which reaches 1.3 sideways and 0.85 up
        // and down. The blue disc is also held to r < 0.55, which trims it slightly on its
        // diagonal sides.
        const float r = std::fabs(p.x - 1.5f) / 1.3f + std::fabs(p.y - 1) / 0.85f;
        if (r < 0.55f && glm::length(p - Vec2(1.5f, 1)) < 0.45f) return colour('b');
        return r < 1 ? colour('y') : colour('g');
      }
      return glm::length(p - c) < 0.6f ? colour(cols.size() > 1 ? cols[1] : 'r') : colour(cols[0]);
    }
    case 'p': {
      // Folding by abs lets one quadrant stand for all four. Each arm is 0.32 thick and ends 0.6
      // from the centre, short of the flag's edges.
      const Vec2 d = glm::abs(p - Vec2(1.5f, 1));
      if ((d.x < 0.16f && d.y < 0.6f) || (d.y < 0.16f && d.x < 0.6f)) return colour(cols[1]);
      return colour(cols[0]);
    }
    case 'u': {
      // Union canton: the whole flag for "u" alone, else the top-left quarter.
      const bool whole = cols == "w";
      Vec2 q = p;
      if (!whole) {
        // Outside the canton the field carries two white stars, one in the fly and one below the
        // canton.
        if (p.x > 1.5f || p.y > 1) {
          if (starDistance(p, Vec2(2.2f, 1.4f), 0.22f) < 0 ||
              starDistance(p, Vec2(0.75f, 1.55f), 0.28f) < 0)
            return colour('w');
          return colour(cols[0]);
        }
        // Doubling maps the 1.5 by 1 quarter onto the full 3 by 2 flag, so the code below draws
        // both sizes. For example, (0.75, 0.5) becomes (1.5, 1), the centre of the cross.
        q = p * 2.0f;
      }
      const Vec2 d = glm::abs(q - Vec2(1.5f, 1));
      // The bands are tested from the top layer down: red cross, its white border, then the
      // diagonals. Reordering them would let the diagonals cut through the cross.
      if (d.x < 0.2f || d.y < 0.2f) return colour('r');
      if (d.x < 0.34f || d.y < 0.34f) return colour('w');
      // Zero on both diagonals, because the 2/3 matches the 3 by 2 shape: at a corner d is (1.5,
      // 1) and 1.5 * 2 / 3 - 1 = 0.
      const float diag = std::fabs(d.x * 2 / 3 - d.y);
      if (diag < 0.1f) return colour('r');
      if (diag < 0.2f) return colour('w');
      return colour('b');
    }
    case 's': {
      if (p.x < 1.3f && p.y < 1.08f) {
        // Repeats a cell of about 0.217 by 0.216 over the canton, six across and five down, and
        // measures from the cell's centre. The stars are plain dots of radius 0.05.
        const float fx = std::fmod(p.x, 0.217f) - 0.108f, fy = std::fmod(p.y, 0.216f) - 0.108f;
        return fx * fx + fy * fy < 0.0025f ? colour('w') : colour('b');
      }
      // Thirteen stripes, with even indexes red, so the first and last are both red. The canton's
      // height of 1.08 ends about where the seventh stripe does.
      return static_cast<int>(p.y / h * 13) % 2 ? colour('w') : colour('r');
    }
    case 't': {
      const char tri = cols[0];
      std::string rest = cols.substr(1);
      // The space after the triangle's letter is optional: "tr gwk" gives a red triangle over
      // green, white and black, and "twr" a white one over plain red.
      if (!rest.empty() && rest[0] == ' ') rest = rest.substr(1);
      if (rest.empty()) rest = "w";
      const float depth = design[1] == 'w' || design[1] == 'r' ? 0.9f : 1.2f;
      // The triangle spans the whole hoist and narrows to its tip at x = depth, halfway down.
      if (p.x < depth * (1 - std::fabs(p.y - 1))) return colour(tri);
      return stripes(rest, p.y / h);
    }
    case 'c': {
      if (starDistance(p, Vec2(1.5f, 1), 0.55f) < 0) return colour(cols[0] == 'r' ? 'y' : 'w');
      return colour(cols[0]);
    }
    case 'q': {
      const char canton = cols[1];
      // The second letter is the canton and the others are the stripes: "ryrw" gives a yellow
      // canton over "rrw". cols needs at least two letters, since substr(2) throws on a shorter
      // string.
      std::string rest = cols[0] + cols.substr(2);
      if (p.x < 1.2f && p.y < 1.0f)
        return starDistance(p, Vec2(0.6f, 0.5f), 0.3f) < 0 ? colour('w') : colour(canton);
      // A single stripe letter gets a white stripe below it, so "rb" is red over white with a blue
      // canton.
      if (rest.size() < 2) rest += "w";
      return stripes(rest, p.y / h);
    }
    case 'm': {  // red bars with a red leaf on white
      if (p.x < 0.75f || p.x > 2.25f) return colour('r');
      const float leaf = starDistance(p, Vec2(1.5f, 0.95f), 0.6f);
      const bool stem = std::fabs(p.x - 1.5f) < 0.04f && p.y > 1.2f && p.y < 1.6f;
      return leaf < 0 || stem ? colour('r') : colour('w');
    }
    case 'j':
      // The dividing line runs from the bottom left corner to the top right. At (1, 1) the limit
      // is 1.33, so that point takes the first colour.
      return p.y < h - p.x * h / w ? colour(cols[0]) : colour(cols.size() > 1 ? cols[1] : 'w');
    case 'n': {  // no country: a light grey field with a dark question-like ring
      const float r = glm::length(p - Vec2(1.5f, 1));
      return std::fabs(r - 0.55f) < 0.1f ? Vec4(0.45f, 0.45f, 0.5f, 1)
                                         : Vec4(0.85f, 0.86f, 0.88f, 1);
    }
    default:
      return colour(cols[0]);
  }
}

// A stable design for codes without a table entry: two or three stripes, maybe a disc or
// triangle, from the code's letters.
std::string designFor(const std::string& code) {
  if (auto it = kDesigns.find(code); it != kDesigns.end()) return it->second;
  static const char kPalette[] = "rwblgykom";
  unsigned hsh = 2166136261u;
  // This is the FNV-1a hash. Unsigned overflow wraps by definition, so the result depends on the
  // letters alone and a code keeps its design from run to run. Changing the constants or the
  // palette order would redraw the flags that have no table entry.
  for (char ch : code) hsh = (hsh ^ static_cast<unsigned char>(ch)) * 16777619u;
  // Each k reads the hash from four bits further up; k must stay below 8 so that the shift stays
  // under 32 bits.
  auto pick = [&](int k) { return kPalette[(hsh >> (k * 4)) % 9]; };
  std::string c;
  c += pick(1);
  // Skips a colour equal to the one before it, so neighbouring stripes don't merge. c ends up
  // shorter than three letters if too few picks differ.
  for (int k = 2; c.size() < 3 && k < 8; ++k)
    if (pick(k) != c.back()) c += pick(k);
  switch (hsh % 5) {
    case 0:
      return "h" + c;
    case 1:
      return "v" + c;
    case 2:
      // Stripes in the order first, second, first, behind a triangle whose colour is picked
      // without regard to theirs.
      return std::string("t") + pick(0) + " " + c.substr(0, 2) + c.substr(0, 1);
    case 3:
      return std::string("d") + c[0] + c[1];
    default:
      return "h" + c.substr(0, 2) + c[0];
  }
}

// Averages nine samples of flagAt for each pixel and stores the result as RGBA bytes, row by row
// from the top. Both sizes must be positive; writeFlags gets them already clamped.
host::Texture drawFlag(const std::string& code, int width, int height) {
  const std::string design = designFor(code);
  host::Texture t;
  t.name = "flag/" + code;
  t.width = width;
  t.height = height;
  t.rgba.resize(static_cast<std::size_t>(width) * height * 4);
  constexpr int kSamples = 3;  // per axis, for smooth edges
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      Vec4 sum(0);
      for (int sy = 0; sy < kSamples; ++sy)
        for (int sx = 0; sx < kSamples; ++sx) {
          // Samples sit at 1/6, 1/2 and 5/6 of the pixel, scaled to the 3 by 2 design space. Other
          // picture proportions therefore stretch the design and do not crop it.
          const Vec2 p((static_cast<float>(x) + (static_cast<float>(sx) + 0.5f) / kSamples) * 3 /
                           static_cast<float>(width),
                       (static_cast<float>(y) + (static_cast<float>(sy) + 0.5f) / kSamples) * 2 /
                           static_cast<float>(height));
          sum += flagAt(design, p);
        }
      sum /= static_cast<float>(kSamples * kSamples);
      std::uint8_t* px = &t.rgba[(static_cast<std::size_t>(y) * width + x) * 4];
      // Clamping comes before rounding so that float error in the average cannot push a value past
      // 255 and wrap the byte.
      for (int k = 0; k < 4; ++k)
        px[k] = static_cast<std::uint8_t>(std::lround(std::clamp(sum[k], 0.0f, 1.0f) * 255));
    }
  return t;
}

// Returns 0 on success and 1 at the first failure, leaving the pictures already written in place.
int writeFlags(const std::string& dir, int width, int height) {
  std::error_code ec;
  // The error_code overload reports failure without throwing, and a folder that already exists is
  // no error.
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    std::fprintf(stderr, "art flags: cannot create %s: %s\n", dir.c_str(), ec.message().c_str());
    return 1;
  }
  std::vector<std::string> codes;
  std::istringstream in(kCodes);
  // Splitting is on whitespace, so each line of kCodes but the last needs its trailing space;
  // without it the codes on either side of the join would fuse into one.
  for (std::string c; in >> c;) codes.push_back(c);
  codes.push_back("none");
  for (const std::string& code : codes) {
    const std::string file = dir + "/" + code + ".png";
    // An empty string from writePng means success; otherwise it holds the error text.
    if (std::string e = host::writePng(file, drawFlag(code, width, height)); !e.empty()) {
      std::fprintf(stderr, "art flags: %s: %s\n", file.c_str(), e.c_str());
      return 1;
    }
  }
  std::printf("%zu flags in %s\n", codes.size(), dir.c_str());
  return 0;
}

// Initialising this constant is what registers the command; nothing else in the file makes the
// call.
const bool registered = registerCommand([](CLI::App& app) {
  auto* art = app.add_subcommand("art", "Draw the game's generated pictures");
  art->require_subcommand(1);
  auto* flags = art->add_subcommand("flags", "A flag picture for every country code, plus none");
  // These are static because the options write to them and the callback reads them during parsing,
  // after this lambda has returned. Their initial values serve as the defaults.
  static std::string dir;
  static int width = 48, height = 32;
  flags->add_option("--out", dir, "folder for the PNG files")->required();
  flags->add_option("--width", width, "picture width in pixels");
  flags->add_option("--height", height, "picture height in pixels");
  flags->callback([] {
    // Zero, negative or tiny sizes are raised to 3 by 2 pixels. A failure ends the process with
    // the code from writeFlags, while success returns to the parser.
    if (int rc = writeFlags(dir, std::max(3, width), std::max(2, height)); rc != 0) std::exit(rc);
  });
});

}  // namespace

}  // namespace skyputt::tool
