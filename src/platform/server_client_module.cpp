/*
 * Turns a server address and display name from the command line, the environment or the browser
 * page into client settings, and runs one client and one score outbox inside the engine. Settings
 * flow one way: makeClientConfig fills a ClientConfig through parseServerAddress, and
 * startGameServices hands it to GameServices::configure, which replaces the client. After that a
 * per-frame update calls GameServices::pump, which serves the client and then, once signed in, the
 * outbox. Errors travel as text, with an empty string for success, and nothing is configured when
 * one occurs.
 */
#include "platform/server_client_module.h"

#include <CLI/CLI.hpp>
#include <cstdlib>

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

#include "host/automation.h"

namespace skyputt::platform {

// The parser keeps references to the fields of o and writes them while parsing, so o must outlive
// the parse.
void addServicesOptions(CLI::App& app, ServicesOptions& o) {
  app.add_option("--server", o.server,
                 "Game-services server HOST:PORT over ENet, or ws://HOST:PORT (wss:// in the "
                 "browser, behind a TLS proxy) over WebSocket (default $SKYPUTT_SERVER, else "
                 "127.0.0.1:7420; in the browser ws://PAGE-HOST:7421, wss://PAGE-HOST on an "
                 "https page)");
  app.add_option("--name", o.name,
                 "Display name on the game service (default: the profile's identifier)");
}

// Splits off the port at the last colon, or after the closing bracket. With defaultPort 7420,
// "[::1]:80" gives host "::1" and port 80, while "[::1]" gives port 7420.
std::string parseServerAddress(const std::string& text, std::string& host, std::uint16_t& port,
                               std::uint16_t defaultPort) {
  std::string h = text;
  std::string p;
  if (!h.empty() && h.front() == '[') {
    auto close = h.find(']');
    if (close == std::string::npos) return "missing ']' in " + text;
    std::string rest = h.substr(close + 1);
    h = h.substr(1, close - 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return "expected ':' after ']' in " + text;
      p = rest.substr(1);
    }
  } else if (auto colon = h.rfind(':'); colon != std::string::npos) {
    // Two colons without brackets, as in "::1", leave it unclear where the port begins, so the
    // text is refused.
    if (h.find(':') != colon) return "write IPv6 addresses as [ADDRESS]:PORT";
    p = h.substr(colon + 1);
    h = h.substr(0, colon);
  }
  if (h.empty()) return "no host in '" + text + "'";
  std::uint16_t value = defaultPort;
  // The check of the last character catches "HOST:", where a port was announced but not given;
  // text cannot be empty here because the host is not.
  if (!p.empty() || text.back() == ':') {
    // Allowing digits only keeps out the signs and spaces strtol would accept, and five digits at
    // most (99999) always fit a long. The range check below then refuses 0 and 65536 to 99999.
    if (p.empty() || p.size() > 5 || p.find_first_not_of("0123456789") != std::string::npos)
      return "bad port in '" + text + "'";
    const long n = std::strtol(p.c_str(), nullptr, 10);
    if (n < 1 || n > 65535) return "port out of range in '" + text + "'";
    value = std::uint16_t(n);
  }
  // Both results are written only after every check has passed, so a failed parse leaves the
  // caller's values as they were.
  host = h;
  port = value;
  return {};
}

// The option wins over the variable, and the variable over the page address. With none of them,
// the host, port and link type already in out are kept.
std::string makeClientConfig(const ServicesOptions& options, const host::Engine& engine,
                             ClientConfig& out) {
  // Work happens on a copy, so an error return leaves out untouched even when part of the address
  // was already read.
  ClientConfig c = out;
  std::string where = "--server";
  std::string address = options.server;
  if (address.empty()) {
    // A variable that is set but empty counts as not set.
    if (const char* env = std::getenv("SKYPUTT_SERVER"); env && *env) {
      address = env;
      where = "SKYPUTT_SERVER";
    }
  }
#ifdef __EMSCRIPTEN__
  // A page reaches the server of the site that served it: over wss:// on the page's own
  // address from an https page (a TLS proxy in front of the server), else ws:// on port 7421.
  if (address.empty()) {
    address = emscripten_run_script_string(
        "location.protocol === 'https:' ? 'wss://' + location.host : 'ws://' + "
        "(location.hostname.includes(':') ? '[' + location.hostname + ']' : location.hostname) + "
        "':7421'");
    where = "the page address";
  }
#endif
  if (!address.empty()) {
    // ws://HOST[:PORT][/] and wss://... choose the WebSocket link (ports as in web addresses).
    std::string rest = address;
    // The copy may carry flags from earlier settings; a plain HOST:PORT must switch them off.
    c.webSocket = c.secure = false;
    std::uint16_t defaultPort = 7420;
    for (const char* scheme : {"ws://", "wss://"}) {
      const std::string s = scheme;
      if (rest.size() >= s.size() && rest.compare(0, s.size(), s) == 0) {
        rest = rest.substr(s.size());
        c.webSocket = true;
        c.secure = s == "wss://";
        defaultPort = c.secure ? 443 : 80;
        // One closing slash is dropped, since it would otherwise end up in the host or make the
        // port unreadable.
        if (!rest.empty() && rest.back() == '/') rest.pop_back();
      }
    }
    if (!c.webSocket && address.find("://") != std::string::npos)
      return where + ": only ws:// and wss:// addresses are known, or HOST:PORT";
    if (std::string err = parseServerAddress(rest, c.host, c.port, defaultPort); !err.empty())
      return where + ": " + err;
  }
  if (!options.name.empty()) c.playerName = options.name;
  c.dataDir = engine.config().dataDir;
  out = std::move(c);
  return {};
}

std::string startGameServices(host::Engine& engine, const ServicesOptions& options) {
  ClientConfig config;
  if (std::string err = makeClientConfig(options, engine, config); !err.empty()) return err;
  // A name given as an option is marked as fixed, so later setDefaultName calls leave it alone.
  engine.module<GameServices>().configure(std::move(config), !options.name.empty());
  return {};
}

GameServices::GameServices(host::Engine& engine) : engine_(engine) {
  // The module is looked up at the time of each dump instead of being captured, so a dump without
  // the module gives an empty object.
  engine.automation().addDumpSection("gameServices", [&engine] {
    auto* s = engine.findModule<GameServices>();
    return s ? s->dumpJson() : nlohmann::ordered_json::object();
  });
}

nlohmann::ordered_json GameServices::dumpJson() const {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  // Reads client_ directly: going through client() would create a client just by dumping.
  if (!client_) return j;
  const ServicesClient& c = *client_;
  j["server"] = std::string(c.config().webSocket ? (c.config().secure ? "wss://" : "ws://") : "") +
                c.config().host + ":" + std::to_string(c.config().port);
  j["signedIn"] = c.signedIn();
  j["name"] = c.displayName();
  j["connected"] = c.connected();
  j["waiting"] = c.waitingRequests();
  j["inRoom"] = c.inRoom();
  // The outbox is made on demand, so these two entries are absent until something has used it.
  if (outbox_) {
    j["stageScoresWaiting"] = outbox_->waiting().size();
    j["stageScoreSending"] = outbox_->sending();
  }
  if (c.inRoom()) {
    j["room"] = c.roomId();
    if (auto self = c.getSelf()) j["me"] = self->id;
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (auto& p : c.getConnectedParticipants())
      list.push_back({{"id", p.id}, {"name", p.displayName}});
    j["participants"] = std::move(list);
  }
  return j;
}
GameServices::~GameServices() = default;

// References obtained earlier from client() or stageScores() are no longer valid after this call;
// fetch them again.
void GameServices::configure(ClientConfig config, bool nameFixed) {
  client_ = std::make_unique<ServicesClient>(std::move(config));
  // A score on its way went with the old client: its answer never comes, so it is sent again.
  outbox_.reset();
  nameFixed_ = nameFixed;
  GameServicesPump::Instance();
}

ServicesClient& GameServices::client() {
  // Use before configure gets a client with default settings and the engine's data folder; a later
  // configure replaces it.
  if (!client_) {
    ClientConfig c;
    c.dataDir = engine_.config().dataDir;
    client_ = std::make_unique<ServicesClient>(std::move(c));
  }
  GameServicesPump::Instance();
  return *client_;
}

void GameServices::setDefaultName(const std::string& name) {
  if (!nameFixed_) client().setPlayerName(name);
}

StageScoreOutbox& GameServices::stageScores() {
  if (!outbox_) outbox_ = std::make_unique<StageScoreOutbox>(engine_.config().dataDir);
  GameServicesPump::Instance();
  return *outbox_;
}

// Does nothing until a client exists. Calling stageScores() here also creates the outbox, so
// scores left in the folder by an earlier run are sent even if nothing has added one in this run.
void GameServices::pump() {
  if (!client_) return;
  client_->pump();
  if (client_->signedIn()) stageScores().pump(*client_);
}

void GameServicesPump::update() {
  // The engine may have no GameServices module, in which case the frame is skipped.
  if (auto* s = host::Engine::current().findModule<GameServices>()) s->pump();
}

}  // namespace skyputt::platform
