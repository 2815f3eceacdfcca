// Several server nodes on one PostgreSQL database: one player base whichever node a player
// reaches, quick matches across nodes, and no acknowledged write lost when a node is killed.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "client.h"
#include "log.h"
#include "postgres_support.h"
#include "requests.h"
#include "server.h"
#include "store_postgres.h"
#include "test_support.h"

using namespace skyputt::server;
using test::Seat;
using wire::Kind;
using wire::Status;

namespace {

// A node: a server in a thread of the test, on the given store.
class Node {
 public:
  explicit Node(const std::string& store) {
    ServerConfig config;
    config.port = 0;
    config.dbPath = store;
    config.peerTimeoutMs = 1500;
    config.leaderboards = {"LEADER_MULTI"};
    server_ = std::make_unique<Server>(config);
    port_ = server_->port();
    thread_ = std::thread([this] { server_->run(); });
  }
  ~Node() { stop(); }
  void stop() {
    if (thread_.joinable()) {
      server_->requestStop();
      thread_.join();
    }
  }
  std::uint16_t port() const { return port_; }
  // Holds the node's store thread for a while, so that requests wait there.
  void stallStore(int ms) {
    server_->onStore([ms](Store&) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); });
  }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

  std::unique_ptr<Client> connect() const {
    auto c = std::make_unique<Client>();
    EXPECT_TRUE(c->connect("127.0.0.1", port_));
    return c;
  }
  std::unique_ptr<Client> player(const std::string& name) const {
    auto c = connect();
    auto reply = c->signIn(name, test::secretFor(name));
    EXPECT_TRUE(reply && reply->status == Status::Ok) << name;
    return c;
  }
  // A fresh connection that resumes a session signed in elsewhere.
  std::unique_ptr<Client> resume(const std::vector<std::uint8_t>& token) const {
    auto c = connect();
    c->setToken(token);
    return c;
  }

 private:
  std::unique_ptr<Server> server_;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

// The nodes share one database: their answers may wait on it.
constexpr int kEventWait = 3000, kReplyWait = 5000;

struct Elsewhere {
  std::string host;
  std::uint16_t port = 0;
  std::vector<std::uint8_t> ticket;
};

Elsewhere elsewhere(Client& c) {
  Frame f = test::expectEvent(c, Kind::RoomElsewhere, kEventWait);
  Elsewhere e;
  if (f.kind != std::uint8_t(Kind::RoomElsewhere)) return e;
  auto r = f.body();
  const std::string address = r.str(300);
  e.ticket = r.bytes(64);
  const auto colon = address.rfind(':');
  e.host = address.substr(0, colon);
  e.port = std::uint16_t(std::stoi(address.substr(colon + 1)));
  return e;
}

std::optional<Frame> roomJoin(Client& c, const std::vector<std::uint8_t>& ticket) {
  auto w = c.begin(Kind::RoomJoin);
  w.bytes(ticket);
  return c.call(std::move(w), 5000);
}

class TwoNodes : public ::testing::Test {
 protected:
  void SetUp() override {
    SKYPUTT_NEED_POSTGRES();
    log::setLevel(log::Level::Error);
    uri = test::freshDatabase();
    a = std::make_unique<Node>(uri);
    b = std::make_unique<Node>(uri);
  }
  void TearDown() override { log::setLevel(log::Level::Info); }
  std::string uri;
  std::unique_ptr<Node> a, b;
};

