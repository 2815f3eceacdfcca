// A press-and-release button: clicks when a press is released on the element, also after the
// pointer left and came back; a press released outside does not click.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "host/object.h"
#include "host/ui/event_system.h"

namespace skyputt {

class CButton : public host::Component,
                public host::ui::IPointerEnterHandler,
                public host::ui::IPointerExitHandler,
                public host::ui::IPointerDownHandler,
                public host::ui::IPointerUpHandler {
 public:
  enum class ButtonStates { Off = 0, ButtonDown = 1, ButtonPressed = 2, ButtonUp = 3 };
  using onButton = std::function<void()>;
  using SubscriptionId = int;

  ButtonStates state = ButtonStates::Off;

  SubscriptionId subscribe(onButton handler);
  void unsubscribe(SubscriptionId id);

  // Pointer events of the element, delivered by the UI event system.
  void onPointerEnter(host::ui::PointerEventData& e) override;
  void onPointerExit(host::ui::PointerEventData& e) override;
  void onPointerDown(host::ui::PointerEventData& e) override;
  void onPointerUp(host::ui::PointerEventData& e) override;

  void lateUpdate() override;

 private:
  std::vector<std::pair<SubscriptionId, onButton>> onClick_;
  SubscriptionId nextId_ = 1;
};

}  // namespace skyputt
