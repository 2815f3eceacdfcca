// End to end: the `skyputt-tool course` commands on the hand-written course files.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "course/course_format.h"

namespace {

const std::string kFixtures = std::string(SKYPUTT_TEST_FIXTURES) + "/course";

// The status stays -1 if the command could not be started or did not exit normally, so it cannot
// be mistaken for a real exit code.
struct ToolRun {
  int status = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs the tool through the shell and collects both streams. A popen pipe carries only standard
// output, so standard error goes to a file that is read afterwards. The arguments are pasted in
// unquoted, so they are split at blanks by the shell.
ToolRun tool(const std::string& args) {
  // The process id in the name keeps test processes that run side by side from writing to the same
  // file.
  const auto errFile = std::filesystem::temp_directory_path() /
                       ("course-tool-" + std::to_string(::getpid()) + ".err");
  const std::string cmd = std::string(SKYPUTT_TOOL) + " course --resources " + kFixtures +
                          "/resources " + args + " 2>" + errFile.string();
  ToolRun r;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, p)) r.out.append(buf, n);
  // pclose waits for the command to end, so the error file is complete when it is read below. Its
  // result is a wait status, from which the exit code has to be extracted.
  const int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  if (FILE* e = fopen(errFile.c_str(), "r")) {
    while (size_t n = fread(buf, 1, sizeof buf, e)) r.err.append(buf, n);
    fclose(e);
  }
  std::filesystem::remove(errFile);
  return r;
}

// Returns the decoded text, or a marker in angle brackets on failure, so that a failed comparison
// prints the reason and callers need no error path of their own.
std::string courseText(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return "<missing>";
  std::vector<std::uint8_t> b;
  // An int and not a char, so that EOF stays distinct from the byte 0xFF.
  int c;
  while ((c = fgetc(f)) != EOF) b.push_back(static_cast<std::uint8_t>(c));
  fclose(f);
  auto r = skyputt::coursefile::readContainer(b);
  return r.ok() ? r.text : "<" + r.error + ">";
}

}  // namespace

TEST(CourseToolTest, ShowDescribesACourse) {
  const ToolRun r = tool("show --file " + kFixtures + "/hills.bytes --course 2 --pieces");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["mapType"], 2);
  EXPECT_EQ(j["start"], nlohmann::json({0.0, 3.0, 0.0}));
  EXPECT_EQ(j["pieces"], 8);
  EXPECT_EQ(j["kinds"]["Tile_Hill"], 4);
  EXPECT_EQ(j["hole"]["kind"], "Hole_Down2");
  EXPECT_EQ(j["hole"]["position"], nlohmann::json({0.0, -2.0, 12.0}));
  EXPECT_EQ(j["zone"]["minY"], -2.0);
  EXPECT_EQ(j["zone"]["maxZ"], 12.0);
  // A file has no course number of its own, so --course selects the row of the score table; here
  // row 2.
  EXPECT_EQ(j["score"], nlohmann::json({8, 4, 2}));
  const auto& list = j["pieceList"];
  ASSERT_EQ(list.size(), 8u);
  EXPECT_TRUE(list[0]["parent"].is_null()) << "a hill piece before any holder";
  EXPECT_EQ(list[2]["parent"], "Tile_Hill_Collision");
  EXPECT_EQ(list[6]["parent"], "Tile_Hill_Collision");
  EXPECT_TRUE(list[4]["parent"].is_null());
}

TEST(CourseToolTest, ShowListsMovingSettingsAndScoreByCourseNumber) {
  ToolRun r = tool("show --file " + kFixtures + "/moving.bytes --pieces");
  ASSERT_EQ(r.status, 0) << r.err;
  auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["mapType"], 1);
  EXPECT_EQ(j["score"], nlohmann::json({6, 3, 2})) << "row of course 1 by default";
  EXPECT_EQ(j["pieceList"][1]["moving"]["_rotationSpeed"], -60.0);
  EXPECT_EQ(j["pieceList"][2]["moving"]["moveTileRotation"], true);
  // The tool has to print the short decimal form. The float nearest to 1e-05, widened to double,
  // is a slightly different number and would not compare equal.
  EXPECT_EQ(j["pieceList"][5]["moving"]["_delay"], 1e-05);
  EXPECT_FALSE(j["pieceList"][0].contains("moving"));

  // Without --file the two numbers are the family and the course, looked up in the resources
  // folder. Without --pieces the output has no piece list.
  r = tool("show 0 3");
  ASSERT_EQ(r.status, 0) << r.err;
  j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["score"], nlohmann::json({10, 5, 3}));
  EXPECT_EQ(j["hole"]["kind"], "Hole");
  EXPECT_FALSE(j.contains("pieceList"));
}

