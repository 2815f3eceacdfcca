// The replay file: exact round trips and strict refusals, each naming its fault.
#include "play/replay.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "app/boot.h"
#include "core/def.h"
#include "fixture_courses.h"
#include "host/files.h"
#include "host/log.h"
#include "host/physics/physics.h"
#include "host/ui/event_system.h"
#include "physics/cball.h"
#include "play/cgame.h"
#include "play/game_over_popup.h"
#include "play/ghost_ball.h"
#include "play/profile_access.h"
#include "play/replay_driver.h"
#include "play/replay_play.h"
#include "play/replay_recorder.h"
#include "play/replay_verifier.h"
#include "play/sim.h"
#include "ui/ui_manager.h"

namespace {

using namespace skyputt;

replay::Replay sample() {
  replay::Replay r;
  r.mode = "stage";
  r.course = 17;
  r.courseSize = 2345;
  r.courseHash = 0x0123456789abcdefull;
  r.seed = 18446744073709551615ull;
  r.clock = 1.0 / 3.0;
  using replay::Item;
  r.step = 0.01;
  // Two items in one frame, and two undos before one putt.
  r.putts.push_back({-12.345678f,
                     47.25f,
                     96,
                     {0.1f, -0.0f, 3.3333333f},
                     {{Item::PowerUp, 90}, {Item::SizeDown, 90}}});
  r.putts.push_back({0.0f, 100.0f, 400, {1e-30f, 2.0f, -7.5f}, {}});
  r.putts.push_back({179.99f,
                     6.0f,
                     901,
                     {0, 0, 0},
                     {{Item::Undo, 520}, {Item::Undo, 700}, {Item::PowerUp, 901}}});
  r.outcome = {"GOAL", 3, 2, true, 1500, {1.25f, -0.1f, 9.87654f}, 0xfedcba9876543210ull};
  return r;
}

bool sameBits(float a, float b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}
bool sameBits(const host::Vec3& a, const host::Vec3& b) {
  return sameBits(a.x, b.x) && sameBits(a.y, b.y) && sameBits(a.z, b.z);
}

TEST(Replay, FormatsAndParsesBackBitForBit) {
  const replay::Replay r = sample();
  const std::string text = replay::format(r);
  std::string error;
  const auto back = replay::parse(text, &error);
  ASSERT_TRUE(back) << error << "\n" << text;
  EXPECT_EQ(back->rules, replay::kRulesVersion);
  EXPECT_EQ(back->mode, "stage");
  EXPECT_EQ(back->course, 17);
  EXPECT_EQ(back->courseSize, 2345u);
  EXPECT_EQ(back->courseHash, r.courseHash);
  EXPECT_EQ(back->seed, r.seed);
  EXPECT_EQ(back->clock, r.clock);
  EXPECT_EQ(back->step, r.step);
  ASSERT_EQ(back->putts.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(sameBits(back->putts[i].yaw, r.putts[i].yaw)) << i;
    EXPECT_TRUE(sameBits(back->putts[i].power, r.putts[i].power)) << i;
    EXPECT_EQ(back->putts[i].frame, r.putts[i].frame) << i;
    EXPECT_TRUE(sameBits(back->putts[i].force, r.putts[i].force)) << i;  // -0 stays -0
    EXPECT_EQ(back->putts[i].items, r.putts[i].items) << i;
  }
  EXPECT_EQ(back->outcome.state, "GOAL");
  EXPECT_EQ(back->outcome.putts, 3);
  EXPECT_EQ(back->outcome.stars, 2);
  EXPECT_TRUE(back->outcome.holed);
  EXPECT_EQ(back->outcome.frames, 1500);
  EXPECT_TRUE(sameBits(back->outcome.rest, r.outcome.rest));
  EXPECT_EQ(back->outcome.path, r.outcome.path);
  EXPECT_EQ(replay::format(*back), text);
  // The longest stage allows 8 putts: ten of the longest lines stay under 2 KB.
  replay::Replay big = r;
  big.putts.clear();
  for (int i = 0; i < 10; ++i)
    big.putts.push_back(
        {-123.45678f,
         99.123f,
         100000 + i * 1000,
         {-12.345678f, 0.1234567f, -98.76543f},
         {{replay::Item::PowerUp, 99990 + i * 1000}, {replay::Item::SizeDown, 99995 + i * 1000}}});
  EXPECT_LT(replay::format(big).size(), 2048u);
  // The engine's stepping can leave the remainder a hair below zero (its step test allows
  // 1e-9): a course started then reads back exactly.
  replay::Replay early = r;
  early.step = -0x1p-58;
  const auto again = replay::parse(replay::format(early), &error);
  ASSERT_TRUE(again) << error;
  EXPECT_EQ(again->step, -0x1p-58);
}

TEST(Replay, RefusesFaultsNamingThem) {
  const std::string good = replay::format(sample());
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string s = good;
    const size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from << "\n" << good;
    return at == std::string::npos ? s : s.replace(at, from.size(), to);
  };
  struct Case {
    std::string text, error;
  };
  const Case cases[] = {
      {"", "line 1: missing 'skyputt-replay' (the file is truncated)"},
      {good.substr(0, good.size() - 1), "'end' line has no line end (the file is truncated)"},
      {good.substr(0, good.find("outcome")), "missing 'outcome' (the file is truncated)"},
      {good.substr(0, good.find("putt yaw") + 20), "line 9: 'putt' line has no line end"},
      {replaced("skyputt-replay 2", "skyputt-replay 1"),
       "line 1: replay format version 1 is not supported"},
      {replaced("skyputt-replay 2", "skyputt-replay 02"),
       "line 1: version '02' is not a whole number"},
      {replaced("skyputt-replay", "skyputt-replai"), "line 1: expected 'skyputt-replay'"},
      {replaced("rules 2", "rules 2 2"), "line 2: 'rules' takes 1 field(s), found 2"},
      {replaced("mode stage", "mode golf"), "line 3: mode 'golf' is not stage, bonus or race"},
      {replaced("course 17", "course 601"), "line 4: course '601' is not a whole number in 1..600"},
      {replaced("0123456789abcdef", "0123456789ABCDEF"), "line 5: course hash needs 16 lowercase"},
      {replaced("0123456789abcdef", "0123456789abcde"), "line 5: course hash needs 16 lowercase"},
      {replaced("seed 18446744073709551615", "seed 18446744073709551616"),
       "line 6: seed '18446744073709551616'"},
      {replaced("clock ", "clock inf"), "line 7: clock 'inf"},
      {replaced(" 1.47ae147ae147bp-7\n", "\n"), "line 7: 'clock' takes 2 field(s), found 1"},
      {replaced(" 1.47ae147ae147bp-7\n", " 1p-4\n"),
       "line 7: physics remainder is outside 0..0.02"},
      {replaced(" 1.47ae147ae147bp-7\n", " -1p-20\n"),
       "line 7: physics remainder is outside 0..0.02"},
      {replaced("putts 3", "putts 4"), "line 12: expected 'putt'"},
      {replaced("putts 3", "putts 2"), "line 11: expected 'outcome'"},
      {replaced("putts 3", "putts 201"),
       "line 8: putt count '201' is not a whole number in 0..200"},
      {replaced("power=1.7ap+5", "power=1.7ap+7"), "line 9: power is outside 6..100"},
      {replaced("power=1.7ap+5", "power=47.25"),
       "line 9: power '47.25' is not a finite hexadecimal"},
      {replaced("yaw=", "yew="), "line 9: expected field 'yaw='"},
      {replaced("frame=400", "frame=96"), "line 10: frame is not after the previous putt's"},
      {replaced("frame=400", "frame=-4"), "line 10: frame '-4' is not a whole number"},
      {replaced("force=1.4484cp-100,", "force=1.4484cp-100;"),
       "line 10: force needs three numbers x,y,z"},
      {replaced("items=undo@520", "items=mulligan@520"), "line 11: unknown item 'mulligan'"},
      {replaced("items=undo@520", "items=undo"), "line 11: item 'undo' has no '@FRAME'"},
      {replaced("undo@700", "undo@500"), "line 11: item 'undo@500' is out of order"},
      {replaced("undo@520", "undo@400"), "line 11: item 'undo@400' is out of order"},
      {replaced("power-up@901", "power-up@902"), "line 11: item 'power-up@902' is after its putt"},
      {replaced("size-down@90", "size-down@090"), "line 9: item frame '090' is not a whole"},
      {replaced("size-down@90", "size-down@89"), "line 9: item 'size-down@89' is out of order"},
      {replaced("state=GOAL", "state=goal"), "line 12: state 'goal' is not a state name"},
      {replaced("stars=2", "stars=4"), "line 12: stars '4' is not a whole number in 0..3"},
      {replaced("holed=1", "holed=yes"), "line 12: holed must be 0 or 1"},
      {replaced("frames=1500", "frames=900"), "line 12: frames end before the last putt"},
      {replaced("path=fedcba9876543210", "path=fedcba987654321g"), "line 12: path hash needs 16"},
      {good + "\n", "line 13: text after 'end'"},
      {replaced("end\n", "end \n"), "line 13: 'end' takes 0 field(s), found 1"},
      {replaced("\n", "\r\n"), "line 1: version '2\r' is not a whole number"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(replay::parse(c.text, &error)) << c.text;
    EXPECT_NE(error.find(c.error), std::string::npos)
        << "got: " << error << "\nwanted: " << c.error;
  }
}

TEST(Replay, HashesSeeEveryBit) {
  const std::uint8_t a[] = {'a'};
  // The published FNV-1a 64 value of "a".
  EXPECT_EQ(replay::fnv1a64(a), 0xaf63dc4c8601ec8cull);
  const auto h = replay::hashPosition({1, 2, 3}, replay::kFnvOffset);
  EXPECT_NE(h, replay::hashPosition({1, 2, std::nextafter(3.0f, 4.0f)}, replay::kFnvOffset));
  EXPECT_NE(h, replay::hashPosition({1, 2, 3}, h));
  EXPECT_EQ(h, replay::hashPosition({1, 2, 3}, replay::kFnvOffset));
}

TEST(ReplayFolder, KeepsTheLastAndTheBestWithinItsBudget) {
  namespace fs = std::filesystem;
  const fs::path dir =
      fs::temp_directory_path() / ("skyputt-replays-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  auto play = [](int stage, bool holed, int putts, std::int64_t frames) {
    replay::Replay r = sample();
    r.course = stage;
    r.outcome.holed = holed;
    r.outcome.putts = putts;
    r.outcome.frames = frames;
    return r;
  };
  auto read = [](const fs::path& f) { return replay::parse(*host::readWholeFile(f)); };
  struct Step {
    replay::Replay play;
    int bestPutts;  // the kept best's putts afterwards; 0: none
    std::int64_t bestFrames;
  };
  const Step steps[] = {
      {play(7, false, 3, 1500), 0, 0},    // not holed: a last play, no best
      {play(7, true, 3, 1500), 3, 1500},  // the first holed play is the best
      {play(7, true, 2, 1800), 2, 1800},  // fewer putts beat fewer frames
      {play(7, true, 2, 1900), 2, 1800},  // a slower play of as many putts is not better
      {play(7, true, 2, 1700), 2, 1700}, {play(7, true, 3, 1000), 2, 1700},
  };
  for (const Step& st : steps) {
    ASSERT_EQ(keepReplay(dir, st.play), "");
    const auto last = read(lastReplayFile(dir, 7));
    ASSERT_TRUE(last);
    EXPECT_EQ(last->outcome.frames, st.play.outcome.frames);
    const auto best = bestReplay(dir, 7);
    EXPECT_EQ(best.has_value(), st.bestPutts > 0);
    if (best) {
      EXPECT_EQ(best->outcome.putts, st.bestPutts);
      EXPECT_EQ(best->outcome.frames, st.bestFrames);
    }
  }
  // A damaged best file is no best: it is not read, and the next holed play replaces it.
  { std::ofstream(bestReplayFile(dir, 7), std::ios::trunc) << "skyputt-replay 2\nrules"; }
  EXPECT_FALSE(bestReplay(dir, 7));
  ASSERT_EQ(keepReplay(dir, play(7, true, 4, 2000)), "");
  ASSERT_TRUE(bestReplay(dir, 7));
  EXPECT_EQ(bestReplay(dir, 7)->outcome.putts, 4);
  // Within the budget: the oldest last plays go first; the one just written stays.
  const std::uintmax_t one = replay::format(play(1, true, 1, 100)).size();
  for (int stage = 1; stage <= 6; ++stage) {
    ASSERT_EQ(keepReplay(dir, play(stage, stage % 2 == 0, 1, 100), 9 * one), "");
    fs::last_write_time(lastReplayFile(dir, stage),
                        fs::file_time_type::clock::now() - std::chrono::hours(10 - stage));
  }
  std::uintmax_t total = 0;
  for (const auto& e : fs::directory_iterator(replaysFolder(dir))) total += e.file_size();
  EXPECT_LE(total, 9 * one);
  EXPECT_TRUE(fs::exists(lastReplayFile(dir, 6)));
  EXPECT_FALSE(fs::exists(lastReplayFile(dir, 1)));  // the oldest last play went first
  EXPECT_TRUE(fs::exists(bestReplayFile(dir, 2)));   // best plays go only after the last ones
  fs::remove_all(dir);
}

// Plays `options` on `context` and writes its replay.
std::string recordRun(SimContext& context, const SimOptions& options, SimResult* result = nullptr) {
  const SimResult r = context.run(options);
  EXPECT_EQ(r.error, "");
  if (result) *result = r;
  return replay::format(replay::record(options, r, *options.courseBytes, 1));
}

// Reads `text` back and plays it again on `context`: the first difference, empty when none.
std::string verifyRun(SimContext& context, const std::string& text,
                      const std::vector<std::uint8_t>& course) {
  std::string error;
  const auto want = replay::parse(text, &error);
  if (!want) return "parse: " + error;
  const replay::Verdict v = replay::verify(context, *want, course);
  return v.ok ? "" : v.error;
}

class ReplayPlay : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    host::log::setLevel(host::LogLevel::Warn);
    host::EngineConfig c;
    c.resourcesDir = SKYPUTT_RESOURCES;
    context = new SimContext(c, [](host::Engine& e) { boot(e); });
  }
  static void TearDownTestSuite() {
    delete context;
    context = nullptr;
  }
  static SimContext* context;
};
SimContext* ReplayPlay::context = nullptr;

