/*
 * Turns a seed list into the bytes of each course in a family, and keeps the records and reports
 * that go with them. The seed list and a fixed difficulty curve give the generator's parameters,
 * and a family is laid out in course order, since each course is compared with those before it.
 * Solver results travel as one JSON object per line and feed the score table. The last part draws
 * the per-stage figures as a chart, straight into an RGBA texture.
 */
#include "tools/generator/content.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "host/render/text.h"
#include "tools/generator/set_rules.h"

namespace skyputt::gen {

// An unknown family has 0 courses. The parsers below rely on this: with a count of 0 no course
// number is in range, so the family is refused without a check of its own.
int courseCount(int family) {
  switch (family) {
    case 0:
      return kStageCourses;
    case 1:
      return kRaceCourses;
    case 2:
      return kBonusCourses;
    default:
      return 0;
  }
}

// The number is clamped into the family's range first, so an out-of-range course gets the value of
// the nearest end. Families 1 and 2 rise in a straight line, from 0.15 to 0.9 and from 0.1 to 0.9.
double contentDifficulty(int family, int number) {
  const int n = std::clamp(number, 1, std::max(1, courseCount(family)));
  if (family == 1) return 0.15 + 0.75 * (n - 1) / (kRaceCourses - 1);
  if (family == 2) return 0.1 + 0.8 * (n - 1) / (kBonusCourses - 1);
  // Stages: plain lanes for the first few, then new kinds a few at a time, levelling off towards
  // the last stages; a small ripple
  // so that neighbours differ, and every tenth stage a showpiece. Plain arithmetic only, so
  // that every machine computes the same values.
  const double t = static_cast<double>(n - 1) / (kStageCourses - 1);
  // t * (2 - t) climbs steeply at first and is flat at t = 1, taking d from 0.02 to 0.92. The
  // ripple then adds -0.03 to 0.03: stage 1 has 37 % 7 - 3 = -1, so it ends at 0.01.
  double d = 0.02 + 0.9 * t * (2 - t);
  d += 0.01 * static_cast<double>((n * 37) % 7 - 3);
  if (n % 10 == 0) d += 0.12;
  // The clamp matters at both ends: the top of the curve plus ripple and showpiece can pass 1, and
  // a negative ripple can take an early stage below 0.
  return std::clamp(d, 0.0, 1.0);
}

int SeedList::layoutOf(int family) const {
  const auto it = familyLayouts.find(family);
  return it != familyLayouts.end() ? it->second : layout;
}

// Stops at the first bad line and returns nothing, with the reason in `error` unless that is null.
// A repeated base or course line replaces the earlier one, while a repeated layout line for the
// same target is an error.
std::optional<SeedList> parseSeedList(const std::string& text, std::string* error) {
  SeedList s;
  std::istringstream in(text);
  std::string line;
  int lineNo = 0;
  bool everyLayout = false;
  auto fail = [&](const std::string& why) -> std::optional<SeedList> {
    if (error) *error = "line " + std::to_string(lineNo) + ": " + why;
    return std::nullopt;
  };
  while (std::getline(in, line)) {
    ++lineNo;
    // Cutting at the hash before splitting allows a remark after the values, and a line holding
    // only a remark is then skipped as blank, though it still counts for the line number.
    if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream fields(line);
    std::string first;
    if (!(fields >> first)) continue;
    if (first == "base") {
      std::uint64_t base;
      std::string rest;
      // The second read has to fail: anything left after the seed makes the line an error.
      if (!(fields >> base) || (fields >> rest)) return fail("expected: base SEED");
      s.base = base;
      continue;
    }
    if (first == "layout") {
      // "layout N" for every family, "layout N FAMILY" for one.
      std::vector<std::string> words;
      for (std::string w; fields >> w;) words.push_back(w);
      int layout = 0, family = -1;
      const auto number = [](const std::string& w, int& out) {
        const auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), out);
        // The whole word must be used up, so "2x" is refused instead of being read as 2.
        return ec == std::errc() && end == w.data() + w.size();
      };
      // The order of the tests matters: `number` fills in `layout` before its range is checked,
      // and `words[1]` is read only when there are two words.
      if (words.empty() || words.size() > 2 || !number(words[0], layout) || layout < 1 ||
          layout > 2 || (words.size() == 2 && !number(words[1], family)))
        return fail("expected: layout 1|2 [FAMILY]");
      if (words.size() == 1) {
        if (everyLayout) return fail("a second layout line for every family");
        everyLayout = true;
        s.layout = layout;
      } else {
        if (courseCount(family) == 0) return fail("no such family");
        // emplace leaves an existing entry alone and reports false, which is how the second line
        // for a family is noticed. The order of general and family lines does not matter, as they
        // are stored apart.
        if (!s.familyLayouts.emplace(family, layout).second)
          return fail("a second layout line for family " + std::to_string(family));
      }
      continue;
    }
    int family, number;
    std::uint64_t seed;
    std::string rest;
    // The first word has already been taken from `fields`, so the line is read again from its
    // start to get the family as a number.
    std::istringstream all(line);
    if (!(all >> family >> number >> seed) || (all >> rest))
      return fail("expected: FAMILY NUMBER SEED");
    if (number < 1 || number > courseCount(family)) return fail("no such course");
    s.overrides[{family, number}] = seed;
  }
  return s;
}

