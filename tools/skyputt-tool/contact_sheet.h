// Contact sheets of the shipped courses: a small picture of every course, seen from above and
// behind its start, laid out in a grid per family.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace skyputt::tool {

// Writes contact_stage.png, contact_race.png and contact_bonus.png under `out` from the courses
// under `root`, `cell` pixels per course: 30 columns of stages, 10 of race and bonus courses. A
// missing course leaves its cell blank; a family with none gets no sheet. Returns the files
// written; `error` says why none could be (no OpenGL context, say) or which course failed.
std::vector<std::filesystem::path> writeContactSheets(const std::filesystem::path& root,
                                                      const std::filesystem::path& out, int cell,
                                                      std::string& error);

}  // namespace skyputt::tool
