#include "server.h"

#include <enet/enet.h>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "log.h"
#include "names.h"

namespace skyputt::server {

using wire::Kind;
using wire::Reader;
using wire::Status;
using wire::Writer;

namespace {

constexpr std::size_t kMaxNameBytes = kMaxDisplayNameBytes;
constexpr std::size_t kMinSecretBytes = 16;
constexpr std::size_t kMaxSecretBytes = 128;
constexpr std::size_t kMaxIdBytes = 128;
constexpr std::size_t kMaxDescriptionBytes = 1024;
constexpr int kMaxTop = 100;
constexpr int kMaxSpan = 25;
constexpr std::int64_t kTokenRecheckMs = 30000;
// Frames a connection may have waiting behind its request that is with the store.
constexpr std::size_t kMaxWaitingFrames = 16;
constexpr std::int64_t kMinuteMs = 60000;
// Nodes sharing a store: each records itself alive this often; one not seen for kNodeLiveMs is
// taken for gone (its waiting players are not matched) and forgotten after kNodeDeadMs; a
// player claimed for a room here who has not arrived after kClaimMs waits again.
constexpr std::int64_t kHeartbeatMs = 2000;
constexpr std::int64_t kNodeLiveMs = 10000;
constexpr std::int64_t kNodeDeadMs = 60000;
constexpr std::int64_t kClaimMs = 15000;

// Least time between the starts of two transport rounds (a round costs walks over every peer).
constexpr auto kMinRoundGap = std::chrono::microseconds(500);

constexpr std::uint8_t kReliableChannel = 0;
constexpr std::uint8_t kUnreliableChannel = 1;

void initEnetOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (enet_initialize() != 0) throw std::runtime_error("network layer failed to start");
    // Big frames (saved games) come from the heap and their memory stays with the process,
    // instead of being mapped and unmapped one by one: mapping takes the process's memory
    // map lock, and the service thread would wait there for a store thread that holds it
    // while waiting for a processor.
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
  });
}

// Identifiers of saved games, achievements and leaderboards: a conservative character set.
bool validId(const std::string& s, std::size_t maxBytes) {
  if (s.empty() || s.size() > maxBytes) return false;
  return std::all_of(s.begin(), s.end(), [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.';
  });
}

bool sameDigest(const Digest& a, const Digest& b) {
  std::uint8_t diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= std::uint8_t(a[i] ^ b[i]);
  return diff == 0;
}

void writeMeta(Writer& w, const SaveMeta& m) {
  w.u8(m.exists ? 1 : 0).i64(m.playedMs).str(m.description).i64(m.modifiedMs);
}

void writeAchievement(Writer& w, const AchievementState& a) {
  w.str(a.id).i32(a.steps).u8(a.unlocked ? 1 : 0);
}

void writeEntries(Writer& w, const std::vector<BoardEntry>& entries) {
  w.u16(std::uint16_t(entries.size()));
  for (const auto& e : entries) w.i64(e.rank).i64(e.accountId).str(e.name).i64(e.score);
}

// WebSocket close codes 4000 and up carry the reason the server closed the connection.
constexpr std::uint16_t kWsCloseBase = 4000;

const char* closeReasonText(wire::CloseReason r) {
  switch (r) {
    case wire::CloseReason::Normal:
      return "closed";
    case wire::CloseReason::MalformedFrame:
      return "malformed frame";
    case wire::CloseReason::IdleTimeout:
      return "idle";
    case wire::CloseReason::SignInTimeout:
      return "no sign-in in time";
    case wire::CloseReason::RateLimit:
      return "rate limit";
    case wire::CloseReason::ServerClosing:
      return "server closing";
    case wire::CloseReason::ServerFull:
      return "server full";
  }
  return "closed";
}

void writeStageEntries(Writer& w, const std::vector<StageEntry>& entries) {
  w.u16(std::uint16_t(entries.size()));
  for (const auto& e : entries)
    w.i64(e.rank).i64(e.accountId).str(e.name).u8(std::uint8_t(e.putts)).i64(e.frames);
}

Writer ok(std::uint8_t kind, std::uint32_t rid) {
  Writer w(Kind(kind | wire::kReplyBit), rid);
  w.u8(std::uint8_t(Status::Ok));
  return w;
}

}  // namespace

bool setRealtimePriority(int priority) {
  sched_param param{};
  param.sched_priority = priority;
  return pthread_setschedparam(pthread_self(), priority > 0 ? SCHED_RR : SCHED_OTHER, &param) == 0;
}

std::int64_t wallMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::int64_t steadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void loadCatalog(const std::string& path, ServerConfig& config) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read catalogue " + path);
  nlohmann::json j;
  try {
    j = nlohmann::json::parse(in);
  } catch (const std::exception& e) {
    throw std::runtime_error("catalogue " + path + " is not valid JSON: " + e.what());
  }
  if (!j.is_object()) throw std::runtime_error("catalogue " + path + " must be a JSON object");
  if (j.contains("achievements")) {
    const auto& a = j["achievements"];
    if (!a.is_object()) throw std::runtime_error("catalogue: \"achievements\" must be an object");
    for (auto it = a.begin(); it != a.end(); ++it) {
      if (!validId(it.key(), kMaxIdBytes))
        throw std::runtime_error("catalogue: bad achievement id " + it.key());
      std::int32_t steps = 0;
      if (it->is_object() && it->contains("steps")) {
        const auto& s = (*it)["steps"];
        if (!s.is_number_integer() || s.get<std::int64_t>() < 0 ||
            s.get<std::int64_t>() > INT32_MAX)
          throw std::runtime_error("catalogue: bad steps for " + it.key());
        steps = s.get<std::int32_t>();
      } else if (!it->is_object()) {
        throw std::runtime_error("catalogue: achievement " + it.key() + " must be an object");
      }
      config.achievements[it.key()] = steps;
    }
  }
  if (j.contains("leaderboards")) {
    const auto& l = j["leaderboards"];
    if (!l.is_array()) throw std::runtime_error("catalogue: \"leaderboards\" must be an array");
    for (const auto& b : l) {
      std::string id;
      if (b.is_string()) {
        id = b.get<std::string>();
      } else if (b.is_object() && b.contains("id") && b["id"].is_string()) {
        id = b["id"].get<std::string>();
        std::int64_t lo = config.scoreMin, hi = config.scoreMax;
        for (const char* key : {"min", "max"}) {
          if (!b.contains(key)) continue;
          if (!b[key].is_number_integer())
            throw std::runtime_error("catalogue: bad " + std::string(key) + " for " + id);
          (key[1] == 'i' ? lo : hi) = b[key].get<std::int64_t>();
        }
        if (lo > hi) throw std::runtime_error("catalogue: min above max for " + id);
        config.scoreRanges[id] = {lo, hi};
      }
      if (!validId(id, kMaxIdBytes)) throw std::runtime_error("catalogue: bad leaderboard id");
      config.leaderboards.push_back(id);
    }
  }
}

