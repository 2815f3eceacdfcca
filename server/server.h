// The game-services server: one ENet host and one service thread that relays real-time room
// messages and answers requests; every database job runs on the store thread (StoreWorker), so
// the relay never waits for a disk. Signs players in and keeps their saved games, achievements
// and scores.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "proof.h"
#include "rooms.h"
#include "sha256.h"
#include "store.h"
#include "store_worker.h"
#include "wire.h"
#include "ws_listener.h"

typedef struct _ENetHost ENetHost;
typedef struct _ENetPeer ENetPeer;

namespace skyputt::server {

struct ServerConfig {
  std::string host = "127.0.0.1";
  std::uint16_t port = 7420;  // 0 picks a free port; see Server::port()
  // A WebSocket listener beside the ENet one, for browsers (see ws_listener.h); off when
  // wsHost is empty. wsPort 0 picks a free port; see Server::wsPort().
  std::string wsHost;
  std::uint16_t wsPort = 0;
  std::vector<std::string> wsOrigins;       // accepted page origins (empty: localhost pages)
  std::vector<std::string> trustedProxies;  // reverse proxies whose X-Forwarded-For counts
  // Where the data lives: a SQLite file ("sqlite:PATH" or a plain path) or a PostgreSQL
  // database ("postgresql://..."), which several nodes may share (see openStore).
  std::string dbPath;
  // host:port that players of other nodes are sent to for a room formed here (nodes sharing a
  // PostgreSQL store); empty: the listen address and bound port.
  std::string publicAddress;
  std::size_t maxConnections = 1024;
  std::size_t maxFrameBytes = 256 * 1024;
  std::size_t maxSaveBytes = 192 * 1024;
  std::size_t maxRoomMessageBytes = 1024;
  double ratePerSecond = 60;          // sustained frames per second and connection
  double rateBurst = 120;             // frames a connection may send at once
  double bytesPerSecond = 64 * 1024;  // sustained frame bytes per second and connection
  double bytesBurst = 512 * 1024;  // bytes a connection may send at once (at least maxFrameBytes)
  // An account (all its connections together) may use twice a connection's rates.
  // New accounts per minute from one source address and in total; 0 is unlimited.
  int newAccountsPerAddress = 20;
  int newAccountsTotal = 1000;
  std::int64_t unusedAccountMs = 30LL * 24 * 3600 * 1000;  // never-used accounts go after this
  std::int64_t dbBudgetBytes = 2LL << 30;  // past it, nothing new is stored; 0 is unlimited
  int socketBufferBytes = 4 << 20;         // UDP receive and send buffers
  // Real-time priority (1 to 99) of the service thread, so that a host busy with other work
  // does not hold up the relay; 0 leaves it under normal scheduling. Needs the privilege.
  int realtimePriority = 0;
  std::size_t storeQueueJobs = 8192;       // database jobs waiting at most
  std::size_t storeQueueBytes = 32 << 20;  // bytes of saved games waiting at most
  // A saved game's played time may exceed the stored copy's by the wall time since it was
  // stored plus this margin; a first save may hold at most firstSavePlayedMs.
  std::int64_t playedMarginMs = 10 * 60 * 1000;
  std::int64_t firstSavePlayedMs = 10000LL * 3600 * 1000;
  // Accepted scores: [scoreMin, scoreMax], or a leaderboard's own range from the catalogue.
  std::int64_t scoreMin = 0;
  std::int64_t scoreMax = 2147483647;
  std::int64_t idleTimeoutMs = 120000;   // no frame at all for this long closes the connection
  std::int64_t signInTimeoutMs = 15000;  // connected but not signed in for this long closes it
  std::int64_t peerTimeoutMs = 10000;    // unanswered transport for this long drops the peer
  std::int64_t sessionTtlMs = 30LL * 24 * 3600 * 1000;  // session tokens slide by this on use
  // Optional catalogue: when not empty, only these ids are accepted. An achievement's value
  // is its total steps (0 for one that is only unlocked).
  std::map<std::string, std::int32_t> achievements;
  std::vector<std::string> leaderboards;
  std::map<std::string, std::pair<std::int64_t, std::int64_t>> scoreRanges;  // board -> [min, max]
  // Plays submitted stage replays again (proof_game.h); without one, stage scores are refused.
  std::shared_ptr<ScoreProver> prover;
  std::int32_t stageCount = 600;  // stage numbers accepted on the stage boards: 1..stageCount
};

// Reads a catalogue file: {"achievements": {"id": {"steps": 400}, ...}, "leaderboards": ["id",
// {"id": "id2", "min": 0, "max": 999}, ...]}.
// Throws std::runtime_error with a readable message.
void loadCatalog(const std::string& path, ServerConfig& config);

class Server {
 public:
  explicit Server(ServerConfig config);  // opens the store and binds; throws on failure
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  std::uint16_t port() const { return port_; }
  std::uint16_t wsPort() const { return ws_ ? ws_->port() : 0; }
  // Serves until requestStop(), then shuts down.
  void run();
  // Safe from a signal handler or another thread.
  void requestStop() { stop_.store(true); }
  // One round of network events and timers, waiting at most timeoutMs for the first event.
  void serviceOnce(int timeoutMs);
  // Tells open rooms, closes every connection and the database. Idempotent.
  void shutdown();