TEST_F(TwoNodes, APlayerSignedInOnOneNodeIsTheSamePlayerOnTheOther) {
  auto ann = a->player("ann");
  ASSERT_EQ(test::saveWrite(*ann, 100, "ann's game on a", kReplyWait)->status, Status::Ok);
  auto unlock = ann->begin(Kind::AchUnlock);
  unlock.str("ACH_FIRST");
  ASSERT_EQ(ann->call(std::move(unlock))->status, Status::Ok);
  auto report = ann->begin(Kind::ScoreReport);
  report.str("LEADER_MULTI").i64(42);
  ASSERT_EQ(ann->call(std::move(report))->status, Status::Ok);

  // The token from node a works on node b; the data is the same.
  auto there = b->resume(ann->token());
  EXPECT_EQ(test::saveRead(*there, kReplyWait), "ann's game on a");
  auto list = there->call(there->begin(Kind::AchList));
  ASSERT_TRUE(list && list->status == Status::Ok);
  auto r = list->body();
  ASSERT_EQ(r.u16(), 1);
  EXPECT_EQ(r.str(200), "ACH_FIRST");
  auto top = there->begin(Kind::ScoreTop);
  top.str("LEADER_MULTI").u16(10);
  auto board = there->call(std::move(top));
  ASSERT_TRUE(board && board->status == Status::Ok);
  auto e = board->body();
  ASSERT_EQ(e.u16(), 1);
  e.i64();
  EXPECT_EQ(e.i64(), ann->accountId());

  // A shorter game written on b does not replace the longer one from a; a longer one does,
  // and a reads it back.
  auto kept = test::saveWrite(*there, 50, "older phone", kReplyWait);
  ASSERT_TRUE(kept && kept->status == Status::Ok);
  EXPECT_EQ(kept->body().u8(), std::uint8_t(wire::SaveOutcome::KeptStored));
  ASSERT_EQ(test::saveWrite(*there, 200, "ann's game on b", kReplyWait)->status, Status::Ok);
  EXPECT_EQ(test::saveRead(*ann, kReplyWait), "ann's game on b");

  // Signing in with the same device on b finds the same account.
  auto again = b->player("ann");
  EXPECT_EQ(again->accountId(), ann->accountId());
}

TEST_F(TwoNodes, SigningOutOnOneNodeEndsTheSessionOnTheOtherAtOnce) {
  auto ann = a->player("ann");
  const auto token = ann->token();
  // Node b has checked the token on a connection of its own and holds it.
  auto held = b->resume(token);
  ASSERT_EQ(held->call(held->begin(Kind::Ping))->status, Status::Ok);
  ASSERT_EQ(ann->call(ann->begin(Kind::SignOut))->status, Status::Ok);
  // Told through the database, b drops it well before its own periodic check would.
  Status status = Status::Ok;
  for (int i = 0; i < 40 && status == Status::Ok; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto reply = held->call(held->begin(Kind::Ping));
    ASSERT_TRUE(reply);
    status = reply->status;
  }
  EXPECT_EQ(status, Status::Unauthorized);
  auto fresh = b->resume(token);
  auto reply = fresh->call(fresh->begin(Kind::Ping));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, Status::Unauthorized);
}

