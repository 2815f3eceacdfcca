// The end-to-end fixture of the server tests: a server on a free loopback port in a thread of
// the test, real ENet clients, and helpers for the requests the tests make.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "client.h"
#include "log.h"
#include "server.h"
#include "test_support.h"

namespace skyputt::server::test {

using wire::Kind;
using wire::Status;

class ServerTest : public ::testing::Test {
 protected:
  virtual void configure(ServerConfig&) {}

  void SetUp() override {
    log::setSink([this](log::Level, const std::string& line) {
      std::lock_guard lock(logMutex);
      logLines.push_back(line);
    });
    log::setLevel(log::Level::Debug);
    ServerConfig config;
    config.port = 0;
    config.dbPath = dir.file("server.db");
    config.peerTimeoutMs = 1500;
    config.achievements = {{"ACH_CLEAR1", 0}, {"ACH_CLEAR400", 400}};
    config.leaderboards = {"LEADER_STAGE", "LEADER_MULTI"};
    configure(config);
    server = std::make_unique<Server>(config);
    port = server->port();
    thread = std::thread([this] { server->run(); });
  }

  void TearDown() override {
    stopServer();
    log::setSink({});
    log::setLevel(log::Level::Info);
  }

  void stopServer() {
    if (thread.joinable()) {
      server->requestStop();
      thread.join();
    }
  }

  std::unique_ptr<Client> connect() {
    auto c = std::make_unique<Client>();
    EXPECT_TRUE(c->connect("127.0.0.1", port));
    return c;
  }

  std::unique_ptr<Client> player(const std::string& name) {
    auto c = connect();
    auto reply = c->signIn(name, secretFor(name));
    EXPECT_TRUE(reply && reply->status == Status::Ok) << name;
    return c;
  }

  // The next event, which must be of the given kind.
  static Frame expectEvent(Client& c, Kind kind, int timeoutMs = 2000) {
    auto e = c.nextEvent(timeoutMs);
    EXPECT_TRUE(e.has_value()) << "no event, wanted " << int(kind);
    if (!e) return Frame{};
    EXPECT_EQ(e->kind, std::uint8_t(kind));
    return *e;
  }

  static std::optional<Frame> saveWrite(Client& c, std::int64_t played, const std::string& text) {
    auto w = c.begin(Kind::SaveWrite);
    w.str("gamestate").i64(played).str("Saved Game at now").bytes(text.data(), text.size());
    return c.call(std::move(w));
  }

  static std::string saveRead(Client& c) {
    auto w = c.begin(Kind::SaveRead);
    w.str("gamestate");
    auto reply = c.call(std::move(w));
    if (!reply || reply->status != Status::Ok) return "<refused>";
    auto r = reply->body();
    r.u8();
    r.i64();
    r.str(2000);
    r.i64();
    auto data = r.bytes(1 << 20);
    return std::string(data.begin(), data.end());
  }

  struct Seat {
    std::string roomId, myId, otherId, otherName;
  };
  static Seat seated(Client& c) {
    EXPECT_EQ(expectEvent(c, Kind::RoomSetupProgress).kind, std::uint8_t(Kind::RoomSetupProgress));
    Frame f = expectEvent(c, Kind::RoomConnected);
    Seat s;
    if (f.bytes.empty()) return s;
    auto r = f.body();
    s.roomId = r.str(100);
    s.myId = r.str(100);
    int n = r.u8();
    EXPECT_EQ(n, 2);
    for (int i = 0; i < n; ++i) {
      std::string id = r.str(100), name = r.str(100);
      if (id != s.myId) {
        s.otherId = id;
        s.otherName = name;
      }
    }
    return s;
  }

  static void quickMatch(Client& c) {
    auto w = c.begin(Kind::QuickMatch);
    w.u32(0).u8(1).u8(1);
    auto reply = c.call(std::move(w));
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->status, Status::Ok) << reply->error;
  }

  // Two players matched into one room.
  struct Pair {
    std::unique_ptr<Client> a, b;
    Seat sa, sb;
  };
  Pair matched(const std::string& an = "ann", const std::string& bn = "bob") {
    Pair p{player(an), player(bn), {}, {}};
    quickMatch(*p.a);
    // The first player waits: only setup progress until the second arrives.
    EXPECT_EQ(expectEvent(*p.a, Kind::RoomSetupProgress).kind,
              std::uint8_t(Kind::RoomSetupProgress));
    EXPECT_FALSE(p.a->nextEvent(100).has_value());
    quickMatch(*p.b);
    p.sa = seated(*p.a);
    p.sb = seated(*p.b);
    return p;
  }

  static void roomSend(Client& c, const std::vector<std::uint8_t>& data) {
    auto w = c.begin(Kind::RoomSend);
    w.u8(1).bytes(data);
    c.sendRaw(w.take());
  }

  test::TempDir dir;
  std::unique_ptr<Server> server;
  std::uint16_t port = 0;
  std::thread thread;
  std::vector<std::string> logs() {
    std::lock_guard lock(logMutex);
    return logLines;
  }

  std::mutex logMutex;
  std::vector<std::string> logLines;  // written by the server thread
};

}  // namespace skyputt::server::test
