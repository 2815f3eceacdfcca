/*
 * Combines a clock reading, a number scrambled from it and random bytes into an identifier's text;
 * identifiers made within the same second can differ only in the random bytes.
 */
#include "core/uuid.h"

#include "host/engine.h"
#include "host/log.h"
#include "host/random.h"

namespace skyputt {

std::string UUID::M_Create_UUID() {
  host::Engine& engine = host::Engine::current();
  const std::int64_t seconds = engine.localNow().epochSeconds;
  // Counts 100-nanosecond ticks from 15 October 1582; second 0 prints as 13814000-1DD2-11B2.
  const std::uint64_t t = static_cast<std::uint64_t>(seconds) * 10000000ULL + 122192928000000000ULL;

  std::uint8_t node[16] = {};
  host::Random& rnd = engine.random();
  for (int i = 0; i < 7; ++i) {
    // Seven draws fill 14 bytes, of which the first six are printed.
    const int v = rnd.range(0, 65535);  // 0 to 65534
    node[2 * i] = static_cast<std::uint8_t>(v & 0xFF);
    node[2 * i + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
  }
  // The multicast bit marks the node as random, not a hardware address.
  node[0] |= 0x01;

  g_nSeed = static_cast<std::uint64_t>(seconds);
  g_nSeed = g_nSeed * 214013ULL + 2531011ULL;
  const unsigned r = static_cast<unsigned>((g_nSeed >> 16) & 0x7FFF);

  const unsigned timeLow = static_cast<unsigned>(t & 0xFFFFFFFFULL);
  const unsigned timeMid = static_cast<unsigned>((t >> 32) & 0xFFFF);
  const unsigned timeHi = static_cast<unsigned>(((t >> 48) & 0xFFFF) | 0x1000);
  // Keeps clockHi within 80 to BF, the standard variant.
  const unsigned clockHi = 0x80 | ((r >> 8) & 0x3F);
  const unsigned clockLow = r & 0xFF;
  return host::strprintf("%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", timeLow, timeMid,
                         timeHi, clockHi, clockLow, node[0], node[1], node[2], node[3], node[4],
                         node[5]);
}

}  // namespace skyputt
