// Whole games on small fixture courses through the real scene, physics and touches: a putt made
// the way a player makes it, the putt limit, returns after falling off, undo.
#include "play/sim.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <thread>

#include "app/boot.h"
#include "booted_game.h"
#include "core/game_manager.h"
#include "course/course_format.h"
#include "course/xml_score.h"
#include "fixture_courses.h"
#include "host/engine.h"
#include "host/log.h"
#include "match/computer.h"
#include "physics/cball.h"
#include "play/cgame.h"
#include "profile/player_info.h"

namespace {

using namespace skyputt;
namespace fs = std::filesystem;
using coursefile::PieceRecord;
using host::Vec3;

using fixtures::lane;

class SimTest : public fixtures::BootedGameTest {
 protected:
  void SetUp() override { restart(); }
  void restart() { bootGame("skyputt-sim"); }
  SimResult play(std::vector<SimPutt> putts, std::vector<std::uint8_t> course, int stage = 5) {
    SimOptions o;
    o.course = stage;
    o.courseBytes = std::move(course);
    o.putts = std::move(putts);
    return runSim(*engine, o);
  }
};

// A square of floor tiles, `n` by `n`, with the hole on the far edge's middle.
std::vector<std::uint8_t> square(int n) {
  std::vector<PieceRecord> pieces;
  for (int x = 0; x < n; ++x)
    for (int z = 0; z < n; ++z) {
      PieceRecord p;
      p.kind = BlockType::Tile;
      p.position = Vec3(3.0f * (x - n / 2), 0, 3.0f * z);
      pieces.push_back(p);
    }
  PieceRecord hole;
  hole.kind = BlockType::Hole;
  hole.position = Vec3(0, 0, 3.0f * n);
  pieces.push_back(hole);
  return coursefile::writeContainer(
      coursefile::formatCourseText("BASIC", Vec3(0, 0.5f, 0), pieces));
}

TEST_F(SimTest, StraightPuttHolesOutAndPaysTheClear) {
  XmlScore::Instance()->_arrScore.assign(1, PuttingScore(4, 3, 2));
  SimResult r = play({{0, 45}}, lane(3), 1);
  ASSERT_EQ(r.error, "");
  EXPECT_TRUE(r.holed);
  EXPECT_EQ(r.puttCount, 1);
  EXPECT_EQ(r.state, "GOAL");
  EXPECT_EQ(r.stars, 3);
  CGame* g = CGame::Instance();
  ASSERT_NE(g, nullptr);
  EXPECT_TRUE(g->resultsShown);
  PlayerInfo* p = PlayerInfo::Instance();
  EXPECT_EQ(p->clearLevel(), 2);
  EXPECT_EQ(p->clearGrade(0), 3);
  EXPECT_EQ(p->oneShotCount(), 1);  // a hole in one
  EXPECT_NE(engine->store().getString("gamestate"), "");
}

TEST_F(SimTest, ShortPuttComesToRestOnTheLineAndIsReadyAgain) {
  SimResult r = play({{0, 16}}, lane(3));
  ASSERT_EQ(r.error, "");
  ASSERT_EQ(r.putts.size(), 1u);
  EXPECT_EQ(r.putts[0].state, "READY");
  EXPECT_FALSE(r.holed);
  const Vec3 rest = r.putts[0].position;
  EXPECT_NEAR(rest.x, 0, 0.05f);  // straight at the hole
  EXPECT_GT(rest.z, 1.0f);
  EXPECT_LT(rest.z, 7.0f);
  EXPECT_EQ(CGame::Instance()->_puttingCount, 1);
  EXPECT_EQ(CGame::Instance()->_undoStack.size(), 1u);
}

TEST_F(SimTest, YawTurnsThePuttClockwiseSeenFromAbove) {
  struct Case {
    float yaw;
    float sx, sz;  // expected signs of the rest position's x and z (0: near zero)
  } cases[] = {{0, 0, 1}, {90, 1, 0}, {-90, -1, 0}, {45, 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.yaw);
    restart();
    SimResult r = play({{c.yaw, 16}}, square(5));
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(r.putts.size(), 1u);
    const Vec3 p = r.putts[0].position;
    auto sign = [](float v) { return std::fabs(v) < 0.3f ? 0.f : (v > 0 ? 1.f : -1.f); };
    EXPECT_EQ(sign(p.x), c.sx) << p.x;
    EXPECT_EQ(sign(p.z), c.sz) << p.z;
  }
}

TEST_F(SimTest, SameInputsGiveTheSameRoll) {
  SimResult a = play({{10, 20}, {-5, 15}}, square(4));
  restart();
  SimResult b = play({{10, 20}, {-5, 15}}, square(4));
  ASSERT_EQ(a.putts.size(), b.putts.size());
  for (size_t i = 0; i < a.putts.size(); ++i) {
    EXPECT_EQ(a.putts[i].position.x, b.putts[i].position.x);
    EXPECT_EQ(a.putts[i].position.z, b.putts[i].position.z);
    EXPECT_EQ(a.putts[i].frames, b.putts[i].frames);
  }
}

TEST_F(SimTest, LastPuttUsedEndsTheGameASecondAfterTheBallRests) {
  XmlScore* table = XmlScore::Instance();
  table->_arrScore.assign(5, PuttingScore(2, 1, 1));
  SimResult r = play({{0, 7}, {0, 7}, {0, 7}}, lane(4));
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(r.putts.size(), 2u) << "no third putt past the limit";
  EXPECT_EQ(r.state, "GAMEOVER");
  EXPECT_FALSE(r.holed);
  CGame* g = CGame::Instance();
  EXPECT_TRUE(g->resultsShown);
  EXPECT_TRUE(g->_stageLastPutting);
  EXPECT_EQ(PlayerInfo::Instance()->clearLevel(), 1);  // nothing paid
}

TEST_F(SimTest, FallingOffReturnsAboveTheLastPuttStartAndKeepsTheCount) {
  // Sideways off a one-tile-wide lane: the ball drops below the course and comes back.
  SimResult r = play({{0, 8}, {90, 40}}, lane(4));
  ASSERT_EQ(r.error, "");
  ASSERT_EQ(r.putts.size(), 2u);
  CGame* g = CGame::Instance();
  EXPECT_EQ(g->_puttingCount, 2);
  EXPECT_EQ(r.putts[1].state, "READY");
  const Vec3 second = g->_undoStack.back();
  const Vec3 now = g->ball()->getPosition();
  EXPECT_NEAR(now.x, second.x, 0.05f);
  EXPECT_NEAR(now.z, second.z, 0.05f);
}

TEST_F(SimTest, UndoPutsTheBallBackAndRefundsTheCount) {
  SimResult r = play({{0, 8}, {0, 8}}, lane(5));
  ASSERT_EQ(r.error, "");
  CGame* g = CGame::Instance();
  ASSERT_EQ(g->_puttingCount, 2);
  const Vec3 secondStart = g->_undoStack.back();
  const int stock = PlayerInfo::Instance()->itemUndo();
  g->undo();
  EXPECT_EQ(g->_puttingCount, 1);
  EXPECT_EQ(PlayerInfo::Instance()->itemUndo(), stock - 1);
  EXPECT_EQ(g->gameState, CGame::GameStateType::READY);
  const Vec3 p = g->ball()->getPosition();
  EXPECT_NEAR(p.z, secondStart.z, 1e-3f);
  EXPECT_NEAR(p.y, secondStart.y + 0.1f, 1e-3f);
}

// Whole games on engines running side by side on threads play exactly as one game alone does:
// no manager, table or controller is shared between the engines.
TEST_F(SimTest, GamesOnThreadsPlayAsAGameAlone) {
  struct Case {
    std::vector<SimPutt> putts;
    int cells;
  };
  const std::vector<Case> cases = {{{{0, 45}}, 3},
                                   {{{10, 20}, {-5, 15}}, 4},
                                   {{{0, 8}, {90, 40}}, 4},
                                   {{{-20, 30}, {5, 25}}, 5}};
  std::vector<SimResult> alone;
  for (const Case& c : cases) {
    restart();
    alone.push_back(play(c.putts, lane(c.cells)));
    ASSERT_EQ(alone.back().error, "");
  }
  engine.reset();

  std::vector<SimResult> side(cases.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < cases.size(); ++i)
    threads.emplace_back([&, i] {
      const fs::path d = dir / ("thread-" + std::to_string(i));
      fs::create_directories(d);
      host::EngineConfig cfg;
      cfg.dataDir = d;
      cfg.resourcesDir = SKYPUTT_RESOURCES;
      host::Engine e(cfg);
      boot(e);
      SimOptions o;
      o.course = 5;
      o.courseBytes = lane(cases[i].cells);
      o.putts = cases[i].putts;
      side[i] = runSim(e, o);
    });
  for (auto& t : threads) t.join();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(side[i].error, "");
    EXPECT_EQ(side[i].holed, alone[i].holed);
    EXPECT_EQ(side[i].state, alone[i].state);
    EXPECT_EQ(side[i].frames, alone[i].frames);
    ASSERT_EQ(side[i].putts.size(), alone[i].putts.size());
    for (std::size_t k = 0; k < alone[i].putts.size(); ++k) {
      EXPECT_EQ(side[i].putts[k].position, alone[i].putts[k].position);
      EXPECT_EQ(side[i].putts[k].frames, alone[i].putts[k].frames);
    }
  }
}

