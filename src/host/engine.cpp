/*
 * Runs the frame loop and manages the lifetime of objects, components, timed sequences, modules
 * and scenes. A frame advances time, runs posted jobs and pending starts, takes the fixed physics
 * steps, then updates, resumes waiting sequences and renders. Destruction has two stages:
 * callbacks run and flags are set first, and collectGarbage() frees the memory at the end of the
 * frame, so raw pointers in the lists stay usable until then. Scene changes asked for during a
 * frame are also held back to its end. Callbacks may re-enter the engine, which is why flags are
 * set before calls and many loops go by index.
 */
#include "host/engine.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "host/automation.h"
#include "host/files.h"
#include "host/log.h"

namespace host {

namespace {
// The engine current on this thread.
thread_local Engine* g_current = nullptr;
// Serial of the current sequence-resumption pass; a wait recorded during a pass is not
// resumed by that same pass.
thread_local std::uint64_t g_passSerial = 0;
std::atomic<std::size_t> g_nextSlotKey{0};
// Read from the steady clock, so setting the system time does not disturb frame pacing.
double wallSeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

// ---- sequence plumbing -----------------------------------------------------------------------

namespace detail {
// The sequence being resumed on this thread. resumeEntry() sets it, which is how recordWait()
// knows whose wait it is storing.
SequenceEntry*& currentEntry() {
  thread_local SequenceEntry* entry = nullptr;
  return entry;
}

// Stores the handle that suspended, which may belong to a nested sequence rather than to the
// entry's root. Timed waits become absolute times: 0.5 seconds asked for at time 2.0 gives wakeAt
// 2.5.
void recordWait(std::coroutine_handle<> h, WaitKind kind, double seconds) {
  SequenceEntry* e = currentEntry();
  if (!e) {
    log::error("a timed sequence waited outside the engine; it will not resume");
    return;
  }
  Engine& engine = Engine::current();
  e->resume = h;
  e->wait = kind;
  e->wakeAt = 0;
  if (kind == WaitKind::ScaledSeconds) e->wakeAt = engine.time().time + seconds;
  if (kind == WaitKind::RealSeconds) e->wakeAt = engine.time().unscaledTime + seconds;
}
}  // namespace detail

// A finished nested sequence hands control straight to the one awaiting it. A root has no
// continuation, so control returns to resumeEntry(), with the frame still suspended and its
// promise readable.
std::coroutine_handle<> Sequence::promise_type::FinalAwaiter::await_suspend(
    std::coroutine_handle<promise_type> h) noexcept {
  if (auto c = h.promise().continuation) return c;
  return std::noop_coroutine();
}

// ---- construction ----------------------------------------------------------------------------

Engine::Engine(EngineConfig config) : config_(std::move(config)) {
  // Engines on one thread form a stack through previous_, so they must be destroyed in the reverse
  // order of their construction.
  previous_ = g_current;
  g_current = this;
  screen_.setSize(config_.width, config_.height);
  random_.setSeed(config_.seed);
  clock_.setOverride(config_.now);
  resources_.setRoot(config_.resourcesDir);
  if (!config_.dataDir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(config_.dataDir, ec);
    if (ec)
      log::error("cannot create data folder " + config_.dataDir.string() + ": " + ec.message());
    store_ = std::make_unique<SettingsStore>(config_.dataDir / config_.storeFileName);
  } else {
    store_ = std::make_unique<SettingsStore>();
  }
  automation_ = std::make_unique<Automation>(*this);
  realtimeStart_ = wallSeconds();
}

Engine::~Engine() {
  for (Component* c : components_)
    if (!c->destroyed_ && c->awoken_ && !c->skipAwake_) c->onApplicationQuit();
  // Objects made while others are being destroyed (a manager looked up from an onDestroy)
  // are destroyed too, so every component gets its destroy calls.
  for (int round = 0; round < 8 && !rootObjects().empty(); ++round) destroyAllObjects(true);
  // Destroying objects only marks their sequences as stopped; the coroutine frames are freed here.
  for (auto& e : sequences_)
    if (e->root) e->root.destroy();
  sequences_.clear();
  collectGarbage();
  // Modules (physics and the like) go after the objects that use them, newest first.
  while (!modules_.empty()) {
    // Emptied on each round and once more after the last, so nothing a module's destructor puts
    // there outlives the modules.
    moduleSlots_.clear();
    modules_.pop_back();
  }
  moduleSlots_.clear();
  // Saved after objects and modules are gone, so settings written by their destroy calls are
  // included.
  if (store_ && store_->dirty()) store_->save();
  automation_.reset();
  g_current = previous_;
}

// Brings a living engine back to its starting state. Modules stay only if keep returns true for
// them, and with an empty keep they all go. Scene builders and the clock override are left as they
// are, and object ids go on counting. Unlike the destructor, this does not call
// onApplicationQuit().
void Engine::restart(const std::function<bool(const EngineModule&)>& keep) {
  for (int round = 0; round < 8 && !rootObjects().empty(); ++round) destroyAllObjects(true);
  for (auto& e : sequences_)
    if (e->root) e->root.destroy();
  sequences_.clear();
  // These queues hold raw pointers to objects that collectGarbage() is about to free.
  destroyQueue_.clear();
  componentDestroyQueue_.clear();
  pendingActivation_.clear();
  collectGarbage();
  graveyard_.clear();
  componentGraveyard_.clear();
  // Walks from the newest module to the oldest. erase() returns the position after the removed
  // module, so the next --it lands on the one before it.
  for (auto it = modules_.end(); it != modules_.begin();) {
    --it;
    if (!keep || !keep(**it)) {
      moduleSlots_.clear();
      it = modules_.erase(it);
    }
  }
  time_ = TimeState{};
  random_.setSeed(config_.seed);
  input_.clear();
  {
    std::lock_guard<std::mutex> lock(postMutex_);
    posted_.clear();
  }
  {
    std::lock_guard<std::mutex> lock(pauseMutex_);
    pauseNotices_.clear();
  }
  scenes_.active_.clear();
  scenes_.pending_.clear();
  scenes_.loadCount_ = 0;
  if (store_->file().empty()) {
    store_ = std::make_unique<SettingsStore>();
  } else {
    // The emptied store is saved before it is reopened, or the new one would read the old settings
    // back from the file.
    store_->deleteAll();
    store_->save();
    store_ = std::make_unique<SettingsStore>(store_->file());
  }
  quit_ = false;
  exitCode_ = 0;
  realtimeStart_ = wallSeconds();
  ++structureSerial_;
}

// Aborts when this thread has no engine; code that can run without one uses currentOrNull().
Engine& Engine::current() {
  if (!g_current) {
    std::fprintf(stderr, "fatal: no engine is running\n");
    std::abort();
  }
  return *g_current;
}

Engine* Engine::currentOrNull() {
  return g_current;
}

// The counter is atomic and shared by the whole process, so two engines or threads do not receive
// the same key.
std::size_t Engine::newSlotKey() {
  return g_nextSlotKey.fetch_add(1);
}

// ---- objects and components ------------------------------------------------------------------

GameObject* Engine::newObject(std::string name) {
  auto o = std::make_unique<GameObject>(*this, std::move(name));
  o->id_ = nextObjectId_++;
  GameObject* raw = o.get();
  objects_.push_back(std::move(o));
  return raw;
}

// A new component joins every phase list, and runPhase() later drops it from those whose method it
// lacks. Appending keeps the lists in creation order.
void Engine::registerComponent(Component* c) {
  ++structureSerial_;
  c->order_ = nextOrder_++;
  components_.push_back(c);
  awaitingStart_.push_back(c);
  startsDue_ = true;
  for (auto& phase : phases_) phase.push_back(c);
}

std::vector<GameObject*> Engine::allObjects(bool includeInactive) const {
  std::vector<GameObject*> out;
  out.reserve(objects_.size());
  for (auto& o : objects_)
    if (!o->destroyed_ && (includeInactive || o->activeInHierarchy())) out.push_back(o.get());
  return out;
}

// Returns a fresh list, so callers can destroy objects while walking it.
std::vector<GameObject*> Engine::rootObjects() const {
  std::vector<GameObject*> out;
  for (auto& o : objects_)
    if (!o->destroyed_ && !o->transform_.parent()) out.push_back(o.get());
  return out;
}

// Brings a component's callbacks into line with its current state, in the order preAwake, awake,
// onEnable. Repeated calls do no harm, because awoken_ and enabledCalled_ record what has already
// been called.
void Engine::activate(Component* c) {
  if (c->destroyed_ || c->skipAwake_) return;
  const bool active = c->owner_->activeInHierarchy();
  // During a batch only components that still need awake or onEnable are queued, each at most
  // once; disabling goes through at once.
  if (active && batchDepth_ > 0 && (!c->awoken_ || (c->enabled_ && !c->enabledCalled_))) {
    if (std::find(pendingActivation_.begin(), pendingActivation_.end(), c) ==
        pendingActivation_.end())
      pendingActivation_.push_back(c);
    return;
  }
  if (!active) {
    if (c->enabledCalled_) {
      c->enabledCalled_ = false;
      c->onDisable();
    }
    // Deactivating the object stops its sequences, while merely disabling the component, handled
    // further down, leaves them running.
    stopSequencesOf(c);
    return;
  }
  if (!c->awoken_) {
    // Set before the calls, so an activate() made from inside awake() does not awaken the
    // component twice.
    c->awoken_ = true;
    if (!c->preAwake()) {
      // A refusal is final: the component gets no awake, onEnable, start or onDestroy, though
      // postDestroy still runs.
      c->skipAwake_ = true;
      return;
    }
    c->awake();
    if (c->destroyed_) return;
  }
  // Worked out afresh, since awake() may have disabled the component or deactivated its object.
  const bool shouldEnable = c->enabled_ && c->owner_->activeInHierarchy();
  if (shouldEnable && !c->enabledCalled_) {
    c->enabledCalled_ = true;
    if (!c->started_) startsDue_ = true;
    c->onEnable();
  } else if (!shouldEnable && c->enabledCalled_) {
    c->enabledCalled_ = false;
    c->onDisable();
  }
}

// Needs batchDepth_ to be 0; otherwise activate() would find the component already queued and
// return without calling anything.
void Engine::flushActivations() {
  // Activations may add more components; take them in order until none is left.
  for (size_t i = 0; i < pendingActivation_.size(); ++i) {
    Component* c = pendingActivation_[i];
    activate(c);
  }
  pendingActivation_.clear();
}

void Engine::refreshActive(GameObject& root) {
  ++structureSerial_;
  // The subtree is collected before any callback runs, because callbacks may change the hierarchy
  // or destroy components further down the list.
  std::vector<Ref<Component>> list;
  std::vector<GameObject*> stack{&root};
  while (!stack.empty()) {
    GameObject* o = stack.back();
    stack.pop_back();
    for (auto& c : o->components_)
      if (!c->destroyed_) list.emplace_back(c.get());
    const auto& ch = o->transform_.children();
    // Pushed in reverse, so children come off the stack in their own order, each parent before its
    // children.
    for (auto it = ch.rbegin(); it != ch.rend(); ++it) stack.push_back(&(*it)->gameObject());
  }
  for (auto& r : list)
    if (Component* c = r.get()) activate(c);
}

// Destroys the whole subtree: all objects are marked, then all onDisable calls run, then the
// onDestroy calls. The memory stays until collectGarbage(), so a component may destroy its own
// object from a callback.
void Engine::destroyObjectNow(GameObject* o) {
  if (!o || o->destroyed_) return;
  ++structureSerial_;
  std::vector<GameObject*> subtree;
  std::vector<GameObject*> stack{o};
  while (!stack.empty()) {
    GameObject* cur = stack.back();
    stack.pop_back();
    if (cur->destroyed_) continue;
    subtree.push_back(cur);
    const auto& ch = cur->transform_.children();
    for (auto it = ch.rbegin(); it != ch.rend(); ++it) stack.push_back(&(*it)->gameObject());
  }
  garbage_ = true;
  for (GameObject* g : subtree) g->destroyed_ = true;  // no longer found by searches
  for (GameObject* g : subtree)
    for (size_t i = 0; i < g->components_.size(); ++i) {
      Component* c = g->components_[i].get();
      if (c->enabledCalled_ && !c->destroyed_) {
        c->enabledCalled_ = false;
        c->onDisable();
      }
    }
  for (GameObject* g : subtree) {
    for (size_t i = 0; i < g->components_.size(); ++i) {
      Component* c = g->components_[i].get();
      if (c->destroyed_) continue;
      // Set before the callbacks, so destroying the same component again from onDestroy() returns
      // at once.
      c->destroyed_ = true;
      stopSequencesOf(c);
      if (c->awoken_ && !c->skipAwake_) c->onDestroy();
      c->postDestroy();
      // Cleared after the callbacks, so the token still reads alive during onDestroy().
      c->token_->alive = false;
    }
    g->token_->alive = false;
  }
  // Only the top object is detached; its descendants go with it.
  o->transform_.detachFromParent();
}

void Engine::destroyComponentNow(Component* c) {
  if (!c || c->destroyed_) return;
  ++structureSerial_;
  if (c->enabledCalled_) {
    c->enabledCalled_ = false;
    c->onDisable();
  }
  c->destroyed_ = true;
  garbage_ = true;
  stopSequencesOf(c);
  if (c->awoken_ && !c->skipAwake_) c->onDestroy();
  c->postDestroy();
  c->token_->alive = false;
}

// Survival is decided at the root: dontDestroyOnLoad_ on a child does not save it when its root is
// destroyed.
void Engine::destroyAllObjects(bool includeSurvivors) {
  for (GameObject* o : rootObjects())
    if (includeSurvivors || !o->dontDestroyOnLoad_) destroyObjectNow(o);
}

// Destroy callbacks may queue further destroys, so the queues are moved out and drained in rounds.
// After 100 rounds the rest waits for the next call, which keeps objects that respawn each other
// from hanging the frame.
void Engine::processDeferredDestroys() {
  for (int round = 0; round < 100 && (!destroyQueue_.empty() || !componentDestroyQueue_.empty());
       ++round) {
    auto objs = std::move(destroyQueue_);
    destroyQueue_.clear();
    auto comps = std::move(componentDestroyQueue_);
    componentDestroyQueue_.clear();
    for (Component* c : comps) destroyComponentNow(c);
    for (GameObject* o : objs) destroyObjectNow(o);
  }
}

void Engine::collectGarbage() {
  if (!garbage_) return;
  garbage_ = false;
  ++collections_;
  // The lists of raw pointers are cleaned first, while the components can still be read; erasing
  // the owners below frees them.
  const auto gone = [](Component* c) { return c->destroyed_; };
  awaitingStart_.erase(std::remove_if(awaitingStart_.begin(), awaitingStart_.end(), gone),
                       awaitingStart_.end());
  for (auto& phase : phases_)
    phase.erase(std::remove_if(phase.begin(), phase.end(), gone), phase.end());
  components_.erase(std::remove_if(components_.begin(), components_.end(),
                                   [](Component* c) { return c->destroyed_; }),
                    components_.end());
  for (auto& o : objects_) {
    if (o->destroyed_) continue;
    auto& cs = o->components_;
    cs.erase(std::remove_if(cs.begin(), cs.end(), [](auto& c) { return c->destroyed_; }), cs.end());
  }
  objects_.erase(
      std::remove_if(objects_.begin(), objects_.end(), [](auto& o) { return o->destroyed_; }),
      objects_.end());
}

// ---- sequences -------------------------------------------------------------------------------

SequenceId Engine::startSequence(Component* owner, Sequence seq) {
  // Returns 0 when nothing was started.
  if (!seq.valid()) return 0;
  if (!owner || owner->destroyed_ || !owner->owner_->activeInHierarchy()) {
    log::warn("sequence not started: \"" + (owner ? owner->gameObject().name() : std::string("?")) +
              "\" is inactive or destroyed");
    return 0;
  }
  auto entry = std::make_unique<SequenceEntry>();
  entry->id = nextSequenceId_++;
  entry->owner = owner;
  entry->ownerToken = owner->token_;
  entry->root = seq.release();
  entry->resume = entry->root;
  SequenceEntry* raw = entry.get();
  sequences_.push_back(std::move(entry));
  const SequenceId id = raw->id;
  // The sequence runs at once, up to its first wait, inside the caller's call. If it finishes
  // here, its entry still stays until reapSequences().
  resumeEntry(*raw);
  return id;
}

void Engine::resumeEntry(SequenceEntry& e) {
  SequenceEntry*& cur = detail::currentEntry();
  // A sequence may start another while it runs, so the outer entry is put back afterwards.
  SequenceEntry* saved = cur;
  cur = &e;
  e.running = true;
  // Cleared before resuming, so a wait left over from last time cannot make the entry ready again.
  e.wait = WaitKind::None;
  e.wakeAt = 0;
  e.resume.resume();
  e.running = false;
  cur = saved;
  // Remember when this wait began: a wait is never satisfied by the frame or pass it began in.
  e.waitFrame = time_.frameCount;
  e.waitPass = g_passSerial;
  // The root decides completion, since e.resume may point to a nested sequence. Rebuilding the
  // typed handle gives access to the promise and its stored error.
  auto root = Sequence::Handle::from_address(e.root.address());
  if (root.done()) {
    e.finished = true;
    if (auto err = root.promise().error) {
      try {
        std::rethrow_exception(err);
      } catch (const std::exception& ex) {
        // The owner may have been destroyed while the sequence ran, so its token is checked before
        // its name is read.
        log::error("timed sequence of " + (e.ownerToken->alive ? e.owner->className() : "?") +
                   " failed: " + ex.what());
      } catch (...) {
        log::error("timed sequence failed with an unknown error");
      }
    }
  }
}

void Engine::resumeSequences(WaitKind kind) {
  ++g_passSerial;
  const std::int64_t frame = time_.frameCount;
  // Sequences started during this pass lie beyond n and are left for a later one; the second bound
  // covers a list that shrinks.
  const size_t n = sequences_.size();
  for (size_t i = 0; i < n && i < sequences_.size(); ++i) {
    SequenceEntry& e = *sequences_[i];
    if (e.finished || e.stopped || e.running || !e.ownerToken->alive) continue;
    const std::int64_t waitFrame = e.waitFrame;
    // A wait for the end of the frame begun in update() carries an older serial and is met in the
    // same frame. One begun during the end-of-frame pass itself carries the current serial and is
    // met a frame later.
    const bool earlierPass = e.waitPass != g_passSerial;
    bool ready = false;
    switch (e.wait) {
      case WaitKind::NextFrame:
        ready = kind == WaitKind::NextFrame && waitFrame < frame;
        break;
      case WaitKind::ScaledSeconds:
        // The small tolerance absorbs rounding in the summed time. A one-second wait begun at time
        // 2.0 ends on the first later frame whose time reaches 3.0.
        ready = kind == WaitKind::NextFrame && waitFrame < frame && time_.time + 1e-9 >= e.wakeAt;
        break;
      case WaitKind::RealSeconds:
        ready = kind == WaitKind::NextFrame && waitFrame < frame &&
                time_.unscaledTime + 1e-9 >= e.wakeAt;
        break;
      case WaitKind::EndOfFrame:
        ready = kind == WaitKind::EndOfFrame && earlierPass;
        break;
      case WaitKind::FixedStep:
        ready = kind == WaitKind::FixedStep && earlierPass;
        break;
      case WaitKind::BeforeFixedStep:
        ready = kind == WaitKind::BeforeFixedStep && earlierPass;
        break;
      case WaitKind::None:
        break;
    }
    if (ready) resumeEntry(e);
  }
  reapSequences();
}

// Only marks the entries, because the caller may itself be running inside one of these sequences.
void Engine::stopSequencesOf(const Component* owner) {
  for (auto& e : sequences_)
    if (e->owner == owner) e->stopped = true;
}

void Engine::reapSequences() {
  for (auto& e : sequences_) {
    // Destroying the frame of a running coroutine would pull it from under its own code.
    if (e->running) continue;
    if (e->finished || e->stopped || !e->ownerToken->alive) {
      if (e->root) e->root.destroy();
      e->root = {};
    }
  }
  sequences_.erase(
      std::remove_if(sequences_.begin(), sequences_.end(), [](auto& e) { return !e->root; }),
      sequences_.end());
}

// ---- frame loop ------------------------------------------------------------------------------

void Engine::post(std::function<void()> fn) {
  // Guarded so that other threads can hand work to the engine; it runs at the start of the next
  // frame.
  std::lock_guard lock(postMutex_);
  posted_.push_back(std::move(fn));
}

void Engine::setApplicationPaused(bool paused) {
  std::lock_guard lock(pauseMutex_);
  pauseNotices_.push_back(paused);
}

// The first call decides the exit code: quit(3) followed by quit(0) leaves 3. The current frame
// still runs to its end, as runFrames() checks the flag between frames.
void Engine::quit(int exitCode) {
  if (!quit_) exitCode_ = exitCode;
  quit_ = true;
}

void Engine::deliverPause() {
  std::vector<bool> notices;
  {
    std::lock_guard lock(pauseMutex_);
    // Swapped out under the lock, so callbacks run without holding it and may post another notice.
    notices.swap(pauseNotices_);
  }
  for (bool paused : notices) {
    const size_t n = components_.size();
    for (size_t i = 0; i < n; ++i) {
      Component* c = components_[i];
      if (!c->destroyed_ && c->awoken_ && !c->skipAwake_ && c->owner_->activeInHierarchy())
        c->onApplicationPause(paused);
    }
  }
}

template <std::uint8_t Lacks, class Call>
void Engine::runPhase(std::vector<Component*>& phase, bool skipDisplay, const Call& call) {
  // One phase's components in creation order; those found without that method leave the list.
  bool lacking = false;
  // Components added during the phase are reached too, but are passed over because they have not
  // started.
  for (size_t i = 0; i < phase.size(); ++i) {
    Component* c = phase[i];
    if (c->lacks_ & Lacks) {
      lacking = true;
      continue;
    }
    if (c->started_ && c->enabledCalled_ && !c->destroyed_ && !(skipDisplay && c->displayOnly_))
      call(c);
  }
  // Erased only after the loop, since removing entries inside it would shift the indices.
  if (lacking)
    phase.erase(std::remove_if(phase.begin(), phase.end(),
                               [](Component* c) { return (c->lacks_ & Lacks) != 0; }),
                phase.end());
}

void Engine::runStarts() {
  // The components not started yet, in creation order (those a start() makes come after).
  // Nothing to start when none was added or enabled since the last look; one enabled during
  // this pass behind the one being started is found by the next pass, as before.
  if (!startsDue_) return;
  // Cleared before the loop, so a component added by a start() sets it again for the next pass.
  startsDue_ = false;
  bool startedAny = false;
  for (size_t i = 0; i < awaitingStart_.size(); ++i) {
    Component* c = awaitingStart_[i];
    if (c->started_ || c->destroyed_ || c->skipAwake_ || !c->enabledCalled_) continue;
    c->started_ = true;
    startedAny = true;
    c->start();
  }
  // Components that are still disabled stay in the list until they are enabled.
  if (startedAny)
    awaitingStart_.erase(std::remove_if(awaitingStart_.begin(), awaitingStart_.end(),
                                        [](Component* c) { return c->started_ || c->skipAwake_; }),
                         awaitingStart_.end());
}

void Engine::frame() {
  TimeState& t = time_;
  t.frameCount++;
  // Game time moves by a constant step per frame, however long the frame really took; real time
  // affects only the pacing below.
  t.unscaledDeltaTime = static_cast<float>(TimeState::kFrameStep);
  t.deltaTime = t.unscaledDeltaTime * t.timeScale;
  t.unscaledTime += TimeState::kFrameStep;
  const double scaledStep = TimeState::kFrameStep * static_cast<double>(t.timeScale);
  t.time += scaledStep;

  // In the browser the page's loop paces frames; nothing may block there.
#ifndef __EMSCRIPTEN__
  if (config_.realtime) {
    // A frame 0.1 seconds late is made up by not sleeping. Beyond 0.25 seconds the start time is
    // moved instead, and the delay is forgotten.
    const double due = realtimeStart_ + t.unscaledTime;
    const double now = wallSeconds();
    if (due > now)
      std::this_thread::sleep_for(std::chrono::duration<double>(due - now));
    else if (now - due > 0.25)
      realtimeStart_ = now - t.unscaledTime;  // fell behind: no catch-up burst
  }
#endif

  // Display-only components are passed by while display work is skipped.
  const bool skipDisplay = displaySkipped_;
  input_.beginFrame();
  {
    std::vector<std::function<void()>> jobs;
    {
      std::lock_guard lock(postMutex_);
      // A job that posts another job adds it to the emptied list, so that one runs in the next
      // frame.
      jobs.swap(posted_);
    }
    for (auto& job : jobs) job();
  }
  deliverPause();
  runStarts();

  // Physics steps on scaled time; at most 16 per frame so a long stall cannot spiral.
  t.fixedAccumulator += scaledStep;
  int steps = 0;
  // A remainder shorter than one step is carried over: if the step were 0.02, then 0.05 would give
  // two steps and leave 0.01.
  while (t.fixedAccumulator + 1e-9 >= TimeState::kFixedStep) {
    t.fixedAccumulator -= TimeState::kFixedStep;
    if (++steps > 16) {
      // Time beyond the sixteenth step is dropped, not postponed, so physics falls behind scaled
      // time after a stall.
      t.fixedAccumulator = 0;
      break;
    }
    const float frameDelta = t.deltaTime;
    t.inFixedStep = true;
    // Code reading Time::deltaTime() during the step gets the fixed step; the frame's own value is
    // put back afterwards.
    t.deltaTime = static_cast<float>(TimeState::kFixedStep);
    runPhase<Component::kLacksFixedUpdate>(phases_[0], skipDisplay,
                                           [](Component* c) { c->fixedUpdate(); });
    resumeSequences(WaitKind::BeforeFixedStep);
    if (physics_) physics_->step(static_cast<float>(TimeState::kFixedStep));
    resumeSequences(WaitKind::FixedStep);
    t.fixedTime += TimeState::kFixedStep;
    t.fixedStepCount++;
    t.inFixedStep = false;
    t.deltaTime = frameDelta;
    // Components created during this step are started before the next step or update.
    runStarts();
  }

  runPhase<Component::kLacksUpdate>(phases_[1], skipDisplay, [](Component* c) { c->update(); });
  resumeSequences(WaitKind::NextFrame);
  runPhase<Component::kLacksLateUpdate>(phases_[2], skipDisplay,
                                        [](Component* c) { c->lateUpdate(); });
  // Reads displaySkipped_ afresh, while the phases keep the value taken at the start of the frame.
  // A false result from render() ends the run.
  if (renderer_ && !displaySkipped_ && !renderer_->render(*this)) quit(0);
  resumeSequences(WaitKind::EndOfFrame);
  runPhase<Component::kLacksEndOfFrame>(phases_[3], skipDisplay,
                                        [](Component* c) { c->onEndOfFrame(); });
  // The order matters: the scene change destroys more objects, sequence frames go while the
  // components they may refer to still exist, and memory is freed last.
  processDeferredDestroys();
  scenes_.applyPending();
  reapSequences();
  collectGarbage();
}

void Engine::runFrames(int count) {
  for (int i = 0; i < count && !quit_; ++i) frame();
}

// ---- time accessors --------------------------------------------------------------------------

namespace Time {
float deltaTime() {
  return Engine::current().time().deltaTime;
}
float unscaledDeltaTime() {
  return Engine::current().time().unscaledDeltaTime;
}
float fixedDeltaTime() {
  return static_cast<float>(TimeState::kFixedStep);
}
double time() {
  return Engine::current().time().time;
}
double unscaledTime() {
  return Engine::current().time().unscaledTime;
}
float timeScale() {
  return Engine::current().time().timeScale;
}
void setTimeScale(float scale) {
  // Negative scales become 0, which halts scaled time. The deltaTime already computed for this
  // frame does not change.
  Engine::current().time().timeScale = scale < 0 ? 0 : scale;
}
std::int64_t frameCount() {
  return Engine::current().time().frameCount;
}
}  // namespace Time

// ---- scenes ----------------------------------------------------------------------------------

void SceneManager::registerScene(std::string name, Builder builder) {
  builders_[std::move(name)] = std::move(builder);
}

std::vector<std::string> SceneManager::sceneNames() const {
  std::vector<std::string> out;
  for (auto& [k, v] : builders_) out.push_back(k);
  return out;
}

// Only notes the request for the end of the frame. A later call replaces an earlier one, while an
// unknown name leaves an earlier request in place.
void SceneManager::load(std::string name) {
  if (!builders_.count(name)) {
    log::error("no scene named \"" + name + "\"; staying in \"" + active_ + "\"");
    return;
  }
  pending_ = std::move(name);
}

bool SceneManager::loadNow(const std::string& name) {
  auto it = builders_.find(name);
  if (it == builders_.end()) {
    log::error("no scene named \"" + name + "\"");
    return false;
  }
  engine_.destroyAllObjects(false);
  // Anything queued for end-of-frame destruction from the old scene goes now too.
  engine_.processDeferredDestroys();
  active_ = name;
  ++loadCount_;
  {
    // While the batch is open, activate() queues components instead of awakening them in a
    // half-built scene. The block closes before the listeners are told.
    Engine::ActivationBatch batch(engine_);
    it->second(engine_);
  }
  log::debug("scene \"" + name + "\" loaded");
  for (auto& l : listeners_) l(name);
  return true;
}

void SceneManager::applyPending() {
  if (pending_.empty()) return;
  std::string name = std::move(pending_);
  // Emptied before loading, so a load() made by the new scene's builder or a listener is kept for
  // the next frame.
  pending_.clear();
  loadNow(name);
}

}  // namespace host
