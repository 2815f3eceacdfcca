#include "tools/generator/content.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <set>

#include "course/xml_score.h"
#include "tools/generator/process_sim.h"
#include "tools/generator/set_rules.h"

using namespace skyputt;
using namespace skyputt::gen;

TEST(ContentTest, DifficultyRisesThroughTheStagesWithShowpiecesEveryTenth) {
  double previousBlock = -1;
  for (int block = 0; block < 12; ++block) {
    double sum = 0;
    for (int n = block * 50 + 1; n <= block * 50 + 50; ++n) {
      const double d = contentDifficulty(0, n);
      ASSERT_GE(d, 0);
      ASSERT_LE(d, 1);
      sum += d;
    }
    EXPECT_GT(sum / 50, previousBlock) << "stages " << block * 50 + 1 << " to " << block * 50 + 50;
    previousBlock = sum / 50;
  }
  EXPECT_LT(contentDifficulty(0, 1), 0.08);  // the first stages are plain lanes
  for (int n = 20; n <= 590; n += 10) {
    EXPECT_GT(contentDifficulty(0, n), contentDifficulty(0, n - 1)) << n;
    EXPECT_GT(contentDifficulty(0, n), contentDifficulty(0, n + 1)) << n;
  }
  for (int family : {1, 2})
    for (int n = 2; n <= courseCount(family); ++n)
      EXPECT_GT(contentDifficulty(family, n), contentDifficulty(family, n - 1));
}

TEST(ContentTest, EveryCourseOfAFamilyIsItsOwnAndTheSetRepeats) {
  for (int layout : {1, 2})
    for (int family : {0, 1, 2}) {
      SCOPED_TRACE("layout " + std::to_string(layout) + " family " + std::to_string(family));
      SeedList seeds;
      seeds.layout = layout;
      int relaid = 0;
      const auto courses = contentFamilyBytes(family, seeds, &relaid);
      ASSERT_EQ(static_cast<int>(courses.size()), courseCount(family));
      const std::set<std::vector<std::uint8_t>> distinct(courses.begin(), courses.end());
      EXPECT_EQ(distinct.size(), courses.size()) << "two courses are byte for byte the same";
      EXPECT_EQ(contentFamilyBytes(family, seeds), courses) << "the set regenerates byte for byte";
      // Courses that were already their own keep the plain parameters' layout.
      int plain = 0;
      for (int n = 1; n <= courseCount(family); ++n)
        plain += courses[n - 1] == generateBytes(contentParams(family, n, seeds));
      EXPECT_EQ(plain + relaid, courseCount(family));
    }
}

// The second layout's stage set keeps the set's rules on stages, as laid out from the seed list.
TEST(ContentTest, SecondLayoutStagesKeepTheSetsRules) {
  SeedList seeds;
  seeds.layout = 2;
  SetCourses set;
  for (const auto& bytes : contentFamilyBytes(0, seeds))
    set.stages.push_back(coursefile::parseCourseText(coursefile::readContainer(bytes).text).course);
  const auto results = checkSetRules(set);
  for (const auto& r : results) {
    if (r.rule.rfind("bonus", 0) == 0 || r.rule.rfind("race", 0) == 0) continue;
    EXPECT_TRUE(r.met) << r.rule << ": " << r.measured;
  }
  // The first layout's set, as shipped, does not: its lanes repeat.
  SetCourses first;
  for (const auto& bytes : contentFamilyBytes(0, SeedList{}))
    first.stages.push_back(
        coursefile::parseCourseText(coursefile::readContainer(bytes).text).course);
  EXPECT_FALSE(checkSetRules(first)[0].met);
}

