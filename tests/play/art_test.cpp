// Generated art: ball skins are 33 different patterns (not one pattern in other colours), course
// looks and ground pictures tile and differ, and the flag pictures cover every country code in
// the order the game's flag list expects.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "app/boot.h"
#include "core/game_manager.h"
#include "host/audio/synth.h"
#include "host/engine.h"
#include "host/render/picture.h"
#include "host/ui/sprite.h"
#include "play/ball_skins.h"
#include "play/course_art.h"
#include "play/game_scene.h"
#include "play/popup_pictures.h"
#include "play/sim.h"

namespace {

using namespace skyputt;
namespace fs = std::filesystem;

// Weighs the red, green and blue bytes by 0.299, 0.587 and 0.114 and scales the sum to 0..1, so a
// pure green pixel gives 0.587. Alpha is ignored. The argument is a pixel index, not a byte
// offset, and the texture's pixels must already exist: a lazily drawn texture has an empty rgba,
// so callers run ensurePixels first.
float luminance(const host::Texture& t, std::size_t pixel) {
  const auto* p = &t.rgba[pixel * 4];
  return (0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2]) / 255.0f;
}

// Which pixels are brighter than the picture's mean: the pattern without its colours.
std::vector<bool> shapeMask(const host::Texture& t) {
  const std::size_t n = static_cast<std::size_t>(t.width) * t.height;
  double mean = 0;
  // The sum is kept in double because adding many small floats to a growing float total would lose
  // their low bits and shift the threshold. The picture must have at least one pixel, or the
  // division below is 0 / 0.
  for (std::size_t i = 0; i < n; ++i) mean += luminance(t, i);
  mean /= static_cast<double>(n);
  std::vector<bool> m(n);
  // Each pixel is judged against its own picture's mean, so making a whole picture darker or
  // brighter by one factor leaves the mask the same. That is what lets the skin test tell a new
  // pattern from a tint.
  for (std::size_t i = 0; i < n; ++i) m[i] = luminance(t, i) > mean;
  return m;
}

TEST(BallSkins, EverySkinIsItsOwnPatternWithContrast) {
  // Ties the number of drawn patterns to the number of skins the game offers. It is an ASSERT
  // because the loops below would otherwise cover the wrong range.
  ASSERT_EQ(kBallSkinPictures, kBallSkinCount);
  std::vector<std::vector<bool>> masks;
  for (int i = 0; i < kBallSkinPictures; ++i) {
    SCOPED_TRACE(i);
    host::TexturePtr t = makeBallSkinTexture(i);
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(t->ensurePixels());
    EXPECT_EQ(t->name, "BallSkin/" + std::to_string(i));
    // The two start at the opposite ends of the luminance range, so the first pixel replaces both.
    // A picture running from 0.40 to 0.50 has a spread of 0.10 and fails the 0.12 limit, while
    // 0.40 to 0.55 passes.
    float lo = 1, hi = 0;
    for (std::size_t p = 0; p < static_cast<std::size_t>(t->width) * t->height; ++p) {
      lo = std::min(lo, luminance(*t, p));
      hi = std::max(hi, luminance(*t, p));
    }
    EXPECT_GT(hi - lo, 0.12f) << "a plain ball, no pattern";
    masks.push_back(shapeMask(*t));
  }
  // Two skins with the same shape (or its negative) would be a tint of one another.
  for (std::size_t i = 0; i < masks.size(); ++i)
    for (std::size_t j = i + 1; j < masks.size(); ++j) {
      std::size_t differ = 0;
      // Counts the pixels where just one of the two masks is set. Both masks are read with the
      // same index, so this relies on the skin pictures all having one size.
      for (std::size_t p = 0; p < masks[i].size(); ++p) differ += masks[i][p] != masks[j][p];
      const double f = static_cast<double>(differ) / static_cast<double>(masks[i].size());
      // A fraction near 0 means the same shape and one near 1 means its negative, so both ends are
      // refused. For masks of 4096 pixels, at least 123 must differ, since 3 percent is 122.88.
      EXPECT_TRUE(f > 0.03 && f < 0.97) << "skins " << i << " and " << j << " share a pattern";
    }
  // Indexes wrap rather than read out of range.
  EXPECT_EQ(makeBallSkinTexture(kBallSkinPictures + 2), makeBallSkinTexture(2));
  // A plain C++ remainder of -1 stays -1, so negative indexes need their own wrapping to land on
  // the last skin. Both checks compare pointers, not pixels: repeated calls must hand back the
  // same texture object.
  EXPECT_EQ(makeBallSkinTexture(-1), makeBallSkinTexture(kBallSkinPictures - 1));
}

