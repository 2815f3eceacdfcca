// The server killed outright (SIGKILL) while players write saved games: after a restart on the
// same database, every write the server acknowledged before it died reads back, byte for byte.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "client.h"
#include "test_support.h"

using namespace skyputt::server;
using wire::Kind;
using wire::Status;

namespace {

constexpr int kWriters = 3;
constexpr int kSlots = 2;  // saved games per writer, written in turn
constexpr int kRounds = 3;

// The saved game a writer sends with a given played time: its bytes and size follow from the
// writer, the slot and the played time, so a stored copy shows which write it came from.
std::vector<std::uint8_t> payload(int writer, int slot, std::int64_t played) {
  std::mt19937 g(std::uint32_t(writer * 1000003 + slot * 7919) ^
                 std::uint32_t(played * 2654435761u));
  std::vector<std::uint8_t> b(1024 + g() % (24 * 1024));
  for (auto& x : b) x = std::uint8_t(g());
  return b;
}

std::string slotName(int slot) {
  return "slot" + std::to_string(slot);
}

// What one writer knows of one of its saved games.
struct SlotState {
  std::optional<std::int64_t> acknowledged;  // played time of the last write the server confirmed
  std::optional<std::int64_t> inFlight;      // a write sent whose reply never came
  std::int64_t next = 1;                     // played time of the next write
};

struct RunningServer {
  test::Child child;
  std::uint16_t port = 0;
};

RunningServer start(const std::string& db) {
  RunningServer s;
  s.child = test::spawn({SKYPUTT_SERVER_BINARY, "--listen", "127.0.0.1:0", "--db", db,
                         "--log-level", "error", "--rate", "100000", "--burst", "100000",
                         "--byte-rate", "1e9", "--byte-burst", "1e9"});
  if (s.child.pid <= 0) return s;
  std::string line = test::readLine(s.child.out);
  if (line.rfind("listening 127.0.0.1:", 0) == 0)
    s.port = std::uint16_t(std::stoi(line.substr(line.rfind(':') + 1)));
  return s;
}

std::unique_ptr<Client> signedIn(std::uint16_t port, int writer) {
  auto c = std::make_unique<Client>();
  const std::string name = "writer" + std::to_string(writer);
  if (!c->connect("127.0.0.1", port)) return nullptr;
  auto reply = c->signIn(name, test::secretFor(name));
  if (!reply || reply->status != Status::Ok) return nullptr;
  return c;
}

struct Stored {
  bool exists = false;
  std::int64_t played = 0;
  std::vector<std::uint8_t> data;
};

std::optional<Stored> readBack(Client& c, int slot) {
  auto w = c.begin(Kind::SaveRead);
  w.str(slotName(slot));
  auto reply = c.call(std::move(w), 5000);
  if (!reply || reply->status != Status::Ok) return std::nullopt;
  auto r = reply->body();
  Stored s;
  s.exists = r.u8() != 0;
  s.played = r.i64();
  r.str(1000);
  r.i64();
  s.data = r.bytes(1 << 20);
  return s;
}

// Writes in turn to the writer's slots until a reply does not come; records what was confirmed.
void hammer(Client& c, int writer, std::vector<SlotState>& slots, std::atomic<int>& confirmed,
            std::atomic<bool>& wrongOutcome) {
  for (int k = 0;; ++k) {
    const int slot = k % kSlots;
    SlotState& s = slots[std::size_t(slot)];
    const std::int64_t played = s.next++;
    const auto data = payload(writer, slot, played);
    auto w = c.begin(Kind::SaveWrite);
    w.str(slotName(slot)).i64(played).str("played " + std::to_string(played)).bytes(data);
    s.inFlight = played;
    auto reply = c.call(std::move(w), 1500);
    if (!reply) return;  // the server is gone
    if (reply->status != Status::Ok ||
        reply->body().u8() != std::uint8_t(wire::SaveOutcome::Written)) {
      wrongOutcome = true;
      return;
    }
    s.inFlight.reset();
    s.acknowledged = played;
    ++confirmed;
  }
}

}  // namespace

