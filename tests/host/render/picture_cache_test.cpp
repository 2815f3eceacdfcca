// Pictures drawn by code and the made-once cache: a later run reads what an earlier one drew.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "host/recipe_cache.h"
#include "host/render/band_draw.h"

namespace host {
namespace {

namespace fs = std::filesystem;

struct Item {
  std::string name;
  int width, height;
};

// Counts rows, not calls, so the total is the same however the rows are split into ranges. It is
// atomic so that ranges drawn on several threads would still add up.
std::atomic<int> rowsDrawn{0};

TexturePtr blank(const Item& item) {
  auto t = std::make_shared<Texture>();
  t->name = item.name;
  t->width = item.width;
  t->height = item.height;
  return t;
}

// Fills rows y0 up to but not including y1. It writes by index and never resizes, so t.rgba must
// already hold width * height * 4 bytes; blank leaves it unsized. Sums wrap modulo 256: in "tall",
// x = 39, y = 99, k = 3 gives 117 + 495 + 33 + 4 = 649, stored as 137.
void drawRows(const Item& item, Texture& t, int y0, int y1) {
  rowsDrawn += y1 - y0;
  for (int y = y0; y < y1; ++y)
    for (int x = 0; x < t.width; ++x)
      for (int k = 0; k < 4; ++k)
        t.rgba[(static_cast<std::size_t>(y) * t.width + x) * 4 + k] =
            static_cast<std::uint8_t>(x * 3 + y * 5 + k * 11 + item.name.size());
}

std::string makerA() {
  return "test pictures\nfirst kind";
}
std::string makerB() {
  return "test pictures\nsecond kind";
}

class PictureCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep tests running at the same time out of each other's folders.
    root = fs::temp_directory_path() /
           ("skyputt-picture-cache-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    ASSERT_TRUE(RecipeCache::shared().open(root, "test-build"));
    // The counter is global, so rows from an earlier test in this process would otherwise be
    // counted here.
    rowsDrawn = 0;
  }
  void TearDown() override {
    RecipeCache::shared().close();
    fs::remove_all(root);
  }

  // One run: fresh textures for every item (as a new process makes them), each asked for its
  // pixels; returns the pixels by name.
  std::map<std::string, std::vector<std::uint8_t>> run(std::string (*maker)()) {
    std::vector<const Item*> wanted;
    // These pointers lead into the fixture's items, which outlive the textures made in this run.
    for (const Item& i : items) wanted.push_back(&i);
    std::map<std::string, TexturePtr> drawn;
    makeLazyTextures(wanted, drawn, maker, blank, drawRows);
    std::map<std::string, std::vector<std::uint8_t>> out;
    for (auto& [name, t] : drawn) {
      EXPECT_TRUE(t->ensurePixels()) << name;
      out[name] = t->rgba;
    }
    return out;
  }

  fs::path root;
  // One full drawing of both is 100 + 8 = 108 rows, the unit behind the expected counts. Names
  // must differ, since results are keyed by them.
  const std::vector<Item> items = {{"tall", 40, 100}, {"small", 8, 8}};
};

TEST_F(PictureCacheTest, ASecondRunDrawsNothingTheFirstDrew) {
  const auto first = run(makerA);
  EXPECT_EQ(rowsDrawn, 108);
  // The cache is shared by the whole process, so hits are compared with this starting value.
  const std::uint64_t hits = RecipeCache::shared().hits();
  const auto second = run(makerA);
  EXPECT_EQ(rowsDrawn, 108) << "a picture was drawn again";
  EXPECT_EQ(second, first);
  EXPECT_EQ(RecipeCache::shared().hits(), hits + 2);
}

TEST_F(PictureCacheTest, AnotherMakerDrawsItsOwn) {
  const auto a = run(makerA);
  const auto b = run(makerB);
  EXPECT_EQ(rowsDrawn, 216);
  EXPECT_EQ(b, a);  // the same drawing code here: only the recipe differs
  run(makerB);
  EXPECT_EQ(rowsDrawn, 216);
}

TEST_F(PictureCacheTest, ADamagedFileIsDrawnAgainAndKeptAgain) {
  const auto first = run(makerA);
  // Name and size must match the "tall" item for the recipe to lead to its stored file.
  const fs::path file = RecipeCache::shared().fileFor(pictureRecipe(makerA(), "tall", 40, 100));
  ASSERT_TRUE(fs::exists(file));
  fs::resize_file(file, fs::file_size(file) / 2);
  const auto second = run(makerA);
  // 108 rows from the first run plus the 100 of "tall"; "small" adds none.
  EXPECT_EQ(rowsDrawn, 208) << "only the damaged picture is drawn again";
  EXPECT_EQ(second, first);
  run(makerA);
  EXPECT_EQ(rowsDrawn, 208) << "the picture drawn again was not kept";
}

TEST_F(PictureCacheTest, AClosedCacheDrawsEveryRun) {
  RecipeCache::shared().close();
  run(makerA);
  run(makerA);
  // Two runs of 108 rows each, with nothing kept between them.
  EXPECT_EQ(rowsDrawn, 216);
}

}  // namespace
}  // namespace host