TEST_F(ReplayPlay, RecordedStagePlaysVerify) {
  using replay::Item;
  struct Case {
    std::string name;
    std::vector<SimPutt> putts;
    std::vector<std::uint8_t> course;
    int stage;
    bool powerUp, sizeDown;
    std::string items;  // as a putt line writes them (the frame follows)
  };
  const Case cases[] = {
      {"hole in one", {{0, 45}}, fixtures::lane(3), 1, false, false, "items=-"},
      {"off the lane and back",
       {{0, 8}, {90, 40}, {0, 30}},
       fixtures::lane(4),
       5,
       false,
       false,
       "items=-"},
      {"power-up", {{0, 80}, {0, 20}}, fixtures::lane(5), 5, true, false, "items=power-up@"},
      {"size-down", {{2, 45}}, fixtures::lane(3), 1, false, true, "items=size-down@"},
      {"power-up on a later putt",
       {{0, 15}, {0, 60, {Item::PowerUp}}},
       fixtures::lane(6),
       5,
       false,
       false,
       "items=power-up@"},
      {"undo, then again",
       {{0, 10}, {0, 12, {Item::Undo}}, {0, 30}},
       fixtures::lane(5),
       5,
       false,
       false,
       "items=undo@"},
      {"size-down and power-up on the second putt",
       {{5, 10}, {0, 70, {Item::SizeDown, Item::PowerUp}}},
       fixtures::lane(6),
       5,
       false,
       false,
       "items=size-down@"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimOptions o;
    o.course = c.stage;
    o.courseBytes = c.course;
    o.putts = c.putts;
    o.powerUp = c.powerUp;
    o.sizeDown = c.sizeDown;
    SimResult r;
    const std::string text = recordRun(*context, o, &r);
    EXPECT_NE(text.find(c.items), std::string::npos) << text;
    EXPECT_LT(text.size(), 1024u);
    EXPECT_EQ(verifyRun(*context, text, c.course), "") << text;
    if (c.name == "hole in one") {
      EXPECT_TRUE(r.holed);
      EXPECT_EQ(r.puttCount, 1);
    }
    if (c.name == "off the lane and back") {
      // The second putt leaves the one-tile lane sideways and the ball comes back onto it.
      ASSERT_EQ(r.putts.size(), 3u);
      EXPECT_EQ(r.putts[1].state, "READY");
      EXPECT_NEAR(r.putts[1].position.x, r.putts[1].shotFrom.x, 0.05f);
    }
    if (c.name == "undo, then again") {
      // The undo took the first putt back: three putts played, two counted.
      ASSERT_EQ(r.recorded.putts.size(), 3u);
      EXPECT_EQ(r.puttCount, 2);
    }
    auto parsed = replay::parse(text);
    ASSERT_TRUE(parsed);
    for (size_t k = 0; k < parsed->putts.size(); ++k) {
      if (parsed->putts[k].items.empty()) continue;
      // The item changes the play: without it the replay does not verify (a power-up's putt is
      // stronger than any without it).
      replay::Replay changed = *parsed;
      changed.putts[k].items.clear();
      EXPECT_NE(verifyRun(*context, replay::format(changed), c.course), "") << k;
    }
  }
}

TEST_F(ReplayPlay, TheClockAtTheStartIsRecordedAndPlayedAgain) {
  SimOptions o;
  o.course = 5;
  o.courseBytes = fixtures::lane(5);
  o.putts = {{0, 20}, {0, 25}};
  // The course starts late in the game's time, half-way between two physics steps.
  host::Engine& e = context->forRun();
  e.time().time = 1234.5;
  e.time().fixedAccumulator = 0.01;
  const SimResult r = runSim(e, o);
  ASSERT_EQ(r.error, "");
  const std::string text = replay::format(replay::record(o, r, *o.courseBytes, 1));
  const auto want = replay::parse(text);
  ASSERT_TRUE(want);
  EXPECT_EQ(want->clock, 1234.5);
  EXPECT_EQ(want->step, 0.01);
  EXPECT_EQ(verifyRun(*context, text, *o.courseBytes), "") << text;
  // Played from another clock, the run is not the recorded one.
  replay::Replay other = *want;
  other.clock = 0;
  const replay::Verdict v = replay::verify(*context, other, *o.courseBytes);
  EXPECT_TRUE(v.ok) << v.error;  // the lane has nothing that moves: it plays alike
  EXPECT_EQ(v.result.recorded.clock, 0.0);
  other.step = 0;
  EXPECT_EQ(replay::verify(*context, other, *o.courseBytes).result.recorded.step, 0.0);
}

TEST_F(ReplayPlay, TamperedReplaysAreRefused) {
  SimOptions o;
  o.course = 5;
  o.courseBytes = fixtures::lane(5);
  o.putts = {{0, 20}, {0, 25}};
  const std::string text = recordRun(*context, o);
  ASSERT_EQ(verifyRun(*context, text, *o.courseBytes), "");
  const replay::Replay good = *replay::parse(text);

  // One putt's force a little stronger, or released a frame later: not the recorded play.
  replay::Replay r = good;
  r.putts[1].force.z *= 1.01f;
  EXPECT_NE(
      verifyRun(*context, replay::format(r), *o.courseBytes).find("does not play as recorded"),
      std::string::npos);
  // A force the putter cannot give (stronger than its strongest without a power-up, or not
  // level) is refused.
  r = good;
  r.putts[1].force.z = 501;
  EXPECT_NE(verifyRun(*context, replay::format(r), *o.courseBytes).find("not one the putter gives"),
            std::string::npos);
  r = good;
  r.putts[1].force.y = 1;
  EXPECT_NE(verifyRun(*context, replay::format(r), *o.courseBytes).find("not one the putter gives"),
            std::string::npos);
  r = good;
  r.putts[0].frame += 1;
  EXPECT_NE(verifyRun(*context, replay::format(r), *o.courseBytes), "");
  // A claimed outcome that the putts do not give.
  r = good;
  r.outcome.path ^= 1;
  EXPECT_NE(verifyRun(*context, replay::format(r), *o.courseBytes).find("path hash"),
            std::string::npos);
  r = good;
  r.outcome.rest.x += 0.001f;
  EXPECT_NE(verifyRun(*context, replay::format(r), *o.courseBytes).find("resting place"),
            std::string::npos);
  r = good;
  r.outcome.putts = 1;
  EXPECT_NE(verifyRun(*context, replay::format(r), *o.courseBytes).find("putt count"),
            std::string::npos);
  // Another course (one tile longer) is refused before anything is played.
  EXPECT_NE(verifyRun(*context, text, fixtures::lane(6)).find("the course's bytes changed"),
            std::string::npos);
  // A truncated file.
  EXPECT_NE(verifyRun(*context, text.substr(0, text.size() / 2), *o.courseBytes).find("truncated"),
            std::string::npos);
  // An undo slipped in before the second putt: the first putt is taken back, and the play is
  // not the recorded one.
  r = good;
  r.putts[1].items = {{replay::Item::Undo, r.putts[1].frame - 10}};
  EXPECT_NE(verifyRun(*context, replay::format(r), *o.courseBytes), "");
  // Another seed than the engine's is refused, not played.
  r = good;
  r.seed = 2;
  EXPECT_NE(verifyRun(*context, replay::format(r), *o.courseBytes).find("seed"), std::string::npos);
}

TEST_F(ReplayPlay, TheGhostFollowsTheRecordedPathFrameByFrame) {
  SimOptions o;
  o.course = 5;
  o.courseBytes = fixtures::lane(5);
  o.putts = {{0, 20}, {3, 25}};
  // The play, with the ball's position in every frame kept.
  host::Engine& e = context->forRun();
  e.module<ReplayRecorder>().setKeepPositions(true);
  const SimResult r = runSim(e, o);
  ASSERT_EQ(r.error, "");
  const std::vector<host::Vec3> played = e.module<ReplayRecorder>().positions();
  const std::int64_t first = e.module<ReplayRecorder>().firstFrame();
  ASSERT_GT(played.size(), 300u);
  const replay::Replay best = replay::record(o, r, *o.courseBytes, 1);

  // The ghost's path, worked out from the replay alone, is the play's, frame for frame.
  const auto path = ghostPath(*context, best, o.courseBytes);
  ASSERT_TRUE(path);
  EXPECT_EQ(path->firstFrame, first);
  ASSERT_EQ(path->positions.size(), played.size());
  for (size_t i = 0; i < played.size(); ++i)
    ASSERT_TRUE(sameBits(path->positions[i], played[i])) << "frame " << first + i;

  // Raced in the game: the ghost stands where the recorded ball stood in every frame, and it
  // touches nothing: the ball played alongside takes the recorded path exactly.
  host::Engine& g = context->forRun();
  std::string error;
  ReplayDriver* driver = startReplay(g, best, o.courseBytes, error);
  ASSERT_TRUE(driver) << error;
  ReplayRecorder& rec = g.module<ReplayRecorder>();
  GhostBall* ghost = nullptr;
  int compared = 0;
  while (!rec.finished() && rec.frame() < best.outcome.frames) {
    g.frame();
    CGame* game = CGame::Instance();
    ASSERT_TRUE(game);
    if (!ghost && game->ball()) {
      ghost = makeGhostBall(*game->ball(), *path);
      EXPECT_FALSE(ghost->gameObject().getComponent<host::Collider>());
      EXPECT_FALSE(ghost->gameObject().getComponent<host::Rigidbody>());
      continue;
    }
    if (!ghost) continue;
    const host::Vec3 at = ghost->transform().position();
    ASSERT_TRUE(sameBits(at, played[static_cast<size_t>(rec.frame() - first)]))
        << "frame " << rec.frame();
    ASSERT_TRUE(sameBits(at, game->ball()->getPosition())) << "frame " << rec.frame();
    ++compared;
  }
  EXPECT_GT(compared, 300);
  EXPECT_EQ(driver->error, "");
  EXPECT_EQ(rec.path(), best.outcome.path);
  // Before its first frame the ghost waits at the start, after its last it stays where it ended.
  EXPECT_TRUE(sameBits(path->at(first - 5), played.front()));
  EXPECT_TRUE(sameBits(path->at(first + 100000), played.back()));
}

// A stage cleared with a data folder: its play is kept, the results offer to watch it, and
// watching plays the kept replay in the game as recorded, without keeping it again.
TEST(ReplayWatch, TheResultsPlayTheBestKeptPlay) {
  namespace fs = std::filesystem;
  host::log::setLevel(host::LogLevel::Warn);
  const fs::path dir = fs::temp_directory_path() / ("skyputt-watch-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  host::EngineConfig c;
  c.resourcesDir = SKYPUTT_RESOURCES;
  c.dataDir = dir;
  SimContext context(c, [](host::Engine& e) { boot(e); });
  SimOptions o;
  o.course = 1;
  o.courseBytes = fixtures::lane(3);
  o.putts = {{0, 45}};
  host::Engine& e = context.forRun();
  const SimResult r = runSim(e, o);
  ASSERT_EQ(r.error, "");
  ASSERT_TRUE(r.holed);
  const auto best = bestReplay(dir, o.course);
  ASSERT_TRUE(best);
  const auto kept = replay::format(*best);
  ASSERT_TRUE(fs::exists(lastReplayFile(dir, o.course)));

  // What the player has before watching: the watch pays nothing out and uses nothing up.
  prof::setItemUndo(2);
  const int gauge = prof::stageRewardGauge(), gold = prof::gold(), undos = prof::itemUndo();
  // The results popup of the cleared stage shows the button, and it starts the watch.
  auto* popup = dynamic_cast<GameOverPopup*>(UIManager::Instance()->find(Def::POPUP_GAMEOVER));
  ASSERT_TRUE(popup);
  ASSERT_TRUE(popup->_btnWatchBest);
  const auto writtenAt = fs::last_write_time(lastReplayFile(dir, o.course));
  for (int i = 0; i < 120 && !popup->_btnWatchBest->isActiveAndEnabled(); ++i) e.frame();
  ASSERT_TRUE(popup->_btnWatchBest->isActiveAndEnabled());
  popup->_btnWatchBest->press();
  ReplayRecorder& rec = e.module<ReplayRecorder>();
  std::optional<replay::Replay> watched;
  rec.onFinished = [&](const replay::Replay& got) { watched = got; };
  for (int i = 0; i < 60 * 30 && !watched; ++i) e.frame();
  ASSERT_TRUE(watched) << "the watched play did not reach its results";
  // Played after another course in the same engine, it plays exactly as it was kept from a
  // fresh one: every putt and item at its frame, the same path and outcome.
  replay::Replay played = *watched;
  played.seed = best->seed;
  EXPECT_EQ(replay::difference(*best, played), "");
  EXPECT_EQ(e.module<ReplayWatch>().driver ? e.module<ReplayWatch>().driver->error : "no driver",
            "");
  // Watching keeps nothing: the kept files are as they were.
  EXPECT_EQ(fs::last_write_time(lastReplayFile(dir, o.course)), writtenAt);
  EXPECT_EQ(*host::readWholeFile(bestReplayFile(dir, o.course)), kept);
  // Leaving the watched play (to play the stage again), the profile is as it was before it
  // (its results counted the clear once more while it was on screen).
  e.scenes().load(Def::SCENE_GAME);
  for (int i = 0; i < 3; ++i) e.frame();
  EXPECT_EQ(prof::stageRewardGauge(), gauge);
  EXPECT_EQ(prof::gold(), gold);
  EXPECT_EQ(prof::itemUndo(), undos);
  fs::remove_all(dir);
}

// A stage failed, continued on its results and then cleared is kept as one play, from the first
// putt to the clear, with the continue in the frame it was bought; an undo after the continue
// (of a putt made before it) is kept and plays again too.
TEST(ReplayContinue, AStageClearedAfterAContinueIsKeptWhole) {
  namespace fs = std::filesystem;
  using replay::Item;
  host::log::setLevel(host::LogLevel::Warn);
  const fs::path dir =
      fs::temp_directory_path() / ("skyputt-continue-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  host::EngineConfig c;
  c.resourcesDir = SKYPUTT_RESOURCES;
  c.dataDir = dir;
  // The game goes before its folder does (it writes its settings as it closes).
  auto game = std::make_unique<SimContext>(c, [](host::Engine& e) { boot(e); });
  SimContext& context = *game;
  const auto course = fixtures::lane(3);
  // Putts away from the hole, until the stage's putts are used up and its results offer the
  // continue; the ball ends back at the start.
  const SimPutt away{0, 6};
  SimOptions failing;
  failing.course = 5;
  failing.courseBytes = course;
  failing.putts.assign(40, away);
  const SimResult failed = context.run(failing);
  ASSERT_EQ(failed.error, "");
  ASSERT_EQ(failed.state, "GAMEOVER");
  const int limit = failed.puttCount;
  ASSERT_GE(limit, 1);
  ASSERT_LT(limit, 40);
  EXPECT_FALSE(bestReplay(dir, 5));  // a failed play is kept as the last one only
  ASSERT_TRUE(fs::exists(lastReplayFile(dir, 5)));

  struct Case {
    std::string name;
    std::vector<Item> after;  // used after the continue, before the holing putt
    int putts;                // as the results count them
  };
  const Case cases[] = {{"continue, then the hole in one", {}, limit + 1},
                        {"continue, undo, then the hole in one", {Item::Undo}, limit}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // From the same empty data folder, so the putts before the continue play as they did.
    fs::remove_all(dir);
    SimOptions o = failing;
    o.putts.assign(static_cast<size_t>(limit), away);
    SimPutt holing{0, 45, {Item::Continue}};
    holing.items.insert(holing.items.end(), k.after.begin(), k.after.end());
    o.putts.push_back(holing);
    SimResult r;
    const std::string text = recordRun(context, o, &r);
    ASSERT_TRUE(r.holed) << text;
    EXPECT_EQ(r.state, "GOAL");
    EXPECT_EQ(r.puttCount, k.putts);
    // The whole play, every putt before the continue too.
    const auto parsed = replay::parse(text);
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->putts.size(), static_cast<size_t>(limit) + 1);
    const auto& items = parsed->putts.back().items;
    ASSERT_EQ(items.size(), 1 + k.after.size()) << text;
    EXPECT_EQ(items.front().item, Item::Continue);
    EXPECT_GT(items.front().frame, parsed->putts[limit - 1].frame);
    EXPECT_EQ(parsed->outcome.putts, k.putts);
    // Kept as the stage's last and best play, as it was played (the putts as the game aimed
    // them: the game's yaw is its own reading of the drag).
    const auto best = bestReplay(dir, 5);
    ASSERT_TRUE(best);
    EXPECT_EQ(replay::difference(*parsed, *best), "");
    EXPECT_EQ(*host::readWholeFile(lastReplayFile(dir, 5)), replay::format(*best));
    EXPECT_EQ(verifyRun(context, replay::format(*best), course), "");
    EXPECT_EQ(verifyRun(context, text, course), "") << text;
    // Without the continue the replay does not play: the stage ends at its putt limit.
    replay::Replay cut = *parsed;
    cut.putts.back().items.erase(cut.putts.back().items.begin());
    EXPECT_NE(verifyRun(context, replay::format(cut), course), "");
  }
  game.reset();
  fs::remove_all(dir);
}

// Scores checked off the caller's thread: a real play is proven, forged ones are refused, a full
// queue refuses at once, and a check never runs past its budgets.
TEST(ReplayVerifierTest, ProvesRealPlaysAndRefusesForgedOnes) {
  host::log::setLevel(host::LogLevel::Warn);
  // A real play of the shipped stage 1.
  host::EngineConfig c;
  c.resourcesDir = SKYPUTT_RESOURCES;
  std::string real;
  {
    SimContext context(c, [](host::Engine& e) { boot(e); });
    SimOptions o;
    o.course = 1;
    o.putts = {{0, 60}};
    const SimResult r = context.run(o);
    ASSERT_EQ(r.error, "");
    ASSERT_TRUE(r.holed);
    const auto course = replay::courseFile(context.forRun(), "stage", 1);
    ASSERT_TRUE(course);
    real = replay::format(replay::record(o, r, *course, 1));
  }
  const replay::Replay good = *replay::parse(real);
  auto forged = [&](auto change) {
    replay::Replay r = good;
    change(r);
    return replay::format(r);
  };
  struct Case {
    std::string name, text, error;  // error: empty when proven
  };
  const std::vector<Case> cases = {
      {"the real play", real, ""},
      {"fewer putts claimed", forged([](replay::Replay& r) { r.outcome.putts = 0; }),
       "does not play as recorded"},
      {"fewer frames claimed", forged([](replay::Replay& r) { r.outcome.frames -= 20; }),
       "does not play as recorded"},
      {"a stronger putt than the putter gives",
       forged([](replay::Replay& r) { r.putts[0].force.z = 900; }), "not one the putter gives"},
      {"a path that is not the ball's", forged([](replay::Replay& r) { r.outcome.path ^= 1; }),
       "path hash"},
      {"another course's bytes", forged([](replay::Replay& r) { r.courseHash ^= 1; }),
       "the course's bytes changed"},
      {"not a replay", "hello\n", "line 1"},
      {"longer than the frame budget", forged([](replay::Replay& r) {
         r.putts[0].frame = 100000;
         r.outcome.frames = 200000;
       }),
       "longer than the check's budget"},
  };
  ReplayVerifier::Options options;
  options.threads = 2;
  options.queueLimit = cases.size();
  options.frameBudget = 60 * 60 * 5;
  options.resources = SKYPUTT_RESOURCES;
  options.boot = [](host::Engine& e) { boot(e); };
  ReplayVerifier verifier(options);
  std::mutex mutex;
  std::map<std::uint64_t, ReplayVerifier::Result> results;
  std::promise<void> all;
  auto done = [&](const ReplayVerifier::Result& r) {
    std::lock_guard lock(mutex);
    results[r.id] = r;
    if (results.size() == cases.size()) all.set_value();
  };
  // Stopped, the queue fills to its limit and then refuses at once.
  for (std::uint64_t i = 0; i < cases.size(); ++i)
    ASSERT_TRUE(verifier.submit(i, cases[i].text, done)) << cases[i].name;
  EXPECT_EQ(verifier.queued(), cases.size());
  EXPECT_FALSE(verifier.submit(99, real, done));
  verifier.start();
  ASSERT_EQ(all.get_future().wait_for(std::chrono::seconds(120)), std::future_status::ready);
  for (std::uint64_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const ReplayVerifier::Result& r = results.at(i);
    EXPECT_EQ(r.ok, cases[i].error.empty()) << r.error;
    if (!cases[i].error.empty()) {
      EXPECT_NE(r.error.find(cases[i].error), std::string::npos) << r.error;
    }
  }
  EXPECT_EQ(results.at(0).replay.outcome.putts, 1);

  // A check that would run past its time budget stops there, refused.
  options.timeBudget = std::chrono::milliseconds(0);
  options.threads = 1;
  ReplayVerifier hasty(options);
  hasty.start();
  std::promise<ReplayVerifier::Result> late;
  ASSERT_TRUE(hasty.submit(1, real, [&](const ReplayVerifier::Result& r) { late.set_value(r); }));
  auto f = late.get_future();
  ASSERT_EQ(f.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  const ReplayVerifier::Result r = f.get();
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("time budget"), std::string::npos) << r.error;
}

}  // namespace