TEST_F(TwoNodes, PlayersOnDifferentNodesMeetInOneRoomAndAgreeOnTheWinner) {
  auto ann = a->player("ann");
  auto bob = b->player("bob");
  ASSERT_EQ(test::quickMatch(*ann, kReplyWait), Status::Ok);
  EXPECT_EQ(test::expectEvent(*ann, Kind::RoomSetupProgress, kEventWait).body().u8(), 20);
  EXPECT_FALSE(ann->nextEvent(200).has_value());  // waits: nobody else yet

  // bob's node finds ann waiting on node a and sends bob there.
  ASSERT_EQ(test::quickMatch(*bob, kReplyWait), Status::Ok);
  Elsewhere go = elsewhere(*bob);
  ASSERT_EQ(go.port, a->port());
  auto bobOnA = std::make_unique<Client>();
  ASSERT_TRUE(bobOnA->connect(go.host, go.port));
  bobOnA->setToken(bob->token());
  auto joined = roomJoin(*bobOnA, go.ticket);
  ASSERT_TRUE(joined);
  ASSERT_EQ(joined->status, Status::Ok) << joined->error;
  // A ticket works once.
  auto twice = b->resume(bob->token());
  EXPECT_NE(roomJoin(*twice, go.ticket)->status, Status::Ok);

  Seat sa = test::seated(*ann, kEventWait), sb = test::seated(*bobOnA, kEventWait);
  ASSERT_FALSE(sa.roomId.empty());
  EXPECT_EQ(sa.roomId, sb.roomId);
  EXPECT_EQ(sa.otherId, sb.myId);
  EXPECT_EQ(sa.otherName, "bob");
  EXPECT_EQ(sb.otherName, "ann");

  // The race: each plays the hole and sends its strokes; both name the same winner.
  struct Racer {
    Client* c;
    Seat seat;
    int strokes;
  } racers[] = {{ann.get(), sa, 3}, {bobOnA.get(), sb, 5}};
  for (auto& p : racers) {
    auto w = p.c->begin(Kind::RoomSend);
    const std::string shot = "holed:" + std::to_string(p.strokes);
    w.u8(1).bytes(shot.data(), shot.size());
    p.c->sendRaw(w.take());
  }
  std::vector<std::string> winners;
  for (auto& p : racers) {
    Frame m = test::expectEvent(*p.c, Kind::RoomMessage, kEventWait);
    ASSERT_FALSE(m.bytes.empty());
    auto r = m.body();
    const std::string sender = r.str(100);
    r.u8();
    auto data = r.bytes(1024);
    const int theirs = std::stoi(std::string(data.begin() + 6, data.end()));
    EXPECT_EQ(sender, p.seat.otherId);
    winners.push_back(p.strokes < theirs ? p.seat.myId : sender);
  }
  EXPECT_EQ(winners[0], winners[1]);
  EXPECT_EQ(winners[0], sa.myId);  // ann, in 3
}

TEST_F(TwoNodes, PlayersOnOneNodeMeetThereWithoutMoving) {
  auto ann = a->player("ann");
  auto cy = a->player("cy");
  ASSERT_EQ(test::quickMatch(*ann, kReplyWait), Status::Ok);
  test::expectEvent(*ann, Kind::RoomSetupProgress, kEventWait);
  ASSERT_EQ(test::quickMatch(*cy, kReplyWait), Status::Ok);
  Seat sa = test::seated(*ann, kEventWait), sc = test::seated(*cy, kEventWait);
  EXPECT_EQ(sa.roomId, sc.roomId);
  EXPECT_FALSE(sa.roomId.empty());
}

TEST_F(TwoNodes, OneAccountIsNeverMatchedWithItselfAcrossNodes) {
  auto ann = a->player("ann");
  auto annToo = b->player("ann");
  ASSERT_EQ(test::quickMatch(*ann, kReplyWait), Status::Ok);
  test::expectEvent(*ann, Kind::RoomSetupProgress, kEventWait);
  ASSERT_EQ(test::quickMatch(*annToo, kReplyWait), Status::Ok);
  // Both wait: neither is sent anywhere.
  Frame waiting = test::expectEvent(*annToo, Kind::RoomSetupProgress, kEventWait);
  ASSERT_FALSE(waiting.bytes.empty());
  EXPECT_EQ(waiting.body().u8(), 20);
}

TEST_F(TwoNodes, ATicketWhosePlayerLeftIsRefusedAndTheArrivalCanMatchAgain) {
  auto ann = a->player("ann");
  auto bob = b->player("bob");
  ASSERT_EQ(test::quickMatch(*ann, kReplyWait), Status::Ok);
  test::expectEvent(*ann, Kind::RoomSetupProgress, kEventWait);
  ASSERT_EQ(test::quickMatch(*bob, kReplyWait), Status::Ok);
  Elsewhere go = elsewhere(*bob);
  ASSERT_EQ(ann->call(ann->begin(Kind::LeaveRoom))->status, Status::Ok);
  test::expectEvent(*ann, Kind::LeftRoom, kEventWait);
  auto bobOnA = a->resume(bob->token());
  auto joined = roomJoin(*bobOnA, go.ticket);
  ASSERT_TRUE(joined);
  EXPECT_EQ(joined->status, Status::NotFound);
  // Nobody waits any more: bob now waits himself.
  ASSERT_EQ(test::quickMatch(*bobOnA, kReplyWait), Status::Ok);
  EXPECT_EQ(test::expectEvent(*bobOnA, Kind::RoomSetupProgress, kEventWait).body().u8(), 20);
}

