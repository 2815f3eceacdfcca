// The Adapter's game-services requests reach the two managers by channel and payload form.
#include "match/bridge_request_routing.h"

#include <gtest/gtest.h>

#include "host/engine.h"
#include "match/gpgs_multi_manager.h"
#include "platform/server_client_module.h"
#include "profile/gpgs_manager.h"

namespace {

using skyputt::Adapter;
using skyputt::MESSAGE;
using Bytes = std::vector<std::uint8_t>;
namespace platform = skyputt::platform;

// Checks where requests sent through the Adapter end up. Each send goes to the transport, which
// offers it to routeServiceRequest; from there it reaches the room manager, the account manager
// or, when refused, the list of leftovers. This room records outgoing bytes and leave requests in
// place of a real one. A second test replaces the engine's client between two quick matches to
// check that the room manager uses the current one.
struct WireRoom : platform::RealTimeMultiplayer {
  std::vector<Bytes> sent;
  int leaves = 0;
  void createQuickGame(int, int, int, platform::RoomListener*) override {}
  void leaveRoom() override { ++leaves; }
  void sendMessageToAll(bool, const Bytes& d) override { sent.push_back(d); }
  std::optional<platform::Participant> getSelf() const override { return std::nullopt; }
  std::vector<platform::Participant> getConnectedParticipants() const override { return {}; }
  void detachRoomListener(platform::RoomListener*) override {}
};

TEST(ServiceRoutes, RequestsReachTheirManagerByChannelAndForm) {
  WireRoom room;
  platform::ClientConfig config;
  config.port = 1;  // nothing there: the account manager's requests fail quietly
  platform::ServicesClient offline(config);
  host::Engine engine;
  auto* bridge = Adapter::Instance();
  std::vector<int> elsewhere;
  // A false result means neither manager's channel took the request, so its code is kept for the
  // check at the end.
  bridge->setTransport([&](const Adapter::Request& r) {
    if (!skyputt::routeServiceRequest(r)) elsewhere.push_back(r.code);
  });
  auto* multi = skyputt::GPGSMultiManager::Instance();
  multi->setClient(&room);
  multi->setBridge(skyputt::MultiBridge::adapterSends());
  auto* account = skyputt::GPGSManager::Instance();
  account->setClient(&offline);

  bridge->send(MESSAGE::REQUEST_MATCHINFO);
  bridge->send(MESSAGE::GAMECLEAR);
  // The payload has no wire kind yet; the manager puts a 2 in front, giving 2, 3, 6.
  bridge->send(MESSAGE::DATA, Bytes{3, 6});
  bridge->send(MESSAGE::GIVEUP);
  bridge->send(MESSAGE::CONNECT_CHECK, std::string("text is dropped on this channel"));
  // Five requests make three messages: GAMECLEAR and the text payload put nothing on the wire.
  EXPECT_EQ(room.sent, (std::vector<Bytes>{{2, 19}, {2, 3, 6}, {3}}));
  bridge->send(MESSAGE::LEFT_ROOM);
  EXPECT_EQ(room.leaves, 1);

  bridge->send(MESSAGE::SAVE_SAVEDGAME, std::string(R"({"Gold":7})"));
  EXPECT_EQ(account->_myData, R"({"Gold":7})");
  // The saving flag is already up when send returns, before any frame has run.
  EXPECT_TRUE(account->mSaving);
  bridge->send(MESSAGE::SIGNIN_LEADER, std::string(R"({"Gold":8})"));
  EXPECT_EQ(account->_signInWith, int(MESSAGE::SIGNIN_LEADER));
  EXPECT_EQ(account->_myData, R"({"Gold":8})");
  bridge->send(MESSAGE::ACHI_STEP, 5);  // an integer alone has no action on this channel

  bridge->send(MESSAGE::SHOW_ADMOB_BANNER);
  bridge->send(MESSAGE::TOAST, std::string("hello"));
  bridge->send(1000);
  // Just the last three sends come back. GAMECLEAR, the dropped text and the lone integer count as
  // handled although they had no visible effect.
  EXPECT_EQ(elsewhere, (std::vector<int>{56, 64, 1000}));
}

}  // namespace

namespace {

TEST(EngineClient, ManagersFollowAReconfiguredClient) {
  host::Engine engine;
  auto& services = engine.module<platform::GameServices>();
  platform::ClientConfig config;
  config.port = 1;
  services.configure(config, false);
  auto* multi = skyputt::GPGSMultiManager::Instance();
  std::vector<std::string> toasts;
  skyputt::MultiBridge b;
  b.receiveString = [&](MESSAGE, const std::string& s) { toasts.push_back(s); };
  multi->setBridge(b);
  // Not signed in: the quick match fails at the next pump, through whichever client is current.
  multi->startQuickGame({'1'});
  // No frame has run since the first quick match, so its failure is still pending and disappears
  // with the old client.
  services.configure(config, false);  // the old client (and its listener record) is gone
  multi->startQuickGame({'1'});
  engine.runFrames(2);
  // Both starts report waiting at once, but just the second lives long enough to fail.
  EXPECT_EQ(toasts,
            (std::vector<std::string>{"WAIT_RESPONSE", "WAIT_RESPONSE", "ROOM_CONNECT_FAIL"}));
  // The addresses are compared: the manager was never given this client here, so it must find the
  // engine's current one itself.
  EXPECT_EQ(&multi->client(), &services.client());
}

}  // namespace
