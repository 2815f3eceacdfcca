// Scene objects, their placements and their components.
//
// Per-frame order, driven by Engine::frame():
//   1. input and queued main-thread callbacks, application pause notices
//   2. start() of components that have not started yet
//   3. physics steps (0.02 s of scaled time each): fixedUpdate(), sequences waiting on
//      beforeFixedStep(), then the physics step and its trigger and collision events, then
//      sequences waiting on fixedStep()
//   4. update()
//   5. sequences waiting on nextFrame() and seconds()
//   6. lateUpdate()
//   7. rendering
//   8. sequences waiting on endOfFrame(), then onEndOfFrame()
//   9. deferred destruction, then a requested scene load
// Within a phase components run in creation order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "host/math.h"
#include "host/sequence.h"

namespace host {

class Engine;
class GameObject;
class Component;
class Collider;
struct Collision;

void destroy(GameObject* object);
void destroy(Component* component);
void destroyImmediate(GameObject* object);
void destroyImmediate(Component* component);
void dontDestroyOnLoad(GameObject* object);

// Liveness flag shared between an object and the weak references to it.
struct LifeToken {
  bool alive = true;
};

// A weak reference: reads as null once the object or component is destroyed.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(T* p) { reset(p); }
  Ref& operator=(T* p) {
    reset(p);
    return *this;
  }
  T* get() const { return (ptr_ && token_ && token_->alive) ? ptr_ : nullptr; }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }
  bool operator==(const Ref& o) const { return get() == o.get(); }
  bool operator==(const T* p) const { return get() == p; }

 private:
  void reset(T* p) {
    ptr_ = p;
    token_ = p ? p->lifeToken() : nullptr;
  }
  T* ptr_ = nullptr;
  std::shared_ptr<LifeToken> token_;
};

enum class Space { Self, World };

class Transform {
 public:
  explicit Transform(GameObject& owner) : owner_(owner) {}
  Transform(const Transform&) = delete;
  Transform& operator=(const Transform&) = delete;

  GameObject& gameObject() const { return owner_; }

  Vec3 localPosition() const { return localPosition_; }
  Quat localRotation() const { return localRotation_; }
  Vec3 localScale() const { return localScale_; }
  Vec3 localEulerAngles() const { return quatToEuler(localRotation_); }
  void setLocalPosition(const Vec3& p);
  void setLocalRotation(const Quat& q);
  void setLocalScale(const Vec3& s);
  void setLocalEulerAngles(const Vec3& degrees) { setLocalRotation(eulerToQuat(degrees)); }

  Vec3 position() const;
  Quat rotation() const;
  Vec3 eulerAngles() const { return quatToEuler(rotation()); }
  Vec3 lossyScale() const;
  void setPosition(const Vec3& p);
  void setRotation(const Quat& q);
  void setEulerAngles(const Vec3& degrees) { setRotation(eulerToQuat(degrees)); }
  // Sets world position and rotation together (one change stamp).
  void setPositionAndRotation(const Vec3& p, const Quat& q);

  Mat4 localMatrix() const;
  Mat4 localToWorldMatrix() const;
  Mat4 worldToLocalMatrix() const;
  Vec3 transformPoint(const Vec3& p) const;
  Vec3 inverseTransformPoint(const Vec3& p) const;
  Vec3 transformDirection(const Vec3& d) const;
  Vec3 inverseTransformDirection(const Vec3& d) const;
  Vec3 transformVector(const Vec3& v) const;
  Vec3 forward() const { return rotation() * Vec3(0, 0, 1); }
  Vec3 right() const { return rotation() * Vec3(1, 0, 0); }
  Vec3 up() const { return rotation() * Vec3(0, 1, 0); }

  void translate(const Vec3& delta, Space space = Space::Self);
  void rotate(const Vec3& eulerDegrees, Space space = Space::Self);
  void lookAt(const Vec3& target, const Vec3& worldUp = Vec3(0, 1, 0));

  Transform* parent() const { return parent_; }
  Transform* root();
  // Keeps the world placement when worldPositionStays, else keeps the local values.
  void setParent(Transform* parent, bool worldPositionStays = true);
  int childCount() const { return static_cast<int>(children_.size()); }
  Transform* child(int index) const;
  const std::vector<Transform*>& children() const { return children_; }
  // Finds a descendant by a path of names separated by '/', e.g. "Panel/Button".
  Transform* find(std::string_view path) const;
  bool isChildOf(const Transform* other) const;
  int siblingIndex() const;
  void setSiblingIndex(int index);
  void setAsFirstSibling() { setSiblingIndex(0); }
  void setAsLastSibling() { setSiblingIndex(1 << 30); }
  // Path of names from the root, joined with '/'.
  std::string path() const;

