// The game-services client inside the engine: its settings from the command line and the
// environment, one client per engine, pumped once per frame on the main thread.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "host/engine.h"
#include "host/singleton.h"
#include "platform/server_client.h"
#include "platform/server_client_outbox.h"

// Only the parser's name here: its header costs seconds in every file that includes it.
namespace CLI {
class App;
}

namespace skyputt::platform {

struct ServicesOptions {
  std::string server;  // HOST:PORT or ws(s)://HOST:PORT; empty: $SKYPUTT_SERVER, else the default
  std::string name;    // display name; empty: the profile's identifier
};

// Adds --server and --name.
void addServicesOptions(CLI::App& app, ServicesOptions& options);

// Parses "HOST:PORT" (also "[v6]:PORT"; HOST alone takes defaultPort). Error text, empty on
// success.
std::string parseServerAddress(const std::string& text, std::string& host, std::uint16_t& port,
                               std::uint16_t defaultPort = 7420);

// Client settings from the options, SKYPUTT_SERVER and the engine's data folder. Error text
// naming the bad option or variable, empty on success.
std::string makeClientConfig(const ServicesOptions& options, const host::Engine& engine,
                             ClientConfig& out);

// Sets up the engine's game-services client from the options (server address, display name, data
// folder). Returns an error text naming the bad option or variable, empty on success.
std::string startGameServices(host::Engine& engine, const ServicesOptions& options);

// The engine's game-services client. The display name is the profile's identifier (set by the
// account manager through setDefaultName) unless --name fixed it.
class GameServices : public host::EngineModule {
 public:
  explicit GameServices(host::Engine& engine);
  ~GameServices() override;

  // Replaces the client (any open connection is closed).
  void configure(ClientConfig config, bool nameFixed);
  ServicesClient& client();
  // The client when one exists, without creating one (for teardown paths).
  ServicesClient* clientIfAny() const { return client_.get(); }
  bool nameFixed() const { return nameFixed_; }
  // Sets the display name unless --name fixed it.
  void setDefaultName(const std::string& name);

  // The stage scores waiting for the service (in the engine's data folder), sent from pump()
  // while the player is signed in.
  StageScoreOutbox& stageScores();

  // Serves the client and sends waiting stage scores; called by GameServicesPump every frame.
  void pump();

  // The "gameServices" section of the automation dump (the game's other services own
  // "services"): server, sign-in, connection and room.
  nlohmann::ordered_json dumpJson() const;

 private:
  host::Engine& engine_;
  std::unique_ptr<ServicesClient> client_;
  std::unique_ptr<StageScoreOutbox> outbox_;
  bool nameFixed_ = false;
};

// Pumps the engine's game-services client in every frame's update; created on the first use of
// GameServices and kept across scene loads.
class GameServicesPump : public host::Singleton<GameServicesPump> {
 public:
  void update() override;
};

}  // namespace skyputt::platform
