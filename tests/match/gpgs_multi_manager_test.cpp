// The room manager: probes and the computer fallback, record exchange and who plays first,
// pings, rematch, leaving, and every byte it puts on the wire or hands to the bridge.
#include "match/gpgs_multi_manager.h"

#include <gtest/gtest.h>

#include "core/game_manager.h"
#include "host/automation.h"
#include "host/engine.h"
#include "match/match_bytes.h"

namespace {

using skyputt::GameManager;
using skyputt::GPGSMultiManager;
using skyputt::MESSAGE;
using skyputt::MultiBridge;
using Bytes = std::vector<std::uint8_t>;
namespace platform = skyputt::platform;

// Runs the room manager against a fake room and a recording bridge, from the first probe to
// leaving. Tests call the room callbacks directly, deliver wire messages as the opponent and run
// frames so that the manager's routine can advance. A match goes through three phases: CONNECT
// probes the opponent, MAPSELECT exchanges level and record, and INGAME pings. Outgoing bytes are
// read from the fake room and everything told to the game from the event list. This room never
// calls back by itself, so nothing arrives that a test did not deliver.
struct FakeRoom : platform::RealTimeMultiplayer {
  int quickGames = 0, leaves = 0;
  platform::RoomListener* listener = nullptr;
  std::vector<Bytes> sent;
  std::vector<double> sentAt;
  std::vector<platform::Participant> participants{{"p1", "Mina"}, {"p2", "Jun"}};
  void createQuickGame(int minO, int maxO, int variant, platform::RoomListener* l) override {
    // These hold for every quick match in the file: exactly one opponent and variant 0.
    EXPECT_EQ(minO, 1);
    EXPECT_EQ(maxO, 1);
    EXPECT_EQ(variant, 0);
    ++quickGames;
    listener = l;
  }
  void leaveRoom() override { ++leaves; }
  void sendMessageToAll(bool reliable, const Bytes& data) override {
    // Every message the manager sends in these tests must ask for reliable delivery.
    EXPECT_TRUE(reliable);
    sent.push_back(data);
    sentAt.push_back(host::Time::time());
  }
  // The first participant is this player, so the manager has to pick the other one, Jun, as the
  // opponent.
  std::optional<platform::Participant> getSelf() const override { return participants[0]; }
  std::vector<platform::Participant> getConnectedParticipants() const override {
    return participants;
  }
  void detachRoomListener(platform::RoomListener* l) override {
    // Detaching some other listener leaves the registered one in place.
    if (listener == l) listener = nullptr;
  }
  int count(std::uint8_t kind) const {
    int n = 0;
    // The first byte is the message kind; the empty check has to come before reading it.
    for (auto& m : sent) n += !m.empty() && m[0] == kind;
    return n;
  }
};

class MultiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gm = GameManager::Instance();
    // The country becomes part of the records the manager builds itself, such as 0|kr| followed by
    // the stage.
    gm->setCachedNational("kr");
    m = GPGSMultiManager::Instance();
    m->setClient(&room);
    MultiBridge b;
    // The bridge's GPGS_MULTI channel sends come back to the manager, as the transport routes them.
    b.send = [this](MESSAGE c) {
      // The event is noted before the manager handles it, so a send stands ahead of the events it
      // causes.
      events.push_back("send:" + std::to_string(int(c)));
      m->sendGPGSMulti(int(c));
    };
    b.sendBytes = [this](MESSAGE c, const Bytes& d) {
      // Just the payload size is noted; tests read the content from the room or from _myData.
      events.push_back("sendBytes:" + std::to_string(int(c)) + ":" + std::to_string(d.size()));
      m->sendGPGSMulti(int(c), d);
    };
    b.receive = [this](MESSAGE c) {
      events.push_back("receive:" + std::to_string(int(c)));
      // Times are kept for events without a payload, which is enough to time the fall back to the
      // computer.
      receiveAt.push_back(host::Time::time());
    };
    b.receiveInt = [this](MESSAGE c, int v) {
      // The ping's seconds go to their own field, so that repeated reports do not clutter the
      // event lists that tests compare exactly.
      if (c == MESSAGE::PING)
        lastPingSeconds = v;
      else
        events.push_back("receiveInt:" + std::to_string(int(c)) + ":" + std::to_string(v));
    };
    b.receiveString = [this](MESSAGE c, const std::string& s) {
      events.push_back("receiveString:" + std::to_string(int(c)) + ":" + s);
    };
    b.receiveByteArray = [this](const std::string& s) {
      events.push_back("receiveByteArray:" + s);
    };
    b.gamestart = [this](const std::string& s) { events.push_back("gamestart:" + s); };
    m->setBridge(b);
  }

  // Runs frames for `s` seconds of game time.
  void run(double s) {
    // Counts engine time, not wall time. The loop stops at the first frame at or past the
    // deadline, so it can overshoot by part of a frame.
    const double until = host::Time::time() + s;
    while (host::Time::time() < until) engine.frame();
  }
  // Calls the manager's receive callback directly as participant p2, without passing through the
  // fake room.
  void deliver(const Bytes& message) { m->OnRealTimeMessageReceived(true, "p2", message); }
  int countEvents(const std::string& e) const {
    return int(std::count(events.begin(), events.end(), e));
  }
  bool hasEvent(const std::string& e) const { return countEvents(e) > 0; }

  // Set up, probe answered, records sent both ways with levels that differ: the match runs.
  void startMatch(const std::string& enemyRecord = "3|none|12") {
    // The order matters: the probe answer must arrive during CONNECT, and the opponent's record
    // after MAPSELECT has drawn my level. 1.2 s is just over one probe interval of 1.1 s. A failed
    // assertion here ends this helper but not the calling test.
    m->startQuickGame(record());
    m->OnRoomSetupProgress(20);
    deliver({GPGSMultiManager::CONNECT_SUCCESS});
    run(1.2);
    ASSERT_EQ(m->_threadType, GPGSMultiManager::THREAD_MAPSELECT);
    deliver(synchro(differentLevel(), enemyRecord));
    run(0.2);
    ASSERT_EQ(m->_threadType, GPGSMultiManager::THREAD_INGAME);
  }

  static Bytes record() { return {'1', '|', 'k', 'r', '|', '7'}; }
  // Builds a record message: kind 0, four level bytes at positions 1 to 4, then the record text
  // from position 5.
  static Bytes synchro(std::array<std::uint8_t, 4> level, const std::string& rec) {
    Bytes b{0, level[0], level[1], level[2], level[3]};
    b.insert(b.end(), rec.begin(), rec.end());
    return b;
  }
  // A level one above mine in the first byte (so I play first), or one below when mine is 127.
  std::array<std::uint8_t, 4> differentLevel() const {
    // Reads my level as it is now, so it must be called after the latest draw; an earlier result
    // could equal a new level.
    auto l = m->_myUserLevel;
    // Level bytes go up to 127, so at that value the step goes down to 126 and the opponent plays
    // first instead.
    l[0] = l[0] < 127 ? std::uint8_t(l[0] + 1) : std::uint8_t(l[0] - 1);
    return l;
  }

  FakeRoom room;  // outlives the engine and its managers
  host::Engine engine;
  GameManager* gm = nullptr;
  GPGSMultiManager* m = nullptr;
  std::vector<std::string> events;
  std::vector<double> receiveAt;
  int lastPingSeconds = -1;
};