TEST_F(TwoNodes, APlayerTakenForAConnectionThatClosedMeanwhileWaitsAgain) {
  auto ann = a->player("ann");
  ASSERT_EQ(test::quickMatch(*ann, kReplyWait), Status::Ok);
  test::expectEvent(*ann, Kind::RoomSetupProgress, kEventWait);
  // cy's quick match waits behind a busy store; cy's connection is closed (a broken frame)
  // before the store takes ann for it.
  auto cy = a->player("cy");
  a->stallStore(400);
  auto w = cy->begin(Kind::QuickMatch);
  w.u32(0).u8(1).u8(1);
  cy->sendRaw(w.take());
  cy->sendRaw({0xFF});
  ASSERT_TRUE(cy->waitClosed(3000));
  std::this_thread::sleep_for(std::chrono::milliseconds(700));  // the store took ann for cy
  // ann waits again and meets the next player.
  auto dee = b->player("dee");
  ASSERT_EQ(test::quickMatch(*dee, kReplyWait), Status::Ok);
  Elsewhere go = elsewhere(*dee);
  auto deeOnA = a->resume(dee->token());
  auto joined = roomJoin(*deeOnA, go.ticket);
  ASSERT_TRUE(joined);
  EXPECT_EQ(joined->status, Status::Ok) << joined->error;
  Seat sa = test::seated(*ann, kEventWait);
  EXPECT_EQ(sa.otherName, "dee");
}

TEST_F(TwoNodes, AStoppedNodesWaitingPlayersAreNotMatched) {
  auto ann = a->player("ann");
  ASSERT_EQ(test::quickMatch(*ann, kReplyWait), Status::Ok);
  test::expectEvent(*ann, Kind::RoomSetupProgress, kEventWait);
  a->stop();
  auto bob = b->player("bob");
  ASSERT_EQ(test::quickMatch(*bob, kReplyWait), Status::Ok);
  Frame f = test::expectEvent(*bob, Kind::RoomSetupProgress, kEventWait);
  ASSERT_FALSE(f.bytes.empty());
  EXPECT_EQ(f.body().u8(), 20);  // waits, instead of being sent to a node that is gone
}

