// The text table: sheet parsing with skipped columns, duplicate IDs, language choice, and the
// shipped table itself.
#include "ui/xml_localization.h"

#include <gtest/gtest.h>

#include "host/engine.h"

namespace {

using skyputt::XmlLocalization;
using L = XmlLocalization::Language;

std::string sheet(const std::string& rows) {
  return R"(<?xml version="1.0"?>
<Workbook xmlns="urn:schemas-microsoft-com:office:spreadsheet"
 xmlns:o="urn:schemas-microsoft-com:office:office"
 xmlns:x="urn:schemas-microsoft-com:office:excel"
 xmlns:ss="urn:schemas-microsoft-com:office:spreadsheet"
 xmlns:html="http://www.w3.org/TR/REC-html40">
<Worksheet ss:Name="A"><Table>
<Row><Cell><Data> ID </Data></Cell><Cell><Data>ko</Data></Cell><Cell><Data>en</Data></Cell>
<Cell><Data>ja</Data></Cell><Cell ss:Index="9"><Data>pt</Data></Cell></Row>
<Row><Cell><Data>notes</Data></Cell></Row>
)" + rows +
         "</Table></Worksheet></Workbook>";
}

class LocalizationTest : public ::testing::Test {
 protected:
  XmlLocalization* make(const std::string& xml) {
    engine.resources().addMemory("Localization/Text", xml);
    auto* o = host::GameObject::create("XmlLocalization");
    return o->addComponent<XmlLocalization>();
  }
  host::Engine engine;
};

TEST_F(LocalizationTest, CellsFollowTheirIndexAndEmptyCellsReadZero) {
  auto* t = make(sheet(R"(
<Row><Cell><Data>1</Data></Cell><Cell><Data>하나</Data></Cell><Cell><Data> one </Data></Cell>
     <Cell ss:Index="5"><Data>um</Data></Cell></Row>
<Row><Cell><Data>2</Data></Cell><Cell/><Cell><Data></Data></Cell><Cell ss:Index="9"><Data>x</Data></Cell></Row>
<Row><Cell><Data>3</Data></Cell><Cell ss:Index="2"><Data>셋</Data></Cell></Row>
<Row><Cell><Data>1</Data></Cell><Cell><Data>dup</Data></Cell><Cell><Data>dup</Data></Cell></Row>
)"));
  ASSERT_EQ(XmlLocalization::Instance(), t);
  // Header: ID ko en ja pt (the header's own ss:Index is not looked at: pt is column 4).
  const auto& row1 = t->_dicTable->at(1);
  EXPECT_EQ(row1.at("ko"), "하나");
  EXPECT_EQ(row1.at("en"), " one ");  // data texts are not trimmed
  EXPECT_EQ(row1.at("ja"), "0");      // skipped by the index jump
  EXPECT_EQ(row1.at("pt"), "um");
  // Index beyond the last column fills the rest with "0".
  const auto& row2 = t->_dicTable->at(2);
  EXPECT_EQ(row2.at("ko"), "0");
  EXPECT_EQ(row2.at("en"), "0");
  EXPECT_EQ(row2.at("ja"), "0");
  EXPECT_EQ(row2.at("pt"), "0");
  // A row that ends early stores nothing for the columns after it.
  EXPECT_EQ(t->_dicTable->at(3).count("en"), 0u);

  struct Case {
    int id;
    const char* code;
    std::string want;
  } cases[] = {
      {1, "ko", "하나"}, {1, "en", " one "}, {1, "", " one "}, {1, "pt-BR", " one "},
      {1, "pt", "um"},   {2, "en", "0"},     {3, "en", ""},    {99, "en", ""},
  };
  for (const auto& c : cases) {
    t->m_GameLanguage = XmlLocalization::languageForCode(c.code);
    EXPECT_EQ(XmlLocalization::GetValue(c.id), c.want) << c.id << " " << c.code;
  }
  // The second row with ID 1 was ignored.
  t->m_GameLanguage = L::ko;
  EXPECT_EQ(XmlLocalization::GetValue(1), "하나");
}

TEST_F(LocalizationTest, SecondComponentDestroysItselfAndBrokenSheetLeavesTableEmpty) {
  auto* first = make(sheet("<Row><Cell><Data>7</Data></Cell><Cell><Data>k</Data></Cell></Row>"));
  auto* o = host::GameObject::create("Another");
  o->addComponent<XmlLocalization>();
  engine.frame();
  EXPECT_EQ(XmlLocalization::Instance(), first);
  // Only the duplicate component goes; its object stays.
  ASSERT_NE(host::GameObject::find("Another"), nullptr);
  EXPECT_EQ(o->getComponent<XmlLocalization>(), nullptr);

  for (const char* bad : {"<Workbook", "<Workbook/>", "not xml at all"}) {
    EXPECT_FALSE(first->parseText(bad, "bad.xml")) << bad;
    EXPECT_TRUE(first->_dicTable->empty());
    EXPECT_EQ(XmlLocalization::GetValue(7), "");
  }
}

TEST_F(LocalizationTest, NoTableMeansEmptyTexts) {
  EXPECT_EQ(XmlLocalization::Instance(), nullptr);
  EXPECT_EQ(XmlLocalization::GetValue(11), "");
}

TEST(LocalizationLanguageTest, CodesSelectTheirColumnAndOthersEnglish) {
  const char* all[] = {"ko", "en", "ja", "zhs", "zht", "de", "it", "es",
                       "fr", "id", "pt", "vi",  "tr",  "th", "ru", "hi"};
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(static_cast<int>(XmlLocalization::languageForCode(all[i])), i);
    EXPECT_STREQ(XmlLocalization::languageName(static_cast<L>(i)), all[i]);
  }
  for (const char* other : {"", "EN", "zh", "pt-BR", "kor"})
    EXPECT_EQ(XmlLocalization::languageForCode(other), L::en) << other;
}

// Every text the game looks up exists in every language of the shipped table.
TEST(ShippedTextTableTest, EveryLookedUpRowHasEveryLanguage) {
  host::EngineConfig config;
  config.resourcesDir = SKYPUTT_RESOURCES;
  host::Engine engine(config);
  auto* t = host::GameObject::create("XmlLocalization")->addComponent<XmlLocalization>();
  for (int id : {11, 12, 16, 17, 26, 27, 35, 38, 39, 40, 41, 42, 43, 44})
    for (int lang = 0; lang < 16; ++lang) {
      t->m_GameLanguage = static_cast<L>(lang);
      const std::string v = XmlLocalization::GetValue(id);
      EXPECT_FALSE(v.empty() || v == "0")
          << "row " << id << " " << XmlLocalization::languageName(t->m_GameLanguage);
    }
  t->m_GameLanguage = L::en;
  EXPECT_EQ(XmlLocalization::GetValue(44), "Not enough gold.");
}

}  // namespace
