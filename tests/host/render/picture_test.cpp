// Picture decoding and encoding: PNG and WebP round trips, resources by name, broken input.
#include "host/render/picture.h"

#include <gtest/gtest.h>

#include <filesystem>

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

}  // namespace
