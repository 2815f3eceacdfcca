// The global game state: language and country caches, flag and digit pictures, the achievement
// check walk, leaderboard uploads, the match reset and the match record.
#include "core/game_manager.h"

#include <gtest/gtest.h>

#include <set>

#include "bridge/adapter.h"
#include "core/def.h"
#include "host/engine.h"
#include "host/ui/sprite.h"

namespace {

using skyputt::Adapter;
using skyputt::Def;
using skyputt::GameManager;
using skyputt::MESSAGE;

// Works with an engine, the service configuration and the bridge linked to the game manager,
// without the full boot. Tests set state on gm and then read the requests that the bridge has
// recorded.
class GameManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::Resources res;
    res.setRoot(SKYPUTT_RESOURCES);
    // The achievement and leaderboard tests compare requests with the identifiers in Def, so these
    // must be loaded before anything is sent.
    ASSERT_EQ(Def::loadServiceConfig(res), "");
    Adapter::linkGameManager();
    gm = GameManager::Instance();
    bridge = Adapter::Instance();
  }
  // Copies the recorded requests into a vector, which stays valid after clearRequests.
  std::vector<Adapter::Request> sent() const {
    return {bridge->requests().begin(), bridge->requests().end()};
  }
  host::Engine engine;
  GameManager* gm = nullptr;
  Adapter* bridge = nullptr;
};

// Codes are matched exactly, capitals included. "KO", "pt-BR" and "zh" are not known codes, so
// they select column 1 like "en" but still read back as written. Only the empty text is replaced,
// by "en".
TEST_F(GameManagerTest, LanguageWriteSelectsTheTextColumnExactly) {
  struct Case {
    const char* written;
    const char* reads;
    int language;
  } cases[] = {
      {"", "en", 1},    {"en", "en", 1},  {"pt-BR", "pt-BR", 1}, {"KO", "KO", 1},
      {"ko", "ko", 0},  {"ja", "ja", 2},  {"zhs", "zhs", 3},     {"zht", "zht", 4},
      {"de", "de", 5},  {"it", "it", 6},  {"es", "es", 7},       {"fr", "fr", 8},
      {"id", "id", 9},  {"pt", "pt", 10}, {"vi", "vi", 11},      {"tr", "tr", 12},
      {"th", "th", 13}, {"ru", "ru", 14}, {"hi", "hi", 15},      {"zh", "zh", 1},
  };
  std::vector<int> heard;
  GameManager::setLanguageListener([&](int l) { heard.push_back(l); });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    gm->myLanguage(c.written);
    EXPECT_EQ(gm->myLanguage(), c.reads);
    EXPECT_EQ(gm->selectedLanguage(), c.language);
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.back(), c.language);
    EXPECT_EQ(gm->isKorLan(), std::string(c.reads) == "ko");
  }
  // One call per write, even when the column does not change: the first four rows all select 1 and
  // are all reported.
  EXPECT_EQ(heard.size(), std::size(cases));
  // The listener is static and holds a reference to the local list, so it has to be removed before
  // the list goes out of scope.
  GameManager::setLanguageListener(nullptr);
}

TEST_F(GameManagerTest, LanguageIsFetchedFromTheBridgeOnFirstReadOnly) {
  int asked = 0;
  // The second of the three queries answers for the language. The counter shows that the second
  // read comes from the cache and does not ask again.
  bridge->setPlatformQueries({{},
                              [&] {
                                ++asked;
                                return std::string("ja");
                              },
                              {}});
  EXPECT_EQ(gm->myLanguage(), "ja");
  EXPECT_EQ(gm->selectedLanguage(), 2);
  EXPECT_EQ(gm->myLanguage(), "ja");
  EXPECT_EQ(asked, 1);
}

