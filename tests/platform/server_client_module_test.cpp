// The client inside the engine: options, environment, and pumping by the frame loop.
#include "platform/server_client_module.h"

#include <gtest/gtest.h>

#include <CLI/CLI.hpp>
#include <cstdlib>

#include "host/automation.h"
#include "host/engine.h"
#include "server_fixture.h"

using namespace skyputt::platform;

namespace {

// An empty return means success. A port left out becomes 7420, and an IPv6 address must stand in
// brackets, since its own colons could not be told from the one before the port.
TEST(ServicesOptions, ServerAddressForms) {
  struct Case {
    const char* text;
    const char* host;
    int port;  // 0: an error is expected
  } cases[] = {
      {"127.0.0.1:7500", "127.0.0.1", 7500},
      {"games.example.org", "games.example.org", 7420},
      {"[::1]:9000", "::1", 9000},
      {"[::1]", "::1", 7420},
      {"host:0", nullptr, 0},
      {"host:70000", nullptr, 0},
      {"host:12x", nullptr, 0},
      {"host:", nullptr, 0},
      {":7420", nullptr, 0},
      {"::1:80", nullptr, 0},
      {"[::1", nullptr, 0},
  };
  for (auto& c : cases) {
    std::string host = "unchanged";
    // The port is 16 bits wide, so the range must be checked before storing: 70000 would otherwise
    // wrap round to 4464.
    std::uint16_t port = 1;
    const std::string err = parseServerAddress(c.text, host, port);
    if (c.port == 0) {
      EXPECT_FALSE(err.empty()) << c.text;
      EXPECT_EQ(host, "unchanged") << c.text;
    } else {
      EXPECT_TRUE(err.empty()) << c.text << ": " << err;
      EXPECT_EQ(host, c.host);
      EXPECT_EQ(port, c.port);
    }
  }
}

// The scheme picks the link: ws and wss switch to WebSocket with default ports 80 and 443, a bare
// address stays on the plain link, and other schemes are refused.
TEST(ServicesOptions, WebSocketAddressesChooseTheWebSocketLink) {
  host::EngineConfig ec;
  host::Engine engine(ec);
  struct Case {
    const char* text;
    bool ok, webSocket, secure;
    const char* host;
    std::uint16_t port;
  } cases[] = {
      {"ws://127.0.0.1:7421", true, true, false, "127.0.0.1", 7421},
      {"ws://127.0.0.1:7421/", true, true, false, "127.0.0.1", 7421},
      {"wss://games.example.org", true, true, true, "games.example.org", 443},
      {"ws://games.example.org", true, true, false, "games.example.org", 80},
      {"wss://[::1]:8443", true, true, true, "::1", 8443},
      {"127.0.0.1:7500", true, false, false, "127.0.0.1", 7500},
      {"http://games.example.org", false, false, false, nullptr, 0},
      {"ws://", false, false, false, nullptr, 0},
      {"ws://host:99999", false, false, false, nullptr, 0},
  };
  for (const auto& t : cases) {
    ServicesOptions o;
    o.server = t.text;
    ClientConfig c;
    c.webSocket = !t.webSocket;  // a previous setting must not stick
    const std::string err = makeClientConfig(o, engine, c);
    EXPECT_EQ(err.empty(), t.ok) << t.text << ": " << err;
    // After a refusal the remaining fields have no expected values.
    if (!t.ok) continue;
    EXPECT_EQ(c.webSocket, t.webSocket) << t.text;
    EXPECT_EQ(c.secure, t.secure) << t.text;
    EXPECT_EQ(c.host, t.host) << t.text;
    EXPECT_EQ(c.port, t.port) << t.text;
  }
}

TEST(ServicesOptions, OptionBeatsEnvironmentWhichBeatsTheDefault) {
  host::EngineConfig ec;
  ec.dataDir = "/tmp/skyputt-data";
  host::Engine engine(ec);
  ::setenv("SKYPUTT_SERVER", "10.0.0.5:7600", 1);
  ClientConfig c;
  ServicesOptions o;
  EXPECT_EQ(makeClientConfig(o, engine, c), "");
  EXPECT_EQ(c.host, "10.0.0.5");
  EXPECT_EQ(c.port, 7600);
  EXPECT_EQ(c.dataDir, ec.dataDir);

  // The environment variable is still set here, so the new values can only come from the option.
  o.server = "127.0.0.1:7700";
  o.name = "Mina";
  EXPECT_EQ(makeClientConfig(o, engine, c), "");
  EXPECT_EQ(c.host, "127.0.0.1");
  EXPECT_EQ(c.port, 7700);
  EXPECT_EQ(c.playerName, "Mina");

  ::setenv("SKYPUTT_SERVER", "bad:port", 1);
  // Emptying the options makes the bad environment value count; an option given would have hidden
  // it.
  o = {};
  ClientConfig untouched;
  const std::string err = makeClientConfig(o, engine, untouched);
  // The message has to name the variable, as the player typed no address that could be at fault.
  EXPECT_NE(err.find("SKYPUTT_SERVER"), std::string::npos) << err;
  EXPECT_EQ(untouched.port, 7420);
  ::unsetenv("SKYPUTT_SERVER");
  c = {};
  EXPECT_EQ(makeClientConfig(o, engine, c), "");
  EXPECT_EQ(c.host, "127.0.0.1");
  EXPECT_EQ(c.port, 7420);

  CLI::App app;
  ServicesOptions parsed;
  addServicesOptions(app, parsed);
  const char* argv[] = {"game", "--server", "h:1", "--name", "Jun"};
  app.parse(5, const_cast<char**>(argv));
  EXPECT_EQ(parsed.server, "h:1");
  EXPECT_EQ(parsed.name, "Jun");
}

// Signs in against a real server on a free-standing thread of control, with no direct pump of the
// client, then checks which name wins.
TEST(GameServicesModule, TheFrameLoopPumpsTheClientAndNameDefaultsYieldToTheOption) {
  test::TempDir dir;
  test::RunningServer server(dir.sub("server.db"));
  host::EngineConfig ec;
  ec.dataDir = dir.sub("data");
  host::Engine engine(ec);
  auto& services = engine.module<GameServices>();
  ClientConfig c;
  c.port = server.port();
  c.dataDir = ec.dataDir;
  c.playerName = "FromOption";
  // The second argument marks the name as chosen by the player, so setDefaultName() must leave it
  // alone. With false, further down, the default replaces it.
  services.configure(c, true);
  services.setDefaultName("profile-id");
  EXPECT_EQ(services.client().config().playerName, "FromOption");

  // Stays empty until the answer comes, which keeps "no answer yet" apart from "refused".
  std::optional<bool> ok;
  services.client().signIn([&](bool r) { ok = r; });
  // Only engine.frame() runs here, so an answer proves that the frame loop pumps the client. The
  // sleep gives the server time; 3000 rounds allow at least three seconds.
  for (int i = 0; i < 3000 && !ok; ++i) {
    engine.frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(ok.has_value());
  EXPECT_TRUE(*ok);
  EXPECT_EQ(services.client().displayName(), "FromOption");
  const auto dump = engine.automation().dump()["gameServices"];
  EXPECT_EQ(dump["signedIn"], true);
  EXPECT_EQ(dump["name"], "FromOption");
  EXPECT_EQ(dump["server"], "127.0.0.1:" + std::to_string(server.port()));

  services.configure(c, false);
  services.setDefaultName("profile-id");
  EXPECT_EQ(services.client().config().playerName, "profile-id");

  // From the command line: a bad address is refused and leaves the client as it was.
  ServicesOptions o;
  o.server = "127.0.0.1:99999";
  // 99999 is above 65535, the highest port, so this fails before the client is touched.
  EXPECT_NE(startGameServices(engine, o), "");
  EXPECT_EQ(services.client().config().port, server.port());
  o.server = "127.0.0.1:4321";
  o.name = "Jun";
  EXPECT_EQ(startGameServices(engine, o), "");
  EXPECT_EQ(services.client().config().port, 4321);
  // A name from the command line counts as chosen, just like configure() with true.
  services.setDefaultName("profile-id");
  EXPECT_EQ(services.client().config().playerName, "Jun");
  EXPECT_EQ(services.client().config().dataDir, ec.dataDir);
}

}  // namespace
