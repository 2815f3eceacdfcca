#include "services/notice.h"

#include "host/log.h"
#include "host/time.h"
#include "host/ui/rect_transform.h"
#include "ui/kit.h"
#include "ui/small_popups.h"

namespace skyputt {

void Notice::show(const std::string& text) {
  host::log::info("notice: " + text);
  Notice* n = Notice::Instance();
  if (!n) return;
  n->text_ = text;
  n->left_ = kSeconds;
  n->draw();
}

// A rounded strip near the bottom of its own canvas, above everything else.
void Notice::draw() {
  if (!panel_) {
    host::GameObject* canvas = host::GameObject::create("NoticeCanvas");
    host::dontDestroyOnLoad(canvas);
    host::ui::rectOf(*canvas);
    auto* scaler = canvas->addComponent<host::ui::CanvasScaler>();
    scaler->uiScaleMode = host::ui::CanvasScaler::ScaleMode::ScaleWithScreenSize;
    scaler->referenceResolution = host::Vec2(720, 1280);
    scaler->matchWidthOrHeight = 0;
    canvas->addComponent<host::ui::Canvas>()->sortingOrder = 200;
    // Room for three lines: a message such as the unreachable server's is a full sentence.
    panel_ = kit::element("Notice", canvas, host::Vec2(640, 150), host::Vec2(0.5f, 0),
                          host::Vec2(0, 190));
    kit::image(panel_, kit::sprite("ui/notice", host::Vec2(640, 150)), false)
        ->setColor(host::Vec4(0.1f, 0.1f, 0.1f, 0.85f));
    label_ = kit::label("Text", panel_, host::Vec2(600, 140), host::Vec2(0), 28);
  }
  label_->setText(text_);
  panel_->setActive(left_ > 0);
}

void Notice::update() {
  if (left_ <= 0) return;
  left_ -= host::Time::unscaledDeltaTime();
  if (left_ <= 0) {
    text_.clear();
    draw();
  }
}

}  // namespace skyputt
