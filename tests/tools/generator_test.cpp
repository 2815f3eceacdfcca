#include "tools/generator/generator.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "course/map_tools.h"
#include "host/engine.h"
#include "host/math.h"
#include "physics/piece_kit.h"
#include "tools/generator/solver.h"

using namespace skyputt;
using gen::GenParams;
using host::Vec3;

namespace {

// Every family at a spread of difficulties and seeds.
std::vector<GenParams> sweep() {
  std::vector<GenParams> v;
  for (int family = 0; family < 3; ++family)
    for (int d = 0; d <= 10; ++d)
      for (std::uint64_t seed : {1ull, 2ull, 77ull, 123456789ull})
        v.push_back({family, 1 + d * 7 + static_cast<int>(seed % 5), seed, d / 10.0});
  return v;
}

// Second-layout stages over the whole run of stage numbers, at the difficulty each has in the
// set.
std::vector<GenParams> sweep2() {
  std::vector<GenParams> v;
  for (int n = 1; n <= 600; n += 13)
    for (std::uint64_t seed : {1ull, 77ull, 20261223ull}) {
      const double t = (n - 1) / 599.0;
      v.push_back(
          {0, n, seed, std::min(1.0, 0.02 + 0.9 * t * (2 - t) + (n % 10 == 0 ? 0.12 : 0)), 2});
    }
  for (int family : {1, 2})
    for (int n = 1; n <= 15; n += 2) v.push_back({family, n, 20261223, n / 15.0, 2});
  return v;
}

std::string label(const GenParams& p) {
  return "family " + std::to_string(p.family) + " course " + std::to_string(p.course) + " seed " +
         std::to_string(p.seed) + " difficulty " + std::to_string(p.difficulty) + " layout " +
         std::to_string(p.layout);
}

const gen::LayoutCell* cellAt(const gen::Layout& l, int x, int z) {
  for (const auto& c : l.cells)
    if (c.x == x && c.z == z) return &c;
  return nullptr;
}

int gridIndex(float v) {
  return static_cast<int>(std::lround(v / 3));
}

}  // namespace

TEST(GeneratorTest, SameArgumentsGiveTheSameBytesAndOtherSeedsOtherCourses) {
  for (int family = 0; family < 3; ++family)
    for (double d : {0.0, 0.4, 1.0}) {
      const GenParams p{family, 17, 42, d};
      SCOPED_TRACE(label(p));
      const auto a = gen::generateBytes(p);
      EXPECT_EQ(a, gen::generateBytes(p));
      GenParams q = p;
      q.seed = 43;
      GenParams r = p;
      r.course = 18;
      // Bonus greens at difficulty 0 may coincide; the stage and race lanes differ.
      if (family != 2 || d > 0) {
        EXPECT_NE(a, gen::generateBytes(q));
        EXPECT_NE(a, gen::generateBytes(r));
      }
    }
}

TEST(GeneratorTest, RefusesParametersOutOfRange) {
  EXPECT_EQ(gen::checkParams({0, 1, 1, 0.5}), "");
  EXPECT_NE(gen::checkParams({3, 1, 1, 0.5}), "");
  EXPECT_NE(gen::checkParams({-1, 1, 1, 0.5}), "");
  EXPECT_NE(gen::checkParams({0, 0, 1, 0.5}), "");
  EXPECT_NE(gen::checkParams({0, 1, 1, 1.01}), "");
  EXPECT_NE(gen::checkParams({0, 1, 1, -0.1}), "");
  EXPECT_NE(gen::checkParams({0, 1, 1, std::nan("")}), "");
}

