// Load benchmark of the game-services server on loopback: many two-player rooms relaying shot
// messages at a steady pace, the server on a thread of this process. Measures one-way relay
// latency (sender to receiver, client polling included) and the CPU time of the server's
// service thread. Optionally, save writers store saved games as fast as the server allows
// while the rooms relay, and the players may arrive as a storm (all connecting and signing in
// within one second). Bounded by the number of rooms, shots and writers and by a wall-clock
// limit. Used by skyputt-server-bench and by `skyputt-tool bench`.
#pragma once

#include <cstddef>
#include <string>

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
};

RelayBenchResult runRelayBench(const RelayBenchOptions& options);

}  // namespace skyputt::server