// Writes the form parseSeedList reads. A general layout of 1 is left out, but a family's own
// layout is written even when it is 1, because it may differ from the general one: "layout 2"
// followed by "layout 1 0".
std::string formatSeedList(const SeedList& seeds) {
  std::string out = "base " + std::to_string(seeds.base) + "\n";
  if (seeds.layout != 1) out += "layout " + std::to_string(seeds.layout) + "\n";
  for (const auto& [family, layout] : seeds.familyLayouts)
    out += "layout " + std::to_string(layout) + " " + std::to_string(family) + "\n";
  for (const auto& [id, seed] : seeds.overrides)
    out += std::to_string(id.first) + " " + std::to_string(id.second) + " " + std::to_string(seed) +
           "\n";
  return out;
}

// Courses without an override all get the same base seed; the family and number passed along with
// it are what differ.
GenParams contentParams(int family, int number, const SeedList& seeds) {
  GenParams p;
  p.family = family;
  p.course = number;
  const auto it = seeds.overrides.find({family, number});
  p.seed = it != seeds.overrides.end() ? it->second : seeds.base;
  p.difficulty = contentDifficulty(family, number);
  p.layout = seeds.layoutOf(family);
  return p;
}

// Returns the courses in order, course n at index n - 1, and an empty list for an unknown family.
// Because a course is tested against the earlier ones, a changed seed for one course can also
// change later ones. `relaid`, if given, receives the number of courses that needed another seed,
// not the number of attempts.
std::vector<std::vector<std::uint8_t>> contentFamilyBytes(int family, const SeedList& seeds,
                                                          int* relaid) {
  std::vector<std::vector<std::uint8_t>> out;
  std::set<std::vector<std::uint8_t>> seen;
  // The second layout also keeps to the set's rules: an outline (turned or mirrored alike) on
  // two courses at most, 20 race outlines, and no two courses with the same pieces in the same
  // places.
  std::map<Outline, int> outlines;
  std::set<std::string> pieceSets;
  // A course is refused once its outline has been used this many times, so in family 0 the third
  // course with one outline is laid out again, and in the others the second.
  const int outlineCap = family == 0 ? 2 : 1;
  const int layout = seeds.layoutOf(family);
  auto repeats = [&](const std::vector<std::uint8_t>& bytes) {
    if (seen.count(bytes)) return true;
    // Under layout 1 only byte-for-byte equal courses count as repeats, which also saves parsing
    // the course.
    if (layout == 1) return false;
    const auto course = coursefile::parseCourseText(coursefile::readContainer(bytes).text).course;
    const auto o = outlines.find(canonicalOutline(course));
    return (o != outlines.end() && o->second >= outlineCap) ||
           pieceSets.count(canonicalPieces(course)) > 0;
  };
  if (relaid) *relaid = 0;
  for (int n = 1; n <= courseCount(family); ++n) {
    const GenParams base = contentParams(family, n, seeds);
    std::vector<std::uint8_t> bytes = generateBytes(base);
    // Every attempt starts from the base parameters, not from the previous attempt, so attempt k
    // gives the same seed wherever it is computed. After 64 attempts the last result is kept
    // without another test.
    for (int k = 1; k <= 64 && repeats(bytes); ++k) {
      GenParams p = base;
      // splitmix64 step of (seed, k): well spread, and the same on every machine.
      std::uint64_t z = base.seed + 0x9E3779B97F4A7C15ull * static_cast<std::uint64_t>(k);
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
      p.seed = z ^ (z >> 31);
      // Each attempt is also slightly harder, by 0.005 per step: attempt 10 adds 0.05, attempt 64
      // adds 0.32, with 1 as the ceiling.
      p.difficulty = std::min(1.0, base.difficulty + 0.005 * k);
      bytes = generateBytes(p);
      if (k == 1 && relaid) ++*relaid;
    }
    // Only the accepted bytes are recorded, so discarded attempts do not use up outlines or piece
    // sets. The insert copies them, which must happen before they are moved into the result below.
    seen.insert(bytes);
    if (layout != 1) {
      const auto course = coursefile::parseCourseText(coursefile::readContainer(bytes).text).course;
      ++outlines[canonicalOutline(course)];
      pieceSets.insert(canonicalPieces(course));
    }
    out.push_back(std::move(bytes));
  }
  return out;
}