TEST(DatabaseGone, RoomsRelayOnWritesAreRefusedAndTheNodeRecoversWithoutARestart) {
  SKYPUTT_NEED_POSTGRES();
  struct Quiet {
    Quiet() { log::setLevel(log::Level::Off); }
    ~Quiet() { log::setLevel(log::Level::Info); }
  } quiet;  // the node's complaints about the missing database are expected
  // A database server of its own, to stop and start again.
  skyputt::server::testing::TempPostgres own;
  const std::string uri = own.createDatabase("outage");
  Node node(uri);
  auto ann = node.player("ann");
  auto bob = node.player("bob");
  ASSERT_EQ(test::quickMatch(*ann, kReplyWait), Status::Ok);
  test::expectEvent(*ann, Kind::RoomSetupProgress, kEventWait);
  ASSERT_EQ(test::quickMatch(*bob, kReplyWait), Status::Ok);
  test::seated(*ann, kEventWait);
  test::seated(*bob, kEventWait);
  ASSERT_EQ(test::saveWrite(*ann, 10, "before", kReplyWait)->status, Status::Ok);

  own.stopServer();
  // The room needs no database: its messages still go through.
  auto send = ann->begin(Kind::RoomSend);
  send.u8(1).bytes(std::vector<std::uint8_t>{1, 2, 3});
  ann->sendRaw(send.take());
  Frame relayed = test::expectEvent(*bob, Kind::RoomMessage, kEventWait);
  EXPECT_FALSE(relayed.bytes.empty());
  EXPECT_EQ(ann->call(ann->begin(Kind::Ping))->status, Status::Ok);
  // A write is refused, never acknowledged.
  auto refused = test::saveWrite(*ann, 20, "during", kReplyWait);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, Status::Internal);

  own.startServer();
  // The node opens its connection again by itself.
  Status status = Status::Internal;
  for (int i = 0; i < 20 && status != Status::Ok; ++i) {
    auto reply = test::saveWrite(*ann, 30, "after", kReplyWait);
    ASSERT_TRUE(reply);
    status = reply->status;
    if (status != Status::Ok) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_EQ(status, Status::Ok);
  EXPECT_EQ(test::saveRead(*ann, kReplyWait), "after");
  auto cy = node.player("cy");
  EXPECT_NE(cy->accountId(), 0);
}

// The shared queue itself, on two connections as two nodes would hold.
class SharedQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    SKYPUTT_NEED_POSTGRES();
    uri = test::freshDatabase();
    one = std::make_unique<PostgresStore>(uri);
    two = std::make_unique<PostgresStore>(uri);
    one->heartbeat("n1", "one:1", 1000, 0);
    two->heartbeat("n2", "two:2", 1000, 0);
  }
  QueuedPlayer waiting(const std::string& node, std::int64_t conn, std::int64_t account) {
    return QueuedPlayer{0, node, "", conn, account, "p" + std::to_string(account), 0};
  }
  std::int64_t account(const std::string& who) { return one->signIn(sha256(who), who, 1); }
  std::string uri;
  std::unique_ptr<PostgresStore> one, two;
};

TEST_F(SharedQueue, TwoNodesTakingAtOnceGetDifferentPlayers) {
  const std::int64_t x = account("x"), y = account("y"), z = account("z");
  one->enqueueMatch(waiting("n1", 1, x), 1000);
  one->enqueueMatch(waiting("n1", 2, y), 1001);
  // Node one takes inside a transaction that has not committed yet: node two skips that row
  // rather than waiting for it, and takes the next player.
  one->begin();
  auto first = one->claimMatch(0, z, "n1", sha256("t1"), 1100, 0);
  auto second = two->claimMatch(0, z, "n2", sha256("t2"), 1100, 0);
  one->commit();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->accountId, x);
  EXPECT_EQ(second->accountId, y);
  EXPECT_EQ(second->nodeAddress, "one:1");
  EXPECT_FALSE(two->claimMatch(0, z, "n2", sha256("t3"), 1100, 0).has_value());
}

TEST_F(SharedQueue, TicketsAreRedeemedOnceByTheirPlayerOnTheWaitingNode) {
  const std::int64_t x = account("x"), z = account("z"), w = account("w");
  one->enqueueMatch(waiting("n1", 7, x), 1000);
  EXPECT_FALSE(two->claimMatch(0, x, "n2", sha256("own"), 1100, 0).has_value());  // itself
  EXPECT_FALSE(two->claimMatch(1, z, "n2", sha256("other variant"), 1100, 0).has_value());
  auto claim = two->claimMatch(0, z, "n2", sha256("ticket"), 1100, 0);
  ASSERT_TRUE(claim);
  EXPECT_FALSE(one->redeemTicket(sha256("ticket"), w, "n1").has_value());  // not its ticket
  EXPECT_FALSE(two->redeemTicket(sha256("ticket"), z, "n2").has_value());  // not that node
  auto got = one->redeemTicket(sha256("ticket"), z, "n1");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->connId, 7);
  EXPECT_FALSE(one->redeemTicket(sha256("ticket"), z, "n1").has_value());  // once
}

