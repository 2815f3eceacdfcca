/*
 * Shows a number as a row of digit images by alternating two steps: layout tries to fit the digits
 * into the images at hand, and when it reports too few, grow adds copies of the template and
 * setNumber tries again. The number is recorded after a complete layout, so a repeated call with
 * the same number returns early. Growing is capped by a counter that a complete layout resets,
 * which ends the loop even if the copies never become usable.
 */
#include "ui/cnumber.h"

#include <algorithm>

#include "core/def.h"
#include "core/game_manager.h"
#include "host/engine.h"
#include "host/resources.h"
#include "host/ui/graphic.h"
#include "host/ui/rect_transform.h"
#include "host/ui/sprite.h"

namespace skyputt {

namespace {

constexpr host::Vec2 kDigitSize{CNumber::kFontWidth, 30};

void placeLocal(host::GameObject& o, float x, float y) {
  const host::Vec3 p = o.transform().localPosition();
  o.transform().setLocalPosition(host::Vec3(x, y, p.z));
}

}  // namespace

std::string CNumber::digitSpriteName(int digit) {
  GameManager* gm = GameManager::Instance();
  host::ui::SpritePtr s = gm ? gm->getNumberSprite(digit) : nullptr;
  return s ? s->name : std::string();
}

void CNumber::registerDigitTemplate(host::Resources& resources) {
  resources.registerTemplate(kDigitTemplate, [](host::Transform* parent) {
    host::GameObject* o =
        host::ui::createElement("num", parent ? &parent->gameObject() : nullptr, kDigitSize);
    auto* img = o->addComponent<host::ui::Image>();
    img->setRaycastTarget(false);
    return o;
  });
}

void CNumber::init() {
  _ImageNums.clear();
  for (host::ui::Image* img : gameObject().getComponentsInChildren<host::ui::Image>(true))
    if (img != _percent) _ImageNums.emplace_back(img);
}

CNumber::Layout CNumber::layout(int num, int align, int* missing) {
  // A reference that tests false means the list is out of date, so the images are gathered again
  // before one is dereferenced.
  if (std::any_of(_ImageNums.begin(), _ImageNums.end(), [](const auto& r) { return !r; })) init();
  if (_ImageNums.empty()) {
    *missing = 3;
    return Layout::NeedsDigits;
  }
  // _prevNum starts at -1, which no accepted number equals, so the first call does lay out. The
  // alignment is not compared: the same number with another align keeps its places.
  if (num == _prevNum || num < 0) return Layout::Done;
  const std::string text = std::to_string(num);
  const int n = static_cast<int>(text.size());
  const int count = static_cast<int>(_ImageNums.size());
  if (count < n) {
    *missing = n - count;
    return Layout::NeedsDigits;
  }
  GameManager* gm = GameManager::Instance();
  for (int i = 0; i < count; ++i) {
    host::ui::Image* img = _ImageNums[i].get();
    if (i < n) {
      img->gameObject().setActive(true);
      host::ui::SpritePtr s = gm ? gm->getNumberSprite(text[i] - '0') : nullptr;
      // A digit without a picture stops here; the number is not recorded, so the next call
      // tries again.
      if (!s) return Layout::Stopped;
      img->setSprite(s);
    } else {
      img->gameObject().setActive(false);
    }
  }
  // Centred, three digits start at -(3 * 17.85 / 2 - 8.925) = -17.85 and sit at -17.85, 0 and
  // 17.85. On the left they run from -53.55 to -17.85, on the right from 0 to 35.7.
  float x0 = -(n * kPitch * 0.5f - kHalfPitch);
  if (align == Def::SORT_LEFT)
    x0 = -n * kPitch;
  else if (align == Def::SORT_RIGHT)
    x0 = 0;
  float last = x0;
  for (int i = 0; i < n; ++i) {
    last = x0 + static_cast<float>(i) * kPitch;
    placeLocal(_ImageNums[i]->gameObject(), last, 0);
  }
  if (_percent) placeLocal(_percent->gameObject(), last + kHalfPitch, 0);
  _prevNum = num;
  _callCounting = 0;
  return Layout::Done;
}

bool CNumber::grow(int count) {
  // Attempts add up over calls until a layout completes; at the cap setNumber gives up.
  if (_callCounting >= kMaxGrowAttempts) return false;
  ++_callCounting;
  host::Resources& resources = engine().resources();
  if (!_numModel) _numModel = resources.hasTemplate(kDigitTemplate);
  if (!_numModel) return false;
  for (int i = 0; i < count; ++i) {
    host::GameObject* copy = resources.instantiate(kDigitTemplate, &transform());
    if (!copy) return false;
    copy->transform().setLocalPosition(host::Vec3(0));
    copy->transform().setLocalScale(host::Vec3(1));
    if (colour_)
      if (auto* img = copy->getComponent<host::ui::Image>()) img->setColor(*colour_);
  }
  for (auto& r : _ImageNums)
    if (r) r->gameObject().setActive(true);
  init();
  return true;
}

void CNumber::setNumber(int num, int align) {
  for (;;) {
    int missing = 0;
    if (layout(num, align, &missing) != Layout::NeedsDigits) return;
    if (!grow(missing)) return;
  }
}

void CNumber::setColor(const host::Vec4& colour, bool percent) {
  // Stored before grow runs, because grow colours its copies from colour_.
  colour_ = colour;
  if (_ImageNums.empty()) grow(3);
  for (auto& r : _ImageNums)
    if (r) r->setColor(colour);
  if (_percent && percent) _percent->setColor(colour);
}

std::string CNumber::shownDigits() const {
  std::string out;
  GameManager* gm = GameManager::InstanceIfExists();
  for (const auto& r : _ImageNums) {
    host::ui::Image* img = r.get();
    if (!img || !img->gameObject().activeSelf() || !img->sprite()) continue;
    // The picture is matched by sprite name and the first match gives the digit; a picture that
    // matches none adds nothing to the text.
    for (int d = 0; gm && d < static_cast<int>(gm->_numSprite.size()); ++d)
      if (gm->_numSprite[d] && gm->_numSprite[d]->name == img->sprite()->name) {
        out += static_cast<char>('0' + d);
        break;
      }
  }
  return out;
}

std::vector<float> CNumber::digitPositions() const {
  std::vector<float> out;
  for (const auto& r : _ImageNums)
    if (r && r->gameObject().activeSelf()) out.push_back(r->transform().localPosition().x);
  return out;
}

}  // namespace skyputt
