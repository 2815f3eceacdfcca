// CGame: the items (undo, power-up, size-down), when each can act, and continue.

#include "core/def.h"
#include "physics/cball.h"
#include "play/cgame.h"
#include "play/profile_access.h"
#include "play/replay_recorder.h"
#include "ui/sound_manager.h"
#include "ui/ui_manager.h"
#include "view/ui_ingame.h"

namespace skyputt {

using host::Vec3;
using Mode = GameManager::GameModeType;
using S = CGame::GameStateType;

// Where undo, power-up and size-down end up when none of that item is in stock. The press then has
// no other effect: no charge, no flag, nothing recorded.
void CGame::shopRedirect() {
  gm()._shopType = 1;
  UIManager::Instance()->showPopup(Def::POPUP_SHOP, 0, true);
}

// Shared gate of powerUp() and ballSizeDown(): the ball must lie ready with a putt still to come.
// A bonus game has a single putt, so a count of 1 already refuses.
bool CGame::puttAhead() const {
  if (gameState != S::READY || _outZon || stageClear) return false;
  const Mode mode = gm().gameMode;
  if (mode == Mode::STAGE && lastPuttUsed()) return false;
  if (mode == Mode::BONUS && _puttingCount > 0) return false;
  return true;
}

// Unlike puttAhead() this also accepts SHOOT, so a rolling ball can be called back. The empty
// check is what lets undo() read back() of the stack.
bool CGame::undoCanAct() const {
  if (_undoStack.empty() || _outZon || stageClear) return false;
  return gameState == S::READY || gameState == S::SHOOT;
}

void CGame::undo() {
  if (!undoCanAct()) return;
  if (prof::itemUndo() <= 0) {
    shopRedirect();
    return;
  }
  // Charged once both checks have passed, so a refused undo costs nothing.
  prof::setItemUndo(prof::itemUndo() - 1);
  UIIngame* hud = ingameUI();
  // An item still armed goes back to stock: with 2 power-ups, arming leaves 1 and undo makes it 2
  // again. Clearing the flag keeps a second undo from refunding it twice.
  if (_isPowerUp) {
    prof::setItempPowerUp(prof::itempPowerUp() + 1);
    _isPowerUp = false;
    if (_powerUpEff) _powerUpEff->stop();
    if (hud) hud->setPowerUpCount(prof::itempPowerUp());
  }
  if (_isSizeDown) {
    prof::setItemBallSizeDown(prof::itemBallSizeDown() + 1);
    _isSizeDown = false;
    if (hud) hud->setSizeDownCount(prof::itemBallSizeDown());
    ballSizeRetrun();
  }
  if (hud) hud->setUndoCount(prof::itemUndo());
  SoundManager::PlaySound(_clipUndo, 1);
  const Vec3 p = _undoStack.back();
  _undoStack.pop_back();
  if (_currentBall) {
    _currentBall->setPosition(p + Vec3(0, 0.1f, 0));
    if (_undoEff) {
      _undoEff->transform().setPosition(_currentBall->getPosition());
      _undoEff->play();
    }
  }
  engine().module<ReplayRecorder>().item(replay::Item::Undo);
  // The count follows the stack: three saved positions become two, so two putts are used and a
  // limit of 5 shows 3 left.
  _puttingCount = static_cast<int>(_undoStack.size());
  if (hud) hud->setTextPuttingCount(_leftPuttingCount - _puttingCount);
  if (_currentBall) _currentBall->stopBall();
  changeGameState(S::READY);
}

void CGame::powerUp() {
  // A power-up already armed is refused before any charge, so pressing twice takes one.
  if (_isPowerUp || !puttAhead()) return;
  if (prof::itempPowerUp() <= 0) {
    shopRedirect();
    return;
  }
  prof::setItempPowerUp(prof::itempPowerUp() - 1);
  if (UIIngame* hud = ingameUI()) hud->setPowerUpCount(prof::itempPowerUp());
  _isPowerUp = true;
  engine().module<ReplayRecorder>().item(replay::Item::PowerUp);
  if (_powerUpEff && _currentBall) {
    _powerUpEff->transform().setPosition(_currentBall->getPosition());
    _powerUpEff->play();
  }
}

void CGame::ballSizeDown() {
  if (_isSizeDown || !puttAhead()) return;
  if (prof::itemBallSizeDown() <= 0) {
    shopRedirect();
    return;
  }
  prof::setItemBallSizeDown(prof::itemBallSizeDown() - 1);
  _isSizeDown = true;
  engine().module<ReplayRecorder>().item(replay::Item::SizeDown);
  if (_currentBall) _currentBall->setBallSizeDown();
  SoundManager::PlaySound(_clipSize, 1);
  if (UIIngame* hud = ingameUI()) hud->setSizeDownCount(prof::itemBallSizeDown());
}

void CGame::ballSizeRetrun() {
  if (_currentBall) _currentBall->setBallSizeRetrun();
}

void CGame::gameContinue() {
  // The results close and the play goes on: it is recorded on, to its next end.
  resultsShown = false;
  engine().module<ReplayRecorder>().continued();
  // Raises the limit and keeps the putts made: 5 used of 5 becomes 5 of 6, and the HUD shows 1
  // left.
  ++_leftPuttingCount;
  if (UIIngame* hud = ingameUI()) hud->setTextPuttingCount(_leftPuttingCount - _puttingCount);
  changeGameState(S::READY);
}

void CGame::ButtonReset() {
  init();
}

}  // namespace skyputt
