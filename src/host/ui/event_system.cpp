/*
 * Turns the engine's touch and mouse input into pointer events on interface objects, and lets
 * buttons and automated taps build on them. Once a frame, processInput() finds what lies under
 * each pointer and passes the hits to processPointer(), which runs press, release, hover and drag
 * steps. Each pointer's progress lives in its PointerEventData record in pointers_, keyed by
 * finger id or -1 for the mouse. Handlers may destroy or move objects, so targets needed after a
 * handler call are held in Ref. Selectable turns the resulting events into state flags and a tint,
 * and tapElement() feeds touches in at the input end so that they take the same path.
 */
#include "host/ui/event_system.h"

#include <algorithm>

#include "host/automation.h"
#include "host/engine.h"
#include "host/log.h"

namespace host::ui {

// ---- UiEvent ----------------------------------------------------------------------------------

int UiEvent::addListener(Listener fn) {
  const int id = nextId_++;
  listeners_.emplace_back(id, std::move(fn));
  return id;
}

void UiEvent::removeListener(int id) {
  listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(),
                                  [id](const auto& l) { return l.first == id; }),
                   listeners_.end());
}

void UiEvent::invoke() {
  // Iterating over a copy lets a listener add or remove listeners while it runs. One removed
  // during this call still fires this time, and one added first fires on the next invoke().
  const auto copy = listeners_;
  for (const auto& [id, fn] : copy)
    if (fn) fn();
}

// ---- EventSystem ------------------------------------------------------------------------------

namespace {

// Climbs from a until it reaches an object that b also sits under. For Panel/A and Panel/B that is
// Panel; objects in separate trees give null.
GameObject* commonRoot(GameObject* a, GameObject* b) {
  if (!a || !b) return nullptr;
  for (Transform* t = &a->transform(); t; t = t->parent())
    if (b->transform().isChildOf(t)) return &t->gameObject();
  return nullptr;
}

}  // namespace

EventSystem* EventSystem::current() {
  Engine* e = Engine::currentOrNull();
  if (!e) return nullptr;
  // Looked up for every touch: the scan runs again only after the objects changed.
  struct Cache {
    // The all-ones start value differs from a serial that counts up from a small number, so the
    // first lookup does the scan.
    std::uint64_t serial = ~std::uint64_t{0};
    EventSystem* system = nullptr;
  };
  Cache& cache = e->local<Cache>();
  if (cache.serial == e->structureSerial()) return cache.system;
  EventSystem* found = nullptr;
  for (EventSystem* s : e->findObjectsOfType<EventSystem>())
    if (s->enabled()) {
      found = s;
      break;
    }
  // A null result is stored too, so an engine without an event system does not rescan on each
  // call.
  cache = {e->structureSerial(), found};
  return found;
}

// Creates a system only when current() finds none, and keeps its object across scene loads so that
// input goes on working in the next scene.
EventSystem& EventSystem::ensure() {
  if (EventSystem* s = current()) return *s;
  GameObject* o = GameObject::create("EventSystem");
  dontDestroyOnLoad(o);
  return *o->addComponent<EventSystem>();
}

void EventSystem::awake() {
  installTapHandler(engine());
  // A mouse that has not moved since the system started is not hovering anything yet.
  lastMouse_ = engine().input().mousePosition();
  mouseSeen_ = true;
}

void EventSystem::onDisable() {
  // Exit events go out before the records are cleared, because the list of hovered objects is kept
  // in those records.
  for (auto& [id, data] : pointers_) handleEnterExit(data, nullptr);
  pointers_.clear();
  setSelectedGameObject(nullptr);
}

// Returns the hits topmost first, so front() is what the user sees under the point. Drawing order
// is back to front, hence both the canvases and the hits within each one are reversed: canvas A
// with graphics 0 and 1, below canvas B with graphic 0, gives B0, A1, A0.
std::vector<RaycastResult> EventSystem::raycastAll(Vec2 p) const {
  std::vector<RaycastResult> out;
  auto canvases = Canvas::rootCanvases(engine());
  for (auto it = canvases.rbegin(); it != canvases.rend(); ++it) {
    Canvas* canvas = *it;
    canvas->updateLayout();
    const auto graphics = graphicsInDrawOrder(*canvas);
    std::vector<RaycastResult> hits;
    for (size_t i = 0; i < graphics.size(); ++i) {
      Graphic* g = graphics[i];
      if (!g->raycastTarget()) continue;
      GameObject& o = g->gameObject();
      if (!g->rectTransform().containsScreenPoint(p)) continue;
      if (auto clip = clipRectOf(o); clip && !rectContains(*clip, p)) continue;
      if (!groupsAllowRaycasts(o)) continue;
      hits.push_back(RaycastResult{&o, g, canvas, static_cast<int>(i), p});
    }
    std::reverse(hits.begin(), hits.end());
    out.insert(out.end(), hits.begin(), hits.end());
  }
  return out;
}

