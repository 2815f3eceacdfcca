// The bridge's transport: carries each request on the channel the code table gives it, to the
// platform plugin or to the game-services managers, and asks the plugin about the device.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bridge/message.h"

namespace skyputt {

// The payload shape of a send form.
enum class BridgeForm { None, Int, String, StringInt, Bytes, IntBytes };

// One request as sent through the bridge.
struct BridgeRequest {
  std::int64_t seq = 0;  // 1 for the first request of the run
  int code = 0;
  BridgeForm form = BridgeForm::None;
  bool typed = false;  // sent through a MESSAGE form (not a plain integer code)
  int intData = 0;
  std::string strData;
  std::vector<std::uint8_t> bytes;
  // Where the channel table sends it: "analytics", "game" (advertising codes kept in the
  // game), "plugin", "gpgs_multi", "gpgs", or "dropped" (no action for that form).
  std::string route;
};

// What the platform plugin offers the game: the host activity's four "send" methods and the
// three device queries. Its answers come back only through Adapter's receive entry points.
class PlatformPlugin {
 public:
  virtual ~PlatformPlugin() = default;
  virtual void send(int code) = 0;
  virtual void send(int code, int data) = 0;
  virtual void send(int code, const std::string& data) = 0;
  virtual void send(int code, const std::vector<std::uint8_t>& data) = 0;
  virtual std::string GetNationalCode() = 0;
  virtual std::string GetLanguageCode() = 0;
  virtual std::string getVersionName() = 0;
};

class AndroidManager {
 public:
  // The channel of a code: Def::MY_PLUGIN, Def::GPGS_MULTI or Def::GPGS.
  static int isNativeWork(int type) { return messageChannel(type); }

  // The plugin; without one, plugin requests are logged and dropped.
  void setPlugin(std::shared_ptr<PlatformPlugin> plugin) { plugin_ = std::move(plugin); }
  PlatformPlugin* plugin() const { return plugin_.get(); }

  // Carries "gpgs" and "gpgs_multi" requests to their managers; without one they are dropped.
  using ServiceRouter = std::function<void(const BridgeRequest&)>;
  void setServiceRouter(ServiceRouter router) { services_ = std::move(router); }
  bool hasServiceRouter() const { return static_cast<bool>(services_); }

  // Carries a request whose route is "plugin", "gpgs" or "gpgs_multi"; other routes are the
  // Adapter's own business and are ignored here.
  void carry(const BridgeRequest& request);

  // The plugin's answers; empty when there is no plugin or it failed (the Adapter falls back).
  std::string getNationalCode() const;
  std::string getLanguageCode() const;
  std::string getVersionName() const;

 private:
  std::shared_ptr<PlatformPlugin> plugin_;
  ServiceRouter services_;
};

}  // namespace skyputt
