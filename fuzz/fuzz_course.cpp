// Course files: the length-prefixed container, then the '|'-separated course text and its
// vector fields. A container that reads cleanly must survive a write and a second read.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "course/course_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace skyputt::coursefile;
  const auto c = readContainer(std::span<const std::uint8_t>(data, size));
  std::string_view text = c.ok() ? std::string_view(c.text)
                                 : std::string_view(reinterpret_cast<const char*>(data), size);
  if (c.ok()) {
    std::string error;
    const auto again = writeContainer(c.text, &error);
    if (!error.empty()) std::abort();
    const auto back = readContainer(again);
    if (!back.ok() || back.text != c.text) std::abort();
  }
  const auto parse = parseCourseText(text);
  (void)parse.course.pieces.size();
  if (parse.fault) (void)parse.fault->describe();
  (void)parseVector(text);
  return 0;
}