// The cut happens on reading: "KOR" reads as "ko" while the cache keeps "KOR". The whole word
// "none" is exempt in either case, but "nonex" is cut to "no", and a single letter is returned as
// it is.
TEST_F(GameManagerTest, NationalCodeIsCutToTwoLowerCaseCharactersButCachedWhole) {
  struct Case {
    const char* cached;
    const char* reads;
  } cases[] = {{"KOR", "ko"},   {"kr", "kr"}, {"none", "none"}, {"USA", "us"}, {"k", "k"},
               {"nonex", "no"}, {"DE", "de"}, {"NONE", "none"}, {"Jp", "jp"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cached);
    gm->setCachedNational(c.cached);
    EXPECT_EQ(gm->myNational(), c.reads);
    EXPECT_EQ(gm->cachedNational(), c.cached);
  }
}

TEST_F(GameManagerTest, NationalCodeFallsBackToNoneWithoutAPlatformAnswer) {
  bridge->setPlatformQueries({[] { return std::string(); }, {}, {}});
  EXPECT_EQ(gm->myNational(), "none");
  EXPECT_EQ(gm->cachedNational(), "none");
  // The fallback "none" was cached like a real answer, so the cache has to be emptied before the
  // platform is asked again.
  gm->setCachedNational("");
  bridge->setPlatformQueries({[] { return std::string("JPN"); }, {}, {}});
  EXPECT_EQ(gm->myNational(), "jp");
  EXPECT_EQ(gm->cachedNational(), "JPN");
}

// A 2 x 1 PNG.
const unsigned char kPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
    0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x7b,
    0x40, 0xe8, 0xdd, 0x00, 0x00, 0x00, 0x0f, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8,
    0xcf, 0xc0, 0xc0, 0xf0, 0x9f, 0x01, 0x00, 0x07, 0xff, 0x01, 0xff, 0x01, 0x7f, 0x89, 0xa7,
    0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

TEST(GameManagerFlagsTest, FlagsComeFromTheFlagFolderInEitherCaseWithNoneAsFallback) {
  host::Engine engine;
  const host::Resources::Bytes png(kPng, kPng + sizeof kPng);
  for (const char* name : {"flag/KR", "flag/none", "flag/US", "other/FR"})
    engine.resources().addMemory(name, png);
  engine.resources().addMemory("flag/XX", std::string("not a picture"));
  // The pictures are registered before the game manager is fetched, because its flag lists are
  // expected to be complete straight away.
  GameManager* gm = GameManager::Instance();
  // Names are stored in small letters with "none" moved to the end, although it was added second.
  // "other/FR" is outside the folder and "flag/XX" cannot be decoded, so neither is listed.
  EXPECT_EQ(gm->_countryNames, (std::vector<std::string>{"kr", "us", "none"}));
  ASSERT_EQ(gm->_sprFlags.size(), 3u);
  ASSERT_TRUE(gm->getContrySprite("US"));
  EXPECT_EQ(gm->getContrySprite("US")->name, "flag/US");
  EXPECT_EQ(gm->getContrySprite("US")->size, host::Vec2(2, 1));
  EXPECT_NE(gm->getContrySprite("US")->texture, 0u);
  EXPECT_EQ(gm->getContrySprite("FR")->name, "flag/none");
  EXPECT_EQ(gm->getContrySprite("XX")->name, "flag/none");  // not a picture: not a flag
  EXPECT_EQ(gm->getContrySprite("")->name, "flag/none");
  // A code in capitals, in small letters or mixed finds the same picture.
  for (const char* code : {"KR", "kr", "Kr"}) {
    SCOPED_TRACE(code);
    // Compares pointers: the lookup must return the registry's own sprite, not a second copy of
    // the picture.
    EXPECT_EQ(host::ui::SpriteRegistry::of(engine).find("flag/KR"), gm->getContrySprite(code));
  }
  EXPECT_EQ(gm->getContrySprite("us")->name, "flag/US");
  // A computer opponent's flag is one of four countries, picked without a random draw; of them
  // only "us" is here.
  for (int pick : {0, 4, -4, 400}) EXPECT_EQ(gm->computerFlagIndex(pick), 1) << pick;
  // The pick counts by its remainder after division by four. 0, 4, -4 and 400 all leave 0, which
  // stands for "us" at index 1 of the list; the other remainders name countries without a picture
  // here and give -1.
  for (int pick : {1, 2, 3, -1}) EXPECT_EQ(gm->computerFlagIndex(pick), -1) << pick;

  // Pictures and names are parallel lists, so both must lose their last entry. Without "none"
  // there is no fallback left and an unknown country gives null.
  gm->_sprFlags.pop_back();  // "none" gone
  gm->_countryNames.pop_back();
  EXPECT_EQ(gm->getContrySprite("FR"), nullptr);
  EXPECT_EQ(engine.time().targetFrameRate, 60);
}

