// Requests and events the server tests make over a real client, shared by the one-server
// fixture and the tests of several nodes: each waits at most `timeoutMs` for its answer (the
// client's own default unless given; the nodes, sharing a database, are given longer).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "client.h"
#include "wire.h"

namespace skyputt::server::test {

// The next event, which must be of the given kind (an empty frame when none came in time).
inline Frame expectEvent(Client& c, wire::Kind kind, int timeoutMs = 2000) {
  auto e = c.nextEvent(timeoutMs);
  EXPECT_TRUE(e.has_value()) << "no event, wanted " << int(kind);
  if (!e) return Frame{};
  EXPECT_EQ(e->kind, std::uint8_t(kind));
  return *e;
}

// Queues the player for a two-player room; the reply's status (Internal when none came).
inline wire::Status quickMatch(Client& c, int timeoutMs = 2000) {
  auto w = c.begin(wire::Kind::QuickMatch);
  w.u32(0).u8(1).u8(1);
  auto reply = c.call(std::move(w), timeoutMs);
  return reply ? reply->status : wire::Status::Internal;
}

inline std::optional<Frame> saveWrite(Client& c, std::int64_t played, const std::string& text,
                                      int timeoutMs = 2000) {
  auto w = c.begin(wire::Kind::SaveWrite);
  w.str("gamestate").i64(played).str("Saved Game at now").bytes(text.data(), text.size());
  return c.call(std::move(w), timeoutMs);
}

// The saved game's data, or "<refused>".
inline std::string saveRead(Client& c, int timeoutMs = 2000) {
  auto w = c.begin(wire::Kind::SaveRead);
  w.str("gamestate");
  auto reply = c.call(std::move(w), timeoutMs);
  if (!reply || reply->status != wire::Status::Ok) return "<refused>";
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

// A matched player's events: setup progress 100, then RoomConnected with both participants.
inline Seat seated(Client& c, int timeoutMs = 2000) {
  Frame progress = expectEvent(c, wire::Kind::RoomSetupProgress, timeoutMs);
  if (!progress.bytes.empty()) {
    EXPECT_EQ(progress.body().u8(), 100);
  }
  Frame f = expectEvent(c, wire::Kind::RoomConnected, timeoutMs);
  Seat s;
  if (f.bytes.empty()) return s;
  auto r = f.body();
  s.roomId = r.str(100);
  s.myId = r.str(100);
  const int n = r.u8();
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

}  // namespace skyputt::server::test
