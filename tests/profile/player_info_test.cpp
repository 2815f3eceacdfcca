// The player profile on the boot path: write rules, when it saves and what it sends, the
// identifier, short stored arrays, and the achievement check against the real profile.
#include "profile/player_info.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

#include "app/boot.h"
#include "bridge/adapter.h"
#include "core/def.h"
#include "core/game_manager.h"
#include "host/automation.h"
#include "host/engine.h"

namespace {

using namespace skyputt;
namespace fs = std::filesystem;

// Works only inside a running test, because current_test_info() is null otherwise. Process id and
// test name keep parallel runs apart, and clearing the folder first removes leftovers of an
// earlier run that had the same id.
fs::path tempDir() {
  fs::path d =
      fs::temp_directory_path() / ("skyputt-profile-" + std::to_string(::getpid()) + "-" +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

// A booted game whose settings store lives in a fresh folder; `stored` is put in the store file
// under "gamestate" before the boot.
class ProfileTest : public ::testing::Test {
 protected:
  // Each test calls this first, since the engine and the three pointers are null until then. The
  // record has to be on disk before boot, because that is when the profile loads it.
  void start(const std::string& stored = "") {
    // Empty text leaves the key absent, which is the state of a first start.
    if (!stored.empty()) {
      host::SettingsStore s(dir / "settings.json");
      s.setString("gamestate", stored);
      ASSERT_TRUE(s.save());
    }
    host::EngineConfig c;
    c.dataDir = dir;
    c.resourcesDir = SKYPUTT_RESOURCES;
    // A fixed clock makes values derived from the time repeatable, such as the generated
    // identifier.
    c.now = host::Clock::parse("2026-03-14T15:09:26");
    engine = std::make_unique<host::Engine>(c);
    boot(*engine);
    p = PlayerInfo::Instance();
    bridge = Adapter::Instance();
    gm = GameManager::Instance();
  }
  void TearDown() override {
    // The engine goes first, so it no longer exists when its data folder is deleted.
    engine.reset();
    fs::remove_all(dir);
  }
  host::SettingsStore& store() { return engine->store(); }
  int savedGameSends() const {
    int n = 0;
    for (const auto& r : bridge->requests())
      if (r.code == static_cast<int>(MESSAGE::SAVE_SAVEDGAME)) ++n;
    return n;
  }
  fs::path dir = tempDir();
  std::unique_ptr<host::Engine> engine;
  PlayerInfo* p = nullptr;
  Adapter* bridge = nullptr;
  GameManager* gm = nullptr;
};

// Skins are clamped to 0..32, so -5 becomes 0 and 40 becomes 32. The reward count is not clamped:
// from 1000 up it falls back to 0, while 999 and even -3 are stored as written.
TEST_F(ProfileTest, WriteRulesOfSkinAndRewardCount) {
  start();
  struct Case {
    int written, skin;
  } skins[] = {{-5, 0}, {0, 0}, {17, 17}, {32, 32}, {33, 32}, {40, 32}};
  for (const auto& c : skins) {
    p->ballSkin(c.written);
    EXPECT_EQ(p->ballSkin(), c.skin) << c.written;
  }
  struct RCase {
    int written, stored;
  } counts[] = {{999, 999}, {1000, 0}, {1001, 0}, {5000, 0}, {0, 0}, {-3, -3}};
  for (const auto& c : counts) {
    p->stageRewardCount(c.written);
    EXPECT_EQ(p->stageRewardCount(), c.stored) << c.written;
  }
}

TEST_F(ProfileTest, NothingIsSavedOrSentUntilAPropertyIsWritten) {
  start();
  // Signed in on purpose, so the missing send can only be due to the unchanged profile.
  gm->isSignin = true;
  p->SaveProgress();
  EXPECT_FALSE(store().hasKey("gamestate"));
  EXPECT_EQ(savedGameSends(), 0);
  (void)p->UUID();  // creating the identifier does not count as a change
  p->SaveProgress();
  EXPECT_FALSE(store().hasKey("gamestate"));
}

TEST_F(ProfileTest, AfterAWriteEverySaveStoresAndSendsWhileSignedIn) {
  start();
  // This is the only write in the test. The later saves still store and send, so saving does not
  // clear the changed state.
  p->gold(450);
  gm->isSignin = false;
  p->SaveProgress();
  EXPECT_EQ(SaveData::fromJsonText(store().getString("gamestate"))->Gold, 450);
  EXPECT_EQ(savedGameSends(), 0);

  gm->isSignin = true;
  store().setString("gamestate", "stale");  // shows whether the next saves store again
  p->SaveProgress();
  EXPECT_EQ(store().getString("gamestate"), p->mProgress.json);
  engine->runFrames(30);
  p->SaveProgress();
  // One send for each of the two saves made while signed in; the earlier signed-out save only
  // stored.
  EXPECT_EQ(savedGameSends(), 2);
  const auto& last = bridge->requests().back();
  EXPECT_EQ(last.form, Adapter::Form::String);
  EXPECT_EQ(last.strData, store().getString("gamestate"));
  EXPECT_EQ(last.route, "gpgs");
  // And on disk: a fresh store from the same file holds the same record.
  host::SettingsStore reread(dir / "settings.json");
  EXPECT_EQ(reread.getString("gamestate"), last.strData);
}

TEST_F(ProfileTest, StoredRecordIsLoadedAtStartUp) {
  start(R"({"Gold":987,"clearLevel":44,"_clearGrade":[3,2]})");
  EXPECT_EQ(p->gold(), 987);
  EXPECT_EQ(p->clearLevel(), 44);
  // The total is the sum of the stored grades, 3 + 2 = 5. The undo count below is missing from the
  // text and so takes the 3 of a new record.
  EXPECT_EQ(p->getTotalStar(), 5);
  EXPECT_EQ(p->itemUndo(), 3);
  EXPECT_FALSE(p->_isDirty);
  p->clearGradle({});
  EXPECT_EQ(p->getTotalStar(), 0);
}

TEST_F(ProfileTest, UnreadableStoredRecordIsKeptAsideAtStartUp) {
  start("{\"Gold\":12,");
  EXPECT_EQ(p->gold(), 300);  // a new record (no backup yet)
  const auto dump = engine->automation().dump();
  ASSERT_TRUE(dump["profile"].contains("keptAside"));
  const std::string key = dump["profile"]["keptAside"];
  EXPECT_EQ(store().getString(key), "{\"Gold\":12,");
  // A changed profile is saved over the main key, and the kept text must still be on disk
  // afterwards.
  p->gold(10);
  p->SaveProgress();
  host::SettingsStore reread(dir / "settings.json");
  EXPECT_EQ(reread.getString(key), "{\"Gold\":12,");
  EXPECT_EQ(SaveData::fromJsonText(reread.getString("gamestate"))->Gold, 10);
}

TEST_F(ProfileTest, IdentifierIsCreatedOnceAndShownByItsLast12Characters) {
  start();
  const std::string shown = p->UUID();
  // A reference to the live field, so the later UUID() call is also checked against any change of
  // the stored identifier.
  const std::string& full = p->mProgress.data._uuid;
  // 32 hex digits and 4 hyphens. The first four groups with their hyphens take 8+1+4+1+4+1+4+1 =
  // 24 characters, so substr(24) is the last group of 12.
  ASSERT_EQ(full.size(), 36u);
  EXPECT_TRUE(std::regex_match(
      full, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-1[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
      << full;
  EXPECT_EQ(shown, full.substr(24));
  EXPECT_EQ(p->UUID(), shown);
  EXPECT_FALSE(p->_isDirty);
}

TEST_F(ProfileTest, ShortStoredIdentifierIsShownWholeAndWritesSaveAtOnce) {
  start(R"({"_uuid":"ABCDEFGHIJ"})");
  EXPECT_EQ(p->UUID(), "ABCDEFGHIJ");
  const std::string before = store().getString("gamestate");
  p->UUID("ABCDEFGHIJ");  // unchanged: not a change, nothing stored
  EXPECT_EQ(store().getString("gamestate"), before);
  EXPECT_FALSE(p->_isDirty);
  // 14 characters, so the shown form drops the first two. The store holds all 14, and it holds
  // them without a SaveProgress call, because this setter saves at once.
  p->UUID("0123456789ABCD");
  EXPECT_EQ(p->UUID(), "23456789ABCD");
  EXPECT_EQ(SaveData::fromJsonText(store().getString("gamestate"))->_uuid, "0123456789ABCD");
}

TEST_F(ProfileTest, GeneratedIdentifierFollowsTheTimeBasedLayout) {
  start();
  const std::string id = skyputt::UUID::M_Create_UUID();
  const std::int64_t secs = engine->localNow().epochSeconds;
  // Version 1 identifiers count 100 ns units from 15 October 1582. Seconds are therefore
  // multiplied by 10^7, and the constant moves the start from 1970 back to that date.
  const std::uint64_t t = static_cast<std::uint64_t>(secs) * 10000000ULL + 122192928000000000ULL;
  // One step of a linear congruential generator seeded with the clock's seconds; bits 16 to 30 of
  // the result give the 15-bit value r.
  const std::uint64_t seed = static_cast<std::uint64_t>(secs) * 214013ULL + 2531011ULL;
  const unsigned r = static_cast<unsigned>((seed >> 16) & 0x7FFF);
  char expected[40];
  // The groups are the low 32 bits of t, bits 32 to 47, then the top 16 bits with version 1 set in
  // the highest digit. The fourth group has 0x80 as the variant mark over six bits of r, then r's
  // low byte.
  std::snprintf(expected, sizeof expected, "%08X-%04X-%04X-%02X%02X", static_cast<unsigned>(t),
                static_cast<unsigned>((t >> 32) & 0xFFFF),
                static_cast<unsigned>(((t >> 48) & 0xFFFF) | 0x1000), 0x80 | ((r >> 8) & 0x3F),
                r & 0xFF);
  EXPECT_EQ(id.substr(0, 23), expected);
  // Read before the second identifier is created below, so the seed is compared after exactly one
  // creation.
  EXPECT_EQ(skyputt::UUID::g_nSeed, seed);
  const int node0 = std::stoi(id.substr(24, 2), nullptr, 16);
  // The lowest bit of the first node byte is the multicast bit, which the standard sets for a
  // random node so that it can't equal a real network address.
  EXPECT_EQ(node0 & 1, 1);
  EXPECT_NE(skyputt::UUID::M_Create_UUID().substr(24), id.substr(24));  // fresh random node
}

TEST_F(ProfileTest, ShortStoredArraysReadAsEmptyAndGrowWhenWritten) {
  start(R"({"haveSkin":[true],"_clearGrade":[3],"unlockAchievements":[true,false,true]})");
  EXPECT_TRUE(p->hasSkin(0));
  // Index 32 is valid for a full record, but only one skin is stored here. Reads past the stored
  // end, or at a negative index, give false or 0.
  EXPECT_FALSE(p->hasSkin(32));
  EXPECT_EQ(p->clearGrade(0), 3);
  EXPECT_EQ(p->clearGrade(599), 0);
  EXPECT_FALSE(p->unlockFlag(18));
  EXPECT_FALSE(p->hasSkin(-1));
  EXPECT_EQ(p->clearGrade(-1), 0);

  // Writing grows the array to index + 1, here from 1 to 600 entries. The gap is filled with
  // zeros, so the star total is 3 + 2 = 5.
  p->setClearGrade(599, 2);
  EXPECT_EQ(p->clearGradle().size(), 600u);
  EXPECT_EQ(p->clearGrade(599), 2);
  EXPECT_EQ(p->getTotalStar(), 5);
  p->setHasSkin(32, true);
  EXPECT_EQ(p->skins().size(), 33u);
  EXPECT_FALSE(p->hasSkin(31));
  p->setUnlockFlag(18, true);
  EXPECT_EQ(p->_unlockAchievement().size(), 19u);
  EXPECT_TRUE(p->_isDirty);

  // Negative and absurd indexes are refused rather than written.
  p->setHasSkin(-1, true);
  // The first index past the limit. The sizes checked below must stay as they were, so a refused
  // write doesn't grow the array either.
  p->setClearGrade(PlayerInfo::kMaxArrayIndex + 1, 3);
  EXPECT_EQ(p->skins().size(), 33u);
  EXPECT_EQ(p->clearGradle().size(), 600u);
}

TEST_F(ProfileTest, AchievementCheckWritesTheProfileAndSavesIt) {
  // Level 12 with flag 0 already set leaves just flag 1 to earn. Flag 0 must not be announced
  // again, which is why exactly one unlock is expected below.
  start(R"({"clearLevel":12,"unlockAchievements":[true]})");
  gm->isSignin = true;
  EXPECT_TRUE(gm->checkUnlockAchievement());
  EXPECT_TRUE(p->unlockFlag(0));
  EXPECT_TRUE(p->unlockFlag(1));
  EXPECT_FALSE(p->unlockFlag(2));
  EXPECT_GE(p->_unlockAchievement().size(), 2u);
  const auto stored = SaveData::fromJsonText(store().getString("gamestate"));
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->unlockAchievements[1]);
  // The check saves through the profile, so a single pass produces a single cloud send.
  EXPECT_EQ(savedGameSends(), 1);
  int unlocks = 0;
  for (const auto& r : bridge->requests())
    if (r.code == static_cast<int>(MESSAGE::ACHI_UNLOCK)) {
      ++unlocks;
      EXPECT_EQ(r.strData, Def::ACHI_STAGE_CLEAR10);
    }
  EXPECT_EQ(unlocks, 1);
}

TEST_F(ProfileTest, CloudCopyReplacesTheRecordWithoutCountingAsAChange) {
  start();
  SaveData cloud;
  cloud.Gold = 5555;
  p->loadGameData(CSaveGame::FromString(cloud.toJsonText()));
  EXPECT_EQ(p->gold(), 5555);
  EXPECT_EQ(p->mProgress.json, cloud.toJsonText());
  p->SaveProgress();
  EXPECT_FALSE(store().hasKey("gamestate"));
  // Any write marks the profile as changed, and the next save stores the whole record, including
  // the 5555 that came from the cloud.
  p->sound(false);
  p->SaveProgress();
  EXPECT_EQ(SaveData::fromJsonText(store().getString("gamestate"))->Gold, 5555);
}

TEST_F(ProfileTest, DumpShowsTheProfile) {
  start(R"({"Gold":42})");
  const auto j = engine->automation().dump();
  ASSERT_TRUE(j.contains("profile"));
  EXPECT_EQ(j["profile"]["gold"], 42);
  EXPECT_EQ(j["profile"]["loadedFrom"], "main");
  EXPECT_EQ(j["profile"]["dirty"], false);
}

}  // namespace
