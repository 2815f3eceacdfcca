// The one-instance pattern for process-wide managers:
//   - Instance() returns the recorded instance; else a live one found among the scene objects;
//     else a new object named after the class with the component added.
//   - A component created while another instance is recorded destroys its own object and skips
//     awake(); the first one records itself and survives scene loads.
//
//   class SoundManager : public host::Singleton<SoundManager> { ... };
#pragma once

#include "host/engine.h"
#include "host/object.h"

namespace host {

template <class T>
class Singleton : public Component {
 public:
  static T* Instance() {
    if (instance_) return instance_;
    Engine* e = Engine::currentOrNull();
    if (!e) return nullptr;
    if (T* found = e->findObjectOfType<T>(true)) {
      if (!found->isDestroyed() && !static_cast<Singleton*>(found)->duplicate_) {
        instance_ = found;
        return found;
      }
    }
    GameObject* o = GameObject::create(typeShortName(typeid(T)));
    return o->addComponent<T>();
  }
  // The recorded instance without creating one.
  static T* InstanceIfExists() { return instance_; }

 protected:
  // Whether this component should keep its object alive across scene loads (managers do).
  virtual bool survivesSceneLoads() const { return true; }

  bool preAwake() override {
    if (instance_ && instance_ != static_cast<T*>(this)) {
      duplicate_ = true;
      destroy(&gameObject());
      return false;
    }
    instance_ = static_cast<T*>(this);
    if (survivesSceneLoads()) dontDestroyOnLoad(&gameObject());
    return true;
  }
  void postDestroy() override {
    if (instance_ == static_cast<T*>(this)) instance_ = nullptr;
  }

 private:
  bool duplicate_ = false;
  static inline T* instance_ = nullptr;
};

}  // namespace host
