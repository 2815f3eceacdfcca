// The game's client of the online game service (skyputt-server): sign-in, cloud saved games,
// achievements, leaderboards and real-time two-player rooms.
//
// Asynchronous: every call returns at once; the network is served without blocking in pump(),
// which the engine calls once per frame on the main thread, and every result arrives as a
// callback from inside pump(). A callback is never run from inside the call that asked for it.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct _ENetHost ENetHost;
typedef struct _ENetPeer ENetPeer;

namespace skyputt::server {
class WsLink;
namespace wire {
class Reader;
class Writer;
}  // namespace wire
}  // namespace skyputt::server

namespace skyputt::platform {

using Bytes = std::vector<std::uint8_t>;

// How a request ended.
struct ServiceStatus {
  enum class Code {
    Ok,
    NotSignedIn,   // the call needs a signed-in player
    NoConnection,  // the server could not be reached or the connection was lost
    Timeout,       // no answer in time
    Refused,       // the server answered with an error status
    BadReply,      // the answer could not be read
  };
  Code code = Code::Ok;
  int serverStatus = 0;  // the server's status byte when Refused
  std::string text;      // the server's error text or a short reason

  bool ok() const { return code == Code::Ok; }
  // The server refused for now, being busy (its answer RateLimited): try again later.
  bool busy() const;
  std::string describe() const;
  static ServiceStatus failure(Code c, std::string why) { return {c, 0, std::move(why)}; }
};

struct Participant {
  std::string id;
  std::string displayName;
};

struct SavedGameMeta {
  std::string name;
  bool exists = false;
  std::int64_t playedMs = 0;
  std::string description;
  std::int64_t modifiedMs = 0;
};

struct AchievementState {
  std::string id;
  int steps = 0;
  bool unlocked = false;
};

struct ScoreEntry {
  std::int64_t rank = 0;
  std::int64_t accountId = 0;
  std::string name;
  std::int64_t score = 0;
};

// One row of a stage's proven board: fewest putts first, then fewest frames.
struct StageEntry {
  std::int64_t rank = 0;
  std::int64_t accountId = 0;
  std::string name;
  int putts = 0;
  std::int64_t frames = 0;
};

// What the server made of a submitted stage score (the player's best as it stands).
struct StageResult {
  bool improved = false;
  int putts = 0;
  std::int64_t frames = 0;
  std::int64_t rank = 0;
};

struct ScoreResult {
  bool improved = false;
  std::int64_t best = 0;
  std::int64_t rank = 0;
};

// One of the service's own screens, as plain lines the game can list on a page.
struct ServicePage {
  std::string title;
  std::vector<std::string> lines;
};

// Room events, delivered from pump().
class RoomListener {
 public:
  virtual ~RoomListener() = default;
  virtual void OnRoomSetupProgress(float percent) = 0;
  virtual void OnRoomConnected(bool success) = 0;
  virtual void OnLeftRoom() = 0;
  virtual void OnParticipantLeft(const Participant& participant) = 0;
  virtual void OnPeersConnected(const std::vector<std::string>& participantIds) = 0;
  virtual void OnPeersDisconnected(const std::vector<std::string>& participantIds) = 0;
  virtual void OnRealTimeMessageReceived(bool isReliable, const std::string& senderId,
                                         const Bytes& data) = 0;
};

// The real-time multiplayer calls the room manager makes.
class RealTimeMultiplayer {
 public:
  virtual ~RealTimeMultiplayer() = default;
  // Quick match with minOpponents..maxOpponents opponents; events go to `listener`, which must
  // outlive the room (or be detached with detachRoomListener).
  virtual void createQuickGame(int minOpponents, int maxOpponents, int variant,
                               RoomListener* listener) = 0;
  virtual void leaveRoom() = 0;
  virtual void sendMessageToAll(bool reliable, const Bytes& data) = 0;
  virtual std::optional<Participant> getSelf() const = 0;
  virtual std::vector<Participant> getConnectedParticipants() const = 0;
  virtual void detachRoomListener(RoomListener* listener) = 0;
};

struct ClientConfig {
  std::string host = "127.0.0.1";
  std::uint16_t port = 7420;
  // Over WebSocket (ws://host:port/services, wss:// when `secure`) instead of ENet; the web
  // build has only this.
  bool webSocket = false;
  bool secure = false;
  // Display name sent at sign-in; names past 32 bytes are cut, an empty one becomes "Player".
  std::string playerName;
  // Where the device secret and the session token are kept (mode 0600); empty keeps them in
  // memory only (a new account per run).
  std::filesystem::path dataDir;
  int connectTimeoutMs = 3000;
  int requestTimeoutMs = 8000;
  int keepAliveMs = 30000;  // a quiet signed-in connection pings this often
  // A sign-in that fails for a passing reason (no reply in time, connection closed by the
  // server, server busy) is
  // tried again up to this many times in all, after signInBackoffMs, then twice as long each
  // time (a quarter either way at random, so that a crowd does not come back at once).
  int signInAttempts = 4;
  int signInBackoffMs = 1000;
};

class ServicesClient : public RealTimeMultiplayer {
 public:
  explicit ServicesClient(ClientConfig config);
  ~ServicesClient() override;
  ServicesClient(const ServicesClient&) = delete;
  ServicesClient& operator=(const ServicesClient&) = delete;