TEST_F(MultiTest, QuickMatchAsksForOneOpponentAndShowsTheWaitStatus) {
  m->startQuickGame(record());
  EXPECT_EQ(room.quickGames, 1);
  EXPECT_EQ(room.listener, m);
  EXPECT_EQ(m->_myData, record());
  // The progress report, not the quick match call, starts the routine; until then the wait status
  // is the single event.
  EXPECT_EQ(events, std::vector<std::string>{"receiveString:64:WAIT_RESPONSE"});
  m->OnRoomSetupProgress(20);
  EXPECT_EQ(m->_threadType, GPGSMultiManager::THREAD_CONNECT);
  EXPECT_TRUE(hasEvent("receive:15"));  // WAITING
  EXPECT_EQ(m->runningRoutines(), 1);
}

TEST_F(MultiTest, UnansweredProbesFallBackToTheComputerOnTheThirtyFirst) {
  struct Case {
    const char* name;
    bool opponentOnlyChecks;  // a CONNECT_CHECK arrives, never a CONNECT_SUCCESS
  } cases[] = {{"silent opponent", false}, {"opponent only probing", true}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The same manager and room serve both cases, so the records are emptied. The leave counter is
    // not, which is why it reads 2 at the end.
    room.sent.clear();
    events.clear();
    receiveAt.clear();
    const double t0 = host::Time::time();
    m->OnRoomSetupProgress(20);
    // Delivered before the first frame, so even the first probe already goes out as
    // CONNECT_SUCCESS.
    if (c.opponentOnlyChecks) deliver({GPGSMultiManager::CONNECT_CHECK});
    // Longer than the 34.1 s that 31 probes take, so a further probe or a second fallback would
    // show up in the counts.
    run(40);
    const int probes =
        room.count(GPGSMultiManager::CONNECT_CHECK) + room.count(GPGSMultiManager::CONNECT_SUCCESS);
    EXPECT_EQ(probes, 31);
    EXPECT_EQ(room.count(c.opponentOnlyChecks ? GPGSMultiManager::CONNECT_SUCCESS
                                              : GPGSMultiManager::CONNECT_CHECK),
              31);
    EXPECT_EQ(countEvents("receive:14"), 1);  // AI_MATCHING
    ASSERT_FALSE(receiveAt.empty());
    // 31 probes 1.1 s apart (11 steps of 0.1 s each).
    EXPECT_NEAR(receiveAt.back() - t0, 34.1, 0.3);
    // Falling back to the computer must not send the opponent a record.
    EXPECT_EQ(room.count(GPGSMultiManager::SYNCHRO), 0);
    EXPECT_TRUE(m->_threadEnd);
    EXPECT_EQ(m->runningRoutines(), 0);
  }
  EXPECT_EQ(room.leaves, 2);
}

