/*
 * Ties the service managers, the bridge Adapter and the desktop plugin together. Service requests
 * pass through a router that creates the room and account managers and hooks them up first;
 * answers come back through small lambdas that look up the Adapter when they run. startPlatform
 * merges settings from the resource, the environment and the options, then keeps the plugin it
 * builds in a per-thread slot.
 */
#include "services/wiring.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "bridge/adapter.h"
#include "core/def.h"
#include "core/game_manager.h"
#include "host/automation.h"
#include "host/engine.h"
#include "host/log.h"
#include "host/object.h"
#include "host/ui/event_system.h"
#include "match/bridge_request_routing.h"
#include "match/gpgs_multi_manager.h"
#include "platform/desktop_plugin.h"
#include "profile/gpgs_manager.h"
#include "services/admob_manager.h"
#include "services/gdpr_manager.h"
#include "services/more_manager.h"
#include "services/notice.h"
#include "services/startup.h"
#include "ui/setting_popup.h"
#include "ui/small_popups.h"
#include "ui/ui_manager.h"
#include "ui/xml_localization.h"

#ifndef SKYPUTT_VERSION_NAME
#define SKYPUTT_VERSION_NAME "1.0.0"
#endif

namespace skyputt {

namespace {
// The notice shown when the game server cannot be reached for a sign-in the player asked for.
constexpr int kTextServerUnreachable = 240;

// The slot is thread_local, so a plugin stored on one thread is not visible on another: there
// desktopPlugin() gives null until startPlatform has run on that thread.
std::shared_ptr<platform::DesktopPlugin>& plugin() {
  thread_local std::shared_ptr<platform::DesktopPlugin> p;
  return p;
}
}  // namespace

platform::DesktopPlugin* desktopPlugin() {
  return plugin().get();
}

// May be called repeatedly: it looks managers up without creating them and fills a bridge only
// while its hook is empty, so a later call picks up a manager that did not exist at an earlier
// one.
void wireServiceManagers() {
  // Screens below the services ask them through these.
  SettingPopup::isGDPROptionBtnOn = [] {
    GdprManager* g = GdprManager::InstanceIfExists();
    return g && g->isGDPROptionBtnOn;
  };
  QuitPopup::isMoreViewOk = [] {
    MoreManager* m = MoreManager::InstanceIfExists();
    return m && m->isMoreViewOk();
  };
  if (GPGSMultiManager* m = GPGSMultiManager::InstanceIfExists()) {
    MultiBridge& b = m->bridge();
    // receive stands for the whole group: once it is set, the hooks below are left as they are.
    if (!b.receive) {
      b.receive = [](MESSAGE t) { Adapter::Instance()->receive(t); };
      b.receiveInt = [](MESSAGE t, int v) {
        Adapter::Instance()->receiveInt(static_cast<int>(t), v);
      };
      b.receiveString = [](MESSAGE t, const std::string& s) {
        Adapter::Instance()->receiveString(static_cast<int>(t), s);
      };
      b.receiveByteArray = [](const std::string& s) { Adapter::Instance()->receiveByteArray(s); };
      b.gamestart = [](const std::string& s) { Adapter::Instance()->gamestart(s); };
    }
  }
  if (GPGSManager* g = GPGSManager::InstanceIfExists()) {
    GPGSBridge& b = g->bridge();
    if (!b.receive) {
      b.receive = [](MESSAGE t) { Adapter::Instance()->receive(t); };
      b.receiveString = [](MESSAGE t, const std::string& s) {
        Adapter::Instance()->receiveString(static_cast<int>(t), s);
      };
      b.receiveStringText = [](const std::string& s) { Adapter::Instance()->receiveString(s); };
    }
    if (!b.signInFailed)
      b.signInFailed = [](MESSAGE asked) {
        UIManager* ui = UIManager::Instance();
        UIScreen* top = ui ? ui->topPopup() : nullptr;
        // Without the null test, no open popup and a find() that gives null would compare equal
        // and count as matching.
        const bool matching = top && top == ui->find(Def::POPUP_MultiPlay);
        // A race asked for: the matching popup, open since the player asked, says so and offers
        // to try again. Otherwise (achievements, leaderboards, the popup already left) a notice.
        if (asked == MESSAGE::SIGNIN_MULTI && matching) {
          GameManager::Instance()->serverUnreachable = true;
          return;
        }
        Notice::show(XmlLocalization::GetValue(kTextServerUnreachable));
      };
  }
}

void registerServices(host::Engine& engine) {
  registerStartupScenes(engine);
  // The managers are looked up when the section runs, not at registration, so one that does not
  // exist yet simply has no key in the dump.
  engine.automation().addDumpSection("services", [] {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    if (GdprManager* g = GdprManager::InstanceIfExists()) {
      j["gdpr"] = {{"isEu", g->isEu},
                   {"isNoCountryCode", g->isNoCountryCode},
                   {"isGDPROptionBtnOn", g->isGDPROptionBtnOn},
                   {"isGdprPopOn", g->isGdprPopOn},
                   {"isGdprIpChecking", g->isGdprIpChecking}};
    }
    if (MoreManager* m = MoreManager::InstanceIfExists()) {
      int icons = 0;
      for (host::GameObject* o : host::Engine::current().allObjects())
        if (auto* b = o->getComponent<MoreButton>();
            b && b->type == MoreButton::MOREBUTTON_TYPE::GAME)
          ++icons;
      j["more"] = {{"games", m->m_IconinfoVector.size()},
                   {"downloadDone", m->m_bDownloadDone},
                   {"viewRate", m->m_nViewRate},
                   {"icons", icons}};
    }
    if (AdmobManager* a = AdmobManager::InstanceIfExists()) {
      auto slot = [](const std::shared_ptr<HouseAd>& ad) {
        return ad ? nlohmann::ordered_json{{"unit", ad->unit},
                                           {"loaded", ad->loaded},
                                           {"visible", ad->visible}}
                  : nlohmann::ordered_json();
      };
      j["ads"] = {{"banner", slot(a->mBannerView)},
                  {"middle", slot(a->mMiddleView)},
                  {"inter", slot(a->mFullView)},
                  {"reward", slot(a->mRewardedVideoAd)}};
    }
    if (Notice* n = Notice::InstanceIfExists(); n && n->showing()) j["notice"] = n->text();
    return j;
  });
}

void buildServicesIntro(host::Engine&) {
  Adapter* a = Adapter::Instance();
  a->setDisplayNameSource([]() -> std::string {
    GPGSManager* g = GPGSManager::Instance();
    return g ? g->client().displayName() : std::string();
  });
  GdprManager::Instance();
  AdmobManager::Instance();
  MoreManager::Instance();
  wireServiceManagers();
  addInitialize();
}

// CLI11 keeps references to these fields, so the options object must outlive the parse. An option
// not given leaves its string empty, which startPlatform tests for the catalogue and the consent
// address.
void addPlatformOptions(CLI::App& app, PlatformOptions& o) {
  app.add_option("--country", o.country,
                 "Device country code (else $SKYPUTT_COUNTRY, else the locale)");
  app.add_option("--lang", o.language, "Device language code (else the locale)");
  app.add_option(
      "--catalogue", o.catalogue,
      "More-games catalogue address (else $SKYPUTT_CATALOGUE; none: no more-games page)");
  app.add_option("--consent-details", o.consentDetails, "Consent-details page address");
}

// A settings error returns before the plugin is built, so the slot and the router stay as they
// were. Settings read earlier remain applied: with a valid consent_details and a failing_units
// that is a string, the address is already set when the error comes back.
std::string startPlatform(host::Engine& engine, const PlatformOptions& options) {
  platform::DesktopPluginConfig config;
  if (auto text = engine.resources().text("config/platform")) {
    if (std::string err = platform::readPluginConfig(*text, config); !err.empty())
      return "config/platform: " + err;
    // The consent-details page and the ad units that fail every load (to exercise fallbacks).
    nlohmann::json j = nlohmann::json::parse(*text, nullptr, false);
    // Parsing with exceptions off gives a discarded value for bad JSON; that is not an object, so
    // the blocks below are skipped and nothing is thrown.
    if (j.is_object() && j.contains("consent_details") && j["consent_details"].is_string())
      GdprManager::setDetailAddress(j["consent_details"].get<std::string>());
    if (j.is_object() && j.contains("ads") && j["ads"].is_object() &&
        j["ads"].contains("failing_units")) {
      const auto& f = j["ads"]["failing_units"];
      if (!f.is_array()) return "config/platform: \"ads.failing_units\" is not a list";
      for (const auto& u : f)
        if (u.is_string()) HouseAds::failingUnits().insert(u.get<std::string>());
    }
    if (j.is_object() && j.contains("ads") && j["ads"].is_object() &&
        j["ads"].contains("test_devices")) {
      const auto& d = j["ads"]["test_devices"];
      if (!d.is_array()) return "config/platform: \"ads.test_devices\" is not a list";
      // Replaces the list, while failing units are added to those already there. The type test
      // comes first, so an error leaves the old devices in place.
      AdmobManager::testDevices.clear();
      for (const auto& u : d)
        if (u.is_string()) AdmobManager::testDevices.push_back(u.get<std::string>());
    }
  }
  // SKYPUTT_AD_FAIL: more failing units, separated by commas.
  if (const char* e = std::getenv("SKYPUTT_AD_FAIL")) {
    std::string list = e;
    size_t from = 0;
    // Empty pieces are skipped. For "a,,b" (size 4), from goes 0, 2, 3, 5: "a" is added, the empty
    // piece at 2 is not, and at 3 no comma is found, so min() turns npos into 4 and "b" is added.
    while (from <= list.size()) {
      const size_t at = std::min(list.find(',', from), list.size());
      if (at > from) HouseAds::failingUnits().insert(list.substr(from, at - from));
      from = at + 1;
    }
  }
  // Set after readPluginConfig, so these three win over whatever it put in the same fields.
  config.country = platform::detectCountry(options.country);
  config.language = platform::detectLanguage(options.language);
  config.version = SKYPUTT_VERSION_NAME;
  auto p = std::make_shared<platform::DesktopPlugin>(std::move(config));
  p->notice = [](const std::string& text) { Notice::show(text); };
  p->receiveInt = [](const std::string& text) { Adapter::Instance()->receiveInt(text); };
  plugin() = p;
  Adapter* a = Adapter::Instance();
  a->manager().setPlugin(p);
  // The order matters: wireServiceManagers skips managers that do not exist, so both are created
  // first, and the request is routed only once their hooks are in place to carry the answer.
  a->manager().setServiceRouter([](const BridgeRequest& r) {
    GPGSMultiManager::Instance();
    GPGSManager::Instance();
    wireServiceManagers();
    routeServiceRequest(r);
  });
  a->setAnalytics([](const std::string& s) { host::log::info("analytics screen: " + s); });
  GdprManager::setTelephony([] { return Adapter::Instance()->getNationalCode(); });
  GdprManager::setBrowser([](const std::string& url) {
    if (auto* d = desktopPlugin()) d->opener(url);
  });
  // Comes after the resource was read, so the option replaces the address given there.
  if (!options.consentDetails.empty()) GdprManager::setDetailAddress(options.consentDetails);
  // The consent manager read the country before the plugin joined; read it again.
  if (GdprManager* g = GdprManager::InstanceIfExists()) g->Init();

  std::string catalogue = options.catalogue;
  if (catalogue.empty())
    if (const char* e = std::getenv("SKYPUTT_CATALOGUE")) catalogue = e;
  if (!catalogue.empty()) {
    // What the phone's plugin tells the more-games manager at start.
    const std::string country = p->GetNationalCode();
    // Seven fields joined by '|'. The country is the plugin's answer, not the raw option, so a
    // detected one is used too: for KR the text starts "AOS_PACKAGE|png|KR|".
    MoreManager::Instance()->NativeMoreSet("AOS_PACKAGE|png|" + country + "|" + Def::PACKAGE_NAME +
                                           "|" + catalogue + "|1|0");
  }
  return {};
}

}  // namespace skyputt