TEST_F(SharedQueue, ClaimsNeverRedeemedWaitAgainAndDeadNodesAreSkipped) {
  const std::int64_t x = account("x"), z = account("z");
  one->enqueueMatch(waiting("n1", 7, x), 1000);
  ASSERT_TRUE(two->claimMatch(0, z, "n2", sha256("t"), 1100, 0));
  EXPECT_FALSE(two->claimMatch(0, z, "n2", sha256("t2"), 1200, 0).has_value());
  EXPECT_EQ(one->heartbeat("n1", "one:1", 20000, 1100), 0);  // claimed at 1100: not before it
  EXPECT_EQ(one->heartbeat("n1", "one:1", 20000, 1101), 1);
  // Waiting again, but only for those who see node one alive.
  EXPECT_FALSE(two->claimMatch(0, z, "n2", sha256("t3"), 30000, 25000).has_value());
  EXPECT_TRUE(two->claimMatch(0, z, "n2", sha256("t4"), 30000, 20000).has_value());
  // A node forgotten takes its players with it.
  one->enqueueMatch(waiting("n1", 8, x), 30000);
  two->heartbeat("n2", "two:2", 30000, 0);
  EXPECT_EQ(two->purgeDeadNodes(20001), 1);
  EXPECT_FALSE(two->claimMatch(0, z, "n2", sha256("t5"), 30000, 0).has_value());
}

using TwoConnections = SharedQueue;