Server::Server(ServerConfig config)
    : config_(std::move(config)),
      rooms_([this](std::uint32_t id, const std::vector<std::uint8_t>& frame, bool reliable) {
        send(id, frame, reliable);
      }) {
  initEnetOnce();
  {
    std::unique_ptr<Store> store = openStore(config_.dbPath);
    sharedStore_ = store->matchQueue() != nullptr;
    sessionFeed_ = store->sessionFeed();
    store_ = std::make_unique<StoreWorker>(std::move(store), config_.storeQueueJobs,
                                           config_.storeQueueBytes);
  }
  log::info("store " + redactedLocation(config_.dbPath));
  ENetAddress address{};
  if (enet_address_set_host_ip(&address, config_.host.c_str()) != 0 &&
      enet_address_set_host(&address, config_.host.c_str()) != 0)
    throw std::runtime_error("cannot resolve listen address " + config_.host);
  address.port = config_.port;
  host_ = enet_host_create(&address, config_.maxConnections, 2, 0, 0);
  if (!host_)
    throw std::runtime_error("cannot listen on " + config_.host + ":" +
                             std::to_string(config_.port));
  // A storm of connections arrives faster than one thread drains it: a large receive buffer
  // holds the burst instead of dropping it. The kernel caps SO_RCVBUF at net.core.rmem_max;
  // SO_RCVBUFFORCE passes the cap where the process may.
  for (int opt : {SO_RCVBUF, SO_SNDBUF}) {
    int want = config_.socketBufferBytes;
    int force = opt == SO_RCVBUF ? SO_RCVBUFFORCE : SO_SNDBUFFORCE;
    if (setsockopt(host_->socket, SOL_SOCKET, force, &want, sizeof want) != 0)
      setsockopt(host_->socket, SOL_SOCKET, opt, &want, sizeof want);
    int got = 0;
    socklen_t len = sizeof got;
    // Linux reports twice the size asked for (bookkeeping included).
    if (getsockopt(host_->socket, SOL_SOCKET, opt, &got, &len) == 0 && got / 2 < want)
      log::warn(std::string(opt == SO_RCVBUF ? "receive" : "send") + " buffer is " +
                std::to_string(got / 2) + " bytes, not " + std::to_string(want) +
                " (raise net.core." + (opt == SO_RCVBUF ? "rmem_max" : "wmem_max") + ")");
  }
  // Frames up to twice the limit still arrive so they can be refused with a reason; the
  // transport drops anything larger unassembled (its sender then times out).
  host_->maximumPacketSize = config_.maxFrameBytes * 2;
  ENetAddress bound{};
  if (enet_socket_get_address(host_->socket, &bound) == 0)
    port_ = bound.port;
  else
    port_ = config_.port;
  lastTimerMs_ = steadyMs();
  lastPurgeMs_ = lastTimerMs_ - 3600000;  // purge soon after start
  if (sharedStore_) {
    auto id = randomBytes(12);
    nodeId_ = toHex(id.data(), id.size());
    publicAddress_ = config_.publicAddress.empty() ? config_.host + ":" + std::to_string(port_)
                                                   : config_.publicAddress;
    if (config_.publicAddress.empty() && (config_.host == "0.0.0.0" || config_.host == "::"))
      log::warn("players of other nodes are sent to " + publicAddress_ +
                ", which they cannot reach: give this node --public-address");
    // The node's row comes before any of its players queue (jobs run in order).
    heartbeat();
    log::info("node " + nodeId_ + " shares the store; players are sent to " + publicAddress_);
  }
  log::info("listening on " + config_.host + ":" + std::to_string(port_));
  if (!config_.wsHost.empty()) {
    WsConfig wc;
    wc.host = config_.wsHost;
    wc.port = config_.wsPort;
    wc.origins = config_.wsOrigins;
    wc.trustedProxies = config_.trustedProxies;
    // As over ENet, frames up to twice the limit are read so that they can be refused with a
    // reason; larger ones close the connection unread.
    wc.maxMessageBytes = config_.maxFrameBytes * 2;
    wc.peerTimeoutMs = config_.peerTimeoutMs;
    WsEvents events;
    events.opened = [this](const std::string& address) { return onWsOpened(address); };
    events.message = [this](std::uint32_t id, const std::uint8_t* data, std::size_t size,
                            bool binary) { onWsMessage(id, data, size, binary); };
    events.gone = [this](std::uint32_t id) { onWsGone(id); };
    events.refuseCode = std::uint16_t(kWsCloseBase + std::uint16_t(wire::CloseReason::ServerFull));
    try {
      ws_ = std::make_unique<WsListener>(std::move(wc), std::move(events));
    } catch (...) {
      enet_host_destroy(host_);
      host_ = nullptr;
      throw;
    }
    log::info("listening for WebSocket on " + config_.wsHost + ":" + std::to_string(ws_->port()));
  }
}

Server::~Server() {
  shutdown();
}

void Server::onStore(std::function<void(Store&)> fn) {
  StoreWorker::Job job;
  job.run = std::move(fn);
  store_->post(std::move(job));
}

void Server::run() {
  if (config_.realtimePriority > 0 && !setRealtimePriority(config_.realtimePriority))
    log::warn("the service thread runs without real-time priority (not allowed here)");
  while (!stop_.load()) serviceOnce(50);
  shutdown();
}

void Server::serviceOnce(int timeoutMs) {
  if (shutDown_) return;
  store_->runCompletions();
  runProofs();
  // While the store or the prover works for us, come back soon for their answers.
  const int wait = store_->outstanding() > 0 || proofs_->outstanding.load() > 0
                       ? std::min(timeoutMs, 1)
                       : timeoutMs;
  // A transport round (enet_host_service) walks every peer twice: once to send, and once
  // after reading up to 256 datagrams to acknowledge them. It runs once per wake-up, after
  // waiting here for datagrams (or for the transport's timers, at the latest after `wait`),
  // and what the round's frames queue goes out with one more walk (the flush); so each
  // wake-up costs three walks, however many datagrams it serves. Rounds start at least
  // kMinRoundGap apart: under load the datagrams of that gap share one round instead of each
  // paying for its own walks.
  const auto sinceRound = std::chrono::steady_clock::now() - lastRound_;
  if (sinceRound < kMinRoundGap) std::this_thread::sleep_for(kMinRoundGap - sinceRound);
  if (ws_) {
    // One wait for both transports: WebSocket messages are handled as they come, inside.
    ws_->wait(int(host_->socket), std::max(0, wait));
  } else {
    enet_uint32 readable = ENET_SOCKET_WAIT_RECEIVE;
    enet_socket_wait(host_->socket, &readable, enet_uint32(std::max(0, wait)));
  }
  lastRound_ = std::chrono::steady_clock::now();
  ENetEvent event;
  if (enet_host_service(host_, &event, 0) > 0) {
    do {
      switch (event.type) {
        case ENET_EVENT_TYPE_CONNECT:
          onConnect(event.peer);
          break;
        case ENET_EVENT_TYPE_DISCONNECT:
          onDisconnect(event.peer);
          break;
        case ENET_EVENT_TYPE_RECEIVE: {
          if (Conn* c = find(event.peer); c && !c->closing)
            onFrame(*c, event.packet->data, event.packet->dataLength);
          enet_packet_destroy(event.packet);
          break;
        }
        default:
          break;
      }
    } while (enet_host_check_events(host_, &event) > 0);
  }
  store_->runCompletions();
  if (sessionFeed_) {
    // Sessions ended on other nodes stop working here too.
    bool resync = false;
    endedSessions_.clear();
    sessionFeed_->poll(endedSessions_, resync);
    dropTokens(endedSessions_, 0);
    if (resync)
      for (auto& [id, c] : conns_) c.tokenCheckedMs = 0;  // checked again at the next use
  }
  enet_host_flush(host_);
  checkTimers();
}

Server::Conn* Server::find(ENetPeer* peer) {
  auto id = std::uint32_t(reinterpret_cast<std::uintptr_t>(peer->data));
  auto it = conns_.find(id);
  return it == conns_.end() ? nullptr : &it->second;
}

Server::Conn& Server::addConn(std::string address) {
  std::uint32_t id = nextId_++;
  if (nextId_ == 0) nextId_ = 1;
  Conn c;
  c.id = id;
  c.address = std::move(address);
  c.connectedMs = c.lastFrameMs = c.bucket.atMs = steadyMs();
  c.bucket.frames = config_.rateBurst;
  c.bucket.bytes = config_.bytesBurst;
  return conns_.emplace(id, std::move(c)).first->second;
}

