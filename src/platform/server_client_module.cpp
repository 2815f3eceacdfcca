#include "platform/server_client_module.h"

#include <cstdlib>

#include "host/automation.h"

namespace skyputt::platform {

void addServicesOptions(CLI::App& app, ServicesOptions& o) {
  app.add_option("--server", o.server,
                 "Game-services server HOST:PORT (default $SKYPUTT_SERVER, else 127.0.0.1:7420)");
  app.add_option("--name", o.name,
                 "Display name on the game service (default: the profile's identifier)");
}

std::string parseServerAddress(const std::string& text, std::string& host, std::uint16_t& port) {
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
    if (h.find(':') != colon) return "write IPv6 addresses as [ADDRESS]:PORT";
    p = h.substr(colon + 1);
    h = h.substr(0, colon);
  }
  if (h.empty()) return "no host in '" + text + "'";
  std::uint16_t value = 7420;
  if (!p.empty() || text.back() == ':') {
    if (p.empty() || p.size() > 5 || p.find_first_not_of("0123456789") != std::string::npos)
      return "bad port in '" + text + "'";
    const long n = std::strtol(p.c_str(), nullptr, 10);
    if (n < 1 || n > 65535) return "port out of range in '" + text + "'";
    value = std::uint16_t(n);
  }
  host = h;
  port = value;
  return {};
}

std::string makeClientConfig(const ServicesOptions& options, const host::Engine& engine,
                             ClientConfig& out) {
  ClientConfig c = out;
  std::string where = "--server";
  std::string address = options.server;
  if (address.empty()) {
    if (const char* env = std::getenv("SKYPUTT_SERVER"); env && *env) {
      address = env;
      where = "SKYPUTT_SERVER";
    }
  }
  if (!address.empty()) {
    if (std::string err = parseServerAddress(address, c.host, c.port); !err.empty())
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
  engine.module<GameServices>().configure(std::move(config), !options.name.empty());
  return {};
}

GameServices::GameServices(host::Engine& engine) : engine_(engine) {
  engine.automation().addDumpSection("gameServices", [&engine] {
    auto* s = engine.findModule<GameServices>();
    return s ? s->dumpJson() : nlohmann::ordered_json::object();
  });
}

nlohmann::ordered_json GameServices::dumpJson() const {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  if (!client_) return j;
  const ServicesClient& c = *client_;
  j["server"] = c.config().host + ":" + std::to_string(c.config().port);
  j["signedIn"] = c.signedIn();
  j["name"] = c.displayName();
  j["connected"] = c.connected();
  j["waiting"] = c.waitingRequests();
  j["inRoom"] = c.inRoom();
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

void GameServices::configure(ClientConfig config, bool nameFixed) {
  client_ = std::make_unique<ServicesClient>(std::move(config));
  nameFixed_ = nameFixed;
  GameServicesPump::Instance();
}

ServicesClient& GameServices::client() {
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

void GameServices::pump() {
  if (client_) client_->pump();
}

void GameServicesPump::update() {
  if (auto* s = host::Engine::current().findModule<GameServices>()) s->pump();
}

}  // namespace skyputt::platform