TEST_F(GameManagerTest, DigitPicturesOnlyInsideTheList) {
  for (int d = 0; d < 10; ++d)
    gm->_numSprite.push_back(
        std::make_shared<host::ui::Sprite>(host::ui::Sprite{std::to_string(d)}));
  EXPECT_EQ(gm->getNumberSprite(0)->name, "0");
  EXPECT_EQ(gm->getNumberSprite(9)->name, "9");
  EXPECT_EQ(gm->getNumberSprite(10), nullptr);
  EXPECT_EQ(gm->getNumberSprite(-1), nullptr);
  // The limit is the length of the list, not the ten digits: with three pictures left, digit 3 has
  // none.
  gm->_numSprite.resize(3);
  EXPECT_EQ(gm->getNumberSprite(3), nullptr);
}

// A profile stand-in: counters, flags (extending on write like the real one) and saves.
class FakeProgress : public skyputt::ProgressAccess {
 public:
  int clear = 0, multi = 0, win = 0, bonus = 0, oneShot = 0;
  // One flag per achievement slot, indexes 0 to 18.
  std::vector<bool> flags = std::vector<bool>(19, false);
  int saves = 0;
  int clearLevel() const override { return clear; }
  int multiPlayCount() const override { return multi; }
  int winCount() const override { return win; }
  int bonusPlayCount() const override { return bonus; }
  int oneShotCount() const override { return oneShot; }
  // An index outside the list reads as locked, which lets the check walk all slots of a record
  // that stores fewer.
  bool unlockFlag(int i) const override {
    return i >= 0 && i < static_cast<int>(flags.size()) && flags[i];
  }
  void setUnlockFlag(int i, bool v) override {
    // Grows the list just far enough to hold the index; the slots added in between start locked.
    if (i >= static_cast<int>(flags.size())) flags.resize(i + 1, false);
    flags[i] = v;
  }
  void SaveProgress() override { ++saves; }
};

struct Msg {
  MESSAGE code;
  std::string id;
  int steps;  // -1 for an unlock
  bool operator==(const Msg&) const = default;
};

// Reduces the recorded requests to what the tests compare and checks the payload form on the way:
// an unlock carries only the identifier, a step the identifier and a count. Any other code fails
// the test, but the walk goes on, so the remaining messages are still collected.
std::vector<Msg> achievementMessages(const std::vector<Adapter::Request>& reqs) {
  std::vector<Msg> out;
  for (const auto& r : reqs) {
    if (r.code == static_cast<int>(MESSAGE::ACHI_UNLOCK)) {
      EXPECT_EQ(r.form, Adapter::Form::String);
      out.push_back({MESSAGE::ACHI_UNLOCK, r.strData, -1});
    } else if (r.code == static_cast<int>(MESSAGE::ACHI_STEP)) {
      EXPECT_EQ(r.form, Adapter::Form::StringInt);
      out.push_back({MESSAGE::ACHI_STEP, r.strData, r.intData});
    } else {
      ADD_FAILURE() << "unexpected code " << r.code;
    }
  }
  return out;
}

TEST_F(GameManagerTest, AchievementCheckDoesNothingWhenSignedOut) {
  FakeProgress p;
  // Both counters are far beyond their limits, so only the signed-out state can hold the messages
  // back.
  p.clear = 500;
  p.oneShot = 500;
  gm->setProgress(&p);
  gm->isSignin = false;
  EXPECT_FALSE(gm->checkUnlockAchievement());
  EXPECT_TRUE(bridge->requests().empty());
  EXPECT_EQ(p.saves, 0);
  EXPECT_EQ(p.flags, std::vector<bool>(19, false));
}

