// A stage drawn by the real window backend (offscreen with a software GL) and saved as a PNG:
// the picture is not blank, the ball is where the game's dump says it is on screen, and the
// course floor lies between the ball and the hole where the camera projects them, textured
// differently in each of the three map types. Skipped where no OpenGL context can be made.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "app/boot.h"
#include "course/course_format.h"
#include "host/automation.h"
#include "host/camera.h"
#include "host/engine.h"
#include "host/render/picture.h"
#include "host/render/window.h"
#include "play/game_scene.h"

namespace {

using namespace skyputt;
namespace fs = std::filesystem;
using host::Vec3;
using host::Vec4;

constexpr int kW = 270, kH = 480;

// A straight lane of `cells` tiles from the start to a hole, in map type `word`.
std::vector<std::uint8_t> lane(const char* word, int cells) {
  std::vector<coursefile::PieceRecord> pieces;
  for (int i = 0; i < cells; ++i) {
    coursefile::PieceRecord p;
    p.kind = BlockType::Tile;
    p.position = Vec3(0, 0, 3.0f * static_cast<float>(i));
    pieces.push_back(p);
  }
  coursefile::PieceRecord hole;
  hole.kind = BlockType::Hole;
  hole.position = Vec3(0, 0, 3.0f * static_cast<float>(cells));
  pieces.push_back(hole);
  return coursefile::writeContainer(coursefile::formatCourseText(word, Vec3(0, 0.5f, 0), pieces));
}

struct Shot {
  host::TexturePtr picture;
  Vec3 ballViewport, holeViewport;
  int mapType = -1;
};

class StageScreenshot : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
      setenv("SDL_VIDEODRIVER", "offscreen", 1);
    dir = fs::temp_directory_path() / ("skyputt-shot-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    if (!std::getenv("SKYPUTT_KEEP_SHOTS")) fs::remove_all(dir);
  }

  // Plays stage 3 on a lane of the given map type, reads the dump and saves a screenshot.
  Shot take(const char* word) {
    Shot out;
    host::EngineConfig c;
    c.headless = false;
    c.width = kW;
    c.height = kH;
    c.dataDir = dir / word;
    c.resourcesDir = SKYPUTT_RESOURCES;
    host::Engine engine(c);
    host::render::WindowConfig wc;
    wc.width = kW;
    wc.height = kH;
    wc.hidden = true;
    wc.vsync = false;
    wc.resizable = false;
    auto window = host::render::createWindowBackend(engine, wc);
    if (!window) return out;
    engine.setRenderer(window.get());
    boot(engine);
    engine.resources().addMemory("Map/3", lane(word, 4));
    EXPECT_EQ(startGame(engine, "stage", 3), "");
    engine.runFrames(90);

    const host::Automation::Json dump = engine.automation().dump();
    const auto& vp = dump.at("balls").at(0).at("viewport");
    out.ballViewport = Vec3(vp.at(0).get<float>(), vp.at(1).get<float>(), 0);
    const auto& hp = dump.at("course").at("hole").at("position");
    const Vec3 hole(hp.at(0).get<float>(), hp.at(1).get<float>(), hp.at(2).get<float>());
    out.holeViewport = host::Camera::main()->worldToViewportPoint(hole);
    out.mapType = dump.at("game").at("_MapType").get<int>();

    const fs::path file = dir / (std::string(word) + ".png");
    window->requestScreenshot(file);
    engine.frame();
    EXPECT_EQ(window->screenshotError(), "");
    engine.setRenderer(nullptr);
    out.picture = host::decodePictureFile(file);
    return out;
  }

