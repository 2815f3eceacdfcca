// The game-services client against a real server on a loopback port.
#include "platform/server_client.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "client.h"
#include "server_fixture.h"
#include "temp_postgres.h"

using namespace skyputt::platform;
using skyputt::platform::test::pumpUntil;
using skyputt::platform::test::RunningServer;
using skyputt::platform::test::TempDir;

namespace {

// Checks ServicesClient end to end: sign-in, saved games, achievements, scores, quick-match rooms,
// reconnecting and the secret file on disk. Nearly every case follows one path: start a request,
// let its callback store the outcome in a local, call pumpUntil until that local is set, then
// check it. Room events go to a Recorder in the same way. A data folder stands for a device, so
// two clients on one folder share an account, while separate folders give separate players.
unsigned fileMode(const std::filesystem::path& p) {
  struct stat st {};
  // The failure value cannot be mistaken for a mode, because a real result is masked to at most
  // 0777. A missing file therefore fails the comparison with 0600.
  if (::stat(p.c_str(), &st) != 0) return 0xFFFF;
  // Drops the file type bits: a regular file with st_mode 0100600 comes out as 0600.
  return st.st_mode & 0777;
}

// A loopback UDP port nothing answers on: bound by a socket of the test that never reads.
struct SilentPort {
  // Held open for the life of the object, which keeps the port reserved. Datagrams to it are
  // queued and not rejected, so a client has to run into its own timeout.
  int fd = -1;
  std::uint16_t port = 0;
  SilentPort() {
    fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    // The zeroed sin_port asks the kernel for a free port; getsockname below reads back the one it
    // chose.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~SilentPort() { ::close(fd); }
};

// Every case runs over ENet and over WebSocket (the parameter: true for WebSocket).
class ClientTest : public ::testing::TestWithParam<bool> {
 protected:
  // Must stay declared before `server`: the server's database path comes from it, and members are
  // destroyed in reverse order, so the server thread has stopped before the folder is deleted.
  TempDir dir;
  RunningServer server{dir.sub("server.db")};

  // `otherLink`: over the transport the test does not run on (players of both kinds meet).
  std::unique_ptr<ServicesClient> makeClient(const std::string& name, const std::string& folder,
                                             bool otherLink = false) {
    // `!=` works as an exclusive or. With the parameter true (WebSocket), otherLink false gives
    // WebSocket and otherLink true gives ENet; with the parameter false it is the other way round.
    ClientConfig c = server.clientConfig(GetParam() != otherLink);
    c.playerName = name;
    // The folder decides which player this is: reusing a name such as "phone" brings back the same
    // device secret and so the same account.
    c.dataDir = dir.sub(folder);
    c.connectTimeoutMs = 500;
    return std::make_unique<ServicesClient>(c);
  }

