// `skyputt-tool bench server`: the game-services server's relay under load, as
// skyputt-server-bench measures it: 200 two-player rooms on loopback, each player sending 20
// shots 100 ms apart; one-way relay latency p50 / p99 / max and the server thread's CPU share,
// medians over three runs.
#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <vector>

#include "log.h"
#include "relay_bench.h"
#include "tools/skyputt-tool/commands.h"

namespace skyputt::tool {

namespace {

constexpr int kRuns = 3;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

int benchServer() {
  server::log::setLevel(server::log::Level::Warn);
  server::RelayBenchOptions o;
  o.rooms = 200;
  o.shots = 20;
  o.intervalMs = 100;
  o.limitSeconds = 60;
  std::vector<double> p50, p99, worst, setup, cpu;
  std::size_t relayed = 0;
  for (int run = 0; run < kRuns; ++run) {
    const server::RelayBenchResult r = server::runRelayBench(o);
    if (!r.error.empty()) {
      std::fprintf(stderr, "skyputt-tool bench server: %s\n", r.error.c_str());
      return 1;
    }
    p50.push_back(r.p50Ms);
    p99.push_back(r.p99Ms);
    worst.push_back(r.maxMs);
    setup.push_back(r.setupMs);
    cpu.push_back(r.wallMs > 0 ? 100.0 * r.serverCpuMs / r.wallMs : 0.0);
    relayed = r.received;
  }
  nlohmann::ordered_json j;
  j["bench"] = "server";
  j["rooms"] = o.rooms;
  j["relayed"] = relayed;
  j["relayP50Ms"] = median(p50);
  j["relayP99Ms"] = median(p99);
  j["relayMaxMs"] = median(worst);
  j["setupMs"] = median(setup);
  j["serverCpuPercent"] = median(cpu);
  j["runs"] = kRuns;
  std::printf("%s\n", j.dump().c_str());
  return 0;
}

const bool registered = registerBench(
    "server", "Server relay latency with 200 rooms of two players on loopback", benchServer);

}  // namespace

}  // namespace skyputt::tool
