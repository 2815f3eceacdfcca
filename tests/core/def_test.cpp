// Outside-service identifiers come from the shipped configuration file, one per slot.
#include "core/def.h"

#include <gtest/gtest.h>

#include <set>

#include "host/resources.h"

namespace {

using skyputt::Def;

// The identifiers are static members of Def, shared by the whole test program, and these tests
// overwrite them. Copying them before each test and putting them back afterwards keeps one test's
// values out of the next.
class DefConfigTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = snapshot(); }
  void TearDown() override { restore(saved_); }
  struct Values {
    std::vector<std::string> v;
  };
  // Lists pointers to the slots themselves, so callers can clear or overwrite them. restore pairs
  // values with slots by position, so the order must be the same on every call.
  static std::vector<std::string*> all() {
    std::vector<std::string*> out = {&Def::PACKAGE_NAME, &Def::LEADER_STAGE, &Def::LEADER_MULTI,
                                     &Def::LEADER_BONUS};
    for (const auto& s : Def::ACHIEVEMENTS) out.push_back(s.id);
    return out;
  }
  static Values snapshot() {
    Values v;
    for (auto* p : all()) v.v.push_back(*p);
    return v;
  }
  static void restore(const Values& v) {
    auto ps = all();
    for (size_t i = 0; i < ps.size(); ++i) *ps[i] = v.v[i];
  }
  Values saved_;
};

TEST_F(DefConfigTest, ShippedFileGivesEverySlotItsOwnIdentifier) {
  // Emptied first, so a slot the file does not fill fails below instead of passing on an earlier
  // value.
  for (auto* p : all()) p->clear();
  host::Resources res;
  res.setRoot(SKYPUTT_RESOURCES);
  ASSERT_EQ(Def::loadServiceConfig(res), "");
  std::set<std::string> seen;
  for (auto* p : all()) {
    EXPECT_FALSE(p->empty());
    // insert reports false when the identifier is already in the set.
    EXPECT_TRUE(seen.insert(*p).second) << "duplicate identifier " << *p;
  }
}

TEST_F(DefConfigTest, BadConfigurationIsReportedAndKeepsEarlierValues) {
  // Marker values: a rejected text that still wrote to either slot would replace them.
  Def::LEADER_STAGE = "before";
  Def::ACHI_MULTI_WIN5 = "win5";
  struct Case {
    const char* text;
    const char* error;  // substring
  } cases[] = {
      {"not json", "not a JSON object"},
      {"[1,2]", "not a JSON object"},
      {R"({"LEADER_STAGE": 7})", "\"LEADER_STAGE\" is not a text"},
      {R"({"achievements": "x"})", "\"achievements\" is not an object"},
      {R"({"achievements": {"ACHI_MULTI_WIN5": null}})", "\"ACHI_MULTI_WIN5\" is not a text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The result is the error text, and an empty string means success.
    const std::string err = Def::loadServiceConfigText(c.text);
    EXPECT_NE(err.find(c.error), std::string::npos) << err;
    EXPECT_EQ(Def::LEADER_STAGE, "before");
    EXPECT_EQ(Def::ACHI_MULTI_WIN5, "win5");
  }
  // Missing keys keep their value; unknown keys are ignored.
  EXPECT_EQ(Def::loadServiceConfigText(R"({"LEADER_MULTI": "m", "other": 1})"), "");
  EXPECT_EQ(Def::LEADER_MULTI, "m");
  EXPECT_EQ(Def::LEADER_STAGE, "before");
}

TEST_F(DefConfigTest, MissingFileIsReported) {
  host::Resources res;  // no root: nothing found
  EXPECT_NE(Def::loadServiceConfig(res), "");
}

}  // namespace
