// Scripted runs: line-numbered errors, frame and game-time waits, touch coordinates, the back
// key, application pause, taps and the dump line.
#include "host/automation.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "host/engine.h"

namespace {

using host::Automation;
using host::Engine;

// Runs a loaded script to its end the way the game's main loop does; returns frames run.
int runScript(Engine& engine, int limit = 100000) {
  int frames = 0;
  // Steps run before the frame, so input they inject is seen by the frame that follows.
  // runUntilWait() returns false once the script has ended or failed; a script that never waits
  // therefore runs zero frames. The limit stops a script that would wait forever.
  while (engine.automation().runUntilWait() && frames < limit) {
    engine.frame();
    ++frames;
  }
  return frames;
}

TEST(AutomationScriptTest, MalformedLinesAreRejectedWithTheirLineNumber) {
  struct Case {
    const char* script;
    const char* error;
  } cases[] = {
      {"wait 1\nbogus\n", "s.txt:2: unknown step \"bogus\""},
      {"# comment\n\nwait -1\n", "s.txt:3: usage: wait FRAMES"},
      {"wait 1.5", "s.txt:1: usage: wait FRAMES"},
      {"waitsec abc", "s.txt:1: usage: waitsec SECONDS"},
      {"touch down 1.5 0.5", "s.txt:1: usage: touch"},
      {"touch press 0.5 0.5", "s.txt:1: usage: touch"},
      {"touch down 0.5", "s.txt:1: usage: touch"},
      {"touch down 0.5 0.5 x", "s.txt:1: usage: touch"},
      {"mouse down 0.5 nan", "s.txt:1: usage: mouse"},
      {"key enter", "s.txt:1: usage: key back"},
      {"app quit", "s.txt:1: usage: app pause"},
      {"tap", "s.txt:1: usage: tap NAME"},
      {"dump now", "s.txt:1: usage: dump"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    Engine engine;
    std::string err;
    EXPECT_FALSE(engine.automation().loadScript(c.script, "s.txt", &err));
    // rfind from position 0 can match only at the start, which makes this a prefix test. The table
    // can then leave out the rest of each usage text.
    EXPECT_EQ(err.rfind(c.error, 0), 0u) << err;
  }
  Engine engine;
  std::string err;
  EXPECT_TRUE(engine.automation().loadScript("# only a comment\r\nwait 0\r\n", "ok.txt", &err))
      << err;
}

TEST(AutomationScriptTest, WaitsCountFramesAndScaledSeconds) {
  struct Case {
    const char* script;
    float timeScale;
    int frames;
  } cases[] = {
      {"wait 0", 1, 0},
      {"wait 5", 1, 5},
      {"wait 2\nwait 3", 1, 5},
      {"waitsec 1", 1, 60},
      {"waitsec 0.5\nwait 1", 1, 31},
      {"waitsec 1", 0.5f, 120},  // scaled game time runs at half speed
  };
  // A frame lasts 1/60 s, so half a second and one frame make 30 + 1 = 31 frames. At half speed
  // each frame adds 1/120 s of game time, and one second takes 120 frames.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    Engine engine;
    engine.time().timeScale = c.timeScale;
    ASSERT_TRUE(engine.automation().loadScript(c.script, "s", nullptr));
    EXPECT_EQ(runScript(engine), c.frames);
    EXPECT_FALSE(engine.automation().failed());
  }
}

TEST(AutomationScriptTest, WaitsecUnderFrozenTimeFailsInsteadOfHanging) {
  Engine engine;
  engine.time().timeScale = 0;
  ASSERT_TRUE(engine.automation().loadScript("wait 1\nwaitsec 1\n", "frozen.txt", nullptr));
  const int frames = runScript(engine);
  // Far below runScript's own limit of 100000, so this holds only if the script gave up by itself.
  EXPECT_LT(frames, 5000);
  ASSERT_TRUE(engine.automation().failed());
  EXPECT_EQ(engine.automation().error().rfind("frozen.txt:2: waitsec cannot finish", 0), 0u);
}

TEST(AutomationInputTest, TouchIsNormalisedFromBottomLeftAndFingerZeroDrivesTheMouse) {
  Engine engine;  // 720 x 1280
  ASSERT_TRUE(engine.automation().loadScript(
      "touch down 0.5 0.25\nwait 1\ntouch down 0.1 0.9 1\nwait 1\ntouch up 0.5 0.25\nwait 1", "s",
      nullptr));
  // The script is advanced by hand, one frame at a time, because Began, button down and button up
  // are visible for a single frame.
  ASSERT_TRUE(engine.automation().runUntilWait());
  engine.frame();
  auto& in = engine.input();
  ASSERT_EQ(in.touchCount(), 1);
  EXPECT_EQ(in.touches()[0].phase, host::TouchPhase::Began);
  // Half of 720 is 360, and a quarter of 1280 is 320 counted up from the bottom edge.
  EXPECT_FLOAT_EQ(in.touches()[0].position.x, 360);
  EXPECT_FLOAT_EQ(in.touches()[0].position.y, 320);
  EXPECT_TRUE(in.mouseButtonDown(0));
  EXPECT_FLOAT_EQ(in.mousePosition().y, 320);

  ASSERT_TRUE(engine.automation().runUntilWait());
  engine.frame();
  ASSERT_EQ(in.touchCount(), 2);
  // The optional fourth word of a touch step is the finger number, and without it finger 0 is
  // meant. The new touch lands at 0.1 * 720 = 72.
  EXPECT_EQ(in.touches()[1].fingerId, 1);
  EXPECT_FLOAT_EQ(in.touches()[1].position.x, 72);
  EXPECT_TRUE(in.mouseButton(0));
  EXPECT_FALSE(in.mouseButtonDown(0));  // finger 1 leaves the mouse alone
  EXPECT_FLOAT_EQ(in.mousePosition().x, 360);

  ASSERT_TRUE(engine.automation().runUntilWait());
  engine.frame();
  EXPECT_TRUE(in.mouseButtonUp(0));
}

TEST(AutomationInputTest, BackKeyIsDownOneFrameAndUpTheNext) {
  Engine engine;
  // One step yields both the press and the release; the extra waits show that neither is reported
  // again.
  ASSERT_TRUE(engine.automation().loadScript("key back\nwait 3", "s", nullptr));
  std::vector<std::pair<bool, bool>> seen;
  while (engine.automation().runUntilWait()) {
    engine.frame();
    seen.emplace_back(engine.input().keyDown(host::Key::Back),
                      engine.input().keyUp(host::Key::Back));
  }
  // Stops the test here if the script ended early, since the next checks index the first two
  // entries.
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen[0], std::make_pair(true, false));
  EXPECT_EQ(seen[1], std::make_pair(false, true));
  for (size_t i = 2; i < seen.size(); ++i) EXPECT_EQ(seen[i], std::make_pair(false, false));
}

