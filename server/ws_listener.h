// The server's WebSocket listener: browsers (which cannot send UDP) reach the same service over
// TCP, one frame of the game-services protocol per binary WebSocket message. Runs on the
// server's service thread: wait() serves the listener's sockets and reports when the ENet
// socket is readable, so one thread waits on both transports at once.
//
// Before the upgrade the page's Origin is checked (a request without one comes from a program,
// not a page, and is let through); behind a reverse proxy the client's address is the last one
// the trusted proxy appended to X-Forwarded-For.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace skyputt::server {

struct WsConfig {
  std::string host = "127.0.0.1";
  std::uint16_t port = 0;  // 0 picks a free port
  // Accepted page origins ("https://play.example.org", scheme://host[:port]). Empty: pages
  // served from localhost or 127.0.0.1 over http or https, on any port.
  std::vector<std::string> origins;
  // Addresses of reverse proxies whose X-Forwarded-For names the client.
  std::vector<std::string> trustedProxies;
  std::size_t maxMessageBytes = 512 * 1024;  // larger messages close the connection unread
  std::int64_t handshakeTimeoutMs = 10000;
  std::int64_t peerTimeoutMs = 10000;     // silence (pings unanswered) for this long drops it
  std::size_t maxQueuedBytes = 16 << 20;  // unsent bytes past this drop a client that reads nothing
};

// What the listener tells its owner; called on the thread that runs wait() or poll().
struct WsEvents {
  // A client completed the upgrade. Returns its connection id, or 0 to refuse it (the
  // connection is then closed with `refuseCode`).
  std::function<std::uint32_t(const std::string& address)> opened;
  // One message; `binary` is false for a text message.
  std::function<void(std::uint32_t id, const std::uint8_t* data, std::size_t size, bool binary)>
      message;
  // The connection is gone (closed by either side, broken, or timed out). Not called for a
  // connection that closeAll() or the destructor ended.
  std::function<void(std::uint32_t id)> gone;
  std::uint16_t refuseCode = 1013;
};

class WsListener {
 public:
  WsListener(WsConfig config, WsEvents events);  // binds; throws std::runtime_error on failure
  ~WsListener();
  WsListener(const WsListener&) = delete;
  WsListener& operator=(const WsListener&) = delete;

  std::uint16_t port() const;
  // Waits at most timeoutMs for work on the listener's sockets or for `watchFd` (-1: none) to
  // be readable, then runs everything that is ready. True when watchFd became readable.
  bool wait(int watchFd, int timeoutMs);
  // Runs what is ready without waiting.
  void poll();
  // Queues one binary message; false when the connection is not open.
  bool send(std::uint32_t id, const std::uint8_t* data, std::size_t size);
  // Closes the connection after what is queued (close code and reason text).
  void close(std::uint32_t id, std::uint16_t code, std::string_view reason);
  // Drops the connection without a closing handshake.
  void drop(std::uint32_t id);
  std::size_t connectionCount() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Whether a page at `origin` (the Origin header) may connect. `allowed` empty: http(s) pages on
// localhost or 127.0.0.1 at any port; otherwise exactly one of the listed origins (letter case
// of scheme and host aside, a default port written or not).
bool originAllowed(std::string_view origin, const std::vector<std::string>& allowed);

// The client's address: the peer's, or, when the peer is a trusted proxy that sent
// X-Forwarded-For, the last address in that header (the one the proxy appended). A header
// whose last entry is not an address is ignored (the proxy's address counts).
std::string clientAddress(const std::string& peer, std::string_view forwardedFor,
                          const std::vector<std::string>& trustedProxies);

}  // namespace skyputt::server