TEST_F(GameManagerTest, FirstCheckUnlocksReportsStepsAndSaves) {
  FakeProgress p;
  p.clear = 1;
  gm->setProgress(&p);
  gm->isSignin = true;
  EXPECT_TRUE(gm->checkUnlockAchievement());
  const std::vector<Msg> expected = {
      {MESSAGE::ACHI_UNLOCK, Def::ACHI_STAGE_CLEAR1, -1},
      {MESSAGE::ACHI_STEP, Def::ACHI_STAGE_CLEAR400, 1},
      {MESSAGE::ACHI_STEP, Def::ACHI_MULTI_WIN100, 0},
      {MESSAGE::ACHI_STEP, Def::ACHI_HOLEINWON_PLAY100, 0},
  };
  // One cleared stage unlocks slot 0. The incremental slots 6, 11 and 15 report their counters as
  // well, even when the count is 0.
  EXPECT_EQ(achievementMessages(sent()), expected);
  EXPECT_EQ(p.saves, 1);
  std::vector<bool> flags(19, false);
  flags[0] = true;
  EXPECT_EQ(p.flags, flags);

  // The incremental slots keep reporting (and saving) on every later check.
  bridge->clearRequests();
  EXPECT_TRUE(gm->checkUnlockAchievement());
  // Slot 0 is flagged by now and stays quiet, which leaves the three step messages.
  EXPECT_EQ(achievementMessages(sent()).size(), 3u);
  EXPECT_EQ(p.saves, 2);
}

TEST_F(GameManagerTest, IncrementalSlotPastItsLimitIsFlaggedSilently) {
  FakeProgress p;
  // 401 and 101 are one past the limits of slots 6 and 11. Those two are flagged without a
  // message, while slot 15, exactly at 100, is still reported and stays open.
  p.clear = 401;
  p.win = 101;
  p.bonus = 100;  // still at the limit: reported
  // The stage slots before slot 6 are already flagged, which keeps their unlock messages out of
  // the expected list.
  for (int i : {0, 1, 2, 3, 4, 5}) p.flags[i] = true;
  gm->setProgress(&p);
  gm->isSignin = true;
  EXPECT_TRUE(gm->checkUnlockAchievement());
  EXPECT_TRUE(p.flags[6]);
  EXPECT_TRUE(p.flags[11]);
  EXPECT_FALSE(p.flags[15]);
  // Unlocks the win slots 8-10 (win 101) and 12-14 (bonus 100), steps only slot 15.
  const std::vector<Msg> expected = {
      {MESSAGE::ACHI_UNLOCK, Def::ACHI_MULTI_WIN5, -1},
      {MESSAGE::ACHI_UNLOCK, Def::ACHI_MULTI_WIN10, -1},
      {MESSAGE::ACHI_UNLOCK, Def::ACHI_MULTI_WIN50, -1},
      {MESSAGE::ACHI_UNLOCK, Def::ACHI_HOLEINWON_PLAY1, -1},
      {MESSAGE::ACHI_UNLOCK, Def::ACHI_HOLEINWON_PLAY10, -1},
      {MESSAGE::ACHI_UNLOCK, Def::ACHI_HOLEINWON_PLAY50, -1},
      {MESSAGE::ACHI_STEP, Def::ACHI_HOLEINWON_PLAY100, 100},
  };
  EXPECT_EQ(achievementMessages(sent()), expected);
}

TEST_F(GameManagerTest, SilentFlagsAloneDoNotCountAsAChange) {
  FakeProgress p;
  p.clear = 401;
  p.win = 101;
  p.bonus = 101;
  // Everything except the three incremental slots is flagged, so silent flagging is all that this
  // check can do. The flags change in memory, but the result is false and nothing is saved.
  p.flags.assign(19, true);
  for (int i : {6, 11, 15}) p.flags[i] = false;
  gm->setProgress(&p);
  gm->isSignin = true;
  EXPECT_FALSE(gm->checkUnlockAchievement());
  EXPECT_EQ(p.flags, std::vector<bool>(19, true));
  EXPECT_TRUE(bridge->requests().empty());
  EXPECT_EQ(p.saves, 0);
}

