/*
 * Turns the save record into JSON text and back, and keeps it in the settings store under a main
 * and a backup key. One field table drives both directions, so a key is written and read by the
 * same entry. CSaveGame wraps the record with the clock reading taken at load, from which the
 * total playing time is worked out. Loading tries the main copy, then the backup, then starts a
 * new record; saving writes both copies.
 */
#include "profile/save_data.h"

#include <cmath>
#include <limits>
#include <stdexcept>

#include "host/engine.h"
#include "host/log.h"
#include "host/store.h"
#include "host/time.h"

namespace skyputt {

using Json = nlohmann::ordered_json;

void SaveData::Clear() {
  playerID = "playerID";
  skin = 0;
  // Skin 0 is marked as owned right after the array is cleared, to match the selected skin set
  // above.
  haveSkin.assign(33, false);
  haveSkin[0] = true;
  _clearGrade.assign(600, 0);
  rewardGauge = 0;
  Gold = 300;
  clearLevel = 1;
  _attendanceDay = 0;
  _reviewGamePlayCount = 0;
  _reviewVisibleCount = 2;
  TotalMilliseconds = 0;
  isFirstTime = true;
  _rewardCount = 0;
  unlockAchievements.assign(19, false);
  _multiPlayCount = 0;
  _bonusPlayCount = 0;
  _oneShotCount = 0;
  _holeinwonGold = 0;
  _itemBallSizeDown = 3;
  _itemUndo = 3;
  _itemPowerUp = 3;
  _camMode = 1;
  _sound = true;
  _uuid = "";
}

namespace {

// Field table: the JSON key and how to write and read it, in record order.
struct Field {
  // The key is also handed to `write`, because the table holds plain function pointers and a
  // lambda that captured it would not convert to one.
  const char* key;
  void (*write)(const SaveData&, Json&, const char*);
  // Returns an error text, empty when the value was taken.
  std::string (*read)(SaveData&, const Json&);
};

std::string wrongType(const char* key, const char* want) {
  return std::string("\"") + key + "\" is not " + want;
}

// Takes any JSON number that is a whole value within int range. On false, `out` is left unchanged,
// so a refused value does not damage the field.
bool asInt(const Json& v, int& out) {
  if (v.is_number_integer()) {
    // nlohmann counts unsigned numbers as integers too, so they are sorted out first. Read as
    // signed, a very large one could turn negative and slip past the range test; here 3000000000
    // is simply refused.
    if (v.is_number_unsigned()) {
      const auto u = v.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) return false;
      out = static_cast<int>(u);
      return true;
    }
    const auto i = v.get<std::int64_t>();
    if (i < std::numeric_limits<int>::min() || i > std::numeric_limits<int>::max()) return false;
    out = static_cast<int>(i);
    return true;
  }
  if (v.is_number_float()) {
    const double d = v.get<double>();
    // A number written as 3.0 is accepted as 3, while 3.5 is refused and not rounded. The range
    // test must come before the cast, since converting an out-of-range double to int is undefined.
    if (!std::isfinite(d) || d != std::floor(d) || d < std::numeric_limits<int>::min() ||
        d > std::numeric_limits<int>::max())
      return false;
    out = static_cast<int>(d);
    return true;
  }
  return false;
}

// The member name is also the JSON key, here and in the macros below. Renaming a member therefore
// changes the stored format, and records saved under the old key would no longer fill it.
#define INT_FIELD(name)                                                           \
  Field {                                                                         \
#name, [](const SaveData& d, Json& j, const char* k) { j[k] = d.name; },        \
        [](SaveData& d, const Json& v) -> std::string {                             \
          return asInt(v, d.name) ? std::string() : wrongType(#name, "an integer"); \
        } \
  }
// Only true and false are taken; 0 and 1 count as the wrong type.
#define BOOL_FIELD(name)                                                     \
  Field {                                                                    \
#name, [](const SaveData& d, Json& j, const char* k) { j[k] = d.name; },   \
        [](SaveData& d, const Json& v) -> std::string {                        \
          if (!v.is_boolean()) return wrongType(#name, "true or false");       \
          d.name = v.get<bool>();                                              \
          return {};                                                           \
        } \
  }
// A JSON null reads as an empty text and is not an error.
#define TEXT_FIELD(name)                                                   \
  Field {                                                                  \
#name, [](const SaveData& d, Json& j, const char* k) { j[k] = d.name; }, \
        [](SaveData& d, const Json& v) -> std::string {                      \
          if (v.is_null()) {                                                 \
            d.name.clear();                                                  \
            return {};                                                       \
          }                                                                  \
          if (!v.is_string()) return wrongType(#name, "a text");             \
          d.name = v.get<std::string>();                                     \
          return {};                                                         \
        } \
  }
// Reads into a separate array and moves it over only when each element has passed, so a bad
// element leaves the field as it was. The length is taken from the text, which is why a loaded
// array can be shorter than the one Clear makes.
#define BOOL_ARRAY_FIELD(name)                                                    \
  Field {                                                                         \
#name,                                                                          \
        [](const SaveData& d, Json& j, const char* k) {                             \
          Json a = Json::array();                                                   \
          for (bool b : d.name) a.push_back(b);                                     \
          j[k] = std::move(a);                                                      \
        },                                                                          \
        [](SaveData& d, const Json& v) -> std::string {                             \
          if (!v.is_array()) return wrongType(#name, "an array");                   \
          std::vector<bool> out;                                                    \
          out.reserve(v.size());                                                    \
          for (const auto& e : v) {                                                 \
            if (!e.is_boolean()) return wrongType(#name, "an array of true/false"); \
            out.push_back(e.get<bool>());                                           \
          }                                                                         \
          d.name = std::move(out);                                                  \
          return {};                                                                \
        } \
  }

// The order here is the order of the keys in the text, because ordered_json keeps insertion order.
// A member without an entry is neither saved nor loaded.
const Field kFields[] = {
    TEXT_FIELD(playerID),
    INT_FIELD(skin),
    BOOL_ARRAY_FIELD(haveSkin),
    Field{"_clearGrade", [](const SaveData& d, Json& j, const char* k) { j[k] = d._clearGrade; },
          [](SaveData& d, const Json& v) -> std::string {
            if (!v.is_array()) return wrongType("_clearGrade", "an array");
            std::vector<int> out;
            out.reserve(v.size());
            for (const auto& e : v) {
              int n = 0;
              // Elements follow the same rules as single integers, so one fraction or out-of-range
              // grade refuses the whole array.
              if (!asInt(e, n)) return wrongType("_clearGrade", "an array of integers");
              out.push_back(n);
            }
            d._clearGrade = std::move(out);
            return {};
          }},
    BOOL_FIELD(isReview),
    INT_FIELD(rewardGauge),
    TEXT_FIELD(UUID),
    INT_FIELD(Gold),
    INT_FIELD(clearLevel),
    INT_FIELD(_attendanceDay),
    INT_FIELD(win),
    INT_FIELD(draw),
    INT_FIELD(lose),
    INT_FIELD(totalPlay),
    INT_FIELD(_multiTotalScore),
    INT_FIELD(_reviewGamePlayCount),
    INT_FIELD(_reviewVisibleCount),
    Field{"TotalMilliseconds",
          [](const SaveData& d, Json& j, const char* k) {
            // Written as a JSON number that reads back to the same double; a value that is not
            // finite has no JSON form and is written as 0.
            j[k] = std::isfinite(d.TotalMilliseconds) ? d.TotalMilliseconds : 0.0;
          },
          [](SaveData& d, const Json& v) -> std::string {
            // Whole numbers are accepted as well as fractions, since a total such as 0 may be
            // stored without a decimal point.
            if (!v.is_number()) return wrongType("TotalMilliseconds", "a number");
            d.TotalMilliseconds = v.get<double>();
            return {};
          }},
    BOOL_FIELD(isFirstTime),
    BOOL_FIELD(isAgreeInfo),
    INT_FIELD(_rewardCount),
    BOOL_ARRAY_FIELD(unlockAchievements),
    INT_FIELD(_multiPlayCount),
    INT_FIELD(_bonusPlayCount),
    INT_FIELD(_oneShotCount),
    INT_FIELD(_holeinwonGold),
    INT_FIELD(_itemBallSizeDown),
    INT_FIELD(_itemUndo),
    INT_FIELD(_itemPowerUp),
    INT_FIELD(_camMode),
    BOOL_FIELD(_sound),
    TEXT_FIELD(_uuid),
};
// Stops the build when an entry is added or dropped without updating this count, as a reminder
// that the stored format has changed.
static_assert(std::size(kFields) == 32);

}  // namespace

std::string SaveData::toJsonText() const {
  Json j = Json::object();
  for (const Field& f : kFields) f.write(*this, j, f.key);
  // Texts that are not valid UTF-8 are written with replacement characters rather than failing.
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<SaveData> SaveData::fromJsonText(const std::string& text, std::string* error) {
  auto fail = [&](std::string why) -> std::optional<SaveData> {
    if (error) *error = std::move(why);
    return std::nullopt;
  };
  // Depth and size are bounded by the text; nlohmann reads iteratively enough for records.
  Json j = Json::parse(text, nullptr, false);
  // Parsing runs with exceptions off, so bad text comes back as a discarded value and must be
  // caught before anything looks inside it.
  if (j.is_discarded()) return fail("not valid JSON");
  if (!j.is_object()) return fail("not a JSON object");
  SaveData d;
  for (const Field& f : kFields) {
    auto it = j.find(f.key);
    // A missing key keeps the value a new SaveData starts with, so records without a newer field
    // still load. Keys that are not in the table are ignored.
    if (it == j.end()) continue;
    // The first field of the wrong type rejects the record as a whole, so the caller never gets a
    // half-filled one.
    if (std::string e = f.read(d, *it); !e.empty()) return fail(e);
  }
  return d;
}

namespace {
// Seconds on the engine's unscaled clock, or 0 when no engine is current, so that a CSaveGame can
// be made without one.
double runningNow() {
  host::Engine* e = host::Engine::currentOrNull();
  return e ? e->time().unscaledTime : 0.0;
}
host::LocalDateTime localNow() {
  host::Engine* e = host::Engine::currentOrNull();
  return e ? e->localNow() : host::LocalDateTime{};
}
}  // namespace

CSaveGame::CSaveGame() : mLoadedTime(localNow()), mLoadedRunning(runningNow()) {}

CSaveGame CSaveGame::FromString(const std::string& s) {
  std::string why;
  auto d = SaveData::fromJsonText(s, &why);
  // Reports unreadable text by throwing. LoadFromDisk relies on this to move on to the next copy,
  // and other callers have to catch it.
  if (!d) throw std::runtime_error(why);
  CSaveGame g;
  g.data = std::move(*d);
  // A negative stored total counts as 0, so the playing time does not start below zero.
  g.mPlayingTime = g.data.TotalMilliseconds > 0 ? g.data.TotalMilliseconds : 0;
  g.mLoadedTime = localNow();
  g.mLoadedRunning = runningNow();
  return g;
}

std::string CSaveGame::ToString() const {
  return data.toJsonText();
}

// Adds the time since loading to the total at load, turning seconds into milliseconds. With 60000
// ms stored, a load at 5 s and a call at 8 s, the result is 60000 + 3 * 1000 = 63000.
double CSaveGame::TotalPlayingTime() const {
  return mPlayingTime + (runningNow() - mLoadedRunning) * 1000.0;
}

namespace {
// Fields are padded with zeros to a fixed width, so month 3 is written 03 and stamps sort by time
// when sorted as text.
std::string stamp(const host::LocalDateTime& t) {
  return host::strprintf("%04d%02d%02dT%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute,
                         t.second);
}
}  // namespace

CSaveGame CSaveGame::LoadFromDisk(host::SettingsStore& store) {
  const std::string main = store.getString(storageKey);
  std::string keptAs;
  if (!main.empty()) {
    try {
      CSaveGame g = FromString(main);
      // Writes the text afresh from the parsed record, so json has the current keys and order and
      // may differ from what was stored.
      g.json = g.ToString();
      g.loadedFrom = "main";
      return g;
    } catch (const std::exception& e) {
      // Keep the unreadable text under a key of its own before anything can overwrite it.
      keptAs = unreadablePrefix + stamp(localNow());
      // Two records set aside within the same second would share a key. The first clash tries the
      // suffix -2, the next -3, until a key is free, so an earlier kept text is not overwritten.
      for (int n = 2; store.hasKey(keptAs); ++n)
        keptAs = unreadablePrefix + stamp(localNow()) + "-" + std::to_string(n);
      store.setString(keptAs, main);
      const bool saved = store.save();
      host::log::error("stored save record is unreadable (" + std::string(e.what()) +
                       "); kept as \"" + keptAs + "\" in " + store.file().string() +
                       (saved ? "" : " (not yet on disk)"));
    }
  }
  // Reached when the main copy is empty as well as when it is unreadable. In the first case keptAs
  // is empty, and so is keptAsideKey.
  const std::string backup = store.getString(backupKey);
  if (!backup.empty()) {
    try {
      CSaveGame g = FromString(backup);
      g.json = g.ToString();
      g.loadedFrom = "backup";
      g.keptAsideKey = keptAs;
      host::log::warn("save record loaded from its backup copy \"" + backupKey + "\"");
      return g;
    } catch (const std::exception& e) {
      host::log::error("backup save record is unreadable too (" + std::string(e.what()) + ")");
    }
  }
  // Neither copy could be used, so the player starts with a new record. keptAsideKey still tells
  // where an unreadable main copy went.
  CSaveGame g;
  g.json = g.ToString();
  g.keptAsideKey = keptAs;
  return g;
}

bool CSaveGame::SaveToDisk(host::SettingsStore& store) {
  // Must come before ToString, which writes this member. mPlayingTime and the load time stay as
  // they are, so a second save counts from the same start and does not add the session twice.
  data.TotalMilliseconds = TotalPlayingTime();
  json = ToString();
  // The backup is a second copy of the last good record, read when the main copy is unreadable
  // (an external edit or a bad restore); the store file itself is replaced atomically.
  store.setString(backupKey, json);
  // Both copies are set before the single save below, so they reach the disk together with the
  // same text.
  store.setString(storageKey, json);
  return store.save();
}

}  // namespace skyputt
