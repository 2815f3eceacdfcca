#include "course/map_tools.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/game_manager.h"
#include "course/map_type_manager.h"
#include "course/xml_score.h"
#include "host/automation.h"
#include "host/engine.h"
#include "host/physics/physics.h"

using namespace skyputt;
using coursefile::MovingSettings;
using coursefile::PieceRecord;
using host::GameObject;
using host::Vec3;

namespace {

// Stands in for the piece component: kind plus motion settings, with template values that
// differ from the loader's defaults so that untouched fields show.
class FakeBlock : public host::Component {
 public:
  BlockType _type = BlockType::Curve_Type1;
  MovingSettings m{7, {7, 7, 7}, 7, 7, true};
};

// Fills the callback table through which MapTools reads and changes pieces without knowing their
// component. `kindOf` answers nothing for objects without a FakeBlock; most of the others
// dereference it unchecked, so they rely on being called for pieces built from the fixture's
// templates.
void installFakeAccess() {
  PieceAccess a;
  a.kindOf = [](const GameObject& o) -> std::optional<BlockType> {
    if (auto* b = o.getComponent<FakeBlock>()) return b->_type;
    return std::nullopt;
  };
  a.setKind = [](GameObject& o, BlockType t) { o.getComponent<FakeBlock>()->_type = t; };
  a.applyMoving = [](GameObject& o, const PieceRecord& r) {
    auto* b = o.getComponent<FakeBlock>();
    // Copies just the settings that the kind carries in the file: spin has a rotation speed, the
    // moving tile has the full set, and the remaining moving kinds have target, speed and delay.
    // Copying everything each time would overwrite template values with record defaults, which the
    // moving settings test would notice.
    switch (r.kind) {
      case BlockType::MObject_Spin:
        b->m.rotationSpeed = r.moving.rotationSpeed;
        break;
      case BlockType::MObject_Tile:
        b->m = r.moving;
        break;
      default:
        b->m.targetPosition = r.moving.targetPosition;
        b->m.speed = r.moving.speed;
        b->m.delay = r.moving.delay;
    }
  };
  a.movingOf = [](const GameObject& o) { return o.getComponent<FakeBlock>()->m; };
  // Knows a single mesh name, "Basetile", which stands for Tile. With another mesh name, or with
  // no mesh, the kind is left as it is.
  a.typeFromMeshName = [](GameObject& o) {
    auto* f = o.getComponent<host::MeshFilter>();
    if (f && f->mesh() && f->mesh()->name == "Basetile")
      o.getComponent<FakeBlock>()->_type = BlockType::Tile;
  };
  setPieceAccess(a);
}

std::vector<std::uint8_t> container(std::string_view text) {
  return coursefile::writeContainer(text);
}

// Builds one record with no rotation and unit scale. It starts with a bar so that records can be
// appended straight to a header or to each other; `extra` must bring its own leading bar, as in
// "|-30".
std::string rec(const char* kind, const char* pos, const char* extra = "") {
  return std::string("|") + kind + "|" + pos + "|(0,0,0)|(1,1,1)" + extra;
}

class MapToolsTest : public ::testing::Test {
 protected:
  host::Engine engine;
  GameObject* stage = nullptr;
  GameObject* startMarker = nullptr;
  MapTools* tools = nullptr;

  void SetUp() override {
    // The callbacks have to be in place before a course is loaded. Loading also needs a template
    // per kind, since a missing one stops it.
    installFakeAccess();
    for (int c = 0; c < kBlockTypeCount; ++c) registerFake(static_cast<BlockType>(c));
    // MapTools is given no pointer to the stage parent or the start marker, so these object names
    // are the link and must stay as they are.
    stage = GameObject::create("StageParent");
    startMarker = GameObject::create("StartPosition");
    tools = GameObject::create("MapTools")->addComponent<MapTools>();
  }
  // The callback table is global and outlives the fixture, so it is emptied again for whatever
  // test runs next.
  void TearDown() override { setPieceAccess({}); }