  // Change stamp of the world placement: the newest local change of this transform or any
  // ancestor. Systems that mirror placements (physics, rendering) compare it to their copy.
  std::uint64_t worldStamp() const;
  std::uint64_t localStamp() const { return stamp_; }
  // A new stamp for systems that write placements back and want to remember having done so.
  static std::uint64_t currentEpoch();
  // Marks this placement as mirrored by another system (physics keeps a copy of every collider's
  // and body's): from then on a change of it or of any ancestor's, including a new parent,
  // moves watchedEpoch(). Changes of other transforms (cameras, effects) do not.
  void watchPlacement();
  // The stamp of the newest change to a watched placement on this thread.
  static std::uint64_t watchedEpoch();

 private:
  friend class GameObject;
  friend class Engine;
  void touch();
  void detachFromParent();

  GameObject& owner_;
  Vec3 localPosition_{0};
  Quat localRotation_{1, 0, 0, 0};
  Vec3 localScale_{1};
  Transform* parent_ = nullptr;
  std::vector<Transform*> children_;
  std::uint64_t stamp_ = 0;
  // This placement or a descendant's is watched; every ancestor of a watched transform is too.
  bool watched_ = false;
};

class Component {
 public:
  Component() = default;
  virtual ~Component();
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;

  GameObject& gameObject() const { return *owner_; }
  Transform& transform() const;
  Engine& engine() const { return *engine_; }

  bool enabled() const { return enabled_; }
  void setEnabled(bool enabled);
  bool isActiveAndEnabled() const;
  bool isDestroyed() const { return destroyed_; }
  // Short class name, e.g. "GameManager".
  std::string className() const;
  const std::shared_ptr<LifeToken>& lifeToken() const { return token_; }

  // Timed sequences. A sequence starts at once and runs to its first wait. It stops when stopped,
  // when this component is destroyed or when its object becomes inactive; a sequence started on
  // an inactive object does not run.
  SequenceId startSequence(Sequence sequence);
  void stopSequence(SequenceId id);
  void stopAllSequences();
  int runningSequenceCount() const;

  // Lifecycle, called by the engine.
  virtual void awake() {}
  virtual void onEnable() {}
  virtual void start() {}
  // The per-frame calls. The defaults do nothing and tell the engine that this component has
  // no such call, so that frames pass it by from then on: an override never calls them.
  virtual void fixedUpdate() { lacks_ |= kLacksFixedUpdate; }
  virtual void update() { lacks_ |= kLacksUpdate; }
  virtual void lateUpdate() { lacks_ |= kLacksLateUpdate; }
  virtual void onEndOfFrame() { lacks_ |= kLacksEndOfFrame; }

  // A component that only changes what is shown (particles, trails, interface tints), passed
  // by while the engine skips display work (Engine::setDisplaySkipped).
  bool displayOnly() const { return displayOnly_; }
  virtual void onDisable() {}
  virtual void onDestroy() {}
  virtual void onApplicationPause(bool paused) { (void)paused; }
  virtual void onApplicationQuit() {}

  // Physics events, raised on every component of both objects.
  virtual void onTriggerEnter(Collider& other) { (void)other; }
  virtual void onTriggerStay(Collider& other) { (void)other; }
  virtual void onTriggerExit(Collider& other) { (void)other; }
  virtual void onCollisionEnter(const Collision& c) { (void)c; }
  virtual void onCollisionStay(const Collision& c) { (void)c; }
  virtual void onCollisionExit(const Collision& c) { (void)c; }

  template <class T>
  T* getComponent() const;

 protected:
  // Runs before awake(); returning false destroys nothing but skips awake() (used by the
  // one-instance pattern, which destroys its own object instead).
  virtual bool preAwake() { return true; }
  // Runs after onDestroy() (the one-instance pattern clears its record here).
  virtual void postDestroy() {}
  void setDisplayOnly() { displayOnly_ = true; }

 private:
  friend class GameObject;
  friend class Engine;
  friend void destroy(Component*);
  friend void destroyImmediate(Component*);
  GameObject* owner_ = nullptr;
  Engine* engine_ = nullptr;
  std::shared_ptr<LifeToken> token_ = std::make_shared<LifeToken>();
  std::uint64_t order_ = 0;
  bool enabled_ = true;
  bool awoken_ = false;
  bool skipAwake_ = false;
  bool started_ = false;
  bool enabledCalled_ = false;  // onEnable delivered and not yet matched by onDisable
  bool destroyed_ = false;
  bool destroyQueued_ = false;
  bool displayOnly_ = false;
  enum : std::uint8_t {
    kLacksFixedUpdate = 1,
    kLacksUpdate = 2,
    kLacksLateUpdate = 4,
    kLacksEndOfFrame = 8,
  };
  std::uint8_t lacks_ = 0;
};

