// Pointer events for the user interface.
//
// The EventSystem turns the host's touches (and, when no finger is down, mouse button 0) into
// pointer events: enter, exit, down, up, click, and drag (begin, drag, end). Each event goes to
// the handler interfaces of the components under the pointer: the top-most raycast target
// first, bubbling up to its parents until an object with an active, enabled handler for that
// event is found. A press and release on the same handler make a click; a release elsewhere
// does not.
//
// Input is processed once per frame, on the first of: the event system's own update, or any
// query made this frame (isPointerOverGameObject, currentSelectedGameObject), so components
// reading it see this frame's state whatever their order.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "host/math.h"
#include "host/object.h"
#include "host/ui/graphic.h"
#include "host/ui/rect_transform.h"

namespace host::ui {

struct RaycastResult {
  GameObject* gameObject = nullptr;
  Graphic* graphic = nullptr;
  Canvas* canvas = nullptr;
  int depth = 0;  // draw index within its canvas
  Vec2 screenPosition{0};
};

struct PointerEventData {
  int pointerId = 0;  // the touch's finger id; -1 for the mouse
  Vec2 position{0};
  Vec2 delta{0};
  Vec2 pressPosition{0};
  RaycastResult pointerCurrentRaycast;
  RaycastResult pointerPressRaycast;
  Ref<GameObject> pointerEnter;
  Ref<GameObject> pointerPress;     // the object whose down handler took the press
  Ref<GameObject> rawPointerPress;  // the object hit at the press
  Ref<GameObject> pointerDrag;      // the object whose drag handler follows the press
  std::vector<Ref<GameObject>> hovered;
  bool eligibleForClick = false;
  bool dragging = false;
  bool useDragThreshold = true;
  int clickCount = 0;
  bool used = false;
};

// Handler interfaces; a component implements the ones it wants.
struct IPointerEnterHandler {
  virtual ~IPointerEnterHandler() = default;
  virtual void onPointerEnter(PointerEventData& e) = 0;
};
struct IPointerExitHandler {
  virtual ~IPointerExitHandler() = default;
  virtual void onPointerExit(PointerEventData& e) = 0;
};
struct IPointerDownHandler {
  virtual ~IPointerDownHandler() = default;
  virtual void onPointerDown(PointerEventData& e) = 0;
};
struct IPointerUpHandler {
  virtual ~IPointerUpHandler() = default;
  virtual void onPointerUp(PointerEventData& e) = 0;
};
struct IPointerClickHandler {
  virtual ~IPointerClickHandler() = default;
  virtual void onPointerClick(PointerEventData& e) = 0;
};
struct IInitializePotentialDragHandler {
  virtual ~IInitializePotentialDragHandler() = default;
  virtual void onInitializePotentialDrag(PointerEventData& e) = 0;
};
struct IBeginDragHandler {
  virtual ~IBeginDragHandler() = default;
  virtual void onBeginDrag(PointerEventData& e) = 0;
};
struct IDragHandler {
  virtual ~IDragHandler() = default;
  virtual void onDrag(PointerEventData& e) = 0;
};
struct IEndDragHandler {
  virtual ~IEndDragHandler() = default;
  virtual void onEndDrag(PointerEventData& e) = 0;
};
struct IDropHandler {
  virtual ~IDropHandler() = default;
  virtual void onDrop(PointerEventData& e) = 0;
};
struct ISelectHandler {
  virtual ~ISelectHandler() = default;
  virtual void onSelect() = 0;
};
struct IDeselectHandler {
  virtual ~IDeselectHandler() = default;
  virtual void onDeselect() = 0;
};

// Calls `fn` on every active, enabled component of `object` implementing H; false when none.
template <class H, class F>
bool execute(GameObject* object, F&& fn) {
  if (!object || object->isDestroyed()) return false;
  std::vector<H*> handlers;
  for (auto& c : object->components()) {
    if (c->isDestroyed() || !c->isActiveAndEnabled()) continue;
    if (H* h = dynamic_cast<H*>(c.get())) handlers.push_back(h);
  }
  for (H* h : handlers) fn(*h);
  return !handlers.empty();
}

// The object at or above `object` that has an active, enabled H; null when none.
template <class H>
GameObject* eventHandler(GameObject* object) {
  for (Transform* t = object ? &object->transform() : nullptr; t; t = t->parent()) {
    for (auto& c : t->gameObject().components())
      if (!c->isDestroyed() && c->isActiveAndEnabled() && dynamic_cast<H*>(c.get()))
        return &t->gameObject();
  }
  return nullptr;
}

// Executes H on the first object at or above `object` that has one; returns that object.
template <class H, class F>
GameObject* executeHierarchy(GameObject* object, F&& fn) {
  GameObject* target = eventHandler<H>(object);
  if (target) execute<H>(target, fn);
  return target;
}

// A list of callbacks, called in the order added.
class UiEvent {
 public:
  using Listener = std::function<void()>;
  int addListener(Listener fn);
  void removeListener(int id);
  void removeAllListeners() { listeners_.clear(); }
  int listenerCount() const { return static_cast<int>(listeners_.size()); }
  // Listeners added or removed while it runs take effect on the next call.
  void invoke();

