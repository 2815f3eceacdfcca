// What elements draw: fill geometry for every fill method, preserved aspect, nine-slicing,
// native size, text layout through the measurer, and the draw list handed to a renderer.
#include <gtest/gtest.h>

#include "host/automation.h"
#include "host/ui/draw_list.h"
#include "host/ui/inspect.h"
#include "ui_fixture.h"

namespace uitest {
namespace {

class GraphicTest : public UiFixture {
 protected:
  // A 200 x 100 image centred on the canvas, pivot in the middle (local rect -100..100, -50..50).
  Image* filled(Image::FillMethod m, int origin, float amount, bool clockwise = true) {
    Image* img = image("Fill", nullptr, Vec2(0), Vec2(200, 100));
    img->setType(Image::Type::Filled);
    img->setFillMethod(m);
    img->setFillOrigin(origin);
    img->setFillAmount(amount);
    img->setFillClockwise(clockwise);
    return img;
  }
};

struct Bounds {
  float x0, y0, x1, y1;
};
Bounds boundsOf(const std::vector<UiVertex>& v) {
  Bounds b{1e9f, 1e9f, -1e9f, -1e9f};
  for (const UiVertex& p : v) {
    b.x0 = std::min(b.x0, p.position.x);
    b.y0 = std::min(b.y0, p.position.y);
    b.x1 = std::max(b.x1, p.position.x);
    b.y1 = std::max(b.y1, p.position.y);
  }
  return b;
}

TEST_F(GraphicTest, FillAmountCoversTheRightPartOfTheRectangle) {
  using M = Image::FillMethod;
  struct Case {
    const char* name;
    M method;
    int origin;
    bool clockwise;
    float amount;
    float area;     // fraction of the 200 x 100 rectangle
    Bounds bounds;  // of the drawn triangles, element space
  } cases[] = {
      {"horizontal left 0.3", M::Horizontal, 0, true, 0.3f, 0.3f, {-100, -50, -40, 50}},
      {"horizontal right 0.3", M::Horizontal, 1, true, 0.3f, 0.3f, {40, -50, 100, 50}},
      {"vertical bottom 0.25", M::Vertical, 0, true, 0.25f, 0.25f, {-100, -50, 100, -25}},
      {"vertical top 0.25", M::Vertical, 1, true, 0.25f, 0.25f, {-100, 25, 100, 50}},
      // From the bottom, clockwise: the bottom-left quarter first.
      {"radial360 0.25 cw", M::Radial360, 0, true, 0.25f, 0.25f, {-100, -50, 0, 0}},
      {"radial360 0.25 ccw", M::Radial360, 0, false, 0.25f, 0.25f, {0, -50, 100, 0}},
      {"radial360 from top 0.5 cw", M::Radial360, 2, true, 0.5f, 0.5f, {0, -50, 100, 50}},
      {"radial360 0.125 (to a corner)", M::Radial360, 0, true, 0.125f, 0.125f, {-100, -50, 0, 0}},
      {"radial360 0.75", M::Radial360, 0, true, 0.75f, 0.75f, {-100, -50, 100, 50}},
      {"radial360 full", M::Radial360, 1, true, 1.0f, 1.0f, {-100, -50, 100, 50}},
      {"radial180 bottom 0.5", M::Radial180, 0, true, 0.5f, 0.5f, {-100, -50, 0, 50}},
      {"radial180 left 0.5", M::Radial180, 1, true, 0.5f, 0.5f, {-100, 0, 100, 50}},
      // Corner origin: half the sweep is the diagonal, half the area.
      {"radial90 bottom-left 0.5", M::Radial90, 0, true, 0.5f, 0.5f, {-100, -50, 100, 50}},
      {"radial90 top-right 1", M::Radial90, 2, true, 1.0f, 1.0f, {-100, -50, 100, 50}},
      {"empty", M::Radial360, 0, true, 0.0f, 0.0f, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image* img = filled(c.method, c.origin, c.amount, c.clockwise);
    const auto tris = img->buildGeometry();
    EXPECT_EQ(tris.size() % 3, 0u);
    EXPECT_NEAR(triangleArea(tris), c.area * 200 * 100, 1.0f);
    if (c.area > 0) {
      const Bounds b = boundsOf(tris);
      EXPECT_NEAR(b.x0, c.bounds.x0, 1e-2f);
      EXPECT_NEAR(b.y0, c.bounds.y0, 1e-2f);
      EXPECT_NEAR(b.x1, c.bounds.x1, 1e-2f);
      EXPECT_NEAR(b.y1, c.bounds.y1, 1e-2f);
    } else {
      EXPECT_TRUE(tris.empty());
    }
    host::destroyImmediate(&img->gameObject());
  }
}

TEST_F(GraphicTest, FillAmountIsClampedAndTexturesFollowTheFill) {
  Image* img = filled(Image::FillMethod::Horizontal, 0, 1.7f);
  EXPECT_EQ(img->fillAmount(), 1.0f);
  img->setFillAmount(-2);
  EXPECT_EQ(img->fillAmount(), 0.0f);
  Sprite s;
  s.name = "bar";
  s.size = Vec2(64, 16);
  s.uv = Rect{0.5f, 0, 0.5f, 0.25f};  // a part of an atlas
  img->setSprite(SpriteRegistry::of(engine).add(s));
  img->setFillAmount(0.5f);
  float maxU = 0;
  for (const UiVertex& v : img->buildGeometry()) maxU = std::max(maxU, v.uv.x);
  EXPECT_NEAR(maxU, 0.75f, 1e-5f);  // half of the atlas part
}

TEST_F(GraphicTest, PreserveAspectSlicingAndNativeSize) {
  SpriteRegistry& reg = SpriteRegistry::of(engine);
  Sprite square;
  square.name = "square";
  square.size = Vec2(50, 50);
  Image* img = image("Pic", nullptr, Vec2(0), Vec2(200, 100));
  img->setSpriteByName("square");
  EXPECT_EQ(img->sprite(), nullptr);  // unknown until registered
  reg.add(square);
  img->setSpriteByName("square");
  ASSERT_NE(img->sprite(), nullptr);
  img->setPreserveAspect(true);
  const Rect r = img->drawingRect();
  EXPECT_FLOAT_EQ(r.width, 100);
  EXPECT_FLOAT_EQ(r.height, 100);
  EXPECT_FLOAT_EQ(r.x, -50);  // centred by the pivot

  // Updating the registered sprite in place reaches images already showing it.
  square.size = Vec2(30, 60);
  reg.add(square);
  EXPECT_FLOAT_EQ(img->drawingRect().width, 50);
  img->setNativeSize();
  EXPECT_EQ(img->rectTransform().size(), Vec2(30, 60));

  // Nine-slice: borders keep their size, the whole rectangle is covered.
  Sprite panel;
  panel.name = "panel";
  panel.size = Vec2(40, 40);
  panel.border = Vec4(10, 10, 10, 10);
  Image* sliced = image("Panel", nullptr, Vec2(0), Vec2(300, 200));
  sliced->setSprite(reg.add(panel));
  sliced->setType(Image::Type::Sliced);
  const auto tris = sliced->buildGeometry();
  EXPECT_EQ(tris.size(), 9u * 6u);
  EXPECT_NEAR(triangleArea(tris), 300 * 200, 1e-2f);
  // The bottom-left corner piece is 10 x 10 and maps to a quarter of the texture's width.
  EXPECT_EQ(tris[2].position, Vec2(-140, -90));
  EXPECT_NEAR(tris[2].uv.x, 0.25f, 1e-6f);
}

// Every character 10 wide, lines 20 apart, whatever the font size.
class TenWide : public TextMeasurer {
 public:
  float width(std::string_view s, const std::string&, int) override {
    return 10.0f * static_cast<float>(s.size());
  }
  float lineHeight(const std::string&, int) override { return 20; }
};

TEST_F(GraphicTest, TextWrapsAndAlignsThroughThePluggedMeasurer) {
  setTextMeasurer(engine, std::make_shared<TenWide>());
  GameObject* o = createElement("Label", canvasObject, Vec2(100, 100));  // local -50..50
  Text* t = o->addComponent<Text>();
  t->setText("hello big world\nx");
  struct Case {
    TextAnchor align;
    std::vector<std::string> lines;
    std::vector<Vec2> topLeft;
  } cases[] = {
      {TextAnchor::UpperLeft, {"hello big", "world", "x"}, {{-50, 50}, {-50, 30}, {-50, 10}}},
      {TextAnchor::MiddleCenter, {"hello big", "world", "x"}, {{-45, 30}, {-25, 10}, {-5, -10}}},
      {TextAnchor::LowerRight, {"hello big", "world", "x"}, {{-40, 10}, {0, -10}, {40, -30}}},
  };
  for (const Case& c : cases) {
    t->setAlignment(c.align);
    const TextLayout l = t->layout();
    ASSERT_EQ(l.lines.size(), c.lines.size());
    for (size_t i = 0; i < c.lines.size(); ++i) {
      SCOPED_TRACE(testing::Message() << static_cast<int>(c.align) << " line " << i);
      EXPECT_EQ(l.lines[i].text, c.lines[i]);
      EXPECT_EQ(l.lines[i].topLeft, c.topLeft[i]);
    }
  }
  // A word longer than the line breaks between characters; lines that do not fit are cut.
  t->setText("abcdefghijklmnopqrstuvwxyz");
  t->setAlignment(TextAnchor::UpperLeft);
  TextLayout l = t->layout();
  ASSERT_EQ(l.lines.size(), 3u);  // ten characters to a line
  EXPECT_EQ(l.lines[0].text, "abcdefghij");
  EXPECT_EQ(l.lines[2].text, "uvwxyz");
  // A closing mark that would start a line stays at the end of the one before.
  t->setText("abcdefghij.klm");
  l = t->layout();
  ASSERT_EQ(l.lines.size(), 2u);
  EXPECT_EQ(l.lines[0].text, "abcdefghij.");
  EXPECT_EQ(l.lines[1].text, "klm");
  // Lines below the rectangle are kept: this measurer's widths do not shrink with the font, so
  // the smallest size is used and the third line runs past the 45-high box rather than vanish.
  t->setText("abcdefghijklmnopqrstuvwxyz");
  rectOf(*o).setSizeDelta(Vec2(100, 45));
  l = t->layout();
  ASSERT_EQ(l.lines.size(), 3u);
  EXPECT_EQ(l.lines[2].text, "uvwxyz");
  t->setVerticalOverflow(Text::VerticalOverflow::Overflow);
  EXPECT_EQ(t->layout().lines.size(), 3u);
  t->setHorizontalOverflow(Text::HorizontalOverflow::Overflow);
  EXPECT_EQ(t->layout().lines.size(), 1u);
  EXPECT_EQ(t->preferredSize(), Vec2(260, 20));
  // Without a plugged measurer the fixed estimate is used.
  setTextMeasurer(engine, nullptr);
  t->setFontSize(20);
  EXPECT_FLOAT_EQ(t->preferredSize().x, 26 * 10.0f);
}

// Half the font size per character, lines 1.2 font sizes apart.
class Proportional : public TextMeasurer {
 public:
  float width(std::string_view s, const std::string&, int size) override {
    return 0.5f * static_cast<float>(size) * static_cast<float>(s.size());
  }
  float lineHeight(const std::string&, int size) override {
    return 1.2f * static_cast<float>(size);
  }
};

TEST_F(GraphicTest, BestFitShrinksTheFontUntilTheTextFitsAndTheDrawListUsesThatSize) {
  setTextMeasurer(engine, std::make_shared<Proportional>());
  GameObject* o = createElement("Caption", canvasObject, Vec2(100, 40));
  Text* t = o->addComponent<Text>();
  t->setFontSize(30);
  t->setBestFit(true, 12);
  struct Case {
    const char* text;
    int size;
    size_t lines;
  } cases[] = {
      {"abc", 30, 1},                    // 45 wide: fits as asked
      {"abcdefghij", 20, 1},             // 10 characters: 100 / 10 * 2
      {"abcdefghijklmnop", 12, 1},       // 16 characters: only 12 fits
      {"abcdefghijklmnopqrstu", 12, 2},  // too long even at the smallest size: held there, wrapped
      {"ab\ncd", 16, 2},                 // two lines: 2 x 1.2 x 16 = 38.4 <= 40
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    t->setText(c.text);
    EXPECT_EQ(t->fittedFontSize(), c.size);
    const TextLayout l = t->layout();
    EXPECT_EQ(l.fontSize, c.size);
    EXPECT_EQ(l.lines.size(), c.lines);
  }
  t->setText("abcdefghij");
  engine.frame();
  bool drawn = false;
  for (const DrawCommand& cmd : buildDrawList(engine))
    if (cmd.kind == DrawCommand::Kind::Text && cmd.text == "abcdefghij") {
      EXPECT_EQ(cmd.fontSize, 20);
      drawn = true;
    }
  EXPECT_TRUE(drawn);
  t->setBestFit(false);
  EXPECT_EQ(t->fittedFontSize(), 30);
  setTextMeasurer(engine, nullptr);
}

// Text that does not fit its rectangle at the asked size is set smaller until every word does;
// nothing is dropped.
TEST_F(GraphicTest, TextTooLongForItsBoxShrinksInsteadOfLosingLines) {
  setTextMeasurer(engine, std::make_shared<Proportional>());
  GameObject* o = createElement("Title", canvasObject, Vec2(100, 40));
  Text* t = o->addComponent<Text>();
  struct Case {
    const char* text;
    int asked;
    Text::VerticalOverflow overflow;
    int size;
    std::vector<std::string> lines;
  } cases[] = {
      {"Go", 30, Text::VerticalOverflow::Truncate, 30, {"Go"}},
      // At 30 this wraps into three lines of 36 and only the first fitted the 40-high box.
      // One line needs size 12; two lines fit at 16 (2 x 1.2 x 16 = 38.4, 10 x 8 = 80 wide).
      {"Daily gift today", 30, Text::VerticalOverflow::Truncate, 16, {"Daily gift", "today"}},
      {"Daily gift today", 30, Text::VerticalOverflow::Overflow, 30, {"Daily", "gift", "today"}},
      // A word too wide for the box at the asked size: shrunk until it is whole on its line.
      {"Congratulations", 30, Text::VerticalOverflow::Overflow, 13, {"Congratulations"}},
      // Too much even at the smallest size (10, 20 characters to a line): all of it, four
      // lines of 12 past the bottom of the box.
      {"one two three four five six seven eight nine ten eleven twelve",
       30,
       Text::VerticalOverflow::Truncate,
       10,
       {"one two three four", "five six seven eight", "nine ten eleven", "twelve"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    t->setText(c.text);
    t->setFontSize(c.asked);
    t->setVerticalOverflow(c.overflow);
    const TextLayout l = t->layout();
    EXPECT_EQ(l.fontSize, c.size);
    std::vector<std::string> got;
    for (const TextLine& line : l.lines) got.push_back(line.text);
    EXPECT_EQ(got, c.lines);
  }
  // The draw list draws the shrunk size.
  t->setText("Daily gift today");
  t->setVerticalOverflow(Text::VerticalOverflow::Truncate);
  engine.frame();
  bool drawn = false;
  for (const DrawCommand& cmd : buildDrawList(engine))
    if (cmd.kind == DrawCommand::Kind::Text && cmd.text == "Daily gift today") {
      EXPECT_EQ(cmd.fontSize, 16);
      EXPECT_EQ(cmd.lines.size(), 2u);
      drawn = true;
    }
  EXPECT_TRUE(drawn);
  setTextMeasurer(engine, nullptr);
}

// Ten units per character (code point, marks included, as a crude stand-in for glyphs).
class PerCharacter : public TextMeasurer {
 public:
  float width(std::string_view s, const std::string&, int) override {
    float n = 0;
    for (unsigned char c : s)
      if ((c & 0xC0) != 0x80) n += 10;
    return n;
  }
  float lineHeight(const std::string&, int) override { return 20; }
};

// Wrapped at every width, lines of Thai and Japanese start only where a word (or a character
// that may start a line) does.
TEST_F(GraphicTest, ThaiAndJapaneseWrapBetweenWordsAtEveryWidth) {
  setTextMeasurer(engine, std::make_shared<PerCharacter>());
  GameObject* o = createElement("Label", canvasObject, Vec2(100, 400));
  Text* t = o->addComponent<Text>();
  t->setVerticalOverflow(Text::VerticalOverflow::Overflow);
  struct Case {
    const char* what;
    std::vector<std::string> words;  // the places a line may start
  } cases[] = {
      {"Thai", {"นำ", "ลูก", "กลับ", "ไป", "ยัง", "จุด", "ที่", "พัตต์", "ครั้ง", "ล่าสุด"}},
      {"Japanese", {"ちょっ", "と", "待っ", "て。", "ゲー", "ム", "で", "す"}},
  };
  for (const Case& c : cases) {
    std::string text;
    std::vector<std::string> starts;  // every text a line may start with
    for (const std::string& w : c.words) text += w;
    for (std::size_t i = 0; i < c.words.size(); ++i) {
      std::string rest;
      for (std::size_t k = i; k < c.words.size(); ++k) rest += c.words[k];
      starts.push_back(rest);
    }
    t->setText(text);
    for (float width = 60; width <= 400; width += 10) {
      SCOPED_TRACE(testing::Message() << c.what << " at width " << width);
      rectOf(*o).setSizeDelta(Vec2(width, 400));
      const TextLayout l = t->layout();
      ASSERT_GE(l.lines.size(), 1u);
      std::string joined, rest = text;
      for (const TextLine& line : l.lines) {
        EXPECT_NE(std::find(starts.begin(), starts.end(), rest), starts.end())
            << "a line starts inside a word: " << line.text;
        EXPECT_LE(line.width, width) << line.text;
        joined += line.text;
        rest = rest.substr(line.text.size());
      }
      EXPECT_EQ(joined, text) << "every character drawn once";
    }
  }
  setTextMeasurer(engine, nullptr);
}

TEST_F(GraphicTest, DrawListIsBackToFrontWithFinalColoursInScreenPixels) {
  engine.screen().setSize(1080, 1920);  // scale 1.5
  engine.frame();
  Image* back = image("Back", nullptr, Vec2(0), Vec2(100, 100));
  back->setColor(Vec4(1, 0, 0, 1));
  Image* hidden = image("Hidden", nullptr, Vec2(0), Vec2(10, 10));
  hidden->gameObject().setActive(false);
  Button* b = button("Btn", nullptr, Vec2(0, 200), Vec2(100, 50));
  GameObject* label = createElement("Caption", &b->gameObject(), Vec2(100, 50));
  Text* text = label->addComponent<Text>();
  text->setText("OK");
  text->setFontSize(20);
  Image* ghost = image("Ghost", nullptr, Vec2(0), Vec2(10, 10));
  ghost->setColor(Vec4(1, 1, 1, 0));  // fully transparent: nothing to draw
  CanvasGroup* g = b->gameObject().addComponent<CanvasGroup>();
  g->alpha = 0.5f;
  b->setInteractable(false);
  engine.frame();

  const auto list = buildDrawList(engine);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].object, &back->gameObject());
  EXPECT_EQ(list[1].object, &b->gameObject());
  EXPECT_EQ(list[2].kind, DrawCommand::Kind::Text);

  // Back: 100 canvas units = 150 pixels, centred on the 1080 x 1920 screen.
  EXPECT_NEAR(list[0].bounds.x, 465, 1e-3f);
  EXPECT_NEAR(list[0].bounds.width, 150, 1e-3f);
  EXPECT_EQ(list[0].color, Vec4(1, 0, 0, 1));
  EXPECT_NEAR(triangleArea(list[0].vertices), 150 * 150, 1e-1f);
  // The disabled tint and the group's alpha multiply into the button's colour.
  const Vec4 tinted = b->colors.disabled * Vec4(1, 1, 1, 0.5f);
  EXPECT_NEAR(list[1].color.r, tinted.r, 1e-5f);
  EXPECT_NEAR(list[1].color.a, tinted.a, 1e-5f);
  // Text: laid-out lines, drawn at 1.5 pixels per canvas unit, alpha from the group.
  EXPECT_EQ(list[2].text, "OK");
  EXPECT_NEAR(list[2].pixelScale, 1.5f, 1e-5f);
  EXPECT_NEAR(list[2].color.a, 0.5f, 1e-5f);
  ASSERT_EQ(list[2].lines.size(), 1u);
  const Vec2 topLeft = list[2].origin + list[2].axisX * list[2].lines[0].topLeft.x +
                       list[2].axisY * list[2].lines[0].topLeft.y;
  EXPECT_NEAR(topLeft.x, 465, 1e-3f);                       // left edge of the caption
  EXPECT_NEAR(topLeft.y, 960 + 200 * 1.5f + 37.5f, 1e-3f);  // its top edge

  // A mask clips its children: the clip rectangle travels with the command.
  GameObject* viewport = createElement("Viewport", canvasObject, Vec2(40, 40));
  viewport->addComponent<RectMask2D>();
  image("Inside", viewport, Vec2(0), Vec2(200, 200));
  const auto clipped = buildDrawList(engine);
  ASSERT_TRUE(clipped.back().clip.has_value());
  EXPECT_NEAR(clipped.back().clip->width, 60, 1e-3f);
}

}  // namespace
}  // namespace uitest

namespace uitest {
namespace {

// The dump's "texts": what a player can read, with element paths, in drawing order.
TEST_F(GraphicTest, DumpTextsListWhatIsDrawnOnScreen) {
  auto label = [&](const std::string& name, GameObject* parent, Vec2 pos, const std::string& text) {
    GameObject* o = createElement(name, parent ? parent : canvasObject, Vec2(200, 40));
    rectOf(*o).setAnchoredPosition(pos);
    Text* t = o->addComponent<Text>();
    t->setText(text);
    return t;
  };
  Image* panel = image("Panel", nullptr, Vec2(0), Vec2(400, 400));
  label("Title", &panel->gameObject(), Vec2(0, 100), "Daily gift");
  label("Hint", &panel->gameObject(), Vec2(0, -100), "Come back tomorrow");
  label("Empty", &panel->gameObject(), Vec2(0, 0), "");
  label("Clear", nullptr, Vec2(0, 300), "invisible")->setColor(Vec4(1, 1, 1, 0));
  label("Off", nullptr, Vec2(0, 250), "disabled")->setEnabled(false);
  label("Hidden", nullptr, Vec2(0, 200), "inactive")->gameObject().setActive(false);
  label("Away", nullptr, Vec2(2000, 0), "off the screen");
  GameObject* viewport = createElement("Viewport", canvasObject, Vec2(100, 100));
  viewport->addComponent<RectMask2D>();
  rectOf(*viewport).setAnchoredPosition(Vec2(0, -400));
  label("Row", viewport, Vec2(0, 0), "in view");
  label("Scrolled", viewport, Vec2(0, 300), "scrolled out");
  label("Top", nullptr, Vec2(0, -500), "drawn last");
  engine.frame();

  const nlohmann::ordered_json want = nlohmann::ordered_json::parse(R"([
    {"path": "Canvas/Panel/Title", "text": "Daily gift"},
    {"path": "Canvas/Panel/Hint", "text": "Come back tomorrow"},
    {"path": "Canvas/Viewport/Row", "text": "in view"},
    {"path": "Canvas/Top", "text": "drawn last"}])");
  EXPECT_EQ(visibleTexts(engine), want);
  // The canvas put the section into the dump.
  EXPECT_EQ(engine.automation().dump()["texts"], want);
}

TEST_F(GraphicTest, DescribedElementsListOnlyWhatIsVisible) {
  Image* bar = image("Bar", nullptr, Vec2(10, -20), Vec2(300, 40));
  bar->setType(Image::Type::Filled);
  bar->setFillAmount(0.25f);
  bar->transform().setLocalEulerAngles(Vec3(0, 0, 350));
  Image* off = image("Off", nullptr, Vec2(0), Vec2(10, 10));
  off->setEnabled(false);
  image("Gone", nullptr, Vec2(0), Vec2(10, 10))->gameObject().setActive(false);
  button("Go", nullptr, Vec2(0), Vec2(10, 10))->setInteractable(false);

  const auto all = describeElements(*canvasObject);
  ASSERT_EQ(all.size(), 3u);  // the canvas, Bar and Go
  EXPECT_EQ(all[1]["path"], "Canvas/Bar");
  EXPECT_EQ(all[1]["anchoredPosition"], nlohmann::ordered_json::array({10.0, -20.0}));
  EXPECT_EQ(all[1]["size"], nlohmann::ordered_json::array({300.0, 40.0}));
  EXPECT_NEAR(all[1]["rotation"].get<double>(), -10.0, 1e-3);
  EXPECT_EQ(all[1]["fill"], 0.25);
  EXPECT_EQ(all[2]["interactable"], false);
  EXPECT_EQ(describeElements(*canvasObject, false).size(), 5u);
}

TEST_F(GraphicTest, CanvasConversionsFollowTheScale) {
  engine.screen().setSize(1080, 2340);
  engine.frame();
  EXPECT_EQ(canvas->screenToCanvasPoint(Vec2(540, 1170)), Vec2(360, 780));
  EXPECT_EQ(canvas->canvasToScreenPoint(Vec2(360, 780)), Vec2(540, 1170));
  EXPECT_EQ(canvas->viewportToCanvasPoint(Vec2(0.5f, 1)), Vec2(360, 1560));
}

}  // namespace
}  // namespace uitest
