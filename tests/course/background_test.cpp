// Background records (text, writer, loader), the layout generator, the tile templates, the
// per-course fitting and the mesh merging aids.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "core/game_manager.h"
#include "course/bg_combine.h"
#include "course/bg_record.h"
#include "course/bg_tiles.h"
#include "course/course_format.h"
#include "course/map_tools.h"
#include "host/engine.h"
#include "host/log.h"
#include "host/physics/physics.h"

using namespace skyputt;
using host::GameObject;
using host::Vec3;
namespace fs = std::filesystem;

namespace {

// The default tolerance suits values that should survive unchanged. Callers pass 0.051 where a
// value was rounded to one decimal.
void expectNear(const Vec3& a, const Vec3& b, float tol = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

// Binary mode keeps the bytes as they are on disk, which the size check on written records relies
// on. A file that cannot be opened gives an empty string.
std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The process id and the test's name keep tests that run side by side out of each other's folders.
// It asks for the current test, so it may be called only while one is running; a fixture's member
// initialisers qualify.
fs::path tempDir(const char* what) {
  return fs::temp_directory_path() /
         (std::string("skyputt-bg-") + what + "-" + std::to_string(::getpid()) + "-" +
          ::testing::UnitTest::GetInstance()->current_test_info()->name());
}

// The object gets a material made for it, so the terrain and the plane can hold different tilings
// at the same time.
GameObject* groundObject(const char* name) {
  GameObject* o = GameObject::create(name);
  o->addComponent<host::MeshRenderer>(host::Material::create(name));
  return o;
}

// The tests write the tiling through material(0) and read it here through sharedMaterial(), so
// both have to lead to the same values once a record is loaded.
host::Vec2 tilingOf(GameObject* o) {
  return o->getComponent<host::MeshRenderer>()->sharedMaterial()->textureScale;
}

}  // namespace

// ---- Record text ---------------------------------------------------------------------------

TEST(BgRecordText, CheckAcceptsTheWritersFormOnly) {
  // Six fields split by bars: position, scale and tiling of the terrain, then the same three for
  // the plane. A tiling has two real values and a third that must be 0.0.
  const std::string good =
      "(12.5, -3.0, 40.0)|(2.0, 1.0, 2.0)|(2.0, 3.0, 0.0)|(0.0, -10.0, 0.0)|(5.0, 5.0, 5.0)|"
      "(8.0, 8.0, 0.0)";
  struct Case {
    std::string text;
    bool ok;
    const char* errorHas;  // part of the error text
  };
  // Each bad text breaks one rule: field count, number format, a zero scale, a negative tiling, a
  // third tiling value other than 0, or a word in place of a number. The empty text counts as one
  // empty field, hence "1 fields".
  const Case cases[] = {
      {good, true, ""},
      {"(1.0, 1.0, 1.0)|(1.0, 1.0, 1.0)|(1.0, 1.0, 0.0)|(1.0, 1.0, 1.0)|(1.0, 1.0, 1.0)", false,
       "5 fields"},
      {good + "|(1.0, 1.0, 0.0)", false, "7 fields"},
      {"(12.5,-3,40)|(2.0, 1.0, 2.0)|(2.0, 3.0, 0.0)|(0.0, -10.0, 0.0)|(5.0, 5.0, 5.0)|(8.0, 8.0, "
       "0.0)",
       false, "field 0 (terrain position)"},
      {"(12.5, -3.0, 40.0)|(2.0, 0.0, 2.0)|(2.0, 3.0, 0.0)|(0.0, -10.0, 0.0)|(5.0, 5.0, 5.0)|(8.0, "
       "8.0, 0.0)",
       false, "scale"},
      {"(12.5, -3.0, 40.0)|(2.0, 1.0, 2.0)|(2.0, 3.0, 0.0)|(0.0, -10.0, 0.0)|(5.0, 5.0, "
       "5.0)|(-8.0, 8.0, 0.0)",
       false, "field 5 (plane tiling)"},
      {"(12.5, -3.0, 40.0)|(2.0, 1.0, 2.0)|(2.0, 3.0, 1.0)|(0.0, -10.0, 0.0)|(5.0, 5.0, 5.0)|(8.0, "
       "8.0, 0.0)",
       false, "third value"},
      {"(12.5, -3.0, 40.0)|(2.0, 1.0, 2.0)|(2.0, 3.0, 0.0)|(0.0, x, 0.0)|(5.0, 5.0, 5.0)|(8.0, "
       "8.0, 0.0)",
       false, "field 3 (plane position)"},
      {"", false, "1 fields"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Starts with a text of its own so that a passing check has to clear it, not merely leave it
    // alone.
    std::string err = "unset";
    EXPECT_EQ(checkBgRecord(c.text, &err), c.ok);
    if (c.ok)
      EXPECT_EQ(err, "");
    else
      EXPECT_NE(err.find(c.errorHas), std::string::npos) << err;
  }
  // What the writer formats always passes the check and reads back to the same values.
  const BgRecord r{{12.5f, -3, 40}, {2, 1, 2}, {2, 3, 0}, {-0.04f, -10, 0}, {5, 5, 5}, {8, 8, 0}};
  // The plane's x of -0.04 rounds to zero at one decimal. The expected text has "0.0" there, so
  // the writer must not leave a minus sign on a rounded zero.
  const std::string text = formatBgRecord(r);
  EXPECT_EQ(text, good);
  EXPECT_TRUE(checkBgRecord(text));
  const auto back = parseBgRecord(text);
  ASSERT_TRUE(back);
  expectNear(back->terrainTiling, {2, 3, 0});
  expectNear(back->planePosition, {0, -10, 0});
}

// ---- Fitting -------------------------------------------------------------------------------

TEST(BgFit, EachCourseGetsAFittingBackgroundOfConstantTextureDensity) {
  // The values are minY, minX, maxX, minZ, maxZ. The last extent is therefore 45 wide and 72 long,
  // with its lowest point at -2.5.
  const CourseExtent extents[] = {
      {0, 0, 0, 0, 0},     // a course of one cell
      {0, 0, 0, 0, 12},    // a short lane
      {0, -9, 9, 0, 27},   // a wide stage
      {-6, -6, 3, 0, 33},  // a race course that dips below 0
      {-2.5f, -40, 5, -12, 60},
  };
  // Collects the record texts, so an insert that finds its text already present reveals two
  // extents with the same background.
  std::set<std::string> seen;
  for (const CourseExtent& e : extents) {
    SCOPED_TRACE(testing::Message()
                 << e.minX << ".." << e.maxX << " x " << e.minZ << ".." << e.maxZ);
    const BgRecord r = fitBackground(e);
    const std::string text = formatBgRecord(r);
    EXPECT_TRUE(checkBgRecord(text));
    EXPECT_TRUE(seen.insert(text).second) << "two extents gave the same background";
    // Written and read back, the record holds exactly the fitted values (one decimal).
    const auto back = parseBgRecord(text);
    ASSERT_TRUE(back);
    // Formatting the parsed record again must give the same text; a value that changed on the way
    // through would show up as a different digit.
    EXPECT_EQ(formatBgRecord(*back), text);

    const float cx = (e.minX + e.maxX) / 2, cz = (e.minZ + e.maxZ) / 2;
    // Both objects are centred on the course and hang from its lowest point, the terrain one unit
    // below the plane. The last extent puts the terrain at (-17.5, -43.5, 24) and the plane at
    // -42.5.
    expectNear(r.terrainPosition, {cx, e.minY - 41, cz}, 0.051f);
    expectNear(r.planePosition, {cx, e.minY - 40, cz}, 0.051f);
    // The hills start outside every piece of the course (corners included).
    const float s = r.terrainScale.x;
    EXPECT_EQ(r.terrainScale, Vec3(s, s, s));
    // Half the diagonal of the extent after adding 3 to both sides. For the one-cell course that
    // is half of 4.24, or 2.12, so the hills must begin more than 12.12 units from the centre.
    const float corner = 0.5f * std::hypot(e.maxX - e.minX + 3, e.maxZ - e.minZ + 3);
    EXPECT_GT(bgfit::kTerrainInnerRadius * s, corner + 10);
    // The plane is larger still, and flat.
    EXPECT_EQ(r.planeScale.y, 1.0f);
    EXPECT_EQ(r.planeScale.x, r.planeScale.z);
    // The left side is half the plane's width in world units, which must exceed the terrain's
    // scale by more than 1000.
    EXPECT_GT(bgfit::kPlaneMeshSize * r.planeScale.x / 2, s + 1000);
    // World units per texture repeat stay those of the game scene's default ground.
    EXPECT_NEAR(s / r.terrainTiling.x, 30, 0.8f);
    // With equal scales across and along, equal tilings keep the texture from being stretched in
    // one direction.
    EXPECT_EQ(r.terrainTiling.x, r.terrainTiling.y);
    // A plane at scale 300 would count as 3000 units here and need a tiling of 200 to keep 15
    // units per repeat. The margin is far tighter than the terrain's 0.8.
    EXPECT_NEAR(10 * r.planeScale.x / r.planeTiling.x, 15, 0.01f);
    EXPECT_EQ(r.planeTiling.z, 0.0f);
  }
}

// ---- Writer and loader ---------------------------------------------------------------------

class BgWriterTest : public ::testing::Test {
 protected:
  // Set while the test object is being built, before SetUp uses it.
  fs::path dir = tempDir("writer");
  // Held by pointer so that TearDown can end the engine at a chosen moment, ahead of the folder's
  // removal.
  std::unique_ptr<host::Engine> engine;
  MapTools* tools = nullptr;

  // The engine has to exist before the MapTools object is created. The Resources folder is named
  // but not created, which lets a test prove that nothing was written by looking for the folder.
  void SetUp() override {
    fs::remove_all(dir);
    host::EngineConfig c;
    c.dataDir = dir;
    c.resourcesDir = dir / "Resources";  // the records written are read back from here
    engine = std::make_unique<host::Engine>(c);
    tools = GameObject::create("MapTools")->addComponent<MapTools>();
  }
  void TearDown() override {
    engine.reset();
    fs::remove_all(dir);
  }
  // The debug log lines written while `f` runs.
  template <class F>
  std::string logOf(F&& f) {
    // The log sits next to Resources, not inside it, so capturing output does not disturb the
    // check that no record folder appeared.
    const fs::path log = dir / "capture.log";
    host::log::openFile(log.string());
    f();
    // The file is closed before it is read, so that lines still held in a buffer are in it.
    host::log::closeFile();
    return readAll(log);
  }
};

TEST_F(BgWriterTest, WritesTheRecordByFamilyAndReadsItBack) {
  GameObject* terrain = groundObject("testterrain");
  GameObject* plane = groundObject("Plane");
  struct Case {
    int type;
    int level;
    const char* file;
  };
  // Types 2 and 5 share the Holeinone folder; their levels differ so that neither case overwrites
  // the other's file.
  const Case cases[] = {{0, 7, "BGData/Stage/7.bytes"},
                        {1, 3, "BGData/Multi/3.bytes"},
                        {2, 15, "BGData/Holeinone/15.bytes"},
                        {5, 2, "BGData/Holeinone/2.bytes"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Shifts the terrain's z by the level, so each case writes a different text: level 7 gives
    // 47.0 and level 15 gives 55.0. Reading a wrong record back would then show.
    const float k = static_cast<float>(c.level);
    terrain->transform().setPosition({12.5f, -3, 40 + k});
    terrain->transform().setLocalScale({2, 1, 2});
    terrain->getComponent<host::MeshRenderer>()->material(0)->textureScale = {2, 3};
    plane->transform().setPosition({0, -10.04f, 0});  // written with one decimal: -10.0
    plane->transform().setLocalScale({5, 5, 5});
    plane->getComponent<host::MeshRenderer>()->material(0)->textureScale = {8, 8};
    // generaterBG takes no arguments; these two fields choose the folder and the file name, so
    // they have to be set first.
    tools->_gametype = c.type;
    tools->_level = c.level;
    tools->generaterBG();

    const fs::path file = dir / "Resources" / c.file;
    ASSERT_TRUE(fs::exists(file));
    const std::string bytes = readAll(file);
    const auto container =
        coursefile::readContainer(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    ASSERT_TRUE(container.ok()) << container.error;
    // The file is a four-byte count followed by the text, with nothing after it.
    EXPECT_EQ(bytes.size(), 4 + container.text.size());
    EXPECT_EQ(container.text,
              host::strprintf("(12.5, -3.0, %.1f)", 40 + k) +
                  "|(2.0, 1.0, 2.0)|(2.0, 3.0, 0.0)|(0.0, -10.0, 0.0)|(5.0, 5.0, 5.0)|"
                  "(8.0, 8.0, 0.0)");

    // Moved away, then the record puts both back; a tiling of (2.0, 3.0, 0.0) repeats the
    // texture twice across and three times along.
    for (GameObject* o : {terrain, plane}) {
      o->transform().setPosition({99, 99, 99});
      o->transform().setLocalScale({7, 7, 7});
      o->getComponent<host::MeshRenderer>()->material(0)->textureScale = {1, 1};
    }
    // The course is passed as arguments here, in contrast to the writer, which goes by the fields.
    tools->loadBg(c.type, c.level);
    expectNear(terrain->transform().position(), {12.5f, -3, 40 + k});
    expectNear(terrain->transform().localScale(), {2, 1, 2});
    EXPECT_EQ(tilingOf(terrain), host::Vec2(2, 3));
    // The plane comes back at -10, not at the -10.04 it had when written, because the record has
    // one decimal. The tolerance is small enough to tell the two apart.
    expectNear(plane->transform().position(), {0, -10, 0});
    expectNear(plane->transform().localScale(), {5, 5, 5});
    EXPECT_EQ(tilingOf(plane), host::Vec2(8, 8));
  }
  // A course without a record leaves the background where it is but still sets the level.
  tools->loadBg(0, 8);
  // Level 8 of type 0 was not written by the cases above, so there is no record to apply. The
  // plane keeps the place given by the last case.
  EXPECT_EQ(tools->_level, 8);
  expectNear(plane->transform().position(), {0, -10, 0});
}

TEST_F(BgWriterTest, MissingObjectIsLoggedAndNothingIsWritten) {
  struct Case {
    bool terrain, plane;
    const char* message;
  };
  // The terrain is looked up first and the writer stops at the first object it misses, so with
  // both gone only the terrain is reported.
  const Case cases[] = {{false, true, "[debug] testterrain =  None\n"},
                        {true, false, "[debug] Plane =  None\n"},
                        {false, false, "[debug] testterrain =  None\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<GameObject*> made;
    if (c.terrain) made.push_back(groundObject("testterrain"));
    if (c.plane) made.push_back(groundObject("Plane"));
    tools->_gametype = 0;
    tools->_level = 1;
    const std::string log = logOf([&] { tools->generaterBG(); });
    // The whole captured text is compared, so an extra line would fail the case too.
    EXPECT_EQ(log, c.message);
    // Looking for the folder instead of a record also catches a writer that creates directories
    // before it has found both objects.
    EXPECT_FALSE(fs::exists(dir / "Resources")) << "nothing may be written";
    // The cases share one engine. Removing the objects at once keeps the next case from finding an
    // object it is meant to miss.
    for (GameObject* o : made) host::destroyImmediate(o);
  }
}

// ---- Layout generator ----------------------------------------------------------------------

namespace {

struct Laid {
  std::vector<GameObject*> ground, border, fillers;
};

// The generator's output under the holder: inner ground tiles are copies of the plain tile,
// border tiles the 30 x 30 ones, fillers the "BgHorizontalBlock" holders.
Laid laidOut(GameObject* parent) {
  Laid l;
  // Looks at direct children and goes no deeper, so the two small tiles inside a filler are not
  // counted as inner ground.
  for (host::Transform* t : parent->transform().children()) {
    GameObject* o = &t->gameObject();
    // The plain tile is matched by its full name, the other two kinds by prefix because their
    // names end in a number. A child that fits none of the three fails the test instead of being
    // dropped from the counts.
    if (o->name() == "BGTile1_0")
      l.ground.push_back(o);
    else if (o->name().rfind("BGTile2_", 0) == 0)
      l.border.push_back(o);
    else if (o->name().rfind("BgHorizontalBlock", 0) == 0)
      l.fillers.push_back(o);
    else
      ADD_FAILURE() << "unexpected " << o->name();
  }
  return l;
}

}  // namespace

TEST(BgLayout, TilesTheCourseAsTheGeneratorCounts) {
  struct Case {
    float minX, maxX, minZ, maxZ, h;
    int nx, nz;  // expected after the +15 on the maxima
  };
  // The tile counts are the widened extent divided by 15, rounded down. In the first case x runs
  // from -20 to 40, so 60 / 15 = 4, and z from 0 to 25, where 1.67 becomes 1.
  const Case cases[] = {
      {-20, 25, 0, 10, -2, 4, 1},  // maxX 40 after +15: nx 4, NX 12; NZ 9 is odd
      {0, 0, -5, 10, 0, 1, 2},     // NZ 10: even, no fillers
      {-31, 3, -16, 20, -7.5f, 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.minX << ".." << c.maxX << " x " << c.minZ << ".." << c.maxZ);
    // A new engine for each case, since settingBg changes the stored extent and leaves its tiles
    // in the scene.
    host::Engine engine;
    MapTools* tools = GameObject::create("MapTools")->addComponent<MapTools>();
    GameObject* ocean = GameObject::create("Ocean");
    tools->_bg_Ocean = ocean;
    tools->_gameZonMinY = c.h;
    tools->_minStageZoneX = c.minX;
    tools->_maxStageZoneX = c.maxX;
    tools->_minStageZoneZ = c.minZ;
    tools->_maxStageZoneZ = c.maxZ;
    tools->settingBg();
    // The maxima are widened in the fields themselves, so code that reads the extent after
    // settingBg sees the larger course.
    EXPECT_EQ(tools->_maxStageZoneX, c.maxX + 15);
    EXPECT_EQ(tools->_maxStageZoneZ, c.maxZ + 15);

    GameObject* parent = GameObject::find("BGParent");
    ASSERT_NE(parent, nullptr);
    // Eight more tiles than the course needs are laid in both directions. The first case becomes
    // 12 by 9, or 108 inner tiles.
    const int NX = c.nx + 8, NZ = c.nz + 8;
    const Laid l = laidOut(parent);
    ASSERT_EQ(static_cast<int>(l.ground.size()), NX * NZ);
    // In the first case this is 4 * 10 + 4 * 4 = 56. The halving drops the odd row of NZ = 9,
    // because four tiles of 30 cover eight rows of 15.
    EXPECT_EQ(static_cast<int>(l.border.size()), 4 * (c.nx + 6) + 4 * (NZ / 2));
    // The row left over by that halving needs one filler in each of the four side columns; an even
    // NZ leaves no gap.
    EXPECT_EQ(l.fillers.size(), NZ % 2 ? 4u : 0u);

    // Inner ground: a 15-unit grid from the course's minimum corner, static, lying flat.
    std::set<std::pair<int, int>> cells;
    // Positions are read relative to the holder, which is itself moved. Turning them into grid
    // cells and collecting those in a set proves that no two tiles share a cell, since the set
    // must be as large as the number of tiles.
    for (GameObject* g : l.ground) {
      const Vec3 p = g->transform().localPosition();
      EXPECT_FLOAT_EQ(p.y, c.h);
      const float a = (p.x - c.minX) / 15, b = (p.z - c.minZ) / 15;
      EXPECT_FLOAT_EQ(a, std::round(a));
      EXPECT_FLOAT_EQ(b, std::round(b));
      cells.insert({static_cast<int>(std::lround(a)), static_cast<int>(std::lround(b))});
      EXPECT_TRUE(isMarkedStatic(*g));
      // The tile's own z axis has to point straight up after the turn; that is what lying flat
      // means for these meshes.
      expectNear(g->transform().rotation() * Vec3(0, 0, 1), {0, 1, 0}, 1e-5f);
    }
    EXPECT_EQ(static_cast<int>(cells.size()), NX * NZ);
    // The set is ordered by the x index first, so its two ends give the lowest and the highest
    // column.
    EXPECT_EQ(cells.begin()->first, 0);
    EXPECT_EQ(cells.rbegin()->first, NX - 1);

    // Border: only the right-hand columns are left dynamic.
    const float x0 = c.minX - 52.5f, z0 = c.minZ - 22.5f;
    // For the first case x0 is -72.5, and -72.5 + 180 + 60 puts the first right-hand column at
    // 167.5.
    const float rightX = x0 + 15 * static_cast<float>(NX) + 60;
    int dynamicTiles = 0;
    for (GameObject* b : l.border) {
      // A tile counts as right-hand if it lies at or past that column and its z is within the side
      // columns' range. The z limits leave out the front and back rows, which also reach that far
      // across but are static. The small margins absorb rounding.
      const Vec3 p = b->transform().localPosition();
      const bool right =
          p.x >= rightX - 0.01f && p.z > z0 + 1 && p.z < z0 + 15 * static_cast<float>(NZ) + 1;
      EXPECT_EQ(isMarkedStatic(*b), !right) << p.x << ", " << p.z;
      dynamicTiles += right;
    }
    // Two right-hand columns of NZ / 2 tiles: 8 in the first case. The count guards against a loop
    // that passes because it met no such tile.
    EXPECT_EQ(dynamicTiles, 2 * (NZ / 2));
    // The back rows lie beyond the course: 15 NZ + 60 from the front row.
    std::set<float> rowsZ;
    for (GameObject* b : l.border) rowsZ.insert(b->transform().localPosition().z);
    // In the first case z0 is -22.5, so the front row sits at -52.5 and the back row at -22.5 +
    // 135 + 60 = 172.5.
    EXPECT_FLOAT_EQ(*rowsZ.begin(), z0 - 30);
    EXPECT_FLOAT_EQ(*rowsZ.rbegin(), z0 + 15 * static_cast<float>(NZ) + 60);

    // Fillers close an odd column: two small tiles side by side past the last 30 x 30 tile.
    const float lastZ = z0 + 30 + 30 * static_cast<float>(NZ / 2 - 1);
    // The last large tile of the first case is centred at z 97.5 and reaches to 112.5. A filler 15
    // deep that continues from there has its centre at 120, which is 22.5 further on.
    for (GameObject* f : l.fillers) {
      const Vec3 p = f->transform().localPosition();
      EXPECT_FLOAT_EQ(p.z, lastZ + 22.5f);
      EXPECT_FLOAT_EQ(p.y, c.h);
      const bool right = p.x >= rightX - 0.01f;
      EXPECT_EQ(isMarkedStatic(*f), !right);
      // Columns are 30 apart and numbered from the first column of their own side, so the same
      // names can occur left and right. Lookups by name alone would not tell them apart.
      const long column = std::lround((p.x - (right ? rightX : x0)) / 30);
      EXPECT_EQ(f->name(), "BgHorizontalBlock" + std::to_string(column));
      ASSERT_EQ(f->transform().childCount(), 2);
      expectNear(f->transform().child(0)->localPosition(), {-7.5f, c.h, 0});
      expectNear(f->transform().child(1)->localPosition(), {7.5f, c.h, 0});
    }

    // The generator widened its own copy of the maxima, so the case's values get the same 15
    // before the holder's position is worked out.
    const float maxX = c.maxX + 15, maxZ = c.maxZ + 15;
    // The holder moves the grid's middle onto the middle of the widened extent. In the first case
    // tile centres run from x -20 to 145, with their middle at 62.5. A shift of (40 - 145) / 2 =
    // -52.5 brings that to 10, halfway between -20 and 40.
    expectNear(parent->transform().position(),
               {(maxX - (c.minX + 15 * static_cast<float>(c.nx + 7))) / 2, 0,
                (maxZ - (c.minZ + 15 * static_cast<float>(c.nz + 7))) / 2});
    expectNear(ocean->transform().position(), {0, c.h - 10, 0});

    // A second run widens the stored maxima by another 15.
    tools->settingBg();
    // Running it again adds to what the first run stored: a maxX of 25 has become 40 and is now
    // 55. Code that lays the ground twice for the same course has to restore the extent in
    // between.
    EXPECT_EQ(tools->_maxStageZoneX, c.maxX + 30);
    EXPECT_EQ(tools->_maxStageZoneZ, c.maxZ + 30);
  }
}

TEST(BgTiles, EveryTemplateLiesFlatAtItsSizeWhenTurnedAsTheGeneratorTurnsIt) {
  host::Engine engine;
  registerBackgroundTiles(engine.resources());
  struct Set {
    std::array<std::string, kBgTileTemplateCount> names;
    float size;
  };
  for (const Set& set :
       {Set{bgTile1TemplateNames(), kBgTile1Size}, Set{bgTile2TemplateNames(), kBgTile2Size}})
    for (const std::string& name : set.names) {
      SCOPED_TRACE(name);
      GameObject* o = engine.resources().instantiate(name);
      ASSERT_NE(o, nullptr);
      // The templates are modelled standing and lie flat only after this turn, so the sizes below
      // would be measured along the wrong axes without it.
      o->transform().setEulerAngles({-90, 0, 90});
      // Taken from the template's root, so this measures the ground alone; scenery that sticks out
      // does not count towards the tile's size.
      host::MeshRenderer* ground = o->getComponent<host::MeshRenderer>();
      ASSERT_NE(ground, nullptr);
      Vec3 lo, hi;
      ASSERT_TRUE(ground->worldBounds(lo, hi));
      EXPECT_NEAR(hi.x - lo.x, set.size, 1e-3f);
      EXPECT_NEAR(hi.z - lo.z, set.size, 1e-3f);
      // No height at all is expected of the ground mesh, apart from rounding.
      EXPECT_NEAR(hi.y - lo.y, 0, 1e-3f);
      // Scenery stands up from the ground; shadows are tagged for the merge.
      for (host::MeshRenderer* r : o->getComponentsInChildren<host::MeshRenderer>()) {
        // lo and hi are overwritten for each renderer, the root's own included.
        ASSERT_TRUE(r->worldBounds(lo, hi));
        EXPECT_GE(lo.y, -1e-3f) << r->gameObject().name();
        if (r->gameObject().compareTag(kTagShadow)) {
          EXPECT_NE(r->gameObject().name().find("Shadow"), std::string::npos);
        }
      }
      // Removed at once, so templates do not pile up in the one engine that serves them all.
      host::destroyImmediate(o);
    }
}

// ---- Mesh merging --------------------------------------------------------------------------

namespace {

// Builds a mesh with an exact number of vertices for tests that count them. The points walk over a
// grid of x 0 to 2 and z 0 to 1 and then repeat, so six or more fill the whole 2 by 1 area. Vertex
// 4, for example, is (1, 0, 1).
host::MeshPtr meshOf(std::size_t vertices) {
  auto m = std::make_shared<host::Mesh>();
  for (std::size_t i = 0; i < vertices; ++i)
    m->vertices.emplace_back(static_cast<float>(i % 3), 0, static_cast<float>(i / 3 % 2));
  // One triangle is enough because the tests look at vertices, but it needs at least three of
  // them.
  m->submeshes = {{0, 1, 2}};
  return m;
}

// The position is relative to the parent. The renderer is left without a material, so a material
// found after merging was put there by the merge.
GameObject* meshChild(const std::string& name, host::Transform* parent, std::size_t vertices,
                      const Vec3& at = Vec3(0)) {
  GameObject* o = GameObject::create(name, parent);
  o->addComponent<host::MeshFilter>(meshOf(vertices));
  o->addComponent<host::MeshRenderer>();
  o->transform().setLocalPosition(at);
  return o;
}

}  // namespace

TEST(BgCombine, CombineTileSplitsAtTheVertexBudget) {
  struct Case {
    std::vector<std::size_t> tiles;
    std::vector<std::size_t> holders;  // vertices of BGtile0, BGtile1, ...
  };
  // A tile joins the current holder while the sum stays below 10000. 5000 + 4999 makes 9999 and
  // fits, one more vertex opens a new holder, and so does 9000 + 1000. Tiles are taken in order
  // and earlier holders are not filled up later. With no tiles at all, one empty holder is still
  // made.
  const Case cases[] = {
      {{4000, 4000, 4000}, {8000, 4000}},
      {{9999}, {9999}},
      {{5000, 4999, 1}, {9999, 1}},
      {{9000, 1000, 8999}, {9000, 9999}},
      {{12000, 10}, {12000, 10}},  // larger than the budget: alone in its holder
      {{}, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.tiles));
    host::Engine engine;
    GameObject* root = GameObject::create("BG");
    auto* comb = root->addComponent<BGCombineMeshes>();
    // Tiles two levels down, as the generator's holders leave them.
    GameObject* row = GameObject::create("Row", &root->transform());
    for (std::size_t i = 0; i < c.tiles.size(); ++i)
      meshChild("T" + std::to_string(i), &row->transform(), c.tiles[i]);
    comb->combineTile();
    engine.runFrames(1);  // the old children go at the end of the frame
    std::vector<std::size_t> got;
    for (host::Transform* t : root->transform().children()) {
      GameObject& h = t->gameObject();
      // Other children of the root are not part of the count.
      if (h.name().rfind("BGtile", 0) != 0) continue;
      // The index is the number of holders gathered so far, so the names must run from 0 without
      // gaps and in child order.
      EXPECT_EQ(h.name(), "BGtile" + std::to_string(got.size()));
      EXPECT_TRUE(h.compareTag(kTagParent));
      EXPECT_TRUE(h.activeSelf());
      EXPECT_TRUE(isMarkedStatic(h));
      got.push_back(h.getComponent<host::MeshFilter>()->mesh()->vertices.size());
      // Source tiles left under a holder must be switched off, or they would be drawn on top of
      // the merged mesh.
      for (host::Transform* s : h.transform().children())
        EXPECT_FALSE(s->gameObject().activeSelf());
    }
    EXPECT_EQ(got, c.holders);
    EXPECT_EQ(GameObject::find("Row"), nullptr);
  }
}

TEST(BgCombine, ShadowsMaterialsAndPlacement) {
  host::Engine engine;
  for (int mapType : {0, 1}) {
    SCOPED_TRACE(mapType);
    // Type 1 selects the ice material and type 0 the ordinary one. It has to be set before the
    // merge, which is when the material is assigned.
    GameManager::Instance()->_MapType = mapType;
    GameObject* root = GameObject::create("BG");
    root->transform().setPosition({5, 0, 0});
    auto* comb = root->addComponent<BGCombineMeshes>();
    comb->mat = {host::Material::create("mat")};
    comb->icemat = {host::Material::create("ice")};
    comb->shadowMat = {host::Material::create("shadow")};
    meshChild("Tile", &root->transform(), 30, {10, 0, 0});
    GameObject* shadow = meshChild("BG_TreeAShadow", &root->transform(), 6, {0, 0, 4});
    // The tag is set before combineTile so that the merge can sort the shadow out from the tiles.
    shadow->setTag(kTagShadow);
    comb->combineTile();
    engine.runFrames(1);

    // Falls back to null when there is no holder, so the assertion below reports it instead of the
    // lookup crashing.
    GameObject* tiles = root->transform().find("BGtile0")
                            ? &root->transform().find("BGtile0")->gameObject()
                            : nullptr;
    ASSERT_NE(tiles, nullptr);
    const auto& merged = tiles->getComponent<host::MeshFilter>()->mesh();
    ASSERT_EQ(merged->vertices.size(), 30u) << "the shadow is not merged with the tiles";
    // Each merged vertex stays where its source vertex stood in the world.
    const Vec3 world = tiles->transform().transformPoint(merged->vertices[4]);
    expectNear(world, Vec3(5 + 10, 0, 0) + meshOf(30)->vertices[4]);
    EXPECT_EQ(tiles->getComponent<host::MeshRenderer>()->sharedMaterial()->name,
              mapType == 1 ? "ice" : "mat");

    GameObject* shadows = comb->shadowObj.get();
    ASSERT_NE(shadows, nullptr);
    EXPECT_EQ(shadows->name(), "shadowObj");
    EXPECT_EQ(shadows->getComponent<host::MeshFilter>()->mesh()->vertices.size(), 6u);
    EXPECT_EQ(shadows->getComponent<host::MeshRenderer>()->sharedMaterial()->name, "shadow");
    // Both map types run in one engine, so the first root has to be gone before the next is built.
    host::destroyImmediate(root);
  }
}

TEST(BgCombine, BoxFitsEveryRendererAndBoxSizeLowersItsCentre) {
  struct Case {
    bool viaBoxSize;
    float centreY;
  };
  // The meshes span y 0 to 1, so the plain fit has its centre at 0.5. boxSize sets it 4.2 lower,
  // at -3.7, and leaves the size as it is.
  for (const Case c : {Case{false, 0.5f}, Case{true, -3.7f}}) {
    host::Engine engine;
    GameObject* root = GameObject::create("BG");
    root->transform().setPosition({10, 0, 0});
    // The turn is there to catch a fit made from world bounds while the object is rotated, which
    // would give a larger box.
    root->transform().setEulerAngles({0, 30, 0});
    auto* comb = root->addComponent<BGCombineMeshes>();
    // Two flat meshes of x 0..2, z 0..1: at local (-4, 0, 0) and at (4, 1, 6).
    meshChild("A", &root->transform(), 6, {-4, 0, 0});
    meshChild("B", &root->transform(), 6, {4, 1, 6});
    if (c.viaBoxSize)
      comb->boxSize(0, 0);
    else
      comb->boxCenter();
    auto* box = root->getComponent<host::BoxCollider>();
    ASSERT_NE(box, nullptr);
    // The fit is made unturned: x -4..6, y 0..1, z 0..7 around the object.
    expectNear(box->size(), {10, 1, 7});
    // The centre is relative to the object, so its x is 1, the middle of -4 and 6, and not the 11
    // it has in the world.
    expectNear(box->center(), {1, c.centreY, 3.5f});
    // The fit has to give the object its rotation back afterwards.
    expectNear(root->transform().eulerAngles(), {0, 30, 0}, 1e-3f);
  }
}

TEST(BgCombine, WallsCombineMergesEveryMeshIntoItsOwn) {
  host::Engine engine;
  GameObject* walls = GameObject::create("Walls");
  walls->transform().setPosition({0, 2, 0});
  // The walls object has a mesh of its own, which goes into the result as well: 3 + 6 + 9 = 18
  // vertices.
  walls->addComponent<host::MeshFilter>(meshOf(3));
  auto* wc = walls->addComponent<WallsCombine>();
  GameObject* a = meshChild("A", &walls->transform(), 6, {1, 0, 0});
  // Sits below A instead of directly below the walls, so the merge has to reach grandchildren and
  // add up both offsets.
  GameObject* deep = meshChild("Deep", &a->transform(), 9, {0, 0, 5});
  wc->combineMesh();
  EXPECT_TRUE(walls->activeSelf());
  // Vertices keep the order of the hierarchy: 0 to 2 are the object's own, 3 to 8 belong to A, and
  // Deep begins at 9.
  const auto& m = walls->getComponent<host::MeshFilter>()->mesh();
  ASSERT_EQ(m->vertices.size(), 18u);
  EXPECT_FALSE(a->activeSelf());
  // activeSelf is the object's own flag, so switching off its parent A would not be enough to
  // pass.
  EXPECT_FALSE(deep->activeSelf());
  // The deep child's first vertex, at world (1, 2, 5), is where the merged mesh has it.
  expectNear(walls->transform().transformPoint(m->vertices[9]), {1, 2, 5});
}
