// Version-1 time-based identifiers with a random node, for the player identifier.
#pragma once

#include <cstdint>
#include <string>

namespace skyputt {

class UUID {
 public:
  static inline thread_local std::uint64_t g_nSeed = 0;
  // A new identifier: 36 upper-case hexadecimal characters in the 8-4-4-4-12 layout.
  static std::string M_Create_UUID();
};

}  // namespace skyputt
