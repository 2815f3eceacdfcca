#include "tools/generator/difficulty.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace skyputt;
using namespace skyputt::gen;
using host::Vec3;

namespace {

coursefile::CourseText course(const std::vector<std::pair<int, int>>& cells) {
  coursefile::CourseText c;
  c.mapWord = "BASIC";
  c.start = Vec3(3.0f * static_cast<float>(cells.front().first), 3,
                 3.0f * static_cast<float>(cells.front().second));
  for (std::size_t i = 0; i < cells.size(); ++i) {
    coursefile::PieceRecord r;
    r.kind = i + 1 == cells.size() ? BlockType::Hole : BlockType::Tile;
    r.position = Vec3(3.0f * static_cast<float>(cells[i].first), 0,
                      3.0f * static_cast<float>(cells[i].second));
    c.pieces.push_back(r);
  }
  return c;
}

// Five cells north, then five east: two putts of the flat model.
coursefile::CourseText bend() {
  std::vector<std::pair<int, int>> cells;
  for (int z = 0; z <= 4; ++z) cells.push_back({0, z});
  for (int x = 1; x <= 5; ++x) cells.push_back({x, 4});
  return course(cells);
}

// The first line of `putts` putts that holes `c` on the flat model, found by trying the
// strengths straight along the route; empty when none does.
std::vector<Putt> straightLine(const coursefile::CourseText& c) {
  FlatSim sim(c);
  for (int power = kMinPower; power <= kMaxPower; ++power)
    if (sim.run({{0, power}}).holed) return {{0, power}};
  return {};
}

}  // namespace

TEST(DifficultyTest, NoiseStaysWithinTheHandAndRepeats) {
  const NoisyPlayer player;
  std::set<int> powers;
  float lo = 0, hi = 0;
  double sum = 0;
  int draws = 0;
  for (int course = 1; course <= 20; ++course)
    for (int run = 0; run < 50; ++run)
      for (int putt = 0; putt < 3; ++putt) {
        const Putt n = puttNoise(player, course, run, putt);
        ASSERT_LE(std::fabs(n.yaw), player.aimNoise);
        ASSERT_LE(std::abs(n.power), player.strengthNoise);
        EXPECT_EQ(puttNoise(player, course, run, putt), n);
        powers.insert(n.power);
        lo = std::min(lo, n.yaw), hi = std::max(hi, n.yaw);
        sum += n.yaw;
        ++draws;
      }
  EXPECT_EQ(powers.size(), 9u) << "every strength error from -4 to +4 is drawn";
  EXPECT_LT(lo, -1.9f);
  EXPECT_GT(hi, 1.9f);
  EXPECT_LT(std::fabs(sum / draws), 0.1);
  // Runs, putts and courses draw apart.
  EXPECT_NE(puttNoise(player, 1, 0, 0), puttNoise(player, 1, 1, 0));
  EXPECT_NE(puttNoise(player, 1, 0, 0), puttNoise(player, 1, 0, 1));
  EXPECT_NE(puttNoise(player, 1, 0, 0), puttNoise(player, 2, 0, 0));
  NoisyPlayer steady = player;
  steady.aimNoise = 0;
  steady.strengthNoise = 0;
  EXPECT_EQ(puttNoise(steady, 3, 4, 5), (Putt{0, 0}));
}