TEST_F(MultiTest, ConnectSuccessSendsMyRecordAndStopsProbing) {
  m->startQuickGame(record());
  m->OnRoomSetupProgress(20);
  // A probe follows each 1.1 s wait, so they go out at about 1.1 and 2.2 s. The third, at 3.3 s,
  // comes after the answer and is therefore a CONNECT_SUCCESS.
  run(3);  // two unanswered probes
  deliver({GPGSMultiManager::CONNECT_SUCCESS});
  run(1.2);
  ASSERT_EQ(room.sent.size(), 4u);
  EXPECT_EQ(room.sent[0], Bytes{GPGSMultiManager::CONNECT_CHECK});
  EXPECT_EQ(room.sent[2], Bytes{GPGSMultiManager::CONNECT_SUCCESS});
  const Bytes& syn = room.sent[3];
  // Five header bytes and the six of 1|kr|7 make 11.
  ASSERT_EQ(syn.size(), 5 + record().size());
  EXPECT_EQ(syn[0], GPGSMultiManager::SYNCHRO);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(syn[1 + i], m->_myUserLevel[i]);
    EXPECT_LE(syn[1 + i], 127);
  }
  EXPECT_EQ(Bytes(syn.begin() + 5, syn.end()), record());
  EXPECT_EQ(m->_threadType, GPGSMultiManager::THREAD_MAPSELECT);
  EXPECT_TRUE(m->_isSendInfo);
  // Long enough for the computer fallback to have come if probing had gone on.
  run(40);
  EXPECT_FALSE(hasEvent("receive:14"));
  EXPECT_EQ(room.count(GPGSMultiManager::CONNECT_CHECK), 2);
}

// The result is 1 when my level is lower, -1 when it is higher and 0 for a tie. The first
// differing byte decides: 10, 20, 30, 40 against 10, 20, 31, 0 gives 1 because 30 is below 31,
// whatever the last bytes are.
TEST(UserLevel, ComparisonByteByByteFromTheFirst) {
  host::Engine engine;
  auto* m = GPGSMultiManager::Instance();
  struct Case {
    std::array<std::uint8_t, 4> mine, theirs;
    int expected;
  } cases[] = {
      {{10, 20, 30, 40}, {10, 20, 31, 0}, 1},  {{10, 20, 30, 40}, {9, 99, 99, 99}, -1},
      {{10, 20, 30, 40}, {10, 20, 30, 40}, 0}, {{0, 0, 0, 1}, {0, 0, 0, 0}, -1},
      {{127, 0, 0, 0}, {127, 0, 0, 1}, 1},
  };
  for (auto& c : cases) {
    m->_myUserLevel = c.mine;
    m->_enemyUserLevel = c.theirs;
    EXPECT_EQ(m->checkUserLevel(), c.expected);
  }
}