bool EventSystem::isPointerOverGameObject(int pointerId) {
  // Bringing the frame's input up to date first makes the answer independent of whether the caller
  // runs before or after the event system. An unknown finger id gives false.
  processInput();
  if (pointerId < 0) return !raycastAll(engine().input().mousePosition()).empty();
  // What the touch hit when this frame's events began, so a click that hides its button
  // does not turn the release into a touch of the scene behind it.
  auto it = overThisFrame_.find(pointerId);
  return it != overThisFrame_.end() && it->second;
}

GameObject* EventSystem::currentSelectedGameObject() {
  processInput();
  return selected_.get();
}

void EventSystem::setSelectedGameObject(GameObject* object) {
  if (selected_.get() == object) return;
  Ref<GameObject> old = selected_;
  // The new selection is stored before either handler runs, so a handler that asks for the
  // selection sees the new one, and one that sets the same object again returns at once.
  selected_ = object;
  if (old) execute<IDeselectHandler>(old.get(), [](IDeselectHandler& h) { h.onDeselect(); });
  if (object) execute<ISelectHandler>(object, [](ISelectHandler& h) { h.onSelect(); });
}

const PointerEventData* EventSystem::pointerData(int pointerId) const {
  auto it = pointers_.find(pointerId);
  return it == pointers_.end() ? nullptr : &it->second;
}

void EventSystem::processInput() {
  const std::int64_t frame = engine().time().frameCount;
  if (processedFrame_ == frame) return;
  // Marked before any handler runs: handlers can come back here through
  // currentSelectedGameObject() or isPointerOverGameObject(), and the nested call must return
  // instead of processing the same input twice. A disabled system also uses up the frame.
  processedFrame_ = frame;
  if (!isActiveAndEnabled()) return;

  const Input& in = engine().input();
  const auto touches = in.touches();
  // Touches that vanished without an end (input cleared) are released where they were.
  for (auto it = pointers_.begin(); it != pointers_.end();) {
    const bool present = std::any_of(touches.begin(), touches.end(),
                                     [&](const Touch& t) { return t.fingerId == it->first; });
    // The mouse record has id -1 and never appears among the touches, so it is exempt from this
    // cleanup.
    if (it->first >= 0 && !present) {
      processPointer(it->second, raycastAll(it->second.position), false, true, false, true);
      it = pointers_.erase(it);
    } else {
      ++it;
    }
  }
  overThisFrame_.clear();
  // Every finger is tested before any handler runs, so overThisFrame_ describes the scene as it
  // stood when the frame's events began.
  std::vector<std::vector<RaycastResult>> hits;
  for (const Touch& t : touches) {
    hits.push_back(raycastAll(t.position));
    overThisFrame_[t.fingerId] = !hits.back().empty();
  }
  if (!touches.empty()) {
    for (size_t i = 0; i < touches.size(); ++i) {
      const Touch& t = touches[i];
      auto [it, fresh] = pointers_.try_emplace(t.fingerId);
      PointerEventData& d = it->second;
      // A new record starts at the touch itself, so its first delta is zero. A finger first seen
      // at (100, 200) and next at (103, 200) then reports (3, 0).
      if (fresh) {
        d.pointerId = t.fingerId;
        d.position = t.position;
      }
      d.delta = t.position - d.position;
      d.position = t.position;
      const bool released = t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled;
      // Handlers run for earlier fingers may have changed the scene: hit again for later ones.
      if (i > 0) hits[i] = raycastAll(t.position);
      processPointer(d, hits[i], t.phase == TouchPhase::Began, released, d.delta != Vec2(0), true);
      // Dropping the record on release makes the next touch with the same finger id start fresh.
      if (released) pointers_.erase(t.fingerId);
    }
    // A finger also moves the desktop pointer; it must not replay as a mouse gesture.
    lastMouse_ = in.mousePosition();
    mouseSeen_ = true;
    return;
  }
  processMouse();
}

