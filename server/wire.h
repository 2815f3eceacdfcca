// The game-services wire format: one frame per ENet packet or binary WebSocket message, all
// integers little-endian.
//
//   frame   = version:u8 kind:u8 requestId:u32 body
//   string  = length:u16 UTF-8 bytes      bytes = length:u32 raw bytes
//
// Requests (client to server) carry the session token as their first body field, except
// SignIn. Every request except RoomSend is answered by a frame of kind (request kind | 0x80)
// with the same request id, whose body starts with a status byte; on a status other than Ok an
// error text follows, on Ok the reply body of that kind. RoomSend is answered only on failure.
// Events (server to client) use kinds from 0xC0 and request id 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace skyputt::server::wire {

constexpr std::uint8_t kVersion = 1;
constexpr std::size_t kHeaderSize = 6;
constexpr std::size_t kTokenSize = 32;
constexpr std::uint8_t kReplyBit = 0x80;

enum class Kind : std::uint8_t {
  SignIn = 1,       // name:str secret:bytes -> token:bytes accountId:i64 name:str
  SignOut = 2,      // token -> (empty)
  SaveOpen = 3,     // token name:str -> SaveMeta
  SaveRead = 4,     // token name:str -> SaveMeta data:bytes
  SaveWrite = 5,    // token name:str playedMs:i64 description:str data:bytes -> outcome:u8 SaveMeta
  AchUnlock = 6,    // token id:str -> Achievement
  AchSteps = 7,     // token id:str steps:i32 -> Achievement
  AchList = 8,      // token -> count:u16 Achievement*
  ScoreReport = 9,  // token board:str score:i64 -> improved:u8 best:i64 rank:i64
  ScoreTop = 10,    // token board:str count:u16 -> count:u16 Entry*
  ScoreAround = 11,  // token board:str span:u16 -> count:u16 Entry*
  QuickMatch = 12,   // token variant:u32 minOpponents:u8 maxOpponents:u8 -> (empty); events follow
  LeaveRoom = 13,    // token -> (empty); LeftRoom event follows
  RoomSend = 14,     // token reliable:u8 data:bytes -> (reply only on failure)
  Ping = 15,         // token -> (empty)
  // token ticket:bytes -> (empty); RoomSetupProgress and RoomConnected follow. The ticket of a
  // RoomElsewhere event, presented to the node it names.
  RoomJoin = 16,
  // Proven per-stage scores: fewest putts, then fewest frames. The server plays the replay
  // (a stage replay file, at most kMaxReplayBytes) and stores the score only when the replay
  // reproduces the claim; RateLimited means its checking queue is full (try again later).
  // token stage:u16 putts:u8 frames:i64 replay:bytes -> improved:u8 putts:u8 frames:i64 rank:i64
  StageSubmit = 17,
  StageTop = 18,             // token stage:u16 count:u16 -> count:u16 StageEntry*
  StageReplay = 19,          // token stage:u16 accountId:i64 -> replay:bytes
  RoomSetupProgress = 0xC0,  // percent:u8
  RoomConnected = 0xC1,      // roomId:str myId:str count:u8 (id:str name:str)*
  RoomMessage = 0xC2,        // senderId:str reliable:u8 data:bytes
  ParticipantLeft = 0xC3,    // id:str
  PeersDisconnected = 0xC4,  // id:str
  LeftRoom = 0xC5,           // reason:u8 (LeftReason)
  // address:str ticket:bytes. The match was found on another node: connect to address
  // (host:port), resume the session there and send RoomJoin with the ticket.
  RoomElsewhere = 0xC6,
};

// SaveMeta = exists:u8 playedMs:i64 description:str modifiedMs:i64
// Achievement = id:str steps:i32 unlocked:u8
// Entry = rank:i64 accountId:i64 name:str score:i64
// StageEntry = rank:i64 accountId:i64 name:str putts:u8 frames:i64

constexpr std::size_t kMaxReplayBytes = 2048;

enum class Status : std::uint8_t {
  Ok = 0,
  BadRequest = 1,
  Unauthorized = 2,
  NotFound = 3,
  WrongState = 4,
  RateLimited = 5,
  TooLarge = 6,
  Internal = 7,
  StorageFull = 8,  // the server stores nothing new for now; what is stored stays readable
};

enum class SaveOutcome : std::uint8_t { Written = 0, KeptStored = 1 };
enum class LeftReason : std::uint8_t { Requested = 0, ServerClosing = 1, Timeout = 2 };

// Disconnect data the server sends when it closes a connection.
enum class CloseReason : std::uint32_t {
  Normal = 0,
  MalformedFrame = 1,
  IdleTimeout = 2,
  SignInTimeout = 3,
  RateLimit = 4,
  ServerClosing = 5,
  ServerFull = 6,
};

const char* statusName(Status s);
bool isRequestKind(std::uint8_t kind);

struct MalformedFrame : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Writer {
 public:
  Writer(Kind kind, std::uint32_t requestId);
  // Writes into `buffer` (cleared), keeping its capacity: take() hands it back for reuse.
  Writer(Kind kind, std::uint32_t requestId, std::vector<std::uint8_t>&& buffer);
  Writer& u8(std::uint8_t v);
  Writer& u16(std::uint16_t v);
  Writer& u32(std::uint32_t v);
  Writer& i32(std::int32_t v) { return u32(std::uint32_t(v)); }
  Writer& i64(std::int64_t v);
  Writer& str(std::string_view s);  // throws std::length_error past 65535 bytes
  Writer& bytes(const void* data, std::size_t size);
  Writer& bytes(const std::vector<std::uint8_t>& b) { return bytes(b.data(), b.size()); }
  Writer& bytes(std::span<const std::uint8_t> b) { return bytes(b.data(), b.size()); }
  const std::vector<std::uint8_t>& data() const { return out_; }
  std::vector<std::uint8_t> take() { return std::move(out_); }

 private:
  std::vector<std::uint8_t> out_;
};

// Strict reader: every read past the end, string over its limit, invalid UTF-8 or trailing
// byte throws MalformedFrame.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size);  // reads and checks the header
  std::uint8_t kind() const { return kind_; }
  std::uint32_t requestId() const { return requestId_; }
  std::uint8_t u8();
  std::uint16_t u16();
  std::uint32_t u32();
  std::int32_t i32() { return std::int32_t(u32()); }
  std::int64_t i64();
  std::string str(std::size_t maxBytes);
  std::vector<std::uint8_t> bytes(std::size_t maxBytes);
  // The same field as bytes(), in place: valid while the frame is.
  std::span<const std::uint8_t> bytesView(std::size_t maxBytes);
  void skip(std::size_t n) {
    need(n);
    pos_ += n;
  }
  void end() const;  // throws when bytes are left over
  std::size_t remaining() const { return size_ - pos_; }

 private:
  void need(std::size_t n) const;
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  std::uint8_t kind_ = 0;
  std::uint32_t requestId_ = 0;
};

bool validUtf8(std::string_view s);

}  // namespace skyputt::server::wire
