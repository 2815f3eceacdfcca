// Screen size and device settings. Headless runs use a fixed size (720 x 1280 by default).
#pragma once

namespace host {

struct Rect {
  float x = 0, y = 0, width = 0, height = 0;
};

class Screen {
 public:
  int width() const { return width_; }
  int height() const { return height_; }
  void setSize(int w, int h) {
    width_ = w;
    height_ = h;
    safeArea_ = Rect{0, 0, static_cast<float>(w), static_cast<float>(h)};
  }
  float dpi() const { return dpi_; }
  void setDpi(float dpi) { dpi_ = dpi; }
  // The part of the screen free of notches and system bars, in pixels, origin bottom-left.
  Rect safeArea() const { return safeArea_; }
  void setSafeArea(Rect r) { safeArea_ = r; }
  // Screen-sleep timeout in seconds; -1 keeps the screen on.
  int sleepTimeout() const { return sleepTimeout_; }
  void setSleepTimeout(int s) { sleepTimeout_ = s; }

 private:
  int width_ = 720, height_ = 1280;
  float dpi_ = 320;
  Rect safeArea_{0, 0, 720, 1280};
  int sleepTimeout_ = 0;
};

}  // namespace host
