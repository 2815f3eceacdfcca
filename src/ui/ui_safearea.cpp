/*
 * Fits the reference canvas to the screen's shape and keeps placed rectangles clear of
 * advertisements. A screen-size change seen in update clears the cached resolution and runs
 * setScaleCanvas, which hands the recomputed size to the scaler and shifts the panel and
 * backgrounds. The cached values are thread-wide statics in which zero, or -1 for the shift, means
 * not yet computed. AdSpace works apart from this, placing its rectangle from the position saved
 * in start.
 */
#include "ui/ui_safearea.h"

#include <algorithm>
#include <cstdlib>

#include "host/engine.h"
#include "host/ui/rect_transform.h"

namespace skyputt {

namespace {
std::function<UISafearea::CanvasScalerView*()>& scalerFinder() {
  thread_local std::function<UISafearea::CanvasScalerView*()> f;
  return f;
}
bool isZero(host::Vec2 v) {
  return v.x == 0 && v.y == 0;
}
}  // namespace

void UISafearea::setCanvasScalerFinder(std::function<CanvasScalerView*()> finder) {
  scalerFinder() = std::move(finder);
}

void UISafearea::resetStatics() {
  _defaultResolution = {0, 0};
  _scaledResolution = {0, 0};
  _shiftValue = {-1, -1};
  _sizeDelta = {720, 1280};
  _lastResolution = {0, 0};
  _screenScale = {0, 0};
  _adBannerPixels = 0;
  _adMiddlePixels = 0;
}

UISafearea::CanvasScalerView* UISafearea::findScaler() {
  // A finder that is set has the last word: when it returns null, the live components are not
  // searched.
  if (auto& f = scalerFinder()) return f();
  host::Engine* e = host::Engine::currentOrNull();
  if (!e) return nullptr;
  for (UISafearea* s : e->findObjectsOfType<UISafearea>(true))
    if (s->_canvasScaler) return s->_canvasScaler;
  return nullptr;
}

host::Vec2 UISafearea::parseScreenScale(const std::string& text) {
  host::Vec2 f(1, 1);
  const auto bar = text.find('|');
  if (bar != std::string::npos) {
    const float x = std::strtof(text.substr(0, bar).c_str(), nullptr);
    const std::string rest = text.substr(bar + 1);
    const float y = std::strtof(rest.substr(0, rest.find('|')).c_str(), nullptr);
    f.x = x == 0 ? 1 : x;
    f.y = y == 0 ? 1 : y;
  }
  if (isZero(f)) f = {1, 1};
  return f;
}

host::Vec2 UISafearea::screenScale() {
  if (isZero(_screenScale)) _screenScale = parseScreenScale(getScreenScale());
  return _screenScale;
}

host::Vec2 UISafearea::getScreenScaleVector() {
  return parseScreenScale(getScreenScale());
}

// With factors of 1, a 1080 x 2340 screen is taller in shape than 720 x 1280 and gives 720 x 1560,
// while 1536 x 2048 is wider and gives 960 x 1280. A size that is not positive returns the
// reference unchanged.
host::Vec2 UISafearea::computeScaledResolution(host::Vec2 reference, float w, float h,
                                               host::Vec2 factors) {
  host::Vec2 out = reference;
  if (reference.x <= 0 || reference.y <= 0 || w <= 0 || h <= 0) return out;
  const float b = reference.y / reference.x;
  const float c = h / w;
  const float s = std::max(1.0f / factors.x, 1.0f / factors.y);
  if (b < c)
    out.y = s * reference.y * (c / b);
  else
    out.x = s * reference.x * (b / c);
  return out;
}

host::Vec2 UISafearea::scaledResolution() {
  if (!isZero(_scaledResolution)) return _scaledResolution;
  CanvasScalerView* scaler = findScaler();
  if (!scaler) return _scaledResolution;
  // Saved once, before setScaleCanvas overwrites the scaler's reference, so later recomputations
  // start from the original size and do not compound.
  if (isZero(_defaultResolution)) _defaultResolution = scaler->referenceResolution();
  host::Engine* e = host::Engine::currentOrNull();
  const float w = e ? static_cast<float>(e->screen().width()) : 0;
  const float h = e ? static_cast<float>(e->screen().height()) : 0;
  _scaledResolution = computeScaledResolution(_defaultResolution, w, h, screenScale());
  return _scaledResolution;
}

host::Vec2 UISafearea::shiftValue() {
  if (_shiftValue.x == -1 && _shiftValue.y == -1) {
    const host::Vec2 res = scaledResolution();
    const host::Vec2 f = screenScale();
    // Half of what the factor leaves over: 0.9 on a resolution 800 wide gives 0.1 * 400 = 40 units
    // a side, and a factor of 1 gives 0.
    _shiftValue = {(1 - f.x) * (res.x * 0.5f), (1 - f.y) * (res.y * 0.5f)};
  }
  return _shiftValue;
}

void UISafearea::setScaleCanvas() {
  if (!_canvasScaler) _canvasScaler = findScaler();
  if (!_canvasScaler) return;
  const host::Vec2 res = scaledResolution();
  if (res != _canvasScaler->referenceResolution() && !isZero(res))
    _canvasScaler->setReferenceResolution(res);
  const host::Vec2 m = shiftValue();
  if (m.x == -1 && m.y == -1) return;
  if (_panel) {
    _panel->setOffsetMin(_panel->offsetMin() + m);
    _panel->setOffsetMax(_panel->offsetMax() - m);
  }
  for (RectView* bg : _bg) {
    if (!bg) continue;
    bg->setOffsetMin(bg->offsetMin() - m);
    bg->setOffsetMax(bg->offsetMax() + m);
  }
}

void UISafearea::awake() {
  setScaleCanvas();
}

void UISafearea::update() {
  const host::Vec2 size(static_cast<float>(engine().screen().width()),
                        static_cast<float>(engine().screen().height()));
  if (size == _lastResolution) return;
  _scaledResolution = {0, 0};
  _lastResolution = size;
  if (_canvasScaler) _sizeDelta = _canvasScaler->rectSize();
  setScaleCanvas();
}

// ---- AdSpace ----

float AdSpace::bandUnits() const {
  const float px = band == Band::Banner ? UISafearea::_adBannerPixels : UISafearea::_adMiddlePixels;
  if (px <= 0) return 0;
  auto* rt = gameObject().getComponent<host::ui::RectTransform>();
  host::ui::Canvas* canvas = rt ? rt->rootCanvas() : nullptr;
  // 150 pixels at a scale factor of 1.5 are 100 units. Without a usable canvas, pixels count as
  // units.
  const float scale = canvas && canvas->scaleFactor() > 0 ? canvas->scaleFactor() : 1;
  return px / scale;
}

void AdSpace::start() {
  if (auto* rt = gameObject().getComponent<host::ui::RectTransform>()) {
    base_ = rt->anchoredPosition();
    placed_ = true;
  }
}

void AdSpace::lateUpdate() {
  auto* rt = gameObject().getComponent<host::ui::RectTransform>();
  if (!rt || !placed_) return;
  // Both bands are applied to base_, not to the current position, so repeated calls do not add up
  // and a band of 0 restores the built place.
  const float band = bandUnits();
  if (this->band == Band::Banner) {
    rt->setAnchoredPosition(host::Vec2(base_.x, base_.y - band));
    return;
  }
  float s = 1;
  host::Vec2 pos = base_;
  host::Transform* parent = transform().parent();
  auto* prt = parent ? parent->gameObject().getComponent<host::ui::RectTransform>() : nullptr;
  if (band > 0 && prt) {
    // With H 1280, a band of 400, margin 16 and a window 1000 high, room is 848 and s is 0.848;
    // top is 224, so the centre goes to 224 - 424 = -200, which leaves 16 units below.
    const float h = rt->sizeDelta().y;
    const float H = prt->size().y;
    const float room = H - band - 2 * margin;
    s = h > 0 ? std::clamp(room / h, 0.1f, 1.0f) : 1;
    const float top = H * 0.5f - band - margin;  // highest the window's top may reach
    pos.y = std::min(base_.y, top - h * s * 0.5f);
  }
  transform().setLocalScale(host::Vec3(s, s, 1));
  rt->setAnchoredPosition(pos);
}

}  // namespace skyputt