// A speed strip pushes the ball on to the floor ahead of it, never against a wall with nothing
// beyond (where the ball would bounce between the wall and the strip for a minute or more).
TEST(ContentTest, SecondLayoutSpeedStripsFaceFloor) {
  SeedList seeds;
  seeds.layout = 2;
  int strips = 0;
  for (const auto& bytes : contentFamilyBytes(0, seeds)) {
    const auto course = coursefile::parseCourseText(coursefile::readContainer(bytes).text).course;
    std::set<std::pair<long, long>> floor;
    for (const auto& p : course.pieces)
      if (isPlaceableKind(p.kind))
        floor.emplace(std::lround(p.position.x / 3), std::lround(p.position.z / 3));
    for (const auto& p : course.pieces) {
      if (p.kind != BlockType::Range_SpeedUp) continue;
      ++strips;
      const double yaw = static_cast<double>(p.rotation.y) * 3.14159265358979 / 180;
      const std::pair<long, long> ahead{std::lround(p.position.x / 3) + std::lround(std::sin(yaw)),
                                        std::lround(p.position.z / 3) + std::lround(std::cos(yaw))};
      EXPECT_TRUE(floor.count(ahead))
          << "a strip at " << p.position.x << ", " << p.position.z << " faces no floor";
    }
  }
  EXPECT_GT(strips, 50);
}

TEST(ContentTest, SolutionKeepsTheYawAsTheSimulationWasGivenIt) {
  // A narrow line found by refinement holes out only at the yaw the worker was sent (three
  // decimals); the stored line must replay as that same request.
  Solution s;
  s.family = 0;
  s.number = 98;
  s.putts = 1;
  for (float yaw : {-43.137f, 0.001f, 179.999f, -0.125f}) {
    s.line = {{yaw, 95}};
    const auto back = parseSolution(formatSolution(s));
    ASSERT_TRUE(back);
    EXPECT_EQ(ProcessSim::request(back->line), ProcessSim::request(s.line)) << yaw;
  }
}

TEST(ContentTest, SeedListReadsBackAndRefusesWhatNamesNoCourse) {
  std::string err;
  const auto s = parseSeedList("# comment\nbase 99\n0 12 5  # stage 12\n\n2 15 7\n", &err);
  ASSERT_TRUE(s) << err;
  EXPECT_EQ(s->base, 99u);
  EXPECT_EQ(s->overrides.size(), 2u);
  EXPECT_EQ(contentParams(0, 12, *s).seed, 5u);
  EXPECT_EQ(contentParams(0, 13, *s).seed, 99u);
  EXPECT_EQ(contentParams(0, 13, *s).difficulty, contentDifficulty(0, 13));
  EXPECT_EQ(s->layout, 1);
  EXPECT_EQ(contentParams(0, 13, *s).layout, 1);
  const auto again = parseSeedList(formatSeedList(*s));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->overrides, s->overrides);
  const auto second = parseSeedList("base 3\nlayout 2\n0 4 9\n", &err);
  ASSERT_TRUE(second) << err;
  EXPECT_EQ(contentParams(0, 4, *second).layout, 2);
  EXPECT_EQ(parseSeedList(formatSeedList(*second))->layout, 2);
  for (const char* bad : {"0 601 1", "1 21 1", "3 1 1", "0 0 1", "0 1", "0 1 x", "base", "base 1 2",
                          "0 1 2 3", "layout 3", "layout 0", "layout", "layout x", "layout 2x"}) {
    err.clear();
    EXPECT_FALSE(parseSeedList(bad, &err)) << bad;
    EXPECT_NE(err, "") << bad;
  }
}