void EventSystem::processMouse() {
  const Input& in = engine().input();
  const Vec2 pos = in.mousePosition();
  const bool pressed = in.mouseButtonDown(0), released = in.mouseButtonUp(0);
  // The first sample only sets the reference position, so it does not count as movement.
  if (!mouseSeen_) {
    mouseSeen_ = true;
    lastMouse_ = pos;
  }
  const bool moved = pos != lastMouse_;
  lastMouse_ = pos;
  // A still, unpressed mouse changes nothing.
  if (!pressed && !released && !moved) return;
  auto [it, fresh] = pointers_.try_emplace(-1);
  PointerEventData& d = it->second;
  if (fresh) {
    d.pointerId = -1;
    d.position = pos;
  }
  d.delta = pos - d.position;
  d.position = pos;
  // The last argument is false because a mouse still rests on the object after its button is
  // released; its record therefore stays in pointers_ and keeps the hover state.
  processPointer(d, raycastAll(pos), pressed, released, d.delta != Vec2(0), false);
}

// A press and a release may arrive in the same frame, and the press runs first so that the pair
// can form a click. Movement in a release frame neither starts nor continues a drag.
void EventSystem::processPointer(PointerEventData& data, const std::vector<RaycastResult>& hits,
                                 bool pressed, bool released, bool moved, bool exitOnRelease) {
  data.pointerCurrentRaycast = hits.empty() ? RaycastResult{} : hits.front();
  if (pressed) processPress(data);
  if (released) {
    processRelease(data, exitOnRelease);
  } else {
    handleEnterExit(data, data.pointerCurrentRaycast.gameObject);
    if (moved) processDrag(data);
  }
}

// Clears the selection unless the press landed on the object that already holds it. A press on
// another selectable clears it as well; that object then selects itself from its own pointer-down
// handler, so this must run before the down event.
void EventSystem::deselectIfSelectionChanged(GameObject* over) {
  GameObject* handler = eventHandler<ISelectHandler>(over);
  if (handler != selected_.get()) setSelectedGameObject(nullptr);
}

void EventSystem::processPress(PointerEventData& data) {
  data.eligibleForClick = true;
  data.delta = Vec2(0);
  data.dragging = false;
  data.used = false;
  data.pressPosition = data.position;
  data.pointerPressRaycast = data.pointerCurrentRaycast;
  Ref<GameObject> over = data.pointerCurrentRaycast.gameObject;

  deselectIfSelectionChanged(over.get());
  // A touch has no hover before it lands, so enter events are sent here, ahead of the down event.
  if (data.pointerEnter.get() != over.get()) handleEnterExit(data, over.get());

  GameObject* pressed = executeHierarchy<IPointerDownHandler>(
      over.get(), [&](IPointerDownHandler& h) { h.onPointerDown(data); });
  // An object that handles only clicks still has to be remembered as the press target, or
  // processRelease() would have nothing to match the click against.
  if (!pressed) pressed = eventHandler<IPointerClickHandler>(over.get());
  data.clickCount = 1;
  data.pointerPress = pressed;
  data.rawPointerPress = over.get();
  // The drag target may differ from the press target. With a button inside a draggable panel,
  // pointerPress is the button and pointerDrag the panel.
  data.pointerDrag = eventHandler<IDragHandler>(over.get());
  if (data.pointerDrag)
    execute<IInitializePotentialDragHandler>(
        data.pointerDrag.get(),
        [&](IInitializePotentialDragHandler& h) { h.onInitializePotentialDrag(data); });
}

// The order is up, then click or drop, then end of drag, then exit. The press and drag fields are
// cleared only after the handlers that receive them in data have run.
void EventSystem::processRelease(PointerEventData& data, bool exitOnRelease) {
  Ref<GameObject> over = data.pointerCurrentRaycast.gameObject;
  execute<IPointerUpHandler>(data.pointerPress.get(),
                             [&](IPointerUpHandler& h) { h.onPointerUp(data); });
  GameObject* upHandler = eventHandler<IPointerClickHandler>(over.get());
  // A click needs the release to resolve to the same object as the press: pressing A and letting
  // go over B sends up to A and clicks neither.
  if (data.pointerPress && data.pointerPress.get() == upHandler && data.eligibleForClick) {
    execute<IPointerClickHandler>(data.pointerPress.get(),
                                  [&](IPointerClickHandler& h) { h.onPointerClick(data); });
  } else if (data.pointerDrag && data.dragging) {
    executeHierarchy<IDropHandler>(over.get(), [&](IDropHandler& h) { h.onDrop(data); });
  }
  data.eligibleForClick = false;
  data.pointerPress = nullptr;
  data.rawPointerPress = nullptr;
  if (data.pointerDrag && data.dragging)
    execute<IEndDragHandler>(data.pointerDrag.get(),
                             [&](IEndDragHandler& h) { h.onEndDrag(data); });
  data.dragging = false;
  data.pointerDrag = nullptr;
  // A lifted finger is over nothing any more, while a released mouse just moves its hover to
  // whatever is now beneath it.
  if (exitOnRelease)
    handleEnterExit(data, nullptr);
  else if (over.get() != data.pointerEnter.get())
    handleEnterExit(data, over.get());
}