// Course 7 of family 1 is "NMap/7.bytes". Any family other than 0 and 1 gets the "BMap/" folder.
std::string contentFile(int family, int number) {
  const char* folder = family == 0 ? "Map/" : family == 1 ? "NMap/" : "BMap/";
  return folder + std::to_string(number) + ".bytes";
}

namespace {

// Rounding is done in double, because a float such as 0.1 widens to 0.10000000149 and would be
// written with all those digits; rounded it is written as 0.1.
nlohmann::ordered_json lineJson(const std::vector<Putt>& putts) {
  nlohmann::ordered_json line = nlohmann::ordered_json::array();
  for (const Putt& p : putts)
    // The yaw as the simulation was given it (three decimals): a narrow line may need them all.
    line.push_back({std::round(static_cast<double>(p.yaw) * 1000) / 1000, p.power});
  return line;
}

// A line of [yaw, power] pairs; false when a pair is malformed or out of range.
bool readLine(const nlohmann::json& j, std::vector<Putt>& out) {
  for (const auto& p : j) {
    if (!p.is_array() || p.size() != 2 || !p[0].is_number() || !p[1].is_number_integer())
      return false;
    Putt q{p[0].get<float>(), p[1].get<int>()};
    // Pairs are appended as they pass, so after a false return `out` may hold the start of the
    // line. parseSolution then drops the whole solution.
    if (!std::isfinite(q.yaw) || q.power < kMinPower || q.power > kMaxPower) return false;
    out.push_back(q);
  }
  return true;
}

}  // namespace

// The result has no line breaks, as parseSolutions takes one solution per line, and the keys stay
// in the order they are set here.
std::string formatSolution(const Solution& s) {
  nlohmann::ordered_json j;
  j["family"] = s.family;
  j["number"] = s.number;
  j["putts"] = s.putts ? nlohmann::ordered_json(*s.putts) : nlohmann::ordered_json(nullptr);
  j["line"] = lineJson(s.line);
  j["forgiveness"] = std::round(s.forgiveness * 1000) / 1000;
  j["samples"] = s.samples;
  // A narrow line's fair line, or null when the search for one found none.
  if (s.putts && s.forgiveness < kFairForgiveness && (s.fairSearched || s.fairPutts)) {
    nlohmann::ordered_json fair(nullptr);
    if (s.fairPutts) {
      fair["putts"] = *s.fairPutts;
      fair["line"] = lineJson(s.fairLine);
      fair["forgiveness"] = std::round(s.fairForgiveness * 1000) / 1000;
    }
    j["fair"] = fair;
  }
  return j.dump();
}

