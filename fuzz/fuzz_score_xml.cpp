// The stage and reward tables (XML resources).
#include <cstdint>
#include <string>
#include <string_view>

#include "course/xml_score.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The view has no terminating zero, so both parsers have to stop at its length, which may be 0.
  std::string_view xml(reinterpret_cast<const char*>(data), size);
  std::string error;
  (void)skyputt::parseStageTable(xml, &error);
  (void)skyputt::parseRewardTable(xml, &error);
  return 0;
}
