// The bridge's receive side: the text entry points and their parse failures, the typed
// handlers' effects on the game state, gamestart, and where each send ends up (plugin,
// service router, in-game advertising, analytics).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "app/boot.h"
#include "bridge/adapter.h"
#include "core/def.h"
#include "core/game_manager.h"
#include "host/engine.h"
#include "profile/player_info.h"
#include "ui/ui_manager.h"
#include "ui/ui_screen.h"

namespace {

namespace fs = std::filesystem;
using namespace skyputt;
using Bytes = std::vector<std::uint8_t>;

// Takes the platform plugin's place and writes each send down as one string: the code alone for a
// bare send, otherwise the code followed by " i" and the number, " s" and the text, or " b" and
// each byte after a comma. Code 40 with 7 becomes "40 i7", so a single list comparison checks
// code, payload form and order together.
struct FakePlugin : PlatformPlugin {
  std::vector<std::string> calls;
  std::string country = "kr";
  // Makes GetNationalCode throw, to show how the adapter answers when the plugin itself fails.
  bool fail = false;
  void send(int c) override { calls.push_back(std::to_string(c)); }
  void send(int c, int d) override {
    calls.push_back(std::to_string(c) + " i" + std::to_string(d));
  }
  void send(int c, const std::string& d) override { calls.push_back(std::to_string(c) + " s" + d); }
  void send(int c, const Bytes& d) override {
    std::string s = std::to_string(c) + " b";
    for (auto b : d) s += "," + std::to_string(b);
    calls.push_back(s);
  }
  std::string GetNationalCode() override {
    if (fail) throw std::runtime_error("gone");
    return country;
  }
  // The empty answer is what brings out the adapter's own "en" in PluginQueriesFallBack.
  std::string GetLanguageCode() override { return ""; }
  std::string getVersionName() override { return "2.0.1"; }
};

class ReceiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep this folder apart from those of other tests and
    // parallel runs. It is removed before use because an aborted run can leave one behind.
    dir = fs::temp_directory_path() /
          ("skyputt-receive-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    host::EngineConfig c;
    c.dataDir = dir;
    c.resourcesDir = SKYPUTT_RESOURCES;
    engine = std::make_unique<host::Engine>(c);
    boot(*engine);
    // The instances are fetched only after boot has run, and again for each test, because every
    // test builds its own engine.
    a = Adapter::Instance();
    gm = GameManager::Instance();
    p = PlayerInfo::Instance();
    plugin = std::make_shared<FakePlugin>();
    a->manager().setPlugin(plugin);
    // Records the route and the code but not the payload, for example "gpgs 28". The lambda
    // captures the fixture, so it must not be called once the test object is gone.
    a->manager().setServiceRouter([this](const BridgeRequest& r) {
      routed.push_back(r.route + " " + std::to_string(r.code));
    });
  }
  void TearDown() override {
    // The engine is destroyed here, while its data folder still exists. Left to the member
    // destructors it would go only after the folder had been removed.
    engine.reset();
    fs::remove_all(dir);
  }
  // Gives an empty string when no popup is open, so a comparison with an expected name fails
  // instead of following a null pointer.
  std::string topPopupName() const {
    UIScreen* s = UIManager::Instance()->topPopup();
    return s ? s->gameObject().name() : "";
  }
  fs::path dir;
  std::unique_ptr<host::Engine> engine;
  Adapter* a = nullptr;
  GameManager* gm = nullptr;
  PlayerInfo* p = nullptr;
  std::shared_ptr<FakePlugin> plugin;
  std::vector<std::string> routed;
};

