// `skyputt-tool gen`, `solve` and `solve-worker`, end to end.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

namespace fs = std::filesystem;

namespace {

struct ToolRun {
  int status = -1;
  std::string out;
};

ToolRun tool(const std::string& args, const std::string& input = "") {
  std::string cmd = std::string(SKYPUTT_TOOL) + " " + args + " 2>/dev/null";
  fs::path in;
  if (!input.empty()) {
    in = fs::temp_directory_path() / ("gen-tool-in-" + std::to_string(::getpid()));
    std::ofstream(in) << input;
    cmd += " < " + in.string();
  }
  ToolRun r;
  FILE* p = ::popen(cmd.c_str(), "r");
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int st = ::pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  if (!in.empty()) fs::remove(in);
  return r;
}

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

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
  ASSERT_EQ(tool(args + (dir / "sub" / "b.bytes").string()).status, 0);
  const std::string a = slurp(dir / "a.bytes");
  EXPECT_GT(a.size(), 100u);
  EXPECT_EQ(a, slurp(dir / "sub" / "b.bytes"));
  EXPECT_NE(tool("gen --family 0 --course 1 --seed 1 --difficulty 1.5 --out " + (dir / "c").string()).status, 0);
  EXPECT_NE(tool("gen --family 0 --course 1 --seed 1 --difficulty 0.5 --out " + dir.string()).status, 0);
  EXPECT_FALSE(fs::exists(dir / "c"));
}

TEST_F(GenToolTest, SolvePrintsOneJsonLine) {
  const fs::path course = dir / "lane.bytes";
  ASSERT_EQ(tool("gen --family 0 --course 1 --seed 1 --difficulty 0 --out " + course.string()).status, 0);
  const ToolRun r = tool("solve --model flat --quiet --threads 2 --file " + course.string());
  ASSERT_EQ(r.status, 0);
  const auto j = nlohmann::json::parse(r.out);
  ASSERT_TRUE(j["putts"].is_number_integer());
  EXPECT_LE(j["putts"].get<int>(), 2);
  EXPECT_EQ(j["line"].size(), j["putts"].get<std::size_t>());
  EXPECT_TRUE(j["forgiveness"].is_number());
  EXPECT_GT(j["samples"].get<int>(), 0);
  EXPECT_EQ(j.size(), 4u);
  EXPECT_NE(tool("solve --model flat --file " + (dir / "missing.bytes").string()).status, 0);
}

#ifdef SKYPUTT_GAME_SIM_TESTS
// The worker behind `solve` plays each request line through the game and answers in kind; a
// line it cannot read gets an answer too, so the solver never waits for nothing.
TEST_F(GenToolTest, SolveWorkerAnswersEveryLineThroughTheGame) {
  const fs::path course = dir / "lane.bytes";
  ASSERT_EQ(tool("gen --family 0 --course 1 --seed 1 --difficulty 0 --out " + course.string()).status, 0);
  const ToolRun r = tool("solve-worker --course 1 --file " + course.string(), "0,60\nbad\n0,30 0,100\n");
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
  EXPECT_LT(std::fabs(answers[0]["rest"][0].get<double>()), 1.5);
}
#endif
