// The controller's view of the player profile: the counters, stocks and grades it reads and
// pays into. Without a profile, reads give the new-player values and writes are dropped.
#pragma once

namespace skyputt {

class PlayerInfo;
PlayerInfo* profileOrNull();

namespace prof {
int gold();
void setGold(int v);
int itemUndo();
void setItemUndo(int v);
int itempPowerUp();
void setItempPowerUp(int v);
int itemBallSizeDown();
void setItemBallSizeDown(int v);
int ballSkin();
int camMode();
void setCamMode(int v);
bool isReview();
int oneShotCount();
void setOneShotCount(int v);
int clearLevel();
void setClearLevel(int v);
// Stars recorded for a stage (1-based), 0 when never cleared.
int grade(int stage);
void setGrade(int stage, int stars);
int stageRewardGauge();
void setStageRewardGauge(int v);
int stageRewardCount();
void setStageRewardCount(int v);
int hollinwonGold();
void setHollinwonGold(int v);
int bonusPlayCount();
void setBonusPlayCount(int v);
int winCount();
void setWinCount(int v);
int loseCount();
void setLoseCount(int v);
int multiPlayCount();
void setMultiPlayCount(int v);
// Reward at a position of the score table's reward list; 0 past its end.
int reward(int index);
void save();
}  // namespace prof

}  // namespace skyputt
