// The save record's text form, tolerant reading, playing time, and storage that never loses a
// record: unreadable copies kept aside, the last good copy as a backup.
#include "profile/save_data.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "host/engine.h"
#include "host/store.h"

namespace {

using skyputt::CSaveGame;
using skyputt::SaveData;

// Pins the exact text of a new record. The start, one array boundary and the end are compared as
// text; the keys and defaults are then checked on the parsed form.
TEST(SaveDataTest, NewRecordTextHasEveryKeyInOrderWithoutWhiteSpace) {
  const std::string t = SaveData().toJsonText();
  EXPECT_EQ(t.rfind("{\"playerID\":\"playerID\",\"skin\":0,\"haveSkin\":[true,false,", 0), 0u)
      << t.substr(0, 80);
  EXPECT_NE(t.find("],\"_clearGrade\":[0,0,"), std::string::npos);
  EXPECT_TRUE(t.ends_with(",\"_camMode\":1,\"_sound\":true,\"_uuid\":\"\"}"))
      << t.substr(t.size() - 60);
  EXPECT_EQ(t.find(' '), std::string::npos);
  EXPECT_EQ(t.find('\n'), std::string::npos);

  // ordered_json keeps the keys in the order of the text, whereas plain nlohmann::json would sort
  // them and hide a moved key.
  const auto j = nlohmann::ordered_json::parse(t);
  // The comparison is exact, so a missing, added or reordered key fails. UUID and _uuid are two
  // separate fields, and both have to be present.
  const std::vector<std::string> keys = {"playerID",
                                         "skin",
                                         "haveSkin",
                                         "_clearGrade",
                                         "isReview",
                                         "rewardGauge",
                                         "UUID",
                                         "Gold",
                                         "clearLevel",
                                         "_attendanceDay",
                                         "win",
                                         "draw",
                                         "lose",
                                         "totalPlay",
                                         "_multiTotalScore",
                                         "_reviewGamePlayCount",
                                         "_reviewVisibleCount",
                                         "TotalMilliseconds",
                                         "isFirstTime",
                                         "isAgreeInfo",
                                         "_rewardCount",
                                         "unlockAchievements",
                                         "_multiPlayCount",
                                         "_bonusPlayCount",
                                         "_oneShotCount",
                                         "_holeinwonGold",
                                         "_itemBallSizeDown",
                                         "_itemUndo",
                                         "_itemPowerUp",
                                         "_camMode",
                                         "_sound",
                                         "_uuid"};
  std::vector<std::string> got;
  for (auto it = j.begin(); it != j.end(); ++it) got.push_back(it.key());
  EXPECT_EQ(got, keys);
  // The lengths fit the highest indexes used elsewhere: 32 for skins, 599 for grades and 18 for
  // achievements.
  EXPECT_EQ(j["haveSkin"].size(), 33u);
  EXPECT_EQ(j["_clearGrade"].size(), 600u);
  EXPECT_EQ(j["unlockAchievements"], nlohmann::json(std::vector<bool>(19, false)));
  EXPECT_EQ(j["Gold"], 300);
  EXPECT_EQ(j["clearLevel"], 1);
  EXPECT_EQ(j["_reviewVisibleCount"], 2);
  EXPECT_EQ(j["isFirstTime"], true);
  EXPECT_EQ(j["UUID"], "");
  for (const char* k : {"_itemBallSizeDown", "_itemUndo", "_itemPowerUp"}) EXPECT_EQ(j[k], 3) << k;
}

TEST(SaveDataTest, ReadingIsTolerantOfMissingAndUnknownKeysAndKeepsArrayLengths) {
  // The text mixes an unknown key, short arrays, a null and a whole number written as 7.0. The
  // unknown key is skipped, null leaves the field at its default, and 7.0 is accepted as the
  // integer 7.
  auto d = SaveData::fromJsonText(
      R"({"Gold":1234,"extra":{"a":[1]},"haveSkin":[true,true,false],"_clearGrade":[3,2],)"
      R"("UUID":null,"TotalMilliseconds":90000.5,"clearLevel":7.0})");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->Gold, 1234);
  EXPECT_EQ(d->clearLevel, 7);
  EXPECT_EQ(d->_itemUndo, 3);  // missing: as in a new record
  EXPECT_EQ(d->_camMode, 1);
  EXPECT_EQ(d->playerID, "playerID");
  // A stored array is not padded to the 33 entries of a new record. Only a missing array gets the
  // default length, as the 19 achievement flags below show.
  EXPECT_EQ(d->haveSkin, (std::vector<bool>{true, true, false}));
  EXPECT_EQ(d->_clearGrade, (std::vector<int>{3, 2}));
  EXPECT_EQ(d->unlockAchievements.size(), 19u);
  EXPECT_EQ(d->UUID, "");
  // Stored lengths survive writing and reading again.
  auto again = SaveData::fromJsonText(d->toJsonText());
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *d);
  // With each key missing, each field takes its default, so an empty object equals a new record.
  EXPECT_EQ(SaveData::fromJsonText("{}").value(), SaveData());
}

