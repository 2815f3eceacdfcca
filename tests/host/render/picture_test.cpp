// Picture decoding and encoding: PNG and WebP round trips, resources by name, broken input.
#include "host/render/picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <utility>
#include <vector>

#include "host/engine.h"

namespace {

using host::Texture;

// A 5 x 3 picture with distinct pixels and varying alpha, so row order and channel order show.
Texture sample() {
  Texture t;
  t.width = 5;
  t.height = 3;
  for (int y = 0; y < t.height; ++y)
    for (int x = 0; x < t.width; ++x) {
      t.rgba.push_back(static_cast<std::uint8_t>(x * 50));
      t.rgba.push_back(static_cast<std::uint8_t>(y * 100));
      t.rgba.push_back(static_cast<std::uint8_t>(255 - x * 20));
      t.rgba.push_back(static_cast<std::uint8_t>(x == 0 ? 0 : 255 - y * 60));
    }
  return t;
}

TEST(Picture, LosslessRoundTrips) {
  const Texture src = sample();
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    bool webp;
  };
  const Case cases[] = {{"png", host::encodePng(src), false},
                        {"webp lossless", host::encodeWebp(src, true), true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.bytes.empty());
    EXPECT_EQ(host::isWebp(c.bytes.data(), c.bytes.size()), c.webp);
    auto t = host::decodePicture(c.bytes, "pic");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->name, "pic");
    EXPECT_EQ(t->width, 5);
    EXPECT_EQ(t->height, 3);
    ASSERT_TRUE(t->valid());
    // WebP lossless may change the colour of fully transparent pixels; compare the visible ones.
    for (std::size_t i = 0; i < src.rgba.size(); i += 4) {
      EXPECT_EQ(t->rgba[i + 3], src.rgba[i + 3]) << "pixel " << i / 4;
      if (src.rgba[i + 3] == 0) continue;
      for (int ch = 0; ch < 3; ++ch)
        EXPECT_EQ(t->rgba[i + ch], src.rgba[i + ch]) << "pixel " << i / 4;
    }
  }
}

TEST(Picture, LossyWebpKeepsSizeAndApproximateColour) {
  Texture flat;
  flat.width = flat.height = 16;
  for (int i = 0; i < 256; ++i) flat.rgba.insert(flat.rgba.end(), {200, 40, 90, 255});
  auto bytes = host::encodeWebp(flat, false, 90);
  auto t = host::decodePicture(bytes);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->width, 16);
  EXPECT_NEAR(t->rgba[0], 200, 8);
  EXPECT_NEAR(t->rgba[1], 40, 8);
  EXPECT_EQ(t->rgba[3], 255);
}

TEST(Picture, RejectsBrokenInput) {
  auto png = host::encodePng(sample());
  const std::vector<std::uint8_t> truncatedPng(png.begin(), png.begin() + 20);
  auto webp = host::encodeWebp(sample());
  std::vector<std::uint8_t> truncatedWebp(webp.begin(), webp.begin() + 16);
  const std::vector<std::uint8_t> cases[] = {
      {}, {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c'}, truncatedPng, truncatedWebp};
  for (const auto& c : cases) EXPECT_EQ(host::decodePicture(c), nullptr) << c.size() << " bytes";
  EXPECT_TRUE(host::encodePng(Texture{}).empty());
  EXPECT_TRUE(host::encodeWebp(Texture{}).empty());
}

TEST(Picture, ResourcesByNameAndRegistryLoader) {
  host::Engine engine;
  auto png = host::encodePng(sample());
  engine.resources().addMemory("flag/kr.png", host::Resources::Bytes(png.begin(), png.end()));
  engine.resources().addMemory("flag/bad.png", std::string_view("garbage"));

  auto t = host::loadPictureResource(engine.resources(), "flag/kr");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->width, 5);
  EXPECT_EQ(host::loadPictureResource(engine.resources(), "flag/bad"), nullptr);
  EXPECT_EQ(host::loadPictureResource(engine.resources(), "flag/none"), nullptr);

  // Handles for sprites, with or without the loader installed.
  host::Vec2 size(0);
  const unsigned h = host::pictureHandle(engine, "flag/kr", &size);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(size, host::Vec2(5, 3));
  EXPECT_EQ(host::pictureHandle(engine, "flag/kr"), h) << "loaded once, same handle";
  EXPECT_EQ(host::pictureHandle(engine, "flag/none"), 0u);
  host::Material m("m");
  m.textureHandle = h;
  EXPECT_EQ(host::MaterialRegistry::of(engine).textureOf(m)->width, 5);

  host::installPictureLoader(engine);
  auto& reg = host::MaterialRegistry::of(engine);
  auto a = reg.texture("flag/kr");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->name, "flag/kr");
  EXPECT_EQ(reg.texture("flag/kr"), a);
}

