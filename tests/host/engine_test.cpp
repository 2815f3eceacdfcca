// Host semantics the game relies on: lifecycle order, destruction, activation, scenes, the
// one-instance pattern, timed sequences and main-thread callbacks.
#include "host/engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "host/singleton.h"

namespace {

using host::Engine;
using host::GameObject;
using host::Sequence;

// Shared by the test components, which are created by the engine and have no other way to reach
// the fixture's log. While it is null, note() drops the text, so hooks that run outside a test
// body are harmless.
std::vector<std::string>* g_log = nullptr;
void note(const std::string& s) {
  if (g_log) g_log->push_back(s);
}

class Recorder : public host::Component {
 public:
  // On an active object addComponent() runs awake and enable before it returns, so those two
  // entries carry the default "r" even when the test sets an id on the next line.
  std::string id = "r";
  void awake() override { note(id + ".awake"); }
  void onEnable() override { note(id + ".enable"); }
  void start() override { note(id + ".start"); }
  void fixedUpdate() override { note(id + ".fixed"); }
  void update() override { note(id + ".update"); }
  void lateUpdate() override { note(id + ".late"); }
  void onEndOfFrame() override { note(id + ".endframe"); }
  void onDisable() override { note(id + ".disable"); }
  void onDestroy() override { note(id + ".destroy"); }
  void onApplicationPause(bool p) override { note(id + (p ? ".pause" : ".resume")); }
};

// Stands in for the physics world: it counts the steps, checks that each one has the fixed length
// whatever the frame time, and marks its place among the phases.
struct FakePhysics : host::PhysicsStepper {
  int steps = 0;
  void step(float dt) override {
    ++steps;
    EXPECT_FLOAT_EQ(dt, 0.02f);
    note("physics");
  }
};

struct FakeRenderer : host::RenderBackend {
  bool render(Engine&) override {
    note("render");
    return true;
  }
};

// Each test gets a fresh engine, built before SetUp() runs. `log` is declared before `engine` and
// so outlives it. TearDown() clears g_log first, so the hooks fired while the engine is being
// destroyed write nothing.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override { g_log = &log; }
  void TearDown() override { g_log = nullptr; }
  std::vector<std::string> log;
  Engine engine;
};

TEST_F(EngineTest, OneFrameRunsPhasesInDocumentedOrder) {
  FakePhysics physics;
  FakeRenderer renderer;
  // The engine keeps plain pointers to these two locals but lives longer than the test body, so
  // both are set back to null at the end.
  engine.setPhysics(&physics);
  engine.setRenderer(&renderer);
  auto* o = GameObject::create("o");
  auto* r = o->addComponent<Recorder>();
  // A sequence runs up to its first wait as soon as it is started. Each of these four waits before
  // it notes anything, which is why the log still holds just awake and enable before the first
  // frame.
  r->startSequence([]() -> Sequence {
    for (;;) {
      co_await host::fixedStep();
      note("seq.fixed");
    }
  }());
  r->startSequence([]() -> Sequence {
    for (;;) {
      co_await host::beforeFixedStep();
      note("seq.beforeFixed");
    }
  }());
  r->startSequence([]() -> Sequence {
    for (;;) {
      co_await host::nextFrame();
      note("seq.next");
    }
  }());
  r->startSequence([]() -> Sequence {
    for (;;) {
      co_await host::endOfFrame();
      note("seq.end");
    }
  }());
  EXPECT_EQ(log, (std::vector<std::string>{"r.awake", "r.enable"}));
  log.clear();
  engine.frame();  // 1/60 s: no physics step yet, and the end-of-frame wait resumes this frame
  EXPECT_EQ(log, (std::vector<std::string>{"r.start", "r.update", "seq.next", "r.late", "render",
                                           "seq.end", "r.endframe"}));
  log.clear();
  engine.frame();  // 2/60 s: the first 0.02 s step falls in this frame
  // After two frames 2/60 = 0.0333 s have gathered, enough for one step of 0.02 s with 0.0133 s
  // left over. Around that step the order is fixedUpdate, sequences waiting for before the step,
  // physics, then sequences waiting for the step.
  EXPECT_EQ(log, (std::vector<std::string>{"r.fixed", "seq.beforeFixed", "physics", "seq.fixed",
                                           "r.update", "seq.next", "r.late", "render", "seq.end",
                                           "r.endframe"}));
  engine.setPhysics(nullptr);
  engine.setRenderer(nullptr);
}

