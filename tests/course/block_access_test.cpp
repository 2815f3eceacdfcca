// The course loader and writer against the real piece component.
#include <gtest/gtest.h>

#include "course/map_tools.h"
#include "host/engine.h"
#include "physics/block.h"

using namespace skyputt;
using host::GameObject;
using host::Vec3;

namespace {

// Builds a small stage with real Block components, so that loading and writing a course text can
// be checked down to the individual fields.
class BlockAccessTest : public ::testing::Test {
 protected:
  host::Engine engine;
  GameObject* stage = nullptr;
  MapTools* tools = nullptr;

  void SetUp() override {
    // Set before anything is loaded, since the loader and the writer reach a piece's fields
    // through it.
    setPieceAccess(blockPieceAccess());
    // Small templates with template values that differ from the loader's defaults.
    for (BlockType kind : {BlockType::Tile, BlockType::MObject_Spin, BlockType::MObject_Tile,
                           BlockType::MObject_Air, BlockType::Curve_Type1}) {
      // The function runs later, when a course is loaded, so it keeps its own copy of kind; a
      // reference would outlive the loop variable.
      engine.resources().registerTemplate(blockTemplateName(kind), [kind](host::Transform* p) {
        GameObject* o = GameObject::create(std::string(blockTypeName(kind)), p);
        Block* b = o->addComponent<Block>();
        b->_type = kind;
        // None of the records below sets one of these fields to 9, so a 9 found after loading
        // shows that the record left that field alone.
        b->_speed = 9;
        b->_delay = 9;
        b->_rotationSpeed = 9;
        b->_targetPosition = Vec3(9);
        // The curve alone gets a named mesh. Its record goes in as Curve_Type1 and is written back
        // as Wall_4.
        if (kind == BlockType::Curve_Type1) {
          auto mesh = std::make_shared<host::Mesh>();
          mesh->name = "Leftwall_5";
          o->addComponent<host::MeshFilter>(mesh);
        }
        return o;
      });
    }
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
  // Pieces become children of StageParent in the order of their records, so the indices below
  // follow the text.
  for (host::Transform* t : stage->transform().children())
    b.push_back(t->gameObject().getComponent<Block>());
  // Five entries but four pieces: BASIC does not create one.
  ASSERT_EQ(b.size(), 4u);
  EXPECT_EQ(b[0]->_rotationSpeed, -30);
  EXPECT_EQ(b[0]->_speed, 9) << "the spinning kind's record sets only its rotation speed";
  EXPECT_EQ(b[1]->_targetPosition, Vec3(0, 0, 6));
  EXPECT_TRUE(b[1]->moveTileRotation);
  EXPECT_EQ(b[1]->_rotationSpeed, 45);
  EXPECT_EQ(b[2]->_delay, 3);
  // The record of this kind ends with its delay, so the rotation speed keeps the template's value.
  EXPECT_EQ(b[2]->_rotationSpeed, 9);
  // Read back before any frame runs (the pieces' first frame changes the slide settings).
  std::string err;
  auto written = tools->composeStageText(&err);
  ASSERT_TRUE(written) << err;
  // The result differs from the input in two places: TRUE is written as True, and the curve under
  // its other name. The remaining numbers keep the form they were given in.
  EXPECT_EQ(*written,
            "BASIC|(0.0, 0.0, 0.0)"
            "|MObject_Spin|(0,0,0)|(0,0,0)|(1,1,1)|-30"
            "|MObject_Tile|(3,0,0)|(0,0,0)|(1,1,1)|(0,0,6)|1.5|0.5|True|45"
            "|MObject_Air|(6,0,0)|(0,0,0)|(1,1,1)|(0,2,0)|2|3"
            "|Wall_4|(9,0,0)|(0,0,0)|(1,1,1)");
}
