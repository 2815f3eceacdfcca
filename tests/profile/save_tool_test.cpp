// `skyputt-tool save show` and `save check`, run as the developer runs them.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/store.h"
#include "profile/save_data.h"

namespace {

namespace fs = std::filesystem;

// What one run of the tool left behind. The status stays -1 if the tool did not exit by itself, so
// a crash can't pass for exit code 0 or 1.
struct ToolRun {
  int status = -1;
  std::string out, err;
};

// Runs the tool through the shell and waits for it, with its two output streams sent to separate
// files that are read back and then removed. The process id in the file names keeps test processes
// running side by side apart. The shell splits args at spaces, so a caller passes them as they
// would be typed.
ToolRun tool(const std::string& args) {
  const fs::path dir = fs::temp_directory_path();
  const std::string tag = std::to_string(::getpid());
  const fs::path out = dir / ("skyputt-tool-out-" + tag), err = dir / ("skyputt-tool-err-" + tag);
  const std::string cmd =
      std::string(SKYPUTT_TOOL) + " " + args + " >" + out.string() + " 2>" + err.string();
  ToolRun r;
  const int rc = std::system(cmd.c_str());
  // system() returns a wait status, not the exit code, so it has to be unpacked first.
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  auto slurp = [](const fs::path& p) {
    std::ifstream f(p);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  };
  r.out = slurp(out);
  r.err = slurp(err);
  fs::remove(out);
  fs::remove(err);
  return r;
}

TEST(SaveToolTest, CheckPrintsTheNormalisedRecordOrWhyItIsRefused) {
  const ToolRun ok = tool(std::string("save check --file ") + SAVE_DATA + "/partial.json");
  EXPECT_EQ(ok.status, 0) << ok.err;
  // Fields not set here keep their SaveData defaults, and the tool's output must match the whole
  // record byte for byte, plus one newline.
  skyputt::SaveData expected;
  expected.Gold = 1234;
  expected.haveSkin = {true, false};
  EXPECT_EQ(ok.out, expected.toJsonText() + "\n");

  struct Case {
    const char* file;
    const char* why;
  } cases[] = {{"bad_type.json", "refused: \"Gold\" is not an integer"},
               {"cut.json", "refused: not valid JSON"},
               {"missing.json", "not a file"},
               {"", "not a file"}};  // the folder itself
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const ToolRun r = tool(std::string("save check --file ") + SAVE_DATA + "/" + c.file);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.empty());
    EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
  }
}

TEST(SaveToolTest, ShowPrintsTheStoredTextAndLeavesTheStoreAlone) {
  const fs::path dir =
      fs::temp_directory_path() / ("skyputt-tool-show-" + std::to_string(::getpid()));
  // The folder is removed and not created again, so the first run meets a data folder that does
  // not exist.
  fs::remove_all(dir);
  const ToolRun none = tool("save show --data-dir " + dir.string());
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.err.find("no settings store"), std::string::npos);

  skyputt::SaveData d;
  d.Gold = 77;
  {
    // The inner scope closes this store before the tool opens the same file.
    host::SettingsStore store(dir / "settings.json");
    store.setString("gamestate", d.toJsonText());
    ASSERT_TRUE(store.save());
  }
  const ToolRun shown = tool("save show --data-dir " + dir.string());
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(shown.out, d.toJsonText() + "\n");

  // An unreadable store is reported and not moved or changed by looking.
  { std::ofstream(dir / "settings.json") << "{broken"; }
  const ToolRun broken = tool("save show --data-dir " + dir.string());
  EXPECT_EQ(broken.status, 1);
  EXPECT_NE(broken.err.find("not a readable settings store"), std::string::npos);
  std::ifstream f(dir / "settings.json");
  std::string content((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "{broken");
  int files = 0;
  // A single entry means that no set-aside copy or temporary file appeared beside the store.
  for (const auto& e : fs::directory_iterator(dir)) (void)e, ++files;
  EXPECT_EQ(files, 1);
  fs::remove_all(dir);
}

}  // namespace
