// CGame: results and rewards: stars and the reward gauge of a cleared stage, the bonus game's
// rings and gold, saving once, the results popup, next stage and retry.

#include <algorithm>

#include "core/def.h"
#include "course/map_tools.h"
#include "host/time.h"
#include "physics/hole_in_won.h"
#include "play/cgame.h"
#include "play/profile_access.h"
#include "ui/ui_manager.h"

namespace skyputt {

using Mode = GameManager::GameModeType;

// Pays and saves once per play: the flag stays set until init() clears it, so a later call changes
// nothing. Both functions below can be called in any mode, as each checks for its own.
void CGame::writeResults() {
  if (resultsWritten_) return;
  const Mode mode = gm().gameMode;
  // A failed stage writes nothing: a continue may still clear it.
  if (mode == Mode::MULTI || (mode == Mode::STAGE && !stageClear)) return;
  resultsWritten_ = true;
  stageGameOver();
  bonusGameOver();
}

// Waits, books the results and then opens the popup, so the popup finds the final values.
host::Sequence CGame::showGameOver(float wait) {
  co_await host::seconds(wait);
  multiGameOver();
  writeResults();
  GameManager& g = gm();
  // Clearing stage 10 or 15 brings the review popup in place of the results, as long as the
  // profile does not mark the review as done.
  const bool review = g.gameMode == Mode::STAGE && (g.stage == 10 || g.stage == 15) && stageClear &&
                      !prof::isReview();
  UIManager::Instance()->showPopup(review ? Def::POPUP_REVIEW : Def::POPUP_GAMEOVER, 0, true);
  resultsShown = true;
}

int CGame::ringGold(int score) {
  // The score is the index: 3 rings pay 7 gold and 5 pay 20. Anything outside 0 to 5 pays nothing.
  static constexpr int kGold[] = {0, 1, 3, 7, 12, 20};
  return (score >= 0 && score <= 5) ? kGold[score] : 0;
}

void CGame::stageGameOver() {
  GameManager& g = gm();
  if (g.gameMode != Mode::STAGE || !stageClear) return;
  // The stage that clearing this one opens: 7 gives 8, and the last stage stays at MAX_STAGE. The
  // stored level is only raised, so playing an old stage again never lowers it.
  const int n = std::clamp(g.stage + 1, 1, Def::MAX_STAGE);
  if (prof::clearLevel() < n) {
    prof::setClearLevel(n);
    g.uplodeLeaderBoard(Def::LEADER_STAGE, n);
  }
  InformationGameClear();
  g.checkUnlockAchievement();
  prof::save();
}

void CGame::InformationGameClear() {
  GameManager& g = gm();
  const int p = _puttingCount;
  const int L = prof::clearLevel();
  const int nice = _mapTools ? _mapTools->_score[2] : 0;
  const int perfect = _mapTools ? _mapTools->_score[1] : 0;
  // Fewer putts are better: with limits of 2 and 3, two putts earn 3 stars, three earn 2 and four
  // earn 1. Without a map both limits are 0, so any putt means 1 star.
  const int stars = p <= nice ? 3 : p <= perfect ? 2 : 1;
  _clearStarScore = stars;
  int gauge = prof::stageRewardGauge();
  if (g.stage >= L) {
    prof::setGrade(g.stage, stars);
    gauge += stars == 3 ? 24 : stars == 2 ? 12 : 4;
  } else {
    // Going from 1 star to 3 adds 3 + 4 + 12 = 19, from 2 to 3 adds 15, and no improvement adds 3.
    // The stored grade never drops.
    gauge += 3;
    const int grade = prof::grade(g.stage);
    if (grade < stars) {
      if (grade < 2 && stars >= 2) gauge += 4;
      if (grade <= 2 && stars == 3) gauge += 12;
      prof::setGrade(g.stage, stars);
    }
  }
  if (gauge >= 100) {
    // The surplus is not carried over: 95 + 12 restarts at 0, not 7. The manager's copy is set to
    // 100, so it still shows a full gauge.
    gauge = 0;
    g.rewardGauge = 100;
    const int c = prof::stageRewardCount();
    g.rewardCount = c;
    // Moves on to the next reward, back to the first after the last; g.rewardCount keeps the one
    // being paid now.
    prof::setStageRewardCount(c + 1 >= Def::MAX_REWARD_POINT ? 0 : c + 1);
    // A reward is either one of the two item codes or, for every other value, an amount of gold.
    const int v = prof::reward(c);
    if (v == Def::ITEM_BALL_SIZE_DOWN)
      prof::setItemBallSizeDown(prof::itemBallSizeDown() + 1);
    else if (v == Def::ITEM_UNDO)
      prof::setItemUndo(prof::itemUndo() + 1);
    else
      prof::setGold(prof::gold() + v);
  } else {
    g.rewardCount = prof::stageRewardCount();
    g.rewardGauge = gauge;
  }
  prof::setStageRewardGauge(gauge);
}

// The ring gold goes into two totals, the spendable gold and the bonus total that the leaderboard
// ranks. Saving is left to bonusGameOver().
int CGame::bonusPuttResult() {
  const int s = _holeInWonLines ? _holeInWonLines->checkScore() : 0;
  _holeinwonScore = s;
  const int g = ringGold(s);
  prof::setHollinwonGold(prof::hollinwonGold() + g);
  prof::setGold(prof::gold() + g);
  gm().uplodeLeaderBoard(Def::LEADER_BONUS, prof::hollinwonGold());
  return g;
}

// The hole itself counts as one more than the rings hit. The pay is a flat 20 gold, not looked up
// through ringGold().
void CGame::holeInOneResult() {
  _holeinwonScore = (_holeInWonLines ? _holeInWonLines->checkScore() : 0) + 1;
  prof::setGold(prof::gold() + 20);
}

void CGame::bonusGameOver() {
  if (gm().gameMode != Mode::BONUS) return;
  prof::setBonusPlayCount(prof::bonusPlayCount() + 1);
  gm().checkUnlockAchievement();
  prof::save();
}

void CGame::nextStage() {
  GameManager& g = gm();
  // Raised before the scene changes, because start() takes its course from g.stage.
  g.stage += 1;
  UIManager::Instance()->changeScene(g.stage <= Def::MAX_STAGE ? Def::SCENE_GAME : Def::SCENE_MAIN);
}

// A stage comes back the same, since g.stage is untouched; a bonus course is drawn anew by
// start().
void CGame::retry() {
  UIManager::Instance()->changeScene(Def::SCENE_GAME);
}

}  // namespace skyputt