void EventSystem::processDrag(PointerEventData& data) {
  if (!data.pointerDrag) return;
  if (!data.dragging) {
    const Vec2 d = data.position - data.pressPosition;
    // Squared lengths are compared to avoid a square root. With a threshold of 10, a move of (6,
    // 8) gives 36 + 64 = 100 and starts the drag, while (6, 7) gives 85 and does not.
    if (!data.useDragThreshold || glm::dot(d, d) >= pixelDragThreshold * pixelDragThreshold) {
      execute<IBeginDragHandler>(data.pointerDrag.get(),
                                 [&](IBeginDragHandler& h) { h.onBeginDrag(data); });
      data.dragging = true;
    }
  }
  if (!data.dragging) return;
  // Once a drag belongs to another object, the pressed one is let go and loses its click, so
  // dragging a panel by one of its buttons does not press the button. When both are the same
  // object, the click stays possible.
  if (data.pointerPress.get() != data.pointerDrag.get()) {
    execute<IPointerUpHandler>(data.pointerPress.get(),
                               [&](IPointerUpHandler& h) { h.onPointerUp(data); });
    data.eligibleForClick = false;
    data.pointerPress = nullptr;
    data.rawPointerPress = nullptr;
  }
  execute<IDragHandler>(data.pointerDrag.get(), [&](IDragHandler& h) { h.onDrag(data); });
}

// Moves the hover from the old object to newEnter. Only the parts of the two parent chains below
// their common ancestor get events: going from Panel/A to Panel/B sends exit to A and enter to B,
// and Panel notices nothing. With null, everything hovered is exited.
void EventSystem::handleEnterExit(PointerEventData& data, GameObject* newEnter) {
  if (!newEnter || !data.pointerEnter) {
    // Copied because an exit handler may change the hover list during the loop.
    const auto hovered = data.hovered;
    for (const Ref<GameObject>& h : hovered)
      execute<IPointerExitHandler>(h.get(), [&](IPointerExitHandler& x) { x.onPointerExit(data); });
    data.hovered.clear();
    if (!newEnter) {
      data.pointerEnter = nullptr;
      return;
    }
  }
  if (data.pointerEnter.get() == newEnter) return;
  Ref<GameObject> target = newEnter;
  GameObject* common = commonRoot(data.pointerEnter.get(), newEnter);
  if (GameObject* old = data.pointerEnter.get()) {
    // The chain is collected before any handler runs, since a handler could reparent or destroy an
    // object in the middle of the walk.
    std::vector<Ref<GameObject>> leaving;
    for (Transform* t = &old->transform(); t && &t->gameObject() != common; t = t->parent())
      leaving.emplace_back(&t->gameObject());
    for (const Ref<GameObject>& g : leaving) {
      execute<IPointerExitHandler>(g.get(), [&](IPointerExitHandler& x) { x.onPointerExit(data); });
      data.hovered.erase(std::remove(data.hovered.begin(), data.hovered.end(), g),
                         data.hovered.end());
    }
  }
  data.pointerEnter = target.get();
  // An exit handler may have destroyed the new target, in which case there is nothing left to
  // enter.
  if (!target) return;
  std::vector<Ref<GameObject>> entering;
  for (Transform* t = &target->transform(); t && &t->gameObject() != common; t = t->parent())
    entering.emplace_back(&t->gameObject());
  for (const Ref<GameObject>& g : entering) {
    execute<IPointerEnterHandler>(g.get(),
                                  [&](IPointerEnterHandler& x) { x.onPointerEnter(data); });
    // An object destroyed by its own enter handler is not recorded as hovered.
    if (g) data.hovered.push_back(g);
  }
}

