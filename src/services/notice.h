// A short on-screen notice (the desktop's toast): one line of text near the bottom of the
// screen for two seconds, over every scene.
#pragma once

#include <string>

#include "host/singleton.h"
#include "host/ui/graphic.h"

namespace skyputt {

class Notice : public host::Singleton<Notice> {
 public:
  static constexpr double kSeconds = 2.0;
  static void show(const std::string& text);
  const std::string& text() const { return text_; }
  bool showing() const { return left_ > 0; }
  void update() override;

 private:
  void draw();
  std::string text_;
  double left_ = 0;
  host::GameObject* panel_ = nullptr;
  host::ui::Text* label_ = nullptr;
};

}  // namespace skyputt
