/*
 * Gives callers one plain function per profile value, so they need not test for a profile
 * themselves. Getters pass a small lambda to read and setters pass one to write, and both look the
 * profile up again on each call, so no pointer is kept between calls. Only reward goes elsewhere,
 * to the score table. Setting a value and saving are separate calls here: save asks the profile to
 * store its progress.
 */
#include "play/profile_access.h"

#include "course/xml_score.h"
#include "profile/player_info.h"

namespace skyputt {

PlayerInfo* profileOrNull() {
  return PlayerInfo::Instance();
}

namespace prof {
namespace {
// New-player stocks when no profile runs (tools and bare test scenes).
constexpr int kNewStock = 3;
// The lambda's result and the fallback are both int, so a value of another type has to be
// converted on the way, as isReview does.
template <class Get>
int read(Get get, int fallback) {
  PlayerInfo* p = profileOrNull();
  return p ? get(*p) : fallback;
}
// The caller is not told when a value is dropped: with no profile, setGold(50) followed by gold()
// still gives 0.
template <class Set>
void write(Set set) {
  if (PlayerInfo* p = profileOrNull()) set(*p);
}
}  // namespace

int gold() {
  return read([](PlayerInfo& p) { return p.gold(); }, 0);
}
void setGold(int v) {
  write([v](PlayerInfo& p) { p.gold(v); });
}
int itemUndo() {
  return read([](PlayerInfo& p) { return p.itemUndo(); }, kNewStock);
}
void setItemUndo(int v) {
  write([v](PlayerInfo& p) { p.itemUndo(v); });
}
int itempPowerUp() {
  return read([](PlayerInfo& p) { return p.itempPowerUp(); }, kNewStock);
}
void setItempPowerUp(int v) {
  write([v](PlayerInfo& p) { p.itempPowerUp(v); });
}
int itemBallSizeDown() {
  return read([](PlayerInfo& p) { return p.itemBallSizeDown(); }, kNewStock);
}
void setItemBallSizeDown(int v) {
  write([v](PlayerInfo& p) { p.itemBallSizeDown(v); });
}
int ballSkin() {
  return read([](PlayerInfo& p) { return p.ballSkin(); }, 0);
}
int camMode() {
  return read([](PlayerInfo& p) { return p.camMode(); }, 0);
}
void setCamMode(int v) {
  write([v](PlayerInfo& p) { p.camMode(v); });
}
// The flag travels through read as 1 or 0, and the comparison turns it back into a bool.
bool isReview() {
  return read([](PlayerInfo& p) { return p.isReview() ? 1 : 0; }, 0) != 0;
}
int oneShotCount() {
  return read([](PlayerInfo& p) { return p.oneShotCount(); }, 0);
}
void setOneShotCount(int v) {
  write([v](PlayerInfo& p) { p.oneShotCount(v); });
}
// Falls back to 1, where the counters around it fall back to 0.
int clearLevel() {
  return read([](PlayerInfo& p) { return p.clearLevel(); }, 1);
}
void setClearLevel(int v) {
  write([v](PlayerInfo& p) { p.clearLevel(v); });
}
// The profile counts grades from 0, so stage 1 reads entry 0. The stage is not checked here: 0
// would pass on -1.
int grade(int stage) {
  return read([stage](PlayerInfo& p) { return p.clearGrade(stage - 1); }, 0);
}
// Needs the same shift as grade, or the stars would land on the neighbouring stage.
void setGrade(int stage, int stars) {
  write([=](PlayerInfo& p) { p.setClearGrade(stage - 1, stars); });
}
int stageRewardGauge() {
  return read([](PlayerInfo& p) { return p.stageRewardGauge(); }, 0);
}
void setStageRewardGauge(int v) {
  write([v](PlayerInfo& p) { p.stageRewardGauge(v); });
}
int stageRewardCount() {
  return read([](PlayerInfo& p) { return p.stageRewardCount(); }, 0);
}
void setStageRewardCount(int v) {
  write([v](PlayerInfo& p) { p.stageRewardCount(v); });
}
int hollinwonGold() {
  return read([](PlayerInfo& p) { return p.hollinwonGold(); }, 0);
}
void setHollinwonGold(int v) {
  write([v](PlayerInfo& p) { p.hollinwonGold(v); });
}
int bonusPlayCount() {
  return read([](PlayerInfo& p) { return p.bonusPlayCount(); }, 0);
}
void setBonusPlayCount(int v) {
  write([v](PlayerInfo& p) { p.bonusPlayCount(v); });
}
int winCount() {
  return read([](PlayerInfo& p) { return p.winCount(); }, 0);
}
void setWinCount(int v) {
  write([v](PlayerInfo& p) { p.winCount(v); });
}
int loseCount() {
  return read([](PlayerInfo& p) { return p.loseCount(); }, 0);
}
void setLoseCount(int v) {
  write([v](PlayerInfo& p) { p.loseCount(v); });
}
int multiPlayCount() {
  return read([](PlayerInfo& p) { return p.multiPlayCount(); }, 0);
}
void setMultiPlayCount(int v) {
  write([v](PlayerInfo& p) { p.multiPlayCount(v); });
}
// The index is passed on unshifted, unlike a stage number, and the result does not depend on a
// profile.
int reward(int index) {
  XmlScore* s = XmlScore::Instance();
  return s ? s->reward(index) : 0;
}
void save() {
  write([](PlayerInfo& p) { p.SaveProgress(); });
}
}  // namespace prof

}  // namespace skyputt