TEST_F(MultiTest, RecordsExchangedStartTheMatchAndTiesDrawAgain) {
  m->startQuickGame(record());
  m->OnRoomSetupProgress(20);
  deliver({GPGSMultiManager::CONNECT_SUCCESS});
  run(1.2);
  ASSERT_EQ(room.count(GPGSMultiManager::SYNCHRO), 1);
  // The opponent drew the same level: both draw again, no start.
  deliver(synchro(m->_myUserLevel, "3|none|12"));
  run(0.15);
  // The second record message carries the new draw. The received flag is cleared as well, so the
  // tied record cannot start the match.
  EXPECT_EQ(room.count(GPGSMultiManager::SYNCHRO), 2);
  EXPECT_FALSE(m->_isReceivedInfo);
  EXPECT_EQ(m->_threadType, GPGSMultiManager::THREAD_MAPSELECT);
  // With no new record from the opponent, another second must not start the match.
  run(1);
  for (auto& e : events) EXPECT_NE(e.rfind("gamestart:", 0), 0u) << e;

  // Taken after the redraw, because the tie has changed my level.
  const auto theirs = differentLevel();
  const int expected = m->_myUserLevel[0] < theirs[0] ? 1 : -1;
  deliver(synchro(theirs, "3|none|12"));
  run(0.15);
  EXPECT_EQ(m->_threadType, GPGSMultiManager::THREAD_INGAME);
  EXPECT_TRUE(m->_playing);
  EXPECT_EQ(m->_enemyData, (Bytes{'3', '|', 'n', 'o', 'n', 'e', '|', '1', '2'}));
  const auto dump = engine.automation().dump();
  ASSERT_TRUE(dump.contains("match"));
  EXPECT_EQ(dump["match"]["phase"], "INGAME");
  EXPECT_EQ(dump["match"]["enemyData"], "3|none|12");
  // The start text holds who plays first, then my record and the opponent's, each byte in decimal
  // after a comma. So 1|kr|7 turns into ,49,124,107,114,124,55, where 124 is the bar inside the
  // record.
  EXPECT_EQ(events.back(), "gamestart:" + std::to_string(expected) +
                               "|,49,124,107,114,124,55|,51,124,110,111,110,101,124,49,50");
}

TEST_F(MultiTest, PingsEverySecondAndLeavesAfterSixUnanswered) {
  struct Case {
    const char* name;
    bool answer;
  } cases[] = {{"silent", false}, {"answered", true}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Resets the counters and the sent list in place; the manager keeps pointing at the same
    // object.
    room = FakeRoom{};
    m->setClient(&room);
    events.clear();
    gm->isMultiConnected = true;
    startMatch();
    // Drops the probe and record messages of the setup, leaving the pings to be counted.
    room.sent.clear();
    for (int s = 0; s < 12; ++s) {
      run(1);
      // An answer after each second resets the count of unanswered pings long before it reaches
      // six.
      if (c.answer) deliver({GPGSMultiManager::PING});
    }
    if (c.answer) {
      // One less than the twelve seconds, since the last ping may fall just beyond the final
      // frame.
      EXPECT_GE(room.count(GPGSMultiManager::PING), 11);
      EXPECT_EQ(room.leaves, 0);
      EXPECT_TRUE(gm->isMultiConnected);
      EXPECT_EQ(countEvents("receive:1"), 12);
      EXPECT_LE(lastPingSeconds, 1);
      // An answered match would go on running, so it is ended here for the shared check that no
      // routine is left.
      m->OnLeftRoom();
      run(0.2);
    } else {
      EXPECT_EQ(room.count(GPGSMultiManager::PING), 6);
      EXPECT_EQ(room.leaves, 1);
      EXPECT_FALSE(gm->isMultiConnected);
      EXPECT_TRUE(m->_threadEnd);
      EXPECT_EQ(lastPingSeconds, 6);  // whole seconds of silence at the last step
    }
    EXPECT_EQ(m->runningRoutines(), 0);
  }
}

TEST_F(MultiTest, ThirtySecondsOfSilenceReportsTheOpponentMissing) {
  startMatch();
  // Pings come back (keeping the six-ping rule quiet) but nothing else; only a ping resets the
  // ping-back counter, while every message resets the silence timer. So fake the silence timer.
  m->_pingTimer = 310;
  run(0.1);
  EXPECT_TRUE(hasEvent("receive:43"));  // ENEMY_MISSING
  EXPECT_GE(room.leaves, 1);
}