// Mixes messages for all destinations and then compares each destination's whole list, so a
// message that lands in the wrong place, or in two places, shows up as a missing or extra entry.
TEST_F(ReceiveTest, SendsReachThePluginTheServicesOrStayInTheGame) {
  std::vector<std::string> adCalls;
  a->setAdHandlers({[&](bool v) { adCalls.push_back(v ? "banner on" : "banner off"); },
                    [&](bool v) { adCalls.push_back(v ? "middle on" : "middle off"); },
                    [&] { adCalls.push_back("inter"); }, [&] { adCalls.push_back("reward"); }});
  std::vector<std::string> screens;
  a->setAnalytics([&](const std::string& s) { screens.push_back(s); });

  a->send(MESSAGE::SHOW_ADMOB_BANNER);
  // A bare number is routed like the enum value: 57 arrives at the banner handler as "banner off".
  a->send(57);
  a->send(MESSAGE::SHOW_ADMOB_MIDDLE);
  a->send(MESSAGE::HIDE_ADMOB_MIDDLE);
  a->send(MESSAGE::SHOW_ADMOB_INTER);
  a->send(MESSAGE::SHOW_ADMOB_REWARD);
  // With a text attached, the banner code is no longer an advertising call. The plugin gets "56
  // sx" and the banner handler is not called a second time.
  a->send(MESSAGE::SHOW_ADMOB_BANNER, "x");
  a->send(MESSAGE::ANALYTICS_SCREEN, "MAIN");
  // The same text under code 52 goes to the plugin as "52 sMAIN", while the analytics list holds
  // MAIN only once.
  a->send(52, "MAIN");
  a->send(69);
  // Large and negative codes are handed to the plugin unchanged rather than rejected.
  a->send(1000);
  a->send(-1);
  a->send(MESSAGE::REWARD, 7);
  a->send(MESSAGE::DATA, Bytes{1, 2});
  a->send(MESSAGE::SIGNOUT);
  a->send(MESSAGE::DATA, 5);  // dropped: the room takes no integers
  a->send(MESSAGE::GAMECLEAR);
  EXPECT_EQ(adCalls, (std::vector<std::string>{"banner on", "banner off", "middle on", "middle off",
                                               "inter", "reward"}));
  EXPECT_EQ(screens, (std::vector<std::string>{"MAIN"}));
  EXPECT_EQ(plugin->calls,
            (std::vector<std::string>{"56 sx", "52 sMAIN", "69", "1000", "-1", "40 i7"}));
  // Four sends were meant for the services but three arrive: DATA with bytes gives 3, SIGNOUT 28
  // and GAMECLEAR 6. DATA with an integer shows up neither here nor in the plugin's list.
  EXPECT_EQ(routed, (std::vector<std::string>{"gpgs_multi 3", "gpgs 28", "gpgs_multi 6"}));
}

TEST_F(ReceiveTest, PluginQueriesFallBack) {
  EXPECT_EQ(a->getNationalCode(), "kr");
  EXPECT_EQ(a->getLanguageCode(), "en");  // the plugin answered empty
  EXPECT_EQ(a->getVersionName(), "2.0.1");
  plugin->fail = true;
  // The plugin's exception stops inside the adapter, and the caller gets "none" as an ordinary
  // answer.
  EXPECT_EQ(a->getNationalCode(), "none");
}

