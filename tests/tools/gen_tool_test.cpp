// `skyputt-tool gen`, `solve` and `solve-worker`, end to end.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

namespace fs = std::filesystem;

namespace {

// The result of one run of the tool. The status starts at -1, which is not an exit code, so a run
// that never gets one cannot pass for success.
struct ToolRun {
  int status = -1;
  std::string out;
};

// Runs the tool through the shell that popen starts and blocks until it ends. The arguments go
// into the command unquoted, so the shell splits and interprets them. Standard error is thrown
// away, so a failing run shows only its status and whatever it printed to standard output.
ToolRun tool(const std::string& args, const std::string& input = "") {
  std::string cmd = std::string(SKYPUTT_TOOL) + " " + args + " 2>/dev/null";
  fs::path in;
  // A pipe opened with "r" carries output only, so input reaches the tool through a redirected
  // file. With no input the tool inherits the standard input of the test process.
  if (!input.empty()) {
    in = fs::temp_directory_path() / ("gen-tool-in-" + std::to_string(::getpid()));
    // The unnamed stream closes at the end of this statement, so the file is complete before the
    // shell opens it.
    std::ofstream(in) << input;
    cmd += " < " + in.string();
  }
  ToolRun r;
  FILE* p = ::popen(cmd.c_str(), "r");
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  // The pipe has been read to its end by now, so the child cannot be stuck on a full pipe while
  // this waits for it.
  const int st = ::pclose(p);
  // An exit code exists only after a normal exit; any other end is reported as -1, which fails
  // both the checks for 0 and those for 1.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  if (!in.empty()) fs::remove(in);
  return r;
}

// Reads a whole file byte for byte. A file that cannot be opened gives an empty string, so callers
// that compare two files also need proof that they exist.
std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

// Gives each test an empty directory that is removed afterwards. The process id in its name keeps
// test processes running side by side apart; tests within one process reuse the same path in turn.
class GenToolTest : public ::testing::Test {
 protected:
  fs::path dir = fs::temp_directory_path() / ("gen-tool-" + std::to_string(::getpid()));
  void SetUp() override { fs::create_directories(dir); }
  void TearDown() override { fs::remove_all(dir); }
};

}  // namespace

TEST_F(GenToolTest, GenWritesTheSameBytesForTheSameArguments) {
  const std::string args = "gen --family 1 --course 4 --seed 99 --difficulty 0.6 --out ";
  ASSERT_EQ(tool(args + (dir / "a.bytes").string()).status, 0);
  // The fixture does not create "sub", so this run also requires the tool to make the parent
  // directory of its output.
  ASSERT_EQ(tool(args + (dir / "sub" / "b.bytes").string()).status, 0);
  const std::string a = slurp(dir / "a.bytes");
  // Two missing files would both read as empty and compare equal; the size check rules that out.
  EXPECT_GT(a.size(), 100u);
  EXPECT_EQ(a, slurp(dir / "sub" / "b.bytes"));
  // Difficulty runs from 0 to 1, so 1.5 must be refused, and refused before anything is written,
  // as the last check of this test shows.
  EXPECT_NE(
      tool("gen --family 0 --course 1 --seed 1 --difficulty 1.5 --out " + (dir / "c").string())
          .status,
      0);
  // Here the arguments are valid but the output path is an existing directory, so the failure has
  // to come from the writing.
  EXPECT_NE(
      tool("gen --family 0 --course 1 --seed 1 --difficulty 0.5 --out " + dir.string()).status, 0);
  EXPECT_FALSE(fs::exists(dir / "c"));
}