 private:
  std::vector<std::pair<int, Listener>> listeners_;
  int nextId_ = 1;
};

class EventSystem : public Component {
 public:
  // Movement in pixels before a press counts as a drag.
  float pixelDragThreshold = 10;

  // The enabled event system of the active scene objects (the first one); null when none.
  static EventSystem* current();
  // The current one; when there is none, one is made on an object "EventSystem" that survives
  // scene loads, so scenes need not build their own.
  static EventSystem& ensure();

  // Every raycast target under the screen point, top-most first.
  std::vector<RaycastResult> raycastAll(Vec2 screenPoint) const;

  // Whether the given touch (finger id) was over a raycast target when this frame's pointer
  // events began (before any handler ran); -1 asks about the mouse, now.
  bool isPointerOverGameObject(int pointerId = -1);
  GameObject* currentSelectedGameObject();
  void setSelectedGameObject(GameObject* object);

  // Pointer state kept between frames, by pointer id (null when the pointer is not tracked).
  const PointerEventData* pointerData(int pointerId) const;

  // Processes this frame's input once (later calls in the same frame do nothing).
  void processInput();

  void awake() override;
  void update() override { processInput(); }
  void onDisable() override;

 private:
  void processPointer(PointerEventData& data, const std::vector<RaycastResult>& hits, bool pressed,
                      bool released, bool moved, bool exitOnRelease);
  void processPress(PointerEventData& data);
  void processRelease(PointerEventData& data, bool exitOnRelease);
  void processDrag(PointerEventData& data);
  void handleEnterExit(PointerEventData& data, GameObject* newEnter);
  void deselectIfSelectionChanged(GameObject* over);
  void processMouse();

  std::map<int, PointerEventData> pointers_;
  std::map<int, bool> overThisFrame_;  // by finger id
  Ref<GameObject> selected_;
  std::int64_t processedFrame_ = -1;
  Vec2 lastMouse_{-1e9f};
  bool mouseSeen_ = false;
};

// Base of interactive controls: interactable flag, press state and the colour transition of a
// target graphic.
class Selectable : public Component,
                   public IPointerDownHandler,
                   public IPointerUpHandler,
                   public IPointerEnterHandler,
                   public IPointerExitHandler,
                   public ISelectHandler,
                   public IDeselectHandler {
 public:
  enum class Transition { None, ColorTint };
  enum class State { Normal, Highlighted, Pressed, Selected, Disabled };
  struct ColorBlock {
    Vec4 normal{1, 1, 1, 1};
    Vec4 highlighted{0.961f, 0.961f, 0.961f, 1};
    Vec4 pressed{0.784f, 0.784f, 0.784f, 1};
    Vec4 selected{0.961f, 0.961f, 0.961f, 1};
    Vec4 disabled{0.784f, 0.784f, 0.784f, 0.502f};
    float colorMultiplier = 1;
  };

  bool interactable() const { return interactable_; }
  void setInteractable(bool on);
  // Interactable, enabled, active, and not switched off by a canvas group.
  bool isInteractable() const;

  Transition transition = Transition::ColorTint;
  ColorBlock colors;
  // Whether a press makes this control the selected object (the UI focus).
  bool selectOnPress = true;

  // The graphic tinted by the transition; the object's own Graphic when not set.
  Graphic* targetGraphic() const;
  void setTargetGraphic(Graphic* g) { target_ = g; }

  State currentState() const;
  bool isPointerInside() const { return inside_; }
  bool isPointerDown() const { return down_; }

  void onPointerDown(PointerEventData& e) override;
  void onPointerUp(PointerEventData& e) override;
  void onPointerEnter(PointerEventData& e) override;
  void onPointerExit(PointerEventData& e) override;
  void onSelect() override;
  void onDeselect() override;
  void onEnable() override { applyTransition(); }
  void onDisable() override;
  // Subclasses that override update() call Selectable::update() to keep the tint current.
  void update() override;

 protected:
  void applyTransition();

 private:
  bool interactable_ = true;
  bool inside_ = false;
  bool down_ = false;
  bool hasSelection_ = false;
  Ref<Graphic> target_;
};

class Button : public Selectable, public IPointerClickHandler {
 public:
  UiEvent onClick;
  void onPointerClick(PointerEventData& e) override;
  // What a click does: the listeners, when the button is interactable.
  void press();
};

// The object at a path of names ("Canvas/Popup/OkButton"), inactive ones included. A path
// that does not start at a root object may match the end of a longer path. Sets `error` and
// returns null when nothing or more than one active object matches.
GameObject* findByPath(Engine& engine, const std::string& path, std::string* error);

// Taps the element at `path`: checks it can be tapped, then queues a touch down and up at its
// centre, which reach it through the event system on the next two frames. Returns an error
// text, empty on success.
std::string tapElement(Engine& engine, const std::string& path);

// Installs tapElement as the automation's tap handler.
void installTapHandler(Engine& engine);

}  // namespace host::ui
