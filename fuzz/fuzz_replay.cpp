// Replay files: whatever parses must format to text that parses back to the same text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "play/replay.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  const auto r = skyputt::replay::parse(text, &error);
  if (!r) {
    if (error.empty()) std::abort();
    return 0;
  }
  const std::string again = skyputt::replay::format(*r);
  const auto back = skyputt::replay::parse(again, &error);
  if (!back || skyputt::replay::format(*back) != again) std::abort();
  return 0;
}