TEST(CourseToolTest, MalformedInputGivesOneErrorLineAndStatusOne) {
  struct Case {
    std::string args;
    std::string errorPart;
  };
  // Besides broken content, the table covers paths that are not files: /dev/zero would deliver
  // bytes without end, so it must be refused before reading. In the write case the input is bad
  // and the output path cannot be created either; the expected message is the one about the input.
  const Case cases[] = {
      {"show --file " + kFixtures + "/truncated.bytes",
       "truncated.bytes: character count 50 is beyond"},
      {"show --file " + kFixtures + "/negative.bytes",
       "negative.bytes: negative character count -20"},
      {"show --file " + kFixtures + "/bad-vector.bytes",
       "bad-vector.bytes: record 1, field 7 (position): not a vector"},
      {"show --file " + kFixtures + "/unknown-kind.bytes",
       "unknown-kind.bytes: record 1, field 6 (kind): unknown kind name \"Tile_Lava\""},
      {"show --file " + kFixtures + "/no-such-file.bytes", "no-such-file.bytes: no such file"},
      {"show --file " + kFixtures, "is a folder"},
      {"show --file /dev/zero", "/dev/zero: not a regular file"},
      {"show 0 4", "Map/4: no such resource"},
      {"write --file " + kFixtures + "/negative.bytes --out /dev/null/x.bytes", "negative"},
      {"combine --family 0 3,9 --out /tmp/never-written.bytes", "Map/9"},
      {"combine --family 0 3,seven --out /tmp/never-written.bytes",
       "\"seven\" is not a course number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const ToolRun r = tool(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.errorPart), std::string::npos) << r.err;
    // Exactly one line break means one line of error text, with no usage text or second message
    // after it.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  // In both combine cases the first course number is 3 and the second one fails, so this shows
  // that no partial result is written.
  EXPECT_FALSE(std::filesystem::exists("/tmp/never-written.bytes"));
}

TEST(CourseToolTest, WriteRoundTripsTheCourseFiles) {
  for (const char* name : {"basic", "moving"}) {
    SCOPED_TRACE(name);
    const std::string out =
        (std::filesystem::temp_directory_path() / (std::string("course-rt-") + name + ".bytes"))
            .string();
    const ToolRun r = tool("write --file " + kFixtures + "/" + name + ".bytes --out " + out);
    ASSERT_EQ(r.status, 0) << r.err;
    // Compares the decoded texts, so bytes behind the counted characters would not matter.
    EXPECT_EQ(courseText(out), courseText(kFixtures + "/" + name + ".bytes"));
    std::filesystem::remove(out);
  }
}

TEST(CourseToolTest, CombineLaysTheSecondCourseAtTheFirstCoursesHole) {
  const std::string out = (std::filesystem::temp_directory_path() / "course-comb.bytes").string();
  const ToolRun r = tool("combine --family 0 3,7 --out " + out);
  ASSERT_EQ(r.status, 0) << r.err;
  // The expected text has a single header and a single hole piece at its end. The pieces of the
  // second course are shifted by the place of the first course's hole, which itself does not
  // appear in the result.
  EXPECT_EQ(courseText(out),
            "BASIC|(0.0, 3.0, 0.0)|Tile|(0,0,0)|(0,0,0)|(1,1,1)|Tile|(0,0,3)|(0,0,0)|(1,1,1)"
            "|Tile|(0,0,6)|(0,0,0)|(1,1,1)|Tile|(3,0,6)|(0,90,0)|(1,1,1)"
            "|Hole_Up1|(6,0.5,6)|(0,0,0)|(1,1,1)");
  std::filesystem::remove(out);
}
