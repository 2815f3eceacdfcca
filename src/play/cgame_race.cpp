// CGame: the two-player race: match messages sent and received, the race clock, the result
// of a match, the opponent's ball, and the computer opponent's controls.

#include <cmath>

#include "bridge/adapter.h"
#include "bridge/message.h"
#include "core/def.h"
#include "core/etc.h"
#include "host/log.h"
#include "host/time.h"
#include "match/computer.h"
#include "match/match_bytes.h"
#include "physics/cball.h"
#include "play/cgame.h"
#include "play/profile_access.h"
#include "ui/sound_manager.h"
#include "ui/ui_manager.h"
#include "view/ui_ingame.h"

namespace skyputt {

using host::Vec3;
using Mode = GameManager::GameModeType;
using S = CGame::GameStateType;

// The message loop runs just for a human opponent; the computer's ball needs no messages.
void CGame::startMultiPlayer() {
  GameManager& g = gm();
  if (g.gameMode == Mode::MULTI && !g.isComputer) startSequence(checkMultiData());
}

// Looks at the connection once a second. After the first 5 seconds of play each pass adds one to
// pingDelayTime, so six passes in which nothing lowers it end the match, as does a lost
// connection.
host::Sequence CGame::checkNewworStatus() {
  for (;;) {
    co_await host::seconds(1);
    GameManager& g = gm();
    if (_playingTime > 5) ++g.pingDelayTime;
    if (!g.isMultiConnected || g.pingDelayTime > 5) {
      // The other side is told first; then enemyGiveUp makes multiGameOver() count the race as won
      // here.
      sendLeftRoom();
      g.enemyGiveUp = true;
      stopAllSequences();
      co_return;
    }
  }
}

// The race's per-frame loop: it takes in a message, then turns the give-up and connection flags
// into a game over or an alert. _endMultiGame makes the ending a single event, since the flags
// stay set on later frames.
host::Sequence CGame::checkMultiData() {
  for (;;) {
    GameManager& g = gm();
    // One record a frame, in order of arrival: three queued messages take three frames. The record
    // is moved out and popped before it is parsed, so the queue no longer holds it while its event
    // acts.
    if (!g.multiData.empty()) {
      std::vector<std::uint8_t> record = std::move(g.multiData.front());
      g.multiData.pop_front();
      multiReceiveDataPaser(record);
    }
    // The state test keeps the game over from being entered again on each later frame.
    if (gameState != S::MULTI_GAMEOVER && g.enemyGiveUp) changeGameState(S::MULTI_GAMEOVER);
    // The connection is gone but nobody gave up: the alert opens once, and the latch stops it from
    // reopening every frame.
    if (!g.isMultiConnected && !g.isComputer && !g.enemyGiveUp && !_endMultiGame) {
      UIManager::Instance()->showPopup(Def::POPUP_ALERT, 0, false);
      _endMultiGame = true;
    }
    if (!g.isMultiConnected && !g.isComputer && g.enemyGiveUp && !_endMultiGame) {
      if (gameState != S::MULTI_GAMEOVER) changeGameState(S::MULTI_GAMEOVER);
      _endMultiGame = true;
    }
    co_await host::nextFrame();
  }
}

// The first byte names the event, so an empty record is dropped before it is read. Unknown events
// are ignored.
void CGame::multiReceiveDataPaser(const std::vector<std::uint8_t>& data) {
  if (data.empty()) return;
  GameManager& g = gm();
  switch (data[0]) {
    case matchbytes::EVENT_SHOT:
      if (auto shot = matchbytes::readShotEvent(data))
        shootEnemyBall(Vec3(shot->position[0], shot->position[1], shot->position[2]),
                       Vec3(shot->velocity[0], shot->velocity[1], shot->velocity[2]));
      else
        host::log::warn("match: shot event shorter than its 25 bytes dropped");
      break;
    case matchbytes::EVENT_REMATCH:
      g.enemyWantRematch = true;
      break;
    case matchbytes::EVENT_HOLED_OUT:
      enemyGoal();
      break;
    case matchbytes::EVENT_LEFT:
      // Both flags are needed: with the give-up set, checkMultiData(), later in the same pass,
      // goes to the game over and skips its connection alert.
      g.isMultiConnected = false;
      g.enemyGiveUp = true;
      break;
    case 43:  // the opponent never showed up (queued by the bridge)
      _enemyClearGoal = true;
      _myClearGoal = false;
      stopAllSequences();
      UIManager::Instance()->showPopup(Def::POPUP_ALERT, 0, false);
      break;
    default:
      break;
  }
}

host::Sequence CGame::startMultiTimer() {
  static constexpr float kMarks[] = {56, 57, 58, 59, 60};
  bool played[5] = {};
  for (;;) {
    _multiOverTime += host::Time::deltaTime();
    if (UIIngame* hud = ingameUI()) hud->setUpdateTimer(_multiOverTime);
    // Each mark sounds once; at most one per frame, the highest pending mark first, so marks
    // passed together in one long frame still sound in the frames after.
    for (int m = 4; m >= 0; --m)
      if (!played[m] && _multiOverTime >= kMarks[m]) {
        played[m] = true;
        SoundManager::PlaySound(_clipTimer, 1);
        break;
      }
    if (_multiOverTime > 60) {
      // Set before the state change, because matchResult() chooses its time-over rules by this
      // flag.
      _multiTimeOver = true;
      changeGameState(S::GAMEOVER);
      stopAllSequences();
      co_return;
    }
    co_await host::nextFrame();
  }
}

// Asked before shots and hole-outs are sent. sendLeftRoom() and sendRematch() do not ask it, so
// their callers decide whether there is someone to tell.
bool CGame::sendsMatchMessages() const {
  const GameManager& g = *GameManager::Instance();
  return g.gameMode == Mode::MULTI && !g.isComputer;
}

// Sends the putt's start and velocity, not the path: the receiver's shootEnemyBall() places the
// ball there and rolls it in its own physics.
void CGame::sendShootData(const Vec3& position, const Vec3& velocity) {
  if (!sendsMatchMessages()) return;
  matchbytes::Shot shot;
  shot.position = {position.x, position.y, position.z};
  shot.velocity = {velocity.x, velocity.y, velocity.z};
  Adapter::Instance()->send(MESSAGE::DATA, matchbytes::shotPayload(shot));
}

void CGame::sendGameClear() {
  if (!sendsMatchMessages()) return;
  Adapter::Instance()->send(MESSAGE::DATA, matchbytes::eventPayload(matchbytes::EVENT_HOLED_OUT));
}

// The same bytes go out under two messages: as DATA they reach the event switch of
// multiReceiveDataPaser(), while LEFT_ROOM announces the departure itself.
void CGame::sendLeftRoom() {
  const auto bytes = matchbytes::eventPayload(matchbytes::EVENT_LEFT);
  Adapter::Instance()->send(MESSAGE::DATA, bytes);
  Adapter::Instance()->send(MESSAGE::LEFT_ROOM, bytes);
}

void CGame::sendRematch() {
  gm().iWantRematch = true;
  Adapter::Instance()->send(MESSAGE::DATA, matchbytes::eventPayload(matchbytes::EVENT_REMATCH));
  Adapter::Instance()->send(MESSAGE::REMATCH);
}

// Returns {mine, theirs} from its arguments alone. A sole finisher wins; if both holed out, fewer
// putts win, so 3 against 4 is a win whatever the times. The two branches differ in how they
// settle equal putts and what they do when nobody holed out.
std::pair<int, int> CGame::matchResult(bool timeOver, bool mine, bool theirs, int p, int q,
                                       bool myFirstGoal, float myTime, float theirTime,
                                       std::pair<int, int> current) {
  const std::pair<int, int> win{Def::WIN, Def::LOSE}, loss{Def::LOSE, Def::WIN};
  if (timeOver) {
    // The clock ran out with neither ball in: both sides lose.
    if (!mine && !theirs) return {Def::LOSE, Def::LOSE};
    if (!mine) return loss;
    if (!theirs) return win;
    if (p != q) return p < q ? win : loss;
    // Equal putts after time over go to whoever holed out first; the clear times are not compared.
    return myFirstGoal ? win : loss;
  }
  if (mine && !theirs) return win;
  if (!mine && theirs) return loss;
  if (mine && theirs) {
    if (p != q) return p < q ? win : loss;
    if (myTime < theirTime) return win;
    if (myTime > theirTime) return loss;
    // Same putts and same time: both sides are winners.
    return {Def::WIN, Def::WIN};
  }
  // Nobody has holed out and time is not over, so there is nothing to decide: the values passed in
  // are kept.
  return current;
}

// Books the race in the profile. It has no guard of its own, so each call counts one more match
// and may pay another 50 gold: call it once per race.
void CGame::multiGameOver() {
  GameManager& g = gm();
  if (g.gameMode != Mode::MULTI) return;
  _multiPuttingCount = _puttingCount;
  auto [mine, theirs] = matchResult(_multiTimeOver, _myClearGoal, _enemyClearGoal,
                                    _multiPuttingCount, _multiEnemyPuttingCount, _myFirstGoal,
                                    _myClearTime, _enemyClearTime, {_multiWiner, _multiEnemyWiner});
  // A give-up overrides the computed result for this side, even with no ball holed; the opponent's
  // value stays as computed.
  if (g.enemyGiveUp) mine = Def::WIN;
  _multiWiner = mine;
  _multiEnemyWiner = theirs;
  if (mine == Def::WIN) {
    prof::setWinCount(prof::winCount() + 1);
    prof::setGold(prof::gold() + 50);
    g.uplodeLeaderBoard(Def::LEADER_MULTI, prof::winCount());
    g.checkUnlockAchievement();
  } else {
    prof::setLoseCount(prof::loseCount() + 1);
  }
  prof::setMultiPlayCount(prof::multiPlayCount() + 1);
}

// A zero velocity just moves the ball to the given place: no putt is counted and nothing rolls.
void CGame::shootEnemyBall(const Vec3& position, const Vec3& velocity) {
  if (!_enemyBall) return;
  _enemyBall->setPosition(position);
  if (Etc::SameVector3Comparison(velocity, Vec3(0))) return;
  ++_multiEnemyPuttingCount;
  if (UIIngame* hud = ingameUI()) hud->setEnemyPuttingCount(_multiEnemyPuttingCount);
  _enemyBall->shootBall(velocity);
}

void CGame::setEnemyBallPosition(const Vec3& position) {
  if (_enemyBall) _enemyBall->setPosition(position);
}

void CGame::onAiPlay(int difficulty) {
  if (!_computer || !gm().isComputer) return;
  _computer->init();
  _computer->loadAiData(gm().stage, difficulty);
  _computer->onAiStart();
}

void CGame::setDifficulty(int difficulty) {
  if (!_computer) return;
  // The race clock goes back to zero along with the computer's restart, so time spent before the
  // choice is not counted.
  _multiOverTime = 0;
  _playingTime = 0;
  _computer->loadAiData(gm().stage, difficulty);
  _computer->onAiStart();
  if (_recordAI) _recordAI->setDifficulty(static_cast<RecordAI::Difficulty>(difficulty));
}

void CGame::enemyGoal() {
  // Rounded to hundredths, 23.456 becoming 23.46, so the time shown in the HUD is also the one
  // matchResult() compares.
  _enemyClearTime = std::nearbyint(_multiOverTime * 100) / 100;
  if (UIIngame* hud = ingameUI()) hud->setEnemyGoalTime(host::strprintf("%05.2f", _enemyClearTime));
  goalEffct();
  if (_enemyBall) _enemyBall->gameObject().setActive(false);
  _enemyClearGoal = true;
}

}  // namespace skyputt
