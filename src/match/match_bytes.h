// Byte forms exchanged between the two players of a race: match payloads (a bridge code and its
// body) and the match events inside a DATA payload, with their float encoding.
//
//   room message  = kind byte, then for DATA the match payload
//   match payload = bridge code (DATA 3, REMATCH 5, READY_FOR_START 2, ...), then its body
//   match event   = the body of a DATA payload: event code, then its fields
//   shot event    = 3, then position x y z and velocity x y z as little-endian IEEE-754 floats
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace skyputt::matchbytes {

using Bytes = std::vector<std::uint8_t>;

// Event codes inside a DATA payload.
constexpr std::uint8_t EVENT_SHOT = 3;
constexpr std::uint8_t EVENT_REMATCH = 5;
constexpr std::uint8_t EVENT_HOLED_OUT = 6;
constexpr std::uint8_t EVENT_LEFT = 20;
// Bridge code that marks a payload as carrying a match event.
constexpr std::uint8_t PAYLOAD_DATA = 3;

constexpr std::size_t kShotEventSize = 25;  // code + 6 floats

struct Shot {
  std::array<float, 3> position{};
  std::array<float, 3> velocity{};
  bool operator==(const Shot&) const = default;
};

void putFloat(Bytes& out, float v);
// The float at `offset`; the caller checks the size.
float getFloat(const Bytes& in, std::size_t offset);

// A shot event (25 bytes) and the payload that carries it (26 bytes: 3, then the event).
Bytes shotEvent(const Shot& shot);
Bytes shotPayload(const Shot& shot);
// A one-byte event (holed out, left, rematch) in its payload: 3, code.
Bytes eventPayload(std::uint8_t eventCode);
// Reads a shot event; nullopt when it is not one or is shorter than 25 bytes.
std::optional<Shot> readShotEvent(const Bytes& event);

// Whether a room message is at least as long as its layout needs (kind byte included): any
// message needs its kind; SYNCHRO the kind and a four-byte user level; DATA-like kinds a
// payload code; a DATA payload an event code; a shot event all of its floats. `why` names the
// missing part.
bool longEnough(const Bytes& message, std::string* why = nullptr);

}  // namespace skyputt::matchbytes