class PauseRecorder : public host::Component {
 public:
  // Must be set before the first frame, because both hooks write through it without a null test.
  std::vector<std::string>* log = nullptr;
  void onApplicationPause(bool p) override { log->push_back(p ? "pause" : "resume"); }
  void update() override { log->push_back("update"); }
};

TEST(AutomationInputTest, AppPauseDeliversPauseThenResumeInSeparateFrames) {
  Engine engine;
  std::vector<std::string> log;
  host::GameObject::create("o")->addComponent<PauseRecorder>()->log = &log;
  // Lets the new component go through an ordinary frame first, so that the log starts with what
  // the script causes.
  engine.frame();
  log.clear();
  ASSERT_TRUE(engine.automation().loadScript("app pause\nwait 1", "s", nullptr));
  runScript(engine);
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[0], "pause");
  const auto resume = std::find(log.begin(), log.end(), "resume");
  // Has to hold before the next check, which uses `resume` as the end of its search range.
  ASSERT_NE(resume, log.end());
  EXPECT_NE(std::find(log.begin(), resume, "update"), resume) << "a frame ran while in background";
}

TEST(AutomationTapTest, TapGoesToTheHandlerAndItsRefusalFailsTheScript) {
  {
    Engine engine;
    // The rest of the line is the element's path, spaces included. Loading succeeds although no
    // handler is set: the refusal comes when the step runs, after the wait.
    ASSERT_TRUE(engine.automation().loadScript("wait 1\ntap Canvas/Ok Button", "t.txt", nullptr));
    runScript(engine);
    ASSERT_TRUE(engine.automation().failed());
    EXPECT_EQ(engine.automation().error(),
              "t.txt:2: cannot tap \"Canvas/Ok Button\": no user interface is running");
  }
  Engine engine;
  std::vector<std::string> taps;
  // The handler returns an empty string when the tap worked and the reason when it did not. The
  // script puts its own file name and line number in front of that reason.
  engine.automation().setTapHandler([&](const std::string& path) -> std::string {
    taps.push_back(path);
    return path == "Missing" ? "no element \"Missing\"" : "";
  });
  ASSERT_TRUE(
      engine.automation().loadScript("tap Canvas/Ok Button\ntap Missing\ndump", "t.txt", nullptr));
  runScript(engine);
  EXPECT_EQ(taps, (std::vector<std::string>{"Canvas/Ok Button", "Missing"}));
  EXPECT_EQ(engine.automation().error(), "t.txt:2: no element \"Missing\"");
}

