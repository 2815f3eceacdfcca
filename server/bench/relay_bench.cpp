#include "relay_bench.h"

#include <pthread.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "client.h"
#include "server.h"
#include "sha256.h"
#include "temp_postgres.h"

namespace skyputt::server {

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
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
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 +
         double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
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

// Every run has players of its own, also on a database an earlier run filled.
std::vector<std::uint8_t> secretOf(int i) {
  static const std::vector<std::uint8_t> run = randomBytes(8);
  std::vector<std::uint8_t> secret(24);
  for (int k = 0; k < 24; ++k)
    secret[std::size_t(k)] = std::uint8_t((i * 131 + k * 7) ^ (i >> 8) ^ (k == 23 ? i >> 16 : 0));
  std::copy(run.begin(), run.end(), secret.begin());
  return secret;
}

// A player told its room is on another node (RoomElsewhere) goes there with its session and
// presents the ticket; the new connection, or null when that failed.
std::unique_ptr<Client> moveToRoom(Client& c, const Frame& elsewhere) {
  auto r = elsewhere.body();
  const std::string address = r.str(300);
  const auto ticket = r.bytes(64);
  const auto colon = address.rfind(':');
  if (colon == std::string::npos) return nullptr;
  auto moved = std::make_unique<Client>();
  if (!moved->connect(address.substr(0, colon),
                      std::uint16_t(std::stoi(address.substr(colon + 1)))))
    return nullptr;
  moved->setToken(c.token());
  auto join = moved->begin(wire::Kind::RoomJoin);
  join.bytes(ticket);
  auto reply = moved->call(std::move(join), 5000);
  if (!reply || reply->status != wire::Status::Ok) return nullptr;
  return moved;
}

// The store of a run: a SQLite file in the run's folder, a PostgreSQL started for the run (with
// fsync on, as a deployment runs it), or a database named by URI.
struct BenchStore {
  std::unique_ptr<testing::TempPostgres> postgres;
  std::string location;
  bool shared = false;
  BenchStore(const std::string& store, const std::filesystem::path& dir, const std::string& name) {
    if (store.empty() || store == "sqlite") {
      location = "sqlite:" + (dir / (name + ".db")).string();
    } else if (store == "postgresql") {
      testing::TempPostgres::Options o;
      o.fsync = true;
      postgres = std::make_unique<testing::TempPostgres>(o);
      location = postgres->createDatabase(name);
      shared = true;
    } else {
      location = store;
      shared = true;
    }
  }
};

// Connects a player to a node over the transport the run uses.
struct Dialer {
  bool webSocket = false;
  bool operator()(Client& c, const Server& node, int timeoutMs = 2000) const {
    return webSocket ? c.connectWs("127.0.0.1", node.wsPort(), timeoutMs)
                     : c.connect("127.0.0.1", node.port(), timeoutMs);
  }
};

// Every player connects and sends its SignIn at a moment spread evenly over one second, from a
// few threads so that the pace holds; each thread then waits for its players' replies.
void stormSignIn(const Dialer& dial, const Server& node, int players,
                 std::vector<std::unique_ptr<Client>>& clients, RelayBenchResult& out) {
  constexpr int kThreads = 8;
  struct Player {
    std::unique_ptr<Client> client;
    std::uint32_t rid = 0;
    Clock::time_point sent;
    double ms = -1;
    bool failed = false;
  };
  std::vector<Player> all(static_cast<std::size_t>(players));
  const auto begin = Clock::now() + std::chrono::milliseconds(20);
  std::atomic<std::int64_t> lastSentNs{0};
  auto poll = [](Player& p, int timeoutMs) {
    if (p.failed || p.ms >= 0 || !p.client) return;
    auto reply = p.client->reply(p.rid, timeoutMs);
    if (reply) {
      p.ms = std::chrono::duration<double, std::milli>(Clock::now() - p.sent).count();
      p.client->acceptSignIn(*reply);
      if (reply->status != wire::Status::Ok) p.failed = true;
    } else if (!p.client->connected() || timeoutMs > 0) {
      p.failed = true;
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::vector<Player*> mine;
      for (int i = t; i < players; i += kThreads) {
        std::this_thread::sleep_until(
            begin + std::chrono::microseconds(std::int64_t(i) * 1000000 / players));
        Player& p = all[std::size_t(i)];
        p.client = std::make_unique<Client>();
        if (!dial(*p.client, node, 5000)) {
          p.failed = true;
          continue;
        }
        auto w = p.client->begin(wire::Kind::SignIn);
        w.str("storm" + std::to_string(i)).bytes(secretOf(i));
        p.sent = Clock::now();
        p.rid = p.client->post(std::move(w));
        lastSentNs = std::max<std::int64_t>(lastSentNs.load(), nowNs());
        mine.push_back(&p);
        for (Player* q : mine) poll(*q, 0);  // keep earlier players' links served
      }
      const auto until = Clock::now() + std::chrono::seconds(20);
      for (bool waiting = true; waiting && Clock::now() < until;) {
        waiting = false;
        for (Player* q : mine) {
          poll(*q, 0);
          waiting = waiting || (!q->failed && q->ms < 0);
        }
      }
      for (Player* q : mine)
        if (q->ms < 0) q->failed = true;
    });
  }
  for (auto& th : threads) th.join();
  out.stormSpreadMs =
      double(
          lastSentNs.load() -
          std::chrono::duration_cast<std::chrono::nanoseconds>(begin.time_since_epoch()).count()) /
      1e6;
  std::vector<double> ms;
  for (auto& p : all) {
    if (!p.failed && p.ms >= 0 && !p.client->token().empty()) {
      ms.push_back(p.ms);
      clients.push_back(std::move(p.client));
    } else {
      ++out.signInFailures;
    }
  }
  out.signedIn = int(ms.size());
  out.signInP50Ms = percentile(ms, 50);
  out.signInP99Ms = percentile(ms, 99);
  out.signInMaxMs = percentile(ms, 100);
}

