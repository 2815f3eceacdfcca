// A row of digit pictures showing a non-negative integer, centred on the row's anchor, to its
// left or to its right. The row grows by copies of the digit template "Prefab/Ingame/num" when
// it has too few digit images.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/math.h"
#include "host/object.h"

namespace host {
class Resources;
namespace ui {
class Image;
}
}  // namespace host

namespace skyputt {

class CNumber : public host::Component {
 public:
  static constexpr float kFontWidth = 21;
  static constexpr float kGap = 0.85f;
  static constexpr float kPitch = kFontWidth * kGap;  // 17.85
  static constexpr float kHalfPitch = kPitch * 0.5f;  // 8.925
  static constexpr int kMaxGrowAttempts = 100;
  static constexpr const char* kDigitTemplate = "Prefab/Ingame/num";

  // The digit images: every image at and below the row's object (the percent sign excluded).
  std::vector<host::Ref<host::ui::Image>> _ImageNums;
  // The digit template has been looked up and found.
  bool _numModel = false;
  // Optional trailing percent sign.
  host::ui::Image* _percent = nullptr;
  int _prevNum = -1;
  int _callCounting = 0;

  // Shows num (no-op when unchanged or negative) with Def::SORT_CENTER / SORT_LEFT / SORT_RIGHT
  // (any other value centres).
  void setNumber(int num, int align);
  // Every digit image takes the colour; the percent sign too when `percent`.
  void setColor(const host::Vec4& colour, bool percent);
  // Gathers the digit images again.
  void init();

  // The digits the row shows, left to right, read from the active images' pictures.
  std::string shownDigits() const;
  // Local x of each active digit image, left to right.
  std::vector<float> digitPositions() const;

  void awake() override { init(); }

  // Registers the one-digit template (a 21 x 30 image) with the resources.
  static void registerDigitTemplate(host::Resources& resources);
  // Name of the picture of a digit (the digit pictures of GameManager).
  static std::string digitSpriteName(int digit);

 private:
  // Outcome of one layout attempt.
  enum class Layout { Done, Stopped, NeedsDigits };
  Layout layout(int num, int align, int* missing);
  bool grow(int count);

  // The last colour given to the digits; digits added later take it too.
  std::optional<host::Vec4> colour_;
};

}  // namespace skyputt
