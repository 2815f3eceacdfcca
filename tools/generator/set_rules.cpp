/*
 * Measures a whole set of courses against fixed rules and formats the findings as text. Courses
 * are reduced to keys that stay equal when a course is shifted, turned or mirrored, and equal keys
 * are grouped to find repeats. Other rules count feature pieces, follow the stages on which kinds
 * appear, or compare floor heights along the route. Each rule yields one result with a verdict, a
 * measured summary and details, and course numbers in them are the index plus one.
 */
#include "tools/generator/set_rules.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <tuple>

#include "tools/generator/solver.h"

namespace skyputt::gen {

namespace {

// Side of a grid cell in world units; it must match the generator's spacing, where a cell's centre
// lies at 3x and 3z.
constexpr float kCell = 3;

// The eight turns and mirrorings of the plane, applied to (x, z).
template <typename T>
std::pair<T, T> orient(int t, T x, T z) {
  // Values 4 to 7 mirror x first, then t % 4 quarter turns follow, each taking (x, z) to (z, -x).
  // For t = 5, (2, 1) becomes (-2, 1) and then (1, 2).
  if (t >= 4) x = -x;
  for (int r = 0; r < t % 4; ++r) {
    const T nx = z, nz = -x;
    x = nx;
    z = nz;
  }
  return {x, z};
}

int cellOf(float v) {
  // Rounds to the nearest cell centre, so a piece set off-centre still counts for its cell: 4.4
  // gives cell 1, 4.6 gives cell 2.
  return static_cast<int>(std::lround(v / kCell));
}

// A mirror image exchanges the L and R bridge kinds, while a quarter turn keeps them. Callers
// therefore apply this only to the mirrored orientations, t >= 4.
BlockType mirrored(BlockType k) {
  switch (k) {
    case BlockType::Ob_LBridge:
      return BlockType::Ob_RBridge;
    case BlockType::Ob_RBridge:
      return BlockType::Ob_LBridge;
    case BlockType::Wall_LBridge:
      return BlockType::Wall_RBridge;
    case BlockType::Wall_RBridge:
      return BlockType::Wall_LBridge;
    default:
      return k;
  }
}

bool isWallKind(BlockType k) {
  switch (k) {
    case BlockType::Wall_0:
    case BlockType::Wall_1:
    case BlockType::Wall_2:
    case BlockType::Wall_3:
    case BlockType::Wall_4:
    case BlockType::Wall_Hill:
    case BlockType::Wall_LBridge:
    case BlockType::Wall_RBridge:
    case BlockType::Wall_Shadow:
      return true;
    default:
      return false;
  }
}

// Kinds the ball rolls on: their height is the floor's height in their cell.
bool isFloorKind(BlockType k) {
  // The range tests rely on the numeric order of the kind codes: whatever is numbered between the
  // two ends counts as floor, so renumbering or inserting kinds changes this answer.
  const int c = blockTypeCode(k);
  return isHoleKind(k) || k == BlockType::Curve_Type1 || k == BlockType::Curve_Type2 ||
         (c >= blockTypeCode(BlockType::Tile) && c <= blockTypeCode(BlockType::Tile_WQuad2)) ||
         k == BlockType::Ob_Valley || k == BlockType::Tile_Hill ||
         (c >= blockTypeCode(BlockType::Tile_Emboss1) &&
          c <= blockTypeCode(BlockType::Tile_Emboss3));
}

// Shows at most `most` numbers and marks the cut: 14 stages with the default limit print 12
// numbers and " ...".
std::string list(const std::vector<int>& stages, std::size_t most = 12) {
  std::string out;
  for (std::size_t i = 0; i < stages.size() && i < most; ++i)
    out += (i ? " " : "") + std::to_string(stages[i]);
  if (stages.size() > most) out += " ...";
  return out;
}

// Groups of courses with equal keys, in order of their first course (numbers from 1).
template <typename Key>
std::vector<std::vector<int>> groups(const std::vector<Key>& keys) {
  // Maps each key to its group's place in `out`. The map itself is ordered by key, so the separate
  // vector is what keeps groups in order of first appearance: keys B, A, B give {1, 3} and {2}.
  std::map<Key, std::size_t> index;
  std::vector<std::vector<int>> out;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    auto [it, fresh] = index.emplace(keys[i], out.size());
    if (fresh) out.emplace_back();
    out[it->second].push_back(static_cast<int>(i) + 1);
  }
  return out;
}

}  // namespace

