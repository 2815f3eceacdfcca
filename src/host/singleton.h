// The one-instance pattern for managers, one per engine:
//   - Instance() returns the instance recorded in the engine current on the calling thread; else
//     a live one found among that engine's objects; else a new object named after the class with
//     the component added. Without a current engine it returns null.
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
    Engine* e = Engine::currentOrNull();
    if (!e) return nullptr;
    if (T* known = Record::get(*e)) return known;
    if (T* found = e->findObjectOfType<T>(true)) {
      if (!found->isDestroyed() && !static_cast<Singleton*>(found)->duplicate_) {
        Record::set(*e, found);
        return found;
      }
    }
    GameObject* o = GameObject::create(typeShortName(typeid(T)));
    return o->addComponent<T>();
  }
  // The recorded instance without creating one.
  static T* InstanceIfExists() { return Record::get(); }

 protected:
  // Whether this component should keep its object alive across scene loads (managers do).
  virtual bool survivesSceneLoads() const { return true; }

  bool preAwake() override {
    Engine& e = engine();
    T* known = Record::get(e);
    if (known && known != static_cast<T*>(this)) {
      duplicate_ = true;
      destroy(&gameObject());
      return false;
    }
    Record::set(e, static_cast<T*>(this));
    if (survivesSceneLoads()) dontDestroyOnLoad(&gameObject());
    return true;
  }
  void postDestroy() override {
    Engine& e = engine();
    if (Record::get(e) == static_cast<T*>(this)) Record::set(e, nullptr);
  }

 private:
  using Record = EngineSlot<T, Singleton<T>>;
  bool duplicate_ = false;
};

}  // namespace host