TEST_F(EngineTest, FixedStepsFollowScaledTime) {
  FakePhysics physics;
  engine.setPhysics(&physics);
  engine.runFrames(60);
  // 60 frames of 1/60 s make one second, and 1 / 0.02 = 50 steps.
  EXPECT_EQ(physics.steps, 50);  // one second of 0.02 s steps
  EXPECT_NEAR(engine.time().time, 1.0, 1e-9);
  // Sets the scale on the engine current on this thread. At zero the scaled clock and the fixed
  // steps stop, while unscaledTime goes on to two seconds.
  host::Time::setTimeScale(0);
  engine.runFrames(60);
  EXPECT_EQ(physics.steps, 50);
  EXPECT_NEAR(engine.time().time, 1.0, 1e-9);
  EXPECT_NEAR(engine.time().unscaledTime, 2.0, 1e-9);
  host::Time::setTimeScale(0.5f);
  engine.runFrames(60);
  // Half a second of scaled time passes in these 60 frames: 0.5 / 0.02 = 25 more steps on top of
  // 50.
  EXPECT_EQ(physics.steps, 75);
  engine.setPhysics(nullptr);
}

TEST_F(EngineTest, DestroyWaitsForEndOfFrameAndDestroyImmediateDoesNot) {
  auto* a = GameObject::create("a");
  auto* ra = a->addComponent<Recorder>();
  ra->id = "a";
  auto* b = GameObject::create("b");
  auto* rb = b->addComponent<Recorder>();
  rb->id = "b";
  // Gets start() out of the way, so the log below shows just the hooks of a later frame.
  engine.frame();
  log.clear();
  // A Ref turns false once its object is gone, so it can be tested where the plain pointer may no
  // longer be followed.
  host::Ref<GameObject> refA(a), refB(b);

  host::destroy(a);
  EXPECT_TRUE(refA);
  EXPECT_EQ(GameObject::find("a"), a);  // still there for the rest of the frame
  // Both hooks run inside this call, before it returns, and the object can no longer be found by
  // name.
  host::destroyImmediate(b);
  EXPECT_FALSE(refB);
  EXPECT_EQ(GameObject::find("b"), nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"b.disable", "b.destroy"}));
  log.clear();

  engine.frame();
  EXPECT_FALSE(refA);
  EXPECT_EQ(GameObject::find("a"), nullptr);
  // a still ran the frame it was destroyed in (the second frame is the first with a whole
  // 0.02 s fixed step), then went away at the frame's end.
  EXPECT_EQ(log, (std::vector<std::string>{"a.fixed", "a.update", "a.late", "a.endframe",
                                           "a.disable", "a.destroy"}));
  log.clear();
  engine.frame();
  EXPECT_TRUE(log.empty());
}

TEST_F(EngineTest, DestroyingParentDisablesWholeSubtreeBeforeDestroyingIt) {
  auto* p = GameObject::create("p");
  p->addComponent<Recorder>()->id = "p";
  auto* c = GameObject::create("c", &p->transform());
  c->addComponent<Recorder>()->id = "c";
  log.clear();
  host::destroyImmediate(p);
  // Parents come before children in both rounds. By the time p's onDestroy runs, c has been
  // disabled but not yet destroyed.
  EXPECT_EQ(log, (std::vector<std::string>{"p.disable", "c.disable", "p.destroy", "c.destroy"}));
  EXPECT_EQ(GameObject::find("c"), nullptr);
}

