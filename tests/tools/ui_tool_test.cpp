// `skyputt-tool loc` and `skyputt-tool tour`, end to end.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "host/render/components.h"
#include "host/render/picture.h"

namespace fs = std::filesystem;

namespace {

struct ToolRun {
  int status = -1;
  std::string out;  // standard output and error
};

// The shell splits args, so a path with spaces would need quotes of its own. Error output is
// joined to standard output, and the tests search both as one text.
ToolRun tool(const std::string& args) {
  const std::string cmd = std::string(SKYPUTT_TOOL) + " " + args + " 2>&1";
  ToolRun r;
  FILE* p = ::popen(cmd.c_str(), "r");
  char buf[4096];
  // The output is read to its end before pclose waits for the tool; waiting first could hang on a
  // full pipe.
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int st = ::pclose(p);
  // A run that did not exit normally keeps -1, which matches no status expected here.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

const std::string kFaulty = std::string(SKYPUTT_FIXTURES) + "/loc/faulty_text.xml";

TEST(LocTool, GetPrintsOneTextOrSaysWhyNot) {
  // Status 0 prints the text, 1 means the text could not be had, and 2 means the language itself
  // is unknown.
  struct Case {
    std::string args;
    int status;
    std::string out;
  } cases[] = {
      {"--lang en 1", 0, "Retry\n"},    {"--lang th 1", 0, "ลองใหม่\n"},
      {"--lang ru 1", 0, "Повтор\n"},   {"--lang ru 3", 1, "row 3 has no ru text"},
      {"--lang en 77", 1, "no row 77"}, {"--lang xx 1", 2, "unknown language \"xx\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const ToolRun r = tool("loc get --file " + kFaulty + " " + c.args);
    EXPECT_EQ(r.status, c.status);
    // On success the whole output must match, so a stray warning fails the case too; on failure
    // the message need only appear somewhere.
    if (c.status == 0)
      EXPECT_EQ(r.out, c.out);
    else
      EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
  }
  const ToolRun missing = tool("loc get --file /nonexistent/Text.xml --lang en 1");
  EXPECT_EQ(missing.status, 1);
}

TEST(LocTool, CheckNamesEveryRowAndLanguageAtFault) {
  const ToolRun r = tool("loc check --file " + kFaulty);
  EXPECT_EQ(r.status, 1);
  for (const char* line : {"row 2 (de): empty", "row 3 (ru): missing", "row 3 (hi): missing",
                           "row 4 (th): no font draws U+1F3AF"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << " in:\n" << r.out;
  // The space after the number keeps this from matching a row such as 10.
  EXPECT_EQ(r.out.find("row 1 "), std::string::npos) << "row 1 is whole:\n" << r.out;
  EXPECT_NE(r.out.find("4 faults in 4 rows"), std::string::npos) << r.out;
}

// Pictures of a short tour: each written at the asked size and showing something (many
// colours, not one flat fill), and the contact sheet beside them.
TEST(TourTool, ShortTourWritesAPictureOfEachScreen) {
  // The process id keeps test runs going on at the same time out of each other's pictures.
  const fs::path dir = fs::temp_directory_path() / ("tour-test-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  const ToolRun r = tool("tour --only start,bonus --size 360x640 --lang de --out " + dir.string());
  // Has to come before the check for status 0, or a machine that cannot draw would fail instead of
  // skipping.
  if (r.status == 3) GTEST_SKIP() << r.out;  // no OpenGL context here
  ASSERT_EQ(r.status, 0) << r.out;
  for (const char* name : {"consent", "terms", "bonus", "results_bonus"}) {
    SCOPED_TRACE(name);
    const host::TexturePtr pic = host::decodePictureFile(dir / (std::string(name) + ".png"));
    ASSERT_TRUE(pic && pic->valid());
    EXPECT_EQ(pic->width, 360);
    EXPECT_EQ(pic->height, 640);
    // Red, green and blue are packed into one number and alpha is left out, so a fill that varies
    // only in transparency counts as one colour.
    std::set<std::uint32_t> colours;
    for (std::size_t i = 0; i + 3 < pic->rgba.size(); i += 4)
      colours.insert(pic->rgba[i] | pic->rgba[i + 1] << 8 | pic->rgba[i + 2] << 16);
    EXPECT_GT(colours.size(), 50u) << "a blank picture";
  }
  const host::TexturePtr sheet = host::decodePictureFile(dir / "contact.png");
  ASSERT_TRUE(sheet && sheet->valid());
  // The sheet must be wider than 720, twice the width of a single picture.
  EXPECT_GT(sheet->width, 3 * 240);
  EXPECT_NE(r.out.find("4 pictures"), std::string::npos) << r.out;
  // A leg that does not exist is refused before anything runs.
  EXPECT_EQ(tool("tour --only nowhere --out " + dir.string()).status, 2);
  fs::remove_all(dir);
}

}  // namespace
