// Touches, mouse buttons and keys, fed by a backend (a window, or the scripted automation) and
// read by game code once per frame. Positions are in screen pixels, origin bottom-left.
#pragma once

#include <deque>
#include <map>
#include <set>
#include <vector>

#include "host/math.h"

namespace host {

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

struct Touch {
  int fingerId = 0;
  TouchPhase phase = TouchPhase::Began;
  Vec2 position{0};
  Vec2 deltaPosition{0};
};

enum class Key { Escape, Back = Escape, Space, Enter, Left, Right, Up, Down, F1, F2, F3 };

// A raw input event from a backend.
struct InputEvent {
  enum class Type { TouchDown, TouchMove, TouchUp, MouseDown, MouseMove, MouseUp, KeyDown, KeyUp };
  Type type = Type::TouchDown;
  int finger = 0;  // touch finger or mouse button
  Vec2 position{0};
  Key key = Key::Escape;
};

class Input {
 public:
  // Queues an event; it takes effect at the start of a frame. At most one event per finger,
  // mouse button or key is applied per frame, so a press and release never fall in one frame.
  void push(const InputEvent& e) { queue_.push_back(e); }
  // Applies queued events for the new frame (called by the engine).
  void beginFrame();

  const std::vector<Touch>& touches() const { return touches_; }
  int touchCount() const { return static_cast<int>(touches_.size()); }

  bool mouseButton(int button) const { return held_.count(button) != 0; }
  bool mouseButtonDown(int button) const { return down_.count(button) != 0; }
  bool mouseButtonUp(int button) const { return up_.count(button) != 0; }
  Vec2 mousePosition() const { return mouse_; }

  bool key(Key k) const { return keysHeld_.count(k) != 0; }
  bool keyDown(Key k) const { return keysDown_.count(k) != 0; }
  bool keyUp(Key k) const { return keysUp_.count(k) != 0; }

  void clear();

 private:
  std::deque<InputEvent> queue_;
  std::vector<Touch> touches_;
  std::map<int, Touch> active_;
  std::set<int> held_, down_, up_;
  std::set<Key> keysHeld_, keysDown_, keysUp_;
  Vec2 mouse_{0};
};

}  // namespace host