  const ClientConfig& config() const { return config_; }
  void setPlayerName(std::string name) { config_.playerName = std::move(name); }

  // Serves the network without waiting and runs the callbacks that are due. Main thread only.
  void pump();

  // Account. signIn connects when needed; the callback gets whether it worked.
  void signIn(std::function<void(bool success)> done);
  void signOut(std::function<void(ServiceStatus)> done = {});
  bool signedIn() const { return signedIn_; }
  const std::string& displayName() const { return displayName_; }
  std::int64_t accountId() const { return accountId_; }
  bool connected() const;

  // Saved games (open creates an empty one).
  void openSavedGame(const std::string& name,
                     std::function<void(ServiceStatus, SavedGameMeta)> done);
  void readSavedGame(const std::string& name,
                     std::function<void(ServiceStatus, SavedGameMeta, Bytes)> done);
  // `written` is false when the stored copy has a longer played time and was kept; `meta` then
  // describes the stored copy.
  void writeSavedGame(const std::string& name, std::int64_t playedMs,
                      const std::string& description, const Bytes& data,
                      std::function<void(ServiceStatus, bool written, SavedGameMeta)> done);

  // Achievements and leaderboards.
  void unlockAchievement(const std::string& id,
                         std::function<void(ServiceStatus, AchievementState)> done = {});
  void setAchievementSteps(const std::string& id, int steps,
                           std::function<void(ServiceStatus, AchievementState)> done = {});
  void listAchievements(std::function<void(ServiceStatus, std::vector<AchievementState>)> done);
  void reportScore(const std::string& board, std::int64_t score,
                   std::function<void(ServiceStatus, ScoreResult)> done = {});
  void topScores(const std::string& board, int count,
                 std::function<void(ServiceStatus, std::vector<ScoreEntry>)> done);
  void scoresAround(const std::string& board, int span,
                    std::function<void(ServiceStatus, std::vector<ScoreEntry>)> done);

  // Proven per-stage scores: a stage's score goes with its replay file, which the server plays
  // again before it stores the score (Refused with RateLimited while it is busy checking).
  void submitStageScore(int stage, int putts, std::int64_t frames, const std::string& replay,
                        std::function<void(ServiceStatus, StageResult)> done = {});
  void stageTop(int stage, int count,
                std::function<void(ServiceStatus, std::vector<StageEntry>)> done);
  // The replay kept with a player's entry on a stage's board.
  void stageReplay(int stage, std::int64_t accountId,
                   std::function<void(ServiceStatus, std::string)> done);

