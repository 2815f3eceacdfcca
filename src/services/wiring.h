// The services' place in the game: the start-up scenes, the bridge's receive hooks of the
// service managers, and the desktop platform plugin with its settings.
#pragma once

#include <memory>
#include <string>

// Only the parser's name here: its header costs seconds in every file that includes it.
namespace CLI {
class App;
}

namespace host {
class Engine;
}

namespace skyputt {

namespace platform {
class DesktopPlugin;
}

// Registers the start-up scenes and popups (called by the game's registration).
void registerServices(host::Engine& engine);
// The first scene's part: the consent and advertising managers and Initialize.
void buildServicesIntro(host::Engine& engine);
// Plugs the room and account managers' receive hooks into the Adapter's receive side (done
// for managers that exist, and again before every request routed to them).
void wireServiceManagers();

struct PlatformOptions {
  std::string country;         // --country; else $SKYPUTT_COUNTRY; else the locale's territory
  std::string language;        // --lang; else the locale
  std::string catalogue;       // --catalogue; else $SKYPUTT_CATALOGUE; empty: no more-games page
  std::string consentDetails;  // --consent-details: the consent-details page address
};

// Adds --country, --lang, --catalogue and --consent-details.
void addPlatformOptions(CLI::App& app, PlatformOptions& options);

// Joins the desktop plugin and the service managers to the bridge: plugin requests go to the
// plugin, game-services requests to their managers; hands the catalogue settings to the
// more-games manager. Page addresses come from the resource "config/platform". Returns an
// error text, empty on success.
std::string startPlatform(host::Engine& engine, const PlatformOptions& options);

// The plugin startPlatform installed (null before).
platform::DesktopPlugin* desktopPlugin();

}  // namespace skyputt