TEST_F(GameManagerTest, HoleInOneSlotsUnlockInOrderUpToIndex18) {
  FakeProgress p;
  // Exactly 100 is enough for the last of the three open slots, and the messages come out in slot
  // order.
  p.oneShot = 100;
  p.flags.assign(19, true);
  for (int i : {16, 17, 18}) p.flags[i] = false;
  gm->setProgress(&p);
  gm->isSignin = true;
  EXPECT_TRUE(gm->checkUnlockAchievement());
  const std::vector<Msg> expected = {
      {MESSAGE::ACHI_UNLOCK, Def::ACHI_STAGE_HOLEINWON1, -1},
      {MESSAGE::ACHI_UNLOCK, Def::ACHI_STAGE_HOLEINWON10, -1},
      {MESSAGE::ACHI_UNLOCK, Def::ACHI_STAGE_HOLEINWON100, -1},
  };
  EXPECT_EQ(achievementMessages(sent()), expected);

  // 99 one-shot holes: index 18 stays locked.
  FakeProgress q;
  q.oneShot = 99;
  q.flags.assign(19, true);
  q.flags[18] = false;
  gm->setProgress(&q);
  bridge->clearRequests();
  // Nothing else is open in this profile, so one hole short of the limit means no change to
  // report.
  EXPECT_FALSE(gm->checkUnlockAchievement());
  EXPECT_FALSE(q.flags[18]);
}

TEST_F(GameManagerTest, ShortStoredFlagsReadAsLocked) {
  FakeProgress p;
  // Slot 16 lies beyond these three flags, so the walk has to read it as locked and then extend
  // the list when it unlocks it.
  p.flags.assign(3, true);  // a record that kept only three flags
  p.oneShot = 1;
  gm->setProgress(&p);
  gm->isSignin = true;
  EXPECT_TRUE(gm->checkUnlockAchievement());
  // Seventeen entries are the fewest that contain index 16. The test stops here if there are
  // fewer, because the next line would read past the end.
  ASSERT_GE(p.flags.size(), 17u);
  EXPECT_TRUE(p.flags[16]);
}

TEST_F(GameManagerTest, LeaderboardUploadOnlyWhileSignedIn) {
  gm->isSignin = false;
  // A score sent while signed out is dropped rather than kept for later: after signing in, only
  // the second upload is recorded.
  gm->uplodeLeaderBoard(Def::LEADER_STAGE, 12);
  EXPECT_TRUE(bridge->requests().empty());
  gm->isSignin = true;
  gm->uplodeLeaderBoard(Def::LEADER_BONUS, 340);
  ASSERT_EQ(bridge->requests().size(), 1u);
  const auto& r = bridge->requests().front();
  EXPECT_EQ(r.code, static_cast<int>(MESSAGE::LEADER_UPLOAD));
  EXPECT_EQ(r.form, Adapter::Form::StringInt);
  EXPECT_EQ(r.strData, Def::LEADER_BONUS);
  EXPECT_EQ(r.intData, 340);
  EXPECT_EQ(r.route, "gpgs");
}

TEST_F(GameManagerTest, InitMultiResetsTheMatchState) {
  gm->pingDelayTime = 9;
  gm->enemyFlagIndex = 3;
  // Each field starts with the opposite of its reset value, so one that initMulti passes over is
  // noticed.
  gm->host = gm->isMultiTarget = gm->multiMatchComplete = gm->isReadyForStart = true;
  gm->enemyGiveUp = gm->iWantRematch = gm->enemyWantRematch = true;
  gm->isComputer = true;
  gm->multiData.push_back({6});
  gm->initMulti();
  EXPECT_EQ(gm->pingDelayTime, 0);
  EXPECT_EQ(gm->enemyFlagIndex, -1);
  EXPECT_FALSE(gm->host || gm->isMultiTarget || gm->multiMatchComplete || gm->isReadyForStart ||
               gm->enemyGiveUp || gm->iWantRematch || gm->enemyWantRematch);
  EXPECT_TRUE(gm->multiData.empty());
  EXPECT_TRUE(gm->isComputer);  // not part of the reset
}