  // Returns void because the ASSERT macros need it. A failed ASSERT leaves only this helper, so
  // the calling test carries on.
  static void signIn(ServicesClient& c) {
    // Empty means no answer yet, which is different from an answer of false; the wait ends on
    // either answer and the second ASSERT tells them apart.
    std::optional<bool> result;
    c.signIn([&](bool ok) { result = ok; });
    ASSERT_TRUE(pumpUntil({&c}, [&] { return result.has_value(); }));
    ASSERT_TRUE(*result);
  }
};

// Keeps every room callback in arrival order, so that a test can check how often something was
// reported as well as what was reported.
struct Recorder : RoomListener {
  std::vector<float> progress;
  std::vector<bool> connected;
  // A counter and not a flag, so a test can tell a single report from a repeated one.
  int left = 0;
  std::vector<Participant> participantsLeft;
  std::vector<std::string> peersConnected, peersDisconnected;
  struct Msg {
    bool reliable;
    std::string sender;
    Bytes data;
  };
  std::vector<Msg> messages;
  void OnRoomSetupProgress(float p) override { progress.push_back(p); }
  void OnRoomConnected(bool ok) override { connected.push_back(ok); }
  void OnLeftRoom() override { ++left; }
  void OnParticipantLeft(const Participant& p) override { participantsLeft.push_back(p); }
  void OnPeersConnected(const std::vector<std::string>& ids) override {
    // Appends, so the list covers the whole life of the recorder and is not a picture of who is
    // connected now.
    peersConnected.insert(peersConnected.end(), ids.begin(), ids.end());
  }
  void OnPeersDisconnected(const std::vector<std::string>& ids) override {
    peersDisconnected.insert(peersDisconnected.end(), ids.begin(), ids.end());
  }
  void OnRealTimeMessageReceived(bool reliable, const std::string& sender,
                                 const Bytes& data) override {
    messages.push_back({reliable, sender, data});
  }
};

TEST_P(ClientTest, SignInKeepsSecretAndTokenPrivateAndTheSameDeviceIsTheSamePlayer) {
  auto a = makeClient("Mina", "phone");
  bool called = false;
  a->signIn([&](bool) { called = true; });
  // Has to come before the first pump, since from then on the callback may run.
  EXPECT_FALSE(called) << "results come from pump(), never from the call";
  ASSERT_TRUE(pumpUntil({a.get()}, [&] { return called; }));
  ASSERT_TRUE(a->signedIn());
  EXPECT_EQ(a->displayName(), "Mina");
  EXPECT_EQ(fileMode(a->secretPath()), 0600u);
  EXPECT_EQ(fileMode(a->tokenPath()), 0600u);
  const auto account = a->accountId();
  // Destroys the first client before the next one opens the folder, so whatever carries over to
  // `again` comes from the files and the server.
  a.reset();

  // Same folder (same device secret), new name: the same account, renamed.
  auto again = makeClient("Mina2", "phone");
  signIn(*again);
  EXPECT_EQ(again->accountId(), account);
  EXPECT_EQ(again->displayName(), "Mina2");

  // Another folder is another device and so another player.
  auto other = makeClient("Jun", "tablet");
  signIn(*other);
  EXPECT_NE(other->accountId(), account);

  // Sign-out removes the token from the folder and refuses further calls.
  std::optional<ServiceStatus> out;
  again->signOut([&](ServiceStatus s) { out = s; });
  ASSERT_TRUE(pumpUntil({again.get()}, [&] { return out.has_value(); }));
  EXPECT_TRUE(out->ok()) << out->describe();
  EXPECT_FALSE(again->signedIn());
  EXPECT_FALSE(std::filesystem::exists(again->tokenPath()));
  std::optional<ServiceStatus> refused;
  // Even a call made while signed out reports through its callback during pump, so the test waits
  // for it like any other reply.
  again->openSavedGame("gamestate", [&](ServiceStatus s, SavedGameMeta) { refused = s; });
  ASSERT_TRUE(pumpUntil({again.get()}, [&] { return refused.has_value(); }));
  EXPECT_EQ(refused->code, ServiceStatus::Code::NotSignedIn);
}

TEST_P(ClientTest, SavedGameOpenWriteReadAndLongestPlayedTimeWins) {
  auto a = makeClient("Mina", "phone");
  signIn(*a);
  std::optional<SavedGameMeta> opened;
  a->openSavedGame("gamestate", [&](ServiceStatus s, SavedGameMeta m) {
    EXPECT_TRUE(s.ok()) << s.describe();
    opened = m;
  });
  ASSERT_TRUE(pumpUntil({a.get()}, [&] { return opened.has_value(); }));

  const std::string record = R"({"gold":120})";
  std::optional<bool> written;
  // The 5000 is the played time in milliseconds that later writes are compared with.
  a->writeSavedGame("gamestate", 5000, "Saved Game at now", Bytes(record.begin(), record.end()),
                    [&](ServiceStatus s, bool w, SavedGameMeta) {
                      EXPECT_TRUE(s.ok()) << s.describe();
                      written = w;
                    });
  ASSERT_TRUE(pumpUntil({a.get()}, [&] { return written.has_value(); }));
  EXPECT_TRUE(*written);

  // A shorter played time does not replace the stored copy.
  written.reset();
  SavedGameMeta kept;
  // 100 is less than 5000, so the server keeps its copy: the callback gets false together with the
  // details of the copy that was kept, whose played time is still 5000.
  a->writeSavedGame("gamestate", 100, "older", Bytes{'{', '}'},
                    [&](ServiceStatus, bool w, SavedGameMeta m) {
                      written = w;
                      kept = m;
                    });
  ASSERT_TRUE(pumpUntil({a.get()}, [&] { return written.has_value(); }));
  EXPECT_FALSE(*written);
  EXPECT_EQ(kept.playedMs, 5000);

  // A second process on the same device reads what the first wrote.
  auto b = makeClient("Mina", "phone");
  // Client `a` is still alive here, so the same device has two clients signed in at once.
  signIn(*b);
  std::optional<Bytes> data;
  SavedGameMeta meta;
  b->readSavedGame("gamestate", [&](ServiceStatus s, SavedGameMeta m, Bytes d) {
    EXPECT_TRUE(s.ok()) << s.describe();
    meta = m;
    data = d;
  });
  ASSERT_TRUE(pumpUntil({b.get()}, [&] { return data.has_value(); }));
  // Comparing the content, and not just the played time, shows that the refused "{}" left the
  // stored bytes alone.
  EXPECT_EQ(std::string(data->begin(), data->end()), record);
  EXPECT_TRUE(meta.exists);
  EXPECT_EQ(meta.playedMs, 5000);
  EXPECT_EQ(meta.description, "Saved Game at now");
}

TEST_P(ClientTest, AchievementsLeaderboardsAndTheirPages) {
  auto a = makeClient("Mina", "phone");
  auto b = makeClient("Jun", "tablet");
  signIn(*a);
  signIn(*b);
  int replies = 0;
  // The `auto` parameter lets one lambda serve calls that deliver different second arguments; only
  // the status matters here.
  auto count = [&](ServiceStatus s, auto) {
    EXPECT_TRUE(s.ok()) << s.describe();
    ++replies;
  };
  a->unlockAchievement("ACH_CLEAR1", count);
  a->setAchievementSteps("ACH_CLEAR400", 12, count);
  a->reportScore("LEADER_STAGE", 40, count);
  b->reportScore("LEADER_STAGE", 75, count);
  // Three replies for Mina and one for Jun. All four must be in before the pages are requested, or
  // a page could be built without one of the scores.
  ASSERT_TRUE(pumpUntil({a.get(), b.get()}, [&] { return replies == 4; }));

  std::optional<ServicePage> ach, boards;
  a->achievementsPage([&](ServiceStatus s, ServicePage p) {
    EXPECT_TRUE(s.ok()) << s.describe();
    ach = p;
  });
  // Asks for one board with scores and one without, to cover both layouts in a single page.
  a->leaderboardsPage({"LEADER_STAGE", "LEADER_MULTI"}, 10, [&](ServiceStatus s, ServicePage p) {
    EXPECT_TRUE(s.ok()) << s.describe();
    boards = p;
  });
  ASSERT_TRUE(pumpUntil({a.get()}, [&] { return ach && boards; }));
  EXPECT_EQ(ach->title, "Achievements");
  EXPECT_EQ(ach->lines,
            (std::vector<std::string>{"ACH_CLEAR1  unlocked", "ACH_CLEAR400  steps 12"}));
  // Scores are ranked from high to low, so Jun's 75 comes before Mina's 40 although Mina reported
  // first. The board without scores still gets its heading, followed by a placeholder line.
  EXPECT_EQ(boards->lines,
            (std::vector<std::string>{"LEADER_STAGE", "  1. Jun  75", "  2. Mina  40",
                                      "LEADER_MULTI", "  No scores yet"}));
}

// One player over each transport: the room relays between them either way.
TEST_P(ClientTest, QuickMatchPairsTwoPlayersRelaysMessagesAndLeaves) {
  auto a = makeClient("Mina", "phone");
  // The `true` puts Jun on the transport that Mina is not using.
  auto b = makeClient("Jun", "tablet", true);
  signIn(*a);
  signIn(*b);
  Recorder ra, rb;
  a->createQuickGame(1, 1, 0, &ra);
  b->createQuickGame(1, 1, 0, &rb);
  ASSERT_TRUE(pumpUntil({a.get(), b.get()},
                        [&] { return !ra.connected.empty() && !rb.connected.empty(); }));
  // Comparing the whole vector also proves that the connected callback ran exactly once.
  EXPECT_EQ(ra.connected, std::vector<bool>{true});
  EXPECT_FALSE(ra.progress.empty());
  EXPECT_EQ(ra.progress.back(), 100.0f);

  auto selfA = a->getSelf(), selfB = b->getSelf();
  // Guards the dereferences below: getSelf returns an empty optional outside a room.
  ASSERT_TRUE(selfA && selfB);
  EXPECT_NE(selfA->id, selfB->id);
  EXPECT_EQ(selfA->displayName, "Mina");
  EXPECT_EQ(ra.peersConnected, std::vector<std::string>{selfB->id});
  auto list = a->getConnectedParticipants();
  // The list includes the player itself, hence two entries, whereas peersConnected names only the
  // other player.
  ASSERT_EQ(list.size(), 2u);
  for (auto& p : list) EXPECT_EQ(p.displayName, p.id == selfA->id ? "Mina" : "Jun");

  const Bytes shot = {2,  3,  3,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                      12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
  a->sendMessageToAll(true, shot);
  // A second message of another length shows that messages arrive in order and are not joined: 27
  // bytes first, then a single one.
  a->sendMessageToAll(true, {1});
  ASSERT_TRUE(pumpUntil({a.get(), b.get()}, [&] { return rb.messages.size() == 2; }));
  EXPECT_EQ(rb.messages[0].data, shot);
  EXPECT_EQ(rb.messages[0].sender, selfA->id);
  EXPECT_TRUE(rb.messages[0].reliable);
  EXPECT_EQ(rb.messages[1].data, Bytes{1});

  // The two sides learn of this differently: the leaver gets OnLeftRoom, while the player who
  // stays gets OnParticipantLeft.
  a->leaveRoom();
  ASSERT_TRUE(pumpUntil({a.get(), b.get()},
                        [&] { return ra.left == 1 && rb.participantsLeft.size() == 1; }));
  EXPECT_EQ(rb.participantsLeft[0].id, selfA->id);
  EXPECT_EQ(rb.participantsLeft[0].displayName, "Mina");
  EXPECT_FALSE(a->getSelf().has_value());
  // Out of the room, sends go nowhere.
  a->sendMessageToAll(true, {7});
  // The condition never holds, so this simply pumps both clients for 100 ms, giving a wrongly
  // relayed message time to show up before the count is checked.
  pumpUntil(
      {a.get(), b.get()}, [] { return false; }, 100);
  EXPECT_EQ(rb.messages.size(), 2u);
}

TEST_P(ClientTest, ServerGoingAwayEndsTheRoomAndFailsWaitingRequests) {
  auto a = makeClient("Mina", "phone");
  auto b = makeClient("Jun", "tablet");
  signIn(*a);
  signIn(*b);
  Recorder ra, rb;
  a->createQuickGame(1, 1, 0, &ra);
  b->createQuickGame(1, 1, 0, &rb);
  ASSERT_TRUE(pumpUntil({a.get(), b.get()},
                        [&] { return !ra.connected.empty() && !rb.connected.empty(); }));
  // The clients keep pumping while the server shuts down, as running games would.
  std::thread stopper([&] { server.stop(); });
  // The outcome is stored and not asserted on the spot: an ASSERT would return before the join,
  // and destroying a std::thread that is still joinable terminates the program.
  const bool bothLeft = pumpUntil({a.get(), b.get()}, [&] { return ra.left >= 1 && rb.left >= 1; });
  stopper.join();
  ASSERT_TRUE(bothLeft);
  EXPECT_FALSE(a->getSelf().has_value());
  std::optional<ServiceStatus> st;
  a->listAchievements([&](ServiceStatus s, std::vector<AchievementState>) { st = s; });
  // Waits longer than the default 3000 ms, since the client may first have to try and fail to
  // reach the stopped server.
  ASSERT_TRUE(pumpUntil(
      {a.get()}, [&] { return st.has_value(); }, 6000));
  EXPECT_EQ(st->code, ServiceStatus::Code::NoConnection);
}

// Without this the TEST_P cases have no parameter to run with. The lambda ends each test name with
// the transport instead of an index.
INSTANTIATE_TEST_SUITE_P(Transports, ClientTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "WebSocket" : "ENet"; });

// Kept apart from ClientTest because its case needs a server with its own idle timeout, and
// ClientTest always starts one with the default settings.
class ClientSession : public ::testing::TestWithParam<bool> {};

TEST_P(ClientSession, AClosedConnectionIsReopenedAndTheSessionResumedOnTheNextCall) {
  TempDir dir;
  RunningServer server(dir.sub("server.db"),
                       [](skyputt::server::ServerConfig& c) { c.idleTimeoutMs = 200; });
  ClientConfig c = server.clientConfig(GetParam());
  c.playerName = "Mina";
  c.dataDir = dir.sub("phone");
  c.keepAliveMs = 60000;  // let the server's idle timeout close the connection
  ServicesClient client(c);
  std::optional<bool> ok;
  client.signIn([&](bool r) { ok = r; });
  ASSERT_TRUE(pumpUntil({&client}, [&] { return ok.has_value(); }));
  ASSERT_TRUE(*ok);
  // Nothing is sent on purpose: the connection should close after about 200 ms of silence, far
  // sooner than the 60000 ms keep-alive.
  ASSERT_TRUE(pumpUntil(
      {&client}, [&] { return !client.connected(); }, 5000));
  // Losing the connection is not signing out: the client keeps its session, and the next call
  // reconnects without another signIn.
  EXPECT_TRUE(client.signedIn());
  std::optional<ServiceStatus> st;
  client.unlockAchievement("ACH_A", [&](ServiceStatus s, AchievementState) { st = s; });
  ASSERT_TRUE(pumpUntil({&client}, [&] { return st.has_value(); }));
  EXPECT_TRUE(st->ok()) << st->describe();
  EXPECT_TRUE(client.connected());

  // The session is ended from elsewhere (here: its token, read from the data folder, signs out):
  // the next call is refused and the client counts itself signed out.
  std::ifstream tokenFile(client.tokenPath());
  std::string hex;
  tokenFile >> hex;
  Bytes token;
  // Reads two hex digits per byte, so "0a" becomes 10 and 64 digits give 32 bytes. The `i + 1`
  // bound leaves out an odd last digit.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    token.push_back(std::uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
  ASSERT_EQ(token.size(), 32u);
  skyputt::server::Client raw;
  ASSERT_TRUE(raw.connect("127.0.0.1", server.port()));
  // The raw connection acts for the same session by presenting its token, so the sign-out happens
  // without `client` being told.
  raw.setToken(token);
  auto reply = raw.call(raw.begin(skyputt::server::wire::Kind::SignOut));
  ASSERT_TRUE(reply && reply->status == skyputt::server::wire::Status::Ok);
  // Cleared so that the next wait cannot end at once on the status of the earlier call.
  st.reset();
  client.unlockAchievement("ACH_B", [&](ServiceStatus s, AchievementState) { st = s; });
  ASSERT_TRUE(pumpUntil({&client}, [&] { return st.has_value(); }));
  // Refused and not NotSignedIn: the client still believed it was signed in, so the call went out
  // and the server turned it down.
  EXPECT_EQ(st->code, ServiceStatus::Code::Refused);
  EXPECT_FALSE(client.signedIn());
  EXPECT_FALSE(std::filesystem::exists(client.tokenPath()));
}

INSTANTIATE_TEST_SUITE_P(Transports, ClientSession, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "WebSocket" : "ENet"; });

TEST(ClientNoServer, SignInAndMatchingFailWhenNothingAnswers) {
  TempDir dir;
  // Declared before the client so that the port stays taken until the client is gone.
  SilentPort silent;
  ClientConfig c;
  c.port = silent.port;
  c.dataDir = dir.path();
  c.connectTimeoutMs = 300;
  ServicesClient client(c);
  std::optional<bool> result;
  client.signIn([&](bool ok) { result = ok; });
  Recorder r;
  // Queued before any pump, while sign-in is still pending. Both must report failure by
  // themselves, the room through OnRoomConnected(false).
  client.createQuickGame(1, 1, 0, &r);
  ASSERT_TRUE(pumpUntil({&client}, [&] { return result.has_value() && !r.connected.empty(); }));
  EXPECT_FALSE(*result);
  EXPECT_FALSE(client.signedIn());
  EXPECT_EQ(r.connected, std::vector<bool>{false});
  // Unknown host names fail the same way.
  c.host = "no-such-host.invalid";
  // The top-level name "invalid" is reserved and never resolves, so this attempt fails at the name
  // lookup, not at a silent port.
  ServicesClient named(c);
  result.reset();
  named.signIn([&](bool ok) { result = ok; });
  ASSERT_TRUE(pumpUntil(
      {&named}, [&] { return result.has_value(); }, 5000));
  EXPECT_FALSE(*result);
}

TEST(ClientNames, SignInNameIsCutToTheServersLimitOnACharacterBoundary) {
  // The limit is 32 bytes, not characters. In the fifth case 31 + 3 = 34 bytes is too long, and
  // cutting at 32 would leave a broken character, so the result has 31. Input with nothing usable
  // left, whether empty or not valid UTF-8, becomes "Player".
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", "Player"},
      {"Mina", "Mina"},
      {"0123456789abcdef0123456789abcdef", "0123456789abcdef0123456789abcdef"},
      {"0123456789abcdef0123456789abcdef-extra", "0123456789abcdef0123456789abcdef"},
      // 31 ASCII bytes then a 3-byte character: the character does not fit and is dropped whole.
      {std::string(31, 'a') + "\xea\xb0\x80", std::string(31, 'a')},
      {"\xff\xfe", "Player"},
  };
  for (auto& c : cases) EXPECT_EQ(ServicesClient::signInName(c.in), c.out) << c.in;
}