TEST(CourseArt, LooksTileSeamlesslyAndDiffer) {
  // This array and the textures collected below keep the same order, so the final comparison can
  // name the two pictures that turned out equal.
  const char* names[] = {"floor",      "wall",          "block",       "wood",        "moving",
                         "sand",       "ice",           "dust",        "plane/basic", "plane/ice",
                         "plane/dust", "terrain/basic", "terrain/ice", "terrain/dust"};
  std::vector<host::TexturePtr> all;
  for (const char* n : names) {
    SCOPED_TRACE(n);
    host::TexturePtr t = makeCourseTexture(n);
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(t->ensurePixels());
    // Seamless: the step across the wrap is no larger than the picture's usual neighbour step.
    double inside = 0, across = 0;
    for (int y = 0; y < t->height; ++y) {
      const std::size_t row = static_cast<std::size_t>(y) * t->width;
      // Takes one sample per row: the step from column 1 to column 2 stands for an ordinary
      // neighbour step, and the step from column 0 to the last column is the one seen where two
      // copies of the picture meet.
      inside += std::fabs(luminance(*t, row + 1) - luminance(*t, row + 2));
      across += std::fabs(luminance(*t, row) - luminance(*t, row + t->width - 1));
    }
    // The second term allows 0.05 per row, without which a flat picture, with both sums 0, would
    // fail the strict comparison. With 128 rows and an ordinary step of 0.01, inside is 1.28 and
    // the limit is 3.84 + 6.4 = 10.24, or 0.08 per row.
    EXPECT_LT(across, inside * 3 + 0.5 * t->height * 0.1) << "left and right edges do not meet";
    all.push_back(t);
  }
  EXPECT_EQ(makeCourseTexture("no such"), nullptr);
  for (std::size_t i = 0; i < all.size(); ++i)
    for (std::size_t j = i + 1; j < all.size(); ++j)
      EXPECT_NE(all[i]->rgba, all[j]->rgba) << names[i] << " " << names[j];
}

TEST(CourseArt, GameSceneGivesTheLooksAndGroundTheirPictures) {
  // The process id in the name keeps test processes that run at the same time from sharing, or
  // deleting, each other's data directory.
  const fs::path dir = fs::temp_directory_path() / ("skyputt-art-" + std::to_string(::getpid()));
  {
    host::EngineConfig c;
    c.dataDir = dir;
    c.resourcesDir = SKYPUTT_RESOURCES;
    // The engine lives in an inner block so that it is destroyed before remove_all deletes the
    // directory it was given for its data.
    host::Engine engine(c);
    boot(engine);
    // The scene is built straight after boot, without starting a stage, so the pictures checked
    // below have to come from the scene itself and not from a loaded course.
    buildGameScene(engine);
    auto& reg = host::MaterialRegistry::of(engine);
    for (const char* m :
         {"Course/Basic", "Course/Ice", "Course/Dust", "Course/Floor", "Course/Wall"}) {
      SCOPED_TRACE(m);
      host::MaterialPtr mat = reg.find(m);
      ASSERT_NE(mat, nullptr);
      EXPECT_NE(mat->texture, nullptr);
    }
    for (const char* m : {"Course/Basic/Alpha", "Course/Ice/Alpha", "Course/Dust/Alpha"}) {
      host::MaterialPtr mat = reg.find(m);
      ASSERT_NE(mat, nullptr);
      EXPECT_NE(mat->texture, nullptr);
      // The see-through variants must keep two things at once: a picture, and a material colour
      // with alpha below 1. Giving them a texture must not reset that colour.
      EXPECT_LT(mat->color.a, 1.0f) << m << " lost its see-through alpha";
    }
    const auto skins = ballSkinMaterials();
    ASSERT_EQ(static_cast<int>(skins.size()), kBallSkinCount);
    for (const auto& s : skins) EXPECT_NE(s->texture, nullptr) << s->name;
    for (const char* g : {"Plane", "testterrain"}) {
      host::GameObject* o = host::GameObject::find(g);
      ASSERT_NE(o, nullptr) << g;
      auto* r = o->getComponent<host::MeshRenderer>();
      ASSERT_NE(r, nullptr);
      EXPECT_NE(r->sharedMaterial()->texture, nullptr);
    }
  }
  fs::remove_all(dir);
}