TEST_F(ReceiveTest, TextThatDoesNotParseAppliesNothing) {
  gm->multiData.clear();
  gm->isReadyForStart = false;
  // Code 40 is a reward that would raise the gold, so the value from before the loop shows whether
  // a text such as "40|5|6" granted something after all.
  const int gold = p->gold();
  struct Case {
    // The exact member type lets one table drive all four entry points, and it picks the text
    // overload where a name such as receive has several.
    bool (Adapter::*entry)(const std::string&);
    const char* text;
  } cases[] = {
      {&Adapter::receive, ""},
      {&Adapter::receive, "2x"},
      {&Adapter::receive, " 2"},
      {&Adapter::receive, "99999999999"},
      {&Adapter::receiveInt, "40"},
      {&Adapter::receiveInt, "40|"},
      {&Adapter::receiveInt, "40|5|6"},
      {&Adapter::receiveInt, "x|5"},
      {&Adapter::receiveString, "64"},
      {&Adapter::receiveString, "a|b"},
      {&Adapter::receiveByteArray, "3|256"},
      {&Adapter::receiveByteArray, "3|1|-1"},
      {&Adapter::receiveByteArray, "3|"},
      {&Adapter::receiveByteArray, "3|1|x"},
      {&Adapter::receiveByteArray, "|1"},
  };
  // Called through a local reference: GCC 12 with -fsanitize=vptr miscompiles `(a->*pmf)(...)`
  // when `a` is a member of the fixture (the fixture's base pointer is computed only on the
  // virtual-function path and then used on both), which crashed this test under the sanitizers.
  Adapter& adapter = *a;
  // The rows fail for different reasons: 99999999999 does not fit a 32-bit integer, 256 and -1 lie
  // outside a byte, and "3|" announces a byte but gives none, unlike the bare "3", which is
  // accepted as an empty payload.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_FALSE((adapter.*c.entry)(c.text));
  }
  EXPECT_TRUE(gm->multiData.empty());
  EXPECT_FALSE(gm->isReadyForStart);
  EXPECT_EQ(p->gold(), gold);
  EXPECT_TRUE(plugin->calls.empty());
}

TEST_F(ReceiveTest, TextEntryPointsDeliverTheirPayloads) {
  gm->multiData.clear();
  // A code without a separator is a valid empty array and is still queued, which is why two calls
  // give two entries.
  EXPECT_TRUE(a->receiveByteArray("3"));
  EXPECT_TRUE(a->receiveByteArray("3|0|255|7"));
  ASSERT_EQ(gm->multiData.size(), 2u);
  EXPECT_TRUE(gm->multiData[0].empty());
  EXPECT_EQ(gm->multiData[1], (Bytes{0, 255, 7}));

  // Only the first separator ends the code, so a text may contain more of them. receiveInt is
  // stricter and refuses "40|5|6".
  EXPECT_TRUE(a->receiveString("54|Ann|Lee"));
  EXPECT_EQ(gm->enemyName, "Ann|Lee");
  // Nothing after the separator is a valid empty text here, whereas receiveByteArray refuses "3|".
  EXPECT_TRUE(a->receiveString("55|"));
  EXPECT_EQ(gm->myName, "");
  EXPECT_TRUE(a->receiveString("64|hello|world"));
  EXPECT_EQ(plugin->calls, (std::vector<std::string>{"64 shello|world"}));

  // A value other than 0 is needed here, or the check after code 1 would pass without any reset.
  gm->pingDelayTime = 9;
  EXPECT_TRUE(a->receive("1"));
  EXPECT_EQ(gm->pingDelayTime, 0);
  EXPECT_TRUE(a->receiveInt("1|12"));  // seconds since the last room message: ignored
  EXPECT_EQ(gm->pingDelayTime, 0);
}

TEST_F(ReceiveTest, RewardGrantsGoldAndAlwaysShowsThePopup) {
  p->gold(100);
  EXPECT_TRUE(a->receiveInt("40|0"));
  EXPECT_EQ(p->gold(), 100);
  EXPECT_EQ(gm->_rewardGold, 0);
  EXPECT_EQ(topPopupName(), Def::POPUP_REWARD);
  // A negative amount is kept in _rewardGold as it came but takes nothing away: the gold stays at
  // 100.
  EXPECT_TRUE(a->receiveInt("40|-5"));
  EXPECT_EQ(p->gold(), 100);
  EXPECT_EQ(gm->_rewardGold, -5);
  EXPECT_TRUE(a->receiveInt("40|25"));
  EXPECT_EQ(p->gold(), 125);
  // This message carries no amount. The handler adds 30, which takes the gold from 125 to 155.
  a->receive(MESSAGE::ADMOB_REWARD_RECEIVE);
  EXPECT_EQ(p->gold(), 155);
}