// One engine reused run after run plays every putt exactly as a freshly booted engine does:
// the same resting places to the bit, the same frame counts, states, stars and gold, whatever
// ran on it before.
TEST_F(SimTest, ARestartedEnginePlaysAsAFreshOne) {
  struct Case {
    std::string mode;
    std::vector<SimPutt> putts;
    std::vector<std::uint8_t> course;
    int stage;
  };
  const std::vector<Case> cases = {
      {"stage", {{0, 45}}, lane(3), 1},
      {"stage", {{10, 20}, {-5, 15}}, square(4), 5},
      {"stage", {{0, 8}, {90, 40}}, lane(4), 5},
      {"bonus", {{3, 60}}, lane(5), 2},
      {"stage", {{-30, 25}, {12, 30}, {0, 20}}, square(5), 7},
      {"race", {{0, 30}, {5, 20}}, lane(4), 1},
  };
  auto options = [](const Case& c) {
    SimOptions o;
    o.mode = c.mode;
    o.course = c.stage;
    o.courseBytes = c.course;
    o.putts = c.putts;
    return o;
  };
  std::vector<SimResult> fresh;
  for (const Case& c : cases) {
    restart();
    fresh.push_back(c.mode == "race" ? runRaceSim(*engine, options(c))
                                     : runSim(*engine, options(c)));
    ASSERT_EQ(fresh.back().error, "") << c.mode;
  }
  // What a fresh engine shows the player besides the course: the flags to pick from.
  const std::vector<std::string> freshFlags = GameManager::Instance()->_countryNames;
  ASSERT_FALSE(freshFlags.empty());
  engine.reset();

  host::EngineConfig cfg;
  cfg.resourcesDir = SKYPUTT_RESOURCES;
  SimContext context(cfg, [](host::Engine& e) { boot(e); });
  // Twice through the table, the second time backwards, so that every case follows another.
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < cases.size(); ++i) order.push_back(i);
  for (std::size_t i = cases.size(); i-- > 0;) order.push_back(i);
  for (std::size_t i : order) {
    SCOPED_TRACE(i);
    const SimOptions o = options(cases[i]);
    const SimResult r = cases[i].mode == "race" ? context.runRace(o) : context.run(o);
    const SimResult& f = fresh[i];
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.state, f.state);
    EXPECT_EQ(r.frames, f.frames);
    EXPECT_EQ(r.holed, f.holed);
    EXPECT_EQ(r.puttCount, f.puttCount);
    EXPECT_EQ(r.stars, f.stars);
    EXPECT_EQ(r.gold, f.gold);
    EXPECT_EQ(r.start, f.start);
    ASSERT_EQ(r.putts.size(), f.putts.size());
    for (std::size_t k = 0; k < f.putts.size(); ++k) {
      EXPECT_EQ(r.putts[k].position, f.putts[k].position) << k;
      EXPECT_EQ(r.putts[k].frames, f.putts[k].frames) << k;
      EXPECT_EQ(r.putts[k].shotForce, f.putts[k].shotForce) << k;
      EXPECT_EQ(r.putts[k].state, f.putts[k].state) << k;
    }
    const GameManager* gm = GameManager::Instance();
    EXPECT_EQ(gm->_countryNames, freshFlags);
    ASSERT_EQ(gm->_sprFlags.size(), freshFlags.size());
    EXPECT_EQ(gm->_sprFlags.front()->name, "flag/" + freshFlags.front());
  }
  EXPECT_EQ(context.runs(), static_cast<int>(order.size()));
}

