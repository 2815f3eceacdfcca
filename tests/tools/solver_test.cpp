#include "tools/generator/solver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "tools/generator/generator.h"

using namespace skyputt;
using namespace skyputt::gen;
using host::Vec3;

namespace {

coursefile::PieceRecord at(BlockType kind, int x, int z) {
  coursefile::PieceRecord r;
  r.kind = kind;
  r.position = Vec3(3.0f * static_cast<float>(x), 0, 3.0f * static_cast<float>(z));
  return r;
}

// Floor cells given as grid indices, the hole on the last one, the start on the first.
coursefile::CourseText course(const std::vector<std::pair<int, int>>& cells) {
  coursefile::CourseText c;
  c.mapWord = "BASIC";
  c.start = Vec3(3.0f * static_cast<float>(cells.front().first), 3,
                 3.0f * static_cast<float>(cells.front().second));
  for (std::size_t i = 0; i + 1 < cells.size(); ++i)
    c.pieces.push_back(at(BlockType::Tile, cells[i].first, cells[i].second));
  c.pieces.push_back(at(BlockType::Hole, cells.back().first, cells.back().second));
  return c;
}

// Five cells straight north: 12 units from the start to the hole.
coursefile::CourseText straightLane() {
  return course({{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}});
}

// Five cells north, then five east: about 28 units along the lane, more than one putt of the
// flat model rolls (14 * 14 / (2 * 4) = 24.5), so the best line takes two putts.
coursefile::CourseText bend() {
  std::vector<std::pair<int, int>> cells;
  for (int z = 0; z <= 4; ++z) cells.push_back({0, z});
  for (int x = 1; x <= 5; ++x) cells.push_back({x, 4});
  return course(cells);
}

SimFactory flat(const coursefile::CourseText& c) {
  return [c] { return std::make_unique<FlatSim>(c); };
}

SolveConfig quick(int threads = 2) {
  SolveConfig cfg;
  cfg.threads = threads;
  cfg.budgetSeconds = 0;
  cfg.maxSamples = 200000;
  return cfg;
}

}  // namespace

TEST(FlatSimTest, RollsStraightBouncesOffEdgesAndDropsWhenSlow) {
  FlatSim sim(straightLane());
  EXPECT_TRUE(sim.run({{0, 76}}).holed);  // arrives at 12 units slowly enough
  FlatSim dead(straightLane());
  dead.restitution = 0;  // no bounce: a ball too fast for the hole stops at the far wall
  const SimOutcome fast = dead.run({{0, 100}});
  EXPECT_FALSE(fast.holed);
  EXPECT_NEAR(fast.rest.z, 13.5f - 0.525f, 0.2f);
  const SimOutcome shortPutt = sim.run({{0, 30}});
  EXPECT_FALSE(shortPutt.holed);
  EXPECT_NEAR(shortPutt.rest.z, (4.2f * 4.2f) / 8, 0.1f);
  // Straight into the side: the ball stays on the lane.
  const SimOutcome side = sim.run({{90, 100}});
  EXPECT_LE(std::fabs(side.rest.x), 1.5f);
  EXPECT_TRUE(sim.run({{0, 30}, {0, 70}}).holed || sim.run({{0, 30}, {0, 66}}).holed);
}

TEST(SolverTest, FindsTheOnePuttLineOnAStraightLane) {
  const auto c = straightLane();
  const RouteField field(c);
  const SolveResult r = solve(flat(c), field, quick());
  ASSERT_TRUE(r.putts);
  EXPECT_EQ(*r.putts, 1);
  ASSERT_EQ(r.line.size(), 1u);
  EXPECT_NEAR(r.line[0].yaw, 0, 3);
  FlatSim check(c);
  EXPECT_TRUE(check.run(r.line).holed);
  EXPECT_GT(r.forgiveness, 0);
  EXPECT_LE(r.forgiveness, 1);
  EXPECT_GT(r.samples, 0);
}

TEST(SolverTest, FindsATwoPuttLineAroundABend) {
  const auto c = bend();
  const RouteField field(c);
  const SolveResult r = solve(flat(c), field, quick());
  ASSERT_TRUE(r.putts);
  EXPECT_EQ(*r.putts, 2);
  ASSERT_EQ(r.line.size(), 2u);
  FlatSim check(c);
  const SimOutcome o = check.run(r.line);
  EXPECT_TRUE(o.holed);
  EXPECT_EQ(o.holedAfter, 2);
  EXPECT_GT(r.forgiveness, 0);
}