// Course numbers drawn by the match record over many frames (each frame reseeds differently).
std::vector<int> drawCourses(host::Engine& engine, GameManager* gm, int frames) {
  std::vector<int> out;
  for (int i = 0; i < frames; ++i) {
    // The draw is seeded from the game time, so time must move on between draws or every round
    // would give the same course.
    engine.frame();
    const auto bytes = gm->_myData();
    const std::string text(bytes.begin(), bytes.end());
    // The course is the last field of the record: "7|ko|12" gives 12.
    const auto last = text.rfind('|');
    out.push_back(std::stoi(text.substr(last + 1)));
    // Drawing a record also sets multiStage, and the number in the record must be the same one.
    EXPECT_EQ(out.back(), gm->multiStage);
  }
  return out;
}

TEST_F(GameManagerTest, MatchRecordNamesSkinCountryAndACourseAvoidingThePreviousOne) {
  gm->myBallSkin = 7;
  gm->setCachedNational("KOR");
  // Courses start at 1, so a previous stage of 0 excludes none of them.
  gm->prevStage = 0;
  engine.frame();
  auto bytes = gm->_myData();
  const std::string text(bytes.begin(), bytes.end());
  // The country goes out in its short form, "ko", although the cache holds "KOR".
  EXPECT_EQ(text, "7|ko|" + std::to_string(gm->multiStage));  // as the flags are named

  const auto free = drawCourses(engine, gm, 400);
  std::set<int> seen(free.begin(), free.end());
  // Both ends of the range 1 to 19 must turn up, and so must 5, which shows that the next part
  // excludes a course that is otherwise drawn.
  EXPECT_EQ(*seen.begin(), 1);
  EXPECT_EQ(*seen.rbegin(), 19);
  EXPECT_EQ(seen.count(5), 1u);

  gm->prevStage = 5;
  // With equal odds, 400 draws would hit course 5 about 21 times, so its absence shows that the
  // previous course is avoided.
  for (int c : drawCourses(engine, gm, 400)) {
    EXPECT_NE(c, 5);
    EXPECT_GE(c, 1);
    EXPECT_LE(c, 19);
  }
}

TEST_F(GameManagerTest, MatchRecordDependsOnlyOnTheGameTime) {
  engine.frame();
  const auto a = gm->_myData();
  const auto b = gm->_myData();  // same frame, same seed
  // The second call repeats the first course because each call seeds the draw afresh instead of
  // continuing a sequence.
  EXPECT_EQ(a, b);
}

TEST_F(GameManagerTest, BecomingActiveClearsIsGaming) {
  gm->isGaming = true;
  // Switched off first, so that the next line is a real change to active.
  gm->gameObject().setActive(false);
  gm->gameObject().setActive(true);
  EXPECT_FALSE(gm->isGaming);
}

TEST_F(GameManagerTest, ASecondGameManagerRemovesItselfAndLeavesTheFirstAlone) {
  // The stage and the language mark the first manager's state, which a second one must not reset.
  gm->stage = 42;
  gm->myLanguage("de");
  auto* o = host::GameObject::create("LaterSceneGameManager");
  // The reference turns false once the object is destroyed, which is how the removal is seen. The
  // plain pointers must not be followed after the frame below.
  host::Ref<host::GameObject> ref(o);
  GameManager* second = o->addComponent<GameManager>();
  engine.frame();
  EXPECT_FALSE(ref);
  EXPECT_EQ(GameManager::Instance(), gm);
  EXPECT_EQ(gm->stage, 42);
  EXPECT_EQ(gm->myLanguage(), "de");
  (void)second;
}

}  // namespace
