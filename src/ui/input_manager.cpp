/*
 * Once per update, turns the first touch, or the mouse when there is no touch, into press, move
 * and release calls to the subscribers, and then passes the Escape key to a per-thread handler.
 * Subscribers live in a shared list that is replaced rather than changed, so they may subscribe or
 * unsubscribe from inside a call.
 */
#include "ui/input_manager.h"

#include "host/engine.h"
#include "host/ui/event_system.h"

namespace skyputt {

namespace {
std::function<void()>& backKeyHandler() {
  thread_local std::function<void()> h;
  return h;
}
}  // namespace

void InputManager::setBackKeyHandler(std::function<void()> handler) {
  backKeyHandler() = std::move(handler);
}

InputManager::SubscriptionId InputManager::subscribe(touchDelegate d) {
  auto list = touchEvent_ ? std::make_shared<List>(*touchEvent_) : std::make_shared<List>();
  // Ids count up and are not reused after unsubscribe, so an old id cannot remove a newer
  // subscriber.
  const SubscriptionId id = nextId_++;
  list->emplace_back(id, std::move(d));
  touchEvent_ = std::move(list);
  return id;
}

// A delivery already under way keeps its old list, so a subscriber removed during it can still get
// that one call.
void InputManager::unsubscribe(SubscriptionId id) {
  if (!touchEvent_) return;
  auto list = std::make_shared<List>();
  for (const auto& e : *touchEvent_)
    if (e.first != id) list->push_back(e);
  touchEvent_ = list->empty() ? nullptr : std::shared_ptr<const List>(std::move(list));
}

void InputManager::clearTouchEvent() {
  touchEvent_.reset();
}

void InputManager::update() {
  // Read before processTouch, because deliver divides by these sizes.
  screenWidth = static_cast<float>(engine().screen().width());
  screenHeight = static_cast<float>(engine().screen().height());
  processTouch();
  processKey();
}

void InputManager::deliver(int phase, host::Vec2 pos, host::Vec2 delta) {
  std::shared_ptr<const List> list = touchEvent_;  // keep this delivery's list alive
  if (!list) return;
  const float w = screenWidth, h = screenHeight;
  // Positions and movements become fractions of the screen: x = 480 on a width of 1920 arrives as
  // 0.25.
  for (const auto& [id, d] : *list)
    if (d) d(phase, 0, pos.x / w, pos.y / h, delta.x / w, delta.y / h);
}

void InputManager::processTouch() {
  if (!touchEvent_ || touchEvent_->empty()) return;
  host::ui::EventSystem* ui = host::ui::EventSystem::current();
  if (ui && ui->currentSelectedGameObject()) return;
  host::Input& in = engine().input();

  if (in.touchCount() > 0) {
    const host::Touch& t = in.touches()[0];
    const host::Vec2 pos = t.position;
    if (ui && ui->isPointerOverGameObject(t.fingerId)) {
      // Keeps the last position current over the UI, so a finger sliding off it does not report
      // one large jump.
      _preTouchPosition = pos;
      return;
    }
    // Phase 0 is a press, 1 a move and 3 a release.
    switch (t.phase) {
      case host::TouchPhase::Ended:
        deliver(3, pos, pos - _preTouchPosition);
        _isClick = false;
        break;
      case host::TouchPhase::Moved:
        deliver(1, pos, pos - _preTouchPosition);
        _preTouchPosition = pos;
        break;
      case host::TouchPhase::Began:
        _preTouchPosition = pos;
        deliver(0, pos, host::Vec2(0));
        break;
      case host::TouchPhase::Stationary:
      case host::TouchPhase::Canceled:
        break;
    }
    // With a finger present the mouse is not read, so one gesture is not delivered twice.
    return;
  }

  const host::Vec2 m = in.mousePosition();
  for (int button = 0; button < 2; ++button) {
    if (in.mouseButtonDown(button)) {
      _preMousePosition = host::Vec3(m, 0);
      deliver(0, m, host::Vec2(0));
      _isClick = true;
    } else if (in.mouseButtonUp(button)) {
      deliver(3, m, m - host::Vec2(_preMousePosition.x, _preMousePosition.y));
      _isClick = false;
    } else if (in.mouseButton(button) && _isClick) {
      // The movement is counted from the last delivered position: from 100 to 130 gives 30, and
      // 130 is then stored. _isClick requires that the press was delivered first.
      deliver(1, m, m - host::Vec2(_preMousePosition.x, _preMousePosition.y));
      _preMousePosition = host::Vec3(m, 0);
    }
  }
}

void InputManager::processKey() {
  if (!engine().input().keyDown(host::Key::Escape)) return;
  if (auto& h = backKeyHandler()) h();
}

}  // namespace skyputt
