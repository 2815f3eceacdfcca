// The room manager on the real client and server: a full handshake with a scripted opponent
// phone, the race's messages both ways, the opponent leaving, and a lone player falling back to
// the computer after the probes.
#include <gtest/gtest.h>

#include "core/game_manager.h"
#include "host/engine.h"
#include "match/gpgs_multi_manager.h"
#include "match/match_bytes.h"
#include "server_fixture.h"

namespace {

using skyputt::GameManager;
using skyputt::GPGSMultiManager;
using skyputt::MESSAGE;
using skyputt::MultiBridge;
namespace platform = skyputt::platform;
namespace mb = skyputt::matchbytes;
using Bytes = std::vector<std::uint8_t>;

// The other phone, played by the test: answers probes and pings like a second game would.
struct Opponent : platform::RoomListener {
  platform::ServicesClient& client;
  std::vector<Bytes> received;
  bool connected = false, answerPings = true;
  explicit Opponent(platform::ServicesClient& c) : client(c) {}
  void OnRoomSetupProgress(float) override {}
  void OnRoomConnected(bool ok) override { connected = ok; }
  void OnLeftRoom() override {}
  void OnParticipantLeft(const platform::Participant&) override {}
  void OnPeersConnected(const std::vector<std::string>&) override {}
  void OnPeersDisconnected(const std::vector<std::string>&) override {}
  void OnRealTimeMessageReceived(bool, const std::string&, const Bytes& d) override {
    received.push_back(d);
    if (d.empty()) return;
    if (d[0] == GPGSMultiManager::CONNECT_CHECK)
      client.sendMessageToAll(true, {GPGSMultiManager::CONNECT_SUCCESS});
    if (d[0] == GPGSMultiManager::CONNECT_SUCCESS) {
      client.sendMessageToAll(true, {GPGSMultiManager::CONNECT_SUCCESS});
      const std::string rec = "3|none|12";
      Bytes syn(5 + rec.size(), 127);
      syn[0] = 0;
      std::copy(rec.begin(), rec.end(), syn.begin() + 5);
      client.sendMessageToAll(true, syn);
    }
    if (d[0] == GPGSMultiManager::PING && answerPings)
      client.sendMessageToAll(true, {GPGSMultiManager::PING});
  }
};

class RoomOverServer : public ::testing::Test {
 protected:
  void SetUp() override {
    mine = client("Mina", "phone");
    gm = GameManager::Instance();
    gm->setCachedNational("kr");
    m = GPGSMultiManager::Instance();
    m->setClient(mine.get());
    MultiBridge b;
    b.send = [this](MESSAGE c) { m->sendGPGSMulti(int(c)); };
    b.sendBytes = [this](MESSAGE c, const Bytes& d) { m->sendGPGSMulti(int(c), d); };
    b.receive = [this](MESSAGE c) {
      events.push_back("receive:" + std::to_string(int(c)));
      // The bridge leaves the room when it switches to the computer.
      if (c == MESSAGE::AI_MATCHING) m->sendGPGSMulti(int(MESSAGE::LEFT_ROOM));
    };
    b.receiveInt = [](MESSAGE, int) {};
    b.receiveString = [this](MESSAGE c, const std::string& s) {
      events.push_back("receiveString:" + std::to_string(int(c)) + ":" + s);
    };
    b.receiveByteArray = [this](const std::string& s) {
      events.push_back("receiveByteArray:" + s);
    };
    b.gamestart = [this](const std::string& s) { events.push_back("gamestart:" + s); };
    m->setBridge(b);
  }

  std::unique_ptr<platform::ServicesClient> client(const std::string& name,
                                                   const std::string& folder) {
    platform::ClientConfig c;
    c.port = server.port();
    c.playerName = name;
    c.dataDir = dir.sub(folder);
    auto out = std::make_unique<platform::ServicesClient>(c);
    std::optional<bool> ok;
    out->signIn([&](bool r) { ok = r; });
    EXPECT_TRUE(platform::test::pumpUntil({out.get()}, [&] { return ok.has_value(); }));
    EXPECT_TRUE(ok.value_or(false));
    return out;
  }

