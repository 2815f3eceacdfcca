// Display names as players see them on leaderboards and as opponents: Unicode NFC, no control,
// format or bidirectional-override characters, 1 to 32 bytes of UTF-8 once normalised.
#pragma once

#include <cstddef>
#include <string>

namespace skyputt::server {

constexpr std::size_t kMaxDisplayNameBytes = 32;

// The normalised name in `out` and an empty string, or the fault in words (and `out` unset).
// `name` must be valid UTF-8 (the wire reader checks that).
std::string normaliseDisplayName(const std::string& name, std::string& out);

}  // namespace skyputt::server