TEST_F(EngineTest, InactiveObjectsWaitForAwakeAndStopTheirSequences) {
  auto* parent = GameObject::create("parent");
  // Has to come before the child gets its component, since on an active parent awake would run at
  // once inside addComponent().
  parent->setActive(false);
  auto* child = GameObject::create("child", &parent->transform());
  auto* r = child->addComponent<Recorder>();
  engine.frame();
  EXPECT_TRUE(log.empty()) << "nothing runs under an inactive parent";

  // The delayed awake and enable run inside this call, without waiting for a frame.
  parent->setActive(true);
  EXPECT_EQ(log, (std::vector<std::string>{"r.awake", "r.enable"}));
  int resumed = 0;
  // The counter is passed as a parameter and not captured. A coroutine copies its parameters into
  // its own frame, but captures live in the lambda object, which is a temporary here and gone
  // after this statement. A captured reference would dangle at the first resume.
  r->startSequence([](int& n) -> Sequence {
    for (;;) {
      co_await host::nextFrame();
      ++n;
    }
  }(resumed));
  engine.frame();
  EXPECT_EQ(resumed, 1);
  log.clear();
  parent->setActive(false);
  EXPECT_EQ(log, (std::vector<std::string>{"r.disable"}));
  engine.runFrames(3);
  EXPECT_EQ(resumed, 1);
  // Deactivation drops the sequence for good and does not pause it: the count is zero, and
  // activating the object again does not bring it back.
  EXPECT_EQ(r->runningSequenceCount(), 0);
  // Reactivating enables again but does not awake twice; starting a sequence on an inactive
  // object is refused.
  parent->setActive(false);
  // 0 is the id returned when a sequence was not started.
  EXPECT_EQ(r->startSequence([]() -> Sequence { co_return; }()), 0u);
  log.clear();
  parent->setActive(true);
  EXPECT_EQ(log, (std::vector<std::string>{"r.enable"}));
}

TEST_F(EngineTest, DisabledComponentIsAwokenButNotUpdated) {
  auto* o = GameObject::create("o");
  {
    // Holds back awake and enable until the scope closes, so the component is already disabled
    // when they are decided. Without the batch, addComponent() would have logged r.enable before
    // setEnabled(false) could run.
    Engine::ActivationBatch batch(engine);
    auto* r = o->addComponent<Recorder>();
    r->setEnabled(false);
  }
  EXPECT_EQ(log, (std::vector<std::string>{"r.awake"}));
  engine.frame();
  EXPECT_EQ(log, (std::vector<std::string>{"r.awake"}));
  o->getComponent<Recorder>()->setEnabled(true);
  engine.frame();
  // Enabling calls onEnable at once, while start() waits for the next frame. That is the engine's
  // second frame, so a fixed step falls into it too.
  EXPECT_EQ(log, (std::vector<std::string>{"r.awake", "r.enable", "r.start", "r.fixed", "r.update",
                                           "r.late", "r.endframe"}));
}

// Enables a component made before it from its own start().
class EnablesOnStart : public Recorder {
 public:
  // Must be set before start() runs, because it is used there without a null test.
  host::Component* other = nullptr;
  void start() override {
    // Runs first so that b.start is logged before the a.enable that the next line causes.
    Recorder::start();
    other->setEnabled(true);
  }
};

