// Digit rows: positions for the three alignments, growth by the digit template, no-op on an
// unchanged or negative value, a missing digit picture, the bounded growth, colours.
#include "ui/cnumber.h"

#include <gtest/gtest.h>

#include "core/def.h"
#include "core/game_manager.h"
#include "host/engine.h"
#include "host/ui/graphic.h"
#include "host/ui/rect_transform.h"
#include "host/ui/sprite.h"

namespace {

using skyputt::CNumber;
using skyputt::Def;
using skyputt::GameManager;

// Checks how a row of digit images shows a number: which pictures it uses, where it puts them and
// how it gains images when the number is too long. SetUp fills the shared game manager with ten
// digit pictures and registers the template that growth needs, and row() builds a row with a
// chosen number of images. The tests then call setNumber and read back the digits, the positions
// and _prevNum, the last value fully shown, which decides whether a later call does any work.
class CNumberTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& sprites = host::ui::SpriteRegistry::of(engine);
    GameManager* gm = GameManager::Instance();
    // Entries left from an earlier fill would keep indexes 0 to 9 and be used instead of the new
    // pictures.
    gm->_numSprite.clear();
    for (int d = 0; d < 10; ++d) {
      host::ui::Sprite s;
      s.name = "num_" + std::to_string(d);
      gm->_numSprite.push_back(sprites.add(s));
    }
    if (withTemplate) CNumber::registerDigitTemplate(engine.resources());
  }
  // Read in SetUp, which runs after the constructors, so a derived fixture can switch the template
  // off in its constructor.
  bool withTemplate = true;

  // A row that starts with `images` digit images.
  CNumber* row(int images) {
    host::GameObject* o = host::ui::createElement("Row", nullptr, host::Vec2(21, 30));
    for (int i = 0; i < images; ++i)
      host::ui::createElement("d" + std::to_string(i), o)->addComponent<host::ui::Image>();
    return o->addComponent<CNumber>();
  }
  int children(CNumber* n) { return n->transform().childCount(); }

  host::Engine engine;
};

TEST_F(CNumberTest, DigitPositionsForEachAlignment) {
  struct Case {
    int num, align;
    std::vector<float> xs;
  } cases[] = {
      {7, Def::SORT_CENTER, {0}},
      {42, Def::SORT_CENTER, {-8.925f, 8.925f}},
      {123, Def::SORT_CENTER, {-17.85f, 0, 17.85f}},
      {42, Def::SORT_LEFT, {-35.7f, -17.85f}},
      {42, Def::SORT_RIGHT, {0, 17.85f}},
      {5, Def::SORT_RIGHT, {0}},
      {42, 9, {-8.925f, 8.925f}},  // unknown alignment centres
  };
  // With a step of 17.85 (0.85 x 21), 42 centred starts at -(2 - 1) / 2 x 17.85 = -8.925.
  // Left-aligned it starts at -2 x 17.85 = -35.7, right-aligned at 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.num << " align " << c.align);
    // A new row for each case: 42 comes up with several alignments, and a repeated value would
    // skip the layout.
    CNumber* n = row(3);
    n->setNumber(c.num, c.align);
    EXPECT_EQ(n->shownDigits(), std::to_string(c.num));
    const auto xs = n->digitPositions();
    ASSERT_EQ(xs.size(), c.xs.size());
    for (size_t i = 0; i < xs.size(); ++i) EXPECT_NEAR(xs[i], c.xs[i], 1e-4f);
    EXPECT_EQ(n->_prevNum, c.num);
    host::destroyImmediate(&n->gameObject());
  }
}

TEST_F(CNumberTest, PercentSignFollowsTheLastDigitAndIsNotADigit) {
  CNumber* n = row(3);
  host::GameObject* pct = host::ui::createElement("Percent", &n->gameObject());
  // Set before init(), which then leaves this image out of the digits: the row has four image
  // children but _ImageNums holds three.
  n->_percent = pct->addComponent<host::ui::Image>();
  n->init();
  EXPECT_EQ(n->_ImageNums.size(), 3u);
  n->setNumber(42, Def::SORT_CENTER);
  // The last digit of 42 sits at 8.925 and the sign half a step further, at 17.85.
  EXPECT_NEAR(pct->transform().localPosition().x, 8.925f + 8.925f, 1e-4f);
  EXPECT_TRUE(pct->activeSelf());
}

TEST_F(CNumberTest, ShortRowGrowsByTheMissingDigits) {
  CNumber* n = row(3);
  n->setNumber(1234, Def::SORT_LEFT);
  EXPECT_EQ(children(n), 4);
  EXPECT_EQ(n->shownDigits(), "1234");
  const auto xs = n->digitPositions();
  ASSERT_EQ(xs.size(), 4u);
  EXPECT_NEAR(xs[0], -4 * 17.85f, 1e-3f);
  EXPECT_NEAR(xs[3], -17.85f, 1e-3f);
  // Fewer digits afterwards: the extra images are hidden, not removed.
  n->setNumber(9, Def::SORT_CENTER);
  EXPECT_EQ(children(n), 4);
  EXPECT_EQ(n->shownDigits(), "9");
}