// Every generated course reads back, has one hole reachable from the start over the floor,
// fits a phone screen, and no wall stands across the route.
TEST(GeneratorTest, EveryCourseHasAHoleARouteAndWallsOnlyOnClosedSides) {
  std::vector<GenParams> all = sweep();
  for (const GenParams& p : sweep2()) all.push_back(p);
  for (const GenParams& p : all) {
    SCOPED_TRACE(label(p));
    const gen::Layout l = gen::generate(p);
    const auto parsed = coursefile::parseCourseText(gen::generateText(p));
    ASSERT_FALSE(parsed.fault) << parsed.fault->describe();
    ASSERT_EQ(parsed.course.pieces.size(), l.course.pieces.size());

    int holes = 0;
    for (const auto& piece : parsed.course.pieces) holes += isHoleKind(piece.kind) ? 1 : 0;
    EXPECT_EQ(holes, 1);
    const gen::RouteField field(parsed.course);
    ASSERT_TRUE(field.hasHole());
    EXPECT_TRUE(std::isfinite(field.distance(parsed.course.start)));
    EXPECT_FLOAT_EQ(parsed.course.start.y, l.cells[0].height + 3);

    EXPECT_LE(l.maxX - l.minX, gen::kMaxWidth);
    EXPECT_LE(l.maxZ - l.minZ, gen::kMaxLength);

    // Sand stops a ball within a unit or two: on a stage lane it never covers the whole width,
    // so a path a ball wide (at 0.9 from the middle on one side) stays clear of it; on a wide
    // row some cell of the row keeps such a path.
    if (p.family == 0)
      for (const auto& piece : l.course.pieces) {
        if (!isDustKind(piece.kind)) continue;
        const float half = 1.5f * static_cast<float>(blockTypeCode(piece.kind) -
                                                     blockTypeCode(BlockType::Range_Bunker1) + 1);
        const auto q = host::eulerToQuat(piece.rotation);
        const Vec3 across = host::rotate(q, Vec3(1, 0, 0));
        const Vec3 cell(3.0f * static_cast<float>(gridIndex(piece.position.x)), 0,
                        3.0f * static_cast<float>(gridIndex(piece.position.z)));
        auto sandy = [&](const Vec3& p) {
          const Vec3 d = host::rotate(glm::inverse(q), p - piece.position);
          return std::fabs(d.x) < half * piece.scale.x && std::fabs(d.z) < half * piece.scale.z;
        };
        const gen::LayoutCell* own =
            cellAt(l, gridIndex(piece.position.x), gridIndex(piece.position.z));
        ASSERT_TRUE(own) << "sand off the course";
        bool clear = false;
        for (const auto& c : l.cells) {
          if (c.route != own->route) continue;
          const Vec3 centre(3.0f * static_cast<float>(c.x), 0, 3.0f * static_cast<float>(c.z));
          clear = clear || !sandy(centre + across * 0.9f) || !sandy(centre - across * 0.9f);
        }
        EXPECT_TRUE(clear) << "sand across the lane at " << own->x << "," << own->z;
      }

    // Moving pieces are few: one per stage course, two on the hardest.
    if (p.family == 0) {
      int moving = 0;
      for (const auto& piece : l.course.pieces) moving += isMovingKind(piece.kind) ? 1 : 0;
      EXPECT_LE(moving, p.difficulty >= 0.9 ? 2 : 1);
    }

    // The sides of its cell each wall kind closes, in the piece's own frame.
    const std::map<BlockType, std::vector<Vec3>> closes = {
        {BlockType::Wall_1, {Vec3(-1, 0, 0)}},
        {BlockType::Wall_2, {Vec3(0, 0, -1)}},
        {BlockType::Wall_3, {Vec3(0, 0, -1)}},
        {BlockType::Wall_0, {Vec3(-1, 0, 0), Vec3(0, 0, -1)}},
    };
    for (const auto& piece : l.course.pieces) {
      const auto it = closes.find(piece.kind);
      if (it == closes.end()) continue;
      for (const Vec3& side : it->second) {
        const Vec3 out = host::rotate(host::eulerToQuat(piece.rotation), side);
        const int x = gridIndex(piece.position.x), z = gridIndex(piece.position.z);
        const gen::LayoutCell* self = cellAt(l, x, z);
        ASSERT_TRUE(self) << "wall off the course";
        const gen::LayoutCell* beyond = cellAt(l, x + static_cast<int>(std::lround(out.x)),
                                               z + static_cast<int>(std::lround(out.z)));
        EXPECT_TRUE(!beyond || std::abs(beyond->route - self->route) > 1)
            << blockTypeName(piece.kind) << " between connected cells at " << x << "," << z;
      }
    }
  }
}