  // Frames (1/60 s of game time each) with both clients pumped, until `done` or `maxFrames`.
  bool frames(const std::function<bool()>& done, int maxFrames,
              platform::ServicesClient* other = nullptr) {
    for (int i = 0; i < maxFrames; ++i) {
      engine.frame();
      mine->pump();
      if (other) other->pump();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    return done();
  }
  bool has(const std::string& prefix) const {
    for (auto& e : events)
      if (e.rfind(prefix, 0) == 0) return true;
    return false;
  }

  platform::test::TempDir dir;
  platform::test::RunningServer server{dir.sub("server.db")};
  std::unique_ptr<platform::ServicesClient> mine;  // outlives the engine and its managers
  host::Engine engine;
  GameManager* gm = nullptr;
  GPGSMultiManager* m = nullptr;
  std::vector<std::string> events;
};

TEST_F(RoomOverServer, HandshakeRaceMessagesAndTheOpponentLeaving) {
  auto theirs = client("Jun", "tablet");
  Opponent opp(*theirs);
  const std::string rec = "1|kr|7";
  m->startQuickGame(Bytes(rec.begin(), rec.end()));
  theirs->createQuickGame(1, 1, 0, &opp);
  ASSERT_TRUE(frames([&] { return has("gamestart:"); }, 600, theirs.get()));
  EXPECT_TRUE(has("receiveString:64:CONNECTED"));
  EXPECT_TRUE(has("receiveString:54:Jun"));
  EXPECT_EQ(m->_threadType, GPGSMultiManager::THREAD_INGAME);
  std::string start;
  for (auto& e : events)
    if (e.rfind("gamestart:", 0) == 0) start = e;
  EXPECT_EQ(start, "gamestart:1|,49,124,107,114,124,55|,51,124,110,111,110,101,124,49,50");
  // The opponent got my record after the probe answer.
  bool sawSynchro = false;
  for (auto& d : opp.received)
    if (!d.empty() && d[0] == 0)
      sawSynchro = Bytes(d.begin() + 5, d.end()) == Bytes(rec.begin(), rec.end());
  EXPECT_TRUE(sawSynchro);

  // The race: my shot reaches the opponent as 27 bytes, theirs reaches my bridge as text.
  mb::Shot shot{{1, 2, 3}, {0.5f, 0, -0.5f}};
  m->sendData(mb::shotPayload(shot));
  theirs->sendMessageToAll(true, [&] {
    Bytes d{2};
    auto p = mb::eventPayload(mb::EVENT_HOLED_OUT);
    d.insert(d.end(), p.begin(), p.end());
    return d;
  }());
  auto shotArrived = [&]() -> const Bytes* {
    for (auto& d : opp.received)
      if (d.size() == 27 && d[0] == 2) return &d;
    return nullptr;
  };
  ASSERT_TRUE(
      frames([&] { return has("receiveByteArray:3|6") && shotArrived(); }, 300, theirs.get()));
  EXPECT_EQ(mb::readShotEvent(Bytes(shotArrived()->begin() + 2, shotArrived()->end())), shot);

  // Pings are answered for a few seconds: the match stays up.
  ASSERT_FALSE(frames([&] { return has("receiveString:64:DISCONNECTED"); }, 600, theirs.get()));

  theirs->leaveRoom();
  ASSERT_TRUE(frames([&] { return has("receiveString:64:DISCONNECTED"); }, 300, theirs.get()));
  EXPECT_TRUE(has("receiveString:64:ENEMY_LEFT_ROOM"));
  EXPECT_FALSE(m->_playing);
  EXPECT_FALSE(gm->isMultiConnected);
  frames([] { return false; }, 20, theirs.get());
  EXPECT_EQ(m->runningRoutines(), 0);
}

TEST_F(RoomOverServer, ALonePlayerFallsBackToTheComputerAndLeavesTheQueue) {
  const std::string rec = "1|kr|7";
  m->startQuickGame(Bytes(rec.begin(), rec.end()));
  const double t0 = host::Time::time();
  // 31 probes 1.1 s apart: about 34 s of game time.
  ASSERT_TRUE(frames([&] { return has("receive:14"); }, 60 * 40));
  EXPECT_NEAR(host::Time::time() - t0, 34.1, 0.5);
  ASSERT_TRUE(frames([&] { return has("receiveString:64:DISCONNECTED"); }, 120));
  frames([] { return false; }, 12);  // the routine stops at its next step
  EXPECT_EQ(m->runningRoutines(), 0);

  // Out of the queue: a player who asks now is not paired with this one.
  auto theirs = client("Jun", "tablet");
  Opponent opp(*theirs);
  theirs->createQuickGame(1, 1, 0, &opp);
  frames([&] { return opp.connected; }, 120, theirs.get());
  EXPECT_FALSE(opp.connected);
}

}  // namespace
