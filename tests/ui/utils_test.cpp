// Number formatting, wrapping, easing and picture loading.
#include "ui/utils.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "host/engine.h"
#include "host/render/components.h"
#include "host/ui/graphic.h"
#include "host/ui/rect_transform.h"

namespace {

using skyputt::Utils;

// Wrapping shifts a value by a whole number of spans of max - min, with min inside the range and
// max outside it. So 725 loses two turns of 360 and becomes 5, -30 gains one and becomes 330, and
// 360 itself becomes 0. The range need not start at zero: 5 in 10 to 20 moves up by 10 to 15.
TEST(UtilsTest, ClampNumWrapsIntoTheHalfOpenRange) {
  struct Case {
    float min, max, num, expected;
  } cases[] = {
      {0, 360, 725, 5},        {0, 360, -30, 330},       {0, 360, 360, 0},
      {0, 360, 0, 0},          {0, 360, 359.5f, 359.5f}, {-180, 180, 190, -170},
      {-180, 180, -180, -180}, {10, 20, 5, 15},          {0, 360, 3600000, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.min << " " << c.max << " " << c.num);
    EXPECT_NEAR(Utils::CLAMP_NUM(c.min, c.max, c.num), c.expected, 1e-3);
  }
  // Huge values finish quickly and still land inside the range.
  const float far = Utils::CLAMP_NUM(0, 360, 1e12f);
  // Neighbouring floats near 1e12 lie 65536 apart, far more than one turn, so the bounds are
  // checked and not an exact angle.
  EXPECT_GE(far, 0);
  EXPECT_LT(far, 360);
  // An empty or reversed range, or a value that is not finite, is left alone instead of looping.
  EXPECT_EQ(Utils::CLAMP_NUM(5, 5, 7), 7);
  EXPECT_EQ(Utils::CLAMP_NUM(10, 0, 7), 7);
  EXPECT_TRUE(std::isinf(Utils::CLAMP_NUM(0, 360, INFINITY)));
  // NaN is unequal even to itself, so an equality check could not show that it came back.
  EXPECT_TRUE(std::isnan(Utils::CLAMP_NUM(0, 360, NAN)));
}

// The short form rounds to two decimals and drops trailing zeros, so 1999 gives 2K. Its unit is
// chosen before the rounding, which is why 999999999 reads 1000M and not 1B. The long form cuts
// off the digits its unit hides: 1234567890 gives 1,234,567K. A negative number gets no unit in
// the short form and an empty text in the long one.
TEST(UtilsTest, NumberUnitsShortAndLong) {
  struct Case {
    long long n;
    const char* shortForm;
    const char* longForm;
  } cases[] = {
      {0, "0", "0"},
      {999, "999", "999"},
      {1000, "1K", "1,000"},
      {1500, "1.5K", "1,500"},
      {1999, "2K", "1,999"},
      {1234567, "1.23M", "1,234,567"},
      {999999999, "1000M", "999,999,999"},
      {1000000000, "1B", "1,000,000K"},
      {1234567890, "1.23B", "1,234,567K"},
      {100000000000LL, "100B", "100,000M"},
      {123456789012345LL, "123456.79B", "123,456B"},
      {-5, "-5", ""},
      {-1500, "-1500", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(Utils::getNumberUnit(c.n), c.shortForm);
    EXPECT_EQ(Utils::getLongNumberUnit(c.n), c.longForm);
  }
}

// The minus sign does not count as a digit: -123 stays whole instead of gaining a comma after the
// sign.
TEST(UtilsTest, CommaGroupsOfThreeFromTheRight) {
  struct Case {
    long long n;
    const char* text;
  } cases[] = {{0, "0"},          {12, "12"},          {123, "123"},
               {1234, "1,234"},   {123456, "123,456"}, {1234567, "1,234,567"},
               {-1234, "-1,234"}, {-123, "-123"}};
  for (const auto& c : cases) EXPECT_EQ(Utils::getCommaNum(c.n), c.text) << c.n;
}

// The expected values follow p * p for in, 1 - (1 - p)^2 for out, and for in-out 2 * p * p in the
// first half and 1 - 2 * (1 - p)^2 in the second. In and out hold at 0 and 1 outside the range;
// in-out does not, so 1.2 gives 1 - 2 * 0.04 = 0.92.
TEST(UtilsTest, EasingCurves) {
  struct Case {
    float p, in, out, inOut;
  } cases[] = {
      {-0.5f, 0, 0, 0.5f},
      {0, 0, 0, 0},
      {0.25f, 0.0625f, 0.4375f, 0.125f},
      {0.5f, 0.25f, 0.75f, 0.5f},
      {0.75f, 0.5625f, 0.9375f, 0.875f},
      {1, 1, 1, 1},
      {1.2f, 1, 1, 0.92f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.p);
    EXPECT_NEAR(Utils::EaseIn(c.p), c.in, 1e-5);
    EXPECT_NEAR(Utils::EaseOut(c.p), c.out, 1e-5);
    EXPECT_NEAR(Utils::EaseInOut(c.p), c.inOut, 1e-5);
  }
}

// A 2 x 1 PNG: one red and one green pixel.
const unsigned char kPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
    0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x7b,
    0x40, 0xe8, 0xdd, 0x00, 0x00, 0x00, 0x0f, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8,
    0xcf, 0xc0, 0xc0, 0xf0, 0x9f, 0x01, 0x00, 0x07, 0xff, 0x01, 0xff, 0x01, 0x7f, 0x89, 0xa7,
    0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

class PictureFileTest : public ::testing::Test {
 protected:
  // The process id and the test name keep the folders of tests running at the same time apart.
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("skyputt-utils-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  // The stream is a temporary, so the file is flushed and closed before the path is returned to
  // the loader.
  std::string write(const std::string& name, const void* data, size_t n) {
    auto p = dir / name;
    std::ofstream(p, std::ios::binary).write(static_cast<const char*>(data), n);
    return p.string();
  }
  std::filesystem::path dir;
  host::Engine engine;
  // Members are initialised in order of declaration, so the engine exists by the time this element
  // is created.
  host::ui::Image* img = host::ui::createElement("Icon", nullptr)->addComponent<host::ui::Image>();
};

TEST_F(PictureFileTest, DecodesAPngIntoABilinearSpriteOfTheWholePicture) {
  const std::string path = write("a.png", kPng, sizeof kPng);
  ASSERT_TRUE(Utils::loadTextureFromFile(*img, path));
  ASSERT_TRUE(img->sprite());
  EXPECT_EQ(img->sprite()->name, path);
  EXPECT_EQ(img->sprite()->size, host::Vec2(2, 1));
  EXPECT_EQ(img->sprite()->uv.width, 1);
  host::TexturePtr tex = host::MaterialRegistry::of(engine).textureByHandle(img->sprite()->texture);
  ASSERT_TRUE(tex);
  EXPECT_TRUE(tex->smooth);
  const std::vector<std::uint8_t> rgba = {255, 0, 0, 255, 0, 255, 0, 255};
  EXPECT_EQ(tex->rgba, rgba);
  // Loading again replaces the picture and lets the old texture go.
  const unsigned first = img->sprite()->texture;
  ASSERT_TRUE(Utils::loadTextureFromFile(*img, path));
  EXPECT_NE(img->sprite()->texture, first);
  EXPECT_EQ(host::MaterialRegistry::of(engine).textureByHandle(first), nullptr);
}

TEST_F(PictureFileTest, MissingEmptyBrokenOrOtherFormatsAreRefused) {
  const unsigned char bmp[] = {'B', 'M', 0, 0, 0, 0};
  EXPECT_FALSE(Utils::loadTextureFromFile(*img, (dir / "missing.png").string()));
  EXPECT_FALSE(Utils::loadTextureFromFile(*img, write("empty.png", "", 0)));
  EXPECT_FALSE(Utils::loadTextureFromFile(*img, write("text.png", "hello", 5)));
  // The first 40 of the 72 bytes: the beginning is that of a good PNG, but the picture breaks off.
  EXPECT_FALSE(Utils::loadTextureFromFile(*img, write("cut.png", kPng, 40)));
  EXPECT_FALSE(Utils::loadTextureFromFile(*img, write("a.bmp", bmp, sizeof bmp)));
  EXPECT_FALSE(Utils::loadTextureFromFile(*img, dir.string()));  // a folder
  // None of the refused loads left a sprite behind.
  EXPECT_EQ(img->sprite(), nullptr);
}

}  // namespace
