// Adapts the 720 x 1280 reference canvas to the screen: keeps one side of the reference size and
// stretches the other to the screen's aspect ratio, and can inset a content panel by a safe-area
// margin while pushing background pictures outwards by the same margin. The results are kept per
// thread (an engine runs on one thread), shared by every scene, and read by the HUD, the aiming
// code and the settings popup.
//
// The canvas scaler and placed rectangles are reached through the small views below so that any
// UI toolkit can supply them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/math.h"
#include "host/object.h"

namespace skyputt {

class UISafearea : public host::Component {
 public:
  class CanvasScalerView {
   public:
    virtual ~CanvasScalerView() = default;
    virtual host::Vec2 referenceResolution() const = 0;
    virtual void setReferenceResolution(host::Vec2 r) = 0;
    // Size of the scaler's own rectangle in canvas units.
    virtual host::Vec2 rectSize() const = 0;
  };
  class RectView {
   public:
    virtual ~RectView() = default;
    virtual host::Vec2 offsetMin() const = 0;
    virtual host::Vec2 offsetMax() const = 0;
    virtual void setOffsetMin(host::Vec2 v) = 0;
    virtual void setOffsetMax(host::Vec2 v) = 0;
  };

  CanvasScalerView* _canvasScaler = nullptr;
  RectView* _panel = nullptr;
  std::vector<RectView*> _bg;

  static inline thread_local host::Vec2 _defaultResolution{0, 0};
  static inline thread_local host::Vec2 _scaledResolution{0, 0};
  static inline thread_local host::Vec2 _shiftValue{-1, -1};
  static inline thread_local host::Vec2 _sizeDelta{720, 1280};
  static inline thread_local host::Vec2 _lastResolution{0, 0};
  static inline thread_local host::Vec2 _screenScale{0, 0};

  // The reference resolution adapted to the screen's aspect ratio (computed on first use after
  // each screen-size change, when a canvas scaler exists).
  static host::Vec2 scaledResolution();
  static host::Vec2 shiftValue();
  static host::Vec2 getSizedelta() { return _sizeDelta; }
  static host::Vec2 screenScale();
  static std::string getScreenScale() { return "1.0|1.0"; }
  static host::Vec2 getScreenScaleVector();
  static host::Vec2 defaultReferenceResolution() { return _defaultResolution; }

  // Advertisements drawn over the interface, each a band from the top edge of the screen, in
  // pixels (0 while not shown): the banner and the middle rectangle. The ads view writes them
  // every frame; AdSpace keeps the interface clear of them.
  static inline thread_local float _adBannerPixels = 0;
  static inline thread_local float _adMiddlePixels = 0;

  // The scaled resolution for a reference size, a screen of w x h pixels and scale factors.
  static host::Vec2 computeScaledResolution(host::Vec2 reference, float w, float h,
                                            host::Vec2 factors);
  // Parses "X|Y" scale text; missing parts or zero factors count as 1.
  static host::Vec2 parseScreenScale(const std::string& text);

  // How a canvas scaler is found in the loaded scenes when none is set; by default the scaler
  // of any live UISafearea that has one.
  static void setCanvasScalerFinder(std::function<CanvasScalerView*()> finder);
  // Back to the start-of-process values (tests).
  static void resetStatics();

  void setScaleCanvas();
  void awake() override;
  void update() override;

 private:
  static CanvasScalerView* findScaler();
};

// Keeps a placed rectangle clear of an advertisement band. Under the banner the rectangle moves
// down by the band's height; under the middle rectangle a window (anchored at its parent's centre)
// moves below the band, shrinking when the rest of the screen is too short for it. Without the
// advertisement it stays where it was built.
class AdSpace : public host::Component {
 public:
  enum class Band { Banner, Middle };
  Band band = Band::Banner;
  float margin = 16;  // canvas units kept free between the band and the rectangle

  // The band's height in the canvas units of this rectangle's canvas.
  float bandUnits() const;
  void start() override;
  void lateUpdate() override;

 private:
  bool placed_ = false;
  host::Vec2 base_{0};
};

}  // namespace skyputt