TEST_F(ReceiveTest, TypedEventsSetTheGameState) {
  gm->multiData.clear();
  a->receive(MESSAGE::GAMECLEAR);
  a->receive(MESSAGE::ENEMY_LEFT);
  a->receive(MESSAGE::ENEMY_MISSING);
  a->receive(MESSAGE::GIVEUP);  // reported by the room but ignored here
  // Each of the first three events is queued as a single byte holding its own code, in the same
  // list that receives the room's byte arrays. GIVEUP adds no fourth entry.
  ASSERT_EQ(gm->multiData.size(), 3u);
  EXPECT_EQ(gm->multiData[0], Bytes{6});
  EXPECT_EQ(gm->multiData[1], Bytes{20});
  EXPECT_EQ(gm->multiData[2], Bytes{43});

  // The source has to be in place before SIGNIN, whose handler copies the name into myName.
  a->setDisplayNameSource([] { return std::string("Mina"); });
  a->receive(MESSAGE::SIGNIN);
  EXPECT_TRUE(gm->isSignin);
  EXPECT_EQ(gm->myName, "Mina");
  a->receive(MESSAGE::SIGNOUT);
  EXPECT_FALSE(gm->isSignin);
  a->receive(MESSAGE::ADMOB_REWARD_READY);
  EXPECT_TRUE(gm->isRewardAdReady);
  a->receive(MESSAGE::TOUCH_RESTORE);
  EXPECT_TRUE(gm->isNeedTouchRestore);

  // The flags are the state expected after the row. The rows run in order on one game state, so
  // WAIT_RESPONSE expects a connection because CONNECTED came just before it; reordering the rows
  // changes the expected values.
  struct Toast {
    const char* text;
    bool connected;
    bool giveUp;
  } toasts[] = {{"CONNECTED", true, false},          {"USER_CANCEL", false, false},
                {"CONNECTED", true, false},          {"WAIT_RESPONSE", true, false},
                {"DISCONNECTED", false, false},      {"CONNECTED", true, false},
                {"ROOM_CONNECT_FAIL", false, false}, {"ENEMY_LEFT_ROOM", false, true}};
  for (const auto& t : toasts) {
    SCOPED_TRACE(t.text);
    a->receiveString(64, t.text);
    EXPECT_EQ(gm->isMultiConnected, t.connected);
    EXPECT_EQ(gm->enemyGiveUp, t.giveUp);
  }
  // These texts are consumed by the game, while other text under the same code 64, such as
  // "hello|world", is passed on to the plugin.
  EXPECT_TRUE(plugin->calls.empty());

  a->receiveByteArray(5, {});
  EXPECT_TRUE(gm->enemyWantRematch);
  // The matching popup belongs to the menus; a plain stand-in template shows that it opens.
  if (!UIManager::Instance()->find(Def::POPUP_MultiPlay))
    UIManager::registerTemplate<UIScreen>(engine->resources(), Def::POPUP_MultiPlay, true);
  a->receive(MESSAGE::SIGNIN_SUCCESS_MULTI);
  EXPECT_EQ(topPopupName(), Def::POPUP_MultiPlay);
}

TEST_F(ReceiveTest, ComputerMatchLeavesTheRoomAndDrawsCourseOneToNineteen) {
  // Guards the upper end of the range. If the 19 courses are equally likely, 400 draws miss course
  // 19 with a chance of about 4 in 10 billion.
  bool saw19 = false;
  for (int k = 0; k < 400; ++k) {
    routed.clear();
    a->receive(MESSAGE::AI_MATCHING);
    ASSERT_GE(gm->multiStage, 1);
    ASSERT_LE(gm->multiStage, 19);
    saw19 = saw19 || gm->multiStage == 19;
    // The list is emptied at the start of each round, so this demands exactly one message 51 per
    // match.
    ASSERT_EQ(routed, (std::vector<std::string>{"gpgs_multi 51"}));
  }
  EXPECT_TRUE(saw19);
  EXPECT_TRUE(gm->isComputer);
  EXPECT_EQ(gm->gameMode, GameManager::GameModeType::MULTI);
  EXPECT_FALSE(gm->enemyName.empty());
}

