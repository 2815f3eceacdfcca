// Load benchmark of the game-services server on loopback: many two-player rooms relaying
// shot messages at a steady pace. Reports one-way relay latency (sender to receiver, both in
// this process, client polling included) and the CPU time of the server's service thread.
// Bounded by the number of rooms and shots and by a wall-clock limit.
#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <thread>
#include <vector>

#include <CLI/CLI.hpp>

#include "client.h"
#include "log.h"
#include "server.h"

using namespace skyputt::server;
using Clock = std::chrono::steady_clock;

namespace {

std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

double threadCpuMs(pthread_t thread) {
    clockid_t id;
    timespec ts{};
    if (pthread_getcpuclockid(thread, &id) != 0 || clock_gettime(id, &ts) != 0) return 0;
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

double processCpuMs() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

// A shot as the match protocol sends it (DATA, DATA, shot, 24 bytes of floats); the send time
// rides in the float bytes, which the server relays untouched.
std::vector<std::uint8_t> shot(std::int64_t sentNs) {
    std::vector<std::uint8_t> s(27, 0);
    s[0] = 2;
    s[1] = 3;
    s[2] = 3;
    std::memcpy(s.data() + 3, &sentNs, sizeof sentNs);
    return s;
}

double percentile(std::vector<double>& v, double p) {
    if (v.empty()) return 0;
    std::size_t k = std::min(v.size() - 1, std::size_t(p / 100.0 * double(v.size() - 1) + 0.5));
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(k), v.end());
    return v[k];
}

}  // namespace

int main(int argc, char** argv) {
    int rooms = 200;
    int shots = 20;
    int intervalMs = 100;
    double limitSeconds = 60;
    CLI::App app{"Load benchmark of skyputt-server: rooms relaying shots on loopback", "skyputt-server-bench"};
    app.add_option("--rooms", rooms, "concurrent two-player rooms")->capture_default_str()->check(CLI::Range(1, 450));
    app.add_option("--shots", shots, "shots each player sends")->capture_default_str()->check(CLI::Range(1, 10000));
    app.add_option("--interval", intervalMs, "milliseconds between one player's shots")
        ->capture_default_str()
        ->check(CLI::Range(1, 10000));
    app.add_option("--limit", limitSeconds, "wall-clock limit in seconds")->capture_default_str();
    CLI11_PARSE(app, argc, argv);

    log::setLevel(log::Level::Warn);
    auto dir = std::filesystem::temp_directory_path() / ("skyputt-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto deadline = Clock::now() + std::chrono::milliseconds(std::int64_t(limitSeconds * 1000));
    int status = 0;
    {
        ServerConfig config;
        config.port = 0;
        config.dbPath = (dir / "bench.db").string();
        config.maxConnections = std::size_t(rooms) * 2 + 16;
        config.ratePerSecond = 1000;
        config.rateBurst = 2000;
        Server server(config);
        std::thread serverThread([&] { server.run(); });

        const int players = rooms * 2;
        std::vector<std::unique_ptr<Client>> clients;
        auto setupStart = Clock::now();
        for (int i = 0; i < players; ++i) {
            auto c = std::make_unique<Client>();
            std::vector<std::uint8_t> secret(24);
            for (int k = 0; k < 24; ++k) secret[std::size_t(k)] = std::uint8_t((i * 131 + k * 7) ^ (i >> 8));
            if (!c->connect("127.0.0.1", server.port()) || !c->signIn("bench" + std::to_string(i), secret) ||
                c->token().empty()) {
                std::cerr << "player " << i << " could not connect and sign in\n";
                status = 1;
                break;
            }
            clients.push_back(std::move(c));
        }
        // Pairs meet in order: the queue is first come, first served.
        int seated = 0;
        for (std::size_t i = 0; status == 0 && i < clients.size(); ++i) {
            auto w = clients[i]->begin(wire::Kind::QuickMatch);
            w.u32(0).u8(1).u8(1);
            auto reply = clients[i]->call(std::move(w));
            if (!reply || reply->status != wire::Status::Ok) status = 1;
        }
        for (auto& c : clients) {
            while (status == 0 && Clock::now() < deadline) {
                auto e = c->nextEvent(2000);
                if (!e) {
                    status = 1;
                    break;
                }
                if (e->kind == std::uint8_t(wire::Kind::RoomConnected)) {
                    ++seated;
                    break;
                }
            }
        }
        double setupMs = std::chrono::duration<double, std::milli>(Clock::now() - setupStart).count();
        if (status != 0 || seated != players) {
            std::cerr << "only " << seated << " of " << players << " players got a room\n";
            status = 1;
        }

        std::vector<double> latencies;
        latencies.reserve(std::size_t(players) * std::size_t(shots));
        std::vector<int> sent(clients.size(), 0);
        const std::int64_t interval = std::int64_t(intervalMs) * 1000000;
        // Spread the players' first shots over one interval so the load is steady.
        std::vector<std::int64_t> nextAt(clients.size());
        std::int64_t start = nowNs();
        for (std::size_t i = 0; i < clients.size(); ++i) nextAt[i] = start + interval * std::int64_t(i) / players;
        double cpuBefore = threadCpuMs(serverThread.native_handle());
        double processBefore = processCpuMs();
        std::size_t expected = std::size_t(players) * std::size_t(shots);
        while (status == 0 && latencies.size() < expected && Clock::now() < deadline) {
            std::int64_t now = nowNs();
            for (std::size_t i = 0; i < clients.size(); ++i) {
                auto& c = *clients[i];
                if (sent[i] < shots && now >= nextAt[i]) {
                    auto w = c.begin(wire::Kind::RoomSend);
                    w.u8(1).bytes(shot(nowNs()));
                    c.sendRaw(w.take());
                    ++sent[i];
                    nextAt[i] += interval;
                }
                c.service(0);
                while (c.pendingEvents() > 0) {
                    auto e = c.nextEvent(0);
                    if (!e || e->kind != std::uint8_t(wire::Kind::RoomMessage)) continue;
                    std::int64_t got = nowNs();
                    auto r = e->body();
                    r.str(100);
                    r.u8();
                    auto data = r.bytes(100);
                    std::int64_t sentNs = 0;
                    if (data.size() == 27) std::memcpy(&sentNs, data.data() + 3, sizeof sentNs);
                    latencies.push_back(double(got - sentNs) / 1e6);
                }
            }
        }
        double wallMs = double(nowNs() - start) / 1e6;
        double cpuMs = threadCpuMs(serverThread.native_handle()) - cpuBefore;
        double processMs = processCpuMs() - processBefore;
        for (auto& c : clients) c->disconnect();
        server.requestStop();
        serverThread.join();

        std::size_t received = latencies.size();
        double p50 = percentile(latencies, 50), p99 = percentile(latencies, 99), worst = percentile(latencies, 100);
        std::cout << "rooms " << rooms << ", players " << players << ", setup " << int(setupMs) << " ms\n"
                  << "shots relayed " << received << " of " << expected << " in " << int(wallMs) << " ms\n"
                  << "relay latency p50 " << p50 << " ms, p99 " << p99 << " ms, max " << worst << " ms\n"
                  << "server thread CPU " << cpuMs << " ms (" << 100.0 * cpuMs / std::max(1.0, wallMs)
                  << "% of one core); whole process incl. clients " << processMs << " ms\n";
        if (received < expected) {
            std::cerr << "not every shot arrived before the limit\n";
            status = 1;
        }
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return status;
}
