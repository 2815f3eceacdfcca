// The WebSocket listener: the same service as over ENet for browsers, page origins checked,
// client addresses from a trusted proxy, and broken WebSocket traffic that ends only its own
// connection.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "server_fixture.h"
#include "ws_link.h"
#include "ws_listener.h"

namespace skyputt::server::test {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;
using Bytes = std::vector<std::uint8_t>;

// A TCP connection that makes the upgrade by hand, to send what no WebSocket library would.
class RawSocket {
 public:
  explicit RawSocket(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~RawSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawSocket(const RawSocket&) = delete;
  RawSocket& operator=(const RawSocket&) = delete;

  // Sends the upgrade request with these extra headers; returns the response's status code
  // (0 when none came).
  int upgrade(const Headers& headers) {
    std::string req =
        "GET /services HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
        "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
        "Sec-WebSocket-Version: 13\r\n";
    for (const auto& [k, v] : headers) req += k + ": " + v + "\r\n";
    req += "\r\n";
    if (!connected_ || !write(Bytes(req.begin(), req.end()))) return 0;
    std::string got;
    char c;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (got.find("\r\n\r\n") == std::string::npos && std::chrono::steady_clock::now() < until) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      if (::recv(fd_, &c, 1, 0) != 1) break;
      got.push_back(c);
    }
    if (got.rfind("HTTP/1.1 ", 0) != 0 || got.size() < 12) return 0;
    return std::stoi(got.substr(9, 3));
  }

  bool write(const Bytes& bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
  }

  // The server's close within the time: the code of its close frame, or 1006 when it dropped
  // the TCP connection without one; 0 when the connection is still open.
  int closedWithin(int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::uint8_t buf[512];
    while (std::chrono::steady_clock::now() < until) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return 1006;
      // The server's frames are unmasked; a close frame carries its code first.
      if (buf[0] == 0x88) return n >= 4 ? (buf[2] << 8) | buf[3] : 1005;
    }
    return 0;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

// A client frame: FIN and opcode in the first byte as given, masked unless told otherwise.
Bytes wsFrame(std::uint8_t first, const Bytes& payload, bool masked = true) {
  Bytes out{first};
  const std::uint8_t maskBit = masked ? 0x80 : 0;
  if (payload.size() < 126) {
    out.push_back(std::uint8_t(maskBit | payload.size()));
  } else {
    out.push_back(std::uint8_t(maskBit | 126));
    out.push_back(std::uint8_t(payload.size() >> 8));
    out.push_back(std::uint8_t(payload.size()));
  }
  const std::uint8_t mask[4] = {0x12, 0x34, 0x56, 0x78};
  if (masked) out.insert(out.end(), mask, mask + 4);
  for (std::size_t i = 0; i < payload.size(); ++i)
    out.push_back(masked ? std::uint8_t(payload[i] ^ mask[i % 4]) : payload[i]);
  return out;
}

class WsTest : public ServerTest {
 protected:
  void configure(ServerConfig& c) override {
    c.wsHost = "127.0.0.1";
    c.wsPort = 0;
    configureWs(c);
  }
  virtual void configureWs(ServerConfig&) {}