TEST_F(MultiTest, ReceivedMessagesReachTheBridgeInTheirTextForms) {
  // Wire kinds and bridge codes are numbered separately: kind 3 is reported as code 4. Data
  // messages lose their first byte and become numbers joined by bars, even under the unknown kind
  // 200. A shot needs all 24 bytes of its six floats, so the seven-byte one is dropped.
  struct Case {
    Bytes message;
    const char* event;  // nullptr: dropped
  } cases[] = {
      {{1}, "receive:1"},
      {{3}, "receive:4"},
      {{4}, "receive:6"},
      {{5}, "receive:7"},
      {{6}, "receive:2"},
      {{2, 3, 6}, "receiveByteArray:3|6"},
      {{2, 5}, "receiveByteArray:5"},
      {{2, 19}, "receiveByteArray:19"},
      {{200, 3, 20}, "receiveByteArray:3|20"},
      {{2, 3, 3, 0, 0, 128, 63, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       "receiveByteArray:3|3|0|0|128|63|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0"},
      {{}, nullptr},
      {{0, 1, 2, 3}, nullptr},
      {{2}, nullptr},
      {{2, 3}, nullptr},
      {{200}, nullptr},
      {{2, 3, 3, 0, 0, 128, 63}, nullptr},
  };
  for (auto& c : cases) {
    events.clear();
    // A nonzero mark: an accepted message resets it to 0 and a dropped one must leave it at 7. No
    // frame runs here, so nothing else moves it.
    m->_pingTimer = 7;
    // A dropped message has to leave a log line, which is read back from stderr.
    testing::internal::CaptureStderr();
    deliver(c.message);
    const std::string log = testing::internal::GetCapturedStderr();
    if (c.event) {
      EXPECT_EQ(events, std::vector<std::string>{c.event});
      EXPECT_EQ(m->_pingTimer, 0);
    } else {
      EXPECT_TRUE(events.empty()) << c.message.size();
      EXPECT_NE(log.find("dropped"), std::string::npos) << c.message.size();
      EXPECT_EQ(m->_pingTimer, 7);
    }
  }
  // Probe answers and records only set flags.
  deliver({7});
  deliver({8});
  deliver(synchro({1, 2, 3, 4}, "0|kr|5"));
  EXPECT_TRUE(m->_isRecvCheck);
  EXPECT_TRUE(m->_isRecvCheckSuccess);
  EXPECT_TRUE(m->_isReceivedInfo);
  EXPECT_EQ(m->_enemyUserLevel, (std::array<std::uint8_t, 4>{1, 2, 3, 4}));
  // The whole message is stored first, 5 header bytes and 6 of text. No routine runs here to start
  // a match, after which just the text remains, as the test of exchanged records shows.
  EXPECT_EQ(m->_enemyData.size(), 11u);
  // A record that is not text still dumps.
  deliver(Bytes{0, 1, 2, 3, 4, 0xFF, 0xFE});
  // Bytes 0xFF and 0xFE are not valid UTF-8, so the dump lists numbers where it otherwise gives a
  // string.
  EXPECT_EQ(engine.automation().dump()["match"]["enemyData"], (Bytes{0, 1, 2, 3, 4, 0xFF, 0xFE}));
}

TEST_F(MultiTest, EverySendHasItsLayout) {
  struct Case {
    std::function<void()> send;
    Bytes wire;
  } cases[] = {
      {[&] { m->sendPing(); }, {1}},
      {[&] { m->giveup(); }, {3}},
      {[&] { m->clearGame(); }, {4}},
      {[&] { m->failGame(); }, {5}},
      {[&] { m->readyForStart(); }, {6}},
      {[&] { m->sendConnectCheck(); }, {7}},
      {[&] { m->sendConnectSuccess(); }, {8}},
      {[&] { m->sendGPGSMulti(int(MESSAGE::READY_FOR_START)); }, {6}},
      {[&] { m->sendGPGSMulti(int(MESSAGE::GIVEUP)); }, {3}},
      {[&] { m->sendGPGSMulti(int(MESSAGE::GAMEOVER)); }, {5}},
      {[&] { m->sendGPGSMulti(int(MESSAGE::REQUEST_MATCHINFO)); }, {2, 19}},
      {[&] { m->sendGPGSMulti(int(MESSAGE::DATA), skyputt::matchbytes::eventPayload(6)); },
       {2, 3, 6}},
      {[&] { m->sendGPGSMulti(int(MESSAGE::DATA), skyputt::matchbytes::eventPayload(20)); },
       {2, 3, 20}},
      {[&] { m->sendGPGSMulti(int(MESSAGE::DATA), skyputt::matchbytes::eventPayload(5)); },
       {2, 3, 5}},
      {[&] { m->sendGPGSMulti(int(MESSAGE::GAMECLEAR)); }, {}},
  };
  // An empty expected layout means that nothing may be sent, which is the case for GAMECLEAR.
  for (auto& c : cases) {
    room.sent.clear();
    c.send();
    if (c.wire.empty())
      EXPECT_TRUE(room.sent.empty());
    else
      EXPECT_EQ(room.sent, std::vector<Bytes>{c.wire});
  }
  // A shot: 27 bytes, floats little-endian.
  room.sent.clear();
  skyputt::matchbytes::Shot shot{{1.0f, -2.5f, 0.0f}, {0.25f, 0.0f, -1.0f}};
  // The manager adds the leading 2; the payload brings two more header bytes and six floats of
  // four bytes, 27 in all.
  m->sendData(skyputt::matchbytes::shotPayload(shot));
  ASSERT_EQ(room.sent.size(), 1u);
  const Bytes& w = room.sent[0];
  ASSERT_EQ(w.size(), 27u);
  // 1.0 is 0x3F800000 as a float, so its lowest byte comes first and 0x3F last.
  EXPECT_EQ(Bytes(w.begin(), w.begin() + 7), (Bytes{2, 3, 3, 0x00, 0x00, 0x80, 0x3F}));
  EXPECT_EQ(Bytes(w.begin() + 7, w.begin() + 11), (Bytes{0x00, 0x00, 0x20, 0xC0}));
  // The reader wants the message without its first two bytes: the event number and the 24 float
  // bytes. One byte less is refused below.
  auto back = skyputt::matchbytes::readShotEvent(Bytes(w.begin() + 2, w.end()));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, shot);
  EXPECT_FALSE(skyputt::matchbytes::readShotEvent(Bytes(w.begin() + 2, w.end() - 1)).has_value());
}