TEST(ClientSecret, ALooseSecretFileIsNarrowedAndKept) {
  TempDir dir;
  const auto path = dir.path() / "services_secret";
  {
    // The inner scope closes the file, so its content is on disk before the mode is changed and
    // the client reads it.
    std::ofstream f(path);
    f << std::string(64, 'a') << "\n";
  }
  ::chmod(path.c_str(), 0644);
  ClientConfig c;
  c.dataDir = dir.path();
  c.port = 1;
  c.connectTimeoutMs = 50;
  ServicesClient client(c);
  bool done = false;
  // Whether sign-in succeeds does not matter; waiting for the callback just makes sure the client
  // has dealt with the secret file.
  client.signIn([&](bool) { done = true; });
  ASSERT_TRUE(pumpUntil({&client}, [&] { return done; }));
  EXPECT_EQ(fileMode(path), 0600u);
  std::ifstream f(path);
  std::string text;
  // `>>` stops at the newline, so only the 64 digits are compared.
  f >> text;
  EXPECT_EQ(text, std::string(64, 'a'));
}

}  // namespace

namespace {

TEST(ClientSecret, AnUnreadableSecretFileIsKeptAsideNotOverwritten) {
  struct Case {
    const char* what;
    std::string content;
  } cases[] = {{"not hex", "this is not a secret\n"}, {"too short", "abcd\n"}, {"empty", ""}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    // A new folder for each case, so that the count of files kept aside starts from zero.
    TempDir dir;
    const auto path = dir.path() / "services_secret";
    {
      std::ofstream f(path, std::ios::binary);
      f << k.content;
    }
    ClientConfig c;
    c.dataDir = dir.path();
    c.port = 1;
    c.connectTimeoutMs = 50;
    ServicesClient client(c);
    bool done = false;
    client.signIn([&](bool) { done = true; });
    ASSERT_TRUE(pumpUntil({&client}, [&] { return done; }));
    std::vector<std::filesystem::path> kept;
    // The name is matched by its beginning because the part after the dash is not fixed; rfind
    // with position 0 can only match at the start.
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      if (e.path().filename().string().rfind("services_secret.unreadable-", 0) == 0)
        kept.push_back(e.path());
    // Also protects kept[0] below from an empty list.
    ASSERT_EQ(kept.size(), 1u);
    std::ifstream old(kept[0], std::ios::binary);
    // Compares every byte, the final newline included; the empty file must be kept aside as well.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), {}), k.content);
    // A new secret is stored in its place for the new account.
    std::ifstream fresh(path);
    std::string text;
    fresh >> text;
    // The length is enough to tell old from new: the three old contents would read back as 4, 4
    // and 0 characters.
    EXPECT_EQ(text.size(), 64u);
  }
}

TEST(ClientRetry, ASignInThatGetsNoReplyInTimeIsTriedAgainAfterABackOff) {
  TempDir dir;
  RunningServer server{dir.sub("server.db")};
  // The server's store is held (a slow disk, a crowd ahead): the first attempts time out.
  server.server().onStore(
      [](skyputt::server::Store&) { std::this_thread::sleep_for(std::chrono::milliseconds(600)); });
  // One attempt gives up after 200 ms, well inside the 600 ms hold. With six, the five before the
  // last already take over 5 x 200 = 1000 ms with their pauses, so a later one finds the store
  // free.
  struct Case {
    int attempts;
    bool signedIn;
  } cases[] = {{1, false}, {6, true}};
  for (const auto& k : cases) {
    ClientConfig c;
    c.port = server.port();
    c.playerName = "patient";
    // Both cases use the same folder, so the second tries again with the secret of the first.
    c.dataDir = dir.sub("device");
    c.requestTimeoutMs = 200;
    c.signInAttempts = k.attempts;
    c.signInBackoffMs = 100;
    ServicesClient client(c);
    std::optional<bool> result;
    const auto start = std::chrono::steady_clock::now();
    client.signIn([&](bool ok) { result = ok; });
    ASSERT_TRUE(pumpUntil(
        {&client}, [&] { return result.has_value(); }, 6000));
    EXPECT_EQ(*result, k.signedIn) << k.attempts << " attempts";
    EXPECT_EQ(client.signedIn(), k.signedIn);
    if (k.attempts == 1) {
      // A single 200 ms timeout fits under 500 ms; a hidden second attempt with its pause would
      // come to about the same 500 ms and fail the check.
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
      // The store is held again for the second case.
      server.server().onStore([](skyputt::server::Store&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
      });
    }
  }
}

TEST(ClientNodes, APlayerWhoseRoomIsOnTheOtherNodeGoesThereAndPlays) {
  using skyputt::server::testing::TempPostgres;
  if (TempPostgres::binDir().empty())
    GTEST_SKIP() << "PostgreSQL binaries are missing (scripts/install-deps installs postgresql)";
  // Declared before the servers so that it is destroyed after them, and the database outlives the
  // nodes using it.
  TempPostgres postgres;
  const std::string store = postgres.createDatabase("nodes");
  TempDir dir;
  // Both nodes use the same database, which is how one can learn of a room waiting on the other.
  RunningServer one(store), two(store);
  auto makeClient = [&](const std::string& name, std::uint16_t port) {
    ClientConfig c;
    c.port = port;
    c.playerName = name;
    c.dataDir = dir.sub(name);
    return std::make_unique<ServicesClient>(c);
  };
  auto a = makeClient("Mina", one.port());
  auto b = makeClient("Jun", two.port());
  for (ServicesClient* c : {a.get(), b.get()}) {
    std::optional<bool> ok;
    c->signIn([&](bool r) { ok = r; });
    ASSERT_TRUE(pumpUntil({c}, [&] { return ok.has_value(); }));
    ASSERT_TRUE(*ok);
  }
  Recorder ra, rb;
  a->createQuickGame(1, 1, 0, &ra);
  // Mina must be waiting before Jun asks. If both asked together, Jun's room could be the one
  // found, and the port check below would expect the wrong node.
  ASSERT_TRUE(pumpUntil({a.get()}, [&] { return !ra.progress.empty(); }));
  // Jun's node finds Mina waiting on the other node: Jun's client moves there.
  b->createQuickGame(1, 1, 0, &rb);
  ASSERT_TRUE(pumpUntil({a.get(), b.get()},
                        [&] { return !ra.connected.empty() && !rb.connected.empty(); }));
  EXPECT_EQ(ra.connected, std::vector<bool>{true});
  EXPECT_EQ(rb.connected, std::vector<bool>{true});
  // The move shows in the client's own configuration: it started with the port of `two` and now
  // holds that of `one`.
  EXPECT_EQ(b->config().port, one.port());
  auto selfA = a->getSelf(), selfB = b->getSelf();
  ASSERT_TRUE(selfA && selfB);
  EXPECT_EQ(rb.peersConnected, std::vector<std::string>{selfA->id});
  // Sent from the player who moved, to show that the new connection carries room traffic and not
  // just the join.
  b->sendMessageToAll(true, {7, 7});
  ASSERT_TRUE(pumpUntil({a.get(), b.get()}, [&] { return ra.messages.size() == 1; }));
  EXPECT_EQ(ra.messages[0].sender, selfB->id);
  EXPECT_EQ(ra.messages[0].data, (Bytes{7, 7}));
  // Jun's other calls go on, on the new node, with the same session.
  std::optional<ServiceStatus> st;
  // Jun signed in on `two`, yet this call is answered by `one` without a new signIn.
  b->listAchievements([&](ServiceStatus s, std::vector<AchievementState>) { st = s; });
  ASSERT_TRUE(pumpUntil({a.get(), b.get()}, [&] { return st.has_value(); }));
  EXPECT_TRUE(st->ok()) << st->describe();
}

}  // namespace
