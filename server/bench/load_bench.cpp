// skyputt-server-bench: the relay load benchmark (relay_bench.h) from the command line. Prints a
// short summary, then the figures as one JSON line.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "log.h"
#include "proof_game.h"
#include "relay_bench.h"
#include "temp_postgres.h"

using namespace skyputt::server;

namespace {

// Expects main to have turned "sqlite" into an empty store name, since any other name prints as
// postgresql. A run that failed during setup is printed too, with its relay figures at zero.
void summary(const RelayBenchOptions& o, const RelayBenchResult& r) {
  std::cout << "rooms " << r.rooms << ", players " << r.players << " on " << o.nodes
            << (o.nodes == 1 ? " node" : " nodes") << " ("
            << (o.store.empty() ? "sqlite" : "postgresql") << "), " << r.moved
            << " moved to the other node for their room, setup " << int(r.setupMs) << " ms\n";
  if (o.storm)
    std::cout << "storm: " << r.signedIn << " of " << r.players << " signed in, SignIn sent over "
              << int(r.stormSpreadMs) << " ms, reply p50 " << r.signInP50Ms << " ms, p99 "
              << r.signInP99Ms << " ms, max " << r.signInMaxMs << " ms\n";
  std::cout << "shots relayed " << r.received << " of " << r.expected << " in " << int(r.wallMs)
            << " ms\n"
            << "relay latency p50 " << r.p50Ms << " ms, p99 " << r.p99Ms << " ms, max " << r.maxMs
            << " ms\n";
  // A rate limited save is sent again later with the same play count, so that figure counts
  // refusals, not lost saves.
  if (o.saveWriters > 0)
    std::cout << "saves of " << o.saveBytes << " bytes by " << o.saveWriters
              << " writers: " << r.savesWritten << " written, " << r.savesLimited
              << " rate limited, " << r.savesFailed << " failed; reply p50 " << r.saveP50Ms
              << " ms, p99 " << r.saveP99Ms << " ms, max " << r.saveMaxMs << " ms\n";
  // Busy answers count replies, not scores: one score can be answered busy several times before it
  // ends as stored or failed. The time can run past the relay phase, because the run waits for its
  // submitters.
  if (o.proofs > 0)
    std::cout << "proven scores: " << r.proofsStored << " of " << o.proofs << " stored by "
              << o.proofSubmitters << " players in " << int(r.proofsWallMs) << " ms, "
              << r.proofsBusy << " answered busy (sent again), " << r.proofsFailed
              << " failed; reply p50 " << r.proofP50Ms << " ms, p99 " << r.proofP99Ms << " ms\n";
  // With several nodes this is the service thread that used the most CPU, not a sum. When setup
  // fails no relay runs and wallMs is 0, so the divisor is held at 1 or more.
  std::cout << "server thread CPU " << r.serverCpuMs << " ms ("
            << 100.0 * r.serverCpuMs / std::max(1.0, r.wallMs)
            << "% of one core); whole process incl. clients " << r.processCpuMs << " ms\n";
}

// The stage and score a replay file records (its `course` and `outcome` lines).
bool claimOf(const std::string& text, RelayBenchOptions& o) {
  // Both lines must be present and readable; if one kind occurs twice, the last decides. The
  // fields in o may already be changed when this returns false, so the caller has to give up then.
  std::istringstream in(text);
  std::string line;
  bool course = false, outcome = false;
  while (std::getline(in, line)) {
    // rfind with position 0 can match at the start of the line alone, which makes it a prefix
    // test.
    if (line.rfind("course ", 0) == 0)
      course = std::sscanf(line.c_str(), "course %d", &o.proofStage) == 1;
    if (line.rfind("outcome ", 0) == 0) {
      // The leading space keeps a longer name that ends in "putts=" from matching, and searching
      // for each field lets them stand in either order: "outcome putts=3 frames=1200" gives 3 and
      // 1200. The npos tests must come before sscanf, which would otherwise read from outside the
      // string.
      const auto putts = line.find(" putts="), frames = line.find(" frames=");
      long long f = 0;
      outcome = putts != std::string::npos && frames != std::string::npos &&
                std::sscanf(line.c_str() + putts, " putts=%d", &o.proofPutts) == 1 &&
                std::sscanf(line.c_str() + frames, " frames=%lld", &f) == 1;
      o.proofFrames = f;
    }
  }
  return course && outcome;
}

}  // namespace

