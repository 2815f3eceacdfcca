// The code-drawn HUD pictures: every picture the HUD refers to gets a texture, shapes cover
// their centre and leave their corners clear, and the seven-segment digits differ where they
// should.
#include "view/hud_pictures.h"

#include <gtest/gtest.h>

#include <algorithm>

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

TEST_F(HudPicturesTest, RegeneratingUpdatesSpritesInPlace) {
  auto before = host::ui::SpriteRegistry::of(engine).find("num_5");
  skyputt::generateHudPictures(engine);
  auto after = host::ui::SpriteRegistry::of(engine).find("num_5");
  EXPECT_EQ(before, after);
  ASSERT_NE(texture("num_5"), nullptr);
}

}  // namespace