// Returns nothing for any malformed record. Broken JSON comes back as a discarded value, because
// exceptions are off for the parse, while a missing key or a wrong type throws from at() or get()
// and is caught at the end.
std::optional<Solution> parseSolution(const std::string& text) {
  const auto j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  Solution s;
  try {
    s.family = j.at("family").get<int>();
    s.number = j.at("number").get<int>();
    if (s.number < 1 || s.number > courseCount(s.family)) return std::nullopt;
    const auto& putts = j.at("putts");
    if (!putts.is_null()) {
      if (!putts.is_number_integer() || putts.get<int>() < 1) return std::nullopt;
      s.putts = putts.get<int>();
    }
    if (!readLine(j.at("line"), s.line)) return std::nullopt;
    // The line must hold exactly one pair per putt, and an unsolved course must have an empty
    // line.
    if (s.putts && static_cast<int>(s.line.size()) != *s.putts) return std::nullopt;
    if (!s.putts && !s.line.empty()) return std::nullopt;
    s.forgiveness = j.at("forgiveness").get<double>();
    s.samples = j.at("samples").get<std::int64_t>();
    if (const auto fair = j.find("fair"); fair != j.end() && !fair->is_null()) {
      s.fairSearched = true;
      const auto& n = fair->at("putts");
      // A fair line needs a best line to compare with and cannot take fewer putts than it.
      if (!s.putts || !n.is_number_integer() || n.get<int>() < *s.putts) return std::nullopt;
      s.fairPutts = n.get<int>();
      if (!readLine(fair->at("line"), s.fairLine)) return std::nullopt;
      if (static_cast<int>(s.fairLine.size()) != *s.fairPutts) return std::nullopt;
      s.fairForgiveness = fair->at("forgiveness").get<double>();
    } else if (fair != j.end()) {
      s.fairSearched = true;
    }
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
  return s;
}

// A bad line is reported, if `errors` is given, and the rest are still read. Of two solutions for
// the same course the later one wins, so new results can be appended to old ones.
std::map<std::pair<int, int>, Solution> parseSolutions(const std::string& text,
                                                       std::vector<std::string>* errors) {
  std::map<std::pair<int, int>, Solution> out;
  std::istringstream in(text);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    ++n;
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    if (auto s = parseSolution(line))
      out[{s->family, s->number}] = *s;
    else if (errors)
      errors->push_back("line " + std::to_string(n) + ": not a solution");
  }
  return out;
}

// The best line counts as fair when it is forgiving enough; otherwise the answer is the separately
// searched line, or nothing if there is none.
std::optional<int> fairPutts(const Solution& s) {
  if (s.putts && s.forgiveness >= kFairForgiveness) return s.putts;
  return s.fairPutts;
}

// An unsolved course is treated as having a best of 1 putt.
StageRow stageRow(int number, const Solution& s) {
  return stageRow(number, s.putts.value_or(1), s.forgiveness, fairPutts(s));
}

// Gives limits with score3 < score2 <= score1. With a best of 3, a fair line of 5 and forgiveness
// below the fair mark but at least 0.15, the first stage gets 5, 6 and 9 (3 plus a slack of 6). On
// the last stage the slack is 2, and 3 + 2 = 5 is raised to 6 to stay level with score2.
StageRow stageRow(int number, int bestPutts, double forgiveness, std::optional<int> fairPutts) {
  const int b = std::max(1, bestPutts);
  const double t =
      static_cast<double>(std::clamp(number, 1, kStageCourses) - 1) / (kStageCourses - 1);
  const bool narrow = forgiveness < 0.15;
  StageRow r;
  if (forgiveness >= kFairForgiveness)
    r.score3 = b;
  else
    r.score3 = fairPutts ? std::max(*fairPutts, b) : b + 1;
  r.score2 = r.score3 + 1;
  // Slack from 6 putts over the best line on the first stages down to 2 on the last.
  const int slack = 2 + static_cast<int>(std::lround(4 * (1 - t))) + (narrow ? 1 : 0);
  r.score1 = std::max(r.score2, b + slack);
  return r;
}