TEST(GeneratorTest, RaceLanesAreTwoCellsWideAndBonusHolesSitInAGreen) {
  for (const GenParams& p : sweep()) {
    if (p.family == 0) continue;
    SCOPED_TRACE(label(p));
    const gen::Layout l = gen::generate(p);
    if (p.family == 1) {
      // Each stretch of the route is a 2 x 2 block: 6 units across, room for two balls 1.3 apart.
      std::map<int, int> perBlock;
      for (const auto& c : l.cells) ++perBlock[c.route];
      for (const auto& [block, n] : perBlock) EXPECT_EQ(n, 4) << "block " << block;
    } else {
      // The rings reach 8 units out: the hole has floor all around it, and the straight line
      // from the start to the hole stays on the floor.
      const auto& h = l.cells[static_cast<std::size_t>(l.holeCell)];
      for (int dx = -2; dx <= 2; ++dx)
        for (int dz = -2; dz <= 2; ++dz) EXPECT_TRUE(cellAt(l, h.x + dx, h.z + dz));
      for (int z = 0; z <= h.z; ++z) EXPECT_TRUE(cellAt(l, 0, z));
      for (const auto& piece : l.course.pieces)
        if (piece.kind == BlockType::Ob_Circle1 || isDustKind(piece.kind)) {
          EXPECT_GE(std::fabs(piece.position.x), 3.0f) << blockTypeName(piece.kind);
        }
    }
  }
}

TEST(GeneratorTest, DifficultyBringsInMoreKindsAndMoreHazards) {
  std::set<BlockType> gentle, all;
  int featuresLow = 0, featuresHigh = 0;
  const std::set<BlockType> plain = {BlockType::Tile,   BlockType::Hole,   BlockType::Wall_0,
                                     BlockType::Wall_1, BlockType::Wall_2, BlockType::Wall_3};
  // A wider sweep than the others: rare kinds need many courses to show up.
  std::vector<GenParams> many;
  for (int family = 0; family < 3; ++family)
    for (int d = 0; d <= 20; ++d)
      for (std::uint64_t seed = 1; seed <= 12; ++seed)
        many.push_back({family, 1 + d + static_cast<int>(seed), seed, d / 20.0});
  for (const GenParams& p : many) {
    const gen::Layout l = gen::generate(p);
    for (const auto& piece : l.course.pieces) {
      all.insert(piece.kind);
      if (p.difficulty == 0) gentle.insert(piece.kind);
      if (!plain.count(piece.kind)) {
        if (p.difficulty <= 0.2) ++featuresLow;
        if (p.difficulty >= 0.8) ++featuresHigh;
      }
    }
  }
  EXPECT_EQ(gentle, plain);
  EXPECT_GT(featuresHigh, 3 * featuresLow);
  // Nearly every kind shows up: not the three the writer leaves out, nor the half wall.
  EXPECT_GE(all.size(), 48u);
  for (BlockType k : {BlockType::MObject_Air, BlockType::Wall_0, BlockType::Wall_3,
                      BlockType::Tile_Hill, BlockType::Tile_Hill_Collision, BlockType::Wall_Hill,
                      BlockType::Ob_Bridge, BlockType::MObject_Spin, BlockType::Range_Ice3,
                      BlockType::Range_Bunker2, BlockType::Ob_LBridge})
    EXPECT_TRUE(all.count(k)) << blockTypeName(k);
}