TEST_F(CNumberTest, EmptyRowGrowsByThree) {
  CNumber* n = row(0);
  n->setNumber(5, Def::SORT_CENTER);
  EXPECT_EQ(children(n), 3);
  EXPECT_EQ(n->shownDigits(), "5");
  EXPECT_EQ(n->digitPositions(), std::vector<float>{0});
  // The attempt counter is back at 0 once the growth has worked.
  EXPECT_EQ(n->_callCounting, 0);
}

TEST_F(CNumberTest, UnchangedOrNegativeValueLeavesTheRowAlone) {
  CNumber* n = row(3);
  n->setNumber(7, Def::SORT_CENTER);
  host::GameObject& digit = n->_ImageNums[0]->gameObject();
  // No layout would put a digit at 99, so finding it there later shows that the row was not laid
  // out again.
  digit.transform().setLocalPosition(host::Vec3(99, 0, 0));
  n->setNumber(7, Def::SORT_RIGHT);  // same value: no layout at all
  EXPECT_FLOAT_EQ(digit.transform().localPosition().x, 99);
  n->setNumber(-1, Def::SORT_CENTER);
  EXPECT_EQ(n->shownDigits(), "7");
  EXPECT_EQ(n->_prevNum, 7);
  // A counter hidden and shown again keeps its digits.
  n->gameObject().setActive(false);
  n->gameObject().setActive(true);
  n->setNumber(7, Def::SORT_CENTER);
  EXPECT_FLOAT_EQ(digit.transform().localPosition().x, 99);
}

TEST_F(CNumberTest, MissingDigitPictureStopsWithoutRecordingAndRetriesLater) {
  GameManager* gm = GameManager::Instance();
  host::ui::SpritePtr nine = gm->_numSprite[9];
  gm->_numSprite.resize(9);  // no picture for 9
  CNumber* n = row(3);
  n->setNumber(3, Def::SORT_CENTER);
  n->setNumber(19, Def::SORT_CENTER);
  // _prevNum stays at 3 so that the next call with 19 counts as a change; recording 19 here would
  // turn that retry into a no-op.
  EXPECT_EQ(n->_prevNum, 3);
  EXPECT_EQ(n->shownDigits(), "1");  // half updated: the first digit was written
  gm->_numSprite.push_back(nine);
  n->setNumber(19, Def::SORT_CENTER);
  EXPECT_EQ(n->shownDigits(), "19");
  EXPECT_EQ(n->_prevNum, 19);
}

class CNumberNoTemplateTest : public CNumberTest {
 protected:
  CNumberNoTemplateTest() { withTemplate = false; }
};

TEST_F(CNumberNoTemplateTest, GrowthWithoutATemplateGivesUpAfterAHundredAttempts) {
  host::GameObject* o = host::ui::createElement("Row", nullptr);
  CNumber* n = o->addComponent<CNumber>();
  // Each value differs from _prevNum, which stays at -1, so no call is skipped as unchanged. The
  // 150 calls run past the limit, where the counter stops.
  for (int i = 0; i < 150; ++i) n->setNumber(i, Def::SORT_CENTER);
  EXPECT_EQ(n->_callCounting, CNumber::kMaxGrowAttempts);
  EXPECT_EQ(o->transform().childCount(), 0);
  EXPECT_EQ(n->_prevNum, -1);
}

TEST_F(CNumberTest, SetColorTintsDigitsAndThePercentSignOnlyWhenAsked) {
  CNumber* n = row(2);
  host::GameObject* pct = host::ui::createElement("Percent", &n->gameObject());
  n->_percent = pct->addComponent<host::ui::Image>();
  n->init();
  const host::Vec4 red(1, 0, 0, 1);
  n->setColor(red, false);
  for (auto& img : n->_ImageNums) EXPECT_EQ(img->color(), red);
  EXPECT_EQ(n->_percent->color(), host::Vec4(1));
  n->setColor(red, true);
  EXPECT_EQ(n->_percent->color(), red);

  CNumber* empty = row(0);
  empty->setColor(red, false);  // an empty row is grown first
  EXPECT_EQ(empty->_ImageNums.size(), 3u);
  for (auto& img : empty->_ImageNums) EXPECT_EQ(img->color(), red);

  // Digits added later for a longer number take the row's colour too.
  empty->setNumber(12345, Def::SORT_CENTER);
  // 12345 needs five images and the row has three, so two are added after setColor ran.
  ASSERT_EQ(empty->_ImageNums.size(), 5u);
  for (auto& img : empty->_ImageNums) EXPECT_EQ(img->color(), red);
}

}  // namespace