// The relay phase. The players are dealt out to a few threads, the two of a room together;
// each thread sends its players' shots when they are due, waits on all their sockets at once
// (epoll) and serves those with something to read, and serves a player that has been quiet for
// a while for its transport's timers (acknowledgements, resends). Each thread keeps the
// latencies of the shots its players receive; all stop once every shot has arrived.
void relayShots(std::vector<std::unique_ptr<Client>>& clients, int shots, int intervalMs,
                int threadCount, int realtimePriority, Clock::time_point deadline,
                std::size_t expected, std::vector<double>& latencies, std::int64_t& startNs,
                std::int64_t& endNs, bool& realtime) {
  const std::size_t n = clients.size(), rooms = n / 2;
  const std::size_t threads = std::clamp<std::size_t>(std::size_t(std::max(1, threadCount)), 1,
                                                      std::max<std::size_t>(1, rooms));
  const std::int64_t interval = std::int64_t(intervalMs) * 1000000;
  constexpr std::int64_t kMaxWaitNs = 2000000, kQuietNs = 50000000;
  std::atomic<std::size_t> received{0};
  std::atomic<bool> allRealtime{realtimePriority > 0};
  std::vector<std::vector<double>> perThread(threads);
  // Shots are spread evenly over one interval by the player's place, so the load is steady.
  const std::int64_t start = nowNs() + 2000000;
  auto play = [&](std::size_t t) {
    if (realtimePriority > 0 && !setRealtimePriority(realtimePriority)) allRealtime = false;
    const std::size_t first = 2 * (rooms * t / threads),
                      last = t + 1 == threads ? n : 2 * (rooms * (t + 1) / threads);
    const std::size_t count = last - first;
    if (count == 0) return;
    std::vector<double>& mine = perThread[t];
    mine.reserve(expected / threads + expected / 8);
    std::vector<std::int64_t> nextAt(count), lastServed(count, start);
    std::vector<int> sent(count, 0);
    for (std::size_t k = 0; k < count; ++k)
      nextAt[k] = start + interval * std::int64_t(first + k) / std::int64_t(n);
    const int ep = ::epoll_create1(EPOLL_CLOEXEC);
    if (ep < 0) return;
    for (std::size_t k = 0; k < count; ++k) {
      epoll_event ev{};
      ev.events = EPOLLIN;
      ev.data.u64 = k;
      ::epoll_ctl(ep, EPOLL_CTL_ADD, clients[first + k]->socketFd(), &ev);
    }
    std::vector<epoll_event> ready(count);
    auto drain = [&](std::size_t k) {
      Client& c = *clients[first + k];
      c.service(0);
      while (c.pendingEvents() > 0) {
        auto e = c.nextEvent(0);
        if (!e || e->kind != std::uint8_t(wire::Kind::RoomMessage)) continue;
        const std::int64_t got = nowNs();
        auto r = e->body();
        r.str(100);
        r.u8();
        auto data = r.bytes(100);
        std::int64_t sentNs = 0;
        if (data.size() == 27) std::memcpy(&sentNs, data.data() + 3, sizeof sentNs);
        mine.push_back(double(got - sentNs) / 1e6);
        received.fetch_add(1, std::memory_order_relaxed);
      }
      lastServed[k] = nowNs();
    };
    // Players take their turns in the order of their first shots, one interval apart, so
    // the next one due is always at `due`.
    std::size_t due = 0, sweep = 0;
    while (received.load(std::memory_order_relaxed) < expected && Clock::now() < deadline) {
      std::int64_t now = nowNs();
      while (sent[due] < shots && nextAt[due] <= now) {
        Client& c = *clients[first + due];
        auto w = c.begin(wire::Kind::RoomSend);
        w.u8(1).bytes(shot(nowNs()));
        c.sendRaw(w.take());
        // Sending may have taken in what had arrived for this player (over WebSocket the
        // write and the reads share one event loop): serve it now, its socket is drained.
        if (c.pendingEvents() > 0) drain(due);
        ++sent[due];
        nextAt[due] += interval;
        due = (due + 1) % count;
        now = nowNs();
      }
      const std::int64_t waitNs = sent[due] < shots
                                      ? std::clamp<std::int64_t>(nextAt[due] - now, 0, kMaxWaitNs)
                                      : kMaxWaitNs;
      timespec ts{0, long(waitNs)};
      const int got = ::epoll_pwait2(ep, ready.data(), int(ready.size()), &ts, nullptr);
      for (int k = 0; k < got; ++k) drain(std::size_t(ready[std::size_t(k)].data.u64));
      now = nowNs();
      for (int k = 0; k < 16; ++k) {
        sweep = (sweep + 1) % count;
        if (now - lastServed[sweep] > kQuietNs) drain(sweep);
      }
    }
    ::close(ep);
  };
  std::vector<std::thread> pool;
  for (std::size_t t = 0; t < threads; ++t) pool.emplace_back(play, t);
  for (auto& th : pool) th.join();
  startNs = start;
  endNs = nowNs();
  for (auto& v : perThread) latencies.insert(latencies.end(), v.begin(), v.end());
  realtime = allRealtime.load();
}

}  // namespace

