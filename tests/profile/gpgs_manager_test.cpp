// The game-services account manager against a real server: sign-in outcomes, the cloud copy in
// both directions (longest played time wins), achievements, leaderboards and their screens.
#include "profile/gpgs_manager.h"

#include <gtest/gtest.h>

#include "host/engine.h"
#include "profile/player_info.h"
#include "server_fixture.h"

namespace {

using skyputt::GPGSBridge;
using skyputt::GPGSManager;
using skyputt::MESSAGE;
using skyputt::PlayerInfo;
namespace platform = skyputt::platform;
using platform::test::pumpUntil;
using Bytes = std::vector<std::uint8_t>;

// Runs a real server and one client for each test and records what the manager reports. The bridge
// callbacks turn each call into text in `events`, kind first, then the message code, then the text
// if there is one, so a test can compare both the order and the content of the reports.
class AccountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    client = makeClient();
    g = GPGSManager::Instance();
    // The manager gets a raw pointer while the fixture keeps ownership, so a replaced client must
    // be handed over again with setClient before the manager is used.
    g->setClient(client.get());
    // The lambda reads the field when the manager asks, so a test changes the played time just by
    // assigning localPlayed.
    g->setLocalPlayedTime([this] { return localPlayed; });
    GPGSBridge b;
    b.send = [this](MESSAGE m) { events.push_back("send:" + std::to_string(int(m))); };
    b.receive = [this](MESSAGE m) { events.push_back("receive:" + std::to_string(int(m))); };
    b.receiveString = [this](MESSAGE m, const std::string& s) {
      events.push_back("receiveString:" + std::to_string(int(m)) + ":" + s);
    };
    b.receiveStringText = [this](const std::string& s) {
      events.push_back("receiveStringText:" + s);
    };
    g->setBridge(b);
    player = PlayerInfo::Instance();
  }

  // Port 0 selects the running server. Name and data folder are the same for each client made
  // here, which lets a second client reach the same cloud copy.
  std::unique_ptr<platform::ServicesClient> makeClient(std::uint16_t port = 0) {
    platform::ClientConfig c;
    c.port = port ? port : server.port();
    c.playerName = "Mina";
    c.dataDir = dir.sub("device");
    // Kept far below the 3000 ms that waitFor allows, so a failed connection is reported before
    // the wait gives up.
    c.connectTimeoutMs = 300;
    return std::make_unique<platform::ServicesClient>(c);
  }

  // A second process on the same device: signs in and does one thing with the cloud copy.
  std::pair<platform::SavedGameMeta, std::string> readCloud() {
    // A separate client asks the server itself, so the answer doesn't depend on what the manager's
    // client holds in memory.
    auto other = makeClient();
    std::optional<bool> ok;
    other->signIn([&](bool r) { ok = r; });
    // EXPECT rather than ASSERT, because an ASSERT can only return from a void function. A timeout
    // therefore falls through to the empty pair at the end.
    EXPECT_TRUE(pumpUntil({other.get()}, [&] { return ok.has_value(); }));
    std::optional<std::pair<platform::SavedGameMeta, std::string>> out;
    other->readSavedGame("gamestate",
                         [&](platform::ServiceStatus, platform::SavedGameMeta m, Bytes d) {
                           out.emplace(m, std::string(d.begin(), d.end()));
                         });
    EXPECT_TRUE(pumpUntil({other.get()}, [&] { return out.has_value(); }));
    return out.value_or(std::pair<platform::SavedGameMeta, std::string>{});
  }
  void writeCloud(std::int64_t played, const std::string& text) {
    auto other = makeClient();
    std::optional<bool> ok, written;
    other->signIn([&](bool r) { ok = r; });
    ASSERT_TRUE(pumpUntil({other.get()}, [&] { return ok.has_value(); }));
    other->writeSavedGame(
        "gamestate", played, "earlier", Bytes(text.begin(), text.end()),
        [&](platform::ServiceStatus, bool w, platform::SavedGameMeta) { written = w; });
    ASSERT_TRUE(pumpUntil({other.get()}, [&] { return written.has_value(); }));
  }

  // Pumps until the log of bridge events has an entry starting with `prefix`.
  bool waitFor(const std::string& prefix, int ms = 3000) {
    return pumpUntil(
        {client.get()},
        [&] {
          // rfind with position 0 tests only the start of the text. Entries logged earlier match
          // too, so a test that waits twice for the same prefix has to clear `events` in between.
          for (auto& e : events)
            if (e.rfind(prefix, 0) == 0) return true;
          return false;
        },
        ms);
  }
  // The condition is never met, so this pumps for the full time. It serves for uploads the tests
  // have no event to wait for, and for showing that something did not happen.
  void settle(int ms = 150) {
    pumpUntil(
        {client.get()}, [] { return false; }, ms);
  }
  int count(const std::string& prefix) const {
    int n = 0;
    for (auto& e : events) n += e.rfind(prefix, 0) == 0;
    return n;
  }

  // Members are destroyed in reverse order, so the server, whose database lives in this folder,
  // goes before the folder does.
  platform::test::TempDir dir;
  platform::test::RunningServer server{dir.sub("server.db")};
  std::unique_ptr<platform::ServicesClient> client;  // outlives the engine and its managers
  host::Engine engine;
  GPGSManager* g = nullptr;
  PlayerInfo* player = nullptr;
  double localPlayed = 60000;
  std::vector<std::string> events;
};

