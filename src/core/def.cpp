/*
 * Holds the achievement slot table and fills Def's service identifiers from JSON. Loading fetches
 * the resource text, parses it, then walks two tables that pair a key with a target string,
 * writing one value at a time and collecting errors as text. The targets are statics shared by
 * every engine in the process, so writes go through one mutex.
 */
#include "core/def.h"

#include <mutex>
#include <nlohmann/json.hpp>

#include "host/log.h"
#include "host/resources.h"

namespace skyputt {

using C = Def::AchiCounter;

// Rows hold the address of each identifier, not its text, so the table can exist before the
// configuration is read and sees whatever is loaded later. Rows sharing a counter form a ladder:
// at clearLevel 50 the thresholds 1, 10 and 50 are reached, while the incremental row takes steps
// up to 400.
const std::array<Def::AchievementSlot, Def::ACHIEVEMENT_COUNT> Def::ACHIEVEMENTS = {{
    {"ACHI_STAGE_CLEAR1", &ACHI_STAGE_CLEAR1, C::clearLevel, false, 1},
    {"ACHI_STAGE_CLEAR10", &ACHI_STAGE_CLEAR10, C::clearLevel, false, 10},
    {"ACHI_STAGE_CLEAR50", &ACHI_STAGE_CLEAR50, C::clearLevel, false, 50},
    {"ACHI_STAGE_CLEAR100", &ACHI_STAGE_CLEAR100, C::clearLevel, false, 100},
    {"ACHI_STAGE_CLEAR200", &ACHI_STAGE_CLEAR200, C::clearLevel, false, 200},
    {"ACHI_STAGE_CLEAR300", &ACHI_STAGE_CLEAR300, C::clearLevel, false, 300},
    {"ACHI_STAGE_CLEAR400", &ACHI_STAGE_CLEAR400, C::clearLevel, true, 400},
    {"ACHI_MULTI_FIRST_PLAY", &ACHI_MULTI_FIRST_PLAY, C::multiPlayCount, false, 1},
    {"ACHI_MULTI_WIN5", &ACHI_MULTI_WIN5, C::winCount, false, 5},
    {"ACHI_MULTI_WIN10", &ACHI_MULTI_WIN10, C::winCount, false, 10},
    {"ACHI_MULTI_WIN50", &ACHI_MULTI_WIN50, C::winCount, false, 50},
    {"ACHI_MULTI_WIN100", &ACHI_MULTI_WIN100, C::winCount, true, 100},
    {"ACHI_HOLEINWON_PLAY1", &ACHI_HOLEINWON_PLAY1, C::bonusPlayCount, false, 1},
    {"ACHI_HOLEINWON_PLAY10", &ACHI_HOLEINWON_PLAY10, C::bonusPlayCount, false, 10},
    {"ACHI_HOLEINWON_PLAY50", &ACHI_HOLEINWON_PLAY50, C::bonusPlayCount, false, 50},
    {"ACHI_HOLEINWON_PLAY100", &ACHI_HOLEINWON_PLAY100, C::bonusPlayCount, true, 100},
    {"ACHI_STAGE_HOLEINWON1", &ACHI_STAGE_HOLEINWON1, C::oneShotCount, false, 1},
    {"ACHI_STAGE_HOLEINWON10", &ACHI_STAGE_HOLEINWON10, C::oneShotCount, false, 10},
    {"ACHI_STAGE_HOLEINWON100", &ACHI_STAGE_HOLEINWON100, C::oneShotCount, false, 100},
}};

namespace {

struct Named {
  const char* key;
  std::string* value;
};

const std::array<Named, 4> kOthers = {{
    {"PACKAGE_NAME", &Def::PACKAGE_NAME},
    {"LEADER_STAGE", &Def::LEADER_STAGE},
    {"LEADER_MULTI", &Def::LEADER_MULTI},
    {"LEADER_BONUS", &Def::LEADER_BONUS},
}};

// Takes the text under `key` of `obj` when present; a present value that is not a text is an
// error (the old value stays).
std::string take(const nlohmann::json& obj, const char* key, std::string& out) {
  auto it = obj.find(key);
  if (it == obj.end()) return {};
  if (!it->is_string()) return std::string("\"") + key + "\" is not a text";
  // Every engine of the process loads the same file: written only when it changes, so that
  // engines booting on other threads can read them meanwhile.
  static std::mutex mutex;
  // One mutex serves all keys, making compare and write a single step: a second loader of the same
  // file waits, finds equal text and writes nothing.
  std::lock_guard<std::mutex> lock(mutex);
  // get_ref throws on a value of another type, so this relies on the is_string test above; the
  // reference also lets the texts be compared without a copy.
  if (const auto& v = it->get_ref<const std::string&>(); out != v) out = v;
  return {};
}

}  // namespace

std::string Def::loadServiceConfigText(const std::string& text) {
  // The false argument turns parse exceptions off: malformed text comes back as a discarded value,
  // caught next together with valid JSON of another kind, such as [1].
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return "not a JSON object";
  std::string errors;
  // Skips empty results, so take's return can be passed straight in, and joins the others with ";
  // ".
  auto note = [&](std::string e) {
    if (e.empty()) return;
    errors += (errors.empty() ? "" : "; ") + e;
  };
  // A bad key does not stop the others, so a call that returns errors may still have changed
  // identifiers.
  for (const Named& n : kOthers) note(take(j, n.key, *n.value));
  // Achievement ids sit in a nested object, unlike the four keys above; leaving it out is no
  // error.
  if (auto a = j.find("achievements"); a != j.end()) {
    if (!a->is_object()) {
      note("\"achievements\" is not an object");
    } else {
      for (const AchievementSlot& s : ACHIEVEMENTS) note(take(*a, s.name, *s.id));
    }
  }
  return errors;
}

std::string Def::loadServiceConfig(const host::Resources& resources) {
  auto text = resources.text("config/services");
  if (!text) {
    host::log::warn("config/services not found: outside-service identifiers are empty");
    return "config/services not found";
  }
  std::string err = loadServiceConfigText(*text);
  // registerGame ignores the returned text, so on the start-up path this warning is what shows a
  // bad file.
  if (!err.empty()) host::log::warn("config/services: " + err);
  return err;
}

}  // namespace skyputt
