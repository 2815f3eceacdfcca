// The replay file: exact round trips and strict refusals, each naming its fault.
#include "play/replay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "app/boot.h"
#include "fixture_courses.h"
#include "host/log.h"
#include "play/sim.h"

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
  r.putts.push_back(
      {-12.345678f, 47.25f, 96, {0.1f, -0.0f, 3.3333333f}, replay::kPowerUp | replay::kSizeDown});
  r.putts.push_back({0.0f, 100.0f, 400, {1e-30f, 2.0f, -7.5f}, 0});
  r.putts.push_back({179.99f, 6.0f, 901, {0, 0, 0}, replay::kUndo});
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
    big.putts.push_back({-123.45678f,
                         99.123f,
                         100000 + i * 1000,
                         {-12.345678f, 0.1234567f, -98.76543f},
                         replay::kPowerUp | replay::kSizeDown});
  EXPECT_LT(replay::format(big).size(), 2048u);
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
      {replaced("skyputt-replay 1", "skyputt-replay 2"),
       "line 1: replay format version 2 is not supported"},
      {replaced("skyputt-replay 1", "skyputt-replay 01"),
       "line 1: version '01' is not a whole number"},
      {replaced("skyputt-replay", "skyputt-replai"), "line 1: expected 'skyputt-replay'"},
      {replaced("rules 1", "rules 1 2"), "line 2: 'rules' takes 1 field(s), found 2"},
      {replaced("mode stage", "mode golf"), "line 3: mode 'golf' is not stage, bonus or race"},
      {replaced("course 17", "course 601"), "line 4: course '601' is not a whole number in 1..600"},
      {replaced("0123456789abcdef", "0123456789ABCDEF"), "line 5: course hash needs 16 lowercase"},
      {replaced("0123456789abcdef", "0123456789abcde"), "line 5: course hash needs 16 lowercase"},
      {replaced("seed 18446744073709551615", "seed 18446744073709551616"),
       "line 6: seed '18446744073709551616'"},
      {replaced("clock ", "clock inf"), "line 7: clock 'inf"},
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
      {replaced("items=undo", "items=mulligan"), "line 11: unknown item 'mulligan'"},
      {replaced("items=power-up,size-down", "items=power-up,power-up"),
       "line 9: item 'power-up' named twice"},
      {replaced("state=GOAL", "state=goal"), "line 12: state 'goal' is not a state name"},
      {replaced("stars=2", "stars=4"), "line 12: stars '4' is not a whole number in 0..3"},
      {replaced("holed=1", "holed=yes"), "line 12: holed must be 0 or 1"},
      {replaced("frames=1500", "frames=900"), "line 12: frames end before the last putt"},
      {replaced("path=fedcba9876543210", "path=fedcba987654321g"), "line 12: path hash needs 16"},
      {good + "\n", "line 13: text after 'end'"},
      {replaced("end\n", "end \n"), "line 13: 'end' takes 0 field(s), found 1"},
      {replaced("\n", "\r\n"), "line 1: version '1\r' is not a whole number"},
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
  if (!replay::sameCourse(*want, course, &error)) return error;
  auto options = replay::simOptions(*want, &error);
  if (!options) return error;
  options->courseBytes = course;
  const SimResult r = context.run(*options);
  if (!r.error.empty()) return "run: " + r.error;
  return replay::difference(*want, replay::record(*options, r, course, want->seed));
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
  struct Case {
    std::string name;
    std::vector<SimPutt> putts;
    std::vector<std::uint8_t> course;
    int stage;
    bool powerUp, sizeDown;
    std::string items;  // as the first putt line writes them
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
      {"power-up", {{0, 20}, {0, 20}}, fixtures::lane(5), 5, true, false, "items=power-up"},
      {"size-down", {{2, 45}}, fixtures::lane(3), 1, false, true, "items=size-down"},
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
    if (c.name == "power-up" || c.name == "size-down") {
      // The item changes the play: without it the replay does not verify.
      auto changed = replay::parse(text);
      ASSERT_TRUE(changed);
      changed->putts[0].items = 0;
      EXPECT_NE(verifyRun(*context, replay::format(*changed), c.course), "");
    }
  }
}

TEST_F(ReplayPlay, TamperedReplaysAreRefused) {
  SimOptions o;
  o.course = 5;
  o.courseBytes = fixtures::lane(5);
  o.putts = {{0, 20}, {0, 25}};
  const std::string text = recordRun(*context, o);
  ASSERT_EQ(verifyRun(*context, text, *o.courseBytes), "");
  const replay::Replay good = *replay::parse(text);

  // One putt's strength or aim one float step away: the play is not the recorded one.
  replay::Replay r = good;
  r.putts[1].power = std::nextafter(r.putts[1].power, 100.0f) + 1.0f;
  EXPECT_NE(verifyRun(*context, replay::format(r), *o.courseBytes).find("putt 2's force"),
            std::string::npos);
  r = good;
  r.putts[0].yaw = 1.5f;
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
  // Another course (one tile longer) is refused before anything is played.
  EXPECT_NE(verifyRun(*context, text, fixtures::lane(6)).find("the course's bytes changed"),
            std::string::npos);
  // A truncated file.
  EXPECT_NE(verifyRun(*context, text.substr(0, text.size() / 2), *o.courseBytes).find("truncated"),
            std::string::npos);
  // An undo cannot be played headless: refused, not played differently.
  r = good;
  r.putts[1].items = replay::kUndo;
  EXPECT_NE(verifyRun(*context, replay::format(r), *o.courseBytes).find("headless play cannot"),
            std::string::npos);
}

}  // namespace
