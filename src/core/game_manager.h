// The one process-wide game state: the mode and stage being played, match data of a two-player
// race, pacing counters, the player's language and country, the flag and digit pictures, and the
// leaderboard upload and achievement check run after a game.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/progress.h"
#include "host/singleton.h"
#include "host/ui/sprite.h"

namespace skyputt {

// What the game state asks of the platform: the device's language and country, and the
// leaderboard and achievement requests. The platform adapter answers (Adapter::linkGameManager,
// which the start-up path calls), per thread. Unset parts answer "en" and "none" and send
// nothing, as the adapter does without a platform.
struct PlatformAccess {
  std::function<std::string()> languageCode;
  std::function<std::string()> nationalCode;
  std::function<void(const std::string& slot, int score)> uploadScore;
  std::function<void(const std::string& id, int value)> achievementStep;
  std::function<void(const std::string& id)> unlockAchievement;
};

class GameManager : public host::Singleton<GameManager> {
 public:
  enum class GameModeType { STAGE = 0, BONUS = 1, MULTI = 2 };

  GameModeType gameMode = GameModeType::STAGE;
  int stage = 0;
  int prevStage = 0;
  bool isGaming = false;
  bool goStage = false;
  bool isMain = false;
  int myBallSkin = 0;
  int _adCounting = 0;
  int _shopType = 0;
  int _MapType = 0;
  int rewardGauge = 0;
  int rewardCount = 0;
  int _rewardGold = 0;
  bool isSignin = false;
  bool isRewardAdReady = false;
  bool isNeedTouchRestore = false;
  std::string myName;
  bool isComputer = false;
  int multiStage = 0;
  bool host = false;
  bool isMultiTarget = false;
  bool isReadyForStart = false;
  bool enemyGiveUp = false;
  bool iWantRematch = false;
  bool enemyWantRematch = false;
  bool multiMatchComplete = false;
  bool isMultiConnected = false;
  // The game server could not be reached for the race the player asked for (the sign-in or the
  // quick match failed); the matching popup says so and offers to try again.
  bool serverUnreachable = false;
  int pingDelayTime = 0;
  int enemySkinIndex = 0;
  int enemyFlagIndex = 0;
  std::string enemyCountry;
  std::string enemyName;
  std::deque<std::vector<std::uint8_t>> multiData;
  // Flag pictures, registered with the UI sprites as "flag/<code>"; _countryNames holds the codes
  // in the same order, in lower case.
  std::vector<host::ui::SpritePtr> _sprFlags;
  std::vector<std::string> _countryNames;
  std::vector<host::ui::SpritePtr> _numSprite;

  // Language code; fetched from the bridge on first read.
  const std::string& myLanguage();
  // Stores the code ("" becomes "en") and selects the localization language for it.
  void myLanguage(const std::string& code);
  bool isKorLan();
  // Country code, fetched from the bridge on first read, in lower case; longer codes (other than
  // "none") are cut to their first 2 characters, the cache keeps the full text as fetched.
  std::string myNational();
  // A country code as the flags are named: lower case ("DE" and "de" are one country).
  static std::string countryKey(const std::string& code);
  // The cached country code as fetched (for the dump and tests).
  const std::string& cachedNational() const { return myNational_; }
  void setCachedNational(std::string code) { myNational_ = std::move(code); }

  // The flag of a country code in either case, else the "none" flag.
  host::ui::SpritePtr getContrySprite(const std::string& country) const;
  // The flag index of a computer opponent: one of four countries by `pick` (no random draw, so
  // a race plays the same whatever flag it shows); -1 without those flags.
  int computerFlagIndex(int pick) const;
  host::ui::SpritePtr getNumberSprite(int digit) const;

  void uplodeLeaderBoard(const std::string& slot, int score);
  bool checkUnlockAchievement();
  void initMulti();
  // My match record "skin|country|course", drawing a fresh course each read.
  std::vector<std::uint8_t> _myData();

  // Localization language index for a language code: "ko" 0, "ja" 2, "zhs" 3, "zht" 4, "de" 5,
  // "it" 6, "es" 7, "fr" 8, "id" 9, "pt" 10, "vi" 11, "tr" 12, "th" 13, "ru" 14, "hi" 15, any
  // other text 1 (English). Exact, case-sensitive.
  static int languageIndex(const std::string& code);
  // The index selected by the last myLanguage write (1 until then).
  int selectedLanguage() const { return selectedLanguage_; }
  // Told the index whenever myLanguage is written (the localization table listens).
  static void setLanguageListener(std::function<void(int)> listener);
  // The platform this thread's game state asks (see PlatformAccess).
  static void setPlatformAccess(PlatformAccess access);

  // Where the achievement check reads counters and flags (the player profile): a fixed one, or
  // a source asked at each check (so a replaced profile is never used after it is gone).
  void setProgress(ProgressAccess* progress) {
    progressSource_ = [progress] { return progress; };
  }
  void setProgressSource(std::function<ProgressAccess*()> source) {
    progressSource_ = std::move(source);
  }
  ProgressAccess* progress() const { return progressSource_ ? progressSource_() : nullptr; }

  // Reloads _sprFlags and _countryNames from the pictures in the resource folder "flag/"; a file
  // that is no picture is skipped.
  void loadFlags();

  // The "game" section of the automation dump.
  nlohmann::ordered_json dumpJson() const;

  void awake() override;
  void onEnable() override;

 private:
  std::string myLanguage_;
  std::string myNational_;
  int selectedLanguage_ = 1;
  std::function<ProgressAccess*()> progressSource_;
};

const char* gameModeName(GameManager::GameModeType mode);

}  // namespace skyputt