  // Mean colour of a 5 x 5 patch round a viewport point (origin bottom-left).
  static Vec4 at(const host::Texture& t, Vec3 viewport) {
    const int cx = static_cast<int>(viewport.x * static_cast<float>(t.width));
    const int cy = static_cast<int>((1 - viewport.y) * static_cast<float>(t.height));
    Vec4 sum(0);
    int n = 0;
    for (int y = std::max(0, cy - 2); y <= std::min(t.height - 1, cy + 2); ++y)
      for (int x = std::max(0, cx - 2); x <= std::min(t.width - 1, cx + 2); ++x, ++n) {
        const auto* p = &t.rgba[(static_cast<std::size_t>(y) * t.width + x) * 4];
        sum += Vec4(p[0], p[1], p[2], p[3]) / 255.0f;
      }
    return n ? sum / static_cast<float>(n) : Vec4(-1);
  }

  fs::path dir;
};

TEST_F(StageScreenshot, ShowsTheBallAndTheCourseWhereTheCameraProjectsThem) {
  struct Case {
    const char* word;
    int mapType;
    bool (*floorLooksRight)(Vec4);
  } cases[] = {
      {"BASIC", 0, [](Vec4 c) { return c.g > c.r + 0.1f && c.g > c.b + 0.1f; }},  // grass
      {"ICE", 1, [](Vec4 c) { return c.b >= c.g && c.g > c.r && c.r > 0.45f; }},  // pale ice
      {"DUST", 2, [](Vec4 c) { return c.r > c.g && c.g > c.b + 0.05f; }},         // sand
  };
  std::vector<Vec4> floors;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.word);
    const Shot s = take(k.word);
    if (!s.picture && s.mapType < 0) GTEST_SKIP() << "no OpenGL context here";
    ASSERT_NE(s.picture, nullptr);
    ASSERT_TRUE(s.picture->valid());
    EXPECT_EQ(s.picture->width, kW);
    EXPECT_EQ(s.picture->height, kH);
    EXPECT_EQ(s.mapType, k.mapType);

    // Not blank: many colours, no single colour covering most of the picture.
    std::set<std::uint32_t> colours;
    std::map<std::uint32_t, int> counts;
    for (std::size_t i = 0; i + 3 < s.picture->rgba.size(); i += 4) {
      const std::uint32_t q = (s.picture->rgba[i] >> 3) << 10 | (s.picture->rgba[i + 1] >> 3) << 5 |
                              (s.picture->rgba[i + 2] >> 3);
      colours.insert(q);
      ++counts[q];
    }
    int most = 0;
    for (const auto& [q, n] : counts) most = std::max(most, n);
    EXPECT_GT(colours.size(), 200u);
    EXPECT_LT(most, kW * kH * 6 / 10);

    // Both points on screen, the hole beyond the ball.
    for (Vec3 v : {s.ballViewport, s.holeViewport}) {
      EXPECT_GT(v.x, 0.05f);
      EXPECT_LT(v.x, 0.95f);
      EXPECT_GT(v.y, 0.05f);
      EXPECT_LT(v.y, 0.95f);
    }
    EXPECT_GT(s.holeViewport.y, s.ballViewport.y + 0.05f);

    // The default skin is white with grey dimples: bright and without colour.
    const Vec4 ball = at(*s.picture, s.ballViewport);
    EXPECT_GT((ball.r + ball.g + ball.b) / 3, 0.6f) << ball.r << " " << ball.g << " " << ball.b;
    EXPECT_LT(std::max({ball.r, ball.g, ball.b}) - std::min({ball.r, ball.g, ball.b}), 0.12f);

    // The floor halfway between the ball and the hole shows the map type's look.
    const Vec3 mid = glm::mix(s.ballViewport, s.holeViewport, 0.5f);
    const Vec4 floor = at(*s.picture, mid);
    EXPECT_TRUE(k.floorLooksRight(floor)) << floor.r << " " << floor.g << " " << floor.b;
    floors.push_back(floor);
  }
  // Each look is told apart from the others on screen.
  for (std::size_t i = 0; i < floors.size(); ++i)
    for (std::size_t j = i + 1; j < floors.size(); ++j)
      EXPECT_GT(glm::length(Vec3(floors[i]) - Vec3(floors[j])), 0.1f) << i << " " << j;
}

}  // namespace