// Generated courses build through the course loader: every record becomes a piece and the
// loader finds the hole and the start.
TEST(GeneratorTest, GeneratedCoursesLoadThroughMapTools) {
  host::Engine engine;
  registerPieceKit(engine);
  host::GameObject::create("StageParent");
  auto* tools = host::GameObject::create("MapTools")->addComponent<MapTools>();
  tools->_groundProbe = nullptr;
  for (const GenParams& p : sweep()) {
    if (p.seed != 1 && p.seed != 77) continue;
    SCOPED_TRACE(label(p));
    tools->removeStage();
    const auto parsed = coursefile::parseCourseText(gen::generateText(p));
    const CourseLoadReport r = tools->loadText("generated", gen::generateText(p));
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.pieces.size(), parsed.course.pieces.size());
    ASSERT_TRUE(tools->_hole);
    bool holeBuilt = false;
    for (const auto& b : r.pieces)
      if (b.object == tools->_hole.get()) holeBuilt = isHoleKind(b.record.kind);
    EXPECT_TRUE(holeBuilt);
    EXPECT_EQ(tools->_startPosition, parsed.course.start);
    EXPECT_LE(tools->_maxStageZoneX - tools->_minStageZoneX, gen::kMaxWidth);
  }
}

// The second layout's shapes: routes that turn every way, south too; wide rows and greens;
// forks round an island; climbs and descents over more than one level; longer routes late.
TEST(GeneratorTest, SecondLayoutTurnsEveryWayWithWideRowsForksGreensAndLevels) {
  int south = 0, wideRows = 0, forks = 0, greens = 0, descents = 0, severalLevels = 0;
  double cellsEarly = 0, cellsLate = 0;
  int early = 0, late = 0;
  for (const GenParams& p : sweep2()) {
    if (p.family != 0) continue;
    SCOPED_TRACE(label(p));
    const gen::Layout l = gen::generate(p);
    std::map<int, std::vector<const gen::LayoutCell*>> rows;
    for (const auto& c : l.cells) rows[c.route].push_back(&c);
    // Route order: a step to a lower z is a step south.
    for (std::size_t i = 1; i < l.cells.size(); ++i)
      if (l.cells[i].route == l.cells[i - 1].route + 1 && l.cells[i].z < l.cells[i - 1].z) {
        ++south;
        break;
      }
    bool wide = false, fork = false, green = false;
    for (const auto& [route, cells] : rows) {
      if (cells.size() == 2 || cells.size() == 3) wide = true;
      if (cells.size() == 2 &&
          std::abs(cells[0]->x - cells[1]->x) + std::abs(cells[0]->z - cells[1]->z) == 2)
        fork = true;  // the two sides of an island
      if (cells.size() >= 4) green = true;
    }
    wideRows += wide, forks += fork, greens += green;
    float lo = 1e9f, hi = -1e9f;
    for (const auto& c : l.cells) lo = std::min(lo, c.height), hi = std::max(hi, c.height);
    severalLevels += hi - lo >= 2 ? 1 : 0;
    for (std::size_t i = 1; i < l.cells.size(); ++i)
      if (l.cells[i].route == l.cells[i - 1].route + 1 &&
          l.cells[i].height < l.cells[i - 1].height - 0.5f) {
        ++descents;
        break;
      }
    if (p.course <= 100) cellsEarly += static_cast<double>(l.cells.size()), ++early;
    if (p.course > 500) cellsLate += static_cast<double>(l.cells.size()), ++late;
  }
  EXPECT_GT(south, 10);
  EXPECT_GT(wideRows, 20);
  EXPECT_GT(forks, 3);
  EXPECT_GT(greens, 10);
  EXPECT_GT(descents, 5);
  EXPECT_GT(severalLevels, 3);
  EXPECT_GT(cellsLate / late, 1.5 * cellsEarly / early);
}