  std::size_t connectionCount() const { return conns_.size(); }
  // Called on the store thread with the store before any job runs (tests cap the file size).
  void onStore(std::function<void(Store&)> fn);

 private:
  // Token buckets for frames and bytes.
  struct Bucket {
    double frames = 0, bytes = 0;
    std::int64_t atMs = 0;
  };
  struct Conn {
    std::uint32_t id = 0;
    ENetPeer* peer = nullptr;  // null on a WebSocket connection
    bool webSocket = false;
    std::string address;         // source address, for the new-account limit
    std::int64_t accountId = 0;  // 0 until signed in
    std::string name;
    Digest tokenHash{};  // hash of the token this connection authenticated with
    // The token itself, so that a frame's token is checked by comparison, not by hashing.
    std::array<std::uint8_t, wire::kTokenSize> token{};
    bool hasToken = false;
    std::int64_t tokenCheckedMs = 0;  // steady clock
    std::int64_t tokenExpiresMs = 0;  // wall clock
    bool touching = false;            // a refresh of the token's expiry is queued
    bool closing = false;
    std::int64_t connectedMs = 0;
    std::int64_t lastFrameMs = 0;
    Bucket bucket;
    int refused = 0;          // frames refused in a row
    double refusedBytes = 0;  // their bytes
    // A request of this connection waits for the store; later frames wait behind it, so
    // the connection's requests are answered in order.
    bool busy = false;
    std::deque<std::vector<std::uint8_t>> waiting;
  };
  // Outcome of a store job other than a database failure: Ok, or a refusal to send.
  struct Outcome {
    wire::Status status = wire::Status::Ok;
    std::string why;
    void refuse(wire::Status s, std::string w) {
      status = s;
      why = std::move(w);
    }
  };
  // New accounts per source address and in total over the last minute; store thread only.
  struct NewAccountLimit {
    std::deque<std::pair<std::int64_t, std::string>> recent;  // (time, address)
    std::unordered_map<std::string, int> perAddress;
  };