// Writes a record as its character codes, each after a comma: "3|kr|7" becomes
// ",51,124,107,114,124,55". The record's own separators turn into 124, which leaves the plain "|"
// free to divide the pieces of the gamestart text.
std::string recordPiece(const std::string& record) {
  std::string s;
  // The unsigned type keeps bytes above 127 positive where char is signed; otherwise they would be
  // written as negative numbers.
  for (unsigned char ch : record) s += "," + std::to_string(ch);
  return s;
}

TEST_F(ReceiveTest, GamestartPlaysTheCourseOfTheSideThatGoesFirst) {
  const std::string mine = recordPiece("3|kr|7"), theirs = recordPiece("5|jp|12");
  // The leading 1 makes this side the host, so the course is 7 from its own record, while the skin
  // 5 and the country come from the opponent's.
  EXPECT_TRUE(a->gamestart("1|" + mine + "|" + theirs));
  EXPECT_TRUE(gm->host);
  EXPECT_EQ(gm->multiStage, 7);
  EXPECT_EQ(gm->enemySkinIndex, 5);
  EXPECT_EQ(gm->enemyCountry, "jp");
  EXPECT_FALSE(gm->isComputer);
  EXPECT_TRUE(gm->multiMatchComplete);
  EXPECT_EQ(gm->gameMode, GameManager::GameModeType::MULTI);

  gm->multiMatchComplete = false;
  // With -1 the opponent goes first and its course, 12, is played.
  EXPECT_TRUE(a->gamestart("-1||" + mine + "|" + theirs + "|"));  // empty pieces dropped
  EXPECT_FALSE(gm->host);
  EXPECT_EQ(gm->multiStage, 12);
}

TEST_F(ReceiveTest, GamestartAppliesFieldsInOrderUpToTheFailingOne) {
  // These starting values differ from what the records below would set, so a field that was left
  // alone can be told from one that was written.
  gm->host = false;
  gm->multiStage = 4;
  gm->enemySkinIndex = 2;
  gm->multiMatchComplete = false;
  const std::string mine = recordPiece("3|kr|7");
  // A byte over 255: nothing applied.
  EXPECT_FALSE(a->gamestart("1|" + mine + "|,300"));
  // The bad byte is in the last piece, yet the valid leading 1 has not been applied: both pieces
  // are decoded before the first field is set.
  EXPECT_FALSE(gm->host);
  // The opponent's skin is not a number: the side and course are already set, nothing after.
  EXPECT_FALSE(a->gamestart("1|" + mine + "|" + recordPiece("x|jp|12")));
  EXPECT_TRUE(gm->host);
  EXPECT_EQ(gm->multiStage, 7);
  EXPECT_EQ(gm->enemySkinIndex, 2);
  EXPECT_FALSE(gm->multiMatchComplete);
  EXPECT_FALSE(a->gamestart("x|" + mine + "|" + mine));
  EXPECT_FALSE(a->gamestart("1|" + mine));

  // Doubled commas are skipped. 51 is "3", 124 the separator, 107 and 114 "kr", and 55 "7".
  auto fields = Adapter::gamDataGetString(",,51,,124,107,114,124,,55");
  ASSERT_TRUE(fields);
  EXPECT_EQ(*fields, (std::vector<std::string>{"3", "kr", "7"}));
}

TEST_F(ReceiveTest, CloudRecordReplacesTheProfileUnlessEmptyOrUnreadable) {
  p->gold(100);
  // Code 30 carries a whole profile as JSON. The gold of 100 is the marker that would be lost if
  // an empty or broken record replaced the profile.
  a->receiveString(30, "");
  EXPECT_EQ(p->gold(), 100);
  a->receiveString(30, "{not json");
  EXPECT_EQ(p->gold(), 100);
  a->receiveString(30, p->json());  // the same record back: applied without harm
  EXPECT_EQ(p->gold(), 100);
}

}  // namespace