TEST(Flags, EveryCountryCodeAndNoneInTheOrderTheGameUses) {
  const fs::path dir = fs::temp_directory_path() / ("skyputt-flags-" + std::to_string(::getpid()));
  {
    host::EngineConfig c;
    c.dataDir = dir;
    c.resourcesDir = SKYPUTT_RESOURCES;
    host::Engine engine(c);
    boot(engine);
    GameManager* gm = GameManager::Instance();
    ASSERT_NE(gm, nullptr);
    // Fills two parallel lists: the sprite at an index belongs to the country name at the same
    // index. The checks below depend on the lengths being equal and on the order.
    gm->loadFlags();
    const std::vector<std::string>& names = gm->_countryNames;
    ASSERT_EQ(names.size(), 250u);  // 249 assigned codes and "none"
    ASSERT_EQ(gm->_sprFlags.size(), names.size());
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    // These positions fix the order, with "none" counted in. It sorts between "no" and "np", so
    // codes before it keep their plain alphabetical index, such as "au" at 12, while later ones
    // move up by one: "us" would be 232 among the 249 codes and is 233 here.
    const std::pair<const char*, std::size_t> expected[] = {
        {"au", 12}, {"ca", 37}, {"gb", 76}, {"us", 233}};
    for (const auto& [code, index] : expected) EXPECT_EQ(names[index], code);
    EXPECT_NE(std::find(names.begin(), names.end(), "none"), names.end());
    for (const std::string& n : names) {
      // The cast matters because islower has undefined behaviour for a negative char, which a byte
      // above 127 can be where char is signed.
      EXPECT_TRUE(n == "none" || (n.size() == 2 && std::islower(static_cast<unsigned char>(n[0])) &&
                                  std::islower(static_cast<unsigned char>(n[1]))))
          << n;
    }
    for (const auto& s : gm->_sprFlags) {
      ASSERT_NE(s, nullptr);
      EXPECT_NE(s->texture, 0u);
      EXPECT_GT(s->size.x, s->size.y);  // landscape pictures
    }
  }
  fs::remove_all(dir);
}

TEST(PopupPictures, ScreensFindTheirPicturesAfterStartUp) {
  const fs::path dir = fs::temp_directory_path() / ("skyputt-popups-" + std::to_string(::getpid()));
  {
    host::EngineConfig c;
    c.dataDir = dir;
    c.resourcesDir = SKYPUTT_RESOURCES;
    host::Engine engine(c);
    boot(engine);
    auto& sprites = host::ui::SpriteRegistry::of(engine);
    auto& materials = host::MaterialRegistry::of(engine);
    const char* names[] = {"ui/popup/window",
                           "ui/pause/menu_en",
                           "ui/pause/retry_ko",
                           "ui/pause/continue_ja",
                           "ui/pause/sound_on_en",
                           "ui/pause/sound_off_en",
                           "ui/setting/panel",
                           "ui/setting/help_en",
                           "ui/slide/multi_en",
                           "ui/popup/close",
                           "ui/popup/ok",
                           "ui/popup/gold_big",
                           "ui/check",
                           "ui/loading",
                           "ui/button/plain",
                           "ui/button/close",
                           "ui/result/star",
                           "ui/result/gauge_bar",
                           "ui/result/next",
                           "ui/result/window"};
    std::vector<std::vector<std::uint8_t>> seen;
    for (const char* n : names) {
      SCOPED_TRACE(n);
      host::ui::SpritePtr s = sprites.find(n);
      ASSERT_NE(s, nullptr);
      ASSERT_NE(s->texture, 0u);
      // A sprite carries only a numeric handle, so the material registry is asked for the texture
      // behind it before its pixels can be examined.
      host::TexturePtr t = materials.textureByHandle(s->texture);
      ASSERT_NE(t, nullptr);
      ASSERT_TRUE(t->ensurePixels());
      EXPECT_EQ(t->width, static_cast<int>(s->size.x));
      EXPECT_EQ(t->height, static_cast<int>(s->size.y));
      std::size_t opaque = 0;
      // Starts at byte 3 and steps by 4, so it reads just the alpha byte of each RGBA pixel.
      for (std::size_t i = 3; i < t->rgba.size(); i += 4) opaque += t->rgba[i] > 128;
      // Dividing by 4 gives the pixel count and by 20 gives five percent of it. A 100 x 100
      // picture has 40000 bytes, so more than 500 of its pixels must be mostly opaque.
      EXPECT_GT(opaque, t->rgba.size() / 4 / 20) << "nearly empty picture";
      for (const auto& other : seen) EXPECT_NE(other, t->rgba) << "same picture as an earlier name";
      seen.push_back(t->rgba);
    }
    // A picture made elsewhere is kept.
    host::ui::Sprite mine;
    mine.name = "ui/popup/window";
    mine.size = host::Vec2(4);
    auto tex = std::make_shared<host::Texture>();
    tex->width = tex->height = 4;
    // Sixteen pixels of four bytes each, all opaque white. The handle registered below is what
    // tells this picture apart from the generated one.
    tex->rgba.assign(64, 255);
    mine.texture = materials.handleOf(tex);
    sprites.add(mine);
    // Returns the names it drew in this run. The window must be missing from that list, and its
    // sprite must still carry the handle set above, or a second run would overwrite pictures
    // supplied from elsewhere.
    const auto redrawn = generatePopupPictures(engine);
    EXPECT_EQ(std::find(redrawn.begin(), redrawn.end(), "ui/popup/window"), redrawn.end());
    EXPECT_EQ(sprites.find("ui/popup/window")->texture, mine.texture);
  }
  fs::remove_all(dir);
}

