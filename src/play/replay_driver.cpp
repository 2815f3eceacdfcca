#include "play/replay_driver.h"

#include <algorithm>

#include "core/def.h"
#include "course/map_tools.h"
#include "host/engine.h"
#include "host/input.h"
#include "host/resources.h"
#include "physics/cball.h"
#include "physics/hole_control.h"
#include "play/cgame.h"
#include "play/game_over_popup.h"
#include "play/game_scene.h"
#include "play/profile_access.h"
#include "play/replay_recorder.h"
#include "profile/player_info.h"
#include "ui/ui_manager.h"

namespace skyputt {

using host::Vec2;
using host::Vec3;
using S = CGame::GameStateType;

namespace {

void push(host::Engine& e, host::InputEvent::Type touch, host::InputEvent::Type mouse, Vec2 n) {
  const Vec2 px(n.x * static_cast<float>(e.screen().width()),
                n.y * static_cast<float>(e.screen().height()));
  e.input().push({touch, 0, px, host::Key::Escape});
  e.input().push({mouse, 0, px, host::Key::Escape});
}

// Uses `item` now, as its button does (a headless profile gets the item first). False when it
// cannot be used now (a continue without the offer on screen).
bool useItem(CGame& g, replay::Item item) {
  switch (item) {
    case replay::Item::Continue: {
      auto* popup = dynamic_cast<GameOverPopup*>(UIManager::Instance()->find(Def::POPUP_GAMEOVER));
      if (!popup || !popup->isActiveAndEnabled() || !popup->continueShown()) return false;
      popup->replayContinue();
      break;
    }
    case replay::Item::PowerUp:
      if (prof::itempPowerUp() <= 0) prof::setItempPowerUp(1);
      g.powerUp();
      break;
    case replay::Item::SizeDown:
      if (prof::itemBallSizeDown() <= 0) prof::setItemBallSizeDown(1);
      g.ballSizeDown();
      break;
    case replay::Item::Undo:
      if (prof::itemUndo() <= 0) prof::setItemUndo(1);
      g.undo();
      break;
  }
  return true;
}

}  // namespace

// Runs after the frame's updates, as the game's buttons and touches act: an item due in this
// frame is used now; a putt due in frame F is a touch going down on the ball for frame F-2, a
// drag for F-1 and the release for F, whose force is the recorded one.
void ReplayDriver::lateUpdate() {
  CGame* g = CGame::Instance();
  if (!g || !g->ball() || !error.empty() || released()) return;
  const std::int64_t now = engine().module<ReplayRecorder>().frame();
  const replay::Putt& p = replay.putts[next_];
  while (nextItem_ < p.items.size() && p.items[nextItem_].frame <= now) {
    const replay::ItemUse& u = p.items[nextItem_++];
    if (u.frame < now) {
      error = std::string(replay::itemName(u.item)) + " before putt " + std::to_string(next_ + 1) +
              " was due in frame " + std::to_string(u.frame);
      return;
    }
    if (!useItem(*g, u.item)) {
      error = std::string(replay::itemName(u.item)) + " before putt " + std::to_string(next_ + 1) +
              " could not be used in frame " + std::to_string(u.frame) + " (state " +
              CGame::stateName(g->gameState) + ")";
      return;
    }
  }
  using T = host::InputEvent::Type;
  auto fingers = [&](Vec2& down, Vec2& drag) {
    Vec3 first = g->_hole ? g->_hole->transform().position() - g->_startPosition : Vec3(0, 0, 1);
    first.y = 0;
    first = host::normalizeOrZero(first);
    if (host::sqrLength(first) < 0.5f) first = Vec3(0, 0, 1);
    return aimFinger(first, {p.yaw, p.power}, down, drag);
  };
  Vec2 down, drag;
  if (!down_ && (now == p.frame - 3 || now == p.frame - 2) && g->gameState == S::READY) {
    if (!fingers(down, drag)) {
      error = "putt " + std::to_string(next_ + 1) + ": the ball is off screen";
      return;
    }
    push(engine(), T::TouchDown, T::MouseDown, down);
    down_ = true;
    moved_ = now == p.frame - 2;
  } else if (down_ && !moved_ && now == p.frame - 2) {
    if (fingers(down, drag)) push(engine(), T::TouchMove, T::MouseMove, drag);
    moved_ = true;
  } else if (now == p.frame - 1) {
    if (!down_) {
      error = "putt " + std::to_string(next_ + 1) + " could not be aimed before frame " +
              std::to_string(p.frame) + " (state " + CGame::stateName(g->gameState) + ")";
      return;
    }
    // The force must be one the putter gives: level, and between the weakest and the
    // strongest putt (a power-up's strongest when one is armed).
    const float most = g->_isPowerUp ? g->_shootPowerup : g->_shootPower;
    const float length = host::length(p.force);
    if (p.force.y != 0 || !(length <= most * 1.0001f) || !(length >= g->_shootPower * 0.0599f)) {
      error = "putt " + std::to_string(next_ + 1) + "'s force of " + std::to_string(length) +
              " is not one the putter gives (" + std::to_string(g->_shootPower * 0.06f) + " to " +
              std::to_string(most) + ")";
      return;
    }
    if (!fingers(down, drag)) drag = Vec2(0.5f, 0.5f);
    g->replayForce = p.force;
    push(engine(), T::TouchUp, T::MouseUp, drag);
    down_ = moved_ = false;
    nextItem_ = 0;
    ++next_;
  } else if (now >= p.frame) {
    error = "putt " + std::to_string(next_ + 1) + " was not released in frame " +
            std::to_string(p.frame);
  }
}

bool ReplayWatch::apply(host::Engine& engine) {
  driver = nullptr;
  if (!pending) return false;
  const replay::Replay r = std::move(*pending);
  pending.reset();
  if (PlayerInfo* p = PlayerInfo::InstanceIfExists()) profileBefore_ = p->mProgress;
  host::TimeState& t = engine.time();
  t.time = r.clock;
  t.fixedAccumulator = r.step;
  driver = host::GameObject::create("ReplayDriver")->addComponent<ReplayDriver>();
  driver->replay = r;
  return true;
}

void ReplayWatch::restoreProfile() {
  if (!profileBefore_) return;
  if (PlayerInfo* p = PlayerInfo::InstanceIfExists()) {
    p->mProgress = std::move(*profileBefore_);
    p->_isDirty = true;
    p->SaveProgress();
  }
  profileBefore_.reset();
}

void watchReplay(host::Engine& engine, const replay::Replay& r) {
  engine.module<ReplayWatch>().pending = r;
  engine.scenes().load(Def::SCENE_GAME);
}

ReplayDriver* startReplay(host::Engine& engine, const replay::Replay& r,
                          const std::optional<std::vector<std::uint8_t>>& course,
                          std::string& error) {
  const int type = r.mode == "bonus" ? 2 : r.mode == "race" ? 1 : 0;
  if (course) engine.resources().addMemory(courseResourcePath(type, r.course), *course);
  if (r.mode == "bonus") CGame::courseOverride = r.course;
  ReplayWatch& watch = engine.module<ReplayWatch>();
  watch.pending = r;
  error = startGame(engine, r.mode == "race" ? "multi" : r.mode, r.course);
  watch.pending.reset();
  if (error.empty() && !watch.driver) error = "the game scene has no controller";
  return error.empty() ? watch.driver : nullptr;
}

SimResult runReplay(host::Engine& engine, const replay::Replay& r,
                    const std::optional<std::vector<std::uint8_t>>& course,
                    std::optional<std::chrono::steady_clock::time_point> deadline) {
  SimResult out;
  ReplayDriver* d = startReplay(engine, r, course, out.error);
  if (!d) return out;
  ReplayRecorder& rec = engine.module<ReplayRecorder>();
  // Bounded whatever the file claims: every putt ends within its time limit.
  const std::int64_t lastPutt = r.putts.empty() ? 0 : r.putts.back().frame;
  const std::int64_t end =
      std::min<std::int64_t>(r.outcome.frames, lastPutt + 60 * (CGame::kPuttTimeLimit + 45));
  // While the ball rolls nothing is shown: those frames leave the display work out (the
  // outcome is the same either way, frame for frame).
  bool late = false;
  // A failed stage's results end the recording until a continue goes on with it.
  while ((!rec.finished() || !d->released()) && rec.frame() < end && d->error.empty()) {
    const CGame* now = CGame::Instance();
    engine.setDisplaySkipped(now && now->gameState == S::SHOOT);
    engine.frame();
    if (deadline && rec.frame() % 30 == 0 && std::chrono::steady_clock::now() > *deadline) {
      late = true;
      break;
    }
  }
  engine.setDisplaySkipped(false);
  CGame* g = CGame::Instance();
  if (!d->error.empty()) out.error = d->error;
  if (late)
    out.error = "the check ran over its time budget at frame " + std::to_string(rec.frame());
  if (!g) {
    if (out.error.empty()) out.error = "the game scene has no controller";
    return out;
  }
  if (!rec.finished()) rec.snapshot(*g);
  out.recorded = rec.current();
  out.state = CGame::stateName(g->gameState);
  out.puttCount = g->_puttingCount;
  out.stars = g->_clearStarScore;
  out.gold = prof::gold();
  out.holed = out.recorded.outcome.holed;
  out.frames = rec.frame();
  out.clock = r.clock;
  out.path = rec.path();
  return out;
}

}  // namespace skyputt
