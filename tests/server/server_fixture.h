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
#include "requests.h"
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

  // Two players matched into one room.
  struct Pair {
    std::unique_ptr<Client> a, b;
    Seat sa, sb;
  };
  Pair matched(const std::string& an = "ann", const std::string& bn = "bob") {
    Pair p{player(an), player(bn), {}, {}};
    EXPECT_EQ(quickMatch(*p.a), Status::Ok);
    // The first player waits: only setup progress until the second arrives.
    EXPECT_EQ(expectEvent(*p.a, Kind::RoomSetupProgress).kind,
              std::uint8_t(Kind::RoomSetupProgress));
    EXPECT_FALSE(p.a->nextEvent(100).has_value());
    EXPECT_EQ(quickMatch(*p.b), Status::Ok);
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