TEST(AutomationDumpTest, SceneFrameAndTimeComeFirstThenSectionsInOrderAdded) {
  Engine engine;
  auto& a = engine.automation();
  a.addDumpSection("zeta", [] { return Automation::Json(1); });
  a.addDumpSection("alpha", [] { return Automation::Json{{"k", "v"}}; });
  // Adding a name again swaps the function but not the position, so the later value 2 is expected
  // ahead of "alpha".
  a.addDumpSection("zeta", [] { return Automation::Json(2); });  // replaced, keeps its place
  a.addDumpSection("gone", [] { return Automation::Json(0); });
  a.removeDumpSection("gone");
  engine.runFrames(3);
  const auto j = a.dump();
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  // "zeta" stands before "alpha", so the keys keep the order of insertion and are not sorted.
  EXPECT_EQ(keys, (std::vector<std::string>{"scene", "frame", "time", "zeta", "alpha"}));
  EXPECT_EQ(j["frame"], 3);
  EXPECT_NEAR(j["time"].get<double>(), 3.0 / 60, 1e-9);
  EXPECT_EQ(j["zeta"], 2);
}

}  // namespace

namespace {

using host::Automation;
using host::Engine;

// Returns the limit when the script is still waiting by then, so a check on the frame count also
// catches a script that hangs.
int runToEnd(Engine& engine, int limit = 100000) {
  int frames = 0;
  while (engine.automation().runUntilWait() && frames < limit) {
    engine.frame();
    ++frames;
  }
  return frames;
}

// The pointer must begin with a slash and use valid escapes (JSON Pointer knows ~0 and ~1, not
// ~2). The value must parse as JSON, which "tru" does not, the optional time must be a number
// above zero, and nothing may follow it.
TEST(AutomationUntilTest, MalformedUntilLinesAreRejected) {
  for (const char* script :
       {"until", "until /game", "until game true", "until /game tru", "until /game true 0",
        "until /game true x", "until /a~2 1", "until /game true 5 6"}) {
    SCOPED_TRACE(script);
    Engine engine;
    std::string err;
    EXPECT_FALSE(engine.automation().loadScript(script, "u.txt", &err));
    EXPECT_EQ(err.rfind("u.txt:1: usage: until POINTER VALUE", 0), 0u) << err;
  }
}

TEST(AutomationUntilTest, WaitsForTheValueAtThePointerThenRunsOn) {
  struct Case {
    const char* script;
    int frames;  // frames run before the script ends
  } cases[] = {
      {"until /counter/n 10\n", 10},
      {"until /counter/list/1 \"ten\"\n", 10},  // into an array
      {"until /counter/n 0\nwait 2\n", 2},      // already true: no frame passes
      {"until /frame 7\n", 7},                  // the dump's own keys
      {"until /scene \"\"\n", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    Engine engine;
    // The section is made from the current frame count, so its values change without help from the
    // script. "n" reaches 10 after ten frames, when the second list entry also turns from "less"
    // to "ten".
    engine.automation().addDumpSection("counter", [&engine] {
      const auto n = engine.time().frameCount;
      return Automation::Json{{"n", n}, {"list", {"x", n >= 10 ? "ten" : "less"}}};
    });
    ASSERT_TRUE(engine.automation().loadScript(c.script, "u", nullptr));
    EXPECT_EQ(runToEnd(engine), c.frames);
    EXPECT_FALSE(engine.automation().failed()) << engine.automation().error();
  }
}

TEST(AutomationUntilTest, FailsWithTheLastValueWhenTheTimeRunsOut) {
  Engine engine;
  int calls = 0;
  // Counts how often this section is made; the comma expression adds one and then returns the
  // value.
  engine.automation().addDumpSection("other", [&] { return ++calls, Automation::Json(1); });
  engine.automation().addDumpSection("s", [] { return Automation::Json{{"v", false}}; });
  ASSERT_TRUE(
      engine.automation().loadScript("wait 1\nuntil /s/v true 0.5\ndump", "u.txt", nullptr));
  const int frames = runToEnd(engine);
  // One frame for the wait and 0.5 * 60 = 30 for the time limit make 31. The tolerance allows for
  // the frame on which the limit is noticed.
  EXPECT_NEAR(frames, 31, 1);  // half a second of frames
  ASSERT_TRUE(engine.automation().failed());
  EXPECT_EQ(engine.automation().error(),
            "u.txt:2: until /s/v true: not reached in time (last value: false)");
  EXPECT_EQ(calls, 0) << "only the section the pointer names is made";
}

TEST(AutomationCustomStepTest, AddedStepsCheckTheirArgumentsAndRunOncePerFrameUntilDone) {
  Engine engine;
  auto& a = engine.automation();
  std::vector<std::pair<int, std::int64_t>> runs;  // (calls, frame)
  Automation::CustomStep step;
  // Called while the script loads, with the words after the step's name: "twice go" passes one
  // argument. An empty string accepts the line, and other text becomes the load error.
  step.check = [](const std::vector<std::string>& args) {
    return args.size() == 1 ? std::string() : std::string("usage: twice WORD");
  };
  // `calls` starts at 0 for each use of the step in the script. Returning Running asks for another
  // call after the next frame, and Failed ends the script with the text left in `error`.
  step.run = [&](const std::vector<std::string>& args, int calls, std::string& error) {
    runs.emplace_back(calls, engine.time().frameCount);
    if (args[0] == "bad") {
      error = "refused";
      return Automation::StepStatus::Failed;
    }
    // Calls 0 and 1 keep running and call 2 finishes, so one use takes three calls but only two
    // frames.
    return calls < 2 ? Automation::StepStatus::Running : Automation::StepStatus::Done;
  };
  EXPECT_FALSE(a.addStep("wait", step)) << "a built-in step cannot be replaced";
  EXPECT_FALSE(a.addStep("until", step));
  ASSERT_TRUE(a.addStep("twice", step));

  std::string err;
  EXPECT_FALSE(a.loadScript("wait 1\ntwice\n", "c.txt", &err));
  EXPECT_EQ(err, "c.txt:2: usage: twice WORD");

  ASSERT_TRUE(a.loadScript("wait 1\ntwice go\ntwice go\nwait 1\n", "c.txt", nullptr));
  EXPECT_EQ(runToEnd(engine), 1 + 2 + 2 + 1);
  // Called at its turn, then once between frames; the next step follows in the same gap.
  const std::vector<std::pair<int, std::int64_t>> want = {{0, 1}, {1, 2}, {2, 3},
                                                          {0, 3}, {1, 4}, {2, 5}};
  // The first use finishes at frame 3 and the second gets its call 0 at that same frame, which is
  // why 3 appears twice.
  EXPECT_EQ(runs, want);

  // "bad" passes the check, which just counts words, so the refusal comes at run time and the
  // message carries the step's name too.
  ASSERT_TRUE(a.loadScript("twice go\ntwice bad\ndump\n", "c.txt", nullptr));
  runToEnd(engine);
  ASSERT_TRUE(a.failed());
  EXPECT_EQ(a.error(), "c.txt:2: twice: refused");
}

}  // namespace