TEST_F(MultiTest, MissingRecordAsksForItAndBridgeRecordFormsBuildAFreshOne) {
  // An empty record is not sent; the manager asks the game for one through code 19.
  m->sendMyInfo({});
  EXPECT_EQ(events, std::vector<std::string>{"receive:19"});
  EXPECT_TRUE(room.sent.empty());
  events.clear();
  // MULTIPLAY without bytes goes out again with a fresh record, which opens the popup and matches.
  m->sendGPGSMulti(int(MESSAGE::MULTIPLAY));
  ASSERT_GE(events.size(), 3u);
  // The request loops back through the bridge: the manager builds a record, sends it out with the
  // same code, and that second pass opens the popup and starts the quick match.
  EXPECT_EQ(events[0].rfind("sendBytes:17:", 0), 0u);
  EXPECT_EQ(events[1], "receive:65");
  EXPECT_EQ(room.quickGames, 1);
  const std::string rec(m->_myData.begin(), m->_myData.end());
  EXPECT_EQ(rec, "0|kr|" + std::to_string(gm->multiStage));
  // SEND_MYINFO with bytes keeps them and sends them.
  m->sendGPGSMulti(int(MESSAGE::SEND_MYINFO), Bytes{'2', '|', 'k', 'r', '|', '4'});
  EXPECT_EQ(m->_myData, (Bytes{'2', '|', 'k', 'r', '|', '4'}));
  ASSERT_FALSE(room.sent.empty());
  EXPECT_EQ(room.sent.back().size(), 11u);
}

