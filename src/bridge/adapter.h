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
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/message.h"
#include "host/singleton.h"

namespace skyputt {

class Adapter : public host::Singleton<Adapter> {
 public:
  using Bytes = std::vector<std::uint8_t>;

  // The payload shape of a send form.
  enum class Form { None, Int, String, StringInt, Bytes, IntBytes };

  struct Request {
    std::int64_t seq = 0;  // 1 for the first request of the run
    int code = 0;
    Form form = Form::None;
    bool typed = false;  // sent through a MESSAGE form (not a plain integer code)
    int intData = 0;
    std::string strData;
    Bytes bytes;
    // Where the channel table sends it: "analytics", "game" (advertising codes kept in the
    // game), "plugin", "gpgs_multi", "gpgs", or "dropped" (no action for that form).
    std::string route;
  };

  // Carries a recorded request onward; none is set until the platform side joins.
  using Transport = std::function<void(const Request&)>;
  void setTransport(Transport t) { transport_ = std::move(t); }

  // Platform queries; a missing, empty or failing answer gives the fallback.
  struct PlatformQueries {
    std::function<std::string()> nationalCode;
    std::function<std::string()> languageCode;
    std::function<std::string()> versionName;
  };
  void setPlatformQueries(PlatformQueries q) { queries_ = std::move(q); }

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

  Transport transport_;
  PlatformQueries queries_;
  std::deque<Request> requests_;
  std::int64_t seq_ = 0;
};

}  // namespace skyputt