// Picks one representative among the eight orientations of the occupied cells, so courses that
// differ only by position, turn or mirroring get the same outline. Kinds and heights are ignored,
// and pieces stacked in one cell count once. A course without placeable pieces gives an empty
// outline.
Outline canonicalOutline(const coursefile::CourseText& course) {
  std::set<std::pair<int, int>> cells;
  for (const auto& p : course.pieces)
    if (isPlaceableKind(p.kind)) cells.emplace(cellOf(p.position.x), cellOf(p.position.z));
  Outline best;
  for (int t = 0; t < 8; ++t) {
    Outline o;
    for (const auto& [x, z] : cells) o.push_back(orient(t, x, z));
    if (o.empty()) return o;
    int minX = o[0].first, minZ = o[0].second;
    for (const auto& [x, z] : o) minX = std::min(minX, x), minZ = std::min(minZ, z);
    // Moving the lowest corner to (0, 0) removes the course's position from the key. Cells (2, 5)
    // and (3, 5) become (0, 0) and (1, 0); a quarter turn gives (0, 0) and (0, 1), which sorts
    // lower and is preferred.
    for (auto& [x, z] : o) x -= minX, z -= minZ;
    std::sort(o.begin(), o.end());
    // The first orientation must be taken unconditionally, because no outline compares less than
    // the empty starting value.
    if (t == 0 || o < best) best = std::move(o);
  }
  return best;
}

// Works like canonicalOutline but keeps the kind and height of each piece, and keeps stacked
// pieces as separate rows. Heights are not shifted, so the same layout raised as a whole gives a
// different key. A piece of kind k in cell (1, 0) at height 0.5 is written "k,1,5,0;".
std::string canonicalPieces(const coursefile::CourseText& course) {
  using Row = std::array<long, 4>;  // kind, cell x, height in tenths, cell z
  std::vector<Row> best;
  for (int t = 0; t < 8; ++t) {
    std::vector<Row> rows;
    for (const auto& p : course.pieces) {
      if (isWallKind(p.kind)) continue;  // walls follow from the floor
      const auto [x, z] = orient(t, cellOf(p.position.x), cellOf(p.position.z));
      rows.push_back({blockTypeCode(t >= 4 ? mirrored(p.kind) : p.kind), x,
                      std::lround(static_cast<double>(p.position.y) * 10), z});
    }
    // A course holding nothing but walls has no rows to normalise and ends with an empty key.
    if (rows.empty()) break;
    long minX = rows[0][1], minZ = rows[0][3];
    for (const Row& r : rows) minX = std::min(minX, r[1]), minZ = std::min(minZ, r[3]);
    for (Row& r : rows) r[1] -= minX, r[3] -= minZ;
    // Sorting makes the key independent of the order in which the course lists its pieces.
    std::sort(rows.begin(), rows.end());
    if (t == 0 || rows < best) best = std::move(rows);
  }
  std::string out;
  for (const Row& r : best)
    out += std::to_string(r[0]) + "," + std::to_string(r[1]) + "," + std::to_string(r[2]) + "," +
           std::to_string(r[3]) + ";";
  return out;
}

bool isPlaceableKind(BlockType kind) {
  return isBlockTypeCode(blockTypeCode(kind)) && !isWriterSkippedKind(kind);
}

// Works by exclusion: what is left after walls, holes, plain tiles, curves and Tile_Hill_Collision
// is a feature. A newly added placeable kind therefore counts as a feature until it is excluded
// here.
bool isFeatureKind(BlockType kind) {
  if (!isPlaceableKind(kind) || isWallKind(kind) || isHoleKind(kind)) return false;
  return kind != BlockType::Tile && kind != BlockType::Curve_Type1 &&
         kind != BlockType::Curve_Type2 && kind != BlockType::Tile_Hill_Collision;
}

int featureCount(const coursefile::CourseText& course) {
  int n = 0;
  for (const auto& p : course.pieces) n += isFeatureKind(p.kind) ? 1 : 0;
  return n;
}