// A component enabled by another's start() starts at the next look for components to start,
// although it sits before the one that enabled it and the pass that enabled it is over.
TEST_F(EngineTest, ComponentEnabledByAnotherStartStartsNextPass) {
  auto* o = GameObject::create("o");
  Recorder* a = nullptr;
  {
    // Keeps all hooks back until the ids are set, `a` is disabled and `other` points to it.
    Engine::ActivationBatch batch(engine);
    a = o->addComponent<Recorder>();
    a->id = "a";
    a->setEnabled(false);
    auto* b = o->addComponent<EnablesOnStart>();
    b->id = "b";
    b->other = a;
  }
  engine.frame();
  engine.frame();
  // Gives the position of the first matching entry, or the log's size when there is none. A
  // missing entry would therefore pass as "later than" the others, which is why the two assertions
  // on the size come first.
  auto at = [&](const std::string& s) {
    return std::find(log.begin(), log.end(), s) - log.begin();
  };
  ASSERT_LT(at("b.start"), static_cast<std::ptrdiff_t>(log.size()));
  ASSERT_LT(at("a.start"), static_cast<std::ptrdiff_t>(log.size()));
  EXPECT_LT(at("b.start"), at("a.enable"));
  EXPECT_LT(at("a.enable"), at("a.start"));
  EXPECT_LT(at("a.start"), at("a.update"));
  // Started once, and before the second frame's updates.
  EXPECT_EQ(std::count(log.begin(), log.end(), "a.start"), 1);
  // Two frames ran but a was updated in just one, because it was still disabled when the first
  // frame began.
  EXPECT_EQ(std::count(log.begin(), log.end(), "a.update"), 1);
}

// A component whose awake() looks for a sibling built after it in the same scene.
class FindsPeer : public host::Component {
 public:
  bool found = false;
  // Records what the lookup sees at the moment of awake; a peer that appears later does not change
  // the result.
  void awake() override { found = engine().findObjectOfType<Recorder>() != nullptr; }
};

TEST_F(EngineTest, SceneBuildDefersAwakeUntilTheWholeSceneExists) {
  engine.scenes().registerScene("S", [](Engine&) {
    // Added while the Recorder does not exist yet. If awake ran straight away, as it does outside
    // a scene build, the lookup would find nothing.
    GameObject::create("first")->addComponent<FindsPeer>();
    GameObject::create("second")->addComponent<Recorder>();
  });
  ASSERT_TRUE(engine.scenes().loadNow("S"));
  EXPECT_TRUE(engine.findObjectOfType<FindsPeer>()->found);
}

TEST_F(EngineTest, SceneLoadHappensAtFrameEndAndKeepsSurvivors) {
  engine.scenes().registerScene("A", [](Engine&) {
    GameObject::create("plain")->addComponent<Recorder>()->id = "plain";
    auto* keep = GameObject::create("keeper");
    keep->addComponent<Recorder>()->id = "keeper";
    GameObject::create("keeperChild", &keep->transform());
    // Marks the keeper alone; its child survives because it hangs below it.
    host::dontDestroyOnLoad(keep);
  });
  engine.scenes().registerScene("B", [](Engine&) { GameObject::create("fromB"); });
  ASSERT_TRUE(engine.scenes().loadNow("A"));
  engine.frame();
  log.clear();

  // Only records the request. Scene A stays active and its objects stay alive until the end of the
  // next frame, so code running in that frame can still use them.
  engine.scenes().load("B");
  EXPECT_EQ(engine.scenes().activeSceneName(), "A");
  EXPECT_NE(GameObject::find("plain"), nullptr);
  engine.frame();
  EXPECT_EQ(engine.scenes().activeSceneName(), "B");
  EXPECT_EQ(GameObject::find("plain"), nullptr);
  EXPECT_NE(GameObject::find("keeper"), nullptr);
  EXPECT_NE(GameObject::find("keeper/keeperChild"), nullptr);
  EXPECT_NE(GameObject::find("fromB"), nullptr);
  EXPECT_NE(std::find(log.begin(), log.end(), "plain.destroy"), log.end());
  EXPECT_EQ(std::find(log.begin(), log.end(), "keeper.destroy"), log.end());

  engine.scenes().load("NoSuchScene");  // refused, stays in B
  engine.frame();
  EXPECT_EQ(engine.scenes().activeSceneName(), "B");
  // A and B count as loads; the refused name does not.
  EXPECT_EQ(engine.scenes().loadCount(), 2);
}

class Manager : public host::Singleton<Manager> {
 public:
  int value = 0;
  int awakes = 0;
  // Counts the calls, so a test can tell whether a duplicate was allowed to wake up.
  void awake() override { ++awakes; }
};