TEST(SaveDataTest, EveryFieldAndTheDoubleSurviveARoundTrip) {
  // Where this file shows a default, the value set here differs from it, for example Gold -5
  // instead of 300. A field dropped on writing or reading then shows up as a difference instead of
  // passing as the default.
  SaveData d;
  // Quotes, a backslash and a non-ASCII letter make sure that text is escaped on writing and
  // restored on reading.
  d.playerID = "p \"quoted\" \\ é";
  d.skin = 32;
  d.haveSkin[32] = true;
  d._clearGrade[599] = 3;
  d.isReview = true;
  d.rewardGauge = 17;
  d.UUID = "u";
  d.Gold = -5;
  d.clearLevel = 600;
  d._attendanceDay = 739000;
  // The counters get different numbers, so two fields written under each other's key would not
  // compare equal.
  d.win = 1;
  d.draw = 2;
  d.lose = 3;
  d.totalPlay = 4;
  d._multiTotalScore = 5;
  d._reviewGamePlayCount = 6;
  d._reviewVisibleCount = 7;
  d.isFirstTime = false;
  d.isAgreeInfo = true;
  d._rewardCount = 999;
  d.unlockAchievements[18] = true;
  d._multiPlayCount = 8;
  d._bonusPlayCount = 9;
  d._oneShotCount = 10;
  d._holeinwonGold = 11;
  d._itemBallSizeDown = 12;
  d._itemUndo = 13;
  d._itemPowerUp = 14;
  d._camMode = 2;
  d._sound = false;
  d._uuid = "0123456789AB";
  // The comparison is exact, so the text needs enough digits to rebuild the same double. 1/3 has
  // no finite decimal form, and 5e-324 is the smallest positive double.
  for (double ms : {0.0, 1.0 / 3.0, 123456789.123456789, 1e300, 5e-324, 90000.0}) {
    SCOPED_TRACE(ms);
    d.TotalMilliseconds = ms;
    auto back = SaveData::fromJsonText(d.toJsonText());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, d);
  }
  d.TotalMilliseconds = std::nan("");  // no JSON form: written as 0, still readable
  // Only this one field is compared, because NaN is not equal even to itself and comparing the
  // whole record would fail.
  auto back = SaveData::fromJsonText(d.toJsonText());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->TotalMilliseconds, 0);
}

