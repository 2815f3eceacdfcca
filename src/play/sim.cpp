#include "play/sim.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/def.h"
#include "core/game_manager.h"
#include "course/course_format.h"
#include "course/map_tools.h"
#include "host/camera.h"
#include "host/engine.h"
#include "host/input.h"
#include "host/physics/physics.h"
#include "host/resources.h"
#include "match/computer.h"
#include "physics/cball.h"
#include "physics/hole_control.h"
#include "platform/server_client_module.h"
#include "play/cgame.h"
#include "play/game_over_popup.h"
#include "play/game_scene.h"
#include "play/profile_access.h"
#include "play/replay.h"
#include "play/replay_recorder.h"
#include "ui/ui_manager.h"
#include "ui/ui_safearea.h"
#include "view/ui_ingame.h"

namespace skyputt {

using host::Vec2;
using host::Vec3;
using S = CGame::GameStateType;

namespace {

// Canvas length of a normalised screen step.
float canvasLength(Vec2 normalised) {
  const Vec2 size = UISafearea::getSizedelta();
  return glm::length(normalised * size);
}

void push(host::Engine& e, host::InputEvent::Type touch, host::InputEvent::Type mouse, Vec2 n) {
  const Vec2 px(n.x * static_cast<float>(e.screen().width()),
                n.y * static_cast<float>(e.screen().height()));
  e.input().push({touch, 0, px, host::Key::Escape});
  e.input().push({mouse, 0, px, host::Key::Escape});
}

bool resting(const CGame& g) {
  return g.gameState == S::READY && g.fModeTime > 0.3f;
}

// Plays a putt from inside a frame, where a replayed shot is played: after the updates, before
// the late updates.
class SimShooter : public host::Component {
 public:
  std::function<void()> fire;
  host::Sequence next() {
    co_await host::nextFrame();
    if (fire) fire();
  }
};

// A position as a shot file gives it back.
Vec3 asWritten(const Vec3& p) {
  return coursefile::parseVector(coursefile::formatVector(p)).value_or(p);
}

bool finished(const CGame& g) {
  return g.resultsShown || g.gameState == S::MULTI_GAMEOVER;
}

}  // namespace

bool aimFinger(const Vec3& firstDirection, const SimPutt& putt, Vec2& down, Vec2& drag) {
  CGame* g = CGame::Instance();
  host::Camera* cam = host::Camera::main();
  if (!g || !g->ball() || !cam) return false;
  const Vec3 ball = g->ball()->getPosition();
  const Vec3 dir = host::eulerToQuat(Vec3(0, putt.yaw, 0)) * firstDirection;
  // The finger sits behind the ball: the putt leaves away from it.
  const Vec3 behind = ball - dir * 2.0f;
  const Vec3 b = cam->worldToViewportPoint(ball);
  const Vec3 p = cam->worldToViewportPoint(behind);
  if (b.z <= 0 || p.z <= 0) return false;
  down = Vec2(b.x, b.y);
  Vec2 step = Vec2(p.x, p.y) - down;
  const float len = canvasLength(step);
  if (len <= 1e-6f) return false;
  // Strength from the drag length: r = (power + 20.5) / 125 sits mid-way inside the step.
  const float power = std::clamp(putt.power, 6.0f, 100.0f);
  const float r = std::min((power + 20.5f) / 125.0f, 0.99f);
  drag = down + step * (r * UIIngame::guideMaxSize() / len);
  return true;
}

SimResult runSim(host::Engine& engine, const SimOptions& o,
                 const std::function<void(const SimPuttResult&)>& onPutt) {
  SimResult out;
  const int type = o.mode == "bonus" ? 2 : o.mode == "race" ? 1 : 0;
  if (o.courseBytes)
    engine.resources().addMemory(courseResourcePath(type, o.course), *o.courseBytes);
  if (std::string err = startGame(engine, o.mode == "race" ? "multi" : o.mode, o.course);
      !err.empty()) {
    out.error = err;
    return out;
  }
  out.clock = engine.time().time;
  ReplayRecorder& recorder = engine.module<ReplayRecorder>();
  std::int64_t frames = 0;
  auto frame = [&] {
    engine.frame();
    ++frames;
  };
  CGame* g = CGame::Instance();
  if (!g) {
    out.error = "the game scene has no controller";
    return out;
  }
  // Let the course settle and the camera arrive behind the ball.
  for (int i = 0; i < 90 && !(resting(*g) && i >= 60); ++i) frame();
  if (!g->ball()) {
    out.error = "no ball: the course did not load";
    return out;
  }
  out.start = g->ball()->getPosition();
  Vec3 first = g->_camAngleObject ? g->_camAngleObject->transform().forward() : Vec3(0, 0, 1);
  if (g->_hole) {
    out.hole = g->_hole->transform().position();
    Vec3 d = out.hole - out.start;
    d.y = 0;
    if (host::sqrLength(d) > 1e-8f) first = glm::normalize(d);
  } else {
    out.error = "the course has no hole";
    return out;
  }
  first.y = 0;
  first = host::normalizeOrZero(first);

  if (o.unlimitedPutts) g->_leftPuttingCount = 0;
  // Items are used inside a frame, after its updates, where the game's buttons act.
  SimShooter* itemUser = nullptr;
  auto useItems = [&](const std::vector<replay::Item>& items) {
    if (items.empty()) return;
    if (!itemUser) itemUser = host::GameObject::create("SimItems")->addComponent<SimShooter>();
    itemUser->fire = [&] {
      for (replay::Item item : items) {
        if (item == replay::Item::Continue) {
          // Bought on the results, as the player does (a headless profile gets the gold).
          auto* popup =
              dynamic_cast<GameOverPopup*>(UIManager::Instance()->find(Def::POPUP_GAMEOVER));
          if (popup && popup->continueShown()) {
            if (prof::gold() < popup->_priceContinue) prof::setGold(popup->_priceContinue);
            popup->gameContinue();
          }
        } else if (item == replay::Item::Undo)
          g->undo();
        else if (item == replay::Item::PowerUp)
          g->powerUp();
        else
          g->ballSizeDown();
      }
    };
    itemUser->startSequence(itemUser->next());
    frame();
    itemUser->fire = nullptr;
    // An undone putt, or a smaller ball settling lower: at rest again before the next putt.
    for (int i = 0; i < o.maxFramesPerPutt && !(resting(*g) && i >= 30) && !finished(*g); ++i)
      frame();
  };
  std::vector<replay::Item> armed;
  if (o.powerUp) armed.push_back(replay::Item::PowerUp);
  if (o.sizeDown) armed.push_back(replay::Item::SizeDown);
  useItems(armed);

  using T = host::InputEvent::Type;
  int n = 0;
  // A putt that cannot be played is an error naming it and the state the game was in; holing
  // out or using up the putt limit before the last one is not.
  auto notPlayed = [&](int k, const std::string& why) {
    out.error = "putt " + std::to_string(k) + " was not played: " + why + " (state " +
                CGame::stateName(g->gameState) + ")";
  };
  for (const SimPutt& putt : o.putts) {
    const int k = n + 1;
    // A putt after a continue bought on a failed stage's results plays on from there.
    const bool continues = finished(*g) && !putt.items.empty() &&
                           putt.items.front() == replay::Item::Continue && !g->stageClear;
    if (finished(*g) && !continues) break;
    if (!continues) {
      for (int i = 0; i < o.maxFramesPerPutt && !resting(*g) && !finished(*g); ++i) frame();
      if (finished(*g)) break;
      if (!resting(*g)) {
        notPlayed(k, "the ball did not come to rest");
        break;
      }
    }
    useItems(putt.items);
    if (continues && finished(*g)) {
      notPlayed(k, "the continue was not offered");
      break;
    }
    if (g->_leftPuttingCount != 0 && g->_puttingCount >= g->_leftPuttingCount) break;
    for (int i = 0; i < o.aimFrames && !finished(*g); ++i) frame();
    if (finished(*g)) break;
    if (!resting(*g)) {
      notPlayed(k, "the ball was not at rest after aiming");
      break;
    }
    Vec2 down, drag;
    if (!aimFinger(first, putt, down, drag)) {
      notPlayed(k, "the ball is off screen");
      break;
    }
    push(engine, T::TouchDown, T::MouseDown, down);
    frame();
    if (g->gameState != S::AIM) {
      notPlayed(k, "the touch on the ball did not start an aim");
      break;
    }
    // Drag; correct the length until the HUD shows the wanted strength.
    UIIngame* hud = g->ingameUI();
    const int want = static_cast<int>(std::clamp(putt.power, 6.0f, 100.0f));
    Vec2 at = drag;
    for (int k = 0; k < 4; ++k) {
      push(engine, T::TouchMove, T::MouseMove, at);
      frame();
      if (!hud || hud->_guidePower == want) break;
      const int got = std::max(hud->_guidePower, 1);
      const float scale = (want + 20.5f) / (got + 20.5f);
      at = down + (at - down) * scale;
    }
    SimPuttResult r;
    r.shotFrom = g->ball()->getPosition();
    if (hud)
      r.shotForce =
          g->_shootDirection * g->_shootPower * (static_cast<float>(hud->_guidePower) / 100.0f);
    push(engine, T::TouchUp, T::MouseUp, at);
    frame();
    r.shotFrame = frames;
    ++n;
    // While the ball rolls nothing is shown: frames leave the display work out.
    engine.setDisplaySkipped(!o.fullFrames);
    for (int i = 0; i < o.maxFramesPerPutt; ++i) {
      frame();
      if (finished(*g)) break;
      if (resting(*g) && !(g->_leftPuttingCount != 0 && g->_puttingCount >= g->_leftPuttingCount))
        break;
    }
    engine.setDisplaySkipped(false);
    r.putt = n;
    r.state = CGame::stateName(g->gameState);
    r.position = g->ball() ? g->ball()->getPosition() : Vec3(0);
    r.frames = frames;
    out.putts.push_back(r);
    if (onPutt) onPutt(r);
    if (!finished(*g) && !resting(*g) && g->gameState != S::GOAL && !g->stageClear) {
      out.error = "putt " + std::to_string(n) + " did not end within " +
                  std::to_string(o.maxFramesPerPutt) + " frames (state " + r.state + ")";
      break;
    }
  }
  // A finished game still has its results sequence to run.
  if (g->stageClear || g->gameState == S::GOAL || g->gameState == S::BONUS_GAMEOVER)
    for (int i = 0; i < 60 * 8 && !finished(*g); ++i) frame();
  out.state = CGame::stateName(g->gameState);
  out.puttCount = g->_puttingCount;
  out.stars = g->_clearStarScore;
  out.gold = prof::gold();
  out.holed = g->stageClear || (g->ball() && g->ball()->getGoal());
  out.frames = frames;
  if (!recorder.finished()) recorder.snapshot(*g);
  out.recorded = recorder.current();
  out.path = recorder.path();
  return out;
}

namespace {

// Starts a race against the computer on race course `course` and runs its set-up frame; the
// opponent's own replay is stopped, for the caller to drive. The set-up finds no shots, whatever
// shot files the resources hold, so every run starts alike. Null with `error` set when the race
// cannot be played.
CGame* startRace(host::Engine& engine, int course,
                 const std::optional<std::vector<std::uint8_t>>& courseBytes, std::string& error) {
  host::Resources& res = engine.resources();
  if (courseBytes) res.addMemory(courseResourcePath(1, course), *courseBytes);
  std::vector<std::pair<std::string, std::optional<host::Resources::Bytes>>> files;
  for (int d = 0; d < 3; ++d) {
    const std::string path = Computer::resourcePath(course, d);
    files.emplace_back(path, res.bytes(path));
    res.addMemory(path, coursefile::writeContainer(""));
  }
  error = startGame(engine, "multi", course);
  if (error.empty()) engine.frame();
  for (auto& [path, bytes] : files)
    if (bytes)
      res.addMemory(path, std::move(*bytes));
    else
      res.removeMemory(path);
  if (!error.empty()) return nullptr;
  CGame* g = CGame::Instance();
  if (!g || !g->_computer || !g->_enemyBall || !g->_hole) {
    error = "the race has no computer opponent or no hole";
    return nullptr;
  }
  g->_computer->init();
  return g;
}

}  // namespace

SimResult runRaceSim(host::Engine& engine, const SimOptions& o) {
  SimResult out;
  CGame* g = startRace(engine, o.course, o.courseBytes, out.error);  // the search plays the ball
  if (!g) return out;
  std::int64_t frames = 0;  // counted from the moment the opponent's replay would start
  CBall& ball = *g->_enemyBall;
  if (o.raceStart) g->setEnemyBallPosition(*o.raceStart);
  auto frame = [&] {
    engine.frame();
    ++frames;
  };
  auto over = [&] { return ball.getGoal() || g->gameState == S::MULTI_GAMEOVER; };
  // At rest: half a second in, and slower than 0.05 (the controller's test for a putt) for a
  // sixth of a second, so that the top of a bounce does not count.
  auto settle = [&](std::int64_t since) {
    int slow = 0;
    // While the ball rolls nothing is shown: frames leave the display work out.
    engine.setDisplaySkipped(!o.fullFrames);
    bool rested = false;
    for (int i = 0; i < o.maxFramesPerPutt && !over(); ++i) {
      slow = glm::length(ball.getVelocity()) < 0.05f ? slow + 1 : 0;
      if (frames - since >= 30 && slow >= 10) {
        rested = true;
        break;
      }
      frame();
    }
    engine.setDisplaySkipped(false);
    return rested;
  };
  settle(0);
  out.start = ball.getPosition();
  out.hole = g->_hole->transform().position();
  Vec3 first = out.hole - out.start;
  first.y = 0;
  first = host::normalizeOrZero(first);
  SimShooter* shooter = host::GameObject::create("SimShooter")->addComponent<SimShooter>();
  int n = 0;
  for (const SimPutt& putt : o.putts) {
    if (over()) break;
    for (int i = 0; i + 1 < o.aimFrames && !over(); ++i) frame();
    if (over()) break;
    SimPuttResult r;
    const float power = std::clamp(std::floor(putt.power), 6.0f, 100.0f);
    const Vec3 dir = host::eulerToQuat(Vec3(0, putt.yaw, 0)) * first;
    r.shotForce = dir * g->_shootPower * (power / 100.0f);
    shooter->fire = [&] {
      r.shotFrom = asWritten(ball.getPosition());
      r.shotFrame = frames;
      g->shootEnemyBall(r.shotFrom, r.shotForce);
    };
    shooter->startSequence(shooter->next());
    ++frames;  // the frame the shot is played in
    engine.frame();
    shooter->fire = nullptr;
    ++n;
    settle(r.shotFrame);
    // Off the course the opponent's ball goes back to where it was putted from.
    if (!over() && ball.getPosition().y < g->_gameZoneMinY) ball.setPosition(r.shotFrom);
    r.putt = n;
    r.state = ball.getGoal() ? "GOAL" : CGame::stateName(g->gameState);
    r.position = ball.getPosition();
    r.frames = frames;
    out.putts.push_back(r);
  }
  out.state = ball.getGoal() ? "GOAL" : CGame::stateName(g->gameState);
  out.puttCount = n;
  out.holed = ball.getGoal();
  out.frames = frames;
  return out;
}

std::optional<Vec3> raceStart(host::Engine& engine, const SimOptions& options) {
  SimOptions o = options;
  o.putts.clear();
  o.raceStart.reset();
  const SimResult r = runRaceSim(engine, o);
  if (!r.error.empty()) return std::nullopt;
  return asWritten(r.start);
}

ShotReplay replayShots(host::Engine& engine, int course, const std::vector<Computer::Shoot>& shots,
                       const std::optional<std::vector<std::uint8_t>>& courseBytes,
                       double maxSeconds) {
  ShotReplay out;
  CGame* g = startRace(engine, course, courseBytes, out.error);
  if (!g) return out;
  Computer& c = *g->_computer;
  c.arrShoots = shots;
  c.notFile = false;
  c.onAiStart();
  c.len = std::numeric_limits<int>::max();  // no finish after the last shot
  CBall& ball = *g->_enemyBall;
  const int maxFrames = static_cast<int>(maxSeconds * 60);
  std::int64_t lastShotFrame = 0;
  int lastIdx = 0, slow = 0;
  for (std::int64_t n = 1; n <= maxFrames; ++n) {
    engine.frame();
    if (c.idx != lastIdx) {
      lastIdx = c.idx;
      lastShotFrame = n;
    }
    if (ball.getGoal()) {
      out.holed = true;
      out.restFrame = n;
      break;
    }
    slow = glm::length(ball.getVelocity()) < 0.05f ? slow + 1 : 0;
    if (ball.getPosition().y < g->_gameZoneMinY - 10) {
      out.error = "the opponent's ball fell off the course";
      out.restFrame = n;
      break;
    }
    if (c.idx >= static_cast<int>(shots.size()) && n - lastShotFrame >= 30 && slow >= 10) {
      out.restFrame = n;
      break;
    }
    out.restFrame = n;
  }
  out.rest = asWritten(ball.getPosition());
  return out;
}

RaceReplayResult replayRace(host::Engine& engine, int course, int difficulty,
                            const std::optional<std::vector<std::uint8_t>>& courseBytes,
                            double maxSeconds) {
  RaceReplayResult out;
  // The opponent replays the chosen difficulty instead of the random one, from the moment the
  // scene is set up.
  CGame* g = startRace(engine, course, courseBytes, out.error);
  if (!g) return out;
  Computer& c = *g->_computer;
  c.loadAiData(course, difficulty);
  out.notFile = c.notFile;
  out.shots = static_cast<int>(c.arrShoots.size());
  if (c.notFile) return out;
  c.onAiStart();
  const int maxFrames = static_cast<int>(maxSeconds * 60);
  int n = 0;
  for (; n < maxFrames; ++n) {
    engine.frame();
    if (!g->_enemyBall) break;
    if (g->_enemyBall->getGoal()) {
      out.holed = true;
      break;
    }
    if (g->gameState == S::MULTI_GAMEOVER || g->_enemyClearGoal) break;
  }
  out.seconds = n / 60.0;
  out.enemyPutts = g->_multiEnemyPuttingCount;
  if (g->_enemyBall) out.rest = g->_enemyBall->getPosition();
  return out;
}

SimContext::SimContext(host::EngineConfig config, std::function<void(host::Engine&)> boot)
    : engine_(std::make_unique<host::Engine>(std::move(config))), boot_(std::move(boot)) {
  // Every run reads the same tables and courses again.
  engine_->resources().setReadCache(true);
  boot_(*engine_);
  loadedScene_ = engine_->scenes().activeSceneName();
  bootFiles_ = engine_->resources().memoryFiles();
  // The world's settings as the boot left them (games change the layer matrix as they go).
  gravity_ = host::Physics::gravity();
  for (int a = 0; a < 32; ++a)
    for (int b = 0; b < 32; ++b) ignored_[a][b] = host::Physics::getIgnoreLayerCollision(a, b);
}

SimContext::~SimContext() = default;

host::Engine& SimContext::forRun() {
  if (used_) {
    // Registries of what the boot registered (pictures, materials, sounds, text measures,
    // piece meshes) stay; the physics world and the game-services link are made anew, as a
    // fresh engine makes them.
    engine_->restart([](const host::EngineModule& m) {
      return !dynamic_cast<const host::PhysicsWorld*>(&m) &&
             !dynamic_cast<const platform::GameServices*>(&m);
    });
    engine_->resources().setMemoryFiles(bootFiles_);  // course files a run added go
    host::Physics::setGravity(gravity_);
    for (int a = 0; a < 32; ++a)
      for (int b = 0; b < 32; ++b) host::Physics::ignoreLayerCollision(a, b, ignored_[a][b]);
    engine_->scenes().loadNow(loadedScene_);
  }
  used_ = true;
  ++runs_;
  return *engine_;
}

SimResult SimContext::run(const SimOptions& options) {
  host::Engine& e = forRun();
  return runSim(e, options);
}

SimResult SimContext::runRace(const SimOptions& options) {
  host::Engine& e = forRun();
  return runRaceSim(e, options);
}

std::optional<host::Vec3> SimContext::raceStart(const SimOptions& options) {
  host::Engine& e = forRun();
  return skyputt::raceStart(e, options);
}

ShotReplay SimContext::replayShots(int course, const std::vector<Computer::Shoot>& shots,
                                   const std::optional<std::vector<std::uint8_t>>& courseBytes,
                                   double maxSeconds) {
  host::Engine& e = forRun();
  return skyputt::replayShots(e, course, shots, courseBytes, maxSeconds);
}

}  // namespace skyputt