// "layout N" lays out every family, "layout N FAMILY" one family whatever the other line says;
// the list reads back from its written form with the same layouts.
TEST(ContentTest, SeedListLaysFamiliesOutOneAtATime) {
  struct Case {
    const char* text;
    int stage, race, bonus;  // layout of each family; 0: the list does not read
  };
  const Case cases[] = {
      {"base 1\n", 1, 1, 1},
      {"layout 2\n", 2, 2, 2},
      {"layout 2 1\n", 1, 2, 1},
      {"layout 2 1\nlayout 2 2\n", 1, 2, 2},
      {"layout 2 0  # stages\n", 2, 1, 1},
      {"layout 2\nlayout 1 0\n", 1, 2, 2},
      {"layout 1 0\nlayout 2\n", 1, 2, 2},  // a family's own line wins in any order
      {"layout 1 2\n", 1, 1, 1},
      {"layout 2 3\n", 0, 0, 0},   // no such family
      {"layout 2 -1\n", 0, 0, 0},  // nor this one
      {"layout 3 1\n", 0, 0, 0},
      {"layout 0 1\n", 0, 0, 0},
      {"layout 2 1 0\n", 0, 0, 0},
      {"layout 2 x\n", 0, 0, 0},
      {"layout 2 1x\n", 0, 0, 0},
      {"layout 2 1\nlayout 1 1\n", 0, 0, 0},  // two lines for one family
      {"layout 2\nlayout 2\n", 0, 0, 0},      // two lines for every family
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string err;
    const auto s = parseSeedList(c.text, &err);
    if (c.stage == 0) {
      EXPECT_FALSE(s);
      EXPECT_NE(err, "");
      continue;
    }
    ASSERT_TRUE(s) << err;
    const auto again = parseSeedList(formatSeedList(*s), &err);
    ASSERT_TRUE(again) << err << "\n" << formatSeedList(*s);
    const int want[] = {c.stage, c.race, c.bonus};
    for (int family : {0, 1, 2}) {
      EXPECT_EQ(s->layoutOf(family), want[family]) << "family " << family;
      EXPECT_EQ(again->layoutOf(family), want[family]) << "family " << family << " written back";
      EXPECT_EQ(contentParams(family, 1, *s).layout, want[family]) << "family " << family;
    }
  }
  // The family's layout is the one its courses are laid out with: a race line leaves the bonus
  // courses' bytes as they were and lays the races out as "layout 2" does.
  SeedList races;
  races.familyLayouts[1] = 2;
  EXPECT_EQ(contentFamilyBytes(2, races), contentFamilyBytes(2, SeedList{}));
  EXPECT_NE(contentFamilyBytes(1, races), contentFamilyBytes(1, SeedList{}));
  SeedList all;
  all.layout = 2;
  EXPECT_EQ(contentFamilyBytes(1, races), contentFamilyBytes(1, all));
}

TEST(ContentTest, CourseFilesAreNamedByFamilyFolder) {
  EXPECT_EQ(contentFile(0, 12), "Map/12.bytes");
  EXPECT_EQ(contentFile(1, 3), "NMap/3.bytes");
  EXPECT_EQ(contentFile(2, 15), "BMap/15.bytes");
}

TEST(ContentTest, SolutionsReadBackAndLaterLinesWin) {
  Solution s;
  s.family = 0;
  s.number = 42;
  s.putts = 2;
  s.line = {{-12.5f, 64}, {30, 100}};
  s.forgiveness = 0.25;
  s.samples = 812;
  const std::string line = formatSolution(s);
  EXPECT_EQ(
      line,
      R"({"family":0,"number":42,"putts":2,"line":[[-12.5,64],[30.0,100]],"forgiveness":0.25,"samples":812})");
  Solution unsolved = s;
  unsolved.number = 43;
  unsolved.putts.reset();
  unsolved.line.clear();
  Solution better = s;
  better.putts = 1;
  better.line = {{3, 70}};
  std::vector<std::string> errors;
  const auto all = parseSolutions(
      line + "\n" + formatSolution(unsolved) + "\nnot json\n" +
          R"({"family":0,"number":44,"putts":2,"line":[[0,50]],"forgiveness":0,"samples":1})" +
          "\n" +
          R"({"family":0,"number":45,"putts":1,"line":[[0,5]],"forgiveness":0,"samples":1})" +
          "\n" + formatSolution(better) + "\n",
      &errors);
  EXPECT_EQ(errors.size(), 3u);  // not JSON, a line shorter than its putts, a strength below 6
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all.at({0, 42}).putts, 1);
  EXPECT_EQ(all.at({0, 42}).line, better.line);
  EXPECT_FALSE(all.at({0, 43}).putts);
}

TEST(ContentTest, StageRowsGiveThreeStarsForTheBestLineAndLessSlackLater) {
  for (int n : {1, 100, 300, 600})
    for (int best : {1, 2, 4})
      for (double f : {0.0, 0.2, 0.8}) {
        const StageRow r = stageRow(n, best, f, std::nullopt);
        EXPECT_EQ(r.score3, f >= kFairForgiveness ? best : best + 1);
        EXPECT_GT(r.score2, r.score3);
        EXPECT_GE(r.score1, r.score2);
      }
  EXPECT_GT(stageRow(1, 2, 0.5, std::nullopt).score1, stageRow(600, 2, 0.5, std::nullopt).score1);
  EXPECT_GE(stageRow(600, 2, 0.5, std::nullopt).score1,
            4);  // at least two putts of slack at the end
  EXPECT_GT(stageRow(300, 2, 0.0, std::nullopt).score1,
            stageRow(300, 2, 0.9, std::nullopt).score1);  // narrow lines get more
}

