// Static helpers of the menus: picture loading from a file, number formatting and easing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host::ui {
class Image;
}

namespace skyputt {

class Utils {
 public:
  struct NumberUnit {
    std::int64_t _number;
    std::int64_t _divideNumber;
    std::string _unit;
  };

  // Loads a PNG or JPEG file into `image` as a bilinear sprite of the whole picture (registered
  // under the file's path); false when the file is missing, empty or not such a picture.
  static bool loadTextureFromFile(host::ui::Image& image, const std::string& path);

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
