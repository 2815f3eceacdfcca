// skyputt-server: accounts, cloud saved games, achievements, leaderboards and real-time
// two-player rooms for Skyputt, over ENet and, for browsers, WebSocket.
#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "log.h"
#include "proof_game.h"
#include "server.h"

namespace {

// Lets the signal handler reach the server: set once the server is built, cleared when run() has
// returned. While it is null, the handler does nothing.
skyputt::server::Server* running = nullptr;

// Does no more than ask for a stop, since little is permitted inside a signal handler; main()
// carries on once run() returns.
extern "C" void onSignal(int) {
  if (running) running->requestStop();
}

// An empty variable counts as unset. With only HOME=/srv/game set, the result is
// /srv/game/.local/share/skyputt-server/server.db; with neither variable it lies under the current
// directory.
std::string defaultDbPath() {
  std::filesystem::path base;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
    base = xdg;
  else if (const char* home = std::getenv("HOME"); home && *home)
    base = std::filesystem::path(home) / ".local/share";
  else
    base = ".";
  return (base / "skyputt-server" / "server.db").string();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace skyputt::server;
  // Its initial values are also the defaults shown by --help, so a default is changed there and
  // not here.
  ServerConfig config;
  std::string listen = "127.0.0.1:7420";
  std::string listenWs;
  std::string catalog;
  std::string level = "info";
  // The options use seconds, days and megabytes while the config holds milliseconds and bytes.
  // These variables carry the values through parsing (30000 ms is shown as 30) and are converted
  // back after the checks.
  double idleSeconds = double(config.idleTimeoutMs) / 1000,
         signInSeconds = double(config.signInTimeoutMs) / 1000;
  double peerSeconds = double(config.peerTimeoutMs) / 1000;
  double sessionDays = double(config.sessionTtlMs) / 86400000.0;
  double unusedDays = double(config.unusedAccountMs) / 86400000.0;
  double budgetMb = double(config.dbBudgetBytes) / (1024.0 * 1024.0);

  CLI::App app{
      "Skyputt game-services server.\n"
      "Serves player accounts (sign-in with a display name and a device secret, session tokens),\n"
      "cloud saved games (longest played time wins), achievements, leaderboards and quick-matched\n"
      "two-player rooms over one UDP port (ENet) and, with --listen-ws, over WebSocket for\n"
      "browsers. Stops cleanly on SIGINT or SIGTERM, telling\n"
      "open rooms first. Tokens and device secrets are stored only as hashes and never logged.",
      "skyputt-server"};
  app.add_option("--listen", listen, "ADDRESS:PORT to listen on (port 0 picks a free one)")
      ->capture_default_str();
  app.add_option("--listen-ws", listenWs,
                 "ADDRESS:PORT to accept WebSocket connections on as well (port 0 picks a free "
                 "one); plain ws://, put a TLS reverse proxy in front for wss://");
  app.add_option("--ws-origin", config.wsOrigins,
                 "page origin allowed to connect over WebSocket, as scheme://host[:port] "
                 "(repeatable); without any, pages from http(s)://localhost and 127.0.0.1 at any "
                 "port");
  app.add_option("--trusted-proxy", config.trustedProxies,
                 "address of a reverse proxy in front of the WebSocket listener (repeatable): for "
                 "its connections the client's address is the last one in X-Forwarded-For");
  std::string store, db;
  // The default given here is only text for --help; `store` stays empty unless the option is used,
  // which is how the choice of dbPath below can tell.
  app.add_option("--store", store,
                 "where the data lives: sqlite:PATH (a file, created if missing) or a PostgreSQL "
                 "connection URI postgresql://USER@HOST/DB?... that several nodes may share")
      ->default_str("sqlite:" + defaultDbPath());
  // Giving both options is a parse error, so neither silently overrides the other.
  app.add_option("--db", db,
                 "SQLite database file, created if missing (the same as --store sqlite:PATH)")
      ->excludes("--store");
  app.add_option("--public-address", config.publicAddress,
                 "HOST:PORT players of other nodes connect to for a room on this node (nodes "
                 "sharing a PostgreSQL store; default: the --listen address)");
  app.add_option("--catalog", catalog,
                 "JSON file listing the accepted achievements (with total steps) and leaderboards; "
                 "without it any well-formed id is accepted");
  // ENet cannot create a host for more than 4095 peers.
  app.add_option("--max-connections", config.maxConnections, "connections served at once")
      ->capture_default_str()
      ->check(CLI::Range(1, 4095));
  app.add_option("--max-frame", config.maxFrameBytes,
                 "largest frame in bytes; a larger one closes the connection")
      ->capture_default_str();
  app.add_option("--max-save", config.maxSaveBytes, "largest saved game in bytes")
      ->capture_default_str();
  app.add_option("--rate", config.ratePerSecond,
                 "frames per second a connection may send on average")
      ->capture_default_str();
  app.add_option("--burst", config.rateBurst, "frames a connection may send at once")
      ->capture_default_str();
  app.add_option("--byte-rate", config.bytesPerSecond,
                 "frame bytes per second a connection may send on average")
      ->capture_default_str();
  app.add_option("--byte-burst", config.bytesBurst,
                 "frame bytes a connection may send at once (at least --max-frame); an account may "
                 "use twice "
                 "the rates and bursts of one connection")
      ->capture_default_str();
  app.add_option("--new-accounts-per-address", config.newAccountsPerAddress,
                 "new accounts per minute from one source address (0: unlimited)")
      ->capture_default_str()
      ->check(CLI::NonNegativeNumber);
  app.add_option("--new-accounts-total", config.newAccountsTotal,
                 "new accounts per minute in all (0: unlimited)")
      ->capture_default_str()
      ->check(CLI::NonNegativeNumber);
  app.add_option(
         "--unused-account-days", unusedDays,
         "days after which an account that was never used again and holds nothing is removed")
      ->capture_default_str();
  app.add_option("--db-budget-mb", budgetMb,
                 "database size past which nothing new is stored (\"storage full\"); 0: unlimited")
      ->capture_default_str()
      ->check(CLI::NonNegativeNumber);
  app.add_option("--socket-buffer", config.socketBufferBytes,
                 "UDP receive and send buffer in bytes")
      ->capture_default_str()
      ->check(CLI::Range(65536, 1 << 30));
  app.add_option("--realtime-priority", config.realtimePriority,
                 "real-time priority (1-99) of the thread that relays room messages, so that other "
                 "work on a "
                 "busy host does not delay it (needs the privilege; 0: normal scheduling)")
      ->capture_default_str()
      ->check(CLI::Range(0, 99));
  app.add_option("--idle-timeout", idleSeconds,
                 "seconds without any frame before a connection is closed")
      ->capture_default_str();
  app.add_option("--signin-timeout", signInSeconds,
                 "seconds a connection may stay without signing in")
      ->capture_default_str();
  app.add_option("--peer-timeout", peerSeconds,
                 "seconds of transport silence before a peer counts as gone")
      ->capture_default_str();
  app.add_option("--session-days", sessionDays,
                 "days a session token stays valid after its last use")
      ->capture_default_str();
  // Supplies the defaults of the proof options, as `config` does for the others; its resources
  // folder and time budget are filled in after parsing.
  GameProverOptions proof;
  std::string resources;
  double proofSeconds = double(proof.timeBudget.count()) / 1000;
  app.add_option("--resources", resources,
                 "the game's resources folder, whose course files submitted stage replays are "
                 "played on (a replay of other course bytes is refused); default: "
                 "$SKYPUTT_RESOURCES, else \"resources\" beside the program or a parent folder");
  app.add_option("--proof-threads", proof.threads,
                 "threads that play submitted stage replays again, each with a game of its own")
      ->capture_default_str()
      ->check(CLI::Range(1, 64));
  app.add_option("--proof-queue", proof.queueLimit,
                 "stage replays waiting for a check at most; more are answered busy")
      ->capture_default_str()
      ->check(CLI::Range(1, 100000));
  app.add_option("--proof-seconds", proofSeconds, "time one replay check may take at most")
      ->capture_default_str()
      ->check(CLI::PositiveNumber);
  app.add_option("--log-level", level, "debug, info, warn, error or off")->capture_default_str();
  // Returns from main() for --help and for a bad command line, before any file or socket is
  // opened.
  CLI11_PARSE(app, argc, argv);

  log::Level l;
  if (!log::parseLevel(level, l)) {
    std::cerr << "unknown log level: " << level << "\n";
    // A bad option value ends with 2, whereas a failure while starting or running ends with 1.
    return 2;
  }
  log::setLevel(l);
  auto split = [](const std::string& option, const std::string& text, std::string& host,
                  std::uint16_t& port) {
    // Splits at the last colon, so an address may contain colons itself: "::1:7420" gives host
    // "::1" and port 7420. A text with no colon, or with nothing before it, is refused.
    auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) {
      std::cerr << option << " needs ADDRESS:PORT\n";
      return false;
    }
    host = text.substr(0, colon);
    try {
      int p = std::stoi(text.substr(colon + 1));
      // Thrown into the handler below, which also catches what std::stoi throws for an empty,
      // non-numeric or oversized number, so they share one message. Port 0 passes, as it asks for
      // a free port.
      if (p < 0 || p > 65535) throw std::out_of_range("port");
      port = std::uint16_t(p);
    } catch (const std::exception&) {
      std::cerr << "bad port in " << option << ": " << text << "\n";
      return false;
    }
    return true;
  };
  if (!split("--listen", listen, config.host, config.port)) return 2;
  // Without --listen-ws nothing is split and the WebSocket fields of the config stay as they were.
  if (!listenWs.empty() && !split("--listen-ws", listenWs, config.wsHost, config.wsPort)) return 2;
  // Checked in the units of the options, before the conversions below write to the config.
  if (idleSeconds <= 0 || signInSeconds <= 0 || peerSeconds <= 0 || sessionDays <= 0 ||
      unusedDays <= 0 || config.ratePerSecond <= 0 || config.rateBurst < 1 ||
      config.bytesPerSecond <= 0) {
    std::cerr << "timeouts and rates must be positive\n";
    return 2;
  }
  // A saved game travels in one frame together with its name, description and header.
  if (config.maxFrameBytes < 4096 || config.maxSaveBytes + 4096 > config.maxFrameBytes) {
    std::cerr << "--max-frame must be at least 4096 and exceed --max-save by 4096 or more\n";
    return 2;
  }
  // With a smaller burst, a frame of the largest permitted size would never fit into the
  // allowance, however long the sender waited.
  if (config.bytesBurst < double(config.maxFrameBytes)) {
    std::cerr << "--byte-burst must be at least --max-frame\n";
    return 2;
  }
  // Fractions are allowed: half a day becomes 43200000 ms.
  config.unusedAccountMs = std::int64_t(unusedDays * 86400000.0);
  // A budget of 0 stays 0 and keeps its meaning of unlimited.
  config.dbBudgetBytes = std::int64_t(budgetMb * 1024.0 * 1024.0);
  config.idleTimeoutMs = std::int64_t(idleSeconds * 1000);
  config.signInTimeoutMs = std::int64_t(signInSeconds * 1000);
  config.peerTimeoutMs = std::int64_t(peerSeconds * 1000);
  config.sessionTtlMs = std::int64_t(sessionDays * 86400000.0);
  // May hold a PostgreSQL URI, "sqlite:PATH" or a plain path, and goes to the server in that form.
  config.dbPath = !store.empty() ? store : !db.empty() ? db : defaultDbPath();
  // Searching backwards from position 0 can match only at the start, so this is a prefix test;
  // both spellings of the scheme count.
  const bool postgres =
      config.dbPath.rfind("postgresql://", 0) == 0 || config.dbPath.rfind("postgres://", 0) == 0;
  // Used only to find the folder to create. The prefix is cut off because it would otherwise
  // become part of the folder's name: "sqlite:/data/g.db" gives /data/g.db.
  std::string sqlitePath = config.dbPath;
  if (sqlitePath.rfind("sqlite:", 0) == 0) sqlitePath = sqlitePath.substr(7);