TEST_F(GenToolTest, SolvePrintsOneJsonLine) {
  const fs::path course = dir / "lane.bytes";
  ASSERT_EQ(
      tool("gen --family 0 --course 1 --seed 1 --difficulty 0 --out " + course.string()).status, 0);
  const ToolRun r = tool("solve --model flat --quiet --threads 2 --file " + course.string());
  ASSERT_EQ(r.status, 0);
  // The parser accepts one JSON value and throws on trailing text, so any extra output fails the
  // test here.
  const auto j = nlohmann::json::parse(r.out);
  ASSERT_TRUE(j["putts"].is_number_integer());
  EXPECT_LE(j["putts"].get<int>(), 2);
  EXPECT_EQ(j["line"].size(), j["putts"].get<std::size_t>());
  EXPECT_TRUE(j["forgiveness"].is_number());
  EXPECT_GT(j["samples"].get<int>(), 0);
  EXPECT_EQ(j.size(), 4u);
  EXPECT_NE(tool("solve --model flat --file " + (dir / "missing.bytes").string()).status, 0);
  // The first prefix has the right form and is refused for its values; the others have a yaw that
  // is no number, no strength, and text after the strength.
  for (const char* bad : {"1,2", "x,50", "10", "10,50x"})
    EXPECT_NE(tool(std::string("solve --model flat --quiet --prefix ") + bad + " --file " +
                   course.string())
                  .status,
              0)
        << bad;
  // A prefix fixes the opening putts. The printed line includes them, so it holds the given putt
  // first and at least one found by the solver after it.
  const ToolRun after =
      tool("solve --model flat --quiet --threads 2 --prefix 60,40 --file " + course.string());
  ASSERT_EQ(after.status, 0);
  const auto k = nlohmann::json::parse(after.out);
  ASSERT_GE(k["line"].size(), 2u);
  EXPECT_EQ(k["line"][0], nlohmann::json::array({60.0, 40}));
}

// The worker behind `solve` plays each request line through the game and answers in kind; a
// line it cannot read gets an answer too, so the solver never waits for nothing.
TEST_F(GenToolTest, SolveWorkerAnswersEveryLineThroughTheGame) {
  const fs::path course = dir / "lane.bytes";
  ASSERT_EQ(
      tool("gen --family 0 --course 1 --seed 1 --difficulty 0 --out " + course.string()).status, 0);
  // Each request line is one attempt, with its putts separated by spaces: one putt, an unreadable
  // line, then two putts. The answers must come back in the same order.
  const ToolRun r =
      tool("solve-worker --course 1 --file " + course.string(), "0,60\nbad\n0,30 0,100\n");
  ASSERT_EQ(r.status, 0);
  std::vector<nlohmann::json> answers;
  std::size_t at = 0;
  while (at < r.out.size()) {
    const auto nl = r.out.find('\n', at);
    answers.push_back(nlohmann::json::parse(r.out.substr(at, nl - at)));
    at = nl + 1;
  }
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_TRUE(answers[0]["ok"].get<bool>());
  EXPECT_FALSE(answers[1]["ok"].get<bool>());
  EXPECT_TRUE(answers[2]["ok"].get<bool>());
  EXPECT_GE(answers[2]["putts"].get<int>(), 1);
  // The first putt leaves the start (3 units above the floor at (0, 0)) along the lane.
  EXPECT_GT(answers[0]["rest"][2].get<double>(), 1.0);
  // The lane runs along z, and 1.5 is half of a 3-unit cell, so the ball must rest within the
  // width of the first column.
  EXPECT_LT(std::fabs(answers[0]["rest"][0].get<double>()), 1.5);
}

TEST_F(GenToolTest, ContentGenWritesTheWholeSetTheSameWayTwice) {
  // "base" seeds the whole set, while a line of three numbers gives family, course and seed, here
  // seed 11 for course 300 of family 0.
  const std::string seeds = (dir / "seeds.txt").string();
  std::ofstream(seeds) << "base 5\n0 300 11\n";
  ASSERT_EQ(tool("content gen --seeds " + seeds + " --out " + (dir / "a").string()).status, 0);
  ASSERT_EQ(tool("content gen --seeds " + seeds + " --out " + (dir / "b").string()).status, 0);
  int files = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir / "a")) {
    if (!e.is_regular_file()) continue;
    ++files;
    EXPECT_EQ(slurp(e.path()), slurp(dir / "b" / fs::relative(e.path(), dir / "a"))) << e.path();
  }
  // 600 stages, 20 in NMap and 15 in BMap. The count also keeps the loop above from passing on an
  // empty directory.
  EXPECT_EQ(files, 635);
  EXPECT_TRUE(fs::exists(dir / "a" / "Map" / "600.bytes"));
  EXPECT_TRUE(fs::exists(dir / "a" / "NMap" / "20.bytes"));
  EXPECT_TRUE(fs::exists(dir / "a" / "BMap" / "15.bytes"));
  // The single-course seed changes that course only.
  std::ofstream(seeds) << "base 5\n";
  // Reopening the seeds file truncated it, so this set is built from the base seed alone. Course
  // 300 must change and its neighbour 301 must not.
  ASSERT_EQ(
      tool("content gen --family 0 --seeds " + seeds + " --out " + (dir / "c").string()).status, 0);
  EXPECT_NE(slurp(dir / "a" / "Map" / "300.bytes"), slurp(dir / "c" / "Map" / "300.bytes"));
  EXPECT_EQ(slurp(dir / "a" / "Map" / "301.bytes"), slurp(dir / "c" / "Map" / "301.bytes"));
  // Family 0 ends at course 600, so a seed for 601 must be refused.
  std::ofstream(seeds) << "0 601 1\n";
  EXPECT_NE(tool("content gen --seeds " + seeds + " --out " + (dir / "d").string()).status, 0);
}

