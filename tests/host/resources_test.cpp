// Resource reads with the read cache on: a file changed on disk is read again, whatever its
// new size; in-memory entries still come first; a file gone is none.
#include "host/resources.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

void writeFile(const fs::path& p, const std::string& s) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << s;
}

class ResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() /
           ("skyputt-resources-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root / "Table");
    file = root / "Table" / "Stage.xml";
    res.setRoot(root);
    res.setReadCache(true);
  }
  void TearDown() override { fs::remove_all(root); }

  // Rewrites the file and moves its modification time by `seconds` from the last one, so that
  // a rewrite within the file system's clock tick still shows.
  void rewrite(const std::string& text, int seconds) {
    const auto before = fs::last_write_time(file);
    writeFile(file, text);
    fs::last_write_time(file, before + std::chrono::seconds(seconds));
  }

  fs::path root, file;
  host::Resources res;
};

TEST_F(ResourcesTest, ACachedFileIsReadAgainWhenItChanges) {
  writeFile(file, "<Stage>1</Stage>");
  EXPECT_EQ(res.text("Table/Stage"), "<Stage>1</Stage>");
  EXPECT_EQ(res.text("Table/Stage"), "<Stage>1</Stage>") << "read twice, the same";
  struct Change {
    const char* name;
    std::string text;
    int seconds;
  };
  const Change changes[] = {
      {"longer", "<Stage>12</Stage>", 1},
      {"same size, later", "<Stage>34</Stage>", 1},
      {"same size, earlier", "<Stage>56</Stage>", -5},
      {"shorter", "<S/>", 0},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    rewrite(c.text, c.seconds);
    EXPECT_EQ(res.text("Table/Stage"), c.text);
    const auto b = res.bytes("Table/Stage");
    ASSERT_TRUE(b);
    EXPECT_EQ(std::string(b->begin(), b->end()), c.text);
  }
}

TEST_F(ResourcesTest, MemoryEntriesComeFirstAndAFileGoneIsNone) {
  writeFile(file, "on disk");
  ASSERT_EQ(res.text("Table/Stage"), "on disk");
  res.addMemory("Table/Stage", std::string_view("in memory"));
  EXPECT_EQ(res.text("Table/Stage"), "in memory");
  res.removeMemory("Table/Stage");
  EXPECT_EQ(res.text("Table/Stage"), "on disk");
  fs::remove(file);
  EXPECT_FALSE(res.text("Table/Stage"));
  EXPECT_FALSE(res.bytes("Table/Stage"));
}

}  // namespace
