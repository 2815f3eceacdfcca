// skyputt-server-bench: the relay load benchmark (relay_bench.h) from the command line.
#include <algorithm>
#include <iostream>

#include <CLI/CLI.hpp>

#include "log.h"
#include "relay_bench.h"

using namespace skyputt::server;

int main(int argc, char** argv) {
    RelayBenchOptions o;
    CLI::App app{"Load benchmark of skyputt-server: rooms relaying shots on loopback", "skyputt-server-bench"};
    app.add_option("--rooms", o.rooms, "concurrent two-player rooms")->capture_default_str()->check(CLI::Range(1, 450));
    app.add_option("--shots", o.shots, "shots each player sends")->capture_default_str()->check(CLI::Range(1, 10000));
    app.add_option("--interval", o.intervalMs, "milliseconds between one player's shots")
        ->capture_default_str()
        ->check(CLI::Range(1, 10000));
    app.add_option("--limit", o.limitSeconds, "wall-clock limit in seconds")->capture_default_str();
    CLI11_PARSE(app, argc, argv);

    log::setLevel(log::Level::Warn);
    const RelayBenchResult r = runRelayBench(o);
    std::cout << "rooms " << r.rooms << ", players " << r.players << ", setup " << int(r.setupMs) << " ms\n"
              << "shots relayed " << r.received << " of " << r.expected << " in " << int(r.wallMs) << " ms\n"
              << "relay latency p50 " << r.p50Ms << " ms, p99 " << r.p99Ms << " ms, max " << r.maxMs << " ms\n"
              << "server thread CPU " << r.serverCpuMs << " ms ("
              << 100.0 * r.serverCpuMs / std::max(1.0, r.wallMs)
              << "% of one core); whole process incl. clients " << r.processCpuMs << " ms\n";
    if (!r.error.empty()) {
        std::cerr << r.error << "\n";
        return 1;
    }
    return 0;
}
