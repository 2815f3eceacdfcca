// Room messages between players: the length checks and the shot event reader. A message that
// passes longEnough must be readable at every offset its layout names.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "match/match_bytes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace skyputt::matchbytes;
  const Bytes message(data, data + size);
  std::string why;
  const bool ok = longEnough(message, &why);
  if (!ok && why.empty()) std::abort();
  if (const auto shot = readShotEvent(message)) {
    if (shotEvent(*shot).size() != 25) std::abort();
  }
  if (size > 1) (void)readShotEvent(Bytes(data + 1, data + size));
  return 0;
}