// Thresholds are tested from the highest down, so the first match is the largest minimum that
// applies: stage 249 needs 2, stage 250 needs 3. The rule's wording in checkSetRules repeats these
// numbers and has to change with them.
int featureMinimum(int stage) {
  if (stage >= 400) return 4;
  if (stage >= 250) return 3;
  if (stage >= 100) return 2;
  if (stage >= 8) return 1;
  return 0;
}

// Reduces the floor to one height per cell, then looks for a noticeable height difference and for
// a step down towards the hole. Without floor pieces both answers keep their defaults.
HeightProfile heightProfile(const coursefile::CourseText& course) {
  std::map<std::pair<int, int>, float> floor;  // lowest floor piece of each cell
  for (const auto& p : course.pieces) {
    if (!isFloorKind(p.kind)) continue;
    const std::pair<int, int> c{cellOf(p.position.x), cellOf(p.position.z)};
    auto [it, fresh] = floor.emplace(c, p.position.y);
    if (!fresh) it->second = std::min(it->second, p.position.y);
  }
  HeightProfile h;
  if (floor.empty()) return h;
  const auto [lo, hi] = std::minmax_element(floor.begin(), floor.end(),
                                            [](auto& a, auto& b) { return a.second < b.second; });
  // If the whole floor spans no more than 0.25, no pair of neighbours can differ by more, so
  // returning early loses nothing and spares building the route field.
  h.changes = hi->second - lo->second > 0.25f;
  if (!h.changes) return h;
  const RouteField field(course);
  auto centre = [](const std::pair<int, int>& c, float y) {
    return host::Vec3(kCell * static_cast<float>(c.first), y, kCell * static_cast<float>(c.second));
  };
  for (const auto& [c, y] : floor)
    for (const auto& d : {std::pair{1, 0}, std::pair{0, 1}, std::pair{-1, 0}, std::pair{0, -1}}) {
      const std::pair<int, int> n{c.first + d.first, c.second + d.second};
      const auto it = floor.find(n);
      // Each neighbouring pair is met from both sides, and only the visit from the higher cell
      // gets past this test. Cells count as neighbours when they share an edge, so a drop across a
      // gap or a diagonal is not seen.
      if (it == floor.end() || !(y - it->second > 0.25f)) continue;
      // The lower neighbour lies nearer the hole: the route goes down here.
      if (field.distance(centre(n, it->second + 0.1f)) < field.distance(centre(c, y + 0.1f)))
        h.descends = true;
    }
  return h;
}

