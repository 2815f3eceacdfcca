// A picture resource referred to by name and resource path; drawing code loads it by path.
#pragma once

#include <memory>
#include <string>

namespace skyputt {

struct Sprite {
  std::string name;  // e.g. a country code for flags
  std::string path;  // resource path, e.g. "flag/KR"
};
using SpriteRef = std::shared_ptr<const Sprite>;

}  // namespace skyputt
