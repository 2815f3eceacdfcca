/*
 * Checks the on-disk recipe cache from the outside: bytes stored under a recipe text must come
 * back unchanged, and whatever does not match must be a miss. The fixture opens a cache for one
 * build in a folder of its own; its tests store and load, and use fileFor() to damage or copy
 * files behind the cache's back. A miss must also leave the output vector empty, so old bytes
 * can't pass for a hit. Checksum and build identity are static and tested without the fixture.
 */
#include "host/recipe_cache.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace host {
namespace {

namespace fs = std::filesystem;

// The i >> 8 term keeps the pattern from repeating after 256 bytes, where i * 7 alone wraps to 0.
// With seed 3, v[0] is 3 and v[256] is 3 + 1792 + 1 = 1796, which is 4 modulo 256.
std::vector<std::uint8_t> bytes(std::size_t n, std::uint8_t seed) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(seed + i * 7 + (i >> 8));
  return v;
}

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// `s` with the byte at `at` changed (when there is one).
std::string flip(std::string s, std::size_t at, char mask) {
  if (at < s.size()) s[at] = static_cast<char>(s[at] ^ mask);
  return s;
}

// The folder must exist already, and a failed write is not reported.
void writeFile(const fs::path& p, const std::string& s) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << s;
}

class RecipeCacheTest : public ::testing::Test {
 protected:
  // The process id and test name keep tests running at the same time out of each other's folder;
  // remove_all clears what an aborted run may have left under the same name.
  void SetUp() override {
    root = fs::temp_directory_path() /
           ("skyputt-recipe-cache-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    ASSERT_TRUE(cache.open(root, "build-a"));
  }
  void TearDown() override { fs::remove_all(root); }

  fs::path root;
  RecipeCache cache;
};

TEST_F(RecipeCacheTest, KeptBytesComeBackForTheirRecipeOnly) {
  const auto belt = bytes(1440 * 192 * 4, 3);
  std::vector<std::uint8_t> out;
  EXPECT_FALSE(cache.load("picture\nhud\nbelt\n1440x192", out)) << "nothing kept yet";
  ASSERT_TRUE(cache.store("picture\nhud\nbelt\n1440x192", belt.data(), belt.size()));
  ASSERT_TRUE(cache.load("picture\nhud\nbelt\n1440x192", out));
  EXPECT_EQ(out, belt);
  EXPECT_EQ(cache.hits(), 1u);
  // Any change of the recipe (a parameter, the maker) is another file: a miss.
  for (const char* other : {"picture\nhud\nbelt\n720x96", "picture\npopup\nbelt\n1440x192",
                            "picture\nhud\nbelt\n1440x192 ", ""}) {
    // out still holds the belt from the hit above, so on the first pass the empty check proves
    // that a miss clears it.
    EXPECT_FALSE(cache.load(other, out)) << other;
    EXPECT_TRUE(out.empty()) << other;
  }
  // Nothing is left under a temporary name.
  for (const auto& e : fs::directory_iterator(cache.folder()))
    EXPECT_EQ(e.path().extension(), ".bin") << e.path();
}

TEST_F(RecipeCacheTest, EmptyAndReplacedContent) {
  std::vector<std::uint8_t> out{1, 2, 3};
  ASSERT_TRUE(cache.store("silence", nullptr, 0));
  ASSERT_TRUE(cache.load("silence", out));
  EXPECT_TRUE(out.empty());
  // The replacement is shorter, 50 bytes after 100, so a leftover tail of the first content would
  // show.
  const auto a = bytes(100, 1), b = bytes(50, 9);
  ASSERT_TRUE(cache.store("r", a.data(), a.size()));
  ASSERT_TRUE(cache.store("r", b.data(), b.size()));  // renamed over the first
  ASSERT_TRUE(cache.load("r", out));
  EXPECT_EQ(out, b);
}

// A file damaged in any way is a miss, goes away, and the recipe can be kept again.
TEST_F(RecipeCacheTest, DamagedFilesAreMissesAndAreRemoved) {
  const std::string recipe = "picture\nhome\nui/shop/icon_size\n300x300";
  const auto pixels = bytes(300 * 300 * 4, 5);
  struct Damage {
    const char* what;
    std::function<std::string(std::string)> apply;
  };
  // The offsets count on 32 bytes of header, then the recipe text, then the pixels. The recipe has
  // 38 characters, so the cut after it keeps 70 bytes, and flipping the low bit of byte 69 turns
  // its last 0 into a 1. Half the file size lies well inside the 360000 pixel bytes.
  const Damage damages[] = {
      {"empty file", [](std::string) { return std::string(); }},
      {"cut inside the header", [](std::string s) { return s.substr(0, 20); }},
      {"cut after the recipe", [&](std::string s) { return s.substr(0, 32 + recipe.size()); }},
      {"last byte missing", [](std::string s) { return s.substr(0, s.size() - 1); }},
      {"a byte too many", [](std::string s) { return s + "x"; }},
      {"a pixel changed", [](std::string s) { return flip(s, s.size() / 2, 0x10); }},
      {"last pixel changed", [](std::string s) { return flip(s, s.size() - 1, 1); }},
      {"wrong magic", [](std::string s) { return flip(s, 0, 0x40); }},
      {"recipe altered", [&](std::string s) { return flip(s, 32 + recipe.size() - 1, 1); }},
      {"length field altered", [](std::string s) { return flip(s, 16, 4); }},
  };
  for (const Damage& d : damages) {
    ASSERT_TRUE(cache.store(recipe, pixels.data(), pixels.size())) << d.what;
    const fs::path file = cache.fileFor(recipe);
    // readFile finishes before writeFile truncates the same file, because arguments are evaluated
    // before the call.
    writeFile(file, d.apply(readFile(file)));
    std::vector<std::uint8_t> out;
    EXPECT_FALSE(cache.load(recipe, out)) << d.what;
    EXPECT_TRUE(out.empty()) << d.what;
    EXPECT_FALSE(fs::exists(file)) << d.what << ": the damaged file stays";
    ASSERT_TRUE(cache.store(recipe, pixels.data(), pixels.size())) << d.what;
    ASSERT_TRUE(cache.load(recipe, out)) << d.what;
    EXPECT_EQ(out, pixels) << d.what;
  }
}

// Another recipe's file under this recipe's name (a clash of names) is not taken for it.
TEST_F(RecipeCacheTest, AnotherRecipesFileUnderTheNameIsAMiss) {
  const auto a = bytes(64, 1);
  ASSERT_TRUE(cache.store("sound\nclick", a.data(), a.size()));
  // The copy is an undamaged file, so it takes the recipe text kept inside to tell that it belongs
  // to "click".
  fs::copy_file(cache.fileFor("sound\nclick"), cache.fileFor("sound\npop"),
                fs::copy_options::overwrite_existing);
  std::vector<std::uint8_t> out;
  EXPECT_FALSE(cache.load("sound\npop", out));
  ASSERT_TRUE(cache.load("sound\nclick", out));
  EXPECT_EQ(out, a);
}

TEST_F(RecipeCacheTest, AnotherBuildSeesNothingAndItsOldFilesGo) {
  const auto a = bytes(4096, 2);
  ASSERT_TRUE(cache.store("skin", a.data(), a.size()));
  // Noted now, since opening the same root for another build is expected to remove this folder.
  const fs::path old = cache.folder();
  RecipeCache next;
  ASSERT_TRUE(next.open(root, "build-b"));
  std::vector<std::uint8_t> out;
  EXPECT_FALSE(next.load("skin", out));
  EXPECT_FALSE(fs::exists(old)) << "the other build's files stay";
  ASSERT_TRUE(next.store("skin", a.data(), a.size()));
  EXPECT_TRUE(next.load("skin", out));
}

TEST_F(RecipeCacheTest, AClosedCacheKeepsNothing) {
  const auto a = bytes(16, 2);
  cache.close();
  EXPECT_FALSE(cache.isOpen());
  EXPECT_FALSE(cache.store("r", a.data(), a.size()));
  std::vector<std::uint8_t> out;
  EXPECT_FALSE(cache.load("r", out));
  // A folder that cannot be made (a file is in the way) leaves it closed.
  writeFile(root / "in-the-way", "x");
  RecipeCache unusable;
  EXPECT_FALSE(unusable.open(root / "in-the-way", "build-a"));
  EXPECT_FALSE(unusable.isOpen());
}

// Flips the low bit of one byte at a time. 37 is not a multiple of 8, so bytes past the last whole
// group of 8 are covered too.
TEST(RecipeCacheChecksum, EveryByteAndTheLengthCount) {
  const auto a = bytes(37, 4);
  const std::uint64_t base = RecipeCache::checksum(a.data(), a.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto b = a;
    b[i] ^= 1;
    EXPECT_NE(RecipeCache::checksum(b.data(), b.size()), base) << "byte " << i;
  }
  // Same zero content, different length: the sums must still differ.
  const std::vector<std::uint8_t> zeros8(8, 0), zeros16(16, 0);
  EXPECT_NE(RecipeCache::checksum(zeros8.data(), 8), RecipeCache::checksum(zeros16.data(), 16));
  EXPECT_NE(RecipeCache::checksum(a.data(), 36), base);
}

TEST(RecipeCacheIdentity, TheExecutableHasABuildIdentity) {
  // The tests are linked like the game: with the linker's build id.
  EXPECT_FALSE(RecipeCache::buildIdentity().empty());
  EXPECT_EQ(RecipeCache::buildIdentity(), RecipeCache::buildIdentity());
}

}  // namespace
}  // namespace host
