/*
 * Measures sets of courses against the rules for variety, features and heights. The helpers lay
 * small courses from grid cells, then turn, mirror, move or alter them by a piece, and the tests
 * compare the resulting outline and piece keys. Whole sets go through checkSetRules, and rule
 * picks one result out of its list by the first words of the rule's text. The expected counts and
 * messages therefore depend on the order in which the helpers add pieces and stages.
 */
#include "tools/generator/set_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace skyputt;
using namespace skyputt::gen;
using coursefile::CourseText;
using coursefile::PieceRecord;

namespace {

// Height comes last and defaults to 0, so the two numbers most calls give are x and z, not x and
// y.
PieceRecord at(BlockType kind, float x, float z, float y = 0) {
  PieceRecord r;
  r.kind = kind;
  r.position = host::Vec3(x, y, z);
  return r;
}

// A lane of plain floor over the given grid cells (3 units), the last one the hole, the start
// on the first.
CourseText lane(const std::vector<std::pair<int, int>>& cells, std::vector<float> heights = {}) {
  CourseText c;
  c.mapWord = "BASIC";
  for (std::size_t i = 0; i < cells.size(); ++i) {
    // Cells beyond the end of heights lie at 0, so an empty list makes a flat lane.
    const float y = i < heights.size() ? heights[i] : 0;
    // Pieces keep the order of the cells with the hole last, so anything a test adds later sits
    // behind the hole, where back() and pop_back() reach it.
    c.pieces.push_back(at(i + 1 == cells.size() ? BlockType::Hole : BlockType::Tile,
                          3.0f * static_cast<float>(cells[i].first),
                          3.0f * static_cast<float>(cells[i].second), y));
  }
  c.start = host::Vec3(3.0f * static_cast<float>(cells[0].first), 3,
                       3.0f * static_cast<float>(cells[0].second));
  return c;
}

// The course turned a quarter, or mirrored left to right, about the origin.
CourseText turnedQuarter(CourseText c) {
  // Maps (x, z) to (z, -x): the cell at (3, 6) goes to (6, -3). Heights, kinds and the start stay
  // as they were.
  for (auto& p : c.pieces) p.position = host::Vec3(p.position.z, p.position.y, -p.position.x);
  return c;
}
CourseText mirroredX(CourseText c) {
  for (auto& p : c.pieces) {
    p.position.x = -p.position.x;
    // Mirroring the places alone is not enough for a piece that has a left and a right form; the
    // mirroredOnly case below shows that the key then differs.
    if (p.kind == BlockType::Ob_LBridge) p.kind = BlockType::Ob_RBridge;
  }
  return c;
}
CourseText moved(CourseText c, float dx, float dz) {
  for (auto& p : c.pieces) p.position += host::Vec3(dx, 0, dz);
  return c;
}

const std::vector<std::pair<int, int>> kL = {{0, 0}, {0, 1}, {0, 2}, {1, 2}, {2, 2}};

// A set of `n` stages each its own: lanes of growing length, every stage with enough features.
SetCourses distinctSet(int stages) {
  SetCourses s;
  for (int n = 1; n <= stages; ++n) {
    // Stage n gets n + 1 cells, so no two lanes have the same length and no two outlines can
    // match.
    std::vector<std::pair<int, int>> cells;
    for (int z = 0; z < n + 1; ++z) cells.emplace_back(0, z);
    CourseText c = lane(cells);
    // Stages 1 to 7 need no feature; from stage 8 a circle goes in at x 0.9. That is less than
    // half a cell (1.5) off centre, so it stays over the lane and leaves the outline alone.
    for (int k = 0; k < featureMinimum(n); ++k)
      c.pieces.push_back(at(BlockType::Ob_Circle1, 0.9f, 3.0f * static_cast<float>(k)));
    s.stages.push_back(c);
  }
  return s;
}

// Finds the first result whose text begins with start; rfind from position 0 can match nowhere
// else. With no match the test is marked failed and the first result is returned so that the
// caller can go on, which needs a list that is not empty.
const RuleResult& rule(const std::vector<RuleResult>& results, const std::string& start) {
  for (const auto& r : results)
    if (r.rule.rfind(start, 0) == 0) return r;
  ADD_FAILURE() << "no rule starting " << start;
  return results.front();
}

}  // namespace