// A race started after a bonus game plays the race course it names: the bonus game's course
// number is not carried over to it (a shot-file check that followed bonus solutions raced on the
// wrong courses).
TEST_F(SimTest, ARaceAfterABonusGamePlaysItsOwnCourse) {
  SimOptions race;
  race.mode = "race";
  race.course = 1;
  race.courseBytes = lane(4);
  race.putts = {{0, 30}};
  const SimResult first = runRaceSim(*engine, race);
  ASSERT_EQ(first.error, "");
  for (const char* mode : {"bonus", "stage"}) {
    SCOPED_TRACE(mode);
    restart();
    SimOptions other;
    other.mode = mode;
    other.course = 3;
    other.courseBytes = lane(6);
    other.putts = {{0, 40}};
    ASSERT_EQ(runSim(*engine, other).error, "");
    restart();
    const SimResult again = runRaceSim(*engine, race);
    ASSERT_EQ(again.error, "");
    EXPECT_EQ(again.hole, first.hole);
    EXPECT_EQ(again.start, first.start);
    EXPECT_EQ(again.frames, first.frames);
  }
}

// The computer opponent's shots: a shot file plays as its shots played when replayed by hand,
// and the opponent counts as holed out 2 s after its last shot, wherever its ball is.
TEST_F(SimTest, ShotsReplayedByTheComputerPlayAsTheirRunAndFinishTwoSecondsAfter) {
  const auto course = lane(1);
  const ShotReplay idle = replayShots(*engine, 1, {}, course);
  ASSERT_EQ(idle.error, "");
  EXPECT_FALSE(idle.holed);
  EXPECT_NEAR(idle.rest.x, 1.3f, 0.01f) << "the opponent starts beside the player";
  EXPECT_NEAR(idle.rest.y, 0.325f, 0.01f) << "at rest on the floor";
  struct Case {
    float power;  // share of the full putt force
    bool holed;
  } cases[] = {{0.1f, false}, {0.3f, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.power);
    Vec3 dir = Vec3(0, 0, 3) - idle.rest;
    dir.y = 0;
    Computer::Shoot shot;
    shot.time = 1.5f;
    shot.position = idle.rest;
    shot.velocity = glm::normalize(dir) * 500.0f * c.power;
    restart();
    const ShotReplay run = replayShots(*engine, 1, {shot}, course);
    ASSERT_EQ(run.error, "");
    EXPECT_EQ(run.holed, c.holed);
    EXPECT_GE(run.restFrame, 90) << "the shot waits its 1.5 s";

    restart();
    engine->resources().addMemory(Computer::resourcePath(1, 2),
                                  coursefile::writeContainer(Computer::formatShots({shot})));
    const RaceReplayResult race = replayRace(*engine, 1, 2, course);
    ASSERT_EQ(race.error, "");
    EXPECT_FALSE(race.notFile);
    EXPECT_EQ(race.shots, 1);
    EXPECT_EQ(race.enemyPutts, 1);
    EXPECT_EQ(race.holed, c.holed);
    if (c.holed)
      EXPECT_NEAR(race.seconds, run.restFrame / 60.0, 0.05) << "drops when the run's ball did";
    else
      EXPECT_NEAR(race.seconds, 1.5 + 2, 0.05) << "finished 2 s after the shot, short of the hole";
  }
  // No file for a difficulty (none is shipped as a fourth): the opponent never plays.
  restart();
  const RaceReplayResult none = replayRace(*engine, 1, 3, course);
  EXPECT_TRUE(none.notFile);
  EXPECT_FALSE(none.holed);
}

}  // namespace

