// Load benchmark of the game-services server on loopback: many two-player rooms relaying shot
// messages at a steady pace, the server on a thread of this process. Measures one-way relay
// latency (sender to receiver, client polling included) and the CPU time of the server's
// service thread. Optionally, save writers store saved games as fast as the server allows
// while the rooms relay, and the players may arrive as a storm (all connecting and signing in
// within one second). Bounded by the number of rooms, shots and writers and by a wall-clock
// limit. Used by skyputt-server-bench and by `skyputt-tool bench`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "proof.h"

namespace skyputt::server {

struct RelayBenchOptions {
  int rooms = 200;
  int shots = 20;        // shots each player sends
  int intervalMs = 100;  // between one player's shots
  double limitSeconds = 60;
  int saveWriters = 0;             // extra players saving as fast as allowed during the relay
  std::size_t saveBytes = 190000;  // size of each of their saved games
  bool storm = false;              // all players connect and sign in within one second
  int clientThreads = 4;           // threads that play the rooms during the relay
  // Real-time priority of the server's service thread and of the players' threads (0: normal
  // scheduling). The players stand in for other machines: on a busy host they should not
  // queue for its processors, nor should the relay wait behind the host's other work.
  int realtimePriority = 10;
  // Server nodes the rooms are spread over; more than one needs a shared (PostgreSQL) store.
  int nodes = 1;
  // Where the nodes keep their data: empty for a SQLite file in a temporary folder,
  // "postgresql" for a PostgreSQL the bench starts itself (temp_postgres.h), or a
  // postgresql:// URI of an existing database.
  std::string store;
  bool webSocket = false;  // the players connect over WebSocket instead of ENet
  // Proven stage scores submitted while the rooms relay: `proofs` submissions of the stage
  // replay `proofReplay` (claiming proofPutts putts in proofFrames frames on proofStage) by
  // proofSubmitters players, each sending the next once the last is answered (after a short
  // pause when it was answered busy). The server checks them with `prover`.
  int proofs = 0;
  int proofSubmitters = 10;
  std::string proofReplay;
  int proofStage = 1, proofPutts = 1;
  std::int64_t proofFrames = 0;
  std::shared_ptr<ScoreProver> prover;
};

struct RelayBenchResult {
  std::string error;  // empty when every player got a room and every shot arrived in time
  int rooms = 0;
  int players = 0;
  double setupMs = 0;  // connecting, signing in and pairing every player
  std::size_t expected = 0;
  std::size_t received = 0;
  double wallMs = 0;  // of the relay phase
  double p50Ms = 0, p99Ms = 0, maxMs = 0;
  bool realtime = false;  // the players' threads got real-time priority (the server's thread alike)
  double serverCpuMs = 0;   // the service thread during the relay phase
  double processCpuMs = 0;  // the whole process (clients too) during the relay phase
  // Sign-in (storm runs: from the SignIn sent to its reply).
  int signedIn = 0;
  int signInFailures = 0;  // refused, unanswered or never connected
  double signInP50Ms = 0, signInP99Ms = 0, signInMaxMs = 0;
  double stormSpreadMs = 0;  // from the first connect to the last SignIn sent
  // Save writers.
  std::size_t savesWritten = 0;
  std::size_t savesLimited = 0;  // answered RateLimited (the writer then backs off briefly)
  std::size_t savesFailed = 0;   // any other answer, or none
  double saveP50Ms = 0, saveP99Ms = 0, saveMaxMs = 0;
  // Proven scores: stored, answered busy (then sent again), refused or unanswered.
  std::size_t proofsStored = 0, proofsBusy = 0, proofsFailed = 0;
  double proofP50Ms = 0, proofP99Ms = 0;  // from the submission to its stored reply
  double proofsWallMs = 0;                // from the first submission to the last answer
  int moved = 0;                  // players sent to the other node for their room (RoomElsewhere)
  std::vector<double> nodeCpuMs;  // service thread of each node during the relay phase
};

RelayBenchResult runRelayBench(const RelayBenchOptions& options);

// Saved-game throughput of one node on a store: `writers` players each write saved games of
// `bytes` bytes back to back (the next once the last is acknowledged, so after its commit)
// for `seconds`, with the server's rate limits lifted so that the store is what limits.
struct SaveThroughputResult {
  std::string error;
  std::string store;  // "sqlite" or "postgresql"
  std::size_t written = 0, failed = 0;
  double seconds = 0;
  double perSecond = 0;
  double p50Ms = 0, p99Ms = 0;
};
// `store` as RelayBenchOptions::store.
SaveThroughputResult runSaveThroughput(const std::string& store, int writers, std::size_t bytes,
                                       double seconds);

}  // namespace skyputt::server
