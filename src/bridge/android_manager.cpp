/*
 * Carries bridge requests outward by their route text and keeps exceptions from the plugin's
 * device queries out of the game. A request goes whole to the service router or, unpacked by
 * payload form, to one of the plugin's send overloads. The three device queries share one helper
 * that turns a missing plugin or a throw into an empty string.
 */
#include "bridge/android_manager.h"

#include <exception>

#include "host/log.h"

namespace skyputt {

namespace {

// The query comes in as a pointer to member, so one body guards all three calls; calling through p
// still dispatches to the concrete plugin's override.
std::string askPlugin(PlatformPlugin* p, std::string (PlatformPlugin::*q)(), const char* what) {
  if (!p) return {};
  try {
    return (p->*q)();
  } catch (const std::exception& e) {
    host::log::debug(std::string("plugin ") + what + " failed: " + e.what());
  } catch (...) {
    host::log::debug(std::string("plugin ") + what + " failed");
  }
  return {};
}

}  // namespace

void AndroidManager::carry(const BridgeRequest& r) {
  if (r.route == "gpgs" || r.route == "gpgs_multi") {
    if (services_) services_(r);
    return;
  }
  if (r.route != "plugin") return;
  if (!plugin_) {
    host::log::debug("bridge: no platform plugin, " + messageName(r.code) + " dropped");
    return;
  }
  try {
    switch (r.form) {
      case BridgeForm::None:
        plugin_->send(r.code);
        break;
      case BridgeForm::Int:
        plugin_->send(r.code, r.intData);
        break;
      case BridgeForm::String:
        plugin_->send(r.code, r.strData);
        break;
      case BridgeForm::Bytes:
        plugin_->send(r.code, r.bytes);
        break;
      // StringInt and IntBytes match none of the plugin's four send methods, so they carry
      // nothing.
      default:
        break;
    }
  } catch (const std::exception& e) {
    host::log::warn("plugin send " + messageName(r.code) + " failed: " + e.what());
  }
}

std::string AndroidManager::getNationalCode() const {
  return askPlugin(plugin_.get(), &PlatformPlugin::GetNationalCode, "GetNationalCode");
}
std::string AndroidManager::getLanguageCode() const {
  return askPlugin(plugin_.get(), &PlatformPlugin::GetLanguageCode, "GetLanguageCode");
}
std::string AndroidManager::getVersionName() const {
  return askPlugin(plugin_.get(), &PlatformPlugin::getVersionName, "getVersionName");
}

}  // namespace skyputt
