#include "play/sim.h"

#include <algorithm>
#include <cmath>

#include "core/game_manager.h"
#include "course/map_tools.h"
#include "host/camera.h"
#include "host/engine.h"
#include "host/input.h"
#include "physics/cball.h"
#include "physics/hole_control.h"
#include "play/cgame.h"
#include "play/game_scene.h"
#include "play/profile_access.h"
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
  const int type = o.mode == "bonus" ? 2 : 0;
  if (o.courseBytes) engine.resources().addMemory(courseResourcePath(type, o.course), *o.courseBytes);
  if (std::string err = startGame(engine, o.mode, o.course); !err.empty()) {
    out.error = err;
    return out;
  }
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

  if (o.powerUp) g->powerUp();
  if (o.sizeDown) g->ballSizeDown();

  using T = host::InputEvent::Type;
  int n = 0;
  for (const SimPutt& putt : o.putts) {
    if (finished(*g)) break;
    for (int i = 0; i < o.maxFramesPerPutt && !resting(*g) && !finished(*g); ++i) frame();
    if (!resting(*g)) break;
    if (g->_leftPuttingCount != 0 && g->_puttingCount >= g->_leftPuttingCount) break;
    Vec2 down, drag;
    if (!aimFinger(first, putt, down, drag)) {
      out.error = "the ball is off screen";
      break;
    }
    push(engine, T::TouchDown, T::MouseDown, down);
    frame();
    if (g->gameState != S::AIM) {
      out.error = "the touch on the ball did not start an aim";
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
    push(engine, T::TouchUp, T::MouseUp, at);
    frame();
    ++n;
    for (int i = 0; i < o.maxFramesPerPutt; ++i) {
      frame();
      if (finished(*g)) break;
      if (resting(*g) && !(g->_leftPuttingCount != 0 && g->_puttingCount >= g->_leftPuttingCount))
        break;
    }
    SimPuttResult r;
    r.putt = n;
    r.state = CGame::stateName(g->gameState);
    r.position = g->ball() ? g->ball()->getPosition() : Vec3(0);
    r.frames = frames;
    out.putts.push_back(r);
    if (onPutt) onPutt(r);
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
  return out;
}

}  // namespace skyputt