  try {
    // From here on, failures arrive as exceptions and end in the handler below, which logs them
    // and returns 1.
    if (!catalog.empty()) loadCatalog(catalog, config);
    // The folder and the time budget must be set before makeGameProver() is given the options, and
    // the prover before the server is given the config.
    proof.resources = findGameResources(resources);
    proof.timeBudget = std::chrono::milliseconds(std::int64_t(proofSeconds * 1000));
    config.prover = makeGameProver(proof);
    log::info("stage scores are proven on the courses of " + proof.resources.string());
    if (!postgres) {
      auto parent = std::filesystem::path(sqlitePath).parent_path();
      // A bare file name such as server.db has no parent folder, so there is nothing to create.
      // Folders that already exist are no error.
      if (!parent.empty()) std::filesystem::create_directories(parent);
    }
    Server server(config);
    // Set before the handlers are installed, so the first signal they catch finds a server. Until
    // then SIGINT and SIGTERM have their default effect and end the process.
    running = &server;
    struct sigaction sa {};
    // The flags stay zero, so without SA_RESTART a blocking wait can be interrupted by the signal
    // instead of being resumed.
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // Writing to a connection the other side has closed then returns an error instead of killing
    // the process.
    std::signal(SIGPIPE, SIG_IGN);
    // A machine-readable line for scripts that start the server on port 0.
    std::cout << "listening " << config.host << ":" << server.port() << std::endl;
    // The port comes from the server because the configured one may be 0. As with the line above,
    // std::endl flushes, so a script reading through a pipe gets it at once.
    if (!config.wsHost.empty())
      std::cout << "listening-ws " << config.wsHost << ":" << server.wsPort() << std::endl;
    // Blocks for as long as the server runs.
    server.run();
    // Cleared before the end of this block destroys the server, so a late second signal does not
    // reach one being torn down.
    running = nullptr;
  } catch (const std::exception& e) {
    running = nullptr;
    log::error(e.what());
    return 1;
  }
  return 0;
}
