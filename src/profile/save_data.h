// The player's save record and its container: the record's JSON text form, tolerant reading, and
// storage in the host's settings store under "gamestate".
//
// Storage keeps progress safe: a stored record that cannot be read is copied aside under
// "gamestate.unreadable-<time>" before anything can overwrite it, and the last good record is
// kept under "gamestate.backup", which is loaded when the main copy is unreadable.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "host/clock.h"

namespace host {
class SettingsStore;
}

namespace skyputt {

struct SaveData {
  std::string playerID;
  int skin = 0;
  std::vector<bool> haveSkin;
  std::vector<int> _clearGrade;
  bool isReview = false;
  int rewardGauge = 0;
  std::string UUID;
  int Gold = 0;
  int clearLevel = 0;
  int _attendanceDay = 0;
  int win = 0;
  int draw = 0;
  int lose = 0;
  int totalPlay = 0;
  int _multiTotalScore = 0;
  int _reviewGamePlayCount = 0;
  int _reviewVisibleCount = 0;
  double TotalMilliseconds = 0;
  bool isFirstTime = false;
  bool isAgreeInfo = false;
  int _rewardCount = 0;
  std::vector<bool> unlockAchievements;
  int _multiPlayCount = 0;
  int _bonusPlayCount = 0;
  int _oneShotCount = 0;
  int _holeinwonGold = 0;
  int _itemBallSizeDown = 0;
  int _itemUndo = 0;
  int _itemPowerUp = 0;
  int _camMode = 0;
  bool _sound = false;
  std::string _uuid;

  SaveData() { Clear(); }
  // Makes the record new: every field with a new-record value gets it, arrays are rebuilt at
  // their full lengths (33 skins, 600 grades, 19 achievements).
  void Clear();

  // The JSON text form: the 32 keys in order, no white space.
  std::string toJsonText() const;
  // Reads a JSON object: keys by name, missing keys keep the new-record value, unknown keys are
  // ignored, arrays take their stored length. A value of the wrong type, or text that is not a
  // JSON object, refuses the whole record: nullopt with the reason in `error`.
  static std::optional<SaveData> fromJsonText(const std::string& text,
                                              std::string* error = nullptr);

  bool operator==(const SaveData&) const = default;
};

class CSaveGame {
 public:
  static inline const std::string storageKey = "gamestate";
  static inline const std::string backupKey = "gamestate.backup";
  static inline const std::string unreadablePrefix = "gamestate.unreadable-";

  CSaveGame();

  // Playing time before mLoadedTime, in milliseconds.
  double mPlayingTime = 0;
  // When this container was made or loaded (local time), and the engine's running time then.
  host::LocalDateTime mLoadedTime;
  double mLoadedRunning = 0;
  SaveData data;
  std::string json;

  // The record from the store: the main copy, else (when it is unreadable or missing) the last
  // good copy, else a new record. An unreadable main copy is first copied aside (the store is
  // saved at once so the copy is on disk).
  static CSaveGame LoadFromDisk(host::SettingsStore& store);
  // Throws std::runtime_error with the reason when the text is not a readable record.
  static CSaveGame FromString(const std::string& s);
  std::string ToString() const;
  void LoadToJson() { json = ToString(); }
  // Writes the record under "gamestate" and "gamestate.backup" and commits the store to disk
  // atomically. False when the disk refused.
  bool SaveToDisk(host::SettingsStore& store);
  // Milliseconds: mPlayingTime plus the time elapsed since mLoadedTime.
  double TotalPlayingTime() const;

  // Where LoadFromDisk found its record: "main", "backup" or "new"; and the key an unreadable
  // main copy was kept under (empty when none).
  std::string loadedFrom = "new";
  std::string keptAsideKey;
};

}  // namespace skyputt
