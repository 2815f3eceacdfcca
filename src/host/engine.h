// The engine host: owns the scene objects, runs the frame loop and holds the engine's services
// (clock, scenes, input, settings store, resources, random generator, local time).
// Each thread has at most one current engine (the newest one constructed on that thread and not
// yet destroyed); game code reaches it through Engine::current(). Several engines can run side
// by side in one process, one per thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/backends.h"
#include "host/clock.h"
#include "host/input.h"
#include "host/object.h"
#include "host/random.h"
#include "host/resources.h"
#include "host/scene.h"
#include "host/screen.h"
#include "host/sequence.h"
#include "host/store.h"
#include "host/time.h"

namespace host {

class Automation;

// A per-engine service created on first use (physics world, renderer state and the like).
// T is constructed as T(Engine&) and destroyed with the engine, after every scene object.
class EngineModule {
 public:
  virtual ~EngineModule() = default;
};

struct EngineConfig {
  bool headless = true;
  bool realtime = false;  // pace frames to the wall clock
  int width = 720, height = 1280;
  std::filesystem::path dataDir;       // empty: no settings file, no log file
  std::filesystem::path resourcesDir;  // empty: no file resources
  std::uint64_t seed = 1;
  std::optional<LocalDateTime> now;  // fixed start of local time
  std::string storeFileName = "settings.json";
};

struct SequenceEntry {
  SequenceId id = 0;
  Component* owner = nullptr;
  std::shared_ptr<LifeToken> ownerToken;
  std::coroutine_handle<> root;    // outermost frame, owned by the entry
  std::coroutine_handle<> resume;  // innermost suspended frame
  WaitKind wait = WaitKind::None;
  double wakeAt = 0;
  std::int64_t waitFrame = 0;  // frame in which the current wait began
  std::uint64_t waitPass = 0;  // resumption pass in which it began
  bool finished = false;
  bool stopped = false;
  bool running = false;
};

class Engine {
 public:
  explicit Engine(EngineConfig config = {});
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // The engine current on the calling thread.
  static Engine& current();
  static Engine* currentOrNull();

  // One pointer per key and engine, for the game's one-per-engine objects (managers, the
  // running controller); see EngineSlot below. Keys are handed out once per process.
  static std::size_t newSlotKey();
  void* slot(std::size_t key) const { return key < slots_.size() ? slots_[key] : nullptr; }
  void setSlot(std::size_t key, void* value) {
    if (key >= slots_.size()) slots_.resize(key + 1, nullptr);
    slots_[key] = value;
  }
  // A default-constructed T of this engine's own, made on first use and destroyed with it.
  template <class T>
  T& local() {
    static const std::size_t key = newSlotKey();
    if (void* p = slot(key)) return *static_cast<T*>(p);
    auto owned = std::make_shared<T>();
    locals_.push_back(owned);
    setSlot(key, owned.get());
    return *owned;
  }

  // Changes whenever a search over the objects could give another answer: a component added or
  // destroyed, enabled or disabled, an object activated, deactivated, moved to another parent
  // or retagged. Lookups cache their answer against it (see Camera::main).
  std::uint64_t structureSerial() const { return structureSerial_; }
  void noteStructureChange() { ++structureSerial_; }

  const EngineConfig& config() const { return config_; }

  // Runs one frame (see object.h for the order of its phases).
  void frame();
  void runFrames(int count);

  TimeState& time() { return time_; }
  const TimeState& time() const { return time_; }
  SceneManager& scenes() { return scenes_; }
  Input& input() { return input_; }
  SettingsStore& store() { return *store_; }
  Resources& resources() { return resources_; }
  Random& random() { return random_; }
  Screen& screen() { return screen_; }
  Clock& clock() { return clock_; }
  LocalDateTime localNow() const { return clock_.now(time_.unscaledTime); }
  Automation& automation() { return *automation_; }