// Exit status: 0 when every run succeeded, 1 when a run reported an error, 2 for an unusable proof
// replay, 77 when PostgreSQL is missing; bad arguments end with CLI11's own status.
int main(int argc, char** argv) {
  RelayBenchOptions o;
  std::string transport = "enet";
  CLI::App app{"Load benchmark of skyputt-server: rooms relaying shots on loopback",
               "skyputt-server-bench"};
  app.add_option("--rooms", o.rooms, "concurrent two-player rooms")
      ->capture_default_str()
      ->check(CLI::Range(1, 2000));
  app.add_option("--shots", o.shots, "shots each player sends")
      ->capture_default_str()
      ->check(CLI::Range(1, 10000));
  // The players' first shots are spread over one interval, so the load is even: 50 rooms at 500 ms
  // are 100 players and 200 shots a second.
  app.add_option("--interval", o.intervalMs, "milliseconds between one player's shots")
      ->capture_default_str()
      ->check(CLI::Range(1, 10000));
  // The clock starts before the servers do, so a slow setup leaves less time for the relay. With
  // ws each of the two runs gets the full limit.
  app.add_option("--limit", o.limitSeconds, "wall-clock limit in seconds")->capture_default_str();
  app.add_option(
         "--save-writers", o.saveWriters,
         "extra players who store saved games as fast as the server allows while the rooms relay")
      ->capture_default_str()
      ->check(CLI::Range(0, 64));
  // A writer waits until its byte allowance holds the save plus 256 bytes, so that sum has to fit
  // within the server's burst, or nothing is ever sent.
  app.add_option("--save-bytes", o.saveBytes, "size of each saved game the writers store")
      ->capture_default_str()
      ->check(CLI::Range(1, 192 * 1024));
  app.add_option("--client-threads", o.clientThreads,
                 "threads that play the rooms' players during the relay")
      ->capture_default_str()
      ->check(CLI::Range(1, 64));
  app.add_option("--realtime-priority", o.realtimePriority,
                 "real-time priority of the server's service thread and the players' threads (0: "
                 "normal scheduling)")
      ->capture_default_str()
      ->check(CLI::Range(0, 99));
  app.add_flag("--storm", o.storm, "all players connect and sign in within one second");
  // Combinations are not checked here: several nodes with SQLite, ws or --storm make runRelayBench
  // return an error, which ends in exit status 1.
  app.add_option("--nodes", o.nodes,
                 "server nodes the rooms are spread over (more than one needs --store postgresql)")
      ->capture_default_str()
      ->check(CLI::Range(1, 8));
  // default_str changes the help text and leaves o.store alone. A value other than the two names
  // is passed on unchanged as the database location.
  app.add_option("--store", o.store,
                 "where the nodes keep their data: sqlite (a temporary file), postgresql (a "
                 "PostgreSQL the bench starts in a temporary folder) or a postgresql:// URI")
      ->default_str("sqlite");
  double compareSeconds = 0;
  int compareWriters = 8;
  std::size_t compareBytes = 4096;
  app.add_option(
         "--compare-saves", compareSeconds,
         "after the relay, measure saved games per second for this many seconds on SQLite "
         "and on PostgreSQL (the --store URI, or one the bench starts), one after the other")
      ->capture_default_str();
  app.add_option("--compare-writers", compareWriters, "players writing during --compare-saves")
      ->capture_default_str()
      ->check(CLI::Range(1, 256));
  app.add_option("--compare-bytes", compareBytes, "size of their saved games")
      ->capture_default_str()
      ->check(CLI::Range(1, 192 * 1024));
  app.add_option("--transport", transport,
                 "enet, or ws: the players connect over WebSocket (the same run measures ENet "
                 "first, for comparison)")
      ->capture_default_str()
      ->check(CLI::IsMember({"enet", "ws"}));
  std::string proofFile, resources;
  GameProverOptions proof;
  app.add_option("--proofs", o.proofs,
                 "proven stage scores submitted while the rooms relay (with --proof-replay)")
      ->capture_default_str();
  app.add_option("--proof-replay", proofFile,
                 "the stage replay they submit (skyputt-tool sim --record FILE)");
  // The submitters draw from one shared count, so more of them means more submissions at once, not
  // more in total.
  app.add_option("--proof-submitters", o.proofSubmitters, "players submitting them")
      ->capture_default_str()
      ->check(CLI::Range(1, 256));
  app.add_option("--proof-threads", proof.threads, "the server's checking threads")
      ->capture_default_str()
      ->check(CLI::Range(1, 64));
  app.add_option("--proof-queue", proof.queueLimit, "checks waiting at most")
      ->capture_default_str();
  app.add_option("--resources", resources, "the game's resources folder (course files)");
  // Returns from main on --help or a bad value, so the code below sees just values that passed the
  // checks.
  CLI11_PARSE(app, argc, argv);
  if (o.proofs > 0) {
    std::ifstream in(proofFile, std::ios::binary);
    std::stringstream text;
    // Reading through rdbuf leaves the state of `in` alone, so `!in` below reports a file that did
    // not open; an empty file is turned down by claimOf instead.
    text << in.rdbuf();
    o.proofReplay = text.str();
    if (!in || !claimOf(o.proofReplay, o)) {
      std::cerr << "--proofs needs --proof-replay FILE, a stage replay\n";
      return 2;
    }
    proof.resources = findGameResources(resources);
    o.prover = makeGameProver(proof);
  }
  // From here on an empty name means SQLite; the PostgreSQL test, the comparison and both reports
  // rely on it.
  if (o.store == "sqlite") o.store.clear();
  // A PostgreSQL of the bench's own needs the server installed; without it there is nothing to
  // measure (exit status 77: skipped, for ctest).
  if ((o.store == "postgresql" || (compareSeconds > 0 && o.store.empty())) &&
      testing::TempPostgres::binDir().empty()) {
    // A database named by URI does not get here, as the bench has no server of its own to start
    // for it.
    std::cerr << "PostgreSQL binaries are missing (scripts/install-deps installs postgresql): "
                 "skipped\n";
    return 77;
  }

  log::setLevel(log::Level::Warn);
  const bool ws = transport == "ws";
  // Over WebSocket the same rooms run over ENet first, so that the two figures come from one
  // run on the same machine load.
  RelayBenchResult enet;
  if (ws) {
    o.webSocket = false;
    enet = runRelayBench(o);
    std::cout << "ENet:\n";
    summary(o, enet);
    std::cout << "WebSocket:\n";
    o.webSocket = true;
  }
  // Failures come back in r.error instead of as exceptions, so the summary and the JSON line are
  // still written for a failed run.
  const RelayBenchResult r = runRelayBench(o);
  summary(o, r);

  std::vector<SaveThroughputResult> compared;
  if (compareSeconds > 0)
    for (const std::string& store :
         {std::string("sqlite"), o.store.empty() ? std::string("postgresql") : o.store}) {
      // Each call starts its own server and stops it before returning, so the two stores never
      // compete for the machine.
      compared.push_back(runSaveThroughput(store, compareWriters, compareBytes, compareSeconds));
      const auto& c = compared.back();
      std::cout << "saves on " << c.store << ": " << c.written << " of " << compareBytes
                << " bytes by " << compareWriters << " writers in " << c.seconds
                << " s = " << c.perSecond << " per second, reply p50 " << c.p50Ms << " ms, p99 "
                << c.p99Ms << " ms" << (c.error.empty() ? "" : " (" + c.error + ")") << "\n";
    }

  nlohmann::ordered_json j;
  j["bench"] = "relay";
  j["transport"] = ws ? "ws" : "enet";
  j["nodes"] = o.nodes;
  // A URI is reported just as postgresql; this field does not show which database was used.
  j["store"] = o.store.empty() ? "sqlite" : "postgresql";
  j["movedPlayers"] = r.moved;
  j["rooms"] = r.rooms;
  j["players"] = r.players;
  j["shotsExpected"] = r.expected;
  j["shotsDelivered"] = r.received;
  j["relayP50Ms"] = r.p50Ms;
  j["relayP99Ms"] = r.p99Ms;
  j["relayMaxMs"] = r.maxMs;
  j["setupMs"] = r.setupMs;
  j["serverCpuPercent"] = 100.0 * r.serverCpuMs / std::max(1.0, r.wallMs);
  // This is the number asked for. The relay keeps both players of a room on one thread, so 8
  // threads with 3 rooms run as 3.
  j["clientThreads"] = o.clientThreads;
  // Reported as 0 when even one player thread could not get the priority.
  j["realtimePriority"] = r.realtime ? o.realtimePriority : 0;
  if (ws)
    j["enet"] = {{"shotsDelivered", enet.received},
                 {"relayP50Ms", enet.p50Ms},
                 {"relayP99Ms", enet.p99Ms},
                 {"relayMaxMs", enet.maxMs},
                 {"serverCpuPercent", 100.0 * enet.serverCpuMs / std::max(1.0, enet.wallMs)},
                 {"ok", enet.error.empty()}};
  if (o.storm) {
    j["storm"] = true;
    j["signedIn"] = r.signedIn;
    j["signInFailures"] = r.signInFailures;
    j["stormSpreadMs"] = r.stormSpreadMs;
    j["signInP50Ms"] = r.signInP50Ms;
    j["signInP99Ms"] = r.signInP99Ms;
    j["signInMaxMs"] = r.signInMaxMs;
  }
  if (o.saveWriters > 0) {
    j["saveWriters"] = o.saveWriters;
    j["saveBytes"] = o.saveBytes;
    j["savesWritten"] = r.savesWritten;
    j["savesRateLimited"] = r.savesLimited;
    j["savesFailed"] = r.savesFailed;
    j["saveP50Ms"] = r.saveP50Ms;
    j["saveP99Ms"] = r.saveP99Ms;
    j["saveMaxMs"] = r.saveMaxMs;
  }
  if (o.proofs > 0) {
    j["proofs"] = o.proofs;
    j["proofsStored"] = r.proofsStored;
    j["proofsBusy"] = r.proofsBusy;
    j["proofsFailed"] = r.proofsFailed;
    j["proofP50Ms"] = r.proofP50Ms;
    j["proofP99Ms"] = r.proofP99Ms;
    j["proofsWallMs"] = r.proofsWallMs;
  }
  // With one node this would repeat serverCpuPercent. The first entry is the node that also serves
  // the save writers and proof submitters.
  if (r.nodeCpuMs.size() > 1) {
    // The reference points into j, and adding another key to an ordered_json can move its
    // elements, so cpu must be filled before the next key is set.
    auto& cpu = j["nodeCpuPercent"] = nlohmann::ordered_json::array();
    for (double ms : r.nodeCpuMs) cpu.push_back(100.0 * ms / std::max(1.0, r.wallMs));
  }
  // The first error wins, in the order main run, ENet run, SQLite saves, PostgreSQL saves; later
  // ones are dropped.
  std::string error = r.error;
  if (error.empty() && !enet.error.empty()) error = "over ENet: " + enet.error;
  for (const auto& c : compared) {
    const std::string key = c.store == "sqlite" ? "sqlite" : "postgresql";
    j[key + "SavesPerSecond"] = c.perSecond;
    j[key + "SaveP50Ms"] = c.p50Ms;
    j[key + "SaveP99Ms"] = c.p99Ms;
    if (error.empty() && !c.error.empty()) error = c.store + " saves: " + c.error;
  }
  if (!compared.empty()) {
    j["compareWriters"] = compareWriters;
    j["compareBytes"] = compareBytes;
  }
  j["ok"] = error.empty();
  if (!error.empty()) j["error"] = error;
  // dump() without an indent keeps everything on one line, and it has to stay the last output on
  // stdout for readers that take the final line.
  std::cout << j.dump() << std::endl;
  if (!error.empty()) {
    std::cerr << error << "\n";
    return 1;
  }
  return 0;
}
