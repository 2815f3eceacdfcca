// Shot files of the computer opponent: a container holding '|'-separated time/position/velocity
// triples. Whatever parses must format back to text that parses to the same count.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "course/course_format.h"
#include "match/computer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto c = skyputt::coursefile::readContainer(std::span<const std::uint8_t>(data, size));
  std::string_view text = c.ok() ? std::string_view(c.text)
                                 : std::string_view(reinterpret_cast<const char*>(data), size);
  std::string error;
  const auto shots = skyputt::Computer::parseShots(text, &error);
  const auto again = skyputt::Computer::parseShots(skyputt::Computer::formatShots(shots));
  if (again.size() != shots.size()) std::abort();
  (void)skyputt::Computer::Vector3Parsing(text);
  return 0;
}