TEST_F(AccountTest, SignInForPlayReportsTheNameReadsTheCloudOnceAndAsksForAMatch) {
  g->sendGPGS(int(MESSAGE::SIGNIN_MULTI), player->json());
  // This is the last of the three expected reports, so once it is logged the other two are there
  // as well.
  ASSERT_TRUE(waitFor("send:"));
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events[0], "receiveString:55:Mina");
  EXPECT_EQ(events[1], "receive:22");
  EXPECT_EQ(events[2], "send:17");
  EXPECT_EQ(g->_signInWith, int(MESSAGE::SIGNIN_MULTI));
  // A new cloud copy holds nothing: the profile keeps its record and uploads it.
  settle(300);
  // An empty copy must not reach the game as a record, or it would replace the player's progress.
  EXPECT_EQ(count("receiveStringText:"), 0);
  auto [meta, text] = readCloud();
  EXPECT_TRUE(meta.exists);
  EXPECT_EQ(text, player->json());
  EXPECT_EQ(meta.playedMs, 60000);
  EXPECT_EQ(meta.description.rfind("Saved Game at ", 0), 0u) << meta.description;
}

// The rows share one server, and each begins by writing its own cloud copy. On a tie, 100000
// against 100000, the cloud copy is taken.
TEST_F(AccountTest, TheLongerPlayedCopyWinsOnSignIn) {
  struct Case {
    const char* name;
    std::int64_t cloudPlayed;
    double localPlayed;
    bool cloudTaken;
  } cases[] = {
      {"cloud played longer", 90000, 60000, true},
      {"same played time", 100000, 100000, true},
      {"local played longer (offline progress)", 110000, 200000, false},
  };
  int i = 0;
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The counter gives each row its own text, {"Gold":1} then {"Gold":2}, so a copy left by an
    // earlier row can't pass for this one.
    const std::string cloudText = R"({"Gold":)" + std::to_string(++i) + "}";
    writeCloud(c.cloudPlayed, cloudText);
    // Without this, the previous row's "receive:22" would end the next wait at once.
    events.clear();
    localPlayed = c.localPlayed;
    g->SignIn(int(MESSAGE::SIGNIN), player->json());
    ASSERT_TRUE(waitFor("receive:22"));
    settle(300);
    EXPECT_EQ(count("receiveStringText:30|" + cloudText), c.cloudTaken ? 1 : 0);
    auto [meta, text] = readCloud();
    EXPECT_EQ(text, c.cloudTaken ? cloudText : player->json());
    // Only a local win uploads a new time: in the last row 200000 replaces the 110000 written
    // above.
    if (!c.cloudTaken) {
      EXPECT_EQ(meta.playedMs, std::int64_t(c.localPlayed));
    }
  }
}

