// Static helpers of the menus: picture loading from a file, number formatting and easing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/math.h"

namespace skyputt {

// A decoded picture: RGBA8 rows from the top.
struct Texture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
  bool bilinear = false;
};

// The whole of a texture with its pivot, as an image element shows it.
struct TextureSprite {
  std::shared_ptr<const Texture> texture;
  host::Vec2 pivot{0.5f, 0.5f};
};

// An image element that can be given a sprite (supplied by the UI toolkit).
class ImageTarget {
 public:
  virtual ~ImageTarget() = default;
  virtual void setSprite(const TextureSprite& sprite) = 0;
};

class Utils {
 public:
  struct NumberUnit {
    std::int64_t _number;
    std::int64_t _divideNumber;
    std::string _unit;
  };

  // Loads a PNG or JPEG file into `image`; false when the file is missing, empty or undecodable.
  static bool loadTextureFromFile(ImageTarget& image, const std::string& path);
  // Decodes PNG or JPEG bytes; nullptr on failure or when a side exceeds kMaxTextureSide.
  static std::shared_ptr<Texture> decodePicture(const std::vector<std::uint8_t>& bytes);
  static constexpr int kMaxTextureSide = 8192;

  // Wraps num into [min, max). A range that is empty or not finite leaves num as it is.
  static float CLAMP_NUM(float min, float max, float num);
  static std::string getNumberUnit(std::int64_t number);
  static std::string getLongNumberUnit(std::int64_t number);
  static std::string getCommaNum(std::int64_t number);

  static float EaseIn(float p);
  static float EaseOut(float p);
  static float EaseInOut(float p);
};

}  // namespace skyputt