  // The service's own screens: the achievements list, and the top of each leaderboard.
  void achievementsPage(std::function<void(ServiceStatus, ServicePage)> done);
  void leaderboardsPage(const std::vector<std::string>& boards, int perBoard,
                        std::function<void(ServiceStatus, ServicePage)> done);

  // Real-time multiplayer.
  void createQuickGame(int minOpponents, int maxOpponents, int variant,
                       RoomListener* listener) override;
  void leaveRoom() override;
  void sendMessageToAll(bool reliable, const Bytes& data) override;
  std::optional<Participant> getSelf() const override;
  std::vector<Participant> getConnectedParticipants() const override;
  void detachRoomListener(RoomListener* listener) override;
  bool inRoom() const { return inRoom_; }
  const std::string& roomId() const { return roomId_; }
  // Requests sent and not yet answered, and those waiting for the connection.
  std::size_t waitingRequests() const { return pending_.size() + outbox_.size(); }

  // The sanitised display name that sign-in sends.
  static std::string signInName(const std::string& name);
  // The secret and token files in the data folder.
  std::filesystem::path secretPath() const;
  std::filesystem::path tokenPath() const;

 private:
  using Clock = std::chrono::steady_clock;
  using ReplyHandler = std::function<void(const ServiceStatus&, server::wire::Reader*)>;
  using BodyWriter = std::function<void(server::wire::Writer&)>;
  struct Outgoing {
    std::uint8_t kind = 0;
    BodyWriter body;  // fields after the token, written when the frame goes out
    bool needsToken = true;
    bool expectsReply = true;
    ReplyHandler handler;
  };
  struct Pending {
    Clock::time_point deadline;
    ReplyHandler handler;
  };
  enum class Link { Down, Resolving, Connecting, Up };
  struct Resolve;

  // Builds a request frame (token first unless sign-in) and hands it on.
  void request(std::uint8_t kind, BodyWriter body, ReplyHandler handler, bool needsToken = true,
               bool expectsReply = true);
  void later(std::function<void()> fn) { due_.push_back(std::move(fn)); }
  void signInAttempt(std::function<void(bool)> done, int attempt);
  void startConnect();
  void onConnected();
  void onLinkLost(const std::string& why);
  void failOutbox(const ServiceStatus& status);
  void transmit(Outgoing& out);
  void pumpWs();
  void accept(const std::uint8_t* data, std::size_t size);
  void handleEvent(std::uint8_t kind, server::wire::Reader& r);
  void checkTimers();
  void closeHost();
  void roomGone();
  // The room waits on another node of the service: the client goes there (the session is
  // valid on every node) and presents the ticket.
  void moveToRoom(const std::string& address, const Bytes& ticket);
  const Bytes& deviceSecret();
  void storeToken();

  ClientConfig config_;
  ENetHost* host_ = nullptr;
  ENetPeer* peer_ = nullptr;
  std::unique_ptr<server::WsLink> ws_;  // the link when config_.webSocket
  Link link_ = Link::Down;
  Clock::time_point connectDeadline_{};
  Clock::time_point lastSend_{};
  std::shared_ptr<Resolve> resolve_;
  std::uint32_t nextRequest_ = 1;
  std::deque<Outgoing> outbox_;  // waiting for the link
  std::map<std::uint32_t, Pending> pending_;
  std::vector<std::function<void()>> due_;  // callbacks for the next pump
  std::vector<std::pair<Clock::time_point, std::function<void()>>> timers_;  // run once due
  std::uint32_t jitterSeed_ = 0;

  Bytes secret_;
  Bytes token_;
  bool signedIn_ = false;
  std::string displayName_;
  std::int64_t accountId_ = 0;

  RoomListener* roomListener_ = nullptr;
  bool inRoom_ = false;
  std::string roomId_;
  std::string myId_;
  std::vector<Participant> participants_;  // connected ones, me included
};

}  // namespace skyputt::platform