TEST_F(AccountTest, SavesWhileSignedInWriteTheCloudCopy) {
  g->SignIn(int(MESSAGE::SIGNIN), player->json());
  ASSERT_TRUE(waitFor("receive:22"));
  settle(300);
  // Raised from the 60000 used at sign-in, so the time checked below can only come from this save.
  localPlayed = 120000;
  const std::string newer = R"({"Gold":500})";
  g->sendGPGS(int(MESSAGE::SAVE_SAVEDGAME), newer);
  settle(300);
  auto [meta, text] = readCloud();
  EXPECT_EQ(text, newer);
  EXPECT_EQ(meta.playedMs, 120000);
  EXPECT_EQ(g->_myData, newer);
}

TEST_F(AccountTest, WithoutARecordTextNoSavedGameIsOpened) {
  g->SignIn(int(MESSAGE::SIGNIN), "");
  ASSERT_TRUE(waitFor("receive:22"));
  settle(300);
  EXPECT_FALSE(g->_myData.has_value());
  auto [meta, text] = readCloud();
  EXPECT_FALSE(meta.exists);
  EXPECT_EQ(text, "");
  EXPECT_EQ(count("receiveStringText:"), 0);
}

TEST_F(AccountTest, SignInWithoutAServerIsReportedAsSignOut) {
  server.stop();
  // Port 1 is passed through as given instead of being replaced by the server's port.
  client = makeClient(1);
  g->setClient(client.get());
  g->sendGPGS(int(MESSAGE::SIGNIN_ACHI), player->json());
  ASSERT_TRUE(waitFor("receive:28"));
  // The whole log is compared, so a player name, a "receive:22" or any second report would fail
  // the test.
  EXPECT_EQ(events, std::vector<std::string>{"receive:28"});
}

TEST_F(AccountTest, AchievementsAndLeaderboardsAndTheirScreens) {
  std::vector<platform::ServicePage> pages;
  g->setPageViewer([&](const platform::ServicePage& p) { pages.push_back(p); });
  g->setLeaderboards({"LEADER_STAGE"});
  g->SignIn(int(MESSAGE::SIGNIN), "");
  ASSERT_TRUE(waitFor("receive:22"));
  g->sendGPGS(int(MESSAGE::ACHI_UNLOCK), std::string("ACHI_A"));
  // Zero steps must leave no trace, which is why ACHI_B is absent from the achievements page
  // below.
  g->sendGPGS(int(MESSAGE::ACHI_STEP), "ACHI_B", 0);  // nothing sent
  g->sendGPGS(int(MESSAGE::ACHI_STEP), "ACHI_C", 4);
  g->sendGPGS(int(MESSAGE::LEADER_UPLOAD), "LEADER_STAGE", 321);
  g->sendGPGS(int(MESSAGE::SHOW_ACHIEVEMENTS));
  g->sendGPGS(int(MESSAGE::SHOW_LEADERBOARDS));
  // The pages arrive while the client is pumped. Both were requested after the unlock, step and
  // score calls, so they show those results.
  ASSERT_TRUE(pumpUntil({client.get()}, [&] { return pages.size() == 2; }));
  EXPECT_EQ(pages[0].title, "Achievements");
  EXPECT_EQ(pages[0].lines, (std::vector<std::string>{"ACHI_A  unlocked", "ACHI_C  steps 4"}));
  EXPECT_EQ(pages[1].lines, (std::vector<std::string>{"LEADER_STAGE", "  1. Mina  321"}));
  ASSERT_TRUE(g->lastPage().has_value());

  // Sign-out through the bridge code: reported, and the client refuses further calls.
  events.clear();
  g->sendGPGS(int(MESSAGE::SIGNOUT));
  // Nothing is pumped between the call and this check, so the report has to come from within
  // sendGPGS itself.
  EXPECT_EQ(events, std::vector<std::string>{"receive:28"});
  EXPECT_FALSE(client->signedIn());
}

}  // namespace
