// Turns screen touches (and, on a desktop host, mouse buttons 0 and 1) into normalised touch
// steps for the subscribers, filters touches that land on user-interface controls (asking the
// current UI event system), and sends the back key to the screen manager.
#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "host/math.h"
#include "host/singleton.h"

namespace skyputt {

class InputManager : public host::Singleton<InputManager> {
 public:
  // (phase, id, x, y, dx, dy): phase 0 began, 1 moved, 3 ended; id always 0; positions and
  // deltas divided by the screen size.
  using touchDelegate =
      std::function<void(int phase, int id, float x, float y, float dx, float dy)>;
  using SubscriptionId = int;

  SubscriptionId subscribe(touchDelegate d);
  void unsubscribe(SubscriptionId id);
  void clearTouchEvent();
  int subscriberCount() const { return touchEvent_ ? static_cast<int>(touchEvent_->size()) : 0; }

  // Called when the back key goes down (the screen manager's OnBackKey).
  static void setBackKeyHandler(std::function<void()> handler);

  host::Vec3 _preMousePosition{0};
  host::Vec2 _preTouchPosition{0};
  bool _isClick = false;
  float screenWidth = 720;
  float screenHeight = 1280;

  void update() override;
  void onDestroy() override { clearTouchEvent(); }

  void processTouch();
  void processKey();

 private:
  using List = std::vector<std::pair<SubscriptionId, touchDelegate>>;
  void deliver(int phase, host::Vec2 pos, host::Vec2 delta);

  // Replaced as a whole on every change, so a change made during a delivery applies next time.
  std::shared_ptr<const List> touchEvent_;
  SubscriptionId nextId_ = 1;
};

}  // namespace skyputt
