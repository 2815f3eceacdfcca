// The game-services server: one ENet host, one service thread. Signs players in, keeps their
// saved games, achievements and scores in the Store and relays real-time room messages.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "rooms.h"
#include "sha256.h"
#include "store.h"
#include "wire.h"

typedef struct _ENetHost ENetHost;
typedef struct _ENetPeer ENetPeer;

namespace skyputt::server {

struct ServerConfig {
    std::string host = "127.0.0.1";
    std::uint16_t port = 7420;  // 0 picks a free port; see Server::port()
    std::string dbPath;
    std::size_t maxConnections = 1024;
    std::size_t maxFrameBytes = 256 * 1024;
    std::size_t maxSaveBytes = 192 * 1024;
    std::size_t maxRoomMessageBytes = 1024;
    double ratePerSecond = 60;  // sustained frames per second and connection
    double rateBurst = 120;     // frames a connection may send at once
    std::int64_t idleTimeoutMs = 120000;    // no frame at all for this long closes the connection
    std::int64_t signInTimeoutMs = 15000;   // connected but not signed in for this long closes it
    std::int64_t peerTimeoutMs = 10000;     // unanswered transport for this long drops the peer
    std::int64_t sessionTtlMs = 30LL * 24 * 3600 * 1000;  // session tokens slide by this on use
    // Optional catalogue: when not empty, only these ids are accepted. An achievement's value
    // is its total steps (0 for one that is only unlocked).
    std::map<std::string, std::int32_t> achievements;
    std::vector<std::string> leaderboards;
};

// Reads a catalogue file: {"achievements": {"id": {"steps": 400}, ...}, "leaderboards": ["id", ...]}.
// Throws std::runtime_error with a readable message.
void loadCatalog(const std::string& path, ServerConfig& config);

class Server {
public:
    explicit Server(ServerConfig config);  // opens the store and binds; throws on failure
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    std::uint16_t port() const { return port_; }
    // Serves until requestStop(), then shuts down.
    void run();
    // Safe from a signal handler or another thread.
    void requestStop() { stop_.store(true); }
    // One round of network events and timers, waiting at most timeoutMs for the first event.
    void serviceOnce(int timeoutMs);
    // Tells open rooms, closes every connection and the database. Idempotent.
    void shutdown();

    std::size_t connectionCount() const { return conns_.size(); }

private:
    struct Conn {
        std::uint32_t id = 0;
        ENetPeer* peer = nullptr;
        std::int64_t accountId = 0;  // 0 until signed in
        std::string name;
        Digest tokenHash{};  // hash of the token this connection authenticated with
        bool hasToken = false;
        std::int64_t tokenCheckedMs = 0;
        bool closing = false;
        std::int64_t connectedMs = 0;
        std::int64_t lastFrameMs = 0;
        double allowance = 0;
        std::int64_t allowanceMs = 0;
        int refused = 0;
    };

    void onConnect(ENetPeer* peer);
    void onDisconnect(ENetPeer* peer);
    void onFrame(Conn& c, const std::uint8_t* data, std::size_t size);
    void handle(Conn& c, wire::Reader& r);
    bool authenticate(Conn& c, const std::vector<std::uint8_t>& token, std::uint8_t kind, std::uint32_t rid);
    void close(Conn& c, wire::CloseReason reason);
    void checkTimers();
    void send(std::uint32_t connId, std::vector<std::uint8_t> frame, bool reliable);
    void sendTo(Conn& c, const std::vector<std::uint8_t>& frame, bool reliable);
    void fail(Conn& c, std::uint8_t kind, std::uint32_t rid, wire::Status status, const std::string& why);
    Conn* find(ENetPeer* peer);

    ServerConfig config_;
    std::unique_ptr<Store> store_;
    Rooms rooms_;
    ENetHost* host_ = nullptr;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    bool shutDown_ = false;
    std::uint32_t nextId_ = 1;
    std::unordered_map<std::uint32_t, Conn> conns_;
    std::int64_t lastTimerMs_ = 0;
    std::int64_t lastPurgeMs_ = 0;
};

// Milliseconds on the wall clock (stored times) and on a steady clock (timeouts).
std::int64_t wallMs();
std::int64_t steadyMs();

}  // namespace skyputt::server
