#include "ui/ui_safearea.h"

#include <algorithm>
#include <cstdlib>

#include "host/engine.h"

namespace skyputt {

namespace {
std::function<UISafearea::CanvasScalerView*()>& scalerFinder() {
  thread_local std::function<UISafearea::CanvasScalerView*()> f;
  return f;
}
bool isZero(host::Vec2 v) { return v.x == 0 && v.y == 0; }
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
}

UISafearea::CanvasScalerView* UISafearea::findScaler() {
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

host::Vec2 UISafearea::getScreenScaleVector() { return parseScreenScale(getScreenScale()); }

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

void UISafearea::awake() { setScaleCanvas(); }

void UISafearea::update() {
  const host::Vec2 size(static_cast<float>(engine().screen().width()),
                        static_cast<float>(engine().screen().height()));
  if (size == _lastResolution) return;
  _scaledResolution = {0, 0};
  _lastResolution = size;
  if (_canvasScaler) _sizeDelta = _canvasScaler->rectSize();
  setScaleCanvas();
}

}  // namespace skyputt
