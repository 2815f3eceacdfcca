// The controller's home: its state names, how the running controller is found, the small
// accessors the HUD and the tools read, and its automation view. The rest of CGame lives in
// cgame_*.cpp by concern (setup, states, rest, ball events, aiming, items, results, race).

#include "play/cgame.h"

#include "host/engine.h"
#include "physics/cball.h"
#include "physics/hole_control.h"
#include "play/profile_access.h"
#include "play/replay_driver.h"
#include "play/replay_recorder.h"
#include "ui/input_manager.h"
#include "view/ui_ingame.h"

namespace skyputt {

using host::Vec3;
using S = CGame::GameStateType;

// An enumerator not listed in the switch, or a number cast to the type, ends at "?". dumpJson
// passes these strings on as "gameState", so a renamed string shows up in that view.
const char* CGame::stateName(GameStateType s) {
  switch (s) {
    case S::START:
      return "START";
    case S::READY:
      return "READY";
    case S::AIM:
      return "AIM";
    case S::SHOOT:
      return "SHOOT";
    case S::GOAL:
      return "GOAL";
    case S::PAUSE:
      return "PAUSE";
    case S::GAMEOVER:
      return "GAMEOVER";
    case S::MULTI_GAMEOVER:
      return "MULTI_GAMEOVER";
    case S::BONUS_GAMEOVER:
      return "BONUS_GAMEOVER";
  }
  return "?";
}

namespace {
using Recorded = host::EngineSlot<CGame>;
}

// Reads the engine's slot first and searches the scene only while that slot is empty. A successful
// search fills the slot, so later calls skip the search; a failed one leaves it null and the next
// call searches again. Gives null when there is no engine.
CGame* CGame::Instance() {
  host::Engine* e = host::Engine::currentOrNull();
  if (!e) return nullptr;
  if (CGame* known = Recorded::get(*e)) return known;
  CGame* found = e->findObjectOfType<CGame>(false);
  Recorded::set(*e, found);
  return found;
}

// Fills the slot that Instance() reads, unless another controller is already recorded there.
bool CGame::preAwake() {
  if (!Recorded::get(engine())) Recorded::set(engine(), this);
  // A replay to be watched sets the clock before the recording starts, and is not kept.
  const bool watching = engine().module<ReplayWatch>().apply(engine());
  engine().module<ReplayRecorder>().begin(!watching);
  return true;
}

void CGame::onEndOfFrame() {
  engine().module<ReplayRecorder>().endOfFrame(*this);
}

void CGame::onDestroy() {
  if (auto* watch = engine().findModule<ReplayWatch>()) watch->restoreProfile();
  // A subscription id of 0 means none was taken, so there is nothing to give back.
  if (auto* in = InputManager::InstanceIfExists(); in && touchSubscription_)
    in->unsubscribe(touchSubscription_);
  // The running controller and the slot are cleared only if they still point here, so that a
  // controller registered in the meantime keeps its place.
  if (IngameActions::running() == this) IngameActions::setRunning(nullptr);
  if (Recorded::get(engine()) == this) Recorded::set(engine(), nullptr);
  ForceGoal::controllerHooks = {};
}

PlayerInfo* CGame::profile() const {
  return profileOrNull();
}

// Searches again whenever the reference is empty, and can still return null, so callers test the
// result.
UIIngame* CGame::ingameUI() {
  if (!ingameUIRef)
    if (auto* e = host::Engine::currentOrNull()) ingameUIRef = e->findObjectOfType<UIIngame>(true);
  return ingameUIRef.get();
}

// Without a ball it returns false and leaves `out` as it was, whereas getBallPosition gives the
// origin, which can't be told from a ball lying there.
bool CGame::ballPosition(Vec3& out) const {
  if (!_currentBall) return false;
  out = _currentBall->getPosition();
  return true;
}

int CGame::itemUndo() const {
  return prof::itemUndo();
}

int CGame::itempPowerUp() const {
  return prof::itempPowerUp();
}

int CGame::itemBallSizeDown() const {
  return prof::itemBallSizeDown();
}

Vec3 CGame::getBallPosition() const {
  return _currentBall ? _currentBall->getPosition() : Vec3(0);
}

// An index outside the material list changes nothing: with 33 materials, 0 to 32 are applied,
// while -1 and 33 are ignored.
void CGame::applySkin(CBall& b, int skin) {
  if (skin >= 0 && skin < static_cast<int>(_ballMaterials.size())) b.setSkin(_ballMaterials[skin]);
}

// The ordered type keeps the keys in the order they are written here. The undo stack is given as
// its size only, not its positions.
nlohmann::ordered_json CGame::dumpJson() const {
  nlohmann::ordered_json j;
  j["gameState"] = stateName(gameState);
  j["fModeTime"] = fModeTime;
  j["_puttingCount"] = _puttingCount;
  j["_leftPuttingCount"] = _leftPuttingCount;
  j["stageClear"] = stageClear;
  j["_clearStarScore"] = _clearStarScore;
  j["_holeinwonScore"] = _holeinwonScore;
  j["_isPowerUp"] = _isPowerUp;
  j["_isSizeDown"] = _isSizeDown;
  j["_undoStack"] = _undoStack.size();
  j["_camBaseAngle"] = _camBaseAngle;
  j["_noAlpha"] = _noAlpha;
  j["resultsShown"] = resultsShown;
  j["_multiPuttingCount"] = _multiPuttingCount;
  j["_multiEnemyPuttingCount"] = _multiEnemyPuttingCount;
  j["_multiWiner"] = _multiWiner;
  j["_multiEnemyWiner"] = _multiEnemyWiner;
  j["_multiOverTime"] = _multiOverTime;
  auto vec = [](const Vec3& v) { return nlohmann::ordered_json::array({v.x, v.y, v.z}); };
  j["_startPosition"] = vec(_startPosition);
  j["_shootDirection"] = vec(_shootDirection);
  return j;
}

}  // namespace skyputt