// ---- Selectable, Button -----------------------------------------------------------------------

void Selectable::setInteractable(bool on) {
  if (interactable_ == on) return;
  interactable_ = on;
  if (!on) {
    // A control that can no longer be used must not keep the selection, so it is given up before
    // the tint is refreshed.
    if (EventSystem* es = EventSystem::current())
      if (es->currentSelectedGameObject() == &gameObject()) es->setSelectedGameObject(nullptr);
  }
  applyTransition();
}

// Interactability also depends on the surrounding groups, which can change without any call on
// this component, so the tint is recomputed here as well as after each event.
void Selectable::update() {
  // The tint follows the state each frame; nothing but the picture depends on it.
  if (!engine().displaySkipped()) applyTransition();
}

bool Selectable::isInteractable() const {
  return interactable_ && isActiveAndEnabled() && groupsAllowInteraction(gameObject());
}

// An explicitly set graphic wins; otherwise the one on the same object is used, and the result may
// be null.
Graphic* Selectable::targetGraphic() const {
  if (Graphic* g = target_.get()) return g;
  return gameObject().getComponent<Graphic>();
}

// Several flags can be set at once, and the first match wins. While a button is held, down_,
// inside_ and usually hasSelection_ are all true and it shows Pressed; after the release it shows
// Selected, not Highlighted, until it loses the selection.
Selectable::State Selectable::currentState() const {
  if (!isInteractable()) return State::Disabled;
  if (down_) return State::Pressed;
  if (hasSelection_) return State::Selected;
  if (inside_) return State::Highlighted;
  return State::Normal;
}

void Selectable::applyTransition() {
  Graphic* g = targetGraphic();
  if (!g) return;
  if (transition != Transition::ColorTint) {
    g->setTint(Vec4(1));
    return;
  }
  Vec4 c = colors.normal;
  switch (currentState()) {
    case State::Normal:
      c = colors.normal;
      break;
    case State::Highlighted:
      c = colors.highlighted;
      break;
    case State::Pressed:
      c = colors.pressed;
      break;
    case State::Selected:
      c = colors.selected;
      break;
    case State::Disabled:
      c = colors.disabled;
      break;
  }
  // The multiplier scales alpha along with the colour: alpha 0.5 with a multiplier of 2 becomes 1.
  g->setTint(c * colors.colorMultiplier);
}

void Selectable::onPointerDown(PointerEventData&) {
  if (isInteractable() && selectOnPress)
    if (EventSystem* es = EventSystem::current()) es->setSelectedGameObject(&gameObject());
  // Set even when the control is not interactable; currentState() checks Disabled first, so the
  // press does not show.
  down_ = true;
  applyTransition();
}

void Selectable::onPointerUp(PointerEventData&) {
  down_ = false;
  applyTransition();
}

void Selectable::onPointerEnter(PointerEventData&) {
  inside_ = true;
  applyTransition();
}

void Selectable::onPointerExit(PointerEventData&) {
  inside_ = false;
  applyTransition();
}

void Selectable::onSelect() {
  hasSelection_ = true;
  applyTransition();
}

void Selectable::onDeselect() {
  hasSelection_ = false;
  applyTransition();
}

void Selectable::onDisable() {
  // The matching up, exit or deselect event may not reach a disabled component, so the flags are
  // dropped here and it starts clean when enabled again.
  inside_ = down_ = hasSelection_ = false;
  if (Graphic* g = targetGraphic()) g->setTint(Vec4(1));
}

void Button::onPointerClick(PointerEventData&) {
  press();
}

void Button::press() {
  // Checked here because code can call press() directly, without a pointer event.
  if (!isActiveAndEnabled() || !isInteractable()) return;
  onClick.invoke();
}

// ---- paths and taps ---------------------------------------------------------------------------