  template <class T>
  T& module() {
    if (T* m = findModule<T>()) return *m;
    auto m = std::make_unique<T>(*this);
    T* raw = m.get();
    modules_.push_back(std::move(m));
    return *raw;
  }
  // Every component that is a T, in creation order (destroyed ones too until they are freed).
  // Components are only appended until garbage is freed: the list takes in those added since
  // it last looked, and is made anew after a collection.
  template <class T>
  const std::vector<T*>& componentsOfType() const {
    struct Index {
      std::uint64_t collection = ~std::uint64_t{0};
      std::size_t scanned = 0;
      std::vector<T*> all;
    };
    Index& index = const_cast<Engine*>(this)->local<Index>();
    if (index.collection != collections_) {
      index.all.clear();
      index.scanned = 0;
      index.collection = collections_;
    }
    for (; index.scanned < components_.size(); ++index.scanned)
      if (auto* t = dynamic_cast<T*>(components_[index.scanned])) index.all.push_back(t);
    return index.all;
  }

  template <class T>
  T* findModule() const {
    // Found by a search once, then by a slot of T's own (frames ask for modules all the time).
    static const std::size_t key = newSlotKey();
    if (key < moduleSlots_.size() && moduleSlots_[key]) return static_cast<T*>(moduleSlots_[key]);
    for (auto& m : modules_)
      if (auto* t = dynamic_cast<T*>(m.get())) {
        if (key >= moduleSlots_.size()) moduleSlots_.resize(key + 1, nullptr);
        moduleSlots_[key] = t;
        return t;
      }
    return nullptr;
  }

  void setPhysics(PhysicsStepper* physics) { physics_ = physics; }
  PhysicsStepper* physics() const { return physics_; }
  void setRenderer(RenderBackend* renderer) { renderer_ = renderer; }
  // While set, frames leave out the work that only shows the game: drawing, display-only
  // components (Component::displayOnly) and the display parts of others. Headless runs that
  // want only an outcome set it while nothing is shown; what was left out carries on from its
  // state on the first frame after.
  void setDisplaySkipped(bool skip) { displaySkipped_ = skip; }
  bool displaySkipped() const { return displaySkipped_; }
  void setAudio(AudioBackend* audio) { audio_ = audio ? audio : &nullAudio_; }
  AudioBackend& audio() { return *audio_; }
  NullAudio& nullAudio() { return nullAudio_; }

  // Runs `fn` on the main thread at the start of the next frame. Safe from any thread.
  void post(std::function<void()> fn);
  // The application is sent to (true) or brought back from (false) the background; components
  // hear of it at the start of the next frame.
  void setApplicationPaused(bool paused);
  void quit(int exitCode = 0);
  bool quitRequested() const { return quit_; }
  int exitCode() const { return exitCode_; }

  // Live objects, in creation order.
  std::vector<GameObject*> allObjects(bool includeInactive = true) const;
  std::vector<GameObject*> rootObjects() const;
  template <class T>
  T* findObjectOfType(bool includeInactive = false) const {
    for (T* t : componentsOfType<T>()) {
      const Component* c = t;
      if (!c->destroyed_ && (includeInactive || c->gameObject().activeInHierarchy())) return t;
    }
    return nullptr;
  }
  template <class T>
  std::vector<T*> findObjectsOfType(bool includeInactive = false) const {
    std::vector<T*> out;
    for (T* t : componentsOfType<T>()) {
      const Component* c = t;
      if (!c->destroyed_ && (includeInactive || c->gameObject().activeInHierarchy()))
        out.push_back(t);
    }
    return out;
  }

  // While a batch is open, awake() and onEnable() of new components wait and then run in
  // creation order when the outermost batch closes (used for scene builds and templates, so a
  // component's awake() can find its siblings built after it).
  class ActivationBatch {
   public:
    explicit ActivationBatch(Engine& e) : e_(e) { ++e_.batchDepth_; }
    ~ActivationBatch() {
      if (--e_.batchDepth_ == 0) e_.flushActivations();
    }
    ActivationBatch(const ActivationBatch&) = delete;
    ActivationBatch& operator=(const ActivationBatch&) = delete;

   private:
    Engine& e_;
  };

  // Destroys every object; survivors of scene loads too when `includeSurvivors`.
  void destroyAllObjects(bool includeSurvivors);

  // Back to the state of an engine just constructed with the same configuration, keeping what
  // was registered with it (scenes, templates, resources, automation steps) and the modules for
  // which `keep` is true: every object goes (managers too), with its sequences; the other
  // modules are destroyed (made again on next use); time, frame count, random generator, input,
  // posted callbacks and the scene record start over; the settings store starts empty (its
  // file too). Used to play run after run on one booted engine.
  void restart(const std::function<bool(const EngineModule&)>& keep);