TEST_F(EngineTest, InstancePatternKeepsTheFirstAndRemovesLaterOnes) {
  // No manager exists yet, so this call creates an object named after the class, adds the
  // component and marks it to survive scene loads.
  Manager* first = Manager::Instance();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->gameObject().name(), "Manager");
  EXPECT_TRUE(first->gameObject().survivesSceneLoad());
  first->value = 7;
  EXPECT_EQ(Manager::Instance(), first);

  // A second one, as a later scene would build it, removes its own object and does nothing more.
  auto* other = GameObject::create("SecondManager");
  host::Ref<GameObject> otherRef(other);
  // The duplicate's own awake() is never called. Read `second` before the next frame, because by
  // the end of that frame its object is gone, as otherRef shows.
  Manager* second = other->addComponent<Manager>();
  EXPECT_EQ(second->awakes, 0);
  EXPECT_EQ(Manager::Instance(), first);
  engine.frame();
  EXPECT_FALSE(otherRef);
  EXPECT_EQ(Manager::Instance()->value, 7);
  EXPECT_EQ(first->awakes, 1);

  // After the instance goes, Instance() makes a fresh one.
  host::destroyImmediate(&first->gameObject());
  Manager* third = Manager::Instance();
  ASSERT_NE(third, nullptr);
  EXPECT_NE(third, first);
  // The 7 stored in the first manager is gone: a new instance starts from its default values.
  EXPECT_EQ(third->value, 0);
}

// Looks a manager up while being destroyed, as components that report their end do.
class LastWords : public host::Component {
 public:
  // Instance() creates a manager when none is left, so this call adds a new object while the
  // engine is already taking its objects down.
  void onDestroy() override { Manager::Instance()->value = 1; }
};

// The inner scope ends the engine's life before the checks. The manager made by LastWords during
// that shutdown has to be destroyed with the rest, or the next lookup would find a stale pointer.
TEST(EngineShutdownTest, ManagersMadeDuringShutdownAreDestroyedToo) {
  {
    Engine engine;
    GameObject::create("a")->addComponent<LastWords>();
    engine.frame();
    Manager* m = Manager::Instance();
    host::destroyImmediate(&m->gameObject());  // so the shutdown has to make a new one
  }
  // Asks without creating, which Instance() would do if it could.
  EXPECT_EQ(Manager::InstanceIfExists(), nullptr) << "no instance left pointing at freed memory";
  Engine next;
  Manager* fresh = Manager::Instance();
  ASSERT_NE(fresh, nullptr);
  // 0 and not 1: the value written during the first engine's shutdown does not reach the next
  // engine.
  EXPECT_EQ(fresh->value, 0);
}

// Engines on different threads each have their own managers; a thread without an engine has
// none, and an engine made on top of another on one thread hides the older one's until it goes.
TEST(EnginePerThreadTest, EachEngineFindsItsOwnManagers) {
  constexpr int kThreads = 4;
  // Each thread writes just its own element, and the main thread reads after joining them all, so
  // no lock is needed.
  std::vector<int> seen(kThreads, -1);
  std::vector<char> distinct(kThreads, 0);  // not vector<bool>: the threads write side by side
  std::vector<std::thread> threads;
  // Serves as a barrier: a thread counts itself in and then yields until all four have done so.
  // All engines and managers are therefore alive at once when the values are read back.
  std::atomic<int> ready{0};
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      Engine engine;
      Manager* m = Manager::Instance();
      // A different number in each thread, so a manager shared by mistake would show up as a wrong
      // value in `seen`.
      m->value = 100 + t;
      // Everyone has made and written their manager before anyone reads theirs back.
      ++ready;
      while (ready < kThreads) std::this_thread::yield();
      for (int i = 0; i < 20; ++i) engine.frame();
      seen[t] = Manager::Instance()->value;
      distinct[t] = Manager::Instance() == m && &Engine::current() == &engine;
    });
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(seen[t], 100 + t) << t;
    EXPECT_TRUE(distinct[t]) << t;
  }

  std::thread bare([] {
    EXPECT_EQ(Engine::currentOrNull(), nullptr);
    // Without an engine there is nowhere to create a manager, so Instance() returns null on such a
    // thread and callers must allow for that.
    EXPECT_EQ(Manager::Instance(), nullptr);
    EXPECT_EQ(Manager::InstanceIfExists(), nullptr);
  });
  bare.join();

  Engine outer;
  Manager::Instance()->value = 1;
  {
    // Becomes the current engine of this thread. Lookups now go to it, so the outer manager is
    // hidden and Instance() makes a second one here.
    Engine inner;
    EXPECT_EQ(Manager::InstanceIfExists(), nullptr);
    Manager::Instance()->value = 2;
    EXPECT_EQ(Manager::Instance()->value, 2);
  }
  EXPECT_EQ(&Engine::current(), &outer);
  ASSERT_NE(Manager::InstanceIfExists(), nullptr);
  // The 2 written while the inner engine was current went to that engine's manager and left this
  // one alone.
  EXPECT_EQ(Manager::Instance()->value, 1);
}

