// A small blocking client of the game-services server over ENet or WebSocket: connect, send
// requests and wait for their replies while queueing room events. Used by the tests and the
// load benchmark, and usable by any tool that talks to the server.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "wire.h"

typedef struct _ENetHost ENetHost;
typedef struct _ENetPeer ENetPeer;

namespace skyputt::server {

class WsLink;

// One frame received from the server, with a reader positioned after the header (and, for a
// reply, after the status byte and any error text).
struct Frame {
  std::vector<std::uint8_t> bytes;
  std::uint8_t kind = 0;
  std::uint32_t requestId = 0;
  wire::Status status = wire::Status::Ok;  // replies only
  std::string error;                       // replies with a status other than Ok
  std::size_t bodyOffset = 0;
  wire::Reader body() const;
};

class Client {
 public:
  Client();
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool connect(const std::string& host, std::uint16_t port, int timeoutMs = 2000);
  // The same over WebSocket, with these headers on the upgrade request (an Origin, say).
  bool connectWs(const std::string& host, std::uint16_t port, int timeoutMs = 2000,
                 std::vector<std::pair<std::string, std::string>> headers = {});
  void disconnect();
  // Drops the connection without telling the server, as a vanished phone would.
  void abandon();
  bool connected() const { return (peer_ != nullptr || ws_ != nullptr) && !closed_; }
  // The socket (UDP, or TCP for WebSocket), for waiting on many clients at once (-1 when there
  // is none).
  int socketFd() const;
  // The reason the server gave when it closed the connection, once it has (over WebSocket,
  // the close code less kWsCloseBase).
  std::optional<std::uint32_t> closeReason() const { return closeReason_; }

  // Starts a request frame: header with a fresh request id, then the token unless SignIn.
  wire::Writer begin(wire::Kind kind);
  // Sends a frame as it is (also a broken one, for tests).
  void sendRaw(const std::vector<std::uint8_t>& frame, bool reliable = true);
  // Sends a request built by begin() and waits for its reply.
  std::optional<Frame> call(wire::Writer&& request, int timeoutMs = 2000);
  // The same in two steps: send now (returns the request id), take the reply later.
  std::uint32_t post(wire::Writer&& request);
  std::optional<Frame> reply(std::uint32_t requestId, int timeoutMs = 2000);
  // Keeps the token and account of a successful sign-in reply.
  void acceptSignIn(const Frame& reply);

  // Network events into the queues; waits at most timeoutMs for the first.
  void service(int timeoutMs);
  // The next room event, waiting up to timeoutMs for one.
  std::optional<Frame> nextEvent(int timeoutMs = 2000);
  std::size_t pendingEvents() const { return events_.size(); }
  // Waits until the server closes the connection.
  bool waitClosed(int timeoutMs = 2000);

  // Signs in and keeps the token on success.
  std::optional<Frame> signIn(const std::string& name, const std::vector<std::uint8_t>& secret);

  const std::vector<std::uint8_t>& token() const { return token_; }
  void setToken(std::vector<std::uint8_t> token) { token_ = std::move(token); }
  std::int64_t accountId() const { return accountId_; }

 private:
  void accept(const std::uint8_t* data, std::size_t size);

  ENetHost* host_ = nullptr;
  ENetPeer* peer_ = nullptr;
  std::unique_ptr<WsLink> ws_;
  bool closed_ = false;
  std::optional<std::uint32_t> closeReason_;
  std::uint32_t nextRequest_ = 1;
  std::vector<std::uint8_t> token_;
  std::int64_t accountId_ = 0;
  std::deque<Frame> replies_;
  std::deque<Frame> events_;
};

}  // namespace skyputt::server
