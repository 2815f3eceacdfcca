// The course loader and writer against the real piece component.
#include "physics/block_access.h"

#include <gtest/gtest.h>

#include "course/map_tools.h"
#include "host/engine.h"
#include "physics/block.h"

using namespace skyputt;
using host::GameObject;
using host::Vec3;

namespace {

// Loads course text through MapTools into real Block components and writes it back, so that both
// directions of the piece access are checked. SetUp installs the access and registers the
// templates before a test loads text. The templates fill the speed, delay, rotation speed and
// offset with 9, a value that none of the moving records below uses, so a 9 found after loading
// means the record left that field alone.
class BlockAccessTest : public ::testing::Test {
 protected:
  host::Engine engine;
  GameObject* stage = nullptr;
  MapTools* tools = nullptr;

  void SetUp() override {
    setPieceAccess(blockPieceAccess());
    // Small templates with template values that differ from the loader's defaults.
    for (BlockType kind : {BlockType::Tile, BlockType::MObject_Spin, BlockType::MObject_Tile,
                           BlockType::MObject_Air, BlockType::Curve_Type1}) {
      // The lambda runs later, when a piece is created, so it captures kind by value; a reference
      // would outlast the loop variable.
      engine.resources().registerTemplate(blockTemplateName(kind), [kind](host::Transform* p) {
        GameObject* o = GameObject::create(std::string(blockTypeName(kind)), p);
        Block* b = o->addComponent<Block>();
        b->_type = kind;
        b->_speed = 9;
        b->_delay = 9;
        b->_rotationSpeed = 9;
        b->_targetPosition = Vec3(9);
        // This is the one template with a mesh. The mesh name is why a piece loaded as Curve_Type1
        // is expected back as Wall_4.
        if (kind == BlockType::Curve_Type1) {
          auto mesh = std::make_shared<host::Mesh>();
          mesh->name = "Leftwall_5";
          o->addComponent<host::MeshFilter>(mesh);
        }
        return o;
      });
    }
    // No pointer to this object is passed to MapTools, yet the test below expects the loaded
    // pieces as its children.
    stage = GameObject::create("StageParent");
    tools = GameObject::create("MapTools")->addComponent<MapTools>();
    tools->_groundProbe = nullptr;
  }
};

}  // namespace

TEST_F(BlockAccessTest, RecordsSetTheBlockFieldsOfTheirKindAndTheWriterReadsThemBack) {
  const std::string text =
      "BASIC|(0.0, 0.0, 0.0)"
      "|MObject_Spin|(0,0,0)|(0,0,0)|(1,1,1)|-30"
      "|MObject_Tile|(3,0,0)|(0,0,0)|(1,1,1)|(0,0,6)|1.5|0.5|TRUE|45"
      "|MObject_Air|(6,0,0)|(0,0,0)|(1,1,1)|(0,2,0)|2|3"
      "|Curve_Type1|(9,0,0)|(0,0,0)|(1,1,1)";
  ASSERT_EQ(tools->loadText("test", text).error, "");
  std::vector<Block*> b;
  for (host::Transform* t : stage->transform().children())
    b.push_back(t->gameObject().getComponent<Block>());
  // Stops the test before the indexing below if a piece is missing. The children are expected in
  // record order: spin, tile, air, curve.
  ASSERT_EQ(b.size(), 4u);
  EXPECT_EQ(b[0]->_rotationSpeed, -30);
  EXPECT_EQ(b[0]->_speed, 9) << "the spinning kind's record sets only its rotation speed";
  EXPECT_EQ(b[1]->_targetPosition, Vec3(0, 0, 6));
  EXPECT_TRUE(b[1]->moveTileRotation);
  EXPECT_EQ(b[1]->_rotationSpeed, 45);
  EXPECT_EQ(b[2]->_delay, 3);
  EXPECT_EQ(b[2]->_rotationSpeed, 9);
  // Read back before any frame runs (the pieces' first frame changes the slide settings).
  std::string err;
  auto written = tools->composeStageText(&err);
  ASSERT_TRUE(written) << err;
  // Two things differ from the loaded text: TRUE comes back as True, and Curve_Type1 comes back as
  // Wall_4.
  EXPECT_EQ(*written,
            "BASIC|(0.0, 0.0, 0.0)"
            "|MObject_Spin|(0,0,0)|(0,0,0)|(1,1,1)|-30"
            "|MObject_Tile|(3,0,0)|(0,0,0)|(1,1,1)|(0,0,6)|1.5|0.5|True|45"
            "|MObject_Air|(6,0,0)|(0,0,0)|(1,1,1)|(0,2,0)|2|3"
            "|Wall_4|(9,0,0)|(0,0,0)|(1,1,1)");
}

#include "physics/piece_kit.h"

TEST(PieceKitCourseTest, EveryKindBuildsFromTheKitAndWritesBack) {
  host::Engine engine;
  registerPieceKit(engine);
  GameObject* stage = GameObject::create("StageParent");
  auto* tools = GameObject::create("MapTools")->addComponent<MapTools>();
  tools->_groundProbe = nullptr;
  std::vector<coursefile::PieceRecord> pieces;
  for (int c = 0; c < kBlockTypeCount; ++c) {
    coursefile::PieceRecord p;
    p.kind = static_cast<BlockType>(c);
    // Lays the pieces on a grid eight wide, 3 apart. For c = 13 the column is 5 and the row is 1,
    // which gives (15, 0, 3).
    p.position = Vec3(3.0f * (c % 8), 0, 3.0f * (c / 8));
    p.moving = {15, {0, 0, 3}, 2, 0.5f, true};
    pieces.push_back(p);
  }
  const std::string text = coursefile::formatCourseText("BASIC", Vec3(0, 3, 0), pieces);
  const CourseLoadReport r = tools->loadText("all kinds", text);
  ASSERT_EQ(r.error, "");
  // The count is a literal rather than kBlockTypeCount, so adding a kind fails here until the
  // number is raised by hand.
  ASSERT_EQ(r.pieces.size(), 58u);
  for (const auto& b : r.pieces) {
    SCOPED_TRACE(std::string(blockTypeName(b.record.kind)));
    const Block* block = b.object->getComponent<Block>();
    ASSERT_TRUE(block);
    EXPECT_EQ(block->_type, b.record.kind);
  }
  EXPECT_TRUE(tools->_hole);
  // The course holds both a Hole and a Hole_Up3 record; the tools must end up with the latter.
  EXPECT_EQ(tools->_hole->getComponent<Block>()->_type, BlockType::Hole_Up3);
  // The writer leaves out the three shadow and hole-tile kinds; everything else comes back as it
  // went in (the Tile_Hill record precedes any holder, so it stays in place).
  std::vector<coursefile::PieceRecord> expected;
  for (const auto& p : pieces)
    if (!isWriterSkippedKind(p.kind)) expected.push_back(p);
  // Comparing text means that moving values the format omits for a kind drop out on both sides.
  // The header is not a round trip: BASIC with (0, 3, 0) went in, ICE with the origin is expected.
  EXPECT_EQ(*tools->composeStageText(), coursefile::formatCourseText("ICE", Vec3(0), expected));
  (void)stage;
}