  // Tests call this again for a kind to give its template a mesh name. The lambda captures its
  // values by copy, because it runs later, when a piece is created.
  void registerFake(BlockType kind, std::string meshName = "") {
    engine.resources().registerTemplate(
        defaultBlockTemplateName(kind), [kind, meshName](host::Transform* parent) {
          GameObject* o = GameObject::create(std::string(blockTypeName(kind)), parent);
          o->addComponent<FakeBlock>()->_type = kind;
          if (!meshName.empty()) {
            auto mesh = std::make_shared<host::Mesh>();
            mesh->name = meshName;
            o->addComponent<host::MeshFilter>(mesh);
          }
          return o;
        });
  }
  // Goes through the real container writer, so a load from memory passes the same decoding as a
  // file. Tests reuse a path with new text to replace the course there.
  void addCourse(const std::string& path, std::string_view text) {
    engine.resources().addMemory(path, container(text));
  }
  // Lists direct children only. Hill pieces placed under a holder are therefore missing from the
  // stage's list and have to be asked for from the holder.
  std::vector<GameObject*> children(GameObject* o) {
    std::vector<GameObject*> out;
    for (host::Transform* t : o->transform().children()) out.push_back(&t->gameObject());
    return out;
  }
};

void expectNear(const Vec3& a, const Vec3& b, float tol = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

}  // namespace

TEST_F(MapToolsTest, BuildsEveryPieceWithPlacementHoleZoneAndStart) {
  Vec3 told(0);
  tools->_onStartPosition = [&](const Vec3& v) { told = v; };
  addCourse("Map/4",
            "BASIC|(1.0, 3.0, -2.0)"
            "|tile|(0,0,0)|(0,90,0)|(1,1,2)"
            "|Hole|(6,-1.5,9)|(0,0,0)|(1,1,1)"
            "|Wall_1|(-30,-7,40)|(0,0,0)|(1,1,1)"  // not a zone kind: only its height counts
            "|Tile|(-6,2,-3)|(10,20,30)|(1,1,1)"
            "|Hole_Up2|(12,0,3)|(0,0,0)|(1,1,1)");
  const CourseLoadReport r = tools->load(4, 0);
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(tools->_level, 4);
  auto built = children(stage);
  ASSERT_EQ(built.size(), 5u);
  EXPECT_EQ(built[0]->getComponent<FakeBlock>()->_type, BlockType::Tile);
  expectNear(built[0]->transform().localPosition(), {0, 0, 0});
  expectNear(built[0]->transform().localScale(), {1, 1, 2});
  expectNear(built[3]->transform().eulerAngles(), {10, 20, 30}, 1e-3f);
  // The later hole piece wins.
  EXPECT_EQ(tools->_hole.get(), built[4]);
  // The lowest height comes from the Wall_1 at y = -7, while the horizontal limits use the two
  // tiles and two holes: x runs from -6 to 12 and z from -3 to 9. The wall's x = -30 and z = 40
  // leave no trace.
  EXPECT_FLOAT_EQ(tools->_gameZonMinY, -7);
  EXPECT_FLOAT_EQ(tools->_minStageZoneX, -6);
  EXPECT_FLOAT_EQ(tools->_minStageZoneZ, -3);
  EXPECT_FLOAT_EQ(tools->_maxStageZoneX, 12);
  EXPECT_FLOAT_EQ(tools->_maxStageZoneZ, 9);
  expectNear(startMarker->transform().position(), {1, 3, -2});
  expectNear(told, {1, 3, -2});
  // This is no plain getter: each call lowers the stored minimum by 10 and returns it, so -7 gives
  // -17 and then -27. Callers must not call it twice for the same value.
  EXPECT_FLOAT_EQ(tools->getGameZone(), -17);
  EXPECT_FLOAT_EQ(tools->getGameZone(), -27);
}

// Position and rotation are treated differently. The parent is moved and turned by 90 degrees; the
// position from the file is kept as a local one, while the rotation from the file is kept as a
// world one.
TEST_F(MapToolsTest, PiecesAreLocalToATransformedStageParent) {
  stage->transform().setPosition({100, 0, 0});
  stage->transform().setEulerAngles({0, 90, 0});
  addCourse("Map/1", "BASIC|(0,0,0)|Tile|(3,0,0)|(0,0,0)|(1,1,1)");
  tools->load(1, 0);
  GameObject* p = children(stage).at(0);
  expectNear(p->transform().localPosition(), {3, 0, 0});
  // The rotation is applied in the world, not relative to the parent.
  expectNear(p->transform().eulerAngles(), {0, 0, 0}, 1e-3f);
}

TEST_F(MapToolsTest, HeaderOnlyCourseResetsZoneAndAppliesBasic) {
  // Values left over from an earlier course, set by hand here, so that the reset shows. With no
  // pieces the limits must go to 0, and getGameZone then gives 0 - 10.
  tools->_gameZonMinY = -5;
  tools->_maxStageZoneX = 8;
  addCourse("Map/2", "ICE|(0.0, 1.0, 2.0)");
  EXPECT_EQ(tools->load(2, 0).error, "");
  EXPECT_TRUE(children(stage).empty());
  EXPECT_EQ(tools->_gameZonMinY, 0);
  EXPECT_EQ(tools->_maxStageZoneX, 0);
  expectNear(startMarker->transform().position(), {0, 1, 2});
  EXPECT_FLOAT_EQ(tools->getGameZone(), -10);
}

TEST_F(MapToolsTest, FamiliesByTypeNumber) {
  struct Case {
    int type;
    const char* path;
  };
  // Type 0 reads from Map, 1 from NMap and other numbers from BMap; 5 stands for those beyond 2.
  const Case cases[] = {{0, "Map/9"}, {1, "NMap/9"}, {2, "BMap/9"}, {5, "BMap/9"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(courseResourcePath(c.type, 9), c.path);
    addCourse(c.path, "BASIC|(0,0,0)|Tile|(0,0,0)|(0,0,0)|(1,1,1)");
    tools->removeStage();
    tools->_level = 0;
    tools->_gametype = -1;
    tools->_level = 9;
    // loadMapFile receives the family only and takes the course number from `_level`, which
    // therefore has to be set first.
    tools->loadMapFile(c.type);
    EXPECT_EQ(tools->_gametype, c.type);
    EXPECT_EQ(children(stage).size(), 1u);
    // The last two cases share the path BMap/9. Removing the resource makes sure that each case
    // loads the course it added itself.
    engine.resources().removeMemory(c.path);
  }
}

TEST_F(MapToolsTest, MissingOrEmptyCourseChangesOnlyTheLevel) {
  addCourse("Map/1", "DUST|(5,5,5)|Hole|(0,-2,4)|(0,0,0)|(1,1,1)");
  tools->load(1, 0);
  GameObject* hole = tools->_hole.get();
  ASSERT_TRUE(hole);
  tools->_score = {1, 2, 3};
  // A container with no text counts as a course that was not found, the same as a path with
  // nothing behind it; level 2 tests the latter.
  engine.resources().addMemory("Map/3", container(""));
  for (int level : {2, 3}) {
    SCOPED_TRACE(level);
    // Pieces, hole, score, height limit and start marker must still be those of the first course,
    // or the asserted values below would change. The stage is therefore not cleared by a load that
    // finds nothing.
    const CourseLoadReport r = tools->load(level, 0);
    EXPECT_FALSE(r.found);
    EXPECT_EQ(tools->_level, level);
    EXPECT_EQ(tools->_hole.get(), hole);
    EXPECT_EQ(tools->_score, (std::array<int, 3>{1, 2, 3}));
    EXPECT_FLOAT_EQ(tools->_gameZonMinY, -2);
    expectNear(startMarker->transform().position(), {5, 5, 5});
    EXPECT_EQ(children(stage).size(), 1u);
  }
}

TEST_F(MapToolsTest, MalformedDataStopsAtTheFaultKeepingEarlierPieces) {
  const std::string head = "BASIC|(0,0,0)" + rec("Tile", "(0,-1,0)");
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    size_t built;
    const char* errorPart;
  };
  std::vector<std::uint8_t> truncated = container(head + rec("Tile", "(3,0,0)"));
  // The count still promises the full text while five characters are gone. The container is
  // checked before the text is parsed, so nothing is built, although the first record is complete.
  truncated.resize(truncated.size() - 5);
  std::vector<std::uint8_t> badUtf8 = container(head + "|x");
  // The final "x" becomes the first byte of a two-byte character with nothing behind it.
  badUtf8.back() = 0xC3;
  std::vector<std::uint8_t> negative = container(head);
  // Byte 3 is the highest byte of the little-endian count, so 0x80 there sets the sign bit and the
  // count becomes negative.
  negative[3] = 0x80;
  // `built` shows how far a load gets. A container fault or a bad start builds nothing; a fault in
  // record 1 leaves the piece of record 0 standing, and the valid record behind it is not reached.
  const Case cases[] = {
      {"truncated container", truncated, 0, "beyond"},
      {"negative length", negative, 0, "negative character count"},
      {"three bytes", {1, 0, 0}, 0, "shorter than"},
      {"bad utf-8", badUtf8, 0, "bad UTF-8"},
      {"bad vector text", container(head + rec("Tile", "(1,2") + rec("Tile", "(3,0,0)")), 1,
       "record 1, field 7 (position)"},
      {"unknown kind", container(head + rec("Tile9", "(1,2,3)")), 1, "record 1, field 6 (kind)"},
      {"short moving record", container(head + rec("MObject_Air", "(1,2,3)", "|(0,0,1)|1")), 1,
       "record 1, field 12 (delay)"},
      {"bad start", container("BASIC|(0,0)" + rec("Tile", "(0,0,0)")), 0, "field 1 (start)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears what the previous case built, since a load adds to the stage and the count below must
    // belong to one case.
    tools->removeStage();
    tools->_score = {4, 5, 6};
    engine.resources().addMemory("Map/5", c.bytes);
    const CourseLoadReport r = tools->load(5, 0);
    EXPECT_NE(r.error.find(c.errorPart), std::string::npos) << r.error;
    EXPECT_EQ(children(stage).size(), c.built);
    EXPECT_EQ(tools->_score, (std::array<int, 3>{4, 5, 6})) << "a stopped load goes no further";
  }
}

TEST_F(MapToolsTest, MissingTemplateStopsThereAndHoleNeverPointsAtRemovedPiece) {
  // `_blocks` maps a kind's code to its template name, so pointing it at an unregistered name
  // makes just this kind fail. The hole in front of it is built and remembered, and the tile
  // behind it is not reached.
  tools->_blocks[blockTypeCode(BlockType::Ob_Jump)] = "Block/NoSuchTemplate";
  addCourse("Map/6", "BASIC|(0,0,0)" + rec("Hole", "(0,0,0)") + rec("Ob_Jump", "(3,0,0)") +
                         rec("Tile", "(6,0,0)"));
  const CourseLoadReport r = tools->load(6, 0);
  EXPECT_NE(r.error.find("record 1, field 6 (kind): no template for Ob_Jump"), std::string::npos)
      << r.error;
  ASSERT_EQ(children(stage).size(), 1u);
  EXPECT_TRUE(tools->_hole);

  tools->removeStage();
  EXPECT_TRUE(children(stage).empty());
  EXPECT_FALSE(tools->_hole) << "removed pieces read as empty";
  tools->clearAllObtacles();  // on an empty stage parent: nothing happens
  EXPECT_TRUE(children(stage).empty());
  addCourse("Map/7", "BASIC|(0,0,0)" + rec("Tile", "(0,0,0)"));
  tools->load(7, 0);
  EXPECT_FALSE(tools->_hole) << "a course without a hole leaves _hole empty";
}

TEST_F(MapToolsTest, HillPiecesJoinTheMostRecentHolder) {
  addCourse("Map/8", "BASIC|(0,0,0)" + rec("Tile_Hill", "(1,0,0)") +
                         rec("Tile_Hill_Collision", "(10,2,0)") + rec("Tile_Hill", "(11,3,0)") +
                         rec("Tile", "(12,0,0)") + rec("Tile_Hill", "(13,3,0)") +
                         rec("Tile_Hill_Collision", "(20,2,0)") + rec("Tile_Hill", "(21,3,0)"));
  const CourseLoadReport r = tools->load(8, 0);
  ASSERT_EQ(r.error, "");
  auto top = children(stage);
  ASSERT_EQ(top.size(), 4u);  // the early hill piece, two holders and the tile
  EXPECT_EQ(top[0]->getComponent<FakeBlock>()->_type, BlockType::Tile_Hill);
  auto first = children(top[1]);
  auto second = children(top[3]);
  ASSERT_EQ(first.size(), 2u);
  ASSERT_EQ(second.size(), 1u);
  // The file gives hill positions in stage space. Being placed under the holder at (10,2,0) must
  // not shift the piece, so it is still found at (11,3,0) in the world.
  expectNear(first[0]->transform().position(), {11, 3, 0});
  expectNear(first[1]->transform().position(), {13, 3, 0});
  expectNear(second[0]->transform().position(), {21, 3, 0});
  // Records are numbered from 0 in file order. Record 4 still belongs to the holder at record 1,
  // because the tile between them does not end that holder; record 6 goes to the newer holder at
  // 5. Record 0 comes before the first holder, so it has parent -1 and sits directly under the
  // stage.
  EXPECT_EQ(r.pieces[2].parentIndex, 1);
  EXPECT_EQ(r.pieces[7 - 1].parentIndex, 5);
  EXPECT_EQ(r.pieces[0].parentIndex, -1);
  // Hill pieces are zone kinds, holders are not.
  EXPECT_FLOAT_EQ(tools->_maxStageZoneX, 21);
}

TEST_F(MapToolsTest, MovingSettingsOnlyWhereTheKindCarriesThem) {
  // One record for each set of fields a moving kind can have, plus Ob_Spin, which has none. The
  // template's settings are all 7 or true, so a field that was wrongly written shows at once.
  addCourse("Map/10", "BASIC|(0,0,0)" + rec("MObject_Spin", "(0,0,0)", "|-30") +
                          rec("MObject_Wall", "(3,0,0)", "|(0,0,2)|1.5|0.25") +
                          rec("MObject_Tile", "(6,0,0)", "|(0,1,0)|2|3|FALSE|45") +
                          rec("Ob_Spin", "(9,0,0)"));
  ASSERT_EQ(tools->load(10, 0).error, "");
  auto p = children(stage);
  ASSERT_EQ(p.size(), 4u);
  const MovingSettings& spin = p[0]->getComponent<FakeBlock>()->m;
  EXPECT_EQ(spin.rotationSpeed, -30);
  EXPECT_EQ(spin.speed, 7) << "fields the record does not set keep the template's values";
  EXPECT_EQ(spin.targetPosition, Vec3(7, 7, 7));
  const MovingSettings& wall = p[1]->getComponent<FakeBlock>()->m;
  EXPECT_EQ(wall.targetPosition, Vec3(0, 0, 2));
  EXPECT_EQ(wall.speed, 1.5f);
  EXPECT_EQ(wall.delay, 0.25f);
  EXPECT_EQ(wall.rotationSpeed, 7);
  const MovingSettings& tile = p[2]->getComponent<FakeBlock>()->m;
  // The template starts with true, so false proves that the record's "FALSE" was read, and in
  // capitals.
  EXPECT_FALSE(tile.moveTileRotation);
  EXPECT_EQ(tile.rotationSpeed, 45);
  EXPECT_EQ(p[3]->getComponent<FakeBlock>()->m.speed, 7);
}

TEST_F(MapToolsTest, PuttingLimitsFromTheScoreTable) {
  addCourse("Map/1", "BASIC|(0,0,0)");
  tools->_score = {9, 9, 9};
  tools->loadStageScore(1);
  EXPECT_EQ(tools->_score, (std::array<int, 3>{9, 9, 9})) << "no table, no change";

  std::string xml = "<Stage>";
  // Row i holds 10*i, i and i+100, so each number shows both its row and its column: row 3 is {30,
  // 3, 103}.
  for (int i = 1; i <= 3; ++i)
    xml += "<Stage><Score1>" + std::to_string(10 * i) + "</Score1><Score2>" + std::to_string(i) +
           "</Score2><Score3>" + std::to_string(i + 100) + "</Score3></Stage>";
  xml += "</Stage>";
  auto* table = GameObject::create("XmlScore")->addComponent<XmlScore>(xml, std::nullopt);
  struct Case {
    int level;
    std::array<int, 3> score;
  };
  // Rows count from 1. Levels below that use the first row, and a level past the end gives {100,
  // 0, 0} instead of leaving the old limits.
  const Case cases[] = {{0, {10, 1, 101}},
                        {-4, {10, 1, 101}},
                        {1, {10, 1, 101}},
                        {3, {30, 3, 103}},
                        {4, {100, 0, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    tools->loadStageScore(c.level);
    EXPECT_EQ(tools->_score, c.score);
  }
  // The loader looks the course up by number whatever the family.
  addCourse("BMap/3", "BASIC|(0,0,0)");
  tools->load(3, 2);
  EXPECT_EQ(tools->_score, (std::array<int, 3>{30, 3, 103}));
  host::destroyImmediate(&table->gameObject());
}

TEST_F(MapToolsTest, MapTypeReachesTheGameManager) {
  auto* gm = GameManager::Instance();
  struct Case {
    const char* word;
    int type;
  };
  const Case cases[] = {{"ICE", 1}, {"DUST", 2}, {"Ice", 0}, {"ice", 0}, {"BASIC", 0}, {"X", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    // The game manager is shared between the cases, so an impossible value is put in first.
    // Otherwise the words that give 0 could pass on what an earlier case left behind.
    gm->_MapType = -1;
    addCourse("Map/1", std::string(c.word) + "|(0,0,0)");
    tools->load(1, 0);
    EXPECT_EQ(gm->_MapType, c.type);
  }
}

TEST_F(MapToolsTest, AppendLoaderAndCombinedCourses) {
  addCourse("Map/3", "BASIC|(0,1,0)" + rec("Tile", "(0,0,0)") + rec("Hole", "(0,0,9)"));
  addCourse("Map/7", "BASIC|(0,2,0)" + rec("Tile", "(0,-4,0)") +
                         rec("Tile_Hill_Collision", "(1,0,0)") + rec("Tile_Hill", "(1,1,0)") +
                         rec("Hole_Down1", "(3,0,6)"));
  tools->_dataLoad = "3,7";
  // Marker values for things the combined load must not touch: the horizontal limit here and the
  // start marker on the next line.
  tools->_maxStageZoneX = 55;
  startMarker->transform().setPosition({-1, -1, -1});
  tools->loadCombinedMapfile();
  auto top = children(stage);
  // Course 3's tile, course 7's tile, holder and hole; course 3's hole is gone.
  ASSERT_EQ(top.size(), 4u);
  // The second course is shifted by the first course's hole at (0,0,9): its tile at (0,-4,0) lands
  // at (0,-4,9) and its hole at (3,0,6) lands at (3,0,15). The lowest height below stays 0 despite
  // the tile at -4.
  expectNear(top[1]->transform().localPosition(), {0, -4, 9});
  expectNear(top[3]->transform().localPosition(), {3, 0, 15});
  ASSERT_EQ(children(top[2]).size(), 1u);
  EXPECT_EQ(tools->_hole.get(), top[3]);
  EXPECT_EQ(tools->_lastHoll.get(), top[3]);
  expectNear(tools->_lastPosition, {3, 0, 15});
  EXPECT_FLOAT_EQ(tools->_maxStageZoneX, 55) << "the append loader leaves the zone alone";
  EXPECT_FLOAT_EQ(tools->_gameZonMinY, 0);
  expectNear(startMarker->transform().position(), {-1, -1, -1});
  // The start of the last course read is stored in this field, although the marker object in the
  // scene stays where it was.
  expectNear(tools->_startPosition, {0, 2, 0});

  // Destroys the current hole piece and empties `_hole`; a second call finds none and does
  // nothing.
  tools->changeHollTile();
  EXPECT_EQ(children(stage).size(), 3u);
  EXPECT_FALSE(tools->_hole);
  tools->changeHollTile();  // nothing left to destroy

  // A part that is not a number stops the tool there, after the previous hole went.
  tools->removeStage();
  tools->_dataLoad = "3,x,7";
  // Course 3 is loaded with a tile and a hole. At "x" the hole is removed before the part is
  // checked as a number, so one piece stays and course 7 is not read.
  tools->loadCombinedMapfile();
  EXPECT_EQ(children(stage).size(), 1u);
  tools->removeStage();
  tools->_dataLoad = "";
  tools->loadCombinedMapfile();
  EXPECT_TRUE(children(stage).empty());
}

TEST_F(MapToolsTest, MapTypeMaterialsAndGroundTextures) {
  // Replaces the plain tile template with one that has two material slots and three named
  // children, so that it can be seen which renderers a map type changes. The material starts out
  // the same everywhere.
  engine.resources().registerTemplate("Block/Tile", [](host::Transform* parent) {
    GameObject* o = GameObject::create("Tile", parent);
    o->addComponent<FakeBlock>()->_type = BlockType::Tile;
    o->addComponent<MapTypeManager>();
    auto own = host::Material::create("own");
    o->addComponent<host::MeshRenderer>()->setSharedMaterials({own, own});
    for (const char* n : {"Water", "WaterEdge", "Flag"})
      GameObject::create(n, &o->transform())->addComponent<host::MeshRenderer>(own);
    return o;
  });
  auto ice = host::Material::create("ice");
  auto dust = host::Material::create("dust");
  tools->iceMaterial = ice;
  tools->dustMaterial = dust;
  auto makeTex = [](const char* n) {
    auto t = std::make_shared<host::Texture>();
    t->name = n;
    return t;
  };
  tools->_textureBPlanBg = makeTex("bp");
  tools->_textureBRoundingBg = makeTex("br");
  tools->_texturePlanBg = makeTex("ip");
  tools->_textureRoundingBg = makeTex("ir");
  tools->_textureCPlanBg = makeTex("dp");
  tools->_textureCRoundingBg = makeTex("dr");
  GameObject* plan = GameObject::create("PlanBg");
  plan->addComponent<host::MeshRenderer>(host::Material::create("plan"));
  GameObject* round = GameObject::create("RoundingBg");
  round->addComponent<host::MeshRenderer>(host::Material::create("round"));
  tools->_planBg = plan;
  tools->_roundingBg = round;
  std::vector<std::pair<int, int>> backgrounds;
  // Records the calls in place of loading a background, so no background data is needed and the
  // arguments can be checked.
  tools->_backgroundLoader = [&](MapTools&, int type, int level) {
    backgrounds.emplace_back(type, level);
  };
  tools->_gametype = 1;

  struct Case {
    const char* word;
    const char* pieceMaterial;
    const char* planTex;
  };
  // BASIC leaves the piece's own material, while ICE and DUST replace it in both slots. Children
  // called Water and Flag are skipped; WaterEdge is changed, so the exception goes by the whole
  // name and not by its beginning.
  const Case cases[] = {{"BASIC", "own", "bp"}, {"ICE", "ice", "ip"}, {"DUST", "dust", "dp"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    tools->removeStage();
    addCourse("NMap/2", std::string(c.word) + "|(0,0,0)" + rec("Tile", "(0,0,0)"));
    tools->load(2, 1);
    GameObject* piece = children(stage).at(0);
    auto* r = piece->getComponent<host::MeshRenderer>();
    ASSERT_EQ(r->sharedMaterials().size(), 2u) << "slot count stays";
    EXPECT_EQ(r->sharedMaterials()[1]->name, c.pieceMaterial);
    EXPECT_EQ(piece->transform()
                  .find("Water")
                  ->gameObject()
                  .getComponent<host::MeshRenderer>()
                  ->sharedMaterial()
                  ->name,
              "own");
    EXPECT_EQ(piece->transform()
                  .find("Flag")
                  ->gameObject()
                  .getComponent<host::MeshRenderer>()
                  ->sharedMaterial()
                  ->name,
              "own");
    EXPECT_EQ(piece->transform()
                  .find("WaterEdge")
                  ->gameObject()
                  .getComponent<host::MeshRenderer>()
                  ->sharedMaterial()
                  ->name,
              c.pieceMaterial);
    EXPECT_EQ(plan->getComponent<host::MeshRenderer>()->material(0)->texture->name, c.planTex);
  }
  // The loop ended with DUST, so the round background still shows that texture.
  EXPECT_EQ(round->getComponent<host::MeshRenderer>()->material(0)->texture->name, "dr");
  // An unknown type changes nothing but still loads the background.
  backgrounds.clear();
  // The background loader gets the current game type and level, 1 and 2 from the last load, not
  // the map type passed here.
  tools->setMapType(3);
  EXPECT_EQ(plan->getComponent<host::MeshRenderer>()->material(0)->texture->name, "dp");
  ASSERT_EQ(backgrounds.size(), 1u);
  EXPECT_EQ(backgrounds[0], std::make_pair(1, 2));
}

TEST_F(MapToolsTest, WriterRoundTripThroughTheScene) {
  // Gives Curve_Type1 a mesh called "Basetile". The writer takes the kind from the mesh, so the
  // record read as Curve_Type1 is written back as Tile.
  registerFake(BlockType::Curve_Type1, "Basetile");
  const std::string text = "BASIC|(0.0, 3.0, 0.0)" + rec("Tile", "(0,0,0)") +
                           rec("Range_Bunker1", "(3,0,0)") + rec("Curve_Type1", "(6,0,0)") +
                           rec("Tile_Shadow", "(9,0,0)") + rec("Tile_Hill_Collision", "(0,1,6)") +
                           rec("Tile_Hill", "(0,2,6)") +
                           "|MObject_Tile|(3,0,6)|(0,270,0)|(1,2,1)|(0,0,9)|1.5|0.25|True|-90" +
                           rec("Hole", "(12,-2.5,0)");
  addCourse("Map/12", text);
  ASSERT_EQ(tools->load(12, 0).error, "");
  stage->transform().setPosition({0, 0, 0});

  std::string err;
  // The marker stands at y = 3 and the probe starts 10 above it, at 13. This stub reports ground
  // 13 below that, at 0, and the writer puts the start 3 above the ground, which gives 3.0 again.
  tools->_groundProbe = [](const Vec3& origin, int mask) -> std::optional<Vec3> {
    EXPECT_EQ(mask, 51200);
    return origin - Vec3(0, 13, 0);
  };
  auto written = tools->composeStageText(&err);
  ASSERT_TRUE(written) << err;
  // Tile_Shadow is missing, since the writer leaves that kind out. The bunker turns the map word
  // from BASIC into DUST, and the hill piece follows its holder with its stage position, not the
  // one relative to the holder.
  EXPECT_EQ(*written,
            "DUST|(0.0, 3.0, 0.0)"
            "|Tile|(0,0,0)|(0,0,0)|(1,1,1)|Range_Bunker1|(3,0,0)|(0,0,0)|(1,1,1)"
            "|Tile|(6,0,0)|(0,0,0)|(1,1,1)"
            "|Tile_Hill_Collision|(0,1,6)|(0,0,0)|(1,1,1)|Tile_Hill|(0,2,6)|(0,0,0)|(1,1,1)"
            "|MObject_Tile|(3,0,6)|(0,270,0)|(1,2,1)|(0,0,9)|1.5|0.25|True|-90"
            "|Hole|(12,-2.5,0)|(0,0,0)|(1,1,1)");
  // Without a ground hit the start is the marker raised by 10.
  tools->_groundProbe = nullptr;
  written = tools->composeStageText(&err);
  ASSERT_TRUE(written);
  EXPECT_EQ(written->substr(0, 22), "DUST|(0.0, 13.0, 0.0)|");

  // Reading the writer's text builds the same pieces again.
  tools->removeStage();
  ASSERT_EQ(tools->loadText("round trip", *written).error, "");
  // The first 22 characters are the header, which is left out because the start depends on where
  // the marker stands when the text is composed. From there on the pieces must match exactly.
  EXPECT_EQ(tools->composeStageText(&err)->substr(22), written->substr(22));

  // A position that is not a number could be written but not read back, as the vector parser
  // refuses it. The writer returns no text at all and names the reason.
  children(stage)[0]->transform().setLocalPosition({NAN, 0, 0});
  EXPECT_FALSE(tools->composeStageText(&err));
  EXPECT_NE(err.find("not finite"), std::string::npos);
}

TEST_F(MapToolsTest, WriterStartRaysDownOntoTheFloorLayersOnly) {
  startMarker->transform().setPosition({0, 4, 0});
  // The box is 1 high and centred on the object, so its top is 0.5 above the given height.
  auto floor = [](const char* name, float y, int layer) {
    GameObject* o = GameObject::create(name);
    o->transform().setPosition({0, y, 0});
    o->setLayer(layer);
    o->addComponent<host::BoxCollider>()->setSize({10, 1, 10});
    return o;
  };
  floor("ball layer", 2.5f, 10);  // not a floor layer: the ray passes through
  // The ray starts at 4 + 10 = 14 and goes down. It passes the box on layer 10 and meets this one
  // at -1.5 + 0.5 = -1, so the start is -1 + 3 = 2.0. This agrees with the mask 51200, in which
  // bit 14 is set and bit 10 is not.
  floor("floor", -1.5f, 14);      // top at -1
  std::string err;
  auto text = tools->composeStageText(&err);
  ASSERT_TRUE(text) << err;
  EXPECT_EQ(text->substr(0, 21), "BASIC|(0.0, 2.0, 0.0)");
}

TEST_F(MapToolsTest, SaveStageDataWritesTheContainerUnderTheDataFolder) {
  const auto dir = std::filesystem::temp_directory_path() / "skyputt-course-writer-test";
  std::filesystem::remove_all(dir);
  host::EngineConfig cfg;
  cfg.dataDir = dir;
  // A second engine beside the fixture's, because the data folder is fixed at construction.
  // Objects created from here on belong to it, which is why the fixture's stage and start marker
  // play no part and new ones are needed.
  host::Engine own(cfg);
  // Templates belong to an engine's own resources, so those registered in SetUp do not exist here.
  own.resources().registerTemplate(defaultBlockTemplateName(BlockType::Range_Ice2),
                                   [](host::Transform* parent) {
                                     GameObject* o = GameObject::create("Ice", parent);
                                     o->addComponent<FakeBlock>()->_type = BlockType::Range_Ice2;
                                     return o;
                                   });
  GameObject::create("StageParent");
  auto* t = GameObject::create("MapTools")->addComponent<MapTools>();
  t->CreatePrefab(BlockType::Range_Ice2, {1, 0, 0}, {0, 0, 0}, {1, 1, 1},
                  &GameObject::find("StageParent")->transform());
  // Game type and level form the file name: type 1 selects NMap and the level gives 17.bytes,
  // below Resources in the data folder.
  t->_gametype = 1;
  t->_level = 17;
  t->saveStageData();
  std::string path;
  t->getFilePath("NMap/17.bytes", path);
  EXPECT_EQ(path, (dir / "Resources" / "NMap/17.bytes").string());
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path;
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  const auto c = coursefile::readContainer(bytes);
  ASSERT_TRUE(c.ok()) << c.error;
  // No StartPosition object: the start stays at the origin.
  EXPECT_EQ(c.text, "ICE|(0.0, 0.0, 0.0)|Range_Ice2|(1,0,0)|(0,0,0)|(1,1,1)");
  std::filesystem::remove_all(dir);
}

TEST_F(MapToolsTest, MeshNamesThenSetMeshBlockTypeLaterTemplateWins) {
  // Two kinds share one mesh name, so looking a kind up by mesh is ambiguous. The kind that comes
  // later in the table wins, and even a piece made from the Wall_1 template becomes Wall_2.
  registerFake(BlockType::Wall_1, "SharedMesh");
  registerFake(BlockType::Wall_2, "SharedMesh");
  registerFake(BlockType::Tile, "Basetile");
  tools->meshNames();
  EXPECT_EQ(tools->_stTileMeshNames[42], "SharedMesh");
  EXPECT_EQ(tools->_stTileMeshNames[9], "MObject_Air") << "moving kinds without a mesh";
  EXPECT_EQ(tools->_stTileMeshNames[10], "");
  EXPECT_EQ(tools->_TypeNames[28], BlockType::Tile);
  GameObject* a = tools->CreatePrefab(BlockType::Wall_1, {}, {}, {1, 1, 1}, &stage->transform());
  GameObject* b = tools->CreatePrefab(BlockType::Tile, {}, {}, {1, 1, 1}, &stage->transform());
  // Both pieces get a wrong kind first, so a correct kind afterwards can only come from their
  // meshes.
  a->getComponent<FakeBlock>()->_type = BlockType::Curve_Type2;
  b->getComponent<FakeBlock>()->_type = BlockType::Curve_Type2;
  tools->SetMeshBlockType();
  EXPECT_EQ(a->getComponent<FakeBlock>()->_type, BlockType::Wall_2);
  EXPECT_EQ(b->getComponent<FakeBlock>()->_type, BlockType::Tile);
  // The five are the stage parent, the start marker, the tools object and the two pieces. Reading
  // the mesh names creates an object from each template, and these must be destroyed again.
  EXPECT_EQ(engine.allObjects().size(), 5u) << "the template probes are gone";
}

TEST_F(MapToolsTest, BackgroundRecordPlacesTerrainAndPlane) {
  GameObject* terrain = GameObject::create("testterrain");
  terrain->addComponent<host::MeshRenderer>(host::Material::create("t"));
  GameObject* plane = GameObject::create("Plane");
  plane->addComponent<host::MeshRenderer>(host::Material::create("p"));
  EXPECT_EQ(backgroundResourcePath(0, 4), "BGData/Stage/4");
  EXPECT_EQ(backgroundResourcePath(1, 4), "BGData/Multi/4");
  EXPECT_EQ(backgroundResourcePath(2, 4), "BGData/Holeinone/4");
  // The record has six vectors: position, scale and texture scale for the terrain, then the same
  // three for the plane. Of a texture scale only x and y are used.
  engine.resources().addMemory("BGData/Multi/4",
                               container("(12.5, -3.0, 40.0)|(2.0, 1.0, 2.0)|(2.0, 3.0, 0.0)|"
                                         "(0.0, -10.0, 0.0)|(5.0, 5.0, 5.0)|(8.0, 8.0, 0.0)"));
  tools->_gametype = 1;
  addCourse("NMap/4", "BASIC|(0,0,0)");
  tools->load(4, 1);
  expectNear(terrain->transform().position(), {12.5f, -3, 40});
  expectNear(terrain->transform().localScale(), {2, 1, 2});
  EXPECT_EQ(terrain->getComponent<host::MeshRenderer>()->material(0)->textureScale,
            host::Vec2(2, 3));
  expectNear(plane->transform().position(), {0, -10, 0});
  EXPECT_EQ(plane->getComponent<host::MeshRenderer>()->material(0)->textureScale, host::Vec2(8, 8));

  // A malformed record applies nothing; a missing one still sets the level.
  engine.resources().addMemory("BGData/Multi/5",
                               container("(1.0, 1.0, 1.0)|(1.0, 1.0, 1.0)|(1.0, 1.0, 1.0)|(1,2)"));
  // The fourth vector has two parts and is refused. The first three are valid, yet the terrain
  // does not move, so the record is checked as a whole before it is applied.
  tools->loadBg(1, 5);
  expectNear(terrain->transform().position(), {12.5f, -3, 40});
  tools->loadBg(1, 99);
  EXPECT_EQ(tools->_level, 99);
}

TEST_F(MapToolsTest, DumpShowsTheLoadedCourse) {
  addCourse("Map/2", "BASIC|(0,3,0)" + rec("Tile", "(0,-2,0)") + rec("Hole_Up1", "(0,0,6)"));
  tools->load(2, 0);
  auto d = engine.automation().dump();
  ASSERT_TRUE(d.contains("course"));
  EXPECT_EQ(d["course"]["level"], 2);
  EXPECT_EQ(d["course"]["pieces"], 2);
  EXPECT_EQ(d["course"]["hole"]["kind"], "Hole_Up1");
  EXPECT_EQ(d["course"]["zone"]["minY"], -2.0);
  // The course section of the dump lives as long as the MapTools object; without removal, the dump
  // would reach into a destroyed object.
  host::destroyImmediate(&tools->gameObject());
  EXPECT_FALSE(engine.automation().dump().contains("course"));
}

namespace {

PieceRecord at(BlockType k, Vec3 p) {
  PieceRecord r;
  r.kind = k;
  r.position = p;
  return r;
}

// Step faces stand only between neighbouring flat floors at different heights, on the lower
// floor's side of the shared edge, from below the lower floor to the higher floor's top.
TEST(StepFaces, StandBetweenNeighbouringFloorsAtDifferentHeights) {
  struct Case {
    const char* name;
    std::vector<PieceRecord> pieces;
    std::vector<StepFace> want;
  };
  // Floors are 3 wide and centred on their position, so the edge shared with a neighbour lies 1.5
  // away. For floors at 0 and 0.45 along +z the face is 0.1 thick, from z = 1.4 to 1.5 inside the
  // lower floor's cell, and runs from 0.5 below the lower floor up to 0.45. The order of the
  // pieces does not matter: one case lists the higher floor first.
  const Case cases[] = {
      {"same height", {at(BlockType::Tile, {0, 0, 0}), at(BlockType::Tile, {0, 0, 3})}, {}},
      {"higher ahead (+z)",
       {at(BlockType::Tile, {0, 0, 0}), at(BlockType::Tile, {0, 0.45f, 3})},
       {{{-1.5f, -0.5f, 1.4f}, {1.5f, 0.45f, 1.5f}}}},
      {"higher to the left (-x), a hole kind",
       {at(BlockType::Tile, {0, 0, 0}), at(BlockType::Hole_Down1, {-3, 0.2f, 0})},
       {{{-1.5f, -0.5f, -1.5f}, {-1.4f, 0.2f, 1.5f}}}},
      {"below a small step too",
       {at(BlockType::Tile_Emboss1, {3, 0.1f, 0}), at(BlockType::Tile, {0, 0, 0})},
       {{{1.4f, -0.5f, -1.5f}, {1.5f, 0.1f, 1.5f}}}},
      {"diagonal neighbours", {at(BlockType::Tile, {0, 0, 0}), at(BlockType::Tile, {3, 1, 3})}, {}},
      {"not next to each other",
       {at(BlockType::Tile, {0, 0, 0}), at(BlockType::Tile, {0, 1, 6})},
       {}},
      {"a block is no floor",
       {at(BlockType::Tile, {0, 0, 0}), at(BlockType::Ob_Block1, {0, 1, 3})},
       {}},
      {"a hill is no flat floor",
       {at(BlockType::Tile, {0, 0, 0}), at(BlockType::Tile_Hill, {0, 0.5f, 3})},
       {}},
      {"two floors in a cell: the higher counts",
       {at(BlockType::Tile, {0, 0, 0}), at(BlockType::Tile, {0, 0, 3}),
        at(BlockType::Tile, {0, 2, 3})},
       {{{-1.5f, -0.5f, 1.4f}, {1.5f, 2.0f, 1.5f}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<StepFace> got = stepFaces(c.pieces);
    // An assert, because the loop below indexes the expected list with positions from the result.
    ASSERT_EQ(got.size(), c.want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
      for (int a = 0; a < 3; ++a) {
        EXPECT_NEAR(got[i].min[a], c.want[i].min[a], 1e-4f) << "min axis " << a;
        EXPECT_NEAR(got[i].max[a], c.want[i].max[a], 1e-4f) << "max axis " << a;
      }
  }
}

}  // namespace