  void onConnect(ENetPeer* peer);
  void onDisconnect(ENetPeer* peer);
  std::uint32_t onWsOpened(const std::string& address);
  void onWsMessage(std::uint32_t id, const std::uint8_t* data, std::size_t size, bool binary);
  void onWsGone(std::uint32_t id);
  Conn& addConn(std::string address);
  void onFrame(Conn& c, const std::uint8_t* data, std::size_t size);
  void dispatch(Conn& c, const std::vector<std::uint8_t>& frame);
  void pump(Conn& c);
  void handle(Conn& c, wire::Reader& r, const std::vector<std::uint8_t>& frame);
  // True when the token is the connection's own checked one; otherwise answers the request
  // (refusal) or looks the token up and handles the frame again once the store has answered.
  bool authorized(Conn& c, const std::vector<std::uint8_t>& token, std::uint8_t kind,
                  std::uint32_t rid, const std::vector<std::uint8_t>& frame);
  bool cachedToken(Conn& c, std::span<const std::uint8_t> token, std::int64_t steadyNow);
  // The connection now holds this checked session token.
  void adoptToken(Conn& c, std::span<const std::uint8_t> token, const Digest& hash,
                  std::int64_t expiresMs);
  // Relays a room message of a connection whose token is already checked, straight from the
  // received frame. False when the frame must take the general path.
  bool fastRelay(Conn& c, const std::uint8_t* data, std::size_t size, std::uint32_t rid,
                 std::int64_t steadyNow);
  // Runs `run` on the store thread; then, on this thread, `reply` when the outcome is Ok or
  // the refusal otherwise, and the connection's waiting frames.
  // `orphaned`, when given, runs instead when the job succeeded but the connection has closed
  // or gone meanwhile (to undo what the job took for it).
  void submit(Conn& c, std::uint8_t kind, std::uint32_t rid, std::size_t bytes,
              std::function<void(Store&, Outcome&)> run, std::function<void(Conn&)> reply,
              std::function<void()> orphaned = {});
  void dropTokens(const std::vector<Digest>& hashes, std::uint32_t exceptConn);
  // Quick matching through a store several nodes share: takes a player waiting on any node,
  // or queues this one there.
  void matchThroughStore(Conn& c, std::uint8_t kind, std::uint32_t rid, std::uint32_t variant);
  void queueInStore(Conn& c, std::uint32_t variant);
  // The connection no longer waits here: its entry in the shared queue goes too.
  void leftSharedQueue(Conn& c);
  // A player of this node taken from the shared queue for a room that did not form waits there
  // again (when it still waits here).
  void requeueWaiting(const QueuedPlayer& player);
  // Stage scores: the replay is checked by the prover, then the proven score is stored.
  void submitStageScore(Conn& c, std::uint8_t kind, std::uint32_t rid, std::int32_t stage,
                        std::int32_t putts, std::int64_t frames, std::string replay);
  void runProofs();
  void heartbeat();
  bool allowNewAccount(const std::string& address, std::int64_t nowMs);
  bool overBudget(Store& store);
  void close(Conn& c, wire::CloseReason reason);
  void checkTimers();
  void send(std::uint32_t connId, const std::vector<std::uint8_t>& frame, bool reliable);
  void sendTo(Conn& c, const std::vector<std::uint8_t>& frame, bool reliable) {
    sendTo(c, frame.data(), frame.size(), reliable);
  }
  void sendTo(Conn& c, const std::uint8_t* data, std::size_t size, bool reliable);
  void fail(Conn& c, std::uint8_t kind, std::uint32_t rid, wire::Status status,
            const std::string& why);
  Conn* find(ENetPeer* peer);

  ServerConfig config_;
  std::unique_ptr<StoreWorker> store_;
  Rooms rooms_;
  ENetHost* host_ = nullptr;
  std::uint16_t port_ = 0;
  std::unique_ptr<WsListener> ws_;
  std::atomic<bool> stop_{false};
  bool shutDown_ = false;
  std::uint32_t nextId_ = 1;
  std::unordered_map<std::uint32_t, Conn> conns_;
  // Nodes sharing the store: this node's random id, the address players are sent to, and
  // which connections may have an entry in the shared queue.
  bool sharedStore_ = false;
  std::string nodeId_;
  std::string publicAddress_;
  std::int64_t lastHeartbeatMs_ = 0;
  bool heartbeatPending_ = false;
  std::unordered_set<std::uint32_t> inSharedQueue_;
  std::unique_ptr<SessionFeed> sessionFeed_;  // sessions other nodes end
  std::vector<Digest> endedSessions_;         // reused by every poll of the feed
  std::int64_t lastTimerMs_ = 0;
  std::chrono::steady_clock::time_point lastRound_{};
  std::int64_t lastPurgeMs_ = 0;
  std::unordered_map<std::int64_t, Bucket> accountBuckets_;
  NewAccountLimit newAccounts_;  // store thread only
  // Sessions issued while the disk was full (by token hash in hex): valid until the server stops.
  struct MemorySession {
    std::int64_t accountId = 0;
    std::int64_t expiresMs = 0;
    std::string name;
  };
  std::unordered_map<std::string, MemorySession> memorySessions_;
  // Checked replays handed back by the prover's threads, answered on the service thread.
  struct ProofInbox {
    std::mutex mutex;
    std::vector<std::function<void()>> done;
    std::atomic<std::size_t> outstanding{0};
  };
  std::shared_ptr<ProofInbox> proofs_ = std::make_shared<ProofInbox>();
};

// Milliseconds on the wall clock (stored times) and on a steady clock (timeouts).
std::int64_t wallMs();
std::int64_t steadyMs();
// The calling thread runs under round-robin real-time scheduling at this priority (1 to 99), or
// back under normal scheduling for 0. False when the system does not allow it.
bool setRealtimePriority(int priority);

}  // namespace skyputt::server