TEST_F(TwoConnections, ADeviceSigningInOnTwoNodesAtOnceGetsOneAccount) {
  // Node one creates the account in a transaction not committed yet; node two's create waits
  // for it and then finds that account instead of failing on the duplicate.
  one->begin();
  const std::int64_t first = one->createAccount(sha256("device"), "on one", 10);
  std::int64_t second = 0;
  std::thread other([&] { second = two->createAccount(sha256("device"), "on two", 11); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  one->commit();
  other.join();
  EXPECT_EQ(second, first);
  EXPECT_EQ(one->displayName(first), "on two");
}

// ---------------------------------------------------------------------------------------------
// A node killed outright (SIGKILL) while its players write saved games: every write it
// acknowledged reads back, byte for byte, from the other node.

constexpr int kWriters = 3;
constexpr int kSlots = 2;

std::vector<std::uint8_t> payload(int writer, int slot, std::int64_t played) {
  std::mt19937 g(std::uint32_t(writer * 1000003 + slot * 7919) ^
                 std::uint32_t(played * 2654435761u));
  std::vector<std::uint8_t> b(512 + g() % (16 * 1024));
  for (auto& x : b) x = std::uint8_t(g());
  return b;
}

struct SlotState {
  std::optional<std::int64_t> acknowledged, inFlight;
  std::int64_t next = 1;
};

struct Process {
  test::Child child;
  std::uint16_t port = 0;
};

Process startNode(const std::string& uri) {
  Process p;
  p.child = test::spawn({SKYPUTT_SERVER_BINARY, "--listen", "127.0.0.1:0", "--store", uri,
                         "--log-level", "error", "--rate", "100000", "--burst", "100000",
                         "--byte-rate", "1e9", "--byte-burst", "1e9"});
  if (p.child.pid <= 0) return p;
  const std::string line = test::readLine(p.child.out);
  if (line.rfind("listening 127.0.0.1:", 0) == 0)
    p.port = std::uint16_t(std::stoi(line.substr(line.rfind(':') + 1)));
  return p;
}

std::unique_ptr<Client> writerOn(std::uint16_t port, int writer) {
  auto c = std::make_unique<Client>();
  const std::string name = "writer" + std::to_string(writer);
  if (!c->connect("127.0.0.1", port)) return nullptr;
  auto reply = c->signIn(name, test::secretFor(name));
  if (!reply || reply->status != Status::Ok) return nullptr;
  return c;
}

TEST(NodeKilled, NoAcknowledgedWriteIsLostAndTheOtherNodeServesThem) {
  SKYPUTT_NEED_POSTGRES();
  const std::string uri = test::freshDatabase();
  Process doomed = startNode(uri), survivor = startNode(uri);
  ASSERT_NE(doomed.port, 0);
  ASSERT_NE(survivor.port, 0);
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);

  std::vector<std::unique_ptr<Client>> clients;
  for (int w = 0; w < kWriters; ++w) {
    clients.push_back(writerOn(doomed.port, w));
    ASSERT_NE(clients.back(), nullptr);
  }
  std::vector<std::vector<SlotState>> state(kWriters, std::vector<SlotState>(kSlots));
  std::atomic<int> confirmed{0};
  std::atomic<bool> wrongOutcome{false};
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w)
    writers.emplace_back([&, w] {
      Client& c = *clients[std::size_t(w)];
      for (int k = 0;; ++k) {
        const int slot = k % kSlots;
        SlotState& s = state[std::size_t(w)][std::size_t(slot)];
        const std::int64_t played = s.next++;
        const auto data = payload(w, slot, played);
        auto req = c.begin(Kind::SaveWrite);
        req.str("slot" + std::to_string(slot)).i64(played).str("p").bytes(data);
        s.inFlight = played;
        auto reply = c.call(std::move(req), 1500);
        if (!reply) return;  // the node is gone
        if (reply->status != Status::Ok ||
            reply->body().u8() != std::uint8_t(wire::SaveOutcome::Written)) {
          wrongOutcome = true;
          return;
        }
        s.inFlight.reset();
        s.acknowledged = played;
        ++confirmed;
      }
    });
  const int delayMs = std::uniform_int_distribution<int>(200, 600)(rng);
  std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
  kill(doomed.child.pid, SIGKILL);
  for (auto& t : writers) t.join();
  close(doomed.child.out);
  EXPECT_EQ(test::waitExit(doomed.child.pid), 128 + SIGKILL);
  EXPECT_FALSE(wrongOutcome) << "a write was refused or not applied";
  EXPECT_GT(confirmed.load(), 0) << "killed after " << delayMs << " ms before any confirmation";

  // The players sign in on the other node and find every acknowledged write there.
  for (int w = 0; w < kWriters; ++w) {
    auto c = writerOn(survivor.port, w);
    ASSERT_NE(c, nullptr);
    for (int slot = 0; slot < kSlots; ++slot) {
      SCOPED_TRACE("writer " + std::to_string(w) + " slot " + std::to_string(slot));
      const SlotState& s = state[std::size_t(w)][std::size_t(slot)];
      auto req = c->begin(Kind::SaveRead);
      req.str("slot" + std::to_string(slot));
      auto reply = c->call(std::move(req), 5000);
      ASSERT_TRUE(reply && reply->status == Status::Ok);
      auto r = reply->body();
      const bool exists = r.u8() != 0;
      const std::int64_t played = r.i64();
      r.str(100);
      r.i64();
      const auto data = r.bytes(1 << 20);
      if (!exists) {
        EXPECT_FALSE(s.acknowledged.has_value()) << "acknowledged " << *s.acknowledged << " lost";
        continue;
      }
      EXPECT_TRUE((s.acknowledged && played == *s.acknowledged) ||
                  (s.inFlight && played == *s.inFlight))
          << "stored " << played << ", acknowledged "
          << (s.acknowledged ? std::to_string(*s.acknowledged) : "none");
      EXPECT_EQ(data, payload(w, slot, played)) << "played " << played;
    }
  }
  kill(survivor.child.pid, SIGTERM);
  close(survivor.child.out);
  EXPECT_EQ(test::waitExit(survivor.child.pid), 0);
}

}  // namespace
