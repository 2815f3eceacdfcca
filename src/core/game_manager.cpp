/*
 * Fills two parallel lists, flag sprites and lower-case country codes, when it awakes; the flag
 * lookups search one to index the other. Language and country are asked of the platform bridge on
 * first read and then cached, so the bridge has to be installed before anything reads them. The
 * bridge and the language listener belong to the thread, not to the GameManager object. Score
 * uploads and the achievement check use the same bridge and do nothing until isSignin is set.
 */
#include "core/game_manager.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "core/def.h"
#include "host/engine.h"
#include "host/log.h"
#include "host/render/components.h"
#include "host/render/picture.h"
#include "host/time.h"

namespace skyputt {

namespace {
std::function<void(int)>& languageListener() {
  thread_local std::function<void(int)> l;
  return l;
}

// Country codes come in either case (a platform's "DE", a flag file "de.png"); they are compared
// in lower case.
std::string lowerAscii(std::string s) {
  // Only the bytes A to Z change, whatever the locale, so the bytes of UTF-8 multi-byte characters
  // pass through untouched.
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}
PlatformAccess& platform() {
  thread_local PlatformAccess p;
  return p;
}

// The flag sprites an engine registered, kept with the engine: a restarted engine (a simulation
// playing run after run) takes them again instead of listing and reading the folder each run.
struct FlagSprites : host::EngineModule {
  explicit FlagSprites(host::Engine&) {}
  bool loaded = false;
  std::vector<host::ui::SpritePtr> sprites;
  std::vector<std::string> names;
};
}  // namespace

std::string GameManager::countryKey(const std::string& code) {
  return lowerAscii(code);
}

const char* gameModeName(GameManager::GameModeType mode) {
  switch (mode) {
    case GameManager::GameModeType::STAGE:
      return "STAGE";
    case GameManager::GameModeType::BONUS:
      return "BONUS";
    case GameManager::GameModeType::MULTI:
      return "MULTI";
  }
  return "?";
}

void GameManager::awake() {
  // A restarted engine takes the flags it loaded before.
  if (const FlagSprites& kept = engine().module<FlagSprites>(); kept.loaded) {
    _sprFlags = kept.sprites;
    _countryNames = kept.names;
  } else {
    loadFlags();
  }
  engine().time().targetFrameRate = 60;
}

void GameManager::onEnable() {
  isGaming = false;
}

void GameManager::loadFlags() {
  _sprFlags.clear();
  _countryNames.clear();
  host::Engine& e = engine();
  host::ui::SpriteRegistry& sprites = host::ui::SpriteRegistry::of(e);
  host::MaterialRegistry& materials = host::MaterialRegistry::of(e);
  for (const std::string& name : e.resources().list("flag")) {
    const std::string path = "flag/" + name;
    // Decoded the first time something shows the flag.
    host::TexturePtr tex = host::lazyPictureResource(e.resources(), path);
    // Leaving before either push_back keeps the two lists the same length, with index i meaning
    // one country in both.
    if (!tex) {
      host::log::warn("flag picture " + path + " could not be read; skipped");
      continue;
    }
    tex->name = path;
    host::ui::Sprite s;
    s.name = path;
    s.size = host::Vec2(static_cast<float>(tex->width), static_cast<float>(tex->height));
    // On a reload, the sprite registered earlier under this path gives back its texture handle
    // before the new sprite is added.
    if (host::ui::SpritePtr old = sprites.find(path); old && old->texture != 0)
      materials.releaseHandle(old->texture);
    s.texture = materials.handleOf(tex);
    _sprFlags.push_back(sprites.add(s));
    _countryNames.push_back(countryKey(name));
  }
  // Later awake calls on this engine take these copies. An empty result counts as loaded too, so
  // awake does not list the folder again.
  FlagSprites& kept = e.module<FlagSprites>();
  kept.loaded = true;
  kept.sprites = _sprFlags;
  kept.names = _countryNames;
}

int GameManager::languageIndex(const std::string& code) {
  static const std::map<std::string, int> table = {
      {"ko", 0}, {"ja", 2},  {"zhs", 3}, {"zht", 4}, {"de", 5},  {"it", 6},  {"es", 7}, {"fr", 8},
      {"id", 9}, {"pt", 10}, {"vi", 11}, {"tr", 12}, {"th", 13}, {"ru", 14}, {"hi", 15}};
  auto it = table.find(code);
  return it == table.end() ? 1 : it->second;
}

// Installing a listener does not report the current index; it hears of the next write, so set it
// before the language is first read.
void GameManager::setLanguageListener(std::function<void(int)> listener) {
  languageListener() = std::move(listener);
}

void GameManager::setPlatformAccess(PlatformAccess access) {
  platform() = std::move(access);
}

const std::string& GameManager::myLanguage() {
  if (myLanguage_.empty()) {
    const PlatformAccess& p = platform();
    // Going through the writing overload also sets the index and tells the listener. Without a
    // bridge "en" is cached, and a bridge installed later is not asked.
    myLanguage(p.languageCode ? p.languageCode() : "en");
  }
  return myLanguage_;
}

void GameManager::myLanguage(const std::string& code) {
  myLanguage_ = code.empty() ? "en" : code;
  selectedLanguage_ = languageIndex(myLanguage_);
  if (auto& l = languageListener()) l(selectedLanguage_);
}

bool GameManager::isKorLan() {
  return myLanguage() == "ko";
}

std::string GameManager::myNational() {
  if (myNational_.empty()) {
    const PlatformAccess& p = platform();
    // An empty answer leaves the cache empty, so the bridge is asked again on the next read.
    myNational_ = p.nationalCode ? p.nationalCode() : "none";
  }
  const std::string code = countryKey(myNational_);
  // "USA" becomes "us". "none" is exempt, as cutting it would give "no", the code of Norway.
  if (code.size() < 3 || code == "none") return code;
  return code.substr(0, 2);
}

host::ui::SpritePtr GameManager::getContrySprite(const std::string& country) const {
  // The lists are public and can be changed separately, so the shorter one bounds the search. With
  // neither the country nor "none" present the result is null.
  const size_t n = std::min(_sprFlags.size(), _countryNames.size());
  const std::string key = countryKey(country);
  for (size_t i = 0; i < n; ++i)
    if (_countryNames[i] == key) return _sprFlags[i];
  for (size_t i = 0; i < n; ++i)
    if (_countryNames[i] == "none") return _sprFlags[i];
  return nullptr;
}

int GameManager::computerFlagIndex(int pick) const {
  static constexpr const char* kCountries[] = {"us", "gb", "au", "ca"};
  // The double remainder keeps a negative pick in range: -1 becomes 3, which is "ca", and 6
  // becomes 2, which is "au".
  const std::string code = kCountries[((pick % 4) + 4) % 4];
  const size_t n = std::min(_sprFlags.size(), _countryNames.size());
  for (size_t i = 0; i < n; ++i)
    if (_countryNames[i] == code) return static_cast<int>(i);
  return -1;
}

host::ui::SpritePtr GameManager::getNumberSprite(int digit) const {
  if (digit < 0 || digit >= static_cast<int>(_numSprite.size())) return nullptr;
  return _numSprite[digit];
}

void GameManager::uplodeLeaderBoard(const std::string& slot, int score) {
  if (!isSignin) return;
  if (const PlatformAccess& p = platform(); p.uploadScore) p.uploadScore(slot, score);
}

bool GameManager::checkUnlockAchievement() {
  if (!isSignin) return false;
  ProgressAccess* source = progress();
  if (!source) return false;
  ProgressAccess& p = *source;
  // The slot's counter value indexes this array, so the order here has to match that enum.
  const int counters[] = {p.clearLevel(), p.multiPlayCount(), p.winCount(), p.bonusPlayCount(),
                          p.oneShotCount()};
  const PlatformAccess& bridge = platform();
  bool changed = false;
  for (int i = 0; i < Def::ACHIEVEMENT_COUNT; ++i) {
    const Def::AchievementSlot& slot = Def::ACHIEVEMENTS[i];
    if (p.unlockFlag(i)) continue;
    const int value = counters[static_cast<int>(slot.counter)];
    if (slot.incremental) {
      // With a threshold of 10, a value of 10 still goes out as a step; 11 sets the flag without a
      // request, and later checks skip the slot.
      if (value <= slot.threshold) {
        if (bridge.achievementStep) bridge.achievementStep(*slot.id, value);
        changed = true;
      } else {
        p.setUnlockFlag(i, true);
      }
    } else if (value >= slot.threshold) {
      p.setUnlockFlag(i, true);
      if (bridge.unlockAchievement) bridge.unlockAchievement(*slot.id);
      changed = true;
    }
  }
  if (!changed) return false;
  p.SaveProgress();
  return true;
}

// Clears the flags and queued data of one match. The opponent's name, country and skin, multiStage
// and isMultiConnected keep their values.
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
  // The seed is the time in hundredths of a second (12.5 s gives 1250), so it also fixes what this
  // engine generator draws afterwards. The signed cast comes first because converting a negative
  // double straight to unsigned is undefined.
  rnd.setSeed(static_cast<std::uint64_t>(static_cast<std::int64_t>(host::Time::time() * 100.0)));
  int course = rnd.range(1, 20);
  // Redraws up to 99 times while the course (1 to 19) equals the previous one; the cap guarantees
  // an end. A prevStage below 1 accepts the first draw.
  if (prevStage >= 1)
    for (int draws = 1; draws < 100 && course == prevStage; ++draws) course = rnd.range(1, 20);
  // Stored so that it matches the course in the record; another call may replace it. Skin 3,
  // country "kr" and course 7 give the bytes of "3|kr|7", without a terminator.
  multiStage = course;
  const std::string text =
      std::to_string(myBallSkin) + "|" + myNational() + "|" + std::to_string(multiStage);
  return {text.begin(), text.end()};
}

// Reads the cached language and country fields directly, so a dump never triggers a platform
// request or a listener call.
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
  j["serverUnreachable"] = serverUnreachable;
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