// Three stars take the putts of the shortest line a person can play, never a narrow line's.
TEST(ContentTest, ThreeStarsAreForTheShortestForgivingLine) {
  struct Case {
    const char* name;
    int best;
    double forgiveness;
    std::optional<int> fair;
    int score3;
  } cases[] = {
      {"forgiving best line", 2, 0.3, std::nullopt, 2},
      {"forgiving best line, a fair one given too", 2, 0.6, 3, 2},
      {"narrow best line, fair line one putt more", 1, 0.08, 2, 2},
      {"narrow best line, fair line two putts more", 2, 0.29, 4, 4},
      {"narrow best line, fair line of as many putts", 2, 0.1, 2, 2},
      {"narrow best line, no fair line known", 2, 0.05, std::nullopt, 3},
  };
  for (const Case& c : cases)
    for (int n : {1, 300, 600}) {
      SCOPED_TRACE(testing::Message() << c.name << ", stage " << n);
      const StageRow r = stageRow(n, c.best, c.forgiveness, c.fair);
      EXPECT_EQ(r.score3, c.score3);
      EXPECT_EQ(r.score2, c.score3 + 1);
      EXPECT_GE(r.score1, r.score2);
      EXPECT_GE(r.score1, c.best + 2);  // the limit leaves slack over the best line still
      // The same row from a solution that carries those figures.
      Solution s;
      s.putts = c.best;
      s.line.assign(static_cast<std::size_t>(c.best), Putt{0, 50});
      s.forgiveness = c.forgiveness;
      s.fairPutts = c.fair;
      const StageRow fromSolution = stageRow(n, s);
      EXPECT_EQ(fromSolution.score3, r.score3);
      EXPECT_EQ(fromSolution.score1, r.score1);
    }
}

TEST(ContentTest, FairLinesReadBackWithTheirSolution) {
  Solution s;
  s.family = 0;
  s.number = 7;
  s.putts = 1;
  s.line = {{0, 100}};
  s.forgiveness = 0.083;
  s.samples = 711;
  s.fairSearched = true;
  s.fairPutts = 2;
  s.fairLine = {{-5.625f, 99}, {4.5f, 14}};
  s.fairForgiveness = 0.5416;
  const std::string line = formatSolution(s);
  EXPECT_EQ(
      line,
      R"({"family":0,"number":7,"putts":1,"line":[[0.0,100]],"forgiveness":0.083,)"
      R"("samples":711,"fair":{"putts":2,"line":[[-5.625,99],[4.5,14]],"forgiveness":0.542}})");
  const auto back = parseSolution(line);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->fairSearched);
  EXPECT_EQ(back->fairPutts, 2);
  EXPECT_EQ(back->fairLine, s.fairLine);
  EXPECT_EQ(fairPutts(*back), 2);

  // Searched without finding one: null, read back as searched; never searched: no field.
  Solution none = s;
  none.fairPutts.reset();
  none.fairLine.clear();
  const std::string noneLine = formatSolution(none);
  EXPECT_NE(noneLine.find(R"("fair":null)"), std::string::npos);
  ASSERT_TRUE(parseSolution(noneLine));
  EXPECT_TRUE(parseSolution(noneLine)->fairSearched);
  EXPECT_FALSE(fairPutts(*parseSolution(noneLine)));
  Solution unsearched = none;
  unsearched.fairSearched = false;
  EXPECT_EQ(formatSolution(unsearched).find("fair"), std::string::npos);
  EXPECT_FALSE(parseSolution(formatSolution(unsearched))->fairSearched);
  // A forgiving line is its own fair line, and writes none.
  Solution forgiving = s;
  forgiving.forgiveness = 0.5;
  EXPECT_EQ(formatSolution(forgiving).find("fair"), std::string::npos);
  EXPECT_EQ(fairPutts(forgiving), 1);

  const char* bad[] = {
      // fewer putts than the shortest line
      R"({"family":0,"number":7,"putts":2,"line":[[0,50],[0,50]],"forgiveness":0.1,"samples":1,"fair":{"putts":1,"line":[[0,50]],"forgiveness":0.5}})",
      // a line of another length than its putts
      R"({"family":0,"number":7,"putts":1,"line":[[0,50]],"forgiveness":0.1,"samples":1,"fair":{"putts":2,"line":[[0,50]],"forgiveness":0.5}})",
      // a strength out of range
      R"({"family":0,"number":7,"putts":1,"line":[[0,50]],"forgiveness":0.1,"samples":1,"fair":{"putts":1,"line":[[0,101]],"forgiveness":0.5}})",
  };
  for (const char* b : bad) EXPECT_FALSE(parseSolution(b)) << b;
}