TEST(SolverTest, SameLineWhateverTheNumberOfThreads) {
  const auto c = bend();
  const RouteField field(c);
  const SolveResult one = solve(flat(c), field, quick(1));
  const SolveResult three = solve(flat(c), field, quick(3));
  EXPECT_EQ(one.line, three.line);
  EXPECT_EQ(one.samples, three.samples);
  EXPECT_DOUBLE_EQ(one.forgiveness, three.forgiveness);
  EXPECT_EQ(three.threads, 3);
}

TEST(SolverTest, ReportsAnUnreachableHoleAsUnsolvedWithinItsBudget) {
  struct Case {
    const char* name;
    coursefile::CourseText course;
    std::int64_t maxSamples;
    int maxPutts;
    bool budgetEnds;
  };
  // A hole on an island of its own; and a lane of 180 units, more than six putts of the flat
  // model roll, where the sample budget ends the search.
  std::vector<std::pair<int, int>> longLane;
  for (int z = 0; z <= 30; ++z) longLane.push_back({0, z});
  for (int x = 1; x <= 30; ++x) longLane.push_back({x, 30});
  const Case cases[] = {
      {"island", course({{0, 0}, {0, 1}, {0, 2}, {0, 4}}), 50000, 4, false},
      {"budget", course(longLane), 1500, 6, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    SolveConfig cfg = quick();
    cfg.maxSamples = k.maxSamples;
    cfg.maxPutts = k.maxPutts;
    const RouteField field(k.course);
    const SolveResult r = solve(flat(k.course), field, cfg);
    EXPECT_FALSE(r.putts);
    EXPECT_TRUE(r.line.empty());
    EXPECT_LE(r.samples, k.maxSamples);
    EXPECT_EQ(r.budgetHit, k.budgetEnds);
    const auto j = nlohmann::json::parse(resultJson(r));
    EXPECT_TRUE(j["putts"].is_null());
    EXPECT_EQ(j["line"], nlohmann::json::array());
  }
}

TEST(SolverTest, StopsAtTheTimeBudget) {
  // A sim that never holes and takes a while per run: the search must end near its budget.
  struct Slow : PuttSim {
    SimOutcome run(const std::vector<Putt>&) override {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      SimOutcome o;
      o.rest = Vec3(0, 0, 3);
      return o;
    }
  };
  const auto c = straightLane();
  SolveConfig cfg;
  cfg.threads = 2;
  cfg.budgetSeconds = 0.3;
  const SolveResult r = solve([] { return std::make_unique<Slow>(); }, RouteField(c), cfg);
  EXPECT_FALSE(r.putts);
  EXPECT_TRUE(r.budgetHit);
  EXPECT_LT(r.samples, 2 * 0.3 / 0.005 + 4);  // two workers, nothing after the budget
}

TEST(SolverTest, JsonLineHasTheFourFieldsInTheSimToolsTerms) {
  SolveResult r;
  r.putts = 2;
  r.line = {{-12.5f, 64}, {3, 100}};
  r.forgiveness = 0.4166666;
  r.samples = 1234;
  EXPECT_EQ(resultJson(r),
            R"({"putts":2,"line":[[-12.5,64],[3.0,100]],"forgiveness":0.417,"samples":1234})");
}

TEST(RouteFieldTest, CountsCellsAlongTheLaneNotAcrossTheGap) {
  const auto c = bend();
  const RouteField f(c);
  // (9, 12) is two cells from the hole along the lane; (0, 0) is nine cells away although the
  // straight line is shorter.
  EXPECT_NEAR(f.distance(Vec3(9, 0, 12)), 2 * 3 + 0.25f * 6, 1e-4);
  EXPECT_GT(f.distance(Vec3(0, 0, 0)), 26);
  EXPECT_TRUE(std::isinf(f.distance(Vec3(6, 0, 0))));  // off the course
  EXPECT_NEAR(f.distance(Vec3(15, 0, 13)), 1, 1e-4);   // in the hole's cell: straight distance
}

// The generator's gentlest courses are straight lanes the flat model holes in one or two.
TEST(SolverTest, SolvesGeneratedStraightLanes) {
  for (std::uint64_t seed : {1ull, 2ull, 3ull}) {
    SCOPED_TRACE(seed);
    const Layout l = generate({0, 1, seed, 0.0});
    const RouteField field(l.course);
    const SolveResult r = solve(flat(l.course), field, quick());
    ASSERT_TRUE(r.putts);
    EXPECT_LE(*r.putts, 2);
    FlatSim check(l.course);
    EXPECT_TRUE(check.run(r.line).holed);
  }
}

// A line that starts with a given miss: the search continues from where the miss left the ball.
TEST(SolverTest, ContinuesAFixedFirstPutt) {
  const auto c = straightLane();
  SolveConfig cfg = quick();
  cfg.prefix = {{60, 40}};  // into the side wall, short
  const SolveResult r = solve(flat(c), RouteField(c), cfg);
  ASSERT_TRUE(r.putts);
  EXPECT_EQ(*r.putts, 2);
  ASSERT_EQ(r.line.size(), 2u);
  EXPECT_EQ(r.line[0], (Putt{60, 40}));
  FlatSim check(c);
  const SimOutcome o = check.run(r.line);
  EXPECT_TRUE(o.holed);
  EXPECT_EQ(o.holedAfter, 2);
  // A prefix that holes out by itself is the whole line.
  cfg.prefix = {{0, 76}, {0, 50}};
  const SolveResult holed = solve(flat(c), RouteField(c), cfg);
  ASSERT_TRUE(holed.putts);
  EXPECT_EQ(*holed.putts, 1);
  EXPECT_EQ(holed.line, (std::vector<Putt>{{0, 76}}));
}

// A lane of `cells` cells north with a tight hole (capture radius 0.2): at 8 cells the hole lies
// at the edge of the longest roll, so the one-putt line needs full strength and a straight aim
// (narrow), while laying up and holing the second is a line a person can play; at 9 cells the
// shortest line takes two putts and is forgiving itself.
SimFactory tightHole(const coursefile::CourseText& c) {
  return [c] {
    auto s = std::make_unique<FlatSim>(c);
    s->captureRadius = 0.2f;
    return s;
  };
}

coursefile::CourseText lane(int cells) {
  std::vector<std::pair<int, int>> l;
  for (int z = 0; z <= cells; ++z) l.push_back({0, z});
  return course(l);
}

TEST(SolverTest, NarrowBestLineGetsAFairLineSearchedOnAtMorePutts) {
  const auto c = lane(8);
  const RouteField field(c);
  SolveConfig cfg = quick();
  const SolveResult plain = solve(tightHole(c), field, cfg);
  cfg.seekFairLine = true;
  const SolveResult r = solve(tightHole(c), field, cfg);
  ASSERT_TRUE(r.putts);
  EXPECT_EQ(*r.putts, 1);
  EXPECT_LT(r.forgiveness, kFairForgiveness);
  // The shortest line stays what the search without the fair-line search finds.
  EXPECT_EQ(r.putts, plain.putts);
  EXPECT_EQ(r.line, plain.line);
  EXPECT_DOUBLE_EQ(r.forgiveness, plain.forgiveness);
  EXPECT_FALSE(plain.fairPutts);
  ASSERT_TRUE(r.fairPutts);
  EXPECT_EQ(*r.fairPutts, 2);
  EXPECT_GE(r.fairForgiveness, kFairForgiveness);
  ASSERT_EQ(r.fairLine.size(), 2u);
  auto check = tightHole(c)();
  const SimOutcome o = check->run(r.fairLine);
  EXPECT_TRUE(o.holed);
  EXPECT_EQ(o.holedAfter, 2);
  EXPECT_GT(r.samples, plain.samples);
  const auto j = nlohmann::json::parse(resultJson(r));
  EXPECT_EQ(j["fair"]["putts"], 2);
  EXPECT_EQ(j["fair"]["line"].size(), 2u);

  // The same fair line on any number of threads, and from the search for it alone.
  cfg.threads = 3;
  const SolveResult three = solve(tightHole(c), field, cfg);
  EXPECT_EQ(three.fairLine, r.fairLine);
  EXPECT_DOUBLE_EQ(three.fairForgiveness, r.fairForgiveness);
  cfg.fairLineOnly = true;
  const SolveResult only = solve(tightHole(c), field, cfg);
  EXPECT_FALSE(only.putts);
  EXPECT_EQ(only.fairPutts, 2);
  EXPECT_GE(only.fairForgiveness, kFairForgiveness);
}

TEST(SolverTest, AForgivingBestLineIsItsOwnFairLine) {
  const auto c = lane(9);
  SolveConfig cfg = quick();
  cfg.seekFairLine = true;
  const SolveResult r = solve(tightHole(c), RouteField(c), cfg);
  ASSERT_TRUE(r.putts);
  EXPECT_GE(r.forgiveness, kFairForgiveness);
  EXPECT_EQ(r.fairPutts, r.putts);
  EXPECT_EQ(r.fairLine, r.line);
  EXPECT_DOUBLE_EQ(r.fairForgiveness, r.forgiveness);
  EXPECT_FALSE(nlohmann::json::parse(resultJson(r)).contains("fair"));
}