  std::unique_ptr<Client> wsConnect(const Headers& headers = {}) {
    auto c = std::make_unique<Client>();
    EXPECT_TRUE(c->connectWs("127.0.0.1", server->wsPort(), 2000, headers));
    return c;
  }
  std::unique_ptr<Client> wsPlayer(const std::string& name) {
    auto c = wsConnect();
    auto reply = c->signIn(name, secretFor(name));
    EXPECT_TRUE(reply && reply->status == Status::Ok) << name;
    return c;
  }
  static bool pings(Client& c) {
    auto reply = c.call(c.begin(Kind::Ping));
    return reply && reply->status == Status::Ok;
  }
};

TEST_F(WsTest, APlayerOverWebSocketRacesOneOverENetInOneRoom) {
  auto web = wsPlayer("ann");
  auto desk = player("bob");
  ASSERT_EQ(quickMatch(*web), Status::Ok);
  expectEvent(*web, Kind::RoomSetupProgress);  // waiting for an opponent
  ASSERT_EQ(quickMatch(*desk), Status::Ok);
  Seat sw = seated(*web), sd = seated(*desk);
  EXPECT_EQ(sw.roomId, sd.roomId);
  EXPECT_EQ(sw.otherName, "bob");
  EXPECT_EQ(sd.otherName, "ann");
  // Messages both ways, in order, naming their sender as the server knows it.
  for (int i = 0; i < 5; ++i) roomSend(*web, {std::uint8_t(i), 9, 9});
  roomSend(*desk, {42});
  for (int i = 0; i < 5; ++i) {
    Frame m = expectEvent(*desk, Kind::RoomMessage);
    auto r = m.body();
    EXPECT_EQ(r.str(100), sw.myId);
    EXPECT_EQ(r.u8(), 1);
    EXPECT_EQ(r.bytes(100), (Bytes{std::uint8_t(i), 9, 9}));
  }
  Frame back = expectEvent(*web, Kind::RoomMessage);
  auto r = back.body();
  EXPECT_EQ(r.str(100), sd.myId);
  r.u8();
  EXPECT_EQ(r.bytes(100), Bytes{42});
  // The browser's tab goes away: the other player hears its peer is gone.
  web->abandon();
  Frame gone = expectEvent(*desk, Kind::PeersDisconnected, 4000);
  if (!gone.bytes.empty()) {
    EXPECT_EQ(gone.body().str(100), sw.myId);
  }
}

TEST_F(WsTest, ACloudSaveWrittenOverWebSocketIsReadOverENetBySamePlayer) {
  auto web = wsPlayer("pat");
  auto written = saveWrite(*web, 60000, "stage 2 cleared");
  ASSERT_TRUE(written);
  ASSERT_EQ(written->status, Status::Ok) << written->error;
  auto desk = player("pat");  // the same device secret: the same account
  EXPECT_EQ(desk->accountId(), web->accountId());
  EXPECT_EQ(saveRead(*desk), "stage 2 cleared");
  // A token from the WebSocket sign-in also resumes on a fresh ENet connection.
  auto resumed = connect();
  resumed->setToken(web->token());
  EXPECT_EQ(saveRead(*resumed), "stage 2 cleared");
}

TEST_F(WsTest, BrokenWebSocketFramesCloseOnlyTheirOwnConnection) {
  auto web = wsPlayer("ann");
  auto desk = player("bob");
  struct Case {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"an unmasked client frame", wsFrame(0x82, {1, 2, 3}, false)},
      {"a reserved bit set", wsFrame(0x82 | 0x40, {1, 2, 3})},
      {"a reserved opcode", wsFrame(0x83, {1})},
      {"a fragmented ping", wsFrame(0x09, {})},
      {"a continuation with nothing to continue", wsFrame(0x80, {1})},
      {"a close frame of one byte", wsFrame(0x88, {3})},
      {"a text frame that is not UTF-8", wsFrame(0x81, {0xFF, 0xFE})},
      {"a 64-bit length with the top bit set",
       Bytes{0x82, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 1, 0x12, 0x34, 0x56, 0x78}},
      {"a message far over the frame limit",
       Bytes{0x82, 0xFF, 0, 0, 0, 0, 0x40, 0, 0, 0, 0x12, 0x34, 0x56, 0x78}},
  };
  for (const auto& c : cases) {
    RawSocket raw(server->wsPort());
    ASSERT_EQ(raw.upgrade({}), 101) << c.what;
    ASSERT_TRUE(raw.write(c.bytes)) << c.what;
    EXPECT_NE(raw.closedWithin(3000), 0) << c.what << " left the connection open";
    EXPECT_TRUE(pings(*web)) << "after " << c.what;
    EXPECT_TRUE(pings(*desk)) << "after " << c.what;
  }
  EXPECT_TRUE(web->connected());
  EXPECT_TRUE(desk->connected());
}

TEST_F(WsTest, BadProtocolFramesOverWebSocketCloseTheConnectionWithTheReason) {
  auto signedIn = [&] { return wsPlayer("ann"); };
  struct Case {
    const char* what;
    std::function<void(Client&)> send;
  } cases[] = {
      {"a frame that does not parse",
       [](Client& c) {
         c.sendRaw({1, 99});
       }},
      {"an unknown request kind",
       [](Client& c) {
         c.sendRaw({1, 0x70, 1, 0, 0, 0});
       }},
      {"a frame over the limit",
       [](Client& c) {
         auto w = c.begin(Kind::SaveWrite);
         w.str("gamestate").i64(1).str("big").bytes(Bytes(300 * 1024, 7));
         c.sendRaw(w.take());
       }},
  };
  for (const auto& c : cases) {
    auto web = signedIn();
    c.send(*web);
    ASSERT_TRUE(web->waitClosed(3000)) << c.what;
    ASSERT_TRUE(web->closeReason().has_value()) << c.what;
    EXPECT_EQ(*web->closeReason(), std::uint32_t(wire::CloseReason::MalformedFrame)) << c.what;
  }
  // A text message is not a frame of the protocol either.
  RawSocket raw(server->wsPort());
  ASSERT_EQ(raw.upgrade({}), 101);
  ASSERT_TRUE(raw.write(wsFrame(0x81, {'h', 'i'})));
  EXPECT_EQ(raw.closedWithin(3000), kWsCloseBase + int(wire::CloseReason::MalformedFrame));
}

TEST_F(WsTest, PagesFromOtherOriginsAreRefusedBeforeTheUpgrade) {
  struct Case {
    const char* origin;  // nullptr: no Origin header (a program, not a page)
    int status;
  } cases[] = {
      {nullptr, 101},
      {"http://localhost:8000", 101},
      {"https://127.0.0.1:5173", 101},
      {"http://localhost", 101},
      {"https://evil.example", 403},
      {"http://localhost.evil.example:8000", 403},
      {"null", 403},
      {"file://", 403},
  };
  for (const auto& c : cases) {
    RawSocket raw(server->wsPort());
    Headers h;
    if (c.origin) h.emplace_back("Origin", c.origin);
    EXPECT_EQ(raw.upgrade(h), c.status) << (c.origin ? c.origin : "no origin");
  }
  // A refused page gets no connection: nothing is left open on the server.
  Client refused;
  EXPECT_FALSE(
      refused.connectWs("127.0.0.1", server->wsPort(), 2000, {{"Origin", "https://evil.example"}}));
  // An accepted page talks to the service (not signed in yet: its ping is Unauthorized).
  auto ok = wsConnect({{"Origin", "http://localhost:8000"}});
  auto reply = ok->call(ok->begin(Kind::Ping));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, Status::Unauthorized);
}

