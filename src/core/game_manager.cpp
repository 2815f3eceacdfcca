#include "core/game_manager.h"

#include <cmath>
#include <map>

#include "bridge/adapter.h"
#include "core/def.h"
#include "host/log.h"
#include "host/time.h"

namespace skyputt {

namespace {
std::function<void(int)>& languageListener() {
  static std::function<void(int)> l;
  return l;
}
}  // namespace

const char* gameModeName(GameManager::GameModeType mode) {
  switch (mode) {
    case GameManager::GameModeType::STAGE: return "STAGE";
    case GameManager::GameModeType::BONUS: return "BONUS";
    case GameManager::GameModeType::MULTI: return "MULTI";
  }
  return "?";
}

void GameManager::awake() {
  loadFlags();
  engine().time().targetFrameRate = 60;
}

void GameManager::onEnable() { isGaming = false; }

void GameManager::loadFlags() {
  _sprFlags.clear();
  _countryNames.clear();
  for (const std::string& name : engine().resources().list("flag")) {
    _sprFlags.push_back(std::make_shared<Sprite>(Sprite{name, "flag/" + name}));
    _countryNames.push_back(name);
  }
}

int GameManager::languageIndex(const std::string& code) {
  static const std::map<std::string, int> table = {
      {"ko", 0}, {"ja", 2},  {"zhs", 3}, {"zht", 4}, {"de", 5},  {"it", 6},  {"es", 7}, {"fr", 8},
      {"id", 9}, {"pt", 10}, {"vi", 11}, {"tr", 12}, {"th", 13}, {"ru", 14}, {"hi", 15}};
  auto it = table.find(code);
  return it == table.end() ? 1 : it->second;
}

void GameManager::setLanguageListener(std::function<void(int)> listener) {
  languageListener() = std::move(listener);
}

const std::string& GameManager::myLanguage() {
  if (myLanguage_.empty()) myLanguage(Adapter::Instance()->getLanguageCode());
  return myLanguage_;
}

void GameManager::myLanguage(const std::string& code) {
  myLanguage_ = code.empty() ? "en" : code;
  selectedLanguage_ = languageIndex(myLanguage_);
  if (auto& l = languageListener()) l(selectedLanguage_);
}

bool GameManager::isKorLan() { return myLanguage() == "ko"; }

std::string GameManager::myNational() {
  if (myNational_.empty()) myNational_ = Adapter::Instance()->getNationalCode();
  if (myNational_.size() < 3 || myNational_ == "none") return myNational_;
  return myNational_.substr(0, 2);
}

SpriteRef GameManager::getContrySprite(const std::string& country) const {
  SpriteRef none;
  for (const SpriteRef& s : _sprFlags) {
    if (!s) continue;
    if (s->name == country) return s;
    if (!none && s->name == "none") none = s;
  }
  return none;
}

SpriteRef GameManager::getNumberSprite(int digit) const {
  if (digit < 0 || digit >= static_cast<int>(_numSprite.size())) return nullptr;
  return _numSprite[digit];
}

void GameManager::uplodeLeaderBoard(const std::string& slot, int score) {
  if (!isSignin) return;
  Adapter::Instance()->send(MESSAGE::LEADER_UPLOAD, slot, score);
}

bool GameManager::checkUnlockAchievement() {
  if (!isSignin || !progress_) return false;
  ProgressAccess& p = *progress_;
  const int counters[] = {p.clearLevel(), p.multiPlayCount(), p.winCount(), p.bonusPlayCount(),
                          p.oneShotCount()};
  Adapter* bridge = Adapter::Instance();
  bool changed = false;
  for (int i = 0; i < Def::ACHIEVEMENT_COUNT; ++i) {
    const Def::AchievementSlot& slot = Def::ACHIEVEMENTS[i];
    if (p.unlockFlag(i)) continue;
    const int value = counters[static_cast<int>(slot.counter)];
    if (slot.incremental) {
      if (value <= slot.threshold) {
        bridge->send(MESSAGE::ACHI_STEP, *slot.id, value);
        changed = true;
      } else {
        p.setUnlockFlag(i, true);
      }
    } else if (value >= slot.threshold) {
      p.setUnlockFlag(i, true);
      bridge->send(MESSAGE::ACHI_UNLOCK, *slot.id);
      changed = true;
    }
  }
  if (!changed) return false;
  p.SaveProgress();
  return true;
}

void GameManager::initMulti() {
  pingDelayTime = 0;
  enemyFlagIndex = -1;
  host = false;
  isMultiTarget = false;
  multiMatchComplete = false;
  isReadyForStart = false;
  enemyGiveUp = false;
  iWantRematch = false;
  enemyWantRematch = false;
  multiData.clear();
}

std::vector<std::uint8_t> GameManager::_myData() {
  host::Random& rnd = engine().random();
  rnd.setSeed(static_cast<std::uint64_t>(static_cast<std::int64_t>(host::Time::time() * 100.0)));
  int course = rnd.range(1, 20);
  if (prevStage >= 1)
    for (int draws = 1; draws < 100 && course == prevStage; ++draws) course = rnd.range(1, 20);
  multiStage = course;
  const std::string text =
      std::to_string(myBallSkin) + "|" + myNational() + "|" + std::to_string(multiStage);
  return {text.begin(), text.end()};
}

nlohmann::ordered_json GameManager::dumpJson() const {
  nlohmann::ordered_json j;
  j["gameMode"] = gameModeName(gameMode);
  j["stage"] = stage;
  j["prevStage"] = prevStage;
  j["isGaming"] = isGaming;
  j["goStage"] = goStage;
  j["isMain"] = isMain;
  j["myBallSkin"] = myBallSkin;
  j["_adCounting"] = _adCounting;
  j["_shopType"] = _shopType;
  j["_MapType"] = _MapType;
  j["rewardGauge"] = rewardGauge;
  j["rewardCount"] = rewardCount;
  j["_rewardGold"] = _rewardGold;
  j["isSignin"] = isSignin;
  j["isRewardAdReady"] = isRewardAdReady;
  j["isNeedTouchRestore"] = isNeedTouchRestore;
  j["myLanguage"] = myLanguage_;
  j["selectedLanguage"] = selectedLanguage_;
  j["myNational"] = myNational_;
  j["myName"] = myName;
  j["isComputer"] = isComputer;
  j["multiStage"] = multiStage;
  j["host"] = host;
  j["isMultiTarget"] = isMultiTarget;
  j["isReadyForStart"] = isReadyForStart;
  j["enemyGiveUp"] = enemyGiveUp;
  j["iWantRematch"] = iWantRematch;
  j["enemyWantRematch"] = enemyWantRematch;
  j["multiMatchComplete"] = multiMatchComplete;
  j["isMultiConnected"] = isMultiConnected;
  j["pingDelayTime"] = pingDelayTime;
  j["enemySkinIndex"] = enemySkinIndex;
  j["enemyFlagIndex"] = enemyFlagIndex;
  j["enemyCountry"] = enemyCountry;
  j["enemyName"] = enemyName;
  j["multiData"] = multiData.size();
  j["flags"] = _sprFlags.size();
  j["digits"] = _numSprite.size();
  return j;
}

}  // namespace skyputt