TEST(SetRulesTest, OutlinesMatchWhicheverWayACourseIsLaid) {
  const CourseText base = lane(kL);
  // Both courses that must differ are close to the base: one adds a single cell, the other has the
  // same five cells in count but bends twice, so comparing lengths alone would not tell it apart.
  const struct {
    const char* name;
    CourseText course;
    bool same;
  } cases[] = {
      {"moved", moved(base, 9, -6), true},
      {"turned a quarter", turnedQuarter(base), true},
      {"turned half", turnedQuarter(turnedQuarter(base)), true},
      {"mirrored", mirroredX(base), true},
      {"mirrored and turned", turnedQuarter(mirroredX(base)), true},
      {"one cell longer", lane({{0, 0}, {0, 1}, {0, 2}, {1, 2}, {2, 2}, {3, 2}}), false},
      {"bent the other way round", lane({{0, 0}, {0, 1}, {1, 1}, {2, 1}, {2, 2}}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(canonicalOutline(c.course) == canonicalOutline(base), c.same);
  }
  // Pieces off a cell's centre (a bunker to one side) stand in that cell.
  CourseText withBunker = base;
  // At (0.75, 3) the bunker falls in cell (0, 1), which already has floor, so the outline gains no
  // cell.
  withBunker.pieces.push_back(at(BlockType::Range_Bunker1, 0.75f, 3));
  EXPECT_EQ(canonicalOutline(withBunker), canonicalOutline(base));
}

TEST(SetRulesTest, SamePiecesInSamePlacesAreFoundThroughTurnsAndMirrors) {
  CourseText base = lane(kL);
  base.pieces.push_back(at(BlockType::Ob_LBridge, 0, 3));
  base.pieces.push_back(at(BlockType::Range_Ice1, 3, 6, 0.01f));
  const std::string key = canonicalPieces(base);
  // The move is by one whole cell each way and comes before the turn, so the key has to cancel
  // both together.
  EXPECT_EQ(canonicalPieces(turnedQuarter(moved(base, 3, 3))), key);
  EXPECT_EQ(canonicalPieces(mirroredX(base)), key) << "a left bridge mirrored is a right one";

  CourseText nudged = base;  // within its cell
  // The ice goes from x 3 to 3.5, still inside the cell that reaches from 1.5 to 4.5; the next
  // case takes it to 6, the centre of the neighbouring cell.
  nudged.pieces.back().position.x += 0.5f;
  EXPECT_EQ(canonicalPieces(nudged), key);
  CourseText shifted = base;  // to the next cell
  shifted.pieces.back().position.x += 3;
  EXPECT_NE(canonicalPieces(shifted), key);
  CourseText walled = base;  // another wall piece closing the same side
  walled.pieces.push_back(at(BlockType::Wall_3, 0, 0));
  EXPECT_EQ(canonicalPieces(walled), key);
  CourseText raised = base;
  // The ice rises from 0.01 to 1.01 in the same cell, so height must be part of the key.
  raised.pieces.back().position.y += 1;
  EXPECT_NE(canonicalPieces(raised), key);
  CourseText other = base;
  other.pieces.back().kind = BlockType::Range_Ice2;
  EXPECT_NE(canonicalPieces(other), key);
  CourseText mirroredOnly = base;  // mirrored places but the bridge kept as it was
  for (auto& p : mirroredOnly.pieces) p.position.x = -p.position.x;
  EXPECT_NE(canonicalPieces(mirroredOnly), key);
}

TEST(SetRulesTest, FeaturePiecesAreEverythingButFloorCornersWallsAndHoles) {
  const struct {
    BlockType kind;
    bool feature;
  } cases[] = {
      {BlockType::Tile, false},          {BlockType::Curve_Type1, false},
      {BlockType::Curve_Type2, false},   {BlockType::Wall_1, false},
      {BlockType::Wall_4, false},        {BlockType::Wall_Hill, false},
      {BlockType::Wall_LBridge, false},  {BlockType::Hole, false},
      {BlockType::Hole_Up3, false},      {BlockType::Tile_Hill_Collision, false},
      {BlockType::Tile_Shadow, false},   {BlockType::Tile_Hill, true},
      {BlockType::Ob_Valley, true},      {BlockType::Range_Bunker3, true},
      {BlockType::Tile_Emboss2, true},   {BlockType::MObject_Spin, true},
      {BlockType::Tile_WDiamond1, true}, {BlockType::Ob_LBridge, true},
  };
  for (const auto& c : cases) EXPECT_EQ(isFeatureKind(c.kind), c.feature) << blockTypeName(c.kind);
  int placeable = 0;
  // Adds up a yes or no over each block type, so a kind that becomes placeable, or stops being so,
  // changes the total and this number has to follow.
  for (int k = 0; k < kBlockTypeCount; ++k) placeable += isPlaceableKind(static_cast<BlockType>(k));
  EXPECT_EQ(placeable, 55);

  // The stages sit on both sides of each step (7 and 8, 99 and 100, 249 and 250, 399 and 400), so
  // a limit that is off by one fails here.
  const struct {
    int stage, minimum;
  } minimums[] = {{1, 0},   {7, 0},   {8, 1},   {99, 1},  {100, 2},
                  {249, 2}, {250, 3}, {399, 3}, {400, 4}, {600, 4}};
  for (const auto& m : minimums) EXPECT_EQ(featureMinimum(m.stage), m.minimum) << m.stage;
}

TEST(SetRulesTest, HeightProfileTellsClimbsFromDescents) {
  const std::vector<std::pair<int, int>> straight = {{0, 0}, {0, 1}, {0, 2}, {0, 3}};
  // In the last case start and hole are level, yet the lane descends on the way: the profile has
  // to look at the steps between cells and not just at the two ends.
  const struct {
    const char* name;
    std::vector<float> heights;
    bool changes, descends;
  } cases[] = {
      {"flat", {0, 0, 0, 0}, false, false},
      {"a small step the ball rolls over", {0, 0, 0.2f, 0.2f}, false, false},
      {"climbs to the hole", {0, 0, 1, 1}, true, false},
      {"goes down to the hole", {2, 2, 1, 1}, true, true},
      {"up then down", {0, 1, 1, 0}, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const HeightProfile h = heightProfile(lane(straight, c.heights));
    EXPECT_EQ(h.changes, c.changes);
    EXPECT_EQ(h.descends, c.descends);
  }
}

TEST(SetRulesTest, SetOfOwnStagesMeetsTheShapeAndPieceRules) {
  SetCourses set = distinctSet(12);
  set.bonus.push_back(lane(kL));  // not played: whether a straight putt sinks it is not known
  const auto results = checkSetRules(set);
  EXPECT_TRUE(rule(results, "stage outlines").met) << rule(results, "stage outlines").measured;
  EXPECT_TRUE(rule(results, "no two stages").met);
  EXPECT_TRUE(rule(results, "feature pieces").met) << rule(results, "feature pieces").measured;
  EXPECT_FALSE(rule(results, "every placeable kind").met);  // plain lanes use a few kinds
  EXPECT_FALSE(rule(results, "bonus courses: at most 5").met)
      << "the bonus courses were not played";
  EXPECT_FALSE(formatRules(results).empty());
}

TEST(SetRulesTest, RepeatedOutlinesPiecesAndMissingFeaturesAreNamed) {
  SetCourses set = distinctSet(10);
  // Stages 2 and 3 laid like stage 1 (turned and mirrored): three stages on one outline, and
  // the same pieces in the same places.
  set.stages[1] = turnedQuarter(set.stages[0]);
  set.stages[2] = mirroredX(set.stages[0]);
  // Stage 9 loses its feature piece.
  set.stages[8].pieces.pop_back();
  const auto results = checkSetRules(set);
  const RuleResult& outlines = rule(results, "stage outlines");
  EXPECT_FALSE(outlines.met);
  // The three alike stages make one group and one line of detail, not a line for each pair; stages
  // are numbered from 1 in the text.
  ASSERT_EQ(outlines.details.size(), 1u);
  EXPECT_EQ(outlines.details[0], "3 stages: 1 2 3");
  const RuleResult& pieces = rule(results, "no two stages");
  EXPECT_FALSE(pieces.met);
  ASSERT_EQ(pieces.details.size(), 1u);
  EXPECT_EQ(pieces.details[0], "the same: 1 2 3");
  const RuleResult& features = rule(results, "feature pieces");
  EXPECT_FALSE(features.met);
  ASSERT_EQ(features.details.size(), 1u);
  EXPECT_EQ(features.details[0], "stage 9: 0 of 1");

  // Two stages on one outline are allowed, with pieces of their own.
  SetCourses two = distinctSet(10);
  two.stages[1] = turnedQuarter(two.stages[0]);
  // The turn leaves cell (0, 0) at the origin, so the new piece stands on existing floor: the
  // outline still matches stage 1 while the piece key no longer does.
  two.stages[1].pieces.push_back(at(BlockType::Range_SpeedUp, 0, 0));
  const auto twoResults = checkSetRules(two);
  EXPECT_TRUE(rule(twoResults, "stage outlines").met);
  EXPECT_TRUE(rule(twoResults, "no two stages").met);
}

TEST(SetRulesTest, BonusAndRaceVarietyRules) {
  // Lays length cells north, then bend cells east from the last of them; with the bend fixed, each
  // length is an outline of its own.
  const auto course = [](int length, int bend) {
    std::vector<std::pair<int, int>> cells;
    for (int z = 0; z < length; ++z) cells.emplace_back(0, z);
    for (int x = 1; x <= bend; ++x) cells.emplace_back(x, length - 1);
    return lane(cells);
  };
  const struct {
    const char* name;
    int outlines;  // distinct bonus outlines of 15
    int straight;  // bonus courses a straight putt sinks
    bool outlinesMet, straightMet;
  } cases[] = {
      {"varied", 15, 5, true, true},
      {"twelve outlines", 12, 0, true, true},
      {"eleven outlines", 11, 0, false, true},
      {"six straight", 15, 6, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetCourses set;
    for (int i = 0; i < 15; ++i) {
      // Capping i makes the last courses repeat. For 12 outlines the lengths run from 2 to 13, and
      // courses 11 to 14, counted from 0, all have length 13.
      set.bonus.push_back(course(2 + std::min(i, c.outlines - 1), 1));
      // One flag goes in for each bonus course, in the same order; the first c.straight of them
      // are true.
      set.bonusStraight.push_back(i < c.straight);
    }
    const auto results = checkSetRules(set);
    EXPECT_EQ(rule(results, "bonus courses: at least 12").met, c.outlinesMet)
        << rule(results, "bonus courses: at least 12").measured;
    EXPECT_EQ(rule(results, "bonus courses: at most 5").met, c.straightMet);
  }
  for (int distinct : {20, 19}) {
    SetCourses set;
    // For 19 the last two courses both get length 20, so a single repeat is enough to break the
    // rule.
    for (int i = 0; i < 20; ++i) set.races.push_back(course(2 + std::min(i, distinct - 1), 2));
    EXPECT_EQ(rule(checkSetRules(set), "race courses").met, distinct == 20) << distinct;
  }
}

TEST(SetRulesTest, KindsMustArriveUntilAboutStage450) {
  // 460 plain stages; one new kind on the stage each appears first.
  const auto withKinds = [](const std::vector<std::pair<int, BlockType>>& intro) {
    SetCourses set;
    for (int n = 1; n <= 460; ++n) {
      CourseText c = lane({{0, 0}, {0, 1}});
      // A kind stays on all later stages once it has arrived, so only its first stage counts as
      // new.
      for (const auto& [stage, kind] : intro)
        if (n >= stage) c.pieces.push_back(at(kind, 0, 0));
      set.stages.push_back(c);
    }
    return set;
  };
  // The first case brings a kind every 90 stages up to 420. The second has nothing new after 200,
  // and the third leaves 240 stages empty between 60 and 300.
  const struct {
    const char* name;
    std::vector<std::pair<int, BlockType>> intro;
    bool met;
  } cases[] = {
      {"spread to 420",
       {{60, BlockType::Ob_Valley},
        {150, BlockType::Range_Ice1},
        {240, BlockType::Ob_Jump},
        {330, BlockType::Tile_Hill},
        {420, BlockType::MObject_Spin}},
       true},
      {"all by 200",
       {{60, BlockType::Ob_Valley}, {150, BlockType::Range_Ice1}, {200, BlockType::Ob_Jump}},
       false},
      {"a long pause",
       {{60, BlockType::Ob_Valley}, {300, BlockType::Range_Ice1}, {400, BlockType::Ob_Jump}},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RuleResult& r = rule(checkSetRules(withKinds(c.intro)), "new kinds");
    EXPECT_EQ(r.met, c.met) << r.measured;
  }
}