TEST_F(EngineTest, InstanceFindsOneAlreadyInTheScene) {
  auto* o = GameObject::create("Holder");
  // Keeps awake from running when the component is added. Instance() must then search the scene,
  // inactive objects included, and return this one instead of making another.
  o->setActive(false);
  Manager* placed = o->addComponent<Manager>();  // not awoken yet: nothing recorded
  EXPECT_EQ(Manager::Instance(), placed);
}

TEST_F(EngineTest, ApplicationPauseReachesActiveComponents) {
  GameObject::create("o")->addComponent<Recorder>();
  auto* off = GameObject::create("off");
  off->addComponent<Recorder>()->id = "off";
  // The object was active when its component was added, so awake, enable and disable have been
  // logged by now; the log is cleared before the pause is requested.
  off->setActive(false);
  log.clear();
  engine.setApplicationPaused(true);
  EXPECT_TRUE(log.empty()) << "delivered at the next frame, not inside the caller";
  engine.frame();
  ASSERT_FALSE(log.empty());
  // The pause is the first entry of the frame, ahead of start() and update().
  EXPECT_EQ(log.front(), "r.pause");
  EXPECT_EQ(std::count(log.begin(), log.end(), "off.pause"), 0);
}

TEST_F(EngineTest, PostedCallbacksRunOnTheMainThreadAtFrameStart) {
  int ran = 0;
  std::thread t([&] { engine.post([&] { ++ran; }); });
  // After the join the callback is certainly queued, and no other thread touches `ran`, so a plain
  // int is enough. It must still be 0, since post() does not run the callback itself.
  t.join();
  EXPECT_EQ(ran, 0);
  engine.frame();
  EXPECT_EQ(ran, 1);
}

// ---- timed sequences ---------------------------------------------------------------------------

class SequenceTest : public EngineTest {
 protected:
  void SetUp() override {
    // Goes first because it connects the log; what the owner then writes on being created is
    // thrown away again.
    EngineTest::SetUp();
    owner = GameObject::create("owner")->addComponent<Recorder>();
    log.clear();
  }
  Recorder* owner = nullptr;
};

TEST_F(SequenceTest, ScaledWaitFreezesUnderTimeScaleZeroButFramesStillResume) {
  std::int64_t doneAtFrame = -1;
  int frames = 0;
  owner->startSequence([](std::int64_t& done) -> Sequence {
    co_await host::seconds(0.5);
    done = host::Time::frameCount();
  }(doneAtFrame));
  owner->startSequence([](int& n) -> Sequence {
    for (;;) {
      co_await host::nextFrame();
      ++n;
    }
  }(frames));
  engine.runFrames(10);
  host::Time::setTimeScale(0);
  engine.runFrames(100);
  EXPECT_EQ(doneAtFrame, -1);
  EXPECT_EQ(frames, 110) << "frame waits keep running while the game is frozen";
  host::Time::setTimeScale(1);
  // 10 frames before the freeze and 19 after it make 29 of the 30 that half a second needs. The
  // next frame completes it, and the frame counter reads 10 + 100 + 20 = 130.
  engine.runFrames(19);
  EXPECT_EQ(doneAtFrame, -1);
  engine.frame();
  EXPECT_EQ(doneAtFrame, 130) << "30 frames of scaled time in all";
}