class WsOriginListTest : public WsTest {
  void configureWs(ServerConfig& c) override {
    c.wsOrigins = {"https://play.example.org", "http://LOCALHOST:8080"};
  }
};

TEST_F(WsOriginListTest, OnlyTheListedOriginsAreAccepted) {
  struct Case {
    const char* origin;
    int status;
  } cases[] = {{"https://play.example.org", 101},     {"https://play.example.org:443", 101},
               {"https://Play.Example.org/", 101},    {"http://localhost:8080", 101},
               {"http://play.example.org", 403},      {"https://play.example.org:8443", 403},
               {"http://localhost:8000", 403},        {"https://127.0.0.1", 403},
               {"https://play.example.org.evil", 403}};
  for (const auto& c : cases) {
    RawSocket raw(server->wsPort());
    EXPECT_EQ(raw.upgrade({{"Origin", c.origin}}), c.status) << c.origin;
  }
}

// Behind a reverse proxy every connection comes from the proxy's address; the per-address
// limit on new accounts must count the players' own addresses, and only those the trusted
// proxy reports.
class WsProxyTest : public WsTest {
  void configureWs(ServerConfig& c) override {
    c.trustedProxies = {"127.0.0.1"};
    c.newAccountsPerAddress = 1;
  }
};

TEST_F(WsProxyTest, NewAccountsAreCountedByTheAddressTheProxyReports) {
  struct Case {
    const char* forwardedFor;
    const char* name;
    Status want;
  } cases[] = {
      {"203.0.113.5", "first", Status::Ok},
      {"203.0.113.5", "second", Status::RateLimited},      // the same player address again
      {"198.51.100.7, 203.0.113.9", "third", Status::Ok},  // the proxy's entry is the last
      {"203.0.113.9", "fourth", Status::RateLimited},
      {"not an address", "fifth", Status::Ok},  // the proxy's own address, used once so far
      {"", "sixth", Status::RateLimited},       // no header: the proxy's address again
  };
  for (const auto& c : cases) {
    Headers h;
    if (*c.forwardedFor) h.emplace_back("X-Forwarded-For", c.forwardedFor);
    auto web = wsConnect(h);
    auto reply = web->signIn(c.name, secretFor(c.name));
    ASSERT_TRUE(reply) << c.name;
    EXPECT_EQ(reply->status, c.want) << c.name << " via " << c.forwardedFor << ": " << reply->error;
  }
}

