/*
 * Turns queued raw events into the state game code reads during one frame. Each beginFrame drops
 * the one-frame records, ages the touches in active_, then applies the queue, putting off events
 * whose source has already had one. The touch list is rebuilt last, so it shows the outcome of
 * both steps. For example, a TouchDown and TouchUp of finger 0 queued together read as Began in
 * the first frame and Ended in the second, and are gone in the third.
 */
#include "host/input.h"

#include <string>

namespace host {

void Input::clear() {
  queue_.clear();
  touches_.clear();
  active_.clear();
  held_.clear();
  down_.clear();
  up_.clear();
  keysHeld_.clear();
  keysDown_.clear();
  keysUp_.clear();
}

void Input::beginFrame() {
  touches_.clear();
  down_.clear();
  up_.clear();
  keysDown_.clear();
  keysUp_.clear();
  // Touches that ended last frame are gone; the rest are stationary until an event moves them.
  for (auto it = active_.begin(); it != active_.end();) {
    // An ended touch stays in active_ for one frame so that touches_ can report it.
    if (it->second.phase == TouchPhase::Ended || it->second.phase == TouchPhase::Canceled) {
      it = active_.erase(it);
    } else {
      it->second.phase = TouchPhase::Stationary;
      it->second.deltaPosition = Vec2(0);
      ++it;
    }
  }

  std::set<std::string> used;  // one event per source per frame
  std::deque<InputEvent> later;
  while (!queue_.empty()) {
    InputEvent e = queue_.front();
    queue_.pop_front();
    using T = InputEvent::Type;
    // The prefix keeps finger 0, button 0 and the key numbered 0 from blocking one another.
    std::string source;
    switch (e.type) {
      case T::TouchDown:
      case T::TouchMove:
      case T::TouchUp:
        source = "t" + std::to_string(e.finger);
        break;
      case T::MouseDown:
      case T::MouseMove:
      case T::MouseUp:
        source = "m" + std::to_string(e.finger);
        break;
      default:
        source = "k" + std::to_string(static_cast<int>(e.key));
    }
    // Once a source is used, its remaining events all wait, in order, so a release cannot overtake
    // its press.
    if (used.count(source)) {
      later.push_back(e);
      continue;
    }
    used.insert(source);
    switch (e.type) {
      case T::TouchDown: {
        Touch t;
        t.fingerId = e.finger;
        t.phase = TouchPhase::Began;
        t.position = e.position;
        active_[e.finger] = t;
        break;
      }
      case T::TouchMove: {
        auto it = active_.find(e.finger);
        // Moves and releases of a finger that is not down are dropped.
        if (it == active_.end()) break;
        it->second.deltaPosition = e.position - it->second.position;
        it->second.position = e.position;
        if (it->second.phase != TouchPhase::Began) it->second.phase = TouchPhase::Moved;
        break;
      }
      case T::TouchUp: {
        auto it = active_.find(e.finger);
        if (it == active_.end()) break;
        it->second.deltaPosition = e.position - it->second.position;
        it->second.position = e.position;
        it->second.phase = TouchPhase::Ended;
        break;
      }
      case T::MouseDown:
        mouse_ = e.position;
        // A repeated press while held gives no second down; likewise, a release without a press
        // gives no up.
        if (!held_.count(e.finger)) {
          held_.insert(e.finger);
          down_.insert(e.finger);
        }
        break;
      case T::MouseMove:
        mouse_ = e.position;
        break;
      case T::MouseUp:
        mouse_ = e.position;
        if (held_.erase(e.finger)) up_.insert(e.finger);
        break;
      case T::KeyDown:
        if (!keysHeld_.count(e.key)) {
          keysHeld_.insert(e.key);
          keysDown_.insert(e.key);
        }
        break;
      case T::KeyUp:
        if (keysHeld_.erase(e.key)) keysUp_.insert(e.key);
        break;
    }
  }
  queue_ = std::move(later);
  // The map's order lists touches by ascending finger id.
  for (const auto& [id, t] : active_) touches_.push_back(t);
}

}  // namespace host