TEST_F(GenToolTest, ContentTablesNeedASolutionForEveryStage) {
  const fs::path solutions = dir / "solutions.jsonl";
  {
    // The inner block closes the stream, so all 599 lines are on disk before the tool reads them.
    // Stage 600 is left out on purpose.
    std::ofstream f(solutions);
    for (int n = 1; n <= 599; ++n)
      f << R"({"family":0,"number":)" << n
        << R"(,"putts":1,"line":[[0,50]],"forgiveness":0.5,"samples":10})"
        << "\n";
  }
  EXPECT_NE(
      tool("content tables --solutions " + solutions.string() + " --out " + dir.string()).status,
      0);
  EXPECT_FALSE(fs::exists(dir / "Table" / "Stage.xml"));
  std::ofstream(solutions, std::ios::app)
      << R"({"family":0,"number":600,"putts":2,"line":[[0,50],[10,60]],"forgiveness":0.1,"samples":10})"
      << "\n";
  const ToolRun narrow =
      tool("content tables --solutions " + solutions.string() + " --out " + dir.string());
  ASSERT_EQ(narrow.status, 0);
  std::string stage = slurp(dir / "Table" / "Stage.xml");
  // Stage 600's only line is narrow: three stars one putt over it, never at its two putts.
  EXPECT_EQ(stage.find("<Score3>2</Score3>"), std::string::npos);
  // Searching the whole table is enough to find stage 600: the other 599 stages hole in one putt
  // with forgiveness 0.5, so only its 2 + 1 = 3 can give this score.
  EXPECT_NE(stage.find("<Score3>3</Score3>"), std::string::npos);
  EXPECT_NE(narrow.out.find("1 stages have only a narrow line"), std::string::npos) << narrow.out;
  EXPECT_EQ(std::count(stage.begin(), stage.end(), '\n'), 603);  // declaration, root, 600 rows, end
  EXPECT_TRUE(fs::exists(dir / "Table" / "Reward.xml"));
  // With the fair line the solver found, three stars at its putts.
  std::ofstream(solutions, std::ios::app)
      << R"({"family":0,"number":600,"putts":2,"line":[[0,50],[10,60]],"forgiveness":0.1,"samples":10,)"
      << R"("fair":{"putts":4,"line":[[0,30],[0,30],[0,30],[0,30]],"forgiveness":0.4}})"
      << "\n";
  ASSERT_EQ(
      tool("content tables --solutions " + solutions.string() + " --out " + dir.string()).status,
      0);
  // The file now holds two records for stage 600 and the later one counts: its fair line of 4
  // putts replaces the earlier mark of 3.
  stage = slurp(dir / "Table" / "Stage.xml");
  EXPECT_NE(stage.find("<Score3>4</Score3>"), std::string::npos);
  EXPECT_EQ(stage.find("<Score3>3</Score3>"), std::string::npos);
}

