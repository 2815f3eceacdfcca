/*
 * Exercises the path from XML text to score lookups, bottom up: integer parsing, document
 * selection, the stage and reward table parsers, then the XmlScore component that serves the
 * parsed rows by index. The parser tests work on plain strings and need no engine. The component
 * tests run in a fixture that owns an engine, and they share the single instance reported by
 * InstanceIfExists, so a test that wants a fresh second table has to destroy the first object
 * beforehand.
 */
#include "course/xml_score.h"

#include <gtest/gtest.h>

#include "course/xml_reader.h"
#include "host/engine.h"

using namespace skyputt;

namespace {

// Row i holds (10 + i, 4, 2), so the first column tells which row a lookup hit: row 599 gives 609.
// The root element and the rows share the name Stage, and n = 0 yields a root without rows.
std::string stageRows(int n) {
  std::string s = "<Stage>";
  for (int i = 0; i < n; ++i)
    s += "<Stage><Score1>" + std::to_string(10 + i) + "</Score1><Score2>" + std::to_string(4) +
         "</Score2><Score3>2</Score3></Stage>";
  return s + "</Stage>";
}

}  // namespace

TEST(XmlIntegerTest, Table) {
  struct Case {
    const char* text;
    bool ok;
    int value;
  };
  // Whitespace around the number and a single sign are accepted, but the rest must be decimal
  // digits to the end. 2147483647 is the largest 32-bit int; one more gives no value instead of
  // wrapping.
  const Case cases[] = {
      {"5", true, 5},           {" 12 ", true, 12}, {"\n\t-3\r\n", true, -3},
      {"+7", true, 7},          {"0", true, 0},     {"2147483647", true, 2147483647},
      {"", false, 0},           {" ", false, 0},    {"1.5", false, 0},
      {"12a", false, 0},        {"+-1", false, 0},  {"--1", false, 0},
      {"2147483648", false, 0}, {"0x10", false, 0}, {"1 2", false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto v = parseXmlInteger(c.text);
    // A fatal assertion, because the dereference below needs a value whenever c.ok is set.
    ASSERT_EQ(v.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(*v, c.value);
    }
  }
}

TEST(XmlReaderTest, SelectsWithNamespacePrefixes) {
  const char* xml =
      "<Workbook xmlns='urn:schemas-microsoft-com:office:spreadsheet' "
      "xmlns:ss='urn:schemas-microsoft-com:office:spreadsheet'>"
      "<Worksheet ss:Name='Sheet1'><Table><Row><Cell><Data>ko</Data></Cell></Row>"
      "<Row><Cell><Data>en</Data></Cell></Row></Table></Worksheet></Workbook>";
  std::string err;
  auto doc = XmlDocument::parse(xml, &err);
  ASSERT_TRUE(doc) << err;
  // The prefix s exists only in the queries. Names match by namespace URI, so it need not appear
  // in the document, which uses a default namespace and ss.
  const XmlDocument::Namespaces ns{{"s", "urn:schemas-microsoft-com:office:spreadsheet"}};
  // Without the prefix the default-namespace elements are not matched.
  EXPECT_TRUE(doc->select("Workbook/Worksheet").empty());
  auto rows = doc->select("/s:Workbook/s:Worksheet/s:Table/s:Row", {}, ns);
  ASSERT_EQ(rows.size(), 2u);
  // The row has no text of its own; "en" comes from the Data element two levels down.
  EXPECT_EQ(rows[1].text(), "en");
  auto sheet = doc->selectFirst("s:Workbook/s:Worksheet", {}, ns);
  ASSERT_TRUE(sheet);
  // A default namespace does not apply to attributes. Name is in the namespace only through its ss
  // prefix, so the lookup without a URI finds nothing.
  EXPECT_EQ(sheet.attribute("Name", "urn:schemas-microsoft-com:office:spreadsheet"), "Sheet1");
  EXPECT_FALSE(sheet.attribute("Name"));
  // An invalid expression returns an empty list just like a query without matches; only the error
  // text tells them apart.
  EXPECT_TRUE(doc->select("s:Workbook/[", {}, ns, &err).empty());
  EXPECT_FALSE(err.empty());
}

TEST(XmlReaderTest, RefusesBrokenXmlAndDoesNotExpandExternalEntities) {
  std::string err;
  EXPECT_FALSE(XmlDocument::parse("<Stage><Stage></Stage>", &err));
  EXPECT_FALSE(err.empty());
  EXPECT_FALSE(XmlDocument::parse("", &err));
  const char* xxe = "<!DOCTYPE r [<!ENTITY e SYSTEM 'file:///etc/hostname'>]><r>&e;</r>";
  auto doc = XmlDocument::parse(xxe, &err);
  // Either refused, or read with the entity left unexpanded: the file's text never appears.
  if (doc) {
    EXPECT_EQ(doc->root().text(), "");
  }
}

TEST(StageTableTest, ReadsRowsInOrderIgnoringOtherElements) {
  // The second row lists its scores in reverse order, which shows that fields are found by name,
  // not position. Score values may carry spaces or a plus sign, and the extra id and Note do no
  // harm.
  const char* xml =
      "<?xml version='1.0'?><Stage>"
      "<Stage id='a'><Score1> 8 </Score1><Score2>5</Score2><Score3>3</Score3><Note>x</Note></Stage>"
      "<Other><Score1>99</Score1></Other>"
      "<Stage><Score3>2</Score3><Score2>4</Score2><Score1>+6</Score1></Stage>"
      "</Stage>";
  std::string err;
  auto rows = parseStageTable(xml, &err);
  EXPECT_EQ(err, "");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], PuttingScore(8, 5, 3));
  EXPECT_EQ(rows[1], PuttingScore(6, 4, 2));
}

