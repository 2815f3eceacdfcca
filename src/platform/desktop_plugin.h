// The platform plugin on the desktop: what a phone's native part does for the game, done with
// the desktop's own means. Toasts become an in-game notice, store / review / share / help /
// video / social pages open in the desktop's browser, analytics screen names go to the log, and
// the device queries read the command line, the environment and the locale.
//
// Reward codes (REWARD with the player's identifier): each identifier is granted
// `rewardGold` once per run; a repeated identifier is granted 0. The answer comes back through
// the receiveInt entry point as "40|<gold>".
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bridge/android_manager.h"

namespace skyputt::platform {

struct DesktopPluginConfig {
  std::string country;   // device and network country, lower case; empty: unknown
  std::string language;  // language code; empty: unknown
  std::string version;   // the application's version name
  // Page addresses by name: "store" ({id} is replaced by the store identifier), "developer",
  // "more", "facebook", "youtube", "share", "help" ({lang} is replaced by the language code).
  std::map<std::string, std::string> pages;
  // The browser command, run with the address as its last argument (no shell).
  std::vector<std::string> browser = {"xdg-open"};
  int rewardGold = 100;
};

// Reads "pages", "browser" and "reward_gold" from JSON text into `config`; other keys are
// ignored. Returns an error text, empty on success.
std::string readPluginConfig(const std::string& jsonText, DesktopPluginConfig& config);

// The country code from, in order: `option`, $SKYPUTT_COUNTRY, the locale's territory
// (LC_ALL, LC_MESSAGES, LANG: "de_AT.UTF-8" gives "at"). Lower case; empty when unknown.
std::string detectCountry(const std::string& option);
// The language code from `option` or the locale ("ko_KR.UTF-8" gives "ko"); empty when unknown.
std::string detectLanguage(const std::string& option);

class DesktopPlugin : public PlatformPlugin {
 public:
  explicit DesktopPlugin(DesktopPluginConfig config);
  ~DesktopPlugin() override;

  // Shows a short notice in the game (set by whoever owns the screen).
  std::function<void(const std::string&)> notice;
  // The game's receiveInt text entry point.
  std::function<void(const std::string&)> receiveInt;
  // Opens an address; by default spawns the browser command. Tests replace it.
  std::function<void(const std::string&)> opener;

  void send(int code) override;
  void send(int code, int data) override;
  void send(int code, const std::string& data) override;
  void send(int code, const std::vector<std::uint8_t>& data) override;
  std::string GetNationalCode() override {
    return config_.country.empty() ? "none" : config_.country;
  }
  std::string GetLanguageCode() override { return config_.language; }
  std::string getVersionName() override { return config_.version; }

  const DesktopPluginConfig& config() const { return config_; }
  // Addresses opened so far, oldest first.
  const std::vector<std::string>& opened() const { return opened_; }

  // Spawns `argv` (argv[0] looked up on PATH) without a shell; returns the child's id or -1.
  static pid_t spawn(const std::vector<std::string>& argv);

 private:
  void openPage(const std::string& name, const std::string& key = {},
                const std::string& value = {});
  void reap();

  DesktopPluginConfig config_;
  std::vector<std::string> opened_;
  std::set<std::string> rewarded_;
  std::vector<pid_t> children_;
};

// Percent-encodes every byte outside the unreserved set (letters, digits, "-._~").
std::string percentEncode(const std::string& text);

}  // namespace skyputt::platform
