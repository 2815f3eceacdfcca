// The stored-settings store: values survive a save and reload, saves replace the file whole,
// and a file that cannot be read is kept aside rather than overwritten.
#include "host/store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "host/files.h"

namespace fs = std::filesystem;

namespace {

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("skyputt-store-" +
           std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    file = dir / "settings.json";
  }
  void TearDown() override { fs::remove_all(dir); }
  std::vector<fs::path> entries() const {
    std::vector<fs::path> out;
    for (auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }
  fs::path dir, file;
};

TEST_F(StoreTest, ValuesSurviveSaveAndReload) {
  {
    host::SettingsStore s(file);
    EXPECT_FALSE(s.hasKey("a"));
    EXPECT_EQ(s.getInt("a", -5), -5);
    s.setInt("a", 42);
    s.setString("text", "héllo \"quoted\"\n{json}");
    s.setInt("gone", 1);
    s.deleteKey("gone");
    EXPECT_TRUE(s.dirty());
    ASSERT_TRUE(s.save());
    EXPECT_FALSE(s.dirty());
  }
  host::SettingsStore s(file);
  EXPECT_EQ(s.getInt("a"), 42);
  EXPECT_EQ(s.getString("text"), "héllo \"quoted\"\n{json}");
  EXPECT_FALSE(s.hasKey("gone"));
  // A key of the other kind reads as the fallback rather than a converted value.
  EXPECT_EQ(s.getString("a", "fb"), "fb");
  EXPECT_EQ(s.getInt("text", 7), 7);
  EXPECT_EQ(entries(), std::vector<fs::path>{"settings.json"}) << "no temporary files left";
}

TEST_F(StoreTest, UnreadableFileIsKeptAsideAndNeverOverwritten) {
  const std::string garbage = "{\"a\": 1, this is not json";
  std::ofstream(file) << garbage;
  fs::path aside;
  {
    host::SettingsStore s(file);
    aside = s.keptAside();
    ASSERT_FALSE(aside.empty());
    EXPECT_EQ(s.getInt("a", -1), -1);
    s.setInt("b", 2);
    ASSERT_TRUE(s.save());
  }
  ASSERT_TRUE(fs::exists(aside));
  EXPECT_EQ(*host::readWholeFile(aside), garbage);
  EXPECT_NE(aside.filename().string().find("settings.json.unreadable-"), std::string::npos);
  host::SettingsStore again(file);
  EXPECT_TRUE(again.keptAside().empty());
  EXPECT_EQ(again.getInt("b"), 2);
}

TEST_F(StoreTest, WrongShapesAreUnreadableToo) {
  for (const char* text :
       {"[1,2,3]", "{\"values\": {\"a\": [1]}}", "{\"values\": {\"a\": {\"i\": true}}}",
        "{\"a\": 1.5e400}", "\xff\xfe"}) {
    SCOPED_TRACE(text);
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(file) << text;
    host::SettingsStore s(file);
    EXPECT_FALSE(s.keptAside().empty());
    EXPECT_EQ(entries().size(), 1u);  // moved, not copied: only the kept-aside file remains
  }
}

TEST_F(StoreTest, AtomicWriteReplacesWholeFileAndReportsFailure) {
  ASSERT_EQ(host::writeFileAtomic(file, "first version, rather long"), "");
  ASSERT_EQ(host::writeFileAtomic(file, "second"), "");
  EXPECT_EQ(*host::readWholeFile(file), "second");
  EXPECT_EQ(entries(), std::vector<fs::path>{"settings.json"});
  // A missing folder is created; a "folder" that is a file is an error naming the file.
  ASSERT_EQ(host::writeFileAtomic(dir / "sub" / "y.json", "data"), "");
  fs::remove_all(dir / "sub");
  const std::string err = host::writeFileAtomic(file / "x.json", "data");
  EXPECT_NE(err.find("x.json"), std::string::npos) << err;
  std::string why;
  EXPECT_FALSE(host::readWholeFile(dir / "nope.json", &why));
  EXPECT_NE(why.find("nope.json"), std::string::npos) << why;
}

}  // namespace