class GameObject {
 public:
  // Creates an object in the current scene (under parent when given, keeping local zero placement).
  static GameObject* create(std::string name = "GameObject", Transform* parent = nullptr);

  GameObject(Engine& engine, std::string name);
  ~GameObject();
  GameObject(const GameObject&) = delete;
  GameObject& operator=(const GameObject&) = delete;

  Engine& engine() const { return engine_; }
  const std::string& name() const { return name_; }
  void setName(std::string name) { name_ = std::move(name); }
  const std::string& tag() const { return tag_; }
  void setTag(std::string tag);
  bool compareTag(std::string_view tag) const { return tag_ == tag; }
  int layer() const { return layer_; }
  void setLayer(int layer);  // 0..31; others are refused with a log line
  // Sets the layer of this object and every descendant.
  void setLayerRecursively(int layer);

  bool activeSelf() const { return activeSelf_; }
  bool activeInHierarchy() const;
  void setActive(bool active);

  Transform& transform() { return transform_; }
  const Transform& transform() const { return transform_; }

  bool isDestroyed() const { return destroyed_; }
  bool survivesSceneLoad() const;
  std::uint64_t id() const { return id_; }
  const std::shared_ptr<LifeToken>& lifeToken() const { return token_; }

  template <class T, class... Args>
  T* addComponent(Args&&... args) {
    auto c = std::make_unique<T>(std::forward<Args>(args)...);
    T* raw = c.get();
    attach(std::move(c));
    return raw;
  }
  template <class T>
  T* getComponent() const {
    for (auto& c : components_)
      if (!c->destroyed_)
        if (auto* t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
  }
  template <class T>
  std::vector<T*> getComponents() const {
    std::vector<T*> out;
    for (auto& c : components_)
      if (!c->destroyed_)
        if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
    return out;
  }
  // Depth first, this object first. Inactive objects are skipped unless includeInactive.
  template <class T>
  T* getComponentInChildren(bool includeInactive = false) const {
    T* found = nullptr;
    visit(includeInactive, [&](const GameObject& o) {
      if (!found) found = o.getComponent<T>();
      return found == nullptr;
    });
    return found;
  }
  template <class T>
  std::vector<T*> getComponentsInChildren(bool includeInactive = false) const {
    std::vector<T*> out;
    visit(includeInactive, [&](const GameObject& o) {
      for (T* t : o.getComponents<T>()) out.push_back(t);
      return true;
    });
    return out;
  }
  template <class T>
  T* getComponentInParent() const {
    for (const Transform* t = &transform_; t; t = t->parent())
      if (T* c = t->gameObject().getComponent<T>()) return c;
    return nullptr;
  }
  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

  // Active objects by name, or by a path "Root/Child/Leaf" from a root object.
  static GameObject* find(std::string_view nameOrPath);
  static GameObject* findWithTag(std::string_view tag);
  static std::vector<GameObject*> findGameObjectsWithTag(std::string_view tag);

 private:
  friend class Engine;
  friend class Transform;
  friend class Component;
  friend void destroy(GameObject*);
  friend void destroyImmediate(GameObject*);
  friend void dontDestroyOnLoad(GameObject*);
  void attach(std::unique_ptr<Component> c);
  template <class F>
  bool visit(bool includeInactive, F&& f) const {
    if (!includeInactive && !activeInHierarchy()) return true;
    if (!f(*this)) return false;
    for (Transform* t : transform_.children())
      if (!t->gameObject().destroyed_ && !t->gameObject().visit(includeInactive, f)) return false;
    return true;
  }

  Engine& engine_;
  std::string name_;
  std::string tag_ = "Untagged";
  int layer_ = 0;
  bool activeSelf_ = true;
  bool destroyed_ = false;
  bool destroyQueued_ = false;
  bool dontDestroyOnLoad_ = false;
  std::uint64_t id_ = 0;
  Transform transform_;
  std::vector<std::unique_ptr<Component>> components_;
  std::shared_ptr<LifeToken> token_ = std::make_shared<LifeToken>();
};

template <class T>
T* Component::getComponent() const {
  return owner_->getComponent<T>();
}

// Destroys at the end of the current frame.
void destroy(GameObject* object);
void destroy(Component* component);
// Destroys at once: callbacks run now and the object leaves the scene now; its memory is
// released at the end of the frame, so pointers held during the frame stay valid (Ref reads null).
void destroyImmediate(GameObject* object);
void destroyImmediate(Component* component);
// Marks a root object (and so its subtree) to survive scene loads; a child's root is marked.
void dontDestroyOnLoad(GameObject* object);

// Short class name of a type (namespaces stripped).
std::string typeShortName(const std::type_info& type);

}  // namespace host