// A headless game makes nothing for display: from boot through a stage and a race, with putts,
// no picture is drawn or decoded (interface, popups, HUD digits, ball skins, course art, flags)
// and no sound is synthesized. Each is made, once, when something asks for its pixels.
TEST(LazyArt, HeadlessGameMakesNoPicturesOrSoundsUntilAsked) {
  const fs::path dir =
      fs::temp_directory_path() / ("skyputt-lazy-art-" + std::to_string(::getpid()));
  {
    // The counter takes no engine and may already have been raised by earlier tests, so the test
    // compares against this reading. It is taken before either engine exists and so covers both
    // games.
    const std::uint64_t before = host::picturesMade();
    host::EngineConfig c;
    c.dataDir = dir;
    c.resourcesDir = SKYPUTT_RESOURCES;
    c.headless = true;
    {
      host::Engine race(c);
      boot(race);
      SimOptions o;
      o.mode = "race";
      o.course = 3;
      o.putts = {{0, 40}};
      const SimResult r = runSim(race, o);
      ASSERT_EQ(r.error, "");
      EXPECT_TRUE(host::ClipLibrary::of(race).names().empty());
    }
    host::Engine engine(c);
    boot(engine);
    SimOptions o;
    o.course = 3;
    o.putts = {{0, 40}, {10, 30}};
    const SimResult r = runSim(engine, o);
    ASSERT_EQ(r.error, "");
    EXPECT_GE(r.putts.size(), 1u);
    EXPECT_EQ(host::picturesMade(), before);
    auto& clips = host::ClipLibrary::of(engine);
    // Names lists the clips already synthesized, while contains answers for clips the library can
    // make. An empty list together with a known "ball_shoot" shows that the sounds are registered
    // but not built.
    EXPECT_TRUE(clips.names().empty());
    EXPECT_TRUE(clips.contains("ball_shoot"));

    // Sprites know their sizes without pixels; asking for the pixels draws just that picture.
    auto& sprites = host::ui::SpriteRegistry::of(engine);
    auto& materials = host::MaterialRegistry::of(engine);
    for (const char* name : {"num_7", "ui/popup/window", "flag/kr", "ui/hud/knob"}) {
      SCOPED_TRACE(name);
      host::ui::SpritePtr s = sprites.find(name);
      ASSERT_NE(s, nullptr);
      host::TexturePtr t = materials.textureByHandle(s->texture);
      ASSERT_NE(t, nullptr);
      EXPECT_GT(s->size.x, 0);
      // Empty pixel data marks a picture that has not been drawn yet. The sprite's size is checked
      // before this, so it cannot have come from drawing.
      EXPECT_TRUE(t->rgba.empty());
      const std::uint64_t made = host::picturesMade();
      ASSERT_TRUE(t->ensurePixels());
      EXPECT_EQ(host::picturesMade(), made + 1);
      // The second call must succeed without raising the counter, which shows that the pixels are
      // kept after the first drawing.
      EXPECT_TRUE(t->ensurePixels());
      EXPECT_EQ(host::picturesMade(), made + 1) << "drawn twice";
    }
    // The lazily decoded flag is the picture's own pixels.
    host::TexturePtr kr = materials.textureByHandle(sprites.find("flag/kr")->texture);
    host::TexturePtr decoded = host::loadPictureResource(engine.resources(), "flag/kr");
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(kr->rgba, decoded->rgba);
    // A sound is made when first played through a real backend (here: asked for).
    ASSERT_NE(clips.find("ball_wall"), nullptr);
    // Just the clip asked for is listed, so neither the simulated game nor the earlier contains
    // check built another one.
    EXPECT_EQ(clips.names(), std::vector<std::string>{"ball_wall"});
  }
  fs::remove_all(dir);
}

}  // namespace