TEST(ServerCrash, NoAcknowledgedSavedGameWriteIsLostWhenTheServerIsKilled) {
  test::TempDir dir;
  const std::string db = dir.file("server.db");
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  std::vector<std::vector<SlotState>> state(kWriters, std::vector<SlotState>(kSlots));

  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    RunningServer server = start(db);
    ASSERT_GT(server.child.pid, 0);
    ASSERT_NE(server.port, 0) << "the server did not start on the database left by the last kill";

    // After a kill: every acknowledged write is there; a write whose reply never came may or
    // may not be, but nothing else is.
    std::vector<std::unique_ptr<Client>> clients;
    for (int w = 0; w < kWriters; ++w) {
      clients.push_back(signedIn(server.port, w));
      ASSERT_NE(clients.back(), nullptr) << "writer " << w;
      for (int slot = 0; slot < kSlots; ++slot) {
        SCOPED_TRACE("writer " + std::to_string(w) + " " + slotName(slot));
        SlotState& s = state[std::size_t(w)][std::size_t(slot)];
        auto stored = readBack(*clients.back(), slot);
        ASSERT_TRUE(stored.has_value());
        if (!stored->exists) {
          EXPECT_FALSE(s.acknowledged.has_value())
              << "acknowledged write " << *s.acknowledged << " lost";
          continue;
        }
        const bool isAcknowledged = s.acknowledged && stored->played == *s.acknowledged;
        const bool isInFlight = s.inFlight && stored->played == *s.inFlight;
        EXPECT_TRUE(isAcknowledged || isInFlight)
            << "stored played time " << stored->played << ", last acknowledged "
            << (s.acknowledged ? std::to_string(*s.acknowledged) : "none");
        EXPECT_EQ(stored->data, payload(w, slot, stored->played)) << "played " << stored->played;
        s.acknowledged = stored->played;
        s.inFlight.reset();
      }
    }
    if (::testing::Test::HasFailure()) {
      kill(server.child.pid, SIGKILL);
      test::waitExit(server.child.pid);
      return;
    }

    // Three players write at once while a killer waits a random while, then kills.
    std::atomic<int> confirmed{0};
    std::atomic<bool> wrongOutcome{false};
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w)
      writers.emplace_back([&, w] {
        hammer(*clients[std::size_t(w)], w, state[std::size_t(w)], confirmed, wrongOutcome);
      });
    const int delayMs = std::uniform_int_distribution<int>(40, 400)(rng);
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    kill(server.child.pid, SIGKILL);
    for (auto& t : writers) t.join();
    close(server.child.out);
    EXPECT_EQ(test::waitExit(server.child.pid), 128 + SIGKILL);
    EXPECT_FALSE(wrongOutcome) << "a write was refused or not applied";
    EXPECT_GT(confirmed.load(), 0)
        << "killed after " << delayMs << " ms before any write was confirmed";
    for (auto& c : clients) c->abandon();
  }

  // A last start checks the final kill's writes and that the database still takes writes.
  RunningServer server = start(db);
  ASSERT_NE(server.port, 0);
  for (int w = 0; w < kWriters; ++w) {
    auto c = signedIn(server.port, w);
    ASSERT_NE(c, nullptr);
    for (int slot = 0; slot < kSlots; ++slot) {
      SCOPED_TRACE("after the last kill: writer " + std::to_string(w) + " " + slotName(slot));
      const SlotState& s = state[std::size_t(w)][std::size_t(slot)];
      auto stored = readBack(*c, slot);
      ASSERT_TRUE(stored.has_value());
      ASSERT_TRUE(stored->exists);
      EXPECT_TRUE((s.acknowledged && stored->played == *s.acknowledged) ||
                  (s.inFlight && stored->played == *s.inFlight))
          << "stored played time " << stored->played;
      EXPECT_EQ(stored->data, payload(w, slot, stored->played));
    }
    auto write = c->begin(Kind::SaveWrite);
    write.str("after").i64(1).str("after").bytes("ok", 2);
    auto reply = c->call(std::move(write), 5000);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, Status::Ok);
  }
  kill(server.child.pid, SIGTERM);
  close(server.child.out);
  EXPECT_EQ(test::waitExit(server.child.pid), 0);
}