// The solver through the game itself on a plain generated lane: one putt, and the line it
// prints holes out when the worker plays it again.
TEST_F(GenToolTest, SolveFindsTheOnePuttLineThroughTheGame) {
  const fs::path course = dir / "lane.bytes";
  ASSERT_EQ(
      tool("gen --family 0 --course 1 --seed 1 --difficulty 0 --out " + course.string()).status, 0);
  // Leaving out "--model flat" is what sends the search through the game.
  const ToolRun r =
      tool("solve --quiet --threads 2 --max-putts 1 --budget 120 --file " + course.string());
  ASSERT_EQ(r.status, 0);
  const auto j = nlohmann::json::parse(r.out);
  // This has to be a fatal assertion, because the code below indexes the first putt of the line.
  ASSERT_EQ(j["putts"], 1) << r.out;
  const auto& putt = j["line"][0];
  // to_string keeps six decimals, so the replay plays the yaw rounded to that precision.
  const std::string request =
      std::to_string(putt[0].get<double>()) + "," + std::to_string(putt[1].get<int>()) + "\n";
  const ToolRun replay = tool("solve-worker --course 1 --file " + course.string(), request);
  const auto a = nlohmann::json::parse(replay.out);
  EXPECT_TRUE(a["holed"].get<bool>()) << replay.out;
}

TEST_F(GenToolTest, ContentCheckFailsOnAnIncompleteSet) {
  fs::create_directories(dir / "res" / "Map");
  const ToolRun r = tool("content check --threads 1 --resources " + (dir / "res").string() +
                         " --solutions " + (dir / "none.jsonl").string());
  // Exactly 1 means the check ran and reported a failure, which a crash or a missing binary would
  // not give.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("0/635 courses load"), std::string::npos) << r.out;
}

TEST_F(GenToolTest, ContentReportDrawsTheCurve) {
  const std::string seeds = (dir / "seeds.txt").string();
  std::ofstream(seeds) << "base 5\n";
  ASSERT_EQ(
      tool("content gen --family 0 --seeds " + seeds + " --out " + (dir / "res").string()).status,
      0);
  // Two stages as content difficulty writes them: tabled by band beside the chart.
  const std::string felt = (dir / "felt.jsonl").string();
  // 40 of 50 runs is 80 % and 10 of 50 is 20 %. Courses 3 and 250 fall in the bands 1-100 and
  // 201-300, and only the second is under 40 %, hence the trailing 1 in its row.
  std::ofstream(felt) << "{\"course\":3,\"runs\":50,\"cleared\":40,\"expected_putts\":2.5}\n"
                      << "{\"course\":250,\"runs\":50,\"cleared\":10,\"expected_putts\":5}\n";
  const ToolRun r = tool("content report --resources " + (dir / "res").string() + " --out " +
                         (dir / "report").string() + " --difficulty " + felt);
  ASSERT_EQ(r.status, 0);
  // Only family 0 was generated, so families with no courses at all must not count as missing
  // files.
  EXPECT_NE(r.out.find("0 course files missing"), std::string::npos) << r.out;
  const std::string tables = slurp(dir / "report" / "tables.txt");
  EXPECT_NE(tables.find("  1-100          1            2.50    80.0 %        3 ( 80.0 %)"),
            std::string::npos)
      << tables;
  EXPECT_NE(
      tables.find("201-300          1            5.00    20.0 %      250 ( 20.0 %)           1"),
      std::string::npos)
      << tables;
  const std::string png = slurp(dir / "report" / "difficulty.png");
  ASSERT_GT(png.size(), 8u);
  // A PNG file starts with one non-text byte, so the letters begin at index 1.
  EXPECT_EQ(png.substr(1, 3), "PNG");
  // The contact sheet: 600 stage pictures of 80 pixels in 30 columns, and none for the families
  // that have no courses here. Without an OpenGL context the report says so instead.
  if (r.out.find("no OpenGL") != std::string::npos) GTEST_SKIP() << r.out;
  const std::string sheet = slurp(dir / "report" / "contact_stage.png");
  ASSERT_GT(sheet.size(), 24u) << r.out;
  // PNG stores its integers with the high byte first. The cast to unsigned char stops bytes above
  // 127 from being sign-extended into the result.
  auto be32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(sheet[at + i]);
    return v;
  };
  // The width follows the 8-byte signature and the 4-byte length and 4-byte type of the first
  // chunk, at offset 16, and the height follows at 20. The sheet is 2400 by 1600 pixels, as 600
  // pictures in 30 columns make 20 rows.
  EXPECT_EQ(be32(16), 30u * 80) << "width";
  EXPECT_EQ(be32(20), 20u * 80) << "height";
  EXPECT_FALSE(fs::exists(dir / "report" / "contact_race.png"));
}