TEST_F(MultiTest, RematchSendsANewRecordAndStartsAgainOnTheAnswer) {
  startMatch();
  const std::string first = events.back();
  // The setup already sent a record, so the rematch is measured against this count.
  const int synchros = room.count(GPGSMultiManager::SYNCHRO);
  events.clear();
  const Bytes again{'1', '|', 'k', 'r', '|', '9'};
  m->rematch(again);
  EXPECT_EQ(room.count(GPGSMultiManager::SYNCHRO), synchros + 1);
  // The expected bytes are built after the call because a rematch draws a new level.
  EXPECT_EQ(room.sent.back(), [&] {
    Bytes b{0};
    b.insert(b.end(), m->_myUserLevel.begin(), m->_myUserLevel.end());
    b.insert(b.end(), again.begin(), again.end());
    return b;
  }());
  EXPECT_EQ(m->_threadType, GPGSMultiManager::THREAD_MAPSELECT);
  EXPECT_TRUE(hasEvent("receiveString:64:WAIT_RESPONSE"));
  // While waiting for the other side's answer this side sends no pings (the other side leaves
  // after six of its own unanswered pings: that is the rematch window).
  const int pings = room.count(GPGSMultiManager::PING);
  // Eight seconds would have been enough for six unanswered pings and a leave if this side were
  // still pinging.
  run(8);
  EXPECT_EQ(room.count(GPGSMultiManager::PING), pings);
  EXPECT_EQ(room.leaves, 0);
  deliver(synchro(differentLevel(), "2|jp|3"));
  run(0.2);
  EXPECT_EQ(m->_threadType, GPGSMultiManager::THREAD_INGAME);
  // The text before the records depends on the levels drawn, so just the two new records are
  // matched: 1|kr|9 and 2|jp|3.
  EXPECT_NE(events.back().find("|,49,124,107,114,124,57|,50,124,106,112,124,51"), std::string::npos)
      << events.back();
  EXPECT_NE(first, events.back());
}

TEST_F(MultiTest, ConnectionOutcomesAndLosingTheOpponent) {
  gm->isMultiConnected = true;
  m->OnRoomConnected(true);
  EXPECT_EQ(events, (std::vector<std::string>{"receiveString:64:CONNECTED", "receive:11",
                                              "receiveString:54:Jun"}));
  events.clear();

  m->OnRoomSetupProgress(20);
  m->OnRoomConnected(false);
  EXPECT_TRUE(hasEvent("receiveString:64:ROOM_CONNECT_FAIL"));
  // A failed connection does not stop the routine on the spot; it ends at one of its next steps,
  // which these frames allow for.
  run(0.2);
  EXPECT_EQ(m->runningRoutines(), 0);
  events.clear();

  // Set by hand to stand for a running match without going through the exchange.
  m->_playing = true;
  m->OnParticipantLeft({"p2", "Jun"});
  EXPECT_FALSE(m->_playing);
  EXPECT_FALSE(gm->isMultiConnected);
  // A participant leaving is announced twice, while the disconnected peer further down is
  // announced once. Each of them causes one leave request.
  EXPECT_EQ(countEvents("receiveString:64:ENEMY_LEFT_ROOM"), 2);
  EXPECT_EQ(room.leaves, 1);
  events.clear();

  gm->isMultiConnected = true;
  m->_playing = true;
  m->OnPeersDisconnected({"p2"});
  EXPECT_FALSE(m->_playing);
  EXPECT_FALSE(gm->isMultiConnected);
  EXPECT_EQ(events, std::vector<std::string>{"receiveString:64:ENEMY_LEFT_ROOM"});
  EXPECT_EQ(room.leaves, 2);
  events.clear();

  // LEFT_ROOM with bytes is the left-room handling without a leave request.
  m->OnRoomSetupProgress(20);
  m->_playing = true;
  // The byte's value does not matter for this test; having a payload is what selects the handling
  // without a leave request, so the count stays at 2.
  m->sendGPGSMulti(int(MESSAGE::LEFT_ROOM), Bytes{1});
  EXPECT_TRUE(m->_threadEnd);
  EXPECT_FALSE(m->_playing);
  EXPECT_TRUE(hasEvent("receiveString:64:DISCONNECTED"));
  EXPECT_EQ(room.leaves, 2);
  m->sendGPGSMulti(int(MESSAGE::LEFT_ROOM));
  EXPECT_EQ(room.leaves, 3);
}

TEST_F(MultiTest, RepeatedSetupReportsRunSeveralRoutinesThatStopTogether) {
  m->startQuickGame(record());
  m->OnRoomSetupProgress(20);
  run(0.5);
  // A second report adds a routine beside the running one. Both work on the same phase and flags,
  // so one answer moves them on together and one OnLeftRoom ends both.
  m->OnRoomSetupProgress(100);
  EXPECT_EQ(m->runningRoutines(), 2);
  deliver({GPGSMultiManager::CONNECT_SUCCESS});
  run(1.2);
  EXPECT_EQ(m->_threadType, GPGSMultiManager::THREAD_MAPSELECT);
  m->OnLeftRoom();
  // Each routine notices the end at its next 0.1 s step, so the count drops after a few frames,
  // not inside the call.
  run(0.2);
  EXPECT_EQ(m->runningRoutines(), 0);
}

}  // namespace
