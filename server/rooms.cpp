#include "rooms.h"

#include <algorithm>

#include "log.h"
#include "sha256.h"

namespace skyputt::server {

using wire::Kind;
using wire::Status;
using wire::Writer;

namespace {
std::string randomId(const char* prefix, std::size_t bytes) {
  auto b = randomBytes(bytes);
  return prefix + toHex(b.data(), b.size());
}
}  // namespace

Status Rooms::quickMatch(ConnId conn, std::int64_t accountId, const std::string& displayName,
                         std::uint32_t variant) {
  if (inRoomOrQueue(conn)) return Status::WrongState;
  auto& queue = queues_[variant];
  // The first waiting player of another account; one account never plays itself.
  auto other = std::find_if(queue.begin(), queue.end(),
                            [&](const Waiting& w) { return w.accountId != accountId; });
  if (other == queue.end()) {
    queue.push_back({conn, accountId, displayName});
    waitingVariant_[conn] = variant;
    send_(conn, Writer(Kind::RoomSetupProgress, 0).u8(20).take(), true);
    return Status::Ok;
  }
  Waiting first = *other;
  queue.erase(other);
  if (queue.empty()) queues_.erase(variant);
  waitingVariant_.erase(first.conn);
  formRoom(first, conn, accountId, displayName);
  return Status::Ok;
}

Status Rooms::enqueue(ConnId conn, std::int64_t accountId, const std::string& displayName,
                      std::uint32_t variant) {
  if (inRoomOrQueue(conn)) return Status::WrongState;
  queues_[variant].push_back({conn, accountId, displayName});
  waitingVariant_[conn] = variant;
  send_(conn, Writer(Kind::RoomSetupProgress, 0).u8(20).take(), true);
  return Status::Ok;
}

bool Rooms::matchWaiting(ConnId waiting, ConnId conn, std::int64_t accountId,
                         const std::string& displayName) {
  auto w = waitingVariant_.find(waiting);
  if (w == waitingVariant_.end() || inRoomOrQueue(conn) || waiting == conn) return false;
  auto q = queues_.find(w->second);
  if (q == queues_.end()) return false;
  auto& queue = q->second;
  auto it =
      std::find_if(queue.begin(), queue.end(), [&](const Waiting& x) { return x.conn == waiting; });
  if (it == queue.end()) return false;
  Waiting first = *it;
  queue.erase(it);
  if (queue.empty()) queues_.erase(q);
  waitingVariant_.erase(w);
  formRoom(first, conn, accountId, displayName);
  return true;
}

void Rooms::formRoom(const Waiting& first, ConnId conn, std::int64_t accountId,
                     const std::string& displayName) {
  Room room;
  do room.id = randomId("r_", 8);
  while (rooms_.count(room.id));
  std::string firstId = randomId("p_", 6), secondId;
  do secondId = randomId("p_", 6);
  while (secondId == firstId);
  room.people.push_back({first.conn, firstId, first.name, first.accountId, true});
  room.people.push_back({conn, secondId, displayName, accountId, true});

  for (const auto& me : room.people) {
    send_(me.conn, Writer(Kind::RoomSetupProgress, 0).u8(100).take(), true);
    Writer w(Kind::RoomConnected, 0);
    w.str(room.id).str(me.id).u8(std::uint8_t(room.people.size()));
    for (const auto& p : room.people) w.str(p.id).str(p.name);
    send_(me.conn, w.take(), true);
  }
  log::info("room " + room.id + " formed for accounts " + std::to_string(first.accountId) +
            " and " + std::to_string(accountId));
  std::string id = room.id;
  Room& placed = rooms_.emplace(std::move(id), std::move(room)).first->second;
  for (const auto& me : placed.people) seat_[me.conn] = &placed;
}

void Rooms::removeSeat(ConnId conn, bool requested, wire::LeftReason reason) {
  auto seat = seat_.find(conn);
  if (seat == seat_.end()) return;
  Room& room = *seat->second;
  seat_.erase(seat);
  std::string leaverId;
  for (auto& p : room.people)
    if (p.conn == conn && p.present) {
      p.present = false;
      leaverId = p.id;
    }
  for (const auto& p : room.people) {
    if (!p.present) continue;
    Writer w(requested ? Kind::ParticipantLeft : Kind::PeersDisconnected, 0);
    w.str(leaverId);
    send_(p.conn, w.take(), true);
  }
  if (requested) send_(conn, Writer(Kind::LeftRoom, 0).u8(std::uint8_t(reason)).take(), true);
  bool anyone = std::any_of(room.people.begin(), room.people.end(),
                            [](const Participant& p) { return p.present; });
  if (!anyone) {
    log::info("room " + room.id + " closed");
    rooms_.erase(std::string(room.id));
  }
}

Status Rooms::leave(ConnId conn, wire::LeftReason reason) {
  auto w = waitingVariant_.find(conn);
  if (w != waitingVariant_.end()) {
    auto q = queues_.find(w->second);
    if (q != queues_.end()) {
      auto& queue = q->second;
      queue.erase(std::remove_if(queue.begin(), queue.end(),
                                 [&](const Waiting& x) { return x.conn == conn; }),
                  queue.end());
      if (queue.empty()) queues_.erase(q);
    }
    waitingVariant_.erase(w);
    send_(conn, Writer(Kind::LeftRoom, 0).u8(std::uint8_t(reason)).take(), true);
    return Status::Ok;
  }
  if (!seat_.count(conn)) return Status::WrongState;
  removeSeat(conn, true, reason);
  return Status::Ok;
}

void Rooms::disconnected(ConnId conn) {
  auto w = waitingVariant_.find(conn);
  if (w != waitingVariant_.end()) {
    auto q = queues_.find(w->second);
    if (q != queues_.end()) {
      auto& queue = q->second;
      queue.erase(std::remove_if(queue.begin(), queue.end(),
                                 [&](const Waiting& x) { return x.conn == conn; }),
                  queue.end());
      if (queue.empty()) queues_.erase(q);
    }
    waitingVariant_.erase(w);
    return;
  }
  removeSeat(conn, false, wire::LeftReason::Requested);
}

Status Rooms::relay(ConnId conn, bool reliable, std::span<const std::uint8_t> data) {
  auto seat = seat_.find(conn);
  if (seat == seat_.end()) return Status::WrongState;
  const Room& room = *seat->second;
  const Participant* sender = nullptr;
  for (const auto& p : room.people)
    if (p.conn == conn && p.present) sender = &p;
  if (!sender) return Status::WrongState;
  // Every receiver gets the same frame: built once, in a buffer that is kept.
  Writer w(Kind::RoomMessage, 0, std::move(relayBuffer_));
  w.str(sender->id).u8(reliable ? 1 : 0).bytes(data);
  for (const auto& p : room.people)
    if (p.present && p.conn != conn) send_(p.conn, w.data(), reliable);
  relayBuffer_ = w.take();
  return Status::Ok;
}

void Rooms::closeAll() {
  std::vector<ConnId> everyone;
  for (const auto& [conn, variant] : waitingVariant_) everyone.push_back(conn);
  for (const auto& [conn, room] : seat_) everyone.push_back(conn);
  for (ConnId c : everyone)
    send_(c, Writer(Kind::LeftRoom, 0).u8(std::uint8_t(wire::LeftReason::ServerClosing)).take(),
          true);
  queues_.clear();
  waitingVariant_.clear();
  seat_.clear();
  rooms_.clear();
}

}  // namespace skyputt::server
