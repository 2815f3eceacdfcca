/*
 * Turns pointer events into clicks through a small state machine. Entering, or pressing while Off,
 * sets ButtonDown, which lateUpdate moves on to ButtonPressed; a release in either state runs the
 * subscribed handlers. Leaving or clicking sets ButtonUp, which lateUpdate returns to Off.
 */
#include "ui/cbutton.h"

namespace skyputt {

CButton::SubscriptionId CButton::subscribe(onButton handler) {
  const SubscriptionId id = nextId_++;
  onClick_.emplace_back(id, std::move(handler));
  return id;
}

void CButton::unsubscribe(SubscriptionId id) {
  std::erase_if(onClick_, [id](const auto& e) { return e.first == id; });
}

void CButton::onPointerEnter(host::ui::PointerEventData&) {
  state = ButtonStates::ButtonDown;
}

void CButton::onPointerExit(host::ui::PointerEventData&) {
  state = ButtonStates::ButtonUp;
}

void CButton::onPointerDown(host::ui::PointerEventData&) {
  if (state == ButtonStates::Off) state = ButtonStates::ButtonDown;
}

void CButton::onPointerUp(host::ui::PointerEventData&) {
  if (state != ButtonStates::ButtonDown && state != ButtonStates::ButtonPressed) return;
  // A copy, so a handler that subscribes or unsubscribes does not disturb this round.
  const auto handlers = onClick_;
  // A handler unsubscribed during the round still runs, and one added waits for the next click.
  for (const auto& [id, h] : handlers)
    if (h) h();
  state = ButtonStates::ButtonUp;
}

void CButton::lateUpdate() {
  if (state == ButtonStates::ButtonDown)
    state = ButtonStates::ButtonPressed;
  else if (state == ButtonStates::ButtonUp)
    state = ButtonStates::Off;
}

}  // namespace skyputt