TEST(SaveDataTest, TextsThatAreNotRecordsAreRefusedWithAReason) {
  // Each row gives a text and the exact reason expected. 3000000000 is refused because it exceeds
  // the 32-bit maximum of 2147483647, and 1.5 because it has a fraction. Array elements are
  // checked too, and 1 does not count as true.
  struct Case {
    const char* text;
    const char* why;
  } cases[] = {
      {"", "not valid JSON"},
      {"{\"Gold\":1", "not valid JSON"},
      {"[1,2]", "not a JSON object"},
      {"\"text\"", "not a JSON object"},
      {R"({"Gold":"many"})", "\"Gold\" is not an integer"},
      {R"({"Gold":1.5})", "\"Gold\" is not an integer"},
      {R"({"Gold":3000000000})", "\"Gold\" is not an integer"},
      {R"({"_sound":1})", "\"_sound\" is not true or false"},
      {R"({"haveSkin":[true,1]})", "\"haveSkin\" is not an array of true/false"},
      {R"({"_clearGrade":{"a":1}})", "\"_clearGrade\" is not an array"},
      {R"({"_uuid":5})", "\"_uuid\" is not a text"},
      {R"({"TotalMilliseconds":"1"})", "\"TotalMilliseconds\" is not a number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string why;
    // The same bad text fails in two ways: fromJsonText returns an empty result and fills in the
    // reason, while FromString throws. Callers of FromString therefore need to catch, or to check
    // the text first.
    EXPECT_FALSE(SaveData::fromJsonText(c.text, &why));
    EXPECT_EQ(why, c.why);
    EXPECT_THROW(CSaveGame::FromString(c.text), std::runtime_error);
  }
}

TEST(CSaveGameTest, PlayingTimeStartsFromTheStoredTotalAndGrowsWithRunningTime) {
  host::Engine engine;
  // A negative stored total counts as 0, so -50 starts at 0 and not below it.
  struct Case {
    const char* text;
    double start;
  } cases[] = {{R"({"TotalMilliseconds":0})", 0},
               {R"({"TotalMilliseconds":-50})", 0},
               {R"({"TotalMilliseconds":90000})", 90000}};
  for (const auto& c : cases) {
    CSaveGame g = CSaveGame::FromString(c.text);
    EXPECT_DOUBLE_EQ(g.mPlayingTime, c.start);
    // No frame has run since the load, so the total still equals the starting value.
    EXPECT_NEAR(g.TotalPlayingTime(), c.start, 1e-6);
  }
  CSaveGame g = CSaveGame::FromString(R"({"TotalMilliseconds":90000})");
  engine.runFrames(60);  // one second of headless frames
  // 60 frames add 1000 ms to the stored 90000. The tolerance of 1 ms leaves room for rounding in
  // the frame times.
  EXPECT_NEAR(g.TotalPlayingTime(), 91000, 1);
}

// Tests loading and saving directly on a settings file, without booting the game. Opening a second
// store on the same path stands for a restart, since it sees only what was written to disk. The
// engine is there to provide the running time that saves add to the total.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("skyputt-save-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::filesystem::path file() const { return dir / "settings.json"; }
  std::filesystem::path dir;
  host::Engine engine;
};