// Frames that leave the display work out while the ball rolls play every putt as the whole
// game's frames do: the same resting places to the bit, the same frame counts, states, stars
// and gold. Shipped courses with moving pieces, ice, bunkers, speed strips and jumps, misses
// among the putts, the bonus, a race against the computer and a race as the computer's ball.
TEST_F(SimTest, FramesWithoutDisplayWorkPlayAsTheWholeGame) {
  struct Case {
    const char* name;
    std::string mode;
    int course;
    std::vector<SimPutt> putts;
    int aimFrames = 0;
  };
  const std::vector<Case> cases = {
      {"moving pieces", "stage", 240, {{-150, 78}, {-76.46f, 94}}},
      {"moving pieces, aiming a while", "stage", 240, {{-140, 70}, {-70, 90}, {0, 60}}, 45},
      {"ice", "stage", 134, {{80, 94}, {-68.52f, 92}}},
      {"bunker", "stage", 50, {{15, 54}, {-74.57f, 32}}},
      {"bunker, a miss first", "stage", 50, {{40, 30}, {0, 70}, {-20, 40}}},
      {"bunker and speed strip", "stage", 70, {{-30, 54}, {60.5f, 34}}},
      {"jumps", "stage", 170, {{-10, 62}, {-75, 96}, {48.95f, 28}}},
      {"bonus", "bonus", 3, {{0, 60}}},
      {"race against the computer", "race", 4, {{-10.62f, 100}, {35, 100}, {57.89f, 34}}},
      {"race as the computer's ball", "computer", 3, {{65, 98}, {-35.46f, 90}}, 20},
  };
  host::EngineConfig cfg;
  cfg.resourcesDir = SKYPUTT_RESOURCES;
  engine.reset();
  SimContext context(cfg, [](host::Engine& e) { boot(e); });
  auto play = [&](const Case& c, bool full) {
    SimOptions o;
    o.mode = c.mode == "computer" ? "race" : c.mode;
    o.course = c.course;
    o.putts = c.putts;
    o.aimFrames = c.aimFrames;
    o.fullFrames = full;
    return c.mode == "computer" ? context.runRace(o) : context.run(o);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SimResult whole = play(c, true);
    const SimResult fast = play(c, false);
    ASSERT_EQ(whole.error, "");
    ASSERT_EQ(fast.error, "");
    EXPECT_EQ(fast.state, whole.state);
    EXPECT_EQ(fast.frames, whole.frames);
    EXPECT_EQ(fast.holed, whole.holed);
    EXPECT_EQ(fast.puttCount, whole.puttCount);
    EXPECT_EQ(fast.stars, whole.stars);
    EXPECT_EQ(fast.gold, whole.gold);
    ASSERT_EQ(fast.putts.size(), whole.putts.size());
    ASSERT_FALSE(whole.putts.empty());
    for (std::size_t k = 0; k < whole.putts.size(); ++k) {
      EXPECT_EQ(fast.putts[k].position, whole.putts[k].position) << k;
      EXPECT_EQ(fast.putts[k].frames, whole.putts[k].frames) << k;
      EXPECT_EQ(fast.putts[k].shotFrame, whole.putts[k].shotFrame) << k;
      EXPECT_EQ(fast.putts[k].shotFrom, whole.putts[k].shotFrom) << k;
      EXPECT_EQ(fast.putts[k].shotForce, whole.putts[k].shotForce) << k;
      EXPECT_EQ(fast.putts[k].state, whole.putts[k].state) << k;
    }
  }
}