TEST(StageTableTest, NamespaceAndCaseTable) {
  struct Case {
    const char* what;
    const char* xml;
    size_t rows;
  };
  // Rows count only as direct children of a Stage root and in the root's own namespace, whichever
  // prefix spells it. In the foreign-namespace case o:Stage is skipped without ending the table,
  // so the later row still counts.
  const Case cases[] = {
      {"default namespace on the root",
       "<Stage xmlns='urn:skyputt:stage'><Stage><Score1>1</Score1><Score2>1</Score2>"
       "<Score3>1</Score3></Stage></Stage>",
       1},
      {"prefixed table",
       "<t:Stage xmlns:t='urn:x'><t:Stage><t:Score1>1</t:Score1><t:Score2>1</t:Score2>"
       "<t:Score3>1</t:Score3></t:Stage></t:Stage>",
       1},
      {"rows of a foreign namespace are not rows",
       "<Stage xmlns:o='urn:other'><o:Stage><Score1>1</Score1><Score2>1</Score2>"
       "<Score3>1</Score3></o:Stage><Stage><Score1>2</Score1><Score2>2</Score2>"
       "<Score3>2</Score3></Stage></Stage>",
       1},
      {"names are case-sensitive",
       "<stage><stage><Score1>1</Score1><Score2>1</Score2><Score3>1</Score3></stage></stage>", 0},
      {"wrong root",
       "<Reward><Stage><Score1>1</Score1><Score2>1</Score2><Score3>1</Score3>"
       "</Stage></Reward>",
       0},
      {"nested deeper rows are not rows",
       "<Stage><Group><Stage><Score1>1</Score1><Score2>1</Score2><Score3>1</Score3></Stage>"
       "</Group></Stage>",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(parseStageTable(c.xml).size(), c.rows);
  }
}

TEST(StageTableTest, MalformedRowStopsTheTableAndSaysWhere) {
  struct Case {
    const char* what;
    const char* xml;
    size_t rows;
    const char* errorPart;
  };
  // Rows before the bad one are kept and later ones dropped, even if valid: with the middle of
  // three rows broken, one row remains and the error names row 1, counted from zero. XML that does
  // not parse yields no rows at all.
  const Case cases[] = {
      {"missing Score2",
       "<Stage><Stage><Score1>1</Score1><Score2>1</Score2><Score3>1</Score3></Stage>"
       "<Stage><Score1>1</Score1><Score3>1</Score3></Stage>"
       "<Stage><Score1>1</Score1><Score2>1</Score2><Score3>1</Score3></Stage></Stage>",
       1, "row 1: no \"Score2\""},
      {"not an integer",
       "<Stage><Stage><Score1>ten</Score1><Score2>1</Score2><Score3>1</Score3></Stage></Stage>", 0,
       "row 0: \"Score1\" is not an integer"},
      {"broken xml", "<Stage><Stage><Score1>1</Score1>", 0, "line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string err;
    EXPECT_EQ(parseStageTable(c.xml, &err).size(), c.rows);
    EXPECT_NE(err.find(c.errorPart), std::string::npos) << err;
  }
}

TEST(RewardTableTest, ReadsTheInnerRewardOfEachRow) {
  std::string err;
  // Reward names three levels here: the root, the row and the value inside the row.
  auto rows = parseRewardTable(
      "<Reward><Reward><Reward>1001</Reward></Reward><Reward><Reward> 50 </Reward></Reward>"
      "<Reward><Reward>1002</Reward></Reward></Reward>",
      &err);
  EXPECT_EQ(err, "");
  EXPECT_EQ(rows, (std::vector<int>{1001, 50, 1002}));
  // A row without an inner Reward element stops the table there.
  rows = parseRewardTable("<Reward><Reward><Reward>5</Reward></Reward><Reward>7</Reward></Reward>",
                          &err);
  EXPECT_EQ(rows, (std::vector<int>{5}));
  EXPECT_NE(err.find("row 1"), std::string::npos);
}

class XmlScoreTest : public ::testing::Test {
 protected:
  host::Engine engine;
  // Passing nullopt means the text is absent, which differs from an empty string.
  XmlScore* make(std::optional<std::string> stage, std::optional<std::string> reward) {
    auto* o = host::GameObject::create("XmlScore");
    return o->addComponent<XmlScore>(std::move(stage), std::move(reward));
  }
};

TEST_F(XmlScoreTest, LookupsAndDefaultsPastTheLastRow) {
  std::string reward = "<Reward>";
  // Row i pays 10 * (i + 1), so row 18 gives 190; row 3 pays 1001 instead of 40.
  for (int i = 0; i < 19; ++i)
    reward +=
        "<Reward><Reward>" + std::to_string(i == 3 ? 1001 : 10 * (i + 1)) + "</Reward></Reward>";
  reward += "</Reward>";
  XmlScore* s = make(stageRows(600), reward);
  ASSERT_EQ(XmlScore::InstanceIfExists(), s);
  ASSERT_EQ(s->_arrScore.size(), 600u);
  struct Case {
    int idx;
    int left, perfect, nice;
  };
  // Index 599 is the last row and 600 the first beyond it. Indexes outside the table, negative
  // ones included, fall back to 100 left shots and zero for the other two.
  const Case cases[] = {
      {0, 10, 4, 2}, {599, 609, 4, 2}, {600, 100, 0, 0}, {10000, 100, 0, 0}, {-1, 100, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.idx);
    EXPECT_EQ(s->leftShotCount(c.idx), c.left);
    EXPECT_EQ(s->perfectShotCount(c.idx), c.perfect);
    EXPECT_EQ(s->niceShotCount(c.idx), c.nice);
  }
  EXPECT_EQ(s->reward(0), 10);
  EXPECT_EQ(s->reward(3), 1001);
  EXPECT_EQ(s->reward(18), 190);
  EXPECT_EQ(s->reward(19), 0);
}

TEST_F(XmlScoreTest, MissingTexts) {
  // No stage text: the reward text is not read either.
  XmlScore* s = make(std::nullopt, "<Reward><Reward><Reward>5</Reward></Reward></Reward>");
  EXPECT_TRUE(s->_arrScore.empty());
  EXPECT_TRUE(s->_arrReward.empty());
  EXPECT_EQ(s->leftShotCount(0), 100);
  EXPECT_EQ(s->reward(0), 0);
  // Destroying the object also clears the instance. Without this, the next make would count as a
  // duplicate and leave its tables empty.
  host::destroyImmediate(&s->gameObject());
  EXPECT_EQ(XmlScore::InstanceIfExists(), nullptr);

  s = make(stageRows(2), std::nullopt);
  EXPECT_EQ(s->_arrScore.size(), 2u);
  EXPECT_EQ(s->reward(0), 0);
  host::destroyImmediate(&s->gameObject());
}

TEST_F(XmlScoreTest, SecondInstanceRemovesItselfAndKeepsTheFirstTables) {
  XmlScore* first = make(stageRows(3), std::nullopt);
  XmlScore* second = make(stageRows(7), std::nullopt);
  EXPECT_EQ(XmlScore::InstanceIfExists(), first);
  // Checked before the frame runs, since second must not be used once the duplicate has removed
  // itself.
  EXPECT_TRUE(second->_arrScore.empty()) << "the duplicate must not parse";
  engine.frame();
  EXPECT_EQ(first->_arrScore.size(), 3u);
  host::destroyImmediate(&first->gameObject());
}

TEST_F(XmlScoreTest, CreateFromResourcesReadsBothTables) {
  // Both texts must be registered before createFromResources looks them up.
  engine.resources().addMemory(kStageTableResource, stageRows(2));
  engine.resources().addMemory(kRewardTableResource,
                               "<Reward><Reward><Reward>1002</Reward></Reward></Reward>");
  XmlScore* s = XmlScore::createFromResources();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->leftShotCount(1), 11);
  EXPECT_EQ(s->reward(0), 1002);
  EXPECT_EQ(XmlScore::createFromResources(), s) << "one instance";
  host::destroyImmediate(&s->gameObject());
}
