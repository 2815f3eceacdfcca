// A client's WebSocket connection to the game-services server: one protocol frame per binary
// message. Never blocks unless asked to: open() starts connecting, service() runs what the
// network has ready (waiting at most the time given) and queues what happened as events.
// On the desktop it runs on Boost.Beast; in the web build on the browser's WebSocket (the
// page's own event loop delivers, service() only hands the events over).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace skyputt::server {

// The server closes a WebSocket with code kWsCloseBase + its wire::CloseReason.
constexpr std::uint16_t kWsCloseBase = 4000;

class WsLink {
 public:
  struct Event {
    enum class Type { Open, Message, Closed };
    Type type = Type::Message;
    std::vector<std::uint8_t> data;  // Message
    int closeCode = 0;               // Closed: the server's close code, 0 when none came
    std::string why;                 // Closed: a short reason
  };

  WsLink();
  ~WsLink();
  WsLink(const WsLink&) = delete;
  WsLink& operator=(const WsLink&) = delete;

  using Headers = std::vector<std::pair<std::string, std::string>>;
  // Starts connecting to ws://host:port/services (wss:// when `secure`; the web build only).
  // `headers` go with the upgrade request (a page origin, say; browsers send their own).
  void open(const std::string& host, std::uint16_t port, bool secure = false, Headers headers = {});
  bool isOpen() const;
  // Queues one binary message; false when the connection is not open.
  bool send(const std::uint8_t* data, std::size_t size);
  // Serves the network, waiting at most timeoutMs for something to happen.
  void service(int timeoutMs);
  std::deque<Event>& events() { return events_; }
  // A polite close (the server hears the close code); events end with Closed.
  void close(std::uint16_t code = 1000);
  // Drops the connection at once, without telling the server.
  void abandon();
  // The socket, for waiting on many links at once (-1 when there is none or in the browser).
  int fd() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::deque<Event> events_;
};

}  // namespace skyputt::server