RelayBenchResult runRelayBench(const RelayBenchOptions& options) {
  RelayBenchResult out;
  const int rooms = options.rooms, shots = options.shots;
  out.rooms = rooms;
  out.players = rooms * 2;
  auto dir =
      std::filesystem::temp_directory_path() / ("skyputt-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto deadline =
      Clock::now() + std::chrono::milliseconds(std::int64_t(options.limitSeconds * 1000));
  try {
    BenchStore store(options.store, dir, "bench");
    const int nodeCount = std::max(1, options.nodes);
    if (nodeCount > 1 && !store.shared)
      throw std::runtime_error("several nodes need a shared store (--store postgresql)");
    if (nodeCount > 1 && options.webSocket)
      throw std::runtime_error("--transport ws runs on one node");
    const Dialer dial{options.webSocket};
    ServerConfig config;
    config.port = 0;
    if (options.webSocket) config.wsHost = "127.0.0.1";
    config.dbPath = store.location;
    config.maxConnections = std::size_t(rooms) * 2 + std::size_t(options.saveWriters) + 16;
    config.ratePerSecond = 1000;
    config.rateBurst = 2000;
    // Every bench player is a new account from one address.
    config.newAccountsPerAddress = 0;
    config.newAccountsTotal = 0;
    config.realtimePriority = options.realtimePriority;
    config.prover = options.prover;
    config.maxConnections += std::size_t(std::max(0, options.proofSubmitters));
    std::vector<std::unique_ptr<Server>> nodes;
    std::vector<std::thread> nodeThreads;
    for (int k = 0; k < nodeCount; ++k) nodes.push_back(std::make_unique<Server>(config));
    for (auto& n : nodes) nodeThreads.emplace_back([&server = *n] { server.run(); });
    Server& server = *nodes[0];
    // Room k's first player joins node k % nodes, its second node (k / nodes) % nodes: with
    // two nodes half the rooms bring players of both together, one of whom then moves.
    auto nodeOf = [&](int player) {
      const int room = player / 2;
      return player % 2 == 0 ? room % nodeCount : (room / nodeCount) % nodeCount;
    };

    const int players = out.players;
    std::vector<std::unique_ptr<Client>> clients;
    auto setupStart = Clock::now();
    // While the setup deals with one player, the others' transports still need serving now
    // and then, or the server drops them as silent.
    auto lastServed = Clock::now();
    auto serveAll = [&] {
      if (Clock::now() - lastServed < std::chrono::milliseconds(200)) return;
      for (auto& c : clients) c->service(0);
      lastServed = Clock::now();
    };
    if (options.storm) {
      if (nodeCount > 1) throw std::runtime_error("--storm runs on one node");
      stormSignIn(dial, server, players, clients, out);
      if (out.signedIn != players)
        out.error = std::to_string(players - out.signedIn) + " of " + std::to_string(players) +
                    " players were not signed in";
    } else {
      for (int i = 0; i < players; ++i) {
        auto c = std::make_unique<Client>();
        if (!dial(*c, *nodes[std::size_t(nodeOf(i))]) ||
            !c->signIn("bench" + std::to_string(i), secretOf(i)) || c->token().empty()) {
          out.error = "player " + std::to_string(i) + " could not connect and sign in";
          break;
        }
        clients.push_back(std::move(c));
        serveAll();
      }
      out.signedIn = int(clients.size());
    }
    std::vector<std::unique_ptr<Client>> left;  // connections of players who moved
    // Pairs meet in order: the queue is first come, first served.
    int seated = 0;
    for (std::size_t i = 0; out.error.empty() && i < clients.size(); ++i) {
      auto w = clients[i]->begin(wire::Kind::QuickMatch);
      w.u32(0).u8(1).u8(1);
      auto reply = clients[i]->call(std::move(w));
      if (!reply || reply->status != wire::Status::Ok) out.error = "quick match refused";
      // The second of a pair either meets the first where it is or is sent to the first's
      // node: it moves there at once, as the first waits for it.
      if (out.error.empty() && i % 2 == 1 && nodeCount > 1) {
        auto e = clients[i]->nextEvent(5000);
        if (!e) out.error = "a player heard nothing after its quick match";
        if (e && e->kind == std::uint8_t(wire::Kind::RoomElsewhere)) {
          if (auto moved = moveToRoom(*clients[i], *e)) {
            left.push_back(std::move(clients[i]));
            clients[i] = std::move(moved);
            ++out.moved;
          } else {
            out.error = "a player sent to another node did not get its room there";
          }
        }
      }
      serveAll();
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
      serveAll();
    }
    out.setupMs = std::chrono::duration<double, std::milli>(Clock::now() - setupStart).count();
    if (out.error.empty() && seated != players)
      out.error = "only " + std::to_string(seated) + " of " + std::to_string(players) +
                  " players got a room";

    // Save writers: players of their own who store saved games as fast as the server lets
    // them, each on a thread of its own, for as long as the rooms relay.
    std::atomic<bool> relaying{true};
    std::vector<std::thread> writers;
    std::vector<std::vector<double>> saveLatencies(std::size_t(std::max(0, options.saveWriters)));
    std::atomic<std::size_t> savesWritten{0}, savesLimited{0}, savesFailed{0};
    std::vector<std::unique_ptr<Client>> writerClients;
    for (int w = 0; out.error.empty() && w < options.saveWriters; ++w) {
      auto c = std::make_unique<Client>();
      if (!dial(*c, server) || !c->signIn("writer" + std::to_string(w), secretOf(1000000 + w)) ||
          c->token().empty()) {
        out.error = "save writer " + std::to_string(w) + " could not sign in";
        break;
      }
      writerClients.push_back(std::move(c));
    }
    for (std::size_t w = 0; out.error.empty() && w < writerClients.size(); ++w) {
      writers.emplace_back([&, w] {
        Client& c = *writerClients[w];
        std::vector<std::uint8_t> data(options.saveBytes);
        for (std::size_t k = 0; k < data.size(); ++k) data[k] = std::uint8_t(k * 31 + w);
        std::int64_t played = 0;
        // The writer keeps the server's byte allowance for its connection (a little
        // under it) and sends each save as soon as the allowance holds it.
        const double rate = config.bytesPerSecond * 0.98, burst = config.bytesBurst;
        double allowance = burst;
        auto last = Clock::now();
        while (relaying.load()) {
          auto now = Clock::now();
          allowance =
              std::min(burst, allowance + rate * std::chrono::duration<double>(now - last).count());
          last = now;
          if (allowance < double(options.saveBytes) + 256) {
            c.service(5);
            continue;
          }
          allowance -= double(options.saveBytes) + 256;
          auto req = c.begin(wire::Kind::SaveWrite);
          req.str("gamestate").i64(++played).str("bench save").bytes(data);
          const auto sent = Clock::now();
          auto reply = c.call(std::move(req), 10000);
          if (reply && reply->status == wire::Status::Ok) {
            saveLatencies[w].push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
            ++savesWritten;
          } else if (reply && reply->status == wire::Status::RateLimited) {
            ++savesLimited;
            --played;
            allowance = 0;  // the server's view wins
          } else {
            ++savesFailed;
            if (!c.connected()) break;
          }
        }
      });
    }

    // Proof submitters: players of their own sending stage scores with their replay.
    std::vector<std::thread> submitters;
    std::vector<std::unique_ptr<Client>> submitterClients;
    std::vector<std::vector<double>> proofLatencies;
    std::atomic<int> proofsLeft{std::max(0, options.proofs)};
    std::atomic<std::size_t> proofsStored{0}, proofsBusy{0}, proofsFailed{0};
    std::atomic<std::int64_t> proofsEnd{0};
    const std::int64_t proofsStart = nowNs();
    if (options.proofs > 0 && !options.prover) out.error = "proofs need a prover";
    for (int p = 0; out.error.empty() && options.proofs > 0 && p < options.proofSubmitters; ++p) {
      auto c = std::make_unique<Client>();
      if (!dial(*c, server) || !c->signIn("prover" + std::to_string(p), secretOf(2000000 + p)) ||
          c->token().empty()) {
        out.error = "proof submitter " + std::to_string(p) + " could not sign in";
        break;
      }
      submitterClients.push_back(std::move(c));
    }
    proofLatencies.resize(submitterClients.size());
    for (std::size_t p = 0; out.error.empty() && p < submitterClients.size(); ++p) {
      submitters.emplace_back([&, p] {
        Client& c = *submitterClients[p];
        while (proofsLeft.fetch_sub(1) > 0) {
          for (;;) {
            auto req = c.begin(wire::Kind::StageSubmit);
            req.u16(std::uint16_t(options.proofStage))
                .u8(std::uint8_t(options.proofPutts))
                .i64(options.proofFrames)
                .bytes(options.proofReplay.data(), options.proofReplay.size());
            const auto sent = Clock::now();
            auto reply = c.call(std::move(req), 30000);
            if (reply && reply->status == wire::Status::RateLimited) {
              ++proofsBusy;
              c.service(20);
              continue;
            }
            if (reply && reply->status == wire::Status::Ok) {
              proofLatencies[p].push_back(
                  std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
              ++proofsStored;
            } else {
              ++proofsFailed;
            }
            break;
          }
          proofsEnd.store(std::max(proofsEnd.load(), nowNs()));
        }
      });
    }

    std::vector<double> cpuBefore;
    for (auto& t : nodeThreads) cpuBefore.push_back(threadCpuMs(t.native_handle()));
    double processBefore = processCpuMs();
    out.expected = out.error.empty() ? std::size_t(players) * std::size_t(shots) : 0;
    std::vector<double> latencies;
    std::int64_t start = nowNs(), end = start;
    if (out.expected > 0)
      relayShots(clients, shots, options.intervalMs, options.clientThreads,
                 options.realtimePriority, deadline, out.expected, latencies, start, end,
                 out.realtime);
    out.wallMs = double(end - start) / 1e6;
    for (std::size_t k = 0; k < nodeThreads.size(); ++k) {
      out.nodeCpuMs.push_back(threadCpuMs(nodeThreads[k].native_handle()) - cpuBefore[k]);
      out.serverCpuMs = std::max(out.serverCpuMs, out.nodeCpuMs.back());
    }
    out.processCpuMs = processCpuMs() - processBefore;
    relaying = false;
    for (auto& t : writers) t.join();
    for (auto& t : submitters) t.join();
    {
      std::vector<double> all;
      for (auto& v : proofLatencies) all.insert(all.end(), v.begin(), v.end());
      out.proofsStored = proofsStored;
      out.proofsBusy = proofsBusy;
      out.proofsFailed = proofsFailed;
      out.proofP50Ms = percentile(all, 50);
      out.proofP99Ms = percentile(all, 99);
      out.proofsWallMs = proofsEnd.load() > 0 ? double(proofsEnd.load() - proofsStart) / 1e6 : 0;
      if (out.error.empty() && options.proofs > 0 &&
          out.proofsStored != std::size_t(options.proofs))
        out.error = "not every proven score was stored";
    }
    std::vector<double> saves;
    for (auto& v : saveLatencies) saves.insert(saves.end(), v.begin(), v.end());
    out.savesWritten = savesWritten;
    out.savesLimited = savesLimited;
    out.savesFailed = savesFailed;
    out.saveP50Ms = percentile(saves, 50);
    out.saveP99Ms = percentile(saves, 99);
    out.saveMaxMs = percentile(saves, 100);
    if (out.error.empty() && options.saveWriters > 0 && out.savesWritten == 0)
      out.error = "no saved game was written";
    // The players drop without goodbyes (one by one they would wait on each other); the
    // server's shutdown closes their connections.
    for (auto& c : writerClients) c->abandon();
    for (auto& c : submitterClients) c->abandon();
    for (auto& c : clients) c->abandon();
    for (auto& c : left) c->abandon();
    for (auto& n : nodes) n->requestStop();
    for (auto& t : nodeThreads) t.join();
    nodes.clear();

    out.received = latencies.size();
    out.p50Ms = percentile(latencies, 50);
    out.p99Ms = percentile(latencies, 99);
    out.maxMs = percentile(latencies, 100);
    if (out.error.empty() && out.received < out.expected)
      out.error = "not every shot arrived before the limit";
  } catch (const std::exception& e) {
    out.error = e.what();
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return out;
}

SaveThroughputResult runSaveThroughput(const std::string& storeName, int writers, std::size_t bytes,
                                       double seconds) {
  SaveThroughputResult out;
  out.store = storeName.empty() || storeName == "sqlite" ? "sqlite" : "postgresql";
  auto dir = std::filesystem::temp_directory_path() /
             ("skyputt-bench-saves-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  try {
    BenchStore store(storeName, dir, "saves");
    ServerConfig config;
    config.port = 0;
    config.dbPath = store.location;
    config.newAccountsPerAddress = 0;
    config.newAccountsTotal = 0;
    config.ratePerSecond = 1e6;
    config.rateBurst = 1e6;
    config.bytesPerSecond = 1e12;
    config.bytesBurst = 1e12;
    Server server(config);
    std::thread serverThread([&] { server.run(); });
    std::vector<std::unique_ptr<Client>> clients;
    for (int w = 0; w < writers; ++w) {
      auto c = std::make_unique<Client>();
      if (!c->connect("127.0.0.1", server.port()) ||
          !c->signIn("saver" + std::to_string(w), secretOf(2000000 + w)) || c->token().empty()) {
        out.error = "a writer could not sign in";
        break;
      }
      clients.push_back(std::move(c));
    }
    std::vector<std::vector<double>> latencies(clients.size());
    std::atomic<std::size_t> written{0}, failed{0};
    const auto begin = Clock::now();
    const auto until = begin + std::chrono::milliseconds(std::int64_t(seconds * 1000));
    std::vector<std::thread> threads;
    for (std::size_t w = 0; out.error.empty() && w < clients.size(); ++w)
      threads.emplace_back([&, w] {
        Client& c = *clients[w];
        std::vector<std::uint8_t> data(bytes);
        std::int64_t played = 0;
        while (Clock::now() < until) {
          for (std::size_t k = 0; k < data.size(); ++k) data[k] = std::uint8_t(k * 31 + played);
          auto req = c.begin(wire::Kind::SaveWrite);
          req.str("gamestate").i64(++played).str("bench save").bytes(data);
          const auto sent = Clock::now();
          auto reply = c.call(std::move(req), 10000);
          if (reply && reply->status == wire::Status::Ok &&
              reply->body().u8() == std::uint8_t(wire::SaveOutcome::Written)) {
            latencies[w].push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
            ++written;
          } else {
            ++failed;
            if (!c.connected()) break;
          }
        }
      });
    for (auto& t : threads) t.join();
    out.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    for (auto& c : clients) c->abandon();
    server.requestStop();
    serverThread.join();
    std::vector<double> all;
    for (auto& v : latencies) all.insert(all.end(), v.begin(), v.end());
    out.written = written;
    out.failed = failed;
    out.perSecond = out.seconds > 0 ? double(out.written) / out.seconds : 0;
    out.p50Ms = percentile(all, 50);
    out.p99Ms = percentile(all, 99);
    if (out.error.empty() && out.written == 0) out.error = "no saved game was written";
  } catch (const std::exception& e) {
    out.error = e.what();
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return out;
}

}  // namespace skyputt::server