void Server::onConnect(ENetPeer* peer) {
  char ip[64] = {};
  Conn& c = addConn(enet_address_get_host_ip(&peer->address, ip, sizeof ip) == 0 ? ip : "");
  c.peer = peer;
  peer->data = reinterpret_cast<void*>(std::uintptr_t(c.id));
  enet_peer_timeout(peer, 32, enet_uint32(std::min<std::int64_t>(5000, config_.peerTimeoutMs)),
                    enet_uint32(config_.peerTimeoutMs));
  log::debug("connection " + std::to_string(c.id) + " opened");
}

std::uint32_t Server::onWsOpened(const std::string& address) {
  // Both transports share the connection limit.
  if (shutDown_ || conns_.size() >= config_.maxConnections) {
    log::warn("WebSocket from " + address + " refused: server full");
    return 0;
  }
  Conn& c = addConn(address);
  c.webSocket = true;
  log::debug("connection " + std::to_string(c.id) + " opened (WebSocket)");
  return c.id;
}

void Server::onWsMessage(std::uint32_t id, const std::uint8_t* data, std::size_t size,
                         bool binary) {
  auto it = conns_.find(id);
  if (it == conns_.end() || it->second.closing) return;
  if (!binary) {
    log::warn("connection " + std::to_string(id) + " closed: text message");
    return close(it->second, wire::CloseReason::MalformedFrame);
  }
  onFrame(it->second, data, size);
}

void Server::onWsGone(std::uint32_t id) {
  auto it = conns_.find(id);
  if (it == conns_.end()) return;
  if (!it->second.closing) rooms_.disconnected(id);
  log::debug("connection " + std::to_string(id) + " gone");
  conns_.erase(it);
}

void Server::onDisconnect(ENetPeer* peer) {
  Conn* c = find(peer);
  peer->data = nullptr;
  if (!c) return;
  if (!c->closing) {
    leftSharedQueue(*c);
    rooms_.disconnected(c->id);
  }
  log::debug("connection " + std::to_string(c->id) + " gone");
  conns_.erase(c->id);
}

void Server::close(Conn& c, wire::CloseReason reason) {
  if (c.closing) return;
  c.closing = true;
  c.waiting.clear();
  leftSharedQueue(c);
  rooms_.disconnected(c.id);
  if (c.webSocket)
    ws_->close(c.id, std::uint16_t(kWsCloseBase + std::uint16_t(reason)), closeReasonText(reason));
  else
    enet_peer_disconnect_later(c.peer, enet_uint32(reason));
}

void Server::send(std::uint32_t connId, const std::vector<std::uint8_t>& frame, bool reliable) {
  auto it = conns_.find(connId);
  if (it != conns_.end()) sendTo(it->second, frame, reliable);
}