 private:
  friend class GameObject;
  friend class Component;
  friend class Transform;
  friend class SceneManager;
  friend void detail::recordWait(std::coroutine_handle<>, WaitKind, double);
  friend void destroy(GameObject*);
  friend void destroy(Component*);
  friend void destroyImmediate(GameObject*);
  friend void destroyImmediate(Component*);

  GameObject* newObject(std::string name);
  void registerComponent(Component* c);
  void activate(Component* c);  // awake (once) and onEnable when active and enabled
  void flushActivations();
  void refreshActive(GameObject& root);  // deliver onEnable/onDisable after a change
  void destroyObjectNow(GameObject* o);
  void destroyComponentNow(Component* c);
  void runStarts();
  template <std::uint8_t Lacks, class Call>
  void runPhase(std::vector<Component*>& phase, bool skipDisplay, const Call& call);
  void resumeSequences(WaitKind kind);
  void resumeEntry(SequenceEntry& e);
  SequenceId startSequence(Component* owner, Sequence seq);
  void stopSequencesOf(const Component* owner);
  void reapSequences();
  void processDeferredDestroys();
  void collectGarbage();
  void deliverPause();

  EngineConfig config_;
  TimeState time_;
  SceneManager scenes_{*this};
  Input input_;
  std::unique_ptr<SettingsStore> store_;
  Resources resources_;
  Random random_;
  Screen screen_;
  Clock clock_;
  std::unique_ptr<Automation> automation_;
  PhysicsStepper* physics_ = nullptr;
  RenderBackend* renderer_ = nullptr;
  NullAudio nullAudio_;
  AudioBackend* audio_ = &nullAudio_;

  std::vector<std::unique_ptr<EngineModule>> modules_;
  mutable std::vector<void*> moduleSlots_;  // findModule's answers by type; cleared as modules go
  std::vector<void*> slots_;
  std::vector<std::shared_ptr<void>> locals_;
  std::uint64_t structureSerial_ = 0;
  std::vector<std::unique_ptr<GameObject>> objects_;
  std::vector<std::unique_ptr<GameObject>> graveyard_;
  std::vector<std::unique_ptr<Component>> componentGraveyard_;
  std::vector<Component*> components_;     // creation order; destroyed ones removed at frame end
  std::vector<Component*> awaitingStart_;  // not started yet, creation order
  // A component was added, or one not started yet was enabled, since runStarts last looked:
  // only then can one be due to start (the list also holds disabled components, which stay
  // there until they are enabled).
  bool startsDue_ = false;
  // The components that may have a fixedUpdate, update, lateUpdate, onEndOfFrame, each in
  // creation order (the base methods mark a component as lacking one on their first call).
  std::vector<Component*> phases_[4];
  bool garbage_ = false;           // something was destroyed since collectGarbage
  std::uint64_t collections_ = 0;  // garbage collections that freed something
  std::vector<GameObject*> destroyQueue_;
  std::vector<Component*> componentDestroyQueue_;
  std::vector<Component*> pendingActivation_;
  int batchDepth_ = 0;
  std::uint64_t nextOrder_ = 1;
  std::uint64_t nextObjectId_ = 1;

  std::vector<std::unique_ptr<SequenceEntry>> sequences_;
  SequenceId nextSequenceId_ = 1;

  std::mutex postMutex_;
  std::vector<std::function<void()>> posted_;
  std::vector<bool> pauseNotices_;
  std::mutex pauseMutex_;

  bool quit_ = false;
  bool displaySkipped_ = false;
  int exitCode_ = 0;
  double realtimeStart_ = 0;
  Engine* previous_ = nullptr;
};

// The one `T` recorded in each engine (Tag tells several records of one type apart).
template <class T, class Tag = T>
class EngineSlot {
 public:
  static T* get(const Engine& e) { return static_cast<T*>(e.slot(key())); }
  static T* get() {
    Engine* e = Engine::currentOrNull();
    return e ? get(*e) : nullptr;
  }
  static void set(Engine& e, T* value) { e.setSlot(key(), value); }

 private:
  static std::size_t key() {
    static const std::size_t k = Engine::newSlotKey();
    return k;
  }
};

}  // namespace host