TEST_F(SequenceTest, RealTimeWaitIgnoresTimeScale) {
  bool done = false;
  host::Time::setTimeScale(0);
  owner->startSequence([](bool& d) -> Sequence {
    co_await host::realSeconds(0.25);
    d = true;
  }(done));
  // 0.25 s is 15 frames of 1/60 s, so the wait is still open after 14 and ends with one more.
  engine.runFrames(14);
  EXPECT_FALSE(done);
  engine.frame();
  EXPECT_TRUE(done);
}

TEST_F(SequenceTest, StartRunsToFirstWaitAndNestedSequencesComplete) {
  std::vector<int> steps;
  auto inner = [](std::vector<int>& s) -> Sequence {
    s.push_back(2);
    co_await host::nextFrame();
    s.push_back(3);
  };
  // The inner lambda is passed by value, so the outer sequence holds its own copy for as long as
  // it runs.
  owner->startSequence([](std::vector<int>& s, auto innerFn) -> Sequence {
    s.push_back(1);
    co_await innerFn(s);
    s.push_back(4);
    co_await host::nextFrame();
    s.push_back(5);
  }(steps, inner));
  // Waiting on a nested sequence starts it at once, so starting the outer one already runs the
  // inner one to its first wait.
  EXPECT_EQ(steps, (std::vector<int>{1, 2}));
  engine.frame();
  // One resume finishes the inner sequence and goes straight on in the outer one up to its next
  // wait. No extra frame is spent on returning.
  EXPECT_EQ(steps, (std::vector<int>{1, 2, 3, 4}));
  engine.frame();
  EXPECT_EQ(steps, (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(owner->runningSequenceCount(), 0);
}

TEST_F(SequenceTest, StoppingOneAllOrTheOwnerEndsSequences) {
  int a = 0, b = 0;
  // Captures nothing, so each call gives an independent sequence that counts into the variable
  // passed to it.
  auto counter = [](int& n) -> Sequence {
    for (;;) {
      co_await host::nextFrame();
      ++n;
    }
  };
  const host::SequenceId ida = owner->startSequence(counter(a));
  owner->startSequence(counter(b));
  engine.frame();
  owner->stopSequence(ida);
  engine.frame();
  // a was counted in the first frame only, b in both, so stopping by id leaves the owner's other
  // sequence running.
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);

  // Another component's sequences are untouched by stopAllSequences on this one.
  auto* other = GameObject::create("other")->addComponent<Recorder>();
  int c = 0;
  other->startSequence(counter(c));
  owner->stopAllSequences();
  engine.frame();
  EXPECT_EQ(b, 2);
  EXPECT_EQ(c, 1);

  // Takes away the component, not its object; that is enough to end the sequences it owned.
  host::destroyImmediate(other);
  engine.frame();
  EXPECT_EQ(c, 1);
}

TEST_F(SequenceTest, SequenceStoppingItsOwnComponentFinishesItsCurrentStepOnly) {
  std::vector<int> steps;
  owner->startSequence([](std::vector<int>& s, Recorder* self) -> Sequence {
    co_await host::nextFrame();
    // The sequence stops itself while it is running, so its frame and its parameters must stay
    // valid until the next wait; the line below still uses `s`.
    self->stopAllSequences();
    s.push_back(1);  // the step in progress completes
    co_await host::nextFrame();
    s.push_back(2);  // never reached
  }(steps, owner));
  engine.runFrames(3);
  EXPECT_EQ(steps, (std::vector<int>{1}));
}

TEST_F(SequenceTest, EndOfFrameWaitRecordedAtFrameEndResumesNextFrame) {
  std::vector<std::int64_t> frames;
  owner->startSequence([](std::vector<std::int64_t>& f) -> Sequence {
    // From the second round on, the wait begins during the end-of-frame phase itself. If that same
    // phase picked it up again, frame 1 would be logged three times.
    for (int i = 0; i < 3; ++i) {
      co_await host::endOfFrame();
      f.push_back(host::Time::frameCount());
    }
  }(frames));
  engine.runFrames(3);
  EXPECT_EQ(frames, (std::vector<std::int64_t>{1, 2, 3}));
}

TEST_F(SequenceTest, FailingSequenceIsStoppedWithoutTakingTheFrameDown) {
  bool after = false;
  owner->startSequence([](bool& a) -> Sequence {
    co_await host::nextFrame();
    // The engine has to catch this when it resumes the sequence. The sequence is then removed, and
    // the second frame runs as usual.
    throw std::runtime_error("broken step");
    a = true;
  }(after));
  EXPECT_NO_THROW(engine.runFrames(2));
  EXPECT_FALSE(after);
  EXPECT_EQ(owner->runningSequenceCount(), 0);
}

// ---- transforms --------------------------------------------------------------------------------

TEST_F(EngineTest, ReparentingKeepsWorldPlacementWhenAsked) {
  auto* parent = GameObject::create("parent");
  parent->transform().setPosition({10, 0, 0});
  parent->transform().setEulerAngles({0, 90, 0});
  parent->transform().setLocalScale({2, 2, 2});
  auto* child = GameObject::create("child");
  child->transform().setPosition({10, 0, 4});
  // The flag keeps the world placement, so the local values are worked out again. The child sits 4
  // units along world Z from the parent, which becomes 2 units along local -X.
  child->transform().setParent(&parent->transform(), true);
  const host::Vec3 p = child->transform().position();
  EXPECT_NEAR(p.x, 10, 1e-4);
  EXPECT_NEAR(p.z, 4, 1e-4);
  // A 90 degree turn about Y maps local -X onto world +Z; scale 2 halves the local distance.
  const host::Vec3 lp = child->transform().localPosition();
  EXPECT_NEAR(lp.x, -2, 1e-4);
  EXPECT_NEAR(lp.z, 0, 1e-4);
  // The parent's scale of 2 is balanced by a local scale of 0.5, which leaves the child's world
  // size as it was.
  EXPECT_NEAR(child->transform().lossyScale().x, 1, 1e-5);

  auto* other = GameObject::create("other");
  // Without the flag the local values stay as they are. The local position is still zero, so the
  // object jumps to the parent's place at x = 10.
  other->transform().setParent(&parent->transform(), false);
  EXPECT_NEAR(other->transform().position().x, 10, 1e-5);

  // Cycles are refused.
  parent->transform().setParent(&child->transform());
  EXPECT_EQ(parent->transform().parent(), nullptr);

  EXPECT_EQ(parent->transform().find("child"), &child->transform());
  EXPECT_EQ(child->transform().siblingIndex(), 0);
  child->transform().setAsLastSibling();
  // The parent has two children by now, so the last place has index 1.
  EXPECT_EQ(child->transform().siblingIndex(), 1);
  EXPECT_EQ(child->transform().path(), "parent/child");
}

TEST_F(EngineTest, PlacementStampsChangeWithAncestors) {
  auto* parent = GameObject::create("parent");
  auto* child = GameObject::create("child", &parent->transform());
  const auto before = child->transform().worldStamp();
  parent->transform().setPosition({1, 2, 3});
  // The child itself was not touched. Its stamp still rises with the parent's move, so comparing
  // one stamp is enough to notice a change further up.
  EXPECT_GT(child->transform().worldStamp(), before);
  const auto mid = child->transform().worldStamp();
  child->transform().position();  // reading changes nothing
  EXPECT_EQ(child->transform().worldStamp(), mid);
}

}  // namespace
