// In the game scene, starting a shipped course applies that course's committed background
// record to the scene's "testterrain" and "Plane".
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "app/boot.h"
#include "course/bg_record.h"
#include "course/course_format.h"
#include "course/map_tools.h"
#include "host/engine.h"
#include "host/render/components.h"
#include "play/cgame.h"
#include "play/game_scene.h"

using namespace skyputt;
using host::GameObject;
using host::Vec3;
namespace fs = std::filesystem;

namespace {

// Each axis is checked separately and without stopping the test, so one run shows which of x, y
// and z are off and by how much.
void expectNear(const Vec3& a, const Vec3& b, float tol = 1e-3f) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

struct Placed {
  Vec3 position, scale;
  host::Vec2 tiling;
};
// Reads an object's state as it stands at the moment of the call, so a result taken earlier can be
// compared after the scene has changed. A missing object fails the test and yields zeroed values
// instead of stopping it. One that is found must have a MeshRenderer with a material, as both are
// used without a check.
Placed placedOf(const char* name) {
  GameObject* o = GameObject::find(name);
  EXPECT_NE(o, nullptr) << name;
  if (!o) return {};
  return {o->transform().position(), o->transform().localScale(),
          o->getComponent<host::MeshRenderer>()->sharedMaterial()->textureScale};
}

}  // namespace

TEST(BackgroundInGame, StartingAShippedCourseAppliesItsRecord) {
  struct Case {
    const char* mode;
    int course;
    int type;
  };
  // The modes map to types 0, 1 and 2. The order matters: the comparison after the loop takes
  // records[0], stage 37, and records[2], multi 5.
  const Case cases[] = {{"stage", 37, 0}, {"stage", 600, 0}, {"multi", 5, 1}, {"bonus", 3, 2}};
  std::vector<std::string> records;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << " " << c.course);
    const fs::path dir = fs::temp_directory_path() /
                         ("skyputt-bgscene-" + std::to_string(::getpid()) + "-" + c.mode);
    // The folder name holds the mode but not the course, so both stage cases use the same one and
    // have to start from an empty folder.
    fs::remove_all(dir);
    {
      // The engine lives in this inner block so that it is gone before its data folder is deleted
      // below.
      host::EngineConfig cfg;
      cfg.dataDir = dir;
      cfg.resourcesDir = SKYPUTT_RESOURCES;
      host::Engine engine(cfg);
      boot(engine);
      // The scene's own ground before any course.
      buildGameScene(engine);
      // Taken before startGame, since afterwards the plane already carries the course's values.
      const Placed before = placedOf("Plane");

      ASSERT_EQ(startGame(engine, c.mode, c.course), "");
      engine.runFrames(2);
      auto* tools = GameObject::find("MapTools")->getComponent<MapTools>();
      ASSERT_NE(tools, nullptr);
      EXPECT_EQ(tools->_level, c.course);
      EXPECT_EQ(tools->_gametype, c.type);

      // The expected numbers come from the committed file itself, so refitting the records needs
      // no edit here.
      const auto bytes = engine.resources().bytes(backgroundResourcePath(c.type, c.course));
      ASSERT_TRUE(bytes);
      const auto container = coursefile::readContainer(*bytes);
      ASSERT_TRUE(checkBgRecord(container.text));
      records.push_back(container.text);
      const auto record = parseBgRecord(container.text);
      ASSERT_TRUE(record);
      const Placed terrain = placedOf("testterrain");
      expectNear(terrain.position, record->terrainPosition);
      expectNear(terrain.scale, record->terrainScale);
      EXPECT_NEAR(terrain.tiling.x, record->terrainTiling.x, 1e-4f);
      EXPECT_NEAR(terrain.tiling.y, record->terrainTiling.y, 1e-4f);
      const Placed plane = placedOf("Plane");
      expectNear(plane.position, record->planePosition);
      expectNear(plane.scale, record->planeScale);
      EXPECT_NEAR(plane.tiling.x, record->planeTiling.x, 1e-4f);
      EXPECT_NE(plane.scale.x, before.scale.x) << "the plane kept the scene's own size";
      // Centred under the course.
      EXPECT_NEAR(plane.position.x, (tools->_minStageZoneX + tools->_maxStageZoneX) / 2, 0.051f);
      // Positions are stored with one decimal, which can move a centre by up to 0.05: a middle of
      // 12.25 ends up as 12.2 or 12.3. The tolerance leaves a little room above that.
      EXPECT_NEAR(plane.position.z, (tools->_minStageZoneZ + tools->_maxStageZoneZ) / 2, 0.051f);

      // The committed record is the one fitted to the course's extent as the loader leaves it
      // (the controller's set-up lowers the stored floor height afterwards, so load again).
      tools->removeStage();
      ASSERT_EQ(tools->load(c.course, c.type).error, "");
      EXPECT_EQ(formatBgRecord(fitBackground(tools->courseExtent())), container.text);
      // The override belongs to the class and outlives the engine, so it is cleared before the
      // next case starts its own course.
      CGame::courseOverride = 0;
    }
    fs::remove_all(dir);
  }
  // Courses of different extents get different backgrounds.
  EXPECT_NE(records[0], records[2]);
}
