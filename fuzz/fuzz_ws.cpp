// The WebSocket listener: after a fixed upgrade request, the input is what the client sends
// (frames, broken or not) on a loopback connection, then the client stops writing; the listener
// answers each message with a copy and closes on text, as the server would. The same bytes are
// also read as an Origin and an X-Forwarded-For header.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "ws_listener.h"

namespace {

using namespace skyputt::server;

WsListener& listener() {
  static std::unique_ptr<WsListener> l = [] {
    WsConfig c;
    c.port = 0;
    c.maxMessageBytes = 4096;
    c.handshakeTimeoutMs = 200;
    c.trustedProxies = {"127.0.0.1"};
    WsEvents e;
    static WsListener* self = nullptr;
    e.opened = [](const std::string&) {
      static std::uint32_t next = 0;
      return ++next == 0 ? ++next : next;
    };
    e.message = [](std::uint32_t id, const std::uint8_t* data, std::size_t size, bool binary) {
      if (binary)
        self->send(id, data, size);
      else
        self->close(id, 4001, "text");
    };
    auto made = std::make_unique<WsListener>(c, e);
    self = made.get();
    return made;
  }();
  return *l;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  (void)originAllowed(text, {});
  (void)originAllowed(text, {"https://play.example.org", "http://localhost:8080"});
  (void)clientAddress("127.0.0.1", text, {"127.0.0.1"});

  WsListener& l = listener();
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(l.port());
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return 0;
  }
  const std::string upgrade =
      "GET /services HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
      "Origin: http://localhost:8000\r\nX-Forwarded-For: 203.0.113.5\r\n\r\n";
  ::send(fd, upgrade.data(), upgrade.size(), MSG_NOSIGNAL);
  ::send(fd, data, size, MSG_NOSIGNAL);
  ::shutdown(fd, SHUT_WR);
  // Serve until the listener has closed the connection (the client's reads see its end).
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  char buf[4096];
  while (std::chrono::steady_clock::now() < until) {
    l.wait(-1, 1);
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) > 0 && ::recv(fd, buf, sizeof buf, 0) <= 0) break;
  }
  ::close(fd);
  // Whatever is left of the connection on the listener's side ends now.
  for (int i = 0; i < 20 && l.connectionCount() > 0; ++i) l.wait(-1, 1);
  return 0;
}
