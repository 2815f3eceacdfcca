/*
 * Holds the live save record, loads it on awake and writes it back through SaveProgress. Property
 * writes change the record in memory and set _isDirty; SaveProgress does nothing until that flag
 * is set. A save goes to the local store first and then, while signed in, as text to the bridge.
 * Records that replace the whole container come in through loadGameData.
 */
#include "profile/player_info.h"

#include <numeric>

#include "bridge/adapter.h"
#include "core/game_manager.h"
#include "host/engine.h"
#include "host/log.h"

namespace skyputt {

void PlayerInfo::awake() {
  mProgress = CSaveGame::LoadFromDisk(engine().store());
}

std::string PlayerInfo::UUID() {
  std::string& id = mProgress.data._uuid;
  // Created only when the record has none, so later reads give the same identifier. The full text
  // stays in the record: for one of 36 characters the caller gets the part from position 24 on.
  if (id.empty()) id = skyputt::UUID::M_Create_UUID();
  return id.size() >= 13 ? id.substr(id.size() - 12) : id;
}

void PlayerInfo::UUID(const std::string& v) {
  // An unchanged identifier does not set the flag, but SaveProgress still runs and writes out any
  // earlier changes.
  if (v != mProgress.data._uuid) set(mProgress.data._uuid, v);
  SaveProgress();
}

void PlayerInfo::ballSkin(int v) {
  set(mProgress.data.skin, v < 0 ? 0 : v > 32 ? 32 : v);
}

int PlayerInfo::getTotalStar() const {
  const auto& g = mProgress.data._clearGrade;
  return std::accumulate(g.begin(), g.end(), 0);
}

const std::string& PlayerInfo::json() {
  mProgress.LoadToJson();
  return mProgress.json;
}

namespace {
template <class T>
T entry(const std::vector<T>& v, int index) {
  // A T{} result makes a missing entry look like one never earned: 0 for a grade, false for a
  // flag.
  if (index < 0 || index >= static_cast<int>(v.size())) return T{};
  return v[index];
}
// False (nothing written) for an index outside 0 to max.
template <class T>
bool put(std::vector<T>& v, int index, T value, int max) {
  if (index < 0 || index > max) {
    host::log::warn("profile: array index " + std::to_string(index) + " refused");
    return false;
  }
  // Grows just far enough, with the gap filled by T{}: writing index 602 to an array of 600 makes
  // it 603 long, with 600 and 601 empty. The limit checked above keeps a stray index from growing
  // the record without bound.
  if (index >= static_cast<int>(v.size())) v.resize(static_cast<size_t>(index) + 1, T{});
  v[index] = value;
  return true;
}
}  // namespace

int PlayerInfo::clearGrade(int index) const {
  return entry(mProgress.data._clearGrade, index);
}
void PlayerInfo::setClearGrade(int index, int grade) {
  if (put(mProgress.data._clearGrade, index, grade, kMaxArrayIndex)) _isDirty = true;
}
bool PlayerInfo::hasSkin(int index) const {
  return entry(mProgress.data.haveSkin, index);
}
void PlayerInfo::setHasSkin(int index, bool owned) {
  if (put(mProgress.data.haveSkin, index, owned, kMaxArrayIndex)) _isDirty = true;
}
bool PlayerInfo::unlockFlag(int index) const {
  return entry(mProgress.data.unlockAchievements, index);
}
void PlayerInfo::setUnlockFlag(int index, bool value) {
  if (put(mProgress.data.unlockAchievements, index, value, kMaxArrayIndex)) _isDirty = true;
}

void PlayerInfo::SaveProgress() {
  if (!_isDirty) return;
  // SaveToDisk also refreshes mProgress.json, which is the text sent below, so it must come first.
  // A failed write is logged and does not stop the cloud copy.
  if (!mProgress.SaveToDisk(engine().store()))
    host::log::error("profile: the save record could not be written to disk");
  GameManager* gm = GameManager::InstanceIfExists();
  if (gm && gm->isSignin) Adapter::Instance()->send(MESSAGE::SAVE_SAVEDGAME, mProgress.json);
}

void PlayerInfo::loadGameData(CSaveGame data) {
  mProgress = std::move(data);
  // Brings the text in line with the new record, since json is sent and read as a separate member.
  mProgress.LoadToJson();
}

nlohmann::ordered_json PlayerInfo::dumpJson() const {
  const SaveData& d = mProgress.data;
  nlohmann::ordered_json j;
  j["gold"] = d.Gold;
  j["clearLevel"] = d.clearLevel;
  j["totalStar"] = getTotalStar();
  j["ballSkin"] = d.skin;
  j["skinsOwned"] = std::count(d.haveSkin.begin(), d.haveSkin.end(), true);
  j["itemUndo"] = d._itemUndo;
  j["itemBallSizeDown"] = d._itemBallSizeDown;
  j["itempPowerUp"] = d._itemPowerUp;
  j["rewardGauge"] = d.rewardGauge;
  j["rewardCount"] = d._rewardCount;
  j["win"] = d.win;
  j["lose"] = d.lose;
  j["multiPlayCount"] = d._multiPlayCount;
  j["bonusPlayCount"] = d._bonusPlayCount;
  j["oneShotCount"] = d._oneShotCount;
  j["hollinwonGold"] = d._holeinwonGold;
  j["achievements"] = std::count(d.unlockAchievements.begin(), d.unlockAchievements.end(), true);
  j["camMode"] = d._camMode;
  j["sound"] = d._sound;
  j["attendanceDay"] = d._attendanceDay;
  j["isFirstTime"] = d.isFirstTime;
  j["isAgreeInfo"] = d.isAgreeInfo;
  j["isReview"] = d.isReview;
  j["uuid"] = d._uuid;
  j["playingMs"] = mProgress.TotalPlayingTime();
  j["dirty"] = _isDirty;
  j["loadedFrom"] = mProgress.loadedFrom;
  // Present only when loading had to set an unreadable record aside, and names the key that holds
  // it.
  if (!mProgress.keptAsideKey.empty()) j["keptAside"] = mProgress.keptAsideKey;
  return j;
}

}  // namespace skyputt
