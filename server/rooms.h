// Quick matching and two-player rooms. Knows connections only by id and hands every frame it
// wants delivered to a send function, so it holds no transport state of its own.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "wire.h"

namespace skyputt::server {

class Rooms {
 public:
  using ConnId = std::uint32_t;
  // (connection, frame, reliable)
  using SendFn = std::function<void(ConnId, const std::vector<std::uint8_t>&, bool)>;

  explicit Rooms(SendFn send) : send_(std::move(send)) {}

  // Ok: queued (setup progress sent) or matched (both sides told). WrongState when the
  // connection already waits or sits in a room.
  wire::Status quickMatch(ConnId conn, std::int64_t accountId, const std::string& displayName,
                          std::uint32_t variant);
  // Queues the connection without looking for an opponent here (setup progress sent): the
  // opponent is found elsewhere and seated with matchWaiting. WrongState as quickMatch.
  wire::Status enqueue(ConnId conn, std::int64_t accountId, const std::string& displayName,
                       std::uint32_t variant);
  // Seats a waiting connection and an arriving one in a new room (both told). False, and
  // nothing sent, when `waiting` no longer waits or `conn` already waits or sits in a room.
  bool matchWaiting(ConnId waiting, ConnId conn, std::int64_t accountId,
                    const std::string& displayName);
  bool isWaiting(ConnId conn) const { return waitingVariant_.count(conn) > 0; }
  // Leaves the queue or the room; the other participant is told. WrongState when neither.
  wire::Status leave(ConnId conn, wire::LeftReason reason = wire::LeftReason::Requested);
  // The connection is gone: the other participant learns that its peer disconnected.
  void disconnected(ConnId conn);
  // Relays data from the connection's participant to the others. WrongState outside a room.
  wire::Status relay(ConnId conn, bool reliable, std::span<const std::uint8_t> data);
  // Every waiting and seated connection is told the rooms are closing.
  void closeAll();

  bool inRoomOrQueue(ConnId conn) const { return seat_.count(conn) || waitingVariant_.count(conn); }
  std::size_t roomCount() const { return rooms_.size(); }
  std::size_t waitingCount() const { return waitingVariant_.size(); }

 private:
  struct Participant {
    ConnId conn = 0;
    std::string id;
    std::string name;
    std::int64_t accountId = 0;
    bool present = true;
  };
  struct Room {
    std::string id;
    std::vector<Participant> people;
  };
  struct Waiting {
    ConnId conn;
    std::int64_t accountId;
    std::string name;
  };

  void removeSeat(ConnId conn, bool requested, wire::LeftReason reason);
  void formRoom(const Waiting& first, ConnId conn, std::int64_t accountId,
                const std::string& displayName);

  SendFn send_;
  std::map<std::uint32_t, std::deque<Waiting>> queues_;
  std::unordered_map<ConnId, std::uint32_t> waitingVariant_;
  std::unordered_map<std::string, Room> rooms_;  // nodes stay put, so seats point at them
  std::unordered_map<ConnId, Room*> seat_;
  std::vector<std::uint8_t> relayBuffer_;  // reused by every relayed message
};

}  // namespace skyputt::server