TEST(DifficultyTest, AnExactPlayerHolesTheLineAndANoisyOneReadsHisWayBack) {
  const auto c = bend();
  const RouteField field(c);
  FlatSim sim(c);
  // A two-putt line: along the lane to the corner, then along the second leg.
  std::vector<Putt> line;
  for (int p1 = 30; p1 <= kMaxPower && line.empty(); p1 += 2)
    for (int p2 = kMinPower; p2 <= kMaxPower && line.empty(); ++p2)
      if (sim.run({{0, p1}, {45, p2}}).holed && !sim.run({{0, p1}}).holed)
        line = {{0, p1}, {45, p2}};
  if (line.empty()) {
    // The bend's corner makes the second putt's heading depend on the first; find any.
    for (int p1 = 30; p1 <= kMaxPower && line.empty(); p1 += 4)
      for (float yaw = 0; yaw <= 90 && line.empty(); yaw += 5)
        for (int p2 = kMinPower; p2 <= kMaxPower && line.empty(); p2 += 2)
          if (sim.run({{0, p1}, {yaw, p2}}).holedAfter == 2) line = {{0, p1}, {yaw, p2}};
  }
  ASSERT_EQ(line.size(), 2u) << "no two-putt line on the bend";

  NoisyPlayer exact;
  exact.aimNoise = 0;
  exact.strengthNoise = 0;
  for (int run = 0; run < 3; ++run) EXPECT_EQ(playNoisyRun(sim, field, line, 6, exact, 1, run), 2);
  EXPECT_EQ(playNoisyRun(sim, field, line, 1, exact, 1, 0), 0) << "over a limit of 1";

  // With the hand's error the line misses now and then; the player then reads putts along the
  // route and still clears a generous limit every time.
  const NoisyPlayer noisy;
  std::vector<int> putts;
  for (int run = 0; run < noisy.runs; ++run)
    putts.push_back(playNoisyRun(sim, field, line, 8, noisy, 1, run));
  const CourseDifficulty d = summarise(1, 8, putts);
  EXPECT_EQ(d.cleared, d.runs);
  EXPECT_GE(d.expectedPutts, 2.0);
  EXPECT_LT(d.expectedPutts, 8.0);
}

TEST(DifficultyTest, AOnePuttLineLosesItsClearsToNoiseOnATightLimit) {
  const auto c = course({{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}});
  const auto line = straightLine(c);
  ASSERT_EQ(line.size(), 1u);
  FlatSim sim(c);
  const RouteField field(c);
  const NoisyPlayer noisy;
  std::vector<int> tight, loose;
  for (int run = 0; run < noisy.runs; ++run) {
    tight.push_back(playNoisyRun(sim, field, line, 1, noisy, 7, run));
    loose.push_back(playNoisyRun(sim, field, line, 5, noisy, 7, run));
  }
  const CourseDifficulty t = summarise(7, 1, tight), l = summarise(7, 5, loose);
  EXPECT_LT(t.cleared, t.runs) << "the hand's error misses the one-putt line now and then";
  EXPECT_GT(t.cleared, 0);
  EXPECT_EQ(l.cleared, l.runs);
  for (std::size_t i = 0; i < tight.size(); ++i)
    if (tight[i]) {
      EXPECT_EQ(loose[i], tight[i]) << "the same run plays the same first putt";
    }
}

TEST(DifficultyTest, SummariesAndBandsCountMissesAtTheLimitAndNameTheHardest) {
  const struct {
    std::vector<int> runs;
    int limit, cleared;
    double expected;
  } cases[] = {
      {{1, 1, 1, 1}, 3, 4, 1.0},
      {{1, 2, 0, 3}, 3, 3, (1 + 2 + 4 + 3) / 4.0},
      {{0, 0}, 5, 0, 6.0},
      {{}, 5, 0, 0.0},
  };
  for (const auto& c : cases) {
    const CourseDifficulty d = summarise(1, c.limit, c.runs);
    EXPECT_EQ(d.cleared, c.cleared);
    EXPECT_DOUBLE_EQ(d.expectedPutts, c.expected);
  }

  std::vector<CourseDifficulty> courses;
  for (int n : {1, 50, 100, 101, 150, 230}) {
    CourseDifficulty d;
    d.course = n;
    d.runs = 10;
    d.cleared = n == 150 ? 3 : n == 101 ? 8 : 10;
    d.expectedPutts = n <= 100 ? 1.5 : 3;
    courses.push_back(d);
  }
  const auto b = bands(courses);
  ASSERT_EQ(b.size(), 3u);
  EXPECT_EQ(b[0].from, 1);
  EXPECT_EQ(b[0].to, 100);
  EXPECT_EQ(b[0].courses, 3);
  EXPECT_DOUBLE_EQ(b[0].clearRate, 1.0);
  EXPECT_DOUBLE_EQ(b[0].expectedPutts, 1.5);
  EXPECT_EQ(b[0].below40, 0);
  EXPECT_EQ(b[1].courses, 2);
  EXPECT_DOUBLE_EQ(b[1].clearRate, (0.8 + 0.3) / 2);
  EXPECT_EQ(b[1].hardest, 150);
  EXPECT_EQ(b[1].below40, 1);
  EXPECT_EQ(b[2].from, 201);
  EXPECT_NE(formatBands(b).find("101-200"), std::string::npos);

  // The per-stage lines read back; broken or impossible lines are left out.
  std::string text;
  for (const auto& d : courses) text += formatCourseDifficulty(d) + "\n";
  text += "not json\n{\"course\":9,\"runs\":2,\"cleared\":3,\"expected_putts\":1}\n";
  const auto back = parseCourseDifficulties(text);
  ASSERT_EQ(back.size(), courses.size());
  EXPECT_EQ(back.at(150).cleared, 3);
  EXPECT_DOUBLE_EQ(back.at(101).expectedPutts, 3);
}

