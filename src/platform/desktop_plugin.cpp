/*
 * Carries out the game's numbered messages on the desktop. The send overloads choose an action by
 * code; page messages go through openPage, which fills in the configured address, insists on http
 * or https, records it and hands it to the opener callback. The default opener starts the browser
 * command and keeps the child's id in children_, which reap clears of finished children before the
 * next start and at destruction. The free functions read the JSON settings and work out country
 * and language.
 */
#include "platform/desktop_plugin.h"

#include <spawn.h>
#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif
#include <sys/wait.h>

#include <cctype>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "bridge/message.h"
#include "host/log.h"

extern char** environ;

namespace skyputt::platform {

namespace {

// The cast to unsigned char matters: tolower is undefined for negative values, and a plain char
// above 127 can be negative.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Digits fail too, so splitLocale drops the territory of "es_419" and leaves it unknown.
bool allLetters(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isalpha(static_cast<unsigned char>(c))) return false;
  return true;
}

std::string envText(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// The locale name in effect for messages ("de_AT.UTF-8@euro"); empty for none.
std::string localeName() {
  // The first variable with text wins and an empty one is skipped. LC_ALL=C therefore ends the
  // search with "C", even when LANG names a country.
  for (const char* n : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    std::string v = envText(n);
    if (!v.empty()) return v;
  }
  return {};
}

// Splits a locale name into language and territory ("C" and "POSIX" have neither).
void splitLocale(const std::string& name, std::string& language, std::string& territory) {
  // "de_AT.UTF-8@euro" is cut at the dot to "de_AT"; a name with neither mark is kept whole, since
  // npos means up to the end.
  std::string base = name.substr(0, name.find_first_of(".@"));
  if (base == "C" || base == "POSIX") return;
  const size_t us = base.find('_');
  language = lower(base.substr(0, us));
  if (us != std::string::npos) territory = lower(base.substr(us + 1));
  if (!allLetters(language)) language.clear();
  if (!allLetters(territory)) territory.clear();
}

void replaceAll(std::string& s, const std::string& key, const std::string& value) {
  // Pages without a placeholder pass an empty key, which find would match at every position.
  if (key.empty()) return;
  // The search goes on behind the inserted value, so a value that contains the key is not replaced
  // again and the loop ends.
  for (size_t at = s.find(key); at != std::string::npos; at = s.find(key, at + value.size()))
    s.replace(at, key.size(), value);
}

bool isWebAddress(const std::string& a) {
  const std::string l = lower(a.substr(0, 8));
  return l.rfind("http://", 0) == 0 || l.rfind("https://", 0) == 0;
}

}  // namespace

std::string percentEncode(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      // The high half of the byte comes first: a space, 0x20, becomes "%20". Multi-byte characters
      // are encoded byte by byte.
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

std::string readPluginConfig(const std::string& jsonText, DesktopPluginConfig& config) {
  // With exceptions switched off, bad JSON gives a discarded value instead of a throw.
  nlohmann::json j = nlohmann::json::parse(jsonText, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return "not a JSON object";
  if (j.contains("pages")) {
    if (!j["pages"].is_object()) return "\"pages\" is not an object";
    for (auto& [k, v] : j["pages"].items()) {
      if (!v.is_string()) return "page \"" + k + "\" is not text";
      config.pages[k] = v.get<std::string>();
    }
  }
  if (j.contains("browser")) {
    const auto& b = j["browser"];
    if (!b.is_array() || b.empty()) return "\"browser\" is not a list of arguments";
    // Collected aside, so a list with a non-text item leaves the previous browser command in
    // place.
    std::vector<std::string> argv;
    for (const auto& a : b) {
      if (!a.is_string()) return "\"browser\" is not a list of arguments";
      argv.push_back(a.get<std::string>());
    }
    config.browser = std::move(argv);
  }
  if (j.contains("reward_gold")) {
    if (!j["reward_gold"].is_number_integer()) return "\"reward_gold\" is not an integer";
    config.rewardGold = j["reward_gold"].get<int>();
  }
  return {};
}

std::string detectCountry(const std::string& option) {
  if (!option.empty()) return lower(option);
  if (std::string e = envText("SKYPUTT_COUNTRY"); !e.empty()) return lower(e);
  std::string language, territory;
  splitLocale(localeName(), language, territory);
  return territory;
}

std::string detectLanguage(const std::string& option) {
  // Returned as given, while detectCountry lowers its option.
  if (!option.empty()) return option;
  std::string language, territory;
  splitLocale(localeName(), language, territory);
  return language;
}

DesktopPlugin::DesktopPlugin(DesktopPluginConfig config) : config_(std::move(config)) {
#ifdef __EMSCRIPTEN__
  // In the browser a page opens in a new tab.
  opener = [](const std::string& address) {
    EM_ASM({ window.open(UTF8ToString($0), '_blank', 'noopener'); }, address.c_str());
  };
  return;
#endif
  // The callback captures this, so it must not be used after the plugin is gone or from a copy of
  // it.
  opener = [this](const std::string& address) {
    std::vector<std::string> argv = config_.browser;
    argv.push_back(address);
    // Collects browsers that have ended since the last page; otherwise they would stay as zombies
    // while the game runs.
    reap();
    const pid_t pid = spawn(argv);
    if (pid < 0)
      host::log::warn("could not start the browser \"" + argv[0] + "\"");
    else
      children_.push_back(pid);
  };
}

DesktopPlugin::~DesktopPlugin() {
  // Browsers still running are not waited for and outlive the game.
  reap();
}

pid_t DesktopPlugin::spawn(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty()) return -1;
  std::vector<char*> args;
  // The pointers refer to the strings in argv, which outlive the call. posix_spawnp takes
  // non-const pointers but leaves the text alone.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
#ifdef __EMSCRIPTEN__
  return pid;  // no processes in a page
#else
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  return pid;
#endif
}

void DesktopPlugin::reap() {
  // With WNOHANG, waitpid returns 0 only for a child that is still running. Finished ones and ids
  // that give an error drop out of the list.
  std::vector<pid_t> running;
  for (pid_t p : children_)
    if (waitpid(p, nullptr, WNOHANG) == 0) running.push_back(p);
  children_ = std::move(running);
}

void DesktopPlugin::openPage(const std::string& name, const std::string& key,
                             const std::string& value) {
  auto it = config_.pages.find(name);
  if (it == config_.pages.end() || it->second.empty()) {
    host::log::info("no address configured for the " + name + " page");
    return;
  }
  std::string address = it->second;
  // Encoding the value first keeps it one piece of the address: "a&b" goes in as "a%26b".
  replaceAll(address, key, percentEncode(value));
  // Checked after the replacement, on the exact text the opener would get.
  if (!isWebAddress(address)) {
    host::log::warn("the " + name + " page address is not a web address; not opened");
    return;
  }
  // Recorded before the opener runs, so opened() also lists addresses whose browser failed to
  // start.
  opened_.push_back(address);
  host::log::info("opening " + address);
  if (opener) opener(address);
}

void DesktopPlugin::send(int code) {
  switch (static_cast<MESSAGE>(code)) {
    case MESSAGE::MOREGAMES_DEV:
      openPage("developer");
      break;
    case MESSAGE::MOREGAMES_MORE:
      openPage("more");
      break;
    case MESSAGE::SHOW_FACEBOOK:
      openPage("facebook");
      break;
    case MESSAGE::SHARE:
      openPage("share");
      break;
    case MESSAGE::SHOW_YOUTUBE:
      openPage("youtube");
      break;
    default:
      host::log::debug("plugin: " + messageName(code));
      break;
  }
}

void DesktopPlugin::send(int code, int data) {
  host::log::debug("plugin: " + messageName(code) + " " + std::to_string(data));
}

void DesktopPlugin::send(int code, const std::string& data) {
  switch (static_cast<MESSAGE>(code)) {
    case MESSAGE::TOAST:
      if (notice)
        notice(data);
      else
        host::log::info("notice: " + data);
      break;
    case MESSAGE::ANALYTICS_SCREEN:
      host::log::info("analytics screen: " + data);
      break;
    case MESSAGE::MOREGAMES_GAME:
    case MESSAGE::REVIEW:
      openPage("store", "{id}", data);
      break;
    case MESSAGE::HELP:
      openPage("help", "{lang}", data);
      break;
    case MESSAGE::REWARD: {
      // insert reports true only for an identifier not seen in this run. An empty one never enters
      // the set and earns 0.
      const bool fresh = !data.empty() && rewarded_.insert(data).second;
      const int gold = fresh ? config_.rewardGold : 0;
      // A grant of 0 is answered too, so the game hears back about a repeated identifier.
      if (receiveInt) receiveInt(std::to_string(code) + "|" + std::to_string(gold));
      break;
    }
    default:
      host::log::debug("plugin: " + messageName(code) + " \"" + data + "\"");
      break;
  }
}

void DesktopPlugin::send(int code, const std::vector<std::uint8_t>& data) {
  host::log::debug("plugin: " + messageName(code) + " with " + std::to_string(data.size()) +
                   " bytes");
}

}  // namespace skyputt::platform