void Server::sendTo(Conn& c, const std::uint8_t* data, std::size_t size, bool reliable) {
  if (c.closing) return;
  if (c.webSocket) {
    ws_->send(c.id, data, size);
    return;
  }
  ENetPacket* p = enet_packet_create(data, size, reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
  if (!p) return;
  if (enet_peer_send(c.peer, reliable ? kReliableChannel : kUnreliableChannel, p) != 0)
    enet_packet_destroy(p);
}

void Server::fail(Conn& c, std::uint8_t kind, std::uint32_t rid, Status status,
                  const std::string& why) {
  Writer w(Kind(kind | wire::kReplyBit), rid);
  w.u8(std::uint8_t(status)).str(why);
  sendTo(c, w.data(), true);
}

void Server::checkTimers() {
  std::int64_t now = steadyMs();
  if (now - lastTimerMs_ < 100) return;
  lastTimerMs_ = now;
  for (auto& [id, c] : conns_) {
    if (c.closing) continue;
    // A sign-in that waits for the store is not late: the storm is the server's, not the player's.
    if (c.accountId == 0 && !c.busy && c.waiting.empty() &&
        now - c.connectedMs > config_.signInTimeoutMs) {
      log::info("connection " + std::to_string(id) + " closed: no sign-in in time");
      close(c, wire::CloseReason::SignInTimeout);
    } else if (now - c.lastFrameMs > config_.idleTimeoutMs) {
      log::info("connection " + std::to_string(id) + " closed: idle");
      close(c, wire::CloseReason::IdleTimeout);
    }
  }
  // An account's bucket that has filled up again holds nothing worth keeping.
  const double refillMs = 1000.0 * std::max(2 * config_.rateBurst / (2 * config_.ratePerSecond),
                                            2 * config_.bytesBurst / (2 * config_.bytesPerSecond));
  for (auto it = accountBuckets_.begin(); it != accountBuckets_.end();)
    it = double(now - it->second.atMs) > refillMs ? accountBuckets_.erase(it) : std::next(it);
  if (sharedStore_ && now - lastHeartbeatMs_ >= kHeartbeatMs) heartbeat();
  if (now - lastPurgeMs_ > 600000) {
    lastPurgeMs_ = now;
    StoreWorker::Job job;
    auto counts = std::make_shared<std::pair<int, int>>(0, 0);
    const std::int64_t wall = wallMs(), unusedBefore = wall - config_.unusedAccountMs;
    job.run = [counts, wall, unusedBefore](Store& store) {
      counts->first = store.purgeExpiredSessions(wall);
      counts->second = store.purgeUnusedAccounts(unusedBefore);
      if (auto* queue = store.matchQueue()) queue->purgeDeadNodes(wall - kNodeDeadMs);
    };
    job.done = [counts](const StoreError* e) {
      if (e) return log::error(std::string("purge: ") + e->what());
      if (counts->first > 0)
        log::info("removed " + std::to_string(counts->first) + " expired sessions");
      if (counts->second > 0)
        log::info("removed " + std::to_string(counts->second) + " never-used accounts");
    };
    store_->post(std::move(job));
  }
}

void Server::onFrame(Conn& c, const std::uint8_t* data, std::size_t size) {
  std::int64_t now = steadyMs();
  c.lastFrameMs = now;
  if (size > config_.maxFrameBytes) {
    log::warn("connection " + std::to_string(c.id) + " closed: frame of " + std::to_string(size) +
              " bytes over the limit");
    close(c, wire::CloseReason::MalformedFrame);
    return;
  }
  std::uint8_t kind = 0;
  std::uint32_t rid = 0;
  try {
    Reader r(data, size);
    if (!wire::isRequestKind(r.kind())) throw wire::MalformedFrame("unknown request kind");
    kind = r.kind();
    rid = r.requestId();
  } catch (const wire::MalformedFrame& e) {
    log::warn("connection " + std::to_string(c.id) + " closed: malformed frame (" + e.what() + ")");
    close(c, wire::CloseReason::MalformedFrame);
    return;
  }
  // Token buckets for frames and bytes, on the connection and on its account: refill by the
  // elapsed time; a frame takes one frame token and its size in byte tokens.
  auto refill = [&](Bucket& b, double factor) {
    const double seconds = double(now - b.atMs) / 1000.0;
    b.frames =
        std::min(factor * config_.rateBurst, b.frames + seconds * factor * config_.ratePerSecond);
    b.bytes =
        std::min(factor * config_.bytesBurst, b.bytes + seconds * factor * config_.bytesPerSecond);
    b.atMs = now;
  };
  refill(c.bucket, 1);
  Bucket* account = nullptr;
  if (c.accountId != 0) {
    auto [it, fresh] = accountBuckets_.try_emplace(c.accountId);
    if (fresh) it->second = Bucket{2 * config_.rateBurst, 2 * config_.bytesBurst, now};
    account = &it->second;
    refill(*account, 2);
  }
  const double bytes = double(size);
  const char* over = nullptr;
  if (c.bucket.frames < 1.0 || (account && account->frames < 1.0))
    over = "too many requests";
  else if (c.bucket.bytes < bytes || (account && account->bytes < bytes))
    over = "too many bytes, slow down";
  if (over) {
    // A client that keeps flooding after being told is dropped; one that keeps sending big
    // frames past its byte allowance sooner, as each costs the whole transfer.
    c.refusedBytes += bytes;
    if (++c.refused > int(config_.rateBurst) || c.refusedBytes > 2 * config_.bytesBurst) {
      log::warn("connection " + std::to_string(c.id) + " closed: rate limit");
      close(c, wire::CloseReason::RateLimit);
    } else {
      fail(c, kind, rid, Status::RateLimited, over);
    }
    return;
  }
  c.bucket.frames -= 1.0;
  c.bucket.bytes -= bytes;
  if (account) {
    account->frames -= 1.0;
    account->bytes -= bytes;
  }
  c.refused = 0;
  c.refusedBytes = 0;
  // Room messages of a checked session go straight through, also past requests that wait
  // for the store: they touch no data.
  if (Kind(kind) == Kind::RoomSend && fastRelay(c, data, size, rid, now)) return;
  std::vector<std::uint8_t> frame(data, data + size);
  if (c.busy || !c.waiting.empty()) {
    if (c.waiting.size() >= kMaxWaitingFrames)
      return fail(c, kind, rid, Status::RateLimited, "too many requests waiting");
    c.waiting.push_back(std::move(frame));
    return;
  }
  dispatch(c, frame);
}

bool Server::fastRelay(Conn& c, const std::uint8_t* data, std::size_t size, std::uint32_t rid,
                       std::int64_t steadyNow) {
  try {
    Reader r(data, size);
    if (!cachedToken(c, r.bytesView(64), steadyNow)) return false;
    const std::uint8_t reliable = r.u8();
    const auto payload = r.bytesView(config_.maxRoomMessageBytes);
    r.end();
    if (reliable > 1) throw wire::MalformedFrame("reliable flag must be 0 or 1");
    if (Status s = rooms_.relay(c.id, reliable != 0, payload); s != Status::Ok)
      fail(c, std::uint8_t(Kind::RoomSend), rid, s, "not in a room");
  } catch (const wire::MalformedFrame& e) {
    log::warn("connection " + std::to_string(c.id) + " closed: malformed frame (" + e.what() + ")");
    close(c, wire::CloseReason::MalformedFrame);
  }
  return true;
}

void Server::dispatch(Conn& c, const std::vector<std::uint8_t>& frame) {
  try {
    Reader r(frame.data(), frame.size());
    handle(c, r, frame);
  } catch (const wire::MalformedFrame& e) {
    log::warn("connection " + std::to_string(c.id) + " closed: malformed frame (" + e.what() + ")");
    close(c, wire::CloseReason::MalformedFrame);
  }
}

void Server::pump(Conn& c) {
  while (!c.busy && !c.closing && !c.waiting.empty()) {
    std::vector<std::uint8_t> frame = std::move(c.waiting.front());
    c.waiting.pop_front();
    dispatch(c, frame);
  }
}

void Server::submit(Conn& c, std::uint8_t kind, std::uint32_t rid, std::size_t bytes,
                    std::function<void(Store&, Outcome&)> run, std::function<void(Conn&)> reply,
                    std::function<void()> orphaned) {
  auto outcome = std::make_shared<Outcome>();
  StoreWorker::Job job;
  job.bytes = bytes;
  job.run = [outcome, run = std::move(run)](Store& store) {
    *outcome = Outcome{};
    run(store, *outcome);
  };
  const std::uint32_t connId = c.id;
  job.done = [this, connId, kind, rid, outcome, reply = std::move(reply),
              orphaned = std::move(orphaned)](const StoreError* error) {
    auto it = conns_.find(connId);
    if ((it == conns_.end() || it->second.closing) && orphaned && !error &&
        outcome->status == Status::Ok)
      orphaned();
    if (it == conns_.end()) return;
    Conn& conn = it->second;
    conn.busy = false;
    if (error) {
      log::error("connection " + std::to_string(connId) + ": " + error->what());
      if (error->full)
        fail(conn, kind, rid, Status::StorageFull, "storage full, try again later");
      else
        fail(conn, kind, rid, Status::Internal, "internal error");
    } else if (outcome->status != Status::Ok) {
      fail(conn, kind, rid, outcome->status, outcome->why);
    } else {
      reply(conn);
    }
    pump(conn);
  };
  if (!store_->post(std::move(job)))
    return fail(c, kind, rid, Status::RateLimited, "server busy, try again");
  c.busy = true;
}

void Server::dropTokens(const std::vector<Digest>& hashes, std::uint32_t exceptConn) {
  if (hashes.empty()) return;
  for (auto& [id, other] : conns_) {
    if (id == exceptConn || !other.hasToken) continue;
    for (const auto& h : hashes)
      if (sameDigest(other.tokenHash, h)) other.hasToken = false;
  }
}

bool Server::allowNewAccount(const std::string& address, std::int64_t nowMs) {
  if (config_.newAccountsPerAddress <= 0 && config_.newAccountsTotal <= 0) return true;
  auto& l = newAccounts_;
  while (!l.recent.empty() && l.recent.front().first <= nowMs - kMinuteMs) {
    auto it = l.perAddress.find(l.recent.front().second);
    if (it != l.perAddress.end() && --it->second <= 0) l.perAddress.erase(it);
    l.recent.pop_front();
  }
  if (config_.newAccountsTotal > 0 && l.recent.size() >= std::size_t(config_.newAccountsTotal))
    return false;
  auto it = l.perAddress.find(address);
  if (config_.newAccountsPerAddress > 0 && it != l.perAddress.end() &&
      it->second >= config_.newAccountsPerAddress)
    return false;
  l.recent.emplace_back(nowMs, address);
  ++l.perAddress[address];
  return true;
}

bool Server::overBudget(Store& store) {
  return config_.dbBudgetBytes > 0 && store.usedBytes() >= config_.dbBudgetBytes;
}

void Server::adoptToken(Conn& c, std::span<const std::uint8_t> token, const Digest& hash,
                        std::int64_t expiresMs) {
  if (token.size() != c.token.size()) return;
  std::copy(token.begin(), token.end(), c.token.begin());
  c.tokenHash = hash;
  c.hasToken = true;
  c.tokenCheckedMs = steadyMs();
  c.tokenExpiresMs = expiresMs;
}

bool Server::cachedToken(Conn& c, std::span<const std::uint8_t> token, std::int64_t steadyNow) {
  if (!c.hasToken || token.size() != wire::kTokenSize || wallMs() >= c.tokenExpiresMs) return false;
  std::uint8_t diff = 0;  // compared in constant time
  for (std::size_t i = 0; i < token.size(); ++i) diff |= std::uint8_t(token[i] ^ c.token[i]);
  if (diff != 0) return false;
  const Digest h = c.tokenHash;
  // The session slides on use: refresh its expiry now and then, without waiting for it. A
  // session found gone meanwhile stops working on every connection.
  if (steadyNow - c.tokenCheckedMs >= kTokenRecheckMs && !c.touching) {
    c.touching = true;
    auto found = std::make_shared<std::optional<Store::Session>>();
    StoreWorker::Job job;
    const std::int64_t ttl = config_.sessionTtlMs;
    job.run = [found, h, ttl](Store& store) { *found = store.session(h, wallMs(), ttl); };
    const std::uint32_t connId = c.id;
    job.done = [this, found, h, connId, steadyNow](const StoreError* e) {
      auto it = conns_.find(connId);
      if (it != conns_.end()) {
        it->second.touching = false;
        if (!e && *found) {
          it->second.tokenCheckedMs = steadyNow;
          it->second.tokenExpiresMs = (*found)->expiresMs;
        }
      }
      if (!e && !*found) dropTokens({h}, 0);
    };
    if (!store_->post(std::move(job))) c.touching = false;
  }
  return true;
}

bool Server::authorized(Conn& c, const std::vector<std::uint8_t>& token, std::uint8_t kind,
                        std::uint32_t rid, const std::vector<std::uint8_t>& frame) {
  if (token.size() != wire::kTokenSize) {
    fail(c, kind, rid, Status::Unauthorized, "sign-in required");
    return false;
  }
  // The connection's own token was checked against the store: the hot path (room relays)
  // needs no lookup.
  if (cachedToken(c, token, steadyMs())) return true;
  Digest h = labelledHash("skyputt-session", token.data(), token.size());
  if (auto m = memorySessions_.find(toHex(h.data(), h.size())); m != memorySessions_.end()) {
    if (wallMs() >= m->second.expiresMs ||
        (c.accountId != 0 && c.accountId != m->second.accountId)) {
      fail(c, kind, rid, Status::Unauthorized, "invalid session");
      return false;
    }
    if (c.accountId == 0) c.name = m->second.name;
    c.accountId = m->second.accountId;
    adoptToken(c, token, h, m->second.expiresMs);
    return true;
  }
  struct Found {
    std::optional<Store::Session> session;
    std::string name;
  };
  auto found = std::make_shared<Found>();
  const std::int64_t ttl = config_.sessionTtlMs;
  submit(
      c, kind, rid, 0,
      [found, h, ttl](Store& store, Outcome&) {
        found->session = store.session(h, wallMs(), ttl);
        if (found->session) found->name = store.displayName(found->session->accountId).value_or("");
      },
      [this, found, h, kind, rid, frame, token](Conn& conn) {
        // A token must be live, and on a signed-in connection it must be that player's own.
        if (!found->session ||
            (conn.accountId != 0 && found->session->accountId != conn.accountId)) {
          log::info("connection " + std::to_string(conn.id) +
                    ": request refused, bad session token");
          return fail(conn, kind, rid, Status::Unauthorized, "invalid session");
        }
        if (conn.accountId == 0) {
          conn.accountId = found->session->accountId;
          conn.name = found->name;
          log::info("connection " + std::to_string(conn.id) + " resumed session of account " +
                    std::to_string(conn.accountId));
        }
        adoptToken(conn, token, h, found->session->expiresMs);
        dispatch(conn, frame);  // now with a checked token
      });
  return false;
}

void Server::handle(Conn& c, Reader& r, const std::vector<std::uint8_t>& frame) {
  const std::uint8_t kind = r.kind();
  const std::uint32_t rid = r.requestId();
  const auto k = Kind(kind);
  const std::int64_t now = wallMs();

  if (k == Kind::SignIn) {
    std::string rawName = r.str(kMaxNameBytes * 4);
    std::vector<std::uint8_t> secret = r.bytes(kMaxSecretBytes * 2);
    r.end();
    std::string name;
    if (std::string fault = normaliseDisplayName(rawName, name); !fault.empty())
      return fail(c, kind, rid, Status::BadRequest, fault);
    if (secret.size() < kMinSecretBytes || secret.size() > kMaxSecretBytes)
      return fail(c, kind, rid, Status::BadRequest, "device secret must be 16 to 128 bytes");
    Digest secretHash = labelledHash("skyputt-device", secret.data(), secret.size());
    std::fill(secret.begin(), secret.end(), 0);
    auto token = randomBytes(wire::kTokenSize);
    Digest tokenHash = labelledHash("skyputt-session", token.data(), token.size());
    struct Result {
      std::int64_t account = 0;
      bool created = false;
      bool memoryOnly = false;
      std::vector<Digest> dropped;
    };
    auto res = std::make_shared<Result>();
    const std::int64_t signedInAs = c.accountId, ttl = config_.sessionTtlMs;
    const std::string address = c.address;
    submit(
        c, kind, rid, 0,
        [this, res, secretHash, tokenHash, name, now, signedInAs, ttl, address](Store& store,
                                                                                Outcome& out) {
          // Every refusal comes before the first write.
          std::optional<std::int64_t> account = store.findAccount(secretHash);
          if (signedInAs != 0 && account != signedInAs)
            return out.refuse(Status::WrongState, "sign out first");
          res->created = !account;
          if (account) {
            store.touchAccount(*account, name, now);
          } else {
            if (overBudget(store))
              return out.refuse(Status::StorageFull, "storage full: no new accounts for now");
            if (!allowNewAccount(address, now))
              return out.refuse(Status::RateLimited,
                                "too many new accounts, try again in a minute");
            account = store.createAccount(secretHash, name, now);
          }
          res->account = *account;
          try {
            res->dropped = store.addSession(tokenHash, *account, now, now + ttl);
            res->memoryOnly = false;
          } catch (const StoreError& e) {
            // A full disk must not lock out players who already have an account: their
            // session lives in memory until the server stops.
            if (!e.full || res->created) throw;
            res->memoryOnly = true;
          }
        },
        [this, res, token, tokenHash, name, kind, rid, ttl, now](Conn& conn) {
          conn.accountId = res->account;
          conn.name = name;
          adoptToken(conn, token, tokenHash, now + ttl);
          // Sessions the account dropped to make room stop working everywhere now.
          dropTokens(res->dropped, 0);
          if (res->memoryOnly) {
            memorySessions_[toHex(tokenHash)] = {res->account, now + ttl, name};
            log::warn("connection " + std::to_string(conn.id) +
                      ": storage full, session of account " + std::to_string(res->account) +
                      " kept in memory only");
          }
          Writer w = ok(kind, rid);
          w.bytes(token).i64(res->account).str(name);
          sendTo(conn, w.data(), true);
          log::info("connection " + std::to_string(conn.id) +
                    (res->created ? " created" : " signed in as") + " account " +
                    std::to_string(res->account));
        });
    return;
  }

  std::vector<std::uint8_t> token = r.bytes(64);
  switch (k) {
    case Kind::SignOut: {
      r.end();
      if (!authorized(c, token, kind, rid, frame)) return;
      leftSharedQueue(c);
      if (rooms_.inRoomOrQueue(c.id)) rooms_.leave(c.id);
      const Digest h = c.tokenHash;
      // The session stops working on every connection at once; the reply waits for the
      // store to forget it.
      dropTokens({h}, 0);
      memorySessions_.erase(toHex(h.data(), h.size()));
      log::info("connection " + std::to_string(c.id) + ": account " + std::to_string(c.accountId) +
                " signed out");
      c.accountId = 0;
      c.hasToken = false;
      c.name.clear();
      c.connectedMs = steadyMs();  // the sign-in timeout starts again
      submit(
          c, kind, rid, 0, [h](Store& store, Outcome&) { store.removeSession(h); },
          [this, kind, rid](Conn& conn) { sendTo(conn, ok(kind, rid).data(), true); });
      return;
    }
    case Kind::SaveOpen:
    case Kind::SaveRead: {
      std::string name = r.str(kMaxIdBytes);
      r.end();
      if (!authorized(c, token, kind, rid, frame)) return;
      if (!validId(name, kMaxIdBytes))
        return fail(c, kind, rid, Status::BadRequest, "bad saved game name");
      auto result = std::make_shared<std::pair<SaveMeta, std::vector<std::uint8_t>>>();
      const std::int64_t account = c.accountId;
      const bool open = k == Kind::SaveOpen;
      submit(
          c, kind, rid, 0,
          [this, result, account, name, now, open](Store& store, Outcome& out) {
            if (open) {
              result->first = store.saveMeta(account, name);
              if (!result->first.exists) {
                if (overBudget(store)) return out.refuse(Status::StorageFull, "storage full");
                result->first = store.openSave(account, name, now);
              }
              result->first.dataBytes = 0;
            } else {
              *result = store.readSave(account, name);
            }
          },
          [this, result, kind, rid, open](Conn& conn) {
            Writer w = ok(kind, rid);
            writeMeta(w, result->first);
            if (!open) w.bytes(result->second);
            sendTo(conn, w.data(), true);
          });
      return;
    }
    case Kind::SaveWrite: {
      std::string name = r.str(kMaxIdBytes);
      std::int64_t played = r.i64();
      std::string description = r.str(kMaxDescriptionBytes);
      std::vector<std::uint8_t> data = r.bytes(config_.maxFrameBytes);
      r.end();
      if (!authorized(c, token, kind, rid, frame)) return;
      if (!validId(name, kMaxIdBytes))
        return fail(c, kind, rid, Status::BadRequest, "bad saved game name");
      if (played < 0)
        return fail(c, kind, rid, Status::BadRequest, "played time must not be negative");
      if (data.size() > config_.maxSaveBytes)
        return fail(c, kind, rid, Status::TooLarge, "saved game too large");
      auto result = std::make_shared<std::pair<wire::SaveOutcome, SaveMeta>>();
      const std::int64_t account = c.accountId, margin = config_.playedMarginMs,
                         firstCap = config_.firstSavePlayedMs;
      const std::size_t size = data.size();
      submit(
          c, kind, rid, size,
          [this, result, account, name, played, description, data = std::move(data), now, margin,
           firstCap](Store& store, Outcome& out) {
            SaveMeta stored = store.saveMeta(account, name);
            // Played time grows no faster than the clock: at most the stored time plus
            // the time since it was stored (and a margin for clocks); a first save (or
            // one onto a game only opened) at most a fixed cap.
            const bool first = !stored.exists || (stored.playedMs == 0 && stored.dataBytes == 0);
            const std::int64_t limit =
                first
                    ? firstCap
                    : stored.playedMs + std::max<std::int64_t>(0, now - stored.modifiedMs) + margin;
            if (played > limit)
              return out.refuse(Status::BadRequest,
                                "played time " + std::to_string(played) +
                                    " ms is more than the time since the last save allows (" +
                                    std::to_string(limit) + " ms)");
            if (std::int64_t(data.size()) > stored.dataBytes && played >= stored.playedMs &&
                overBudget(store))
              return out.refuse(Status::StorageFull, "storage full: the saved game was not stored");
            *result = store.writeSave(account, name, played, description, data, now);
          },
          [this, result, kind, rid](Conn& conn) {
            Writer w = ok(kind, rid);
            w.u8(std::uint8_t(result->first));
            writeMeta(w, result->second);
            sendTo(conn, w.data(), true);
          });
      return;
    }
    case Kind::AchUnlock:
    case Kind::AchSteps: {
      std::string id = r.str(kMaxIdBytes);
      std::int32_t steps = k == Kind::AchSteps ? r.i32() : 0;
      r.end();
      if (!authorized(c, token, kind, rid, frame)) return;
      if (!validId(id, kMaxIdBytes))
        return fail(c, kind, rid, Status::BadRequest, "bad achievement id");
      std::int32_t total = 0;
      if (!config_.achievements.empty()) {
        auto it = config_.achievements.find(id);
        if (it == config_.achievements.end())
          return fail(c, kind, rid, Status::NotFound, "unknown achievement");
        total = it->second;
        if (k == Kind::AchSteps && total == 0)
          return fail(c, kind, rid, Status::BadRequest, "achievement is not incremental");
      }
      if (k == Kind::AchSteps && steps <= 0)
        return fail(c, kind, rid, Status::BadRequest, "steps must be above 0");
      auto result = std::make_shared<AchievementState>();
      const std::int64_t account = c.accountId;
      const bool unlock = k == Kind::AchUnlock;
      submit(
          c, kind, rid, 0,
          [this, result, account, id, steps, total, now, unlock](Store& store, Outcome& out) {
            if (!store.hasAchievement(account, id) && overBudget(store))
              return out.refuse(Status::StorageFull, "storage full");
            *result = unlock ? store.unlockAchievement(account, id, now)
                             : store.setStepsAtLeast(account, id, steps, total, now);
          },
          [this, result, kind, rid](Conn& conn) {
            Writer w = ok(kind, rid);
            writeAchievement(w, *result);
            sendTo(conn, w.data(), true);
          });
      return;
    }
    case Kind::AchList: {
      r.end();
      if (!authorized(c, token, kind, rid, frame)) return;
      auto list = std::make_shared<std::vector<AchievementState>>();
      const std::int64_t account = c.accountId;
      submit(
          c, kind, rid, 0,
          [list, account](Store& store, Outcome&) { *list = store.achievements(account); },
          [this, list, kind, rid](Conn& conn) {
            Writer w = ok(kind, rid);
            w.u16(std::uint16_t(std::min<std::size_t>(list->size(), 0xFFFF)));
            for (std::size_t i = 0; i < list->size() && i < 0xFFFF; ++i)
              writeAchievement(w, (*list)[i]);
            sendTo(conn, w.data(), true);
          });
      return;
    }
    case Kind::ScoreReport:
    case Kind::ScoreTop:
    case Kind::ScoreAround: {
      std::string board = r.str(kMaxIdBytes);
      std::int64_t score = 0;
      int count = 0;
      if (k == Kind::ScoreReport)
        score = r.i64();
      else
        count = r.u16();
      r.end();
      if (!authorized(c, token, kind, rid, frame)) return;
      if (!validId(board, kMaxIdBytes))
        return fail(c, kind, rid, Status::BadRequest, "bad leaderboard id");
      if (!config_.leaderboards.empty() &&
          std::find(config_.leaderboards.begin(), config_.leaderboards.end(), board) ==
              config_.leaderboards.end())
        return fail(c, kind, rid, Status::NotFound, "unknown leaderboard");
      if (k == Kind::ScoreReport) {
        auto range = config_.scoreRanges.find(board);
        const auto [lo, hi] =
            range != config_.scoreRanges.end()
                ? range->second
                : std::pair<std::int64_t, std::int64_t>(config_.scoreMin, config_.scoreMax);
        if (score < lo || score > hi)
          return fail(c, kind, rid, Status::BadRequest,
                      "score must be " + std::to_string(lo) + " to " + std::to_string(hi));
      }
      if (k == Kind::ScoreTop && count <= 0)
        return fail(c, kind, rid, Status::BadRequest, "count must be above 0");
      struct Result {
        ScoreResult report;
        std::vector<BoardEntry> entries;
      };
      auto result = std::make_shared<Result>();
      const std::int64_t account = c.accountId;
      submit(
          c, kind, rid, 0,
          [this, result, k, board, account, score, count, now](Store& store, Outcome& out) {
            if (k == Kind::ScoreReport) {
              if (!store.hasScore(board, account) && overBudget(store))
                return out.refuse(Status::StorageFull, "storage full");
              result->report = store.reportScore(board, account, score, now);
            } else if (k == Kind::ScoreTop) {
              result->entries = store.top(board, std::min(count, kMaxTop));
            } else {
              result->entries = store.around(board, account, std::min(count, kMaxSpan));
            }
          },
          [this, result, k, kind, rid](Conn& conn) {
            Writer w = ok(kind, rid);
            if (k == Kind::ScoreReport)
              w.u8(result->report.improved ? 1 : 0)
                  .i64(result->report.best)
                  .i64(result->report.rank);
            else
              writeEntries(w, result->entries);
            sendTo(conn, w.data(), true);
          });
      return;
    }
    case Kind::StageSubmit: {
      const std::int32_t stage = r.u16();
      const std::int32_t putts = r.u8();
      const std::int64_t frames = r.i64();
      std::span<const std::uint8_t> text = r.bytesView(config_.maxFrameBytes);
      r.end();
      if (!authorized(c, token, kind, rid, frame)) return;
      if (text.size() > wire::kMaxReplayBytes)
        return fail(
            c, kind, rid, Status::TooLarge,
            "a stage replay is at most " + std::to_string(wire::kMaxReplayBytes) + " bytes");
      if (stage < 1 || stage > config_.stageCount)
        return fail(c, kind, rid, Status::BadRequest,
                    "stage must be 1 to " + std::to_string(config_.stageCount));
      if (putts < 1 || frames < 1)
        return fail(c, kind, rid, Status::BadRequest, "a score needs putts and frames");
      return submitStageScore(c, kind, rid, stage, putts, frames,
                              std::string(text.begin(), text.end()));
    }
    case Kind::StageTop:
    case Kind::StageReplay: {
      const std::int32_t stage = r.u16();
      const int count = k == Kind::StageTop ? r.u16() : 0;
      const std::int64_t of = k == Kind::StageReplay ? r.i64() : 0;
      r.end();
      if (!authorized(c, token, kind, rid, frame)) return;
      if (stage < 1 || stage > config_.stageCount)
        return fail(c, kind, rid, Status::BadRequest,
                    "stage must be 1 to " + std::to_string(config_.stageCount));
      if (k == Kind::StageTop && count <= 0)
        return fail(c, kind, rid, Status::BadRequest, "count must be above 0");
      struct Result {
        std::vector<StageEntry> entries;
        std::string replay;
      };
      auto result = std::make_shared<Result>();
      submit(
          c, kind, rid, 0,
          [result, k, stage, count, of](Store& store, Outcome& out) {
            if (k == Kind::StageTop) {
              result->entries = store.stageTop(stage, std::min(count, kMaxTop));
            } else if (auto text = store.stageReplay(stage, of)) {
              result->replay = std::move(*text);
            } else {
              out.refuse(Status::NotFound, "no score of that player on that stage");
            }
          },
          [this, result, k, kind, rid](Conn& conn) {
            Writer w = ok(kind, rid);
            if (k == Kind::StageTop)
              writeStageEntries(w, result->entries);
            else
              w.bytes(result->replay.data(), result->replay.size());
            sendTo(conn, w.data(), true);
          });
      return;
    }
    case Kind::QuickMatch: {
      std::uint32_t variant = r.u32();
      std::uint8_t minOpp = r.u8(), maxOpp = r.u8();
      r.end();
      if (!authorized(c, token, kind, rid, frame)) return;
      if (minOpp != 1 || maxOpp != 1)
        return fail(c, kind, rid, Status::BadRequest, "rooms hold exactly one opponent");
      // The reply goes first so the client sees it before the room events.
      if (rooms_.inRoomOrQueue(c.id))
        return fail(c, kind, rid, Status::WrongState, "already matching");
      if (sharedStore_) return matchThroughStore(c, kind, rid, variant);
      sendTo(c, ok(kind, rid).data(), true);
      rooms_.quickMatch(c.id, c.accountId, c.name, variant);
      return;
    }
    case Kind::RoomJoin: {
      std::vector<std::uint8_t> ticket = r.bytes(64);
      r.end();
      if (!authorized(c, token, kind, rid, frame)) return;
      if (rooms_.inRoomOrQueue(c.id))
        return fail(c, kind, rid, Status::WrongState, "already matching");
      if (!sharedStore_) return fail(c, kind, rid, Status::NotFound, "no such match here");
      const Digest ticketHash = labelledHash("skyputt-ticket", ticket.data(), ticket.size());
      auto found = std::make_shared<std::optional<QueuedPlayer>>();
      const std::int64_t account = c.accountId;
      submit(
          c, kind, rid, 0,
          [this, found, ticketHash, account](Store& store, Outcome&) {
            *found = store.matchQueue()->redeemTicket(ticketHash, account, nodeId_);
          },
          [this, found, kind, rid](Conn& conn) {
            if (conn.closing) return;  // see the last argument
            const auto waiting = *found ? std::uint32_t((*found)->connId) : 0;
            if (!*found || !rooms_.isWaiting(waiting) || rooms_.inRoomOrQueue(conn.id))
              return fail(conn, kind, rid, Status::NotFound,
                          "the other player has left; match again");
            inSharedQueue_.erase(waiting);
            sendTo(conn, ok(kind, rid).data(), true);
            rooms_.matchWaiting(waiting, conn.id, conn.accountId, conn.name);
          },
          // The arrival's connection closed meanwhile: the player it took waits again.
          [this, found] {
            if (*found) requeueWaiting(**found);
          });
      return;
    }
    case Kind::LeaveRoom: {
      r.end();
      if (!authorized(c, token, kind, rid, frame)) return;
      if (!rooms_.inRoomOrQueue(c.id))
        return fail(c, kind, rid, Status::WrongState, "not in a room");
      leftSharedQueue(c);
      sendTo(c, ok(kind, rid).data(), true);
      rooms_.leave(c.id);
      return;
    }
    case Kind::RoomSend: {
      std::uint8_t reliable = r.u8();
      std::vector<std::uint8_t> data = r.bytes(config_.maxRoomMessageBytes);
      r.end();
      if (reliable > 1) throw wire::MalformedFrame("reliable flag must be 0 or 1");
      if (!authorized(c, token, kind, rid, frame)) return;
      Status s = rooms_.relay(c.id, reliable != 0, data);
      if (s != Status::Ok) fail(c, kind, rid, s, "not in a room");
      return;
    }
    case Kind::Ping: {
      r.end();
      if (!authorized(c, token, kind, rid, frame)) return;
      sendTo(c, ok(kind, rid).data(), true);
      return;
    }
    default:
      throw wire::MalformedFrame("unknown request kind");
  }
}

void Server::submitStageScore(Conn& c, std::uint8_t kind, std::uint32_t rid, std::int32_t stage,
                              std::int32_t putts, std::int64_t frames, std::string replay) {
  if (!config_.prover)
    return fail(c, kind, rid, Status::NotFound, "this server does not prove stage scores");
  // The check's answer comes back through the inbox, on this thread; the connection's later
  // frames wait behind it as behind a store job.
  const std::uint32_t connId = c.id;
  const std::int64_t account = c.accountId;
  auto inbox = proofs_;
  auto text = std::make_shared<std::string>(replay);
  auto handled = [this, connId, kind, rid, stage, putts, frames, account,
                  text](const ProvenRun& run) {
    auto it = conns_.find(connId);
    if (it == conns_.end()) return;
    Conn& conn = it->second;
    conn.busy = false;
    std::string why;
    if (!run.ok)
      why = "the replay does not prove the score: " + run.error;
    else if (run.mode != "stage" || run.course != stage)
      why = "the replay is not a play of stage " + std::to_string(stage);
    else if (!run.holed)
      why = "the replay does not hole the ball";
    else if (run.putts != putts || run.frames != frames)
      why = "the replay plays " + std::to_string(run.putts) + " putts in " +
            std::to_string(run.frames) + " frames, not the score claimed";
    if (!why.empty()) {
      log::info("connection " + std::to_string(connId) + ": stage score refused: " + why);
      fail(conn, kind, rid, Status::BadRequest, why);
      return pump(conn);
    }
    // Stored as the run played it, not as claimed (they are the same by now).
    auto result = std::make_shared<StageScoreResult>();
    const std::int64_t now = wallMs();
    submit(
        conn, kind, rid, text->size(),
        [this, result, stage, account, run, text, now](Store& store, Outcome& out) {
          if (!store.hasStageScore(stage, account) && overBudget(store))
            return out.refuse(Status::StorageFull, "storage full");
          *result = store.reportStageScore(stage, account, run.putts, run.frames, *text, now);
        },
        [this, result, kind, rid](Conn& done) {
          Writer w = ok(kind, rid);
          w.u8(result->improved ? 1 : 0)
              .u8(std::uint8_t(result->putts))
              .i64(result->frames)
              .i64(result->rank);
          sendTo(done, w.data(), true);
        });
    pump(conn);  // when the store queue refused it (refusal sent), the next frames go on
  };
  inbox->outstanding.fetch_add(1);
  const bool queued =
      config_.prover->submit(std::move(replay), [inbox, handled](const ProvenRun& run) {
        std::lock_guard lock(inbox->mutex);
        inbox->done.push_back([handled, run] { handled(run); });
      });
  if (!queued) {
    inbox->outstanding.fetch_sub(1);
    return fail(c, kind, rid, Status::RateLimited, "busy checking scores, try again later");
  }
  c.busy = true;
}

void Server::runProofs() {
  std::vector<std::function<void()>> done;
  {
    std::lock_guard lock(proofs_->mutex);
    if (proofs_->done.empty()) return;
    done.swap(proofs_->done);
  }
  proofs_->outstanding.fetch_sub(done.size());
  for (auto& d : done) d();
}

void Server::heartbeat() {
  lastHeartbeatMs_ = steadyMs();
  if (heartbeatPending_) return;
  heartbeatPending_ = true;
  StoreWorker::Job job;
  const std::int64_t wall = wallMs();
  auto released = std::make_shared<int>(0);
  job.run = [this, wall, released](Store& store) {
    *released = store.matchQueue()->heartbeat(nodeId_, publicAddress_, wall, wall - kClaimMs);
  };
  job.done = [this, released](const StoreError* e) {
    heartbeatPending_ = false;
    if (e) return log::error(std::string("node heartbeat: ") + e->what());
    if (*released > 0)
      log::info(std::to_string(*released) +
                " players matched elsewhere never arrived: waiting again");
  };
  if (!store_->post(std::move(job))) heartbeatPending_ = false;
}

void Server::matchThroughStore(Conn& c, std::uint8_t kind, std::uint32_t rid,
                               std::uint32_t variant) {
  auto ticket = randomBytes(16);
  const Digest ticketHash = labelledHash("skyputt-ticket", ticket.data(), ticket.size());
  auto found = std::make_shared<std::optional<QueuedPlayer>>();
  const QueuedPlayer me{0, nodeId_, publicAddress_, c.id, c.accountId, c.name, variant};
  const std::int64_t now = wallMs();
  inSharedQueue_.insert(c.id);
  submit(
      c, kind, rid, 0,
      [found, me, ticketHash, now](Store& store, Outcome&) {
        auto* queue = store.matchQueue();
        *found = queue->claimMatch(me.variant, me.accountId, me.nodeId, ticketHash, now,
                                   now - kNodeLiveMs);
        if (!*found) queue->enqueueMatch(me, now);
      },
      [this, found, ticket, kind, rid, variant](Conn& conn) {
        if (conn.closing) return;  // see the last argument
        // The reply goes first so the client sees it before the room events.
        sendTo(conn, ok(kind, rid).data(), true);
        if (!*found) {
          rooms_.enqueue(conn.id, conn.accountId, conn.name, variant);
          return;
        }
        const QueuedPlayer& other = **found;
        inSharedQueue_.erase(conn.id);
        if (other.nodeId == nodeId_) {
          inSharedQueue_.erase(std::uint32_t(other.connId));
          if (!rooms_.matchWaiting(std::uint32_t(other.connId), conn.id, conn.accountId, conn.name))
            queueInStore(conn, variant);  // that player left meanwhile: wait in their place
          return;
        }
        Writer w(Kind::RoomElsewhere, 0);
        w.str(other.nodeAddress).bytes(ticket);
        sendTo(conn, w.data(), true);
        log::info("connection " + std::to_string(conn.id) + " matched with a player on " +
                  other.nodeAddress);
      },
      // The connection closed meanwhile and has left the queue already (leftSharedQueue); a
      // player of this node it took from the shared queue goes back there.
      [this, found] {
        if (*found && (*found)->nodeId == nodeId_) requeueWaiting(**found);
      });
}

void Server::queueInStore(Conn& c, std::uint32_t variant) {
  const QueuedPlayer me{0, nodeId_, publicAddress_, c.id, c.accountId, c.name, variant};
  const std::int64_t now = wallMs();
  inSharedQueue_.insert(c.id);
  StoreWorker::Job job;
  job.run = [me, now](Store& store) { store.matchQueue()->enqueueMatch(me, now); };
  const std::uint32_t connId = c.id;
  job.done = [this, connId, variant](const StoreError* e) {
    auto it = conns_.find(connId);
    if (it == conns_.end() || it->second.closing) return;
    Conn& conn = it->second;
    if (e) {
      log::error("connection " + std::to_string(connId) + ": " + e->what());
      inSharedQueue_.erase(connId);
      sendTo(conn, Writer(Kind::LeftRoom, 0).u8(std::uint8_t(wire::LeftReason::Timeout)).take(),
             true);
      return;
    }
    rooms_.enqueue(conn.id, conn.accountId, conn.name, variant);
  };
  if (!store_->post(std::move(job))) {
    inSharedQueue_.erase(c.id);
    sendTo(c, Writer(Kind::LeftRoom, 0).u8(std::uint8_t(wire::LeftReason::Timeout)).take(), true);
  }
}

void Server::requeueWaiting(const QueuedPlayer& player) {
  if (!rooms_.isWaiting(std::uint32_t(player.connId))) return;
  StoreWorker::Job job;
  const std::int64_t now = wallMs();
  job.run = [player, now](Store& store) { store.matchQueue()->enqueueMatch(player, now); };
  store_->post(std::move(job));
}

void Server::leftSharedQueue(Conn& c) {
  if (!sharedStore_ || inSharedQueue_.erase(c.id) == 0) return;
  StoreWorker::Job job;
  const std::int64_t connId = c.id;
  job.run = [this, connId](Store& store) { store.matchQueue()->leaveMatch(nodeId_, connId); };
  store_->post(std::move(job));
}

void Server::shutdown() {
  if (shutDown_) return;
  shutDown_ = true;
  // The node and its waiting players leave the shared queue: nobody is sent here any more.
  if (store_ && sharedStore_) {
    StoreWorker::Job job;
    job.run = [this](Store& store) { store.matchQueue()->removeNode(nodeId_); };
    store_->post(std::move(job));
  }
  // Jobs already queued finish and are answered before the connections close.
  if (store_) store_->stop();
  if (host_) {
    log::info("shutting down: closing rooms and connections");
    rooms_.closeAll();
    for (auto& [id, c] : conns_) {
      if (c.closing) continue;
      c.closing = true;
      if (c.webSocket)
        ws_->close(id,
                   std::uint16_t(kWsCloseBase + std::uint16_t(wire::CloseReason::ServerClosing)),
                   closeReasonText(wire::CloseReason::ServerClosing));
      else
        enet_peer_disconnect_later(c.peer, enet_uint32(wire::CloseReason::ServerClosing));
    }
    // Goodbyes go out once the room notices are acknowledged; give that a second, then
    // close whoever has not answered without waiting.
    ENetEvent event;
    auto drain = [&](std::int64_t ms) {
      std::int64_t until = steadyMs() + ms;
      while (!conns_.empty() && steadyMs() < until) {
        if (ws_) ws_->poll();
        if (enet_host_service(host_, &event, ws_ ? 1 : 10) <= 0) continue;
        if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
          if (Conn* c = find(event.peer)) conns_.erase(c->id);
          event.peer->data = nullptr;
        } else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
          enet_packet_destroy(event.packet);
        }
      }
    };
    drain(1000);
    for (auto& [id, c] : conns_)
      if (c.webSocket)
        ws_->drop(id);
      else
        enet_peer_disconnect(c.peer, enet_uint32(wire::CloseReason::ServerClosing));
    enet_host_flush(host_);
    drain(200);
    ws_.reset();
    conns_.clear();
    enet_host_destroy(host_);
    host_ = nullptr;
  }
  store_.reset();
  sessionFeed_.reset();
  log::info("stopped");
}

}  // namespace skyputt::server