TEST(DifficultyTest, LimitsComeFromTheRunsAtTheStagesTargetRate) {
  // Ten runs played to a limit of 6: cleared in 1, 2, 2, 3, 3, 3, 4, 5 putts, two not at all.
  const CourseDifficulty d = summarise(1, 6, {1, 2, 2, 3, 3, 3, 4, 5, 0, 0});
  const struct {
    double target;
    int floor, limit;
  } cases[] = {
      {0.1, 1, 1},  // one run in ten clears in a putt
      {0.3, 1, 2}, {0.6, 1, 3}, {0.7, 1, 4},
      {0.8, 1, 5}, {0.5, 4, 4},  // never below the floor (the two-star mark)
      {0.9, 1, 6},               // the runs never reach 90 %: their own limit
      {0.9, 8, 8},               // ... or the floor when that is larger
  };
  for (const auto& c : cases)
    EXPECT_EQ(limitForClearRate(d, c.target, c.floor), c.limit)
        << "target " << c.target << ", floor " << c.floor;
  EXPECT_EQ(limitForClearRate(summarise(1, 6, {}), 0.5, 2), 0) << "no runs, no limit";

  // The targets fall from the first stage to the last, within the bands' aims.
  EXPECT_GE(clearTarget(1), 0.95);
  EXPECT_GT(clearTarget(100), clearTarget(500));
  EXPECT_GE(clearTarget(600), 0.70);
  EXPECT_LE(clearTarget(501), 0.85);
}

TEST(DifficultyTest, RunsAndTheirLimitReadBackAndMustAgreeWithTheCounts) {
  const CourseDifficulty d = summarise(12, 5, {2, 0, 5, 1});
  const auto back = parseCourseDifficulties(formatCourseDifficulty(d) + "\n");
  ASSERT_EQ(back.count(12), 1u);
  EXPECT_EQ(back.at(12).limit, 5);
  EXPECT_EQ(back.at(12).runPutts, (std::vector<int>{2, 0, 5, 1}));
  EXPECT_EQ(back.at(12).cleared, 3);

  // Runs that contradict the line's own counts or limit are not read.
  for (const char* bad : {
           R"({"course":3,"runs":2,"cleared":2,"expected_putts":2,"limit":4,"putts":[1,0]})",
           R"({"course":3,"runs":3,"cleared":2,"expected_putts":2,"limit":4,"putts":[1,2]})",
           R"({"course":3,"runs":2,"cleared":2,"expected_putts":2,"limit":4,"putts":[1,6]})",
           R"({"course":3,"runs":2,"cleared":1,"expected_putts":2,"limit":4,"putts":[-1,2]})",
       })
    EXPECT_TRUE(parseCourseDifficulties(std::string(bad) + "\n").empty()) << bad;
}
