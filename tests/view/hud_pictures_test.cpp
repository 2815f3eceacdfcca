// The code-drawn HUD pictures: every picture the HUD refers to gets a texture, shapes cover
// their centre and leave their corners clear, the digits differ where they should, and the
// pictures get as many texels per layout unit as the screen shows, rounded up.
#include "view/hud_pictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "host/engine.h"
#include "host/render/components.h"
#include "host/ui/sprite.h"
#include "view/ui_ingame.h"

namespace {

class HudPicturesTest : public ::testing::Test {
 protected:
  void SetUp() override { names = skyputt::generateHudPictures(engine); }

  // The sprite's texture, drawn (pictures are drawn the first time something needs them).
  host::TexturePtr texture(const std::string& name) {
    auto s = host::ui::SpriteRegistry::of(engine).find(name);
    if (!s || !s->texture) return nullptr;
    host::TexturePtr t = host::MaterialRegistry::of(engine).textureByHandle(s->texture);
    if (t) t->ensurePixels();
    return t;
  }
  // Alpha at a point given in fractions of the picture's width and height, from the
  // bottom-left (texture rows are stored from the top).
  int alphaAt(const std::string& name, float fx, float fy) {
    host::TexturePtr t = texture(name);
    const int x = std::min(t->width - 1, static_cast<int>(fx * t->width));
    const int y = std::min(t->height - 1, static_cast<int>((1 - fy) * t->height));
    return t->rgba[(static_cast<size_t>(y) * t->width + x) * 4 + 3];
  }

  int redAt(const std::string& name, float fx, float fy) {
    host::TexturePtr t = texture(name);
    const int x = std::min(t->width - 1, static_cast<int>(fx * t->width));
    const int y = std::min(t->height - 1, static_cast<int>((1 - fy) * t->height));
    return t->rgba[(static_cast<size_t>(y) * t->width + x) * 4];
  }

  host::Engine engine;
  std::vector<std::string> names;
};

TEST_F(HudPicturesTest, EveryHudPictureAndDigitHasATexture) {
  std::vector<std::string> wanted = skyputt::UIIngame::spriteNames();
  for (int d = 0; d < 10; ++d) wanted.push_back("num_" + std::to_string(d));
  for (const std::string& name : wanted) {
    SCOPED_TRACE(name);
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end());
    host::TexturePtr t = texture(name);
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->valid());
  }
}

TEST_F(HudPicturesTest, ShapesCoverTheirMiddleAndLeaveCornersClear) {
  for (const char* name : {"ui/hud/knob", "ui/hud/band", "ui/hud/item_size", "ui/hud/arrow_body"}) {
    SCOPED_TRACE(name);
    EXPECT_GT(alphaAt(name, 0.5f, 0.5f), 200);
    EXPECT_EQ(alphaAt(name, 0.01f, 0.01f), 0);
    EXPECT_EQ(alphaAt(name, 0.99f, 0.99f), 0);
  }
  // Rings are hollow.
  EXPECT_EQ(alphaAt("ui/hud/knob_ring", 0.5f, 0.5f), 0);
  EXPECT_EQ(alphaAt("ui/hud/ready_ring", 0.5f, 0.5f), 0);
}

// The digits are drawn from the interface's bold face (white, with a dark rim): each shows its
// own shape where the digits differ.
TEST_F(HudPicturesTest, DigitsShowTheirOwnShapes) {
  struct Case {
    int digit;
    float x, y;  // fractions of the picture from its left and bottom
    bool white;
  } cases[] = {
      {8, 0.5f, 0.5f, true},    // the waist of an 8
      {0, 0.5f, 0.5f, false},   // the hole of a 0
      {1, 0.5f, 0.5f, true},    // the stem of a 1
      {1, 0.15f, 0.5f, false},  // nothing left of it
      {2, 0.2f, 0.2f, true},    // the foot of a 2
      {7, 0.2f, 0.2f, false},   // a 7 has none
      {3, 0.2f, 0.5f, false},   // a 3 is open on the left
      {6, 0.2f, 0.5f, true},    // a 6 is not
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.digit) + " at " + std::to_string(c.x) + ", " +
                 std::to_string(c.y));
    const std::string name = "num_" + std::to_string(c.digit);
    EXPECT_EQ(alphaAt(name, c.x, c.y) > 200 && redAt(name, c.x, c.y) > 200, c.white);
  }
}

TEST(HudPictureDensity, IsTheCanvasScaleRoundedUpToAWholeNumber) {
  struct Case {
    int width, height, density;
  } cases[] = {
      {450, 800, 1},    // the default window: 0.625 pixels per unit
      {720, 1280, 1},   // the reference canvas itself
      {1280, 720, 1},   // landscape: the height decides
      {100, 100, 1},    // never under one
      {1080, 1920, 2},  // a phone: 1.5
      {1440, 2560, 2},  // exactly twice
      {1080, 2400, 2},  // a tall phone: the width decides
      {2160, 3840, 2},  // never over the most
      {800, 1400, 2},   // a little over the reference
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    EXPECT_EQ(skyputt::hudPictureDensity(c.width, c.height), c.density);
  }
}

// The first engine's screen decides the density for the process: on the reference screen every
// picture has one texel per layout unit; on a screen twice as dense (in a process of its own)
// two.
TEST_F(HudPicturesTest, PicturesHaveTheScreensDensity) {
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    auto s = host::ui::SpriteRegistry::of(engine).find(name);
    host::TexturePtr t = texture(name);
    ASSERT_TRUE(s && t);
    EXPECT_EQ(t->width, static_cast<int>(std::ceil(s->size.x)));
    EXPECT_EQ(t->height, static_cast<int>(std::ceil(s->size.y)));
  }
}

TEST(HudPicturesDenseScreen, PicturesHaveTwoTexelsPerUnit) {
  // A fresh run of this test alone, whatever engines this process has made already.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        host::Engine engine;
        engine.screen().setSize(1440, 2560);
        skyputt::generateHudPictures(engine);
        auto s = host::ui::SpriteRegistry::of(engine).find("ui/hud/belt");
        host::TexturePtr t =
            s ? host::MaterialRegistry::of(engine).textureByHandle(s->texture) : nullptr;
        const bool sized = t && t->width == 1440 && t->height == 192 && t->ensurePixels();
        std::exit(sized ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(HudPicturesTest, RegeneratingUpdatesSpritesInPlace) {
  auto before = host::ui::SpriteRegistry::of(engine).find("num_5");
  skyputt::generateHudPictures(engine);
  auto after = host::ui::SpriteRegistry::of(engine).find("num_5");
  EXPECT_EQ(before, after);
  ASSERT_NE(texture("num_5"), nullptr);
}

}  // namespace