class WsNoProxyTest : public WsTest {
  void configureWs(ServerConfig& c) override { c.newAccountsPerAddress = 1; }
};

TEST_F(WsNoProxyTest, ForwardedForFromAnUntrustedPeerIsIgnored) {
  auto first = wsConnect({{"X-Forwarded-For", "203.0.113.5"}});
  auto a = first->signIn("first", secretFor("first"));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->status, Status::Ok);
  auto second = wsConnect({{"X-Forwarded-For", "198.51.100.7"}});
  auto b = second->signIn("second", secretFor("second"));
  ASSERT_TRUE(b);
  EXPECT_EQ(b->status, Status::RateLimited) << "a forged header must not dodge the limit";
}

TEST_F(WsTest, StoppingTheServerTellsWebSocketPlayersAndClosesWithTheReason) {
  auto web = wsPlayer("ann");
  ASSERT_EQ(quickMatch(*web), Status::Ok);
  expectEvent(*web, Kind::RoomSetupProgress);
  std::thread stopper([this] { stopServer(); });
  const bool closed = web->waitClosed(5000);
  stopper.join();
  ASSERT_TRUE(closed);
  bool left = false;
  while (auto e = web->nextEvent(0)) left = left || e->kind == std::uint8_t(Kind::LeftRoom);
  EXPECT_TRUE(left);
  ASSERT_TRUE(web->closeReason().has_value());
  EXPECT_EQ(*web->closeReason(), std::uint32_t(wire::CloseReason::ServerClosing));
}

class WsFullTest : public WsTest {
  void configureWs(ServerConfig& c) override { c.maxConnections = 2; }
};

TEST_F(WsFullTest, TheConnectionLimitCountsBothTransports) {
  auto desk = player("bob");
  auto web = wsPlayer("ann");
  Client third;
  ASSERT_TRUE(third.connectWs("127.0.0.1", server->wsPort()));
  ASSERT_TRUE(third.waitClosed(3000)) << "a third connection was let in";
  ASSERT_TRUE(third.closeReason().has_value());
  EXPECT_EQ(*third.closeReason(), std::uint32_t(wire::CloseReason::ServerFull));
  EXPECT_TRUE(pings(*desk));
  EXPECT_TRUE(pings(*web));
  // Once one leaves, there is room again.
  desk->disconnect();
  bool admitted = false;
  for (int i = 0; i < 50 && !admitted; ++i) {
    Client again;
    admitted = again.connectWs("127.0.0.1", server->wsPort()) && !again.waitClosed(200);
  }
  EXPECT_TRUE(admitted);
}

TEST(WsOrigin, DefaultsAcceptLocalPagesOnly) {
  struct Case {
    const char* origin;
    bool ok;
  } cases[] = {
      {"http://localhost", true},
      {"http://localhost:8000", true},
      {"https://localhost:1", true},
      {"http://127.0.0.1:65535", true},
      {"HTTP://LocalHost:80", true},
      {"http://[::1]:8000", true},
      {"ws://localhost:8000", false},
      {"http://127.0.0.2", false},
      {"http://localhost:0", false},
      {"http://localhost:99999", false},
      {"http://localhost:80x", false},
      {"http://user@localhost", false},
      {"http://localhost/path", false},
      {"localhost:8000", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(originAllowed(c.origin, {}), c.ok) << c.origin;
}

TEST(WsClientAddress, OnlyATrustedProxyNamesTheClient) {
  const std::vector<std::string> proxies = {"10.0.0.2", "::1"};
  struct Case {
    const char* peer;
    const char* header;
    const char* want;
  } cases[] = {
      {"10.0.0.2", "203.0.113.5", "203.0.113.5"},
      {"10.0.0.2", "1.1.1.1, 203.0.113.5", "203.0.113.5"},
      {"10.0.0.2", "1.1.1.1,203.0.113.5 ", "203.0.113.5"},
      {"::1", "2001:db8::7", "2001:db8::7"},
      {"10.0.0.2", "", "10.0.0.2"},
      {"10.0.0.2", "203.0.113.5, garbage", "10.0.0.2"},
      {"10.0.0.3", "203.0.113.5", "10.0.0.3"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(clientAddress(c.peer, c.header, proxies), c.want) << c.peer << " " << c.header;
}

}  // namespace
}  // namespace skyputt::server::test
