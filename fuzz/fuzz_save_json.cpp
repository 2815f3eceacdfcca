// The save record's JSON text. A record that reads must write text that reads back to itself.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "profile/save_data.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string error;
  const auto record = skyputt::SaveData::fromJsonText(text, &error);
  if (!record) return 0;
  const std::string written = record->toJsonText();
  const auto back = skyputt::SaveData::fromJsonText(written, &error);
  if (!back || back->toJsonText() != written) std::abort();
  return 0;
}
