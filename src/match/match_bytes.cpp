/*
 * Encodes shots and one-byte events for the room and checks what comes back. The writers nest:
 * shotPayload puts a bridge code before shotEvent, which appends six floats through putFloat. On
 * receipt longEnough judges the whole message and readShotEvent decodes the event cut out of it.
 */
#include "match/match_bytes.h"

#include <bit>

namespace skyputt::matchbytes {

void putFloat(Bytes& out, float v) {
  const auto u = std::bit_cast<std::uint32_t>(v);
  // Shifting fixes the byte order whatever the host's own: 1.0f is 0x3F800000 and goes out as 00
  // 00 80 3F.
  for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t((u >> (8 * i)) & 0xFF));
}

float getFloat(const Bytes& in, std::size_t offset) {
  std::uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= std::uint32_t(in[offset + std::size_t(i)]) << (8 * i);
  return std::bit_cast<float>(u);
}

Bytes shotEvent(const Shot& shot) {
  Bytes out{EVENT_SHOT};
  for (float v : shot.position) putFloat(out, v);
  for (float v : shot.velocity) putFloat(out, v);
  return out;
}

Bytes shotPayload(const Shot& shot) {
  Bytes out{PAYLOAD_DATA};
  const Bytes e = shotEvent(shot);
  out.insert(out.end(), e.begin(), e.end());
  return out;
}

Bytes eventPayload(std::uint8_t eventCode) {
  return {PAYLOAD_DATA, eventCode};
}

std::optional<Shot> readShotEvent(const Bytes& event) {
  // The size test comes first, so neither event[0] nor the unchecked reads in getFloat can run
  // past the end.
  if (event.size() < kShotEventSize || event[0] != EVENT_SHOT) return std::nullopt;
  Shot s;
  for (std::size_t i = 0; i < 3; ++i) s.position[i] = getFloat(event, 1 + 4 * i);
  for (std::size_t i = 0; i < 3; ++i) s.velocity[i] = getFloat(event, 13 + 4 * i);
  return s;
}

bool longEnough(const Bytes& m, std::string* why) {
  auto fail = [why](const char* text) {
    if (why) *why = text;
    return false;
  };
  if (m.empty()) return fail("empty message");
  const std::uint8_t kind = m[0];
  if (kind == 0) return m.size() >= 5 ? true : fail("SYNCHRO without its user level");
  if (kind != 2 && kind <= 8) return true;
  // DATA, and every kind above the known ones, carries a match payload.
  if (m.size() < 2) return fail("DATA without a payload");
  if (m[1] != PAYLOAD_DATA) return true;
  if (m.size() < 3) return fail("DATA payload without a match event");
  // The event starts at index 2, so a shot needs 2 + 25 = 27 bytes in all.
  if (m[2] == EVENT_SHOT && m.size() < 2 + kShotEventSize)
    return fail("shot event shorter than 25 bytes");
  return true;
}

}  // namespace skyputt::matchbytes
