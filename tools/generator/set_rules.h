// Rules the shipped course set keeps as a whole: shapes that do not repeat, stages that are their
// own piece by piece, enough feature pieces as the stages rise, every kind used, height changes,
// varied bonus and race courses. Pure data handling over course texts; the tool reads the files
// and plays the bonus courses' straight putts.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "course/course_format.h"

namespace skyputt::gen {

// The grid cells (3 units) a course's pieces stand on, turned and mirrored into the least of
// its eight orientations and moved to the origin: two courses with the same outline have equal
// values whichever way each is laid.
using Outline = std::vector<std::pair<int, int>>;
Outline canonicalOutline(const coursefile::CourseText& course);

// The course's pieces but its walls (which follow from the floor) as kinds and places (grid
// cell and height), in the least of the eight
// orientations, mirrored bridges swapped for their mirror kinds: equal when two courses hold the
// same pieces in the same cells, whichever way each is laid (a piece moved within its cell, or
// turned, is still the same piece in the same place).
std::string canonicalPieces(const coursefile::CourseText& course);

// Kinds a course file can hold: the 58 but the three the writer leaves out.
bool isPlaceableKind(BlockType kind);
// Pieces that make a stage more than a lane: every kind but plain floor, cut corners, walls,
// holes and the hill's collision holder (the hill itself counts).
bool isFeatureKind(BlockType kind);
int featureCount(const coursefile::CourseText& course);
// Feature pieces a stage needs: none on the first 7, then 1, 2 from 100, 3 from 250, 4 from 400.
int featureMinimum(int stage);

// Floor heights of a course: whether they differ, and whether the route goes down somewhere
// (a floor cell lower than its neighbour that lies farther from the hole).
struct HeightProfile {
  bool changes = false;
  bool descends = false;
};
HeightProfile heightProfile(const coursefile::CourseText& course);

// The courses the rules look at, in course order; `bonusStraight[i]` tells whether a putt
// straight at the hole sinks bonus course i + 1 (filled by whoever can play the course).
struct SetCourses {
  std::vector<coursefile::CourseText> stages, races, bonus;
  std::vector<bool> bonusStraight;
};

struct RuleResult {
  std::string rule;      // what the set must do
  std::string measured;  // what it does
  bool met = false;
  std::vector<std::string> details;  // the courses at fault, first ones
};

// Every rule, in a fixed order. The stage numbers in the results are the stages' places in
// `stages` from 1.
std::vector<RuleResult> checkSetRules(const SetCourses& set);
// The results as a text table, one rule a line, with up to `detailLines` fault lines under each.
std::string formatRules(const std::vector<RuleResult>& results, int detailLines = 6);

}  // namespace skyputt::gen
