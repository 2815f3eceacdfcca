#include "relay_bench.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "client.h"
#include "server.h"

namespace skyputt::server {

namespace {

using Clock = std::chrono::steady_clock;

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

RelayBenchResult runRelayBench(const RelayBenchOptions& options) {
    RelayBenchResult out;
    const int rooms = options.rooms, shots = options.shots;
    out.rooms = rooms;
    out.players = rooms * 2;
    auto dir = std::filesystem::temp_directory_path() / ("skyputt-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto deadline = Clock::now() + std::chrono::milliseconds(std::int64_t(options.limitSeconds * 1000));
    try {
        ServerConfig config;
        config.port = 0;
        config.dbPath = (dir / "bench.db").string();
        config.maxConnections = std::size_t(rooms) * 2 + 16;
        config.ratePerSecond = 1000;
        config.rateBurst = 2000;
        Server server(config);
        std::thread serverThread([&] { server.run(); });

        const int players = out.players;
        std::vector<std::unique_ptr<Client>> clients;
        auto setupStart = Clock::now();
        for (int i = 0; i < players; ++i) {
            auto c = std::make_unique<Client>();
            std::vector<std::uint8_t> secret(24);
            for (int k = 0; k < 24; ++k) secret[std::size_t(k)] = std::uint8_t((i * 131 + k * 7) ^ (i >> 8));
            if (!c->connect("127.0.0.1", server.port()) || !c->signIn("bench" + std::to_string(i), secret) ||
                c->token().empty()) {
                out.error = "player " + std::to_string(i) + " could not connect and sign in";
                break;
            }
            clients.push_back(std::move(c));
        }
        // Pairs meet in order: the queue is first come, first served.
        int seated = 0;
        for (std::size_t i = 0; out.error.empty() && i < clients.size(); ++i) {
            auto w = clients[i]->begin(wire::Kind::QuickMatch);
            w.u32(0).u8(1).u8(1);
            auto reply = clients[i]->call(std::move(w));
            if (!reply || reply->status != wire::Status::Ok) out.error = "quick match refused";
        }
        for (auto& c : clients) {
            while (out.error.empty() && Clock::now() < deadline) {
                auto e = c->nextEvent(2000);
                if (!e) {
                    out.error = "a player waited in vain for a room";
                    break;
                }
                if (e->kind == std::uint8_t(wire::Kind::RoomConnected)) {
                    ++seated;
                    break;
                }
            }
        }
        out.setupMs = std::chrono::duration<double, std::milli>(Clock::now() - setupStart).count();
        if (out.error.empty() && seated != players)
            out.error = "only " + std::to_string(seated) + " of " + std::to_string(players) + " players got a room";

        std::vector<double> latencies;
        latencies.reserve(std::size_t(players) * std::size_t(shots));
        std::vector<int> sent(clients.size(), 0);
        const std::int64_t interval = std::int64_t(options.intervalMs) * 1000000;
        // Spread the players' first shots over one interval so the load is steady.
        std::vector<std::int64_t> nextAt(clients.size());
        std::int64_t start = nowNs();
        for (std::size_t i = 0; i < clients.size(); ++i) nextAt[i] = start + interval * std::int64_t(i) / players;
        double cpuBefore = threadCpuMs(serverThread.native_handle());
        double processBefore = processCpuMs();
        out.expected = std::size_t(players) * std::size_t(shots);
        while (out.error.empty() && latencies.size() < out.expected && Clock::now() < deadline) {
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
        out.wallMs = double(nowNs() - start) / 1e6;
        out.serverCpuMs = threadCpuMs(serverThread.native_handle()) - cpuBefore;
        out.processCpuMs = processCpuMs() - processBefore;
        for (auto& c : clients) c->disconnect();
        server.requestStop();
        serverThread.join();

        out.received = latencies.size();
        out.p50Ms = percentile(latencies, 50);
        out.p99Ms = percentile(latencies, 99);
        out.maxMs = percentile(latencies, 100);
        if (out.error.empty() && out.received < out.expected) out.error = "not every shot arrived before the limit";
    } catch (const std::exception& e) {
        out.error = e.what();
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return out;
}

}  // namespace skyputt::server