// The tables are written in the form the game's table reader takes.
TEST(ContentTest, TablesReadBackThroughTheGamesTableReader) {
  std::vector<StageRow> rows;
  for (int n = 1; n <= kStageCourses; ++n)
    rows.push_back(stageRow(n, 1 + n % 3, (n % 5) / 5.0, std::nullopt));
  std::string err;
  const auto stage = parseStageTable(stageTableXml(rows), &err);
  EXPECT_EQ(err, "");
  ASSERT_EQ(stage.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i)
    EXPECT_EQ(stage[i], PuttingScore(rows[i].score1, rows[i].score2, rows[i].score3));
  const auto reward = parseRewardTable(rewardTableXml(rewardTrack()), &err);
  EXPECT_EQ(err, "");
  EXPECT_EQ(reward, rewardTrack());
  ASSERT_EQ(reward.size(), 18u);
  int undo = 0, sizeDown = 0, gold = 0;
  for (int r : reward) (r == 1001 ? undo : r == 1002 ? sizeDown : gold) += 1;
  EXPECT_GT(undo, 0);
  EXPECT_GT(sizeDown, 0);
  EXPECT_GT(gold, 0);
}

TEST(ContentTest, HazardsCountEverythingButPlainFloorHolesAndWalls) {
  const auto plain = generate({0, 1, 1, 0.0});
  EXPECT_EQ(hazardCount(plain.course), 0);
  coursefile::CourseText c = plain.course;
  for (BlockType k : {BlockType::Range_Ice1, BlockType::Ob_Block1, BlockType::Tile_Hill,
                      BlockType::Wall_1, BlockType::Hole_Up2, BlockType::Tile_Hill_Collision}) {
    coursefile::PieceRecord r;
    r.kind = k;
    c.pieces.push_back(r);
  }
  EXPECT_EQ(hazardCount(c), 3);
}