// Rows carry no stage number, so their order is the only link to the stages. The row element has
// the same name as the root element.
std::string stageTableXml(const std::vector<StageRow>& rows) {
  std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Stage>\n";
  for (const StageRow& r : rows)
    out += "  <Stage><Score1>" + std::to_string(r.score1) + "</Score1><Score2>" +
           std::to_string(r.score2) + "</Score2><Score3>" + std::to_string(r.score3) +
           "</Score3></Stage>\n";
  return out + "</Stage>\n";
}

std::string rewardTableXml(const std::vector<int>& rewards) {
  std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Reward>\n";
  for (int r : rewards) out += "  <Reward><Reward>" + std::to_string(r) + "</Reward></Reward>\n";
  return out + "</Reward>\n";
}

// Every third entry is 1001 or 1002 in turn; the entries between them rise from 100 to 800.
std::vector<int> rewardTrack() {
  return {100, 150, 1001, 200, 250, 1002, 300, 350, 1001,
          400, 450, 1002, 500, 600, 1001, 700, 800, 1002};
}

// Counts pieces, not kinds, so three of the same obstacle add 3. The kinds listed here and holes
// are left out, and any kind added later counts as a hazard until it is listed.
int hazardCount(const coursefile::CourseText& course) {
  int n = 0;
  for (const auto& p : course.pieces) {
    switch (p.kind) {
      case BlockType::Tile:
      case BlockType::Wall_0:
      case BlockType::Wall_1:
      case BlockType::Wall_2:
      case BlockType::Wall_3:
      case BlockType::Wall_4:
      case BlockType::Tile_Hill_Collision:
        break;
      default:
        if (!isHoleKind(p.kind)) ++n;
    }
  }
  return n;
}

// The margins leave room for the legend above and the labels to the left and below. An 800 by 400
// image has its plot from x 64 to 776 and y 44 to 344, with y growing downwards.
ChartArea chartArea(int width, int height) {
  return {64, 44, width - 24, height - 56};
}

namespace {

// Draws `text` into `t` in `colour` with its top-left corner at x, y (or its right edge at x
// when `rightAligned`); nothing when no font is installed.
void chartText(host::Texture& t, host::FontSet& fonts, const std::string& text, int x, int y,
               float size, const std::uint8_t* colour, bool rightAligned = false) {
  if (fonts.empty()) return;
  host::TextStyle style;
  style.size = size;
  const host::TextLayout l = fonts.layout(text, style);
  if (rightAligned) x -= static_cast<int>(std::ceil(l.width));
  const host::Texture& atlas = *fonts.atlas();
  for (const host::PositionedGlyph& g : l.glyphs) {
    const host::GlyphImage* img = fonts.glyph(g.face, g.glyph, size);
    if (!img) continue;
    // The glyph image is placed by its own offsets: `left` moves it right of the pen position and
    // `top` lifts it above it.
    const int gx = x + static_cast<int>(std::lround(g.x + img->left));
    const int gy = y + static_cast<int>(std::lround(g.y - img->top));
    for (int row = 0; row < img->height; ++row)
      for (int col = 0; col < img->width; ++col) {
        const int px = gx + col, py = gy + row;
        // Text that runs over the edge of the image is cut pixel by pixel.
        if (px < 0 || py < 0 || px >= t.width || py >= t.height) continue;
        const int a =
            atlas.rgba[(static_cast<std::size_t>(img->y + row) * atlas.width + img->x + col) * 4 +
                       3];
        std::uint8_t* o = &t.rgba[(static_cast<std::size_t>(py) * t.width + px) * 4];
        // Mixes by the glyph's alpha: ink 60 over white 255 at alpha 128 gives (255 * 127 + 60 *
        // 128) / 255 = 157. The target's own alpha is left as it was.
        for (int k = 0; k < 3; ++k)
          o[k] = static_cast<std::uint8_t>((o[k] * (255 - a) + colour[k] * a) / 255);
      }
  }
}

}  // namespace

