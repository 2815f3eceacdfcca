#include "ui/utils.h"

#include <cmath>
#include <cstdio>

#include "host/files.h"
#include "host/log.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wpedantic"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace skyputt {

std::shared_ptr<Texture> Utils::decodePicture(const std::vector<std::uint8_t>& bytes) {
  if (bytes.empty() || bytes.size() > static_cast<size_t>(INT32_MAX)) return nullptr;
  const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
  const int len = static_cast<int>(bytes.size());
  int w = 0, h = 0, comp = 0;
  if (!stbi_info_from_memory(data, len, &w, &h, &comp)) return nullptr;
  if (w <= 0 || h <= 0 || w > kMaxTextureSide || h > kMaxTextureSide) return nullptr;
  stbi_uc* pixels = stbi_load_from_memory(data, len, &w, &h, &comp, 4);
  if (!pixels) return nullptr;
  auto tex = std::make_shared<Texture>();
  tex->width = w;
  tex->height = h;
  tex->rgba.assign(pixels, pixels + static_cast<size_t>(w) * h * 4);
  stbi_image_free(pixels);
  return tex;
}

bool Utils::loadTextureFromFile(ImageTarget& image, const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  auto content = host::readWholeFile(path);
  if (!content) return false;
  host::log::info("loadTexturefromFile length : " + std::to_string(content->size()));
  if (content->empty()) return false;
  std::shared_ptr<Texture> tex =
      decodePicture(std::vector<std::uint8_t>(content->begin(), content->end()));
  if (!tex) return false;
  tex->bilinear = true;
  image.setSprite(TextureSprite{tex, host::Vec2(0.5f, 0.5f)});
  return true;
}

float Utils::CLAMP_NUM(float min, float max, float num) {
  const float range = max - min;
  if (!(range > 0) || !std::isfinite(range) || !std::isfinite(num)) return num;
  // Far outside the range, step most of the way at once so the loops below stay short.
  if (num >= max + range * 1024 || num < min - range * 1024)
    num = min + std::fmod(num - min, range);
  while (num >= max) num -= range;
  while (num < min) num += range;
  return num;
}

namespace {

// At most two decimals, no trailing zeros (the "0.##" form).
std::string twoDecimals(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  std::string s = buf;
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  if (s == "-0") s = "0";
  return s;
}

}  // namespace

std::string Utils::getNumberUnit(std::int64_t number) {
  static const NumberUnit units[] = {
      {1000000000, 1000000000, "B"}, {1000000, 1000000, "M"}, {1000, 1000, "K"}, {0, 0, ""}};
  for (const NumberUnit& u : units) {
    if (number < u._number) continue;
    if (u._number == 0) return twoDecimals(static_cast<double>(number)) + u._unit;
    return twoDecimals(static_cast<double>(number) / static_cast<double>(u._number)) + u._unit;
  }
  return std::to_string(number);
}

std::string Utils::getLongNumberUnit(std::int64_t number) {
  static const NumberUnit units[] = {{100000000000000LL, 1000000000, "B"},
                                     {100000000000LL, 1000000, "M"},
                                     {1000000000, 1000, "K"},
                                     {0, 0, ""}};
  for (const NumberUnit& u : units) {
    if (number < u._number) continue;
    const std::int64_t shown = u._divideNumber == 0 ? number : number / u._divideNumber;
    return getCommaNum(shown) + u._unit;
  }
  return "";
}

std::string Utils::getCommaNum(std::int64_t number) {
  std::string digits = std::to_string(number);
  std::string sign;
  if (!digits.empty() && digits[0] == '-') {
    sign = "-";
    digits.erase(0, 1);
  }
  std::string out;
  const size_t n = digits.size();
  for (size_t k = 0; k < n; ++k) {
    if (k > 0 && (n - k) % 3 == 0) out += ',';
    out += digits[k];
  }
  return sign + out;
}

float Utils::EaseIn(float p) {
  if (p < 0) return 0;
  if (p > 1) return 1;
  return p * p;
}

float Utils::EaseOut(float p) {
  if (p < 0) return 0;
  if (p > 1) return 1;
  return (2 - p) * p;
}

float Utils::EaseInOut(float p) {
  if (p < 0.5f) return 2 * p * p;
  return (4 - 2 * p) * p - 1;
}

}  // namespace skyputt
