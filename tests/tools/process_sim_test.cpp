/*
 * Runs putts through a worker process, with small shell scripts in place of a simulator. Each run
 * sends one request line and reads one JSON line back into a SimOutcome; request and parseAnswer
 * are the two halves of that exchange and are also called alone. A worker that quits, stays silent
 * or cannot start shows up as an outcome with ok false.
 */
#include "tools/generator/process_sim.h"

#include <gtest/gtest.h>

using namespace skyputt::gen;

namespace {

ProcessSim shell(const std::string& script, int timeout = 5) {
  return ProcessSim({"/bin/sh", "-c", script}, timeout);
}

}  // namespace

TEST(ProcessSimTest, SendsOneLinePerRunAndReadsTheAnswer) {
  EXPECT_EQ(ProcessSim::request({{-12.5f, 64}, {3, 100}}), "-12.500,64 3.000,100\n");
  // The worker answers with the number of putts it was sent as rest.x.
  ProcessSim sim = shell(
      R"(while read l; do n=$(echo "$l" | wc -w); printf '{"ok":true,"holed":%s,"putts":%s,"rest":[%s,0.5,-2]}\n' )"
      R"($([ "$n" -ge 2 ] && echo true || echo false) "$n" "$n"; done)");
  // Putts are split by spaces and hold none themselves, so wc -w counts them: one putt gives
  // rest.x 1 and holed false, two give 2 and true.
  const SimOutcome one = sim.run({{0, 50}});
  EXPECT_TRUE(one.ok);
  EXPECT_FALSE(one.holed);
  EXPECT_EQ(one.rest, host::Vec3(1, 0.5f, -2));
  // The script sends no frames field, which reads as 0 and does not spoil the answer.
  EXPECT_EQ(one.frames, 0);
  EXPECT_EQ(
      ProcessSim::parseAnswer(R"({"ok":true,"holed":true,"putts":1,"rest":[0,0,0],"frames":812})")
          .frames,
      812);
  const SimOutcome two = sim.run({{0, 50}, {10, 60}});
  EXPECT_TRUE(two.holed);
  EXPECT_EQ(two.holedAfter, 2);
  EXPECT_EQ(two.rest.x, 2);
}

TEST(ProcessSimTest, AWorkerThatDiesOrHangsCostsOneSampleAndIsStartedAgain) {
  // Answers one request, then leaves: every second run fails and the next starts a new worker.
  ProcessSim once = shell(R"(read l; echo '{"ok":true,"holed":true,"putts":1,"rest":[0,0,0]}')");
  EXPECT_TRUE(once.run({{0, 50}}).ok);
  EXPECT_FALSE(once.run({{0, 50}}).ok);
  EXPECT_TRUE(once.run({{0, 50}}).holed);

  ProcessSim hangs = shell("read l; sleep 30", 1);
  EXPECT_FALSE(hangs.run({{0, 50}}).ok);

  ProcessSim missing({"/nonexistent/worker"});
  EXPECT_FALSE(missing.run({{0, 50}}).ok);
}

TEST(ProcessSimTest, AnswersThatAreNotWellFormedCountAsMisses) {
  struct Case {
    const char* line;
    bool ok;
  };
  const Case cases[] = {
      {R"({"ok":true,"holed":false,"putts":1,"rest":[1,2,3]})", true},
      {"", false},
      {"nope", false},
      {R"([1,2,3])", false},
      {R"({"ok":true})", false},
      {R"({"ok":true,"holed":false,"putts":1,"rest":[1,2]})", false},
      {R"({"ok":true,"holed":false,"putts":1,"rest":[1,"2",3]})", false},
      {R"({"ok":"yes","holed":false,"putts":1,"rest":[1,2,3]})", false},
      {R"({"ok":true,"holed":true,"putts":1.5,"rest":[1,2,3]})", false},
      {R"({"ok":false,"holed":true,"putts":1,"rest":[1,2,3]})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const SimOutcome o = ProcessSim::parseAnswer(c.line);
    EXPECT_EQ(o.ok, c.ok);
    // The last case claims a holed ball with ok false, and that claim must not get through.
    if (!o.ok) {
      EXPECT_FALSE(o.holed);
    }
  }
}
