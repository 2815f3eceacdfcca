/*
 * Decodes picture files into UI sprites, turns integers into short menu texts and computes easing
 * curves. The number formatters share one scheme: the first row of a descending threshold table
 * that the number reaches gives its divisor and unit. The functions keep no state of their own;
 * only picture loading reaches outside, into the engine's material and sprite registries.
 */
#include "ui/utils.h"

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "host/engine.h"
#include "host/files.h"
#include "host/log.h"
#include "host/render/components.h"
#include "host/render/picture.h"
#include "host/ui/graphic.h"
#include "host/ui/sprite.h"

namespace skyputt {

namespace {
bool isPngOrJpeg(const std::string& b) {
  // The full eight-byte PNG signature is compared; for JPEG three bytes are enough. The casts
  // matter because plain char may be signed, and then a 0xFF byte would never equal 0xFF.
  static const char png[] = "\x89PNG\r\n\x1a\n";
  if (b.size() >= 8 && b.compare(0, 8, png, 8) == 0) return true;
  return b.size() >= 3 && static_cast<unsigned char>(b[0]) == 0xFF &&
         static_cast<unsigned char>(b[1]) == 0xD8 && static_cast<unsigned char>(b[2]) == 0xFF;
}
}  // namespace

bool Utils::loadTextureFromFile(host::ui::Image& image, const std::string& path) {
  // With an error code the check returns false on a filesystem error instead of throwing.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  auto content = host::readWholeFile(path);
  if (!content) return false;
  host::log::info("loadTexturefromFile length : " + std::to_string(content->size()));
  if (content->empty() || !isPngOrJpeg(*content)) return false;
  host::TexturePtr tex = host::decodePicture(reinterpret_cast<const std::uint8_t*>(content->data()),
                                             content->size(), path);
  if (!tex || !tex->valid()) return false;
  tex->smooth = true;
  tex->repeat = false;
  // From here on nothing fails, so a rejected file leaves both the image and any sprite already
  // registered under this path as they were.
  host::Engine& engine = image.engine();
  host::ui::Sprite sprite;
  sprite.name = path;
  sprite.size = host::Vec2(static_cast<float>(tex->width), static_cast<float>(tex->height));
  host::MaterialRegistry& materials = host::MaterialRegistry::of(engine);
  host::ui::SpriteRegistry& sprites = host::ui::SpriteRegistry::of(engine);
  // Loading the same file again replaces its picture; the old texture is let go.
  if (host::ui::SpritePtr old = sprites.find(path); old && old->texture != 0)
    materials.releaseHandle(old->texture);
  sprite.texture = materials.handleOf(tex);
  image.setSprite(sprites.add(sprite));
  return true;
}

// Wraps by whole ranges: for [0, 360), 370 gives 10, 360 gives 0 and -30 gives 330. fmod keeps the
// sign of its first argument, so -400000 first becomes -40 and the last loop lifts it to 320.
float Utils::CLAMP_NUM(float min, float max, float num) {
  const float range = max - min;
  // Written as !(range > 0) so that a NaN bound is caught too.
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
  // A tiny negative such as -0.001 prints as "-0.00" and is stripped to "-0".
  if (s == "-0") s = "0";
  return s;
}

}  // namespace

// 1500 gives "1.5K" and 1234567 gives "1.23M". Negative numbers reach no row and are printed
// plainly, without a unit.
std::string Utils::getNumberUnit(std::int64_t number) {
  static const NumberUnit units[] = {
      {1000000000, 1000000000, "B"}, {1000000, 1000000, "M"}, {1000, 1000, "K"}, {0, 0, ""}};
  for (const NumberUnit& u : units) {
    if (number < u._number) continue;
    // The last row has divisor 0, so it must be handled before the division below.
    if (u._number == 0) return twoDecimals(static_cast<double>(number)) + u._unit;
    return twoDecimals(static_cast<double>(number) / static_cast<double>(u._number)) + u._unit;
  }
  return std::to_string(number);
}

// Units start late, so long numbers stay exact up to a billion: 999999999 keeps all its digits,
// while 1234567890 becomes "1,234,567K". The integer division drops the remainder rather than
// rounding.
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
  // The sign is set aside so it isn't counted as a digit; otherwise -123 would become "-,123".
  if (!digits.empty() && digits[0] == '-') {
    sign = "-";
    digits.erase(0, 1);
  }
  std::string out;
  const size_t n = digits.size();
  for (size_t k = 0; k < n; ++k) {
    // A comma goes in wherever a multiple of three digits remains: in 1234567 that is before the 2
    // and before the 5.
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

// Two parabolas that meet at p = 0.5 with value 0.5; 0.25 gives 0.125 and 0.75 gives 0.875. p is
// expected to lie within 0 to 1 already.
float Utils::EaseInOut(float p) {
  if (p < 0.5f) return 2 * p * p;
  return (4 - 2 * p) * p - 1;
}

}  // namespace skyputt
