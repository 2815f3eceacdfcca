// End to end: `skyputt-tool bg` writes the committed background records byte for byte, and
// `bg check` passes them and names a record that was tampered with.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// A status of -1 means the tool could not be started or did not end by a normal exit, so it cannot
// be mistaken for an exit code.
struct ToolRun {
  int status = -1;
  std::string out, err;
};

// popen delivers one stream, so standard output is read from the pipe while standard error goes to
// a temporary file. The arguments pass through the shell unquoted, so the paths in them must not
// contain spaces.
ToolRun bgTool(const std::string& args) {
  const fs::path errFile =
      fs::temp_directory_path() / ("bg-tool-" + std::to_string(::getpid()) + ".err");
  const std::string cmd = std::string(SKYPUTT_TOOL) + " bg " + args + " 2>" + errFile.string();
  ToolRun r;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, p)) r.out.append(buf, n);
  // pclose waits for the tool to end; read any earlier, the error file might be incomplete.
  const int st = pclose(p);
  // pclose returns a wait status, from which the exit code has to be extracted.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  std::ifstream e(errFile);
  std::stringstream s;
  s << e.rdbuf();
  r.err = s.str();
  fs::remove(errFile);
  return r;
}

// A missing file reads as an empty string, so callers that compare two files must rule that out
// first.
std::string bytesOf(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

const fs::path kResources = SKYPUTT_RESOURCES;

}  // namespace

TEST(BgToolTest, WritesTheCommittedRecordsByteForByte) {
  const fs::path out = fs::temp_directory_path() / ("bg-write-" + std::to_string(::getpid()));
  fs::remove_all(out);
  const ToolRun r = bgTool("--resources " + kResources.string() + " write --out " + out.string());
  ASSERT_EQ(r.status, 0) << r.err;
  // 635 is the sum of the families below: 600 + 20 + 15.
  EXPECT_NE(r.out.find("635 records"), std::string::npos) << r.out;
  struct Family {
    const char* folder;
    int count;
  };
  int compared = 0;
  for (const Family f : {Family{"Stage", 600}, Family{"Multi", 20}, Family{"Holeinone", 15}}) {
    for (int n = 1; n <= f.count; ++n) {
      const fs::path rel = fs::path("BGData") / f.folder / (std::to_string(n) + ".bytes");
      const std::string written = bytesOf(out / rel);
      // Without this, a record missing on both sides would compare as equal.
      ASSERT_FALSE(written.empty()) << rel;
      ASSERT_EQ(written, bytesOf(kResources / rel)) << rel << " differs from the committed file";
      ++compared;
    }
    // Nothing beyond the shipped courses.
    EXPECT_FALSE(fs::exists(out / "BGData" / f.folder / (std::to_string(f.count + 1) + ".bytes")));
  }
  EXPECT_EQ(compared, 635);
  fs::remove_all(out);
}

TEST(BgToolTest, CheckPassesTheShippedRecordsAndNamesABadOne) {
  const ToolRun ok = bgTool("--resources " + kResources.string() + " check");
  EXPECT_EQ(ok.status, 0) << ok.err;
  EXPECT_NE(ok.out.find("635 records, 0 failed"), std::string::npos) << ok.out;

  // A copy of the resources in which one race record was edited by hand.
  const fs::path copy = fs::temp_directory_path() / ("bg-check-" + std::to_string(::getpid()));
  fs::remove_all(copy);
  fs::create_directories(copy);
  for (const char* d : {"Map", "NMap", "BMap"})
    fs::create_directory_symlink(kResources / d, copy / d);
  // The course folders are linked because they are just read, but BGData must be a real copy: the
  // cases overwrite a record in it, and through a link that would change the shared resources.
  fs::copy(kResources / "BGData", copy / "BGData", fs::copy_options::recursive);
  struct Case {
    std::string bytes;
    const char* errorHas;
  };
  const std::string good = bytesOf(kResources / "BGData/Multi/4.bytes");
  // Replaces the first character of the terrain's x with another digit, so that 12.5 would become
  // 92.5. The length stays the same and the count still matches, which leaves the comparison with
  // the fitted record to find it.
  std::string moved = good;
  moved[moved.find('(') + 1] =
      moved[moved.find('(') + 1] == '9' ? '8' : '9';  // a digit of the position
  // The second case cuts the file short of what its count promises. The third has a correct count
  // of 5 but a text with one field; its length of 9 is given because the string contains zero
  // bytes.
  const Case cases[] = {{moved, "differs from the fitted record"},
                        {good.substr(0, 10), "count"},
                        {std::string("\x05\0\0\0(1,2)", 9), "fields"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.errorHas);
    // The stream is a temporary that closes at the end of the statement, so the record is complete
    // before the tool starts. Opening it also discards the previous case's bytes.
    std::ofstream(copy / "BGData/Multi/4.bytes", std::ios::binary) << c.bytes;
    // Family 1 limits the check to the 20 race records, so the totals below show that the other 19
    // still pass.
    const ToolRun bad = bgTool("--resources " + copy.string() + " check --family 1");
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("BGData/Multi/4: "), std::string::npos) << bad.err;
    EXPECT_NE(bad.err.find(c.errorHas), std::string::npos) << bad.err;
    EXPECT_NE(bad.out.find("20 records, 1 failed"), std::string::npos) << bad.out;
  }
  // A record that is absent counts as a failure of its own, with its own message.
  fs::remove(copy / "BGData/Multi/4.bytes");
  const ToolRun missing = bgTool("--resources " + copy.string() + " check --family 1");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("BGData/Multi/4: missing"), std::string::npos) << missing.err;
  fs::remove_all(copy);
}
