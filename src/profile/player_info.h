// The player profile: the one live owner of the save record. Every other part reads and changes
// progress through its properties and asks it to save. Also hands out the player identifier.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/progress.h"
#include "core/uuid.h"
#include "host/singleton.h"
#include "profile/save_data.h"

namespace skyputt {

class PlayerInfo : public host::Singleton<PlayerInfo>, public ProgressAccess {
 public:
  CSaveGame mProgress;
  std::string playerID = "playerID";
  bool _isDirty = false;

  // Properties: each read gives the record field; each write stores it (after the write rule)
  // and marks the profile changed. None saves by itself except UUID.
  int attendanceDay() const { return mProgress.data._attendanceDay; }
  void attendanceDay(int v) { set(mProgress.data._attendanceDay, v); }
  // The identifier's last 12 characters (all of it when shorter than 13), created on first read.
  std::string UUID();
  // Stores a different identifier (marking the profile changed), then SaveProgress().
  void UUID(const std::string& v);
  bool isAgreeInfo() const { return mProgress.data.isAgreeInfo; }
  void isAgreeInfo(bool v) { set(mProgress.data.isAgreeInfo, v); }
  bool isFirstTime() const { return mProgress.data.isFirstTime; }
  void isFirstTime(bool v) { set(mProgress.data.isFirstTime, v); }
  const std::vector<bool>& _unlockAchievement() const { return mProgress.data.unlockAchievements; }
  void _unlockAchievement(std::vector<bool> v) {
    set(mProgress.data.unlockAchievements, std::move(v));
  }
  // Below 0 becomes 0, above 32 becomes 32.
  int ballSkin() const { return mProgress.data.skin; }
  void ballSkin(int v);
  const std::vector<bool>& skins() const { return mProgress.data.haveSkin; }
  void skins(std::vector<bool> v) { set(mProgress.data.haveSkin, std::move(v)); }
  int multiPlayCount() const override { return mProgress.data._multiPlayCount; }
  void multiPlayCount(int v) { set(mProgress.data._multiPlayCount, v); }
  int bonusPlayCount() const override { return mProgress.data._bonusPlayCount; }
  void bonusPlayCount(int v) { set(mProgress.data._bonusPlayCount, v); }
  int oneShotCount() const override { return mProgress.data._oneShotCount; }
  void oneShotCount(int v) { set(mProgress.data._oneShotCount, v); }
  int loseCount() const { return mProgress.data.lose; }
  void loseCount(int v) { set(mProgress.data.lose, v); }
  int winCount() const override { return mProgress.data.win; }
  void winCount(int v) { set(mProgress.data.win, v); }
  int gold() const { return mProgress.data.Gold; }
  void gold(int v) { set(mProgress.data.Gold, v); }
  int clearLevel() const override { return mProgress.data.clearLevel; }
  void clearLevel(int v) { set(mProgress.data.clearLevel, v); }
  // Sum of all stage grades.
  int getTotalStar() const;
  int stageRewardGauge() const { return mProgress.data.rewardGauge; }
  void stageRewardGauge(int v) { set(mProgress.data.rewardGauge, v); }
  // 1000 or more becomes 0; smaller values, negatives included, are stored unchanged.
  int stageRewardCount() const { return mProgress.data._rewardCount; }
  void stageRewardCount(int v) { set(mProgress.data._rewardCount, v >= 1000 ? 0 : v); }
  bool isReview() const { return mProgress.data.isReview; }
  void isReview(bool v) { set(mProgress.data.isReview, v); }
  const std::vector<int>& clearGradle() const { return mProgress.data._clearGrade; }
  void clearGradle(std::vector<int> v) { set(mProgress.data._clearGrade, std::move(v)); }
  int hollinwonGold() const { return mProgress.data._holeinwonGold; }
  void hollinwonGold(int v) { set(mProgress.data._holeinwonGold, v); }
  int itemUndo() const { return mProgress.data._itemUndo; }
  void itemUndo(int v) { set(mProgress.data._itemUndo, v); }
  int itempPowerUp() const { return mProgress.data._itemPowerUp; }
  void itempPowerUp(int v) { set(mProgress.data._itemPowerUp, v); }
  int itemBallSizeDown() const { return mProgress.data._itemBallSizeDown; }
  void itemBallSizeDown(int v) { set(mProgress.data._itemBallSizeDown, v); }
  int camMode() const { return mProgress.data._camMode; }
  void camMode(int v) { set(mProgress.data._camMode, v); }
  bool sound() const { return mProgress.data._sound; }
  void sound(bool v) { set(mProgress.data._sound, v); }
  double _totalPlayingTime() const { return mProgress.TotalPlayingTime(); }
  // The record's JSON text, refreshed first.
  const std::string& json();

  // Entry access to the three arrays a stored record may hold shorter than the game indexes
  // (600 grades, 33 skins, 19 achievement flags): reading past the end gives 0 or false,
  // writing past it extends the array (up to kMaxArrayIndex); negative indexes read 0 / false
  // and are not written. Writes mark the profile changed.
  static constexpr int kMaxArrayIndex = 4096;
  int clearGrade(int index) const;
  void setClearGrade(int index, int grade);
  bool hasSkin(int index) const;
  void setHasSkin(int index, bool owned);
  bool unlockFlag(int index) const override;
  void setUnlockFlag(int index, bool value) override;

  // Saves when anything was written since creation: the record to the store, then, while
  // signed in, SAVE_SAVEDGAME with its text through the bridge.
  void SaveProgress() override;
  // Makes `data` the profile's container (the cloud copy) without marking it changed.
  void loadGameData(CSaveGame data);

  // The "profile" section of the automation dump.
  nlohmann::ordered_json dumpJson() const;

  void awake() override;

 private:
  template <class T, class V>
  void set(T& field, V&& value) {
    field = std::forward<V>(value);
    _isDirty = true;
  }
};

}  // namespace skyputt
