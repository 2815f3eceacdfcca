// The one doorway from game code to everything outside the game (platform plugin, game-services
// account and room managers, analytics, advertising). Game code calls Adapter, never a platform
// directly.
//
// Every send form records the request (code, payload, and the route the channel table gives it)
// so that automation dumps and tests can see it; the transport that carries requests to their
// destinations plugs in behind setTransport().
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "bridge/android_manager.h"
#include "bridge/message.h"
#include "host/singleton.h"

namespace skyputt {

class Adapter : public host::Singleton<Adapter> {
 public:
  using Bytes = std::vector<std::uint8_t>;

  using Form = BridgeForm;
  using Request = BridgeRequest;

  // Sees every recorded request after the transport (AndroidManager) has carried it; for
  // observers such as tests and tools.
  using Transport = std::function<void(const Request&)>;
  void setTransport(Transport t) { transport_ = std::move(t); }

  // The transport that carries requests to the platform plugin and the service managers.
  AndroidManager& manager() { return _manager; }

  // The advertising manager's actions behind codes 56 to 61 (unset ones do nothing).
  struct AdHandlers {
    std::function<void(bool)> bannerOnlyView;
    std::function<void(bool)> middleOnlyView;
    std::function<void()> fullOnlyView;
    std::function<void()> showRewardAd;
  };
  void setAdHandlers(AdHandlers h) { ads_ = std::move(h); }
  // The signed-in player's display name from the game-services client (read on SIGNIN).
  void setDisplayNameSource(std::function<std::string()> f) { displayName_ = std::move(f); }
  // The analytics SDK's current-screen call; without one the name goes to the log only.
  void setAnalytics(std::function<void(const std::string&)> f) { analytics_ = std::move(f); }

  // Platform queries; a missing, empty or failing answer gives the fallback.
  struct PlatformQueries {
    std::function<std::string()> nationalCode;
    std::function<std::string()> languageCode;
    std::function<std::string()> versionName;
  };
  void setPlatformQueries(PlatformQueries q) { queries_ = std::move(q); }

  // What received messages change in the areas above the bridge: the player's gold, the player's
  // progress from a cloud copy of the save record (its text; may throw when it is none), and the
  // popups. The start-up path installs them, per thread; unset ones do nothing.
  struct GameHooks {
    std::function<void(int amount)> addGold;
    std::function<void(const std::string& record)> loadSavedGame;
    std::function<void(const char* popup)> showPopup;
  };
  static void setGameHooks(GameHooks hooks);
  // Makes the Adapter of the current engine the game state's platform on this thread
  // (GameManager::setPlatformAccess): language and country, leaderboard and achievements.
  static void linkGameManager();

  void send(MESSAGE type);
  void send(int type);
  void send(MESSAGE type, int data);
  void send(int type, int data);
  void send(MESSAGE type, const std::string& data);
  void send(int type, const std::string& data);
  void send(MESSAGE type, const char* data) { send(type, std::string(data)); }
  void send(int type, const char* data) { send(type, std::string(data)); }
  void send(MESSAGE type, const std::string& strData, int intData);
  void send(int type, const std::string& strData, int intData);
  void send(MESSAGE type, const Bytes& data);
  void send(int type, const Bytes& data);
  void send(MESSAGE type, int data, const Bytes& byteArray);
  void send(int type, int data, const Bytes& byteArray);

  // Text entry points, as the platform plugin and the service managers deliver them. Text that
  // does not parse is logged once and applies nothing (gamestart: up to the failing field).
  // Each returns whether the text parsed.
  bool receive(const std::string& data);
  bool receiveInt(const std::string& receiveData);
  bool receiveString(const std::string& receiveData);
  bool receiveByteArray(const std::string& data);
  bool gamestart(const std::string& receiveData);
  bool receive(const char* data) { return receive(std::string(data)); }

  // Typed handlers behind the text entry points.
  void receive(int type);
  void receive(MESSAGE type) { receive(static_cast<int>(type)); }
  void receiveInt(int type, int data);
  void receiveString(int type, const std::string& data);
  void receiveByteArray(int type, const Bytes& data);

  // One side's match record from its gamestart piece (",n,n,..." bytes of "skin|country|course"):
  // the record's non-empty fields; nullopt when a byte does not parse.
  static std::optional<std::vector<std::string>> gamDataGetString(const std::string& data);

  // "none" when unknown.
  std::string getNationalCode() const;
  // "en" when unknown.
  std::string getLanguageCode() const;
  // "1.0.0" when unknown.
  std::string getVersionName() const;
  // A fresh player identifier from the profile's identifier generator.
  std::string getUUID() const;

  // The most recent requests, oldest first (at most kKeep), and how many were sent in all.
  static constexpr size_t kKeep = 256;
  const std::deque<Request>& requests() const { return requests_; }
  std::int64_t sentCount() const { return seq_; }
  void clearRequests() { requests_.clear(); }

  // The "bridge" section of the automation dump: the count and the last `last` requests.
  nlohmann::ordered_json dumpJson(size_t last = 32) const;
  static const char* formName(Form f);

 private:
  void record(int code, Form form, bool typed, int i, std::string s, Bytes b);
  static std::string routeOf(int code, Form form, bool typed);
  static std::string ask(const std::function<std::string()>& q, const char* fallback);

  static bool parseFailed(const char* entry, const std::string& text);

  AndroidManager _manager;
  Transport transport_;
  PlatformQueries queries_;
  AdHandlers ads_;
  std::function<std::string()> displayName_;
  std::function<void(const std::string&)> analytics_;
  std::deque<Request> requests_;
  std::int64_t seq_ = 0;
};

}  // namespace skyputt