// Returns the results in a fixed order, met or not. The blocks keep their keys and counters to
// themselves, but the tallies of kinds between them serve two rules.
std::vector<RuleResult> checkSetRules(const SetCourses& set) {
  std::vector<RuleResult> out;
  const int stages = static_cast<int>(set.stages.size());

  {
    std::vector<Outline> keys;
    for (const auto& c : set.stages) keys.push_back(canonicalOutline(c));
    const auto g = groups(keys);
    RuleResult r{"stage outlines (turned and mirrored alike): at most 2 stages each", "", true, {}};
    std::size_t largest = 0;
    int over = 0;
    for (const auto& s : g) {
      largest = std::max(largest, s.size());
      if (s.size() > 2) {
        ++over;
        r.details.push_back(std::to_string(s.size()) + " stages: " + list(s));
      }
    }
    // Puts the largest groups first. The sort reads the group size back from the start of each
    // text, so the details must go on beginning with that number.
    std::sort(r.details.begin(), r.details.end(), [](const std::string& a, const std::string& b) {
      return std::stoi(a) > std::stoi(b);
    });
    r.met = over == 0;
    r.measured = std::to_string(g.size()) + " outlines for " + std::to_string(stages) +
                 " stages, largest group " + std::to_string(largest) + ", " + std::to_string(over) +
                 " groups over 2";
    out.push_back(std::move(r));
  }
  {
    std::vector<std::string> keys;
    for (const auto& c : set.stages) keys.push_back(canonicalPieces(c));
    RuleResult r{"no two stages with the same pieces in the same places", "", true, {}};
    int repeated = 0;
    for (const auto& s : groups(keys))
      if (s.size() > 1) {
        // Counts all the members of a group, so three identical stages add 3 rather than 2.
        repeated += static_cast<int>(s.size());
        r.details.push_back("the same: " + list(s));
      }
    r.met = repeated == 0;
    r.measured = std::to_string(repeated) + " stages share their pieces with another";
    out.push_back(std::move(r));
  }
  {
    RuleResult r{
        "feature pieces: 1 from stage 8, 2 from 100, 3 from 250, 4 from 400", "", true, {}};
    int short_ = 0;
    for (int n = 1; n <= stages; ++n) {
      const int have = featureCount(set.stages[static_cast<std::size_t>(n - 1)]);
      if (have < featureMinimum(n)) {
        ++short_;
        r.details.push_back("stage " + std::to_string(n) + ": " + std::to_string(have) + " of " +
                            std::to_string(featureMinimum(n)));
      }
    }
    r.met = short_ == 0;
    r.measured = std::to_string(short_) + " stages short";
    out.push_back(std::move(r));
  }
  // Both arrays are indexed by kind code: the first stage showing the kind, and the number of
  // stages showing it. Kinds are gathered in a set per stage, so ten pieces of one kind on a stage
  // add one use.
  std::array<int, kBlockTypeCount> first{}, uses{};
  for (int n = 1; n <= stages; ++n) {
    std::set<int> kinds;
    for (const auto& p : set.stages[static_cast<std::size_t>(n - 1)].pieces)
      kinds.insert(blockTypeCode(p.kind));
    for (int k : kinds) {
      // A code outside the known range would index past the arrays.
      if (!isBlockTypeCode(k)) continue;
      // Zero uses marks the first sighting, so this test has to come before the increment. Stages
      // are visited in ascending order, which makes the recorded one the earliest.
      if (!uses[static_cast<std::size_t>(k)]) first[static_cast<std::size_t>(k)] = n;
      ++uses[static_cast<std::size_t>(k)];
    }
  }
  int placeable = 0;
  {
    RuleResult r{"every placeable kind in at least 5 stages", "", true, {}};
    int enough = 0;
    for (int k = 0; k < kBlockTypeCount; ++k) {
      const auto kind = static_cast<BlockType>(k);
      if (!isPlaceableKind(kind)) continue;
      ++placeable;
      if (uses[static_cast<std::size_t>(k)] >= 5)
        ++enough;
      else
        r.details.push_back(std::string(blockTypeName(kind)) + ": " +
                            std::to_string(uses[static_cast<std::size_t>(k)]) + " stages");
    }
    r.met = enough == placeable;
    r.measured = std::to_string(enough) + " of " + std::to_string(placeable) + " kinds";
    out.push_back(std::move(r));
  }
  {
    // New kinds keep arriving up to about stage 450: the last first appearance lies between 350
    // and 460, and no 100 stages before it bring nothing new.
    RuleResult r{
        "new kinds arrive until about stage 450, never 100 stages without one", "", true, {}};
    std::vector<std::pair<int, int>> intro;  // stage, kind
    for (int k = 0; k < kBlockTypeCount; ++k)
      if (uses[static_cast<std::size_t>(k)])
        intro.emplace_back(first[static_cast<std::size_t>(k)], k);
    std::sort(intro.begin(), intro.end());
    // Stretches are measured from stage 1. First appearances on stages 1, 40 and 130 give
    // stretches of 0, 39 and 90, so the widest is 90, from stage 40. Kinds arriving on the same
    // stage add a stretch of 0.
    int last = intro.empty() ? 0 : intro.back().first, widest = 0, widestFrom = 1, prev = 1;
    for (const auto& [stage, kind] : intro) {
      if (stage - prev > widest) widest = stage - prev, widestFrom = prev;
      prev = stage;
    }
    // The widest stretch ends at the last arrival; stages after it are limited only by the 350 to
    // 460 window.
    r.met = last >= 350 && last <= 460 && widest <= 100;
    r.measured = "last new kind on stage " + std::to_string(last) + ", widest stretch " +
                 std::to_string(widest) + " (from stage " + std::to_string(widestFrom) + ")";
    std::string line;
    for (const auto& [stage, kind] : intro) {
      line += (line.empty() ? "" : ", ") +
              std::string(blockTypeName(static_cast<BlockType>(kind))) + " " +
              std::to_string(stage);
      // Packs several kinds into a detail line and starts a new one once the text has passed 80
      // characters.
      if (line.size() > 80) r.details.push_back(line), line.clear();
    }
    if (!line.empty()) r.details.push_back(line);
    out.push_back(std::move(r));
  }
  {
    RuleResult r{
        "height changes, descents included, in a quarter of the stages from 200", "", true, {}};
    int changes = 0, descents = 0, counted = 0;
    for (int n = 200; n <= stages; ++n) {
      ++counted;
      const HeightProfile h = heightProfile(set.stages[static_cast<std::size_t>(n - 1)]);
      changes += h.changes ? 1 : 0;
      descents += h.descends ? 1 : 0;
    }
    // Multiplying by 4 avoids rounding: of 301 counted stages 75 are too few (300 < 301) and 76
    // suffice. A set with fewer than 200 stages has nothing to count and does not meet the rule.
    r.met = counted > 0 && changes * 4 >= counted && descents > 0;
    r.measured = std::to_string(changes) + " of " + std::to_string(counted) + " change height, " +
                 std::to_string(descents) + " go down";
    out.push_back(std::move(r));
  }
  {
    std::vector<Outline> keys;
    for (const auto& c : set.bonus) keys.push_back(canonicalOutline(c));
    const auto g = groups(keys);
    // The threshold is a fixed 12, whatever the number of bonus courses in the set.
    RuleResult r{"bonus courses: at least 12 outlines of 15", "", g.size() >= 12, {}};
    r.measured = std::to_string(g.size()) + " outlines for " + std::to_string(set.bonus.size());
    for (const auto& s : g)
      if (s.size() > 1) r.details.push_back("one outline: " + list(s));
    out.push_back(std::move(r));
  }
  {
    RuleResult r{"bonus courses: at most 5 sunk by a straight putt", "", false, {}};
    // The played results must match the bonus courses one to one. Otherwise the rule stays unmet,
    // as initialised, and says so instead of judging partial data.
    if (set.bonusStraight.size() != set.bonus.size()) {
      r.measured = "not played";
    } else {
      std::vector<int> straight;
      for (std::size_t i = 0; i < set.bonusStraight.size(); ++i)
        if (set.bonusStraight[i]) straight.push_back(static_cast<int>(i) + 1);
      r.met = straight.size() <= 5;
      r.measured = std::to_string(straight.size()) + " of " + std::to_string(set.bonus.size());
      if (!straight.empty()) r.details.push_back("straight: " + list(straight, 20));
    }
    out.push_back(std::move(r));
  }
  {
    std::vector<Outline> keys;
    for (const auto& c : set.races) keys.push_back(canonicalOutline(c));
    const auto g = groups(keys);
    // Both conditions are needed: 21 races with 20 outlines reach the count but still contain a
    // repeat.
    RuleResult r{
        "race courses: 20 distinct", "", g.size() >= 20 && g.size() == set.races.size(), {}};
    r.measured = std::to_string(g.size()) + " outlines for " + std::to_string(set.races.size());
    for (const auto& s : g)
      if (s.size() > 1) r.details.push_back("one outline: " + list(s));
    out.push_back(std::move(r));
  }
  return out;
}

// Pads each rule to the longest one plus two blanks so the measured texts line up; the two verdict
// words are equally wide for the same reason. With detailLines 3, five details print as three
// lines and "... 2 more".
std::string formatRules(const std::vector<RuleResult>& results, int detailLines) {
  std::size_t width = 0;
  for (const auto& r : results) width = std::max(width, r.rule.size());
  std::string out;
  for (const auto& r : results) {
    out += std::string(r.met ? "met     " : "NOT MET ") + r.rule +
           std::string(width - r.rule.size() + 2, ' ') + r.measured + "\n";
    for (int i = 0; i < detailLines && i < static_cast<int>(r.details.size()); ++i)
      out += "          " + r.details[static_cast<std::size_t>(i)] + "\n";
    if (static_cast<int>(r.details.size()) > detailLines)
      out += "          ... " +
             std::to_string(r.details.size() - static_cast<std::size_t>(detailLines)) + " more\n";
  }
  return out;
}

}  // namespace skyputt::gen