TEST_F(StoreTest, NothingStoredGivesANewRecordAndWritesNothing) {
  host::SettingsStore store(file());
  CSaveGame g = CSaveGame::LoadFromDisk(store);
  // With nothing stored, the data, its text form and the source name must agree on a new record.
  EXPECT_EQ(g.data, SaveData());
  EXPECT_EQ(g.json, SaveData().toJsonText());
  EXPECT_EQ(g.loadedFrom, "new");
  // Loading alone must not create the file; only saving, or keeping an unreadable copy aside,
  // writes to disk.
  EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(StoreTest, SavesReachTheDiskAndTwoSavesASecondApartDifferByASecond) {
  {
    // The inner scope destroys this store before the file is opened again, so the second half can
    // rely only on the disk.
    host::SettingsStore store(file());
    CSaveGame g = CSaveGame::LoadFromDisk(store);
    g.data.Gold = 777;
    ASSERT_TRUE(g.SaveToDisk(store));
    // Each save refreshes the total from the playing time, so the first value has to be copied
    // before the second save overwrites it.
    const double first = g.data.TotalMilliseconds;
    engine.runFrames(60);
    ASSERT_TRUE(g.SaveToDisk(store));
    EXPECT_NEAR(g.data.TotalMilliseconds - first, 1000, 1);
    EXPECT_EQ(store.getString("gamestate"), g.json);
  }
  host::SettingsStore reopened(file());
  CSaveGame g = CSaveGame::LoadFromDisk(reopened);
  EXPECT_EQ(g.loadedFrom, "main");
  EXPECT_EQ(g.data.Gold, 777);
  // The first save came before any frame had run, at about 0 ms, and the second 60 frames later.
  // The reloaded time is therefore about 1000.
  EXPECT_NEAR(g.mPlayingTime, 1000, 1);
}

TEST_F(StoreTest, ShortArraysStayShortThroughLoadAndSave) {
  host::SettingsStore store(file());
  // 20 entries, where a new record has 33. Neither loading nor saving may pad them.
  store.setString("gamestate", R"({"haveSkin":[true,false,true,false,false,false,false,false,)"
                               R"(false,false,false,false,false,false,false,false,false,false,)"
                               R"(false,true]})");
  CSaveGame g = CSaveGame::LoadFromDisk(store);
  ASSERT_EQ(g.data.haveSkin.size(), 20u);
  ASSERT_TRUE(g.SaveToDisk(store));
  EXPECT_EQ(SaveData::fromJsonText(store.getString("gamestate"))->haveSkin.size(), 20u);
}

TEST_F(StoreTest, UnreadableRecordIsKeptAsideAndTheBackupLoaded) {
  {
    host::SettingsStore store(file());
    CSaveGame g = CSaveGame::LoadFromDisk(store);
    g.data.Gold = 1111;
    ASSERT_TRUE(g.SaveToDisk(store));
    g.data.Gold = 2222;
    // A save also refreshes the backup, so both copies hold 2222 here. Only the main copy is then
    // overwritten, which is why 2222 and not 1111 comes back.
    ASSERT_TRUE(g.SaveToDisk(store));
    // The main copy goes bad (say, an interrupted cloud restore wrote garbage).
    store.setString("gamestate", "{\"Gold\":");
    // setString alone changes only the store in memory; this call puts the bad text on disk for
    // the next store to find.
    ASSERT_TRUE(store.save());
  }
  host::SettingsStore store(file());
  CSaveGame g = CSaveGame::LoadFromDisk(store);
  EXPECT_EQ(g.loadedFrom, "backup");
  EXPECT_EQ(g.data.Gold, 2222);  // the last good save
  // Stops the test here if no key was reported, since the checks below look the kept text up by
  // it.
  ASSERT_FALSE(g.keptAsideKey.empty());
  EXPECT_EQ(g.keptAsideKey.rfind("gamestate.unreadable-", 0), 0u);
  EXPECT_EQ(store.getString(g.keptAsideKey), "{\"Gold\":");
  // Already on disk before any save of the record.
  host::SettingsStore onDisk(file());
  EXPECT_EQ(onDisk.getString(g.keptAsideKey), "{\"Gold\":");

  // Saving replaces the bad main copy; the kept copy stays.
  g.data.Gold = 3333;
  // This save writes the main copy and the backup together, so both read 3333 afterwards, while
  // the unreadable text stays under its own key.
  ASSERT_TRUE(g.SaveToDisk(store));
  EXPECT_EQ(SaveData::fromJsonText(store.getString("gamestate"))->Gold, 3333);
  EXPECT_EQ(SaveData::fromJsonText(store.getString("gamestate.backup"))->Gold, 3333);
  EXPECT_EQ(store.getString(g.keptAsideKey), "{\"Gold\":");
}

// Both loads use the same store object, so the bad texts need no save in between. If the key
// depended on the second alone, the second load would overwrite "bad one".
TEST_F(StoreTest, EachUnreadableLoadKeepsItsOwnCopy) {
  host::SettingsStore store(file());
  store.setString("gamestate", "bad one");
  CSaveGame a = CSaveGame::LoadFromDisk(store);
  store.setString("gamestate", "bad two");
  CSaveGame b = CSaveGame::LoadFromDisk(store);  // same second: a distinct key
  EXPECT_NE(a.keptAsideKey, b.keptAsideKey);
  EXPECT_EQ(store.getString(a.keptAsideKey), "bad one");
  EXPECT_EQ(store.getString(b.keptAsideKey), "bad two");
  // An unreadable main copy must not become the backup, so the second load also ends with a new
  // record.
  EXPECT_EQ(b.loadedFrom, "new");  // no backup yet
  EXPECT_EQ(b.data, SaveData());
}

TEST_F(StoreTest, MissingMainCopyFallsBackToTheBackup) {
  host::SettingsStore store(file());
  SaveData d;
  d.Gold = 4242;
  // Only the backup key is set. A missing main copy has to lead to the backup just as an
  // unreadable one does, and not straight to a new record.
  store.setString("gamestate.backup", d.toJsonText());
  CSaveGame g = CSaveGame::LoadFromDisk(store);
  EXPECT_EQ(g.loadedFrom, "backup");
  EXPECT_EQ(g.data.Gold, 4242);
}

}  // namespace