TEST(ContentTest, ChartDrawsEachSeriesWhereItsValuesLie) {
  std::vector<CurvePoint> points(600);
  for (std::size_t i = 0; i < points.size(); ++i) {
    points[i].difficulty = 0.1;  // drawn at 1 of 12
    points[i].hazards = 0;
    points[i].bestPutts = i < 300 ? 6 : 0;  // stages without a solution draw nothing
    points[i].puttLimit = 11;
  }
  const int w = 900, h = 400;
  const host::Texture t = difficultyChart(points, w, h);
  ASSERT_EQ(t.width, w);
  ASSERT_EQ(t.height, h);
  ASSERT_EQ(t.rgba.size(), static_cast<std::size_t>(w) * h * 4);
  const ChartArea a = chartArea(w, h);
  ASSERT_LT(a.left, a.right);
  ASSERT_LT(a.top, a.bottom);
  auto pixel = [&](int x, int y) {
    const std::uint8_t* p =
        &t.rgba[(static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)) * 4];
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  // Stage i (from 0) at value v.
  auto colourAt = [&](std::size_t i, double v) {
    const int x =
        a.left + static_cast<int>(std::lround(static_cast<double>(i) * (a.right - a.left) / 599.0));
    const int y = a.bottom - static_cast<int>(std::lround(v * (a.bottom - a.top) / 12.0));
    return pixel(x, y);
  };
  auto is = [](std::array<int, 3> c, const std::uint8_t* want) {
    return c[0] == want[0] && c[1] == want[1] && c[2] == want[2];
  };
  EXPECT_TRUE(is(colourAt(100, 6), kChartBest));
  EXPECT_FALSE(is(colourAt(450, 6), kChartBest));
  EXPECT_TRUE(is(colourAt(450, 11), kChartLimit));
  EXPECT_TRUE(is(colourAt(450, 1), kChartDifficulty));
  EXPECT_TRUE(is(colourAt(450, 0), kChartHazards)) << "drawn over the stage axis";
  // Axes: the value axis on the left edge of the plot (at 9, where no series is), and the
  // stage axis's tick at stage 50 just under the plot.
  const std::array<int, 3> ink{60, 60, 60};
  EXPECT_EQ(pixel(a.left, a.bottom - static_cast<int>(std::lround(9 * (a.bottom - a.top) / 12.0))),
            ink);
  EXPECT_EQ(pixel(a.left + static_cast<int>(std::lround(49.0 * (a.right - a.left) / 599.0)),
                  a.bottom + 3),
            ink);
  // Outside the plot: dark label pixels left of it (values) and under it (stages), and a
  // legend swatch of every series above it.
  auto darkIn = [&](int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = std::max(0, y0); y < std::min(h, y1); ++y)
      for (int x = std::max(0, x0); x < std::min(w, x1); ++x) {
        const auto c = pixel(x, y);
        if (c[0] < 150 && c[1] < 150 && c[2] < 150) ++n;
      }
    return n;
  };
  auto colourIn = [&](const std::uint8_t* want, int x0, int y0, int x1, int y1) {
    for (int y = std::max(0, y0); y < std::min(h, y1); ++y)
      for (int x = std::max(0, x0); x < std::min(w, x1); ++x)
        if (is(pixel(x, y), want)) return true;
    return false;
  };
  EXPECT_GT(darkIn(0, a.top, a.left - 6, a.bottom + 10), 30) << "value labels";
  EXPECT_GT(darkIn(a.left, a.bottom + 6, a.right, h), 30) << "stage labels and axis title";
  EXPECT_GT(darkIn(a.left, 0, a.right, a.top - 4), 30) << "legend names";
  for (const std::uint8_t* c : {kChartDifficulty, kChartHazards, kChartBest, kChartLimit})
    EXPECT_TRUE(colourIn(c, a.left, 0, a.right, a.top - 4)) << "legend swatch";
  EXPECT_FALSE(colourIn(kChartExpected, 0, 0, w, h)) << "no noisy-player series unmeasured";
  // The second band (stages 101 to 200) is shaded where no series runs; the first is not.
  EXPECT_TRUE(is(colourAt(170, 9), kChartBandShade));
  EXPECT_FALSE(is(colourAt(70, 9), kChartBandShade));

  // Measured stages: expected putts and the clear rate (x 10) where they lie, a clear rate of
  // 0 on the axis, and their legend swatches.
  for (std::size_t i = 0; i < points.size(); ++i) {
    points[i].expectedPutts = i < 400 ? 3 : -1;
    points[i].clearRate = i < 200 ? 0.8 : i < 400 ? 0 : -1;
  }
  const host::Texture m = difficultyChart(points, w, h);
  auto mColourAt = [&](std::size_t i, double v) {
    const int x =
        a.left + static_cast<int>(std::lround(static_cast<double>(i) * (a.right - a.left) / 599.0));
    const int y = a.bottom - static_cast<int>(std::lround(v * (a.bottom - a.top) / 12.0));
    const std::uint8_t* p =
        &m.rgba[(static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)) * 4];
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  EXPECT_TRUE(is(mColourAt(100, 3), kChartExpected));
  EXPECT_TRUE(is(mColourAt(100, 8), kChartClear));
  EXPECT_TRUE(is(mColourAt(300, 0), kChartClear)) << "cleared in no run: drawn at 0";
  EXPECT_FALSE(is(mColourAt(500, 3), kChartExpected)) << "unmeasured stages draw nothing";
}