GameObject* findByPath(Engine& engine, const std::string& path, std::string* error) {
  auto fail = [&](const std::string& why) -> GameObject* {
    if (error) *error = why;
    return nullptr;
  };
  // The leading slash is optional and does not force a match from the root: "/Menu/Play" and
  // "Menu/Play" are looked up alike.
  std::string p = path;
  if (!p.empty() && p.front() == '/') p.erase(0, 1);
  std::vector<std::string> names;
  size_t start = 0;
  // Splits at each slash, so "Menu/Play" gives two names. An empty path or a doubled slash yields
  // an empty name, which is refused below.
  while (true) {
    const size_t slash = p.find('/', start);
    names.push_back(
        p.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  for (const std::string& n : names)
    if (n.empty()) return fail("empty name in the path");

  std::vector<GameObject*> rooted, partial;
  for (GameObject* o : engine.allObjects(true)) {
    if (o->name() != names.back()) continue;
    const Transform* t = &o->transform();
    bool match = true;
    // Compares from the last name upwards while climbing the parents. The climb stops at the
    // object matching the first name, so t having no parent afterwards means the path began at a
    // root.
    for (size_t i = names.size(); i-- > 0;) {
      if (!t || t->gameObject().name() != names[i]) {
        match = false;
        break;
      }
      if (i > 0) t = t->parent();
    }
    if (!match) continue;
    (t->parent() == nullptr ? rooted : partial).push_back(o);
  }
  // Full paths from a root beat partial ones: if "Play" is both a root object and a child of Menu,
  // the path "Play" means the root.
  const auto& pool = rooted.empty() ? partial : rooted;
  if (pool.empty()) return fail("no such element");
  std::vector<GameObject*> active;
  for (GameObject* o : pool)
    if (o->activeInHierarchy()) active.push_back(o);
  if (active.size() > 1)
    return fail("the path is ambiguous: " + std::to_string(active.size()) +
                " active elements match");
  if (active.size() == 1) return active.front();
  // With no active match, an inactive one is returned so that the caller can tell inactive from
  // missing.
  return pool.front();
}

// Returns an empty string once the tap is queued, otherwise the reason it was refused. The checks
// come before any input is pushed, so a refused tap leaves the input untouched.
std::string tapElement(Engine& engine, const std::string& path) {
  const std::string head = "cannot tap \"" + path + "\": ";
  std::string why;
  GameObject* o = findByPath(engine, path, &why);
  if (!o) return head + why;
  if (!o->activeInHierarchy()) return head + "the element is inactive";
  RectTransform* rt = o->getComponent<RectTransform>();
  if (!rt) return head + "not a user-interface element";
  Canvas* canvas = rt->rootCanvas();
  if (!canvas || !canvas->enabled()) return head + "the element is on no active canvas";
  EventSystem* es = EventSystem::current();
  if (!es) return head + "no event system is running";

  if (const Selectable* s = o->getComponent<Selectable>(); s && !s->isInteractable())
    return head + "the element is not interactable";
  if (!groupsAllowInteraction(*o)) return head + "the element is not interactable";
  // The handlers may sit on a parent, as when the path names a button's label, so their own
  // interactable state is checked as well.
  GameObject* clicker = eventHandler<IPointerClickHandler>(o);
  GameObject* presser = eventHandler<IPointerDownHandler>(o);
  if (!clicker && !presser) return head + "nothing on it handles a tap";
  for (GameObject* h : {clicker, presser})
    if (h)
      if (const Selectable* s = h->getComponent<Selectable>(); s && !s->isInteractable())
        return head + "the element is not interactable";

  const Vec3 c3 = rt->worldCenter();
  const Vec2 c(c3.x, c3.y);
  const Screen& sc = engine.screen();
  if (c.x < 0 || c.y < 0 || c.x > static_cast<float>(sc.width()) ||
      c.y > static_cast<float>(sc.height()))
    return head + "its centre is off the screen";
  const auto hits = es->raycastAll(c);
  if (hits.empty()) return head + "no raycast target at its centre";
  GameObject* top = hits.front().gameObject;
  // A hit on a child, such as the label of the tapped button, still counts as reaching the
  // element; anything else on top would take the tap instead.
  if (!top->transform().isChildOf(&o->transform()))
    return head + "covered by \"" + top->transform().path() + "\"";

  // Takes the lowest free finger id so the tap does not mix with a touch in progress: with 0 and 1
  // down it uses 2.
  int finger = 0;
  const auto& touches = engine.input().touches();
  while (std::any_of(touches.begin(), touches.end(),
                     [&](const Touch& t) { return t.fingerId == finger; }))
    ++finger;
  using T = InputEvent::Type;
  engine.input().push({T::TouchDown, finger, c, Key::Escape});
  engine.input().push({T::TouchUp, finger, c, Key::Escape});
  return {};
}

void installTapHandler(Engine& engine) {
  // The handler keeps a plain pointer, so the engine must outlive any call to it.
  Engine* e = &engine;
  engine.automation().setTapHandler([e](const std::string& path) { return tapElement(*e, path); });
}

}  // namespace host::ui
