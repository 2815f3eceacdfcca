// Load benchmark of the game-services server on loopback: many two-player rooms relaying shot
// messages at a steady pace, the server on a thread of this process. Measures one-way relay
// latency (sender to receiver, client polling included) and the CPU time of the server's
// service thread. Bounded by the number of rooms and shots and by a wall-clock limit. Used by
// skyputt-server-bench and by `skyputt-tool bench`.
#pragma once

#include <cstddef>
#include <string>

namespace skyputt::server {

struct RelayBenchOptions {
    int rooms = 200;
    int shots = 20;        // shots each player sends
    int intervalMs = 100;  // between one player's shots
    double limitSeconds = 60;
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
    double serverCpuMs = 0;   // the service thread during the relay phase
    double processCpuMs = 0;  // the whole process (clients too) during the relay phase
};

RelayBenchResult runRelayBench(const RelayBenchOptions& options);

}  // namespace skyputt::server