// Later drawing covers earlier drawing, so the order is bands, grid, axes, legend and then the
// series.
host::Texture difficultyChart(const std::vector<CurvePoint>& points, int width, int height) {
  host::Texture t;
  t.name = "difficulty";
  t.width = width;
  t.height = height;
  t.rgba.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 255);
  const ChartArea area = chartArea(width, height);
  // Paints a square of side 2r + 1 and clips it to the image, so callers need not check their
  // coordinates.
  auto dot = [&](int x, int y, const std::uint8_t* c, int r) {
    for (int dy = -r; dy <= r; ++dy)
      for (int dx = -r; dx <= r; ++dx) {
        const int px = x + dx, py = y + dy;
        if (px < 0 || py < 0 || px >= width || py >= height) continue;
        std::uint8_t* o = &t.rgba[(static_cast<std::size_t>(py) * static_cast<std::size_t>(width) +
                                   static_cast<std::size_t>(px)) *
                                  4];
        o[0] = c[0], o[1] = c[1], o[2] = c[2], o[3] = 255;
      }
  };
  auto plot = [&](int x, int y, const std::uint8_t* c) { dot(x, y, c, 1); };
  const std::uint8_t grid[3] = {225, 225, 225};
  const std::uint8_t ink[3] = {60, 60, 60};
  const std::size_t n = points.size();
  // Spreads the points over the full width of the plot. The max keeps a single point from dividing
  // by 0.
  const auto xOf = [&](std::size_t i) {
    return area.left +
           static_cast<int>(std::lround(static_cast<double>(i) * (area.right - area.left) /
                                        std::max<std::size_t>(1, n - 1)));
  };
  const auto yOf = [&](double v) {
    // Values over 12 are drawn along the top edge. In a plot 300 pixels high, 6 lies 150 pixels
    // above the bottom.
    v = std::clamp(v, 0.0, 12.0);
    return area.bottom - static_cast<int>(std::lround(v * (area.bottom - area.top) / 12.0));
  };
  host::FontSet fonts;
  fonts.loadSystemFonts();
  // Bands of 100 stages: every other one shaded, each named at the top of the plot.
  for (std::size_t b = 0; b * 100 < n; ++b) {
    // The last band may be short: with 250 stages the third one runs from index 200 to 249 and is
    // named 201–250.
    const int x0 = xOf(b * 100), x1 = xOf(std::min(n - 1, b * 100 + 99));
    if (b % 2 == 1)
      for (int y = area.top; y < area.bottom; ++y)
        for (int x = x0; x <= x1; ++x) dot(x, y, kChartBandShade, 0);
    const std::string label =
        std::to_string(b * 100 + 1) + "\u2013" + std::to_string(std::min(n, b * 100 + 100));
    chartText(t, fonts, label, (x0 + x1) / 2 - 22, area.top + 4, 12, ink);
  }
  // Grid lines every 50 stages and every 2 on the value scale, with their labels.
  for (std::size_t i = 49; i < n; i += 50) {
    for (int y = area.top; y <= area.bottom; y += 2) plot(xOf(i), y, grid);
    for (int y = area.bottom; y <= area.bottom + 5; ++y) dot(xOf(i), y, ink, 0);
    const std::string label = std::to_string(i + 1);
    chartText(t, fonts, label, xOf(i) - static_cast<int>(label.size()) * 4, area.bottom + 8, 14,
              ink);
  }
  for (int v = 0; v <= 12; v += 2) {
    if (v > 0)
      for (int x = area.left; x <= area.right; x += 2) plot(x, yOf(v), grid);
    for (int x = area.left - 5; x <= area.left; ++x) dot(x, yOf(v), ink, 0);
    chartText(t, fonts, std::to_string(v), area.left - 9, yOf(v) - 9, 14, ink, true);
  }
  // Axes.
  for (int x = area.left; x <= area.right; ++x) dot(x, area.bottom, ink, 0);
  for (int y = area.top; y <= area.bottom; ++y) dot(area.left, y, ink, 0);
  chartText(t, fonts, "stage", (area.left + area.right) / 2 - 20, area.bottom + 30, 16, ink);
  chartText(t, fonts, "putts, pieces", 4, area.top - 30, 14, ink);
  // Legend along the top.
  struct Entry {
    const char* name;
    const std::uint8_t* colour;
  };
  // A negative clear rate marks a stage without a measurement. One measured stage is enough to add
  // the two extra series and their legend entries.
  const bool measured = std::any_of(points.begin(), points.end(),
                                    [](const CurvePoint& p) { return p.clearRate >= 0; });
  std::vector<Entry> legend = {{"difficulty \u00d7 10", kChartDifficulty},
                               {"hazards", kChartHazards},
                               {"best putts", kChartBest},
                               {"putt limit", kChartLimit}};
  if (measured) {
    legend.push_back({"expected putts", kChartExpected});
    legend.push_back({"cleared \u00d7 10", kChartClear});
  }
  int lx = area.left + (measured ? 40 : 120);
  for (const Entry& e : legend) {
    for (int x = lx; x < lx + 24; ++x) dot(x, area.top - 22, e.colour, 2);
    chartText(t, fonts, e.name, lx + 30, area.top - 31, 14, ink);
    // Moves on by the colour sample, the name's width and a gap; without fonts a width of 80
    // stands in for the name.
    lx += 30 +
          static_cast<int>(fonts.empty() ? 80 : fonts.layout(e.name, host::TextStyle{14}).width) +
          28;
  }
  // Each series as a line between neighbouring stages.
  auto series = [&](auto value, const std::uint8_t* c, bool skipZero) {
    // Written as i + 1 < n because n is unsigned and n - 1 would wrap round for an empty list. A
    // single point draws nothing.
    for (std::size_t i = 0; i + 1 < n; ++i) {
      const double a = value(points[i]), b = value(points[i + 1]);
      // A missing value leaves a gap on both sides of its stage instead of pulling the line down
      // to the axis.
      if (skipZero && (a <= 0 || b <= 0)) continue;
      const int x0 = xOf(i), x1 = xOf(i + 1), y0 = yOf(a), y1 = yOf(b);
      // Taking the longer of the two distances as the step count leaves no holes in steep lines:
      // from (10, 100) to (12, 95) there are 5 steps, one for each row.
      const int steps = std::max({1, std::abs(x1 - x0), std::abs(y1 - y0)});
      for (int k = 0; k <= steps; ++k)
        plot(x0 + (x1 - x0) * k / steps, y0 + (y1 - y0) * k / steps, c);
    }
  };
  series([](const CurvePoint& p) { return p.difficulty * 10; }, kChartDifficulty, false);
  series([](const CurvePoint& p) { return static_cast<double>(p.hazards); }, kChartHazards, false);
  series([](const CurvePoint& p) { return static_cast<double>(p.puttLimit); }, kChartLimit, true);
  series([](const CurvePoint& p) { return static_cast<double>(p.bestPutts); }, kChartBest, true);
  if (measured) {
    // Clear rate 0 is a value (drawn on the axis), not a missing one.
    series([](const CurvePoint& p) { return p.clearRate < 0 ? -1.0 : 10 * p.clearRate + 1e-9; },
           kChartClear, true);
    series([](const CurvePoint& p) { return p.expectedPutts; }, kChartExpected, true);
  }
  return t;
}

}  // namespace skyputt::gen