TEST(Picture, SoftDotFadesFromCentreToRim) {
  for (float hardness : {0.0f, 0.6f}) {
    auto t = host::makeSoftDot(32, hardness);
    ASSERT_TRUE(t->valid());
    auto alpha = [&](int x, int y) {
      return t->rgba[(static_cast<std::size_t>(y) * 32 + x) * 4 + 3];
    };
    EXPECT_GT(alpha(16, 16), 240);
    EXPECT_EQ(alpha(0, 0), 0) << "corners are outside the disc";
    EXPECT_EQ(alpha(16, 16), alpha(15, 15)) << "symmetric";
    EXPECT_EQ(alpha(3, 16), alpha(28, 16));
    EXPECT_EQ(t->rgba[0], 255) << "white, so a tint sets the colour";
    // Alpha falls along a radius.
    for (int x = 17; x < 31; ++x) EXPECT_LE(alpha(x, 16), alpha(x - 1, 16));
    if (hardness > 0) {
      EXPECT_EQ(alpha(20, 16), 255) << "solid core";
    }
  }
}

TEST(Picture, WritesPngFileThatDecodesAgain) {
  auto dir = std::filesystem::temp_directory_path() / "skyputt_picture_test";
  std::filesystem::create_directories(dir);
  auto file = dir / "shot.png";
  ASSERT_EQ(host::writePng(file, sample()), "");
  auto t = host::decodePictureFile(file);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->name, "shot");
  EXPECT_EQ(t->rgba, sample().rgba);
  EXPECT_EQ(host::decodePictureFile(dir / "missing.png"), nullptr);
  EXPECT_NE(host::writePng(file, Texture{}), "");
  std::filesystem::remove_all(dir);
}

// The smaller copies for minified drawing: sized as OpenGL sizes mipmap levels, each pixel the
// rounded mean of the 2 x 2 block it covers, the last row or column of an odd side left out.
TEST(Picture, HalfSizeAveragesEachTwoByTwoBlock) {
  struct Case {
    int width, height, bytes;
    std::vector<std::uint8_t> pixels;
    int halfWidth, halfHeight;
    std::vector<std::uint8_t> half;
  } cases[] = {
      // 2 x 2 coverage to one pixel: (10 + 20 + 30 + 41) / 4 = 25.25, rounded.
      {2, 2, 1, {10, 20, 30, 41}, 1, 1, {25}},
      // Rounded half up: (0 + 0 + 1 + 1) / 4 = 0.5.
      {2, 2, 1, {0, 0, 1, 1}, 1, 1, {1}},
      // 4 x 2 to 2 x 1: the left and right blocks apart.
      {4, 2, 1, {0, 0, 200, 200, 0, 0, 200, 100}, 2, 1, {0, 175}},
      // An odd width: 3 x 2 halves to 1 x 1 from the first two columns.
      {3, 2, 1, {100, 100, 255, 100, 100, 255}, 1, 1, {100}},
      // A side of 1 stays 1: 1 x 4 to 1 x 2, rows paired.
      {1, 4, 1, {0, 100, 200, 255}, 1, 2, {50, 228}},
      // 1 x 1 stays itself.
      {1, 1, 1, {77}, 1, 1, {77}},
      // Four bytes a pixel: each channel on its own.
      {2,
       2,
       4,
       {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 0, 255, 255, 255, 0},
       1,
       1,
       {128, 128, 128, 128}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.bytes);
    int w = c.width, h = c.height;
    const std::vector<std::uint8_t> half = host::halfSize(c.pixels, w, h, c.bytes);
    EXPECT_EQ(w, c.halfWidth);
    EXPECT_EQ(h, c.halfHeight);
    EXPECT_EQ(half, c.half);
  }
  // A chain from 37 x 10 follows OpenGL's level sizes down to one pixel, and a flat picture
  // stays flat.
  int w = 37, h = 10;
  std::vector<std::uint8_t> level(static_cast<std::size_t>(w) * h * 4, 90);
  std::vector<std::pair<int, int>> sizes;
  while (w > 1 || h > 1) {
    level = host::halfSize(level, w, h, 4);
    sizes.emplace_back(w, h);
    ASSERT_EQ(level.size(), static_cast<std::size_t>(w) * h * 4);
    EXPECT_TRUE(std::all_of(level.begin(), level.end(), [](std::uint8_t v) { return v == 90; }));
  }
  const std::vector<std::pair<int, int>> gl = {{18, 5}, {9, 2}, {4, 1}, {2, 1}, {1, 1}};
  EXPECT_EQ(sizes, gl);
}

}  // namespace
