#include "services/notice.h"

#include "host/log.h"
#include "host/time.h"

namespace skyputt {

void Notice::show(const std::string& text) {
  host::log::info("notice: " + text);
  Notice* n = Notice::Instance();
  if (!n) return;
  n->text_ = text;
  n->left_ = kSeconds;
}

void Notice::update() {
  if (left_ > 0) left_ -= host::Time::unscaledDeltaTime();
  if (left_ <= 0) text_.clear();
}

}  // namespace skyputt
