// The real-time two-player room: asks the game service for a quick match, confirms the
// connection with probes, exchanges both sides' match records, decides who plays first and keeps
// the connection alive with pings. Every byte between the two players goes through here.
//
// Room messages (first byte the kind): SYNCHRO 0 + user level (4 bytes) + match record;
// PING 1; DATA 2 + match payload; GIVEUP 3; CLEAR 4; FAIL 5; READY_FOR_START 6;
// CONNECT_CHECK 7; CONNECT_SUCCESS 8. Kinds above 8 are taken as DATA. A message shorter than
// its layout is dropped with a log line.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "host/sequence.h"
#include "host/singleton.h"
#include "match/gpgs_multi_listener.h"
#include "match/multi_bridge.h"
#include "platform/server_client.h"

namespace skyputt {

class GPGSMultiManager : public host::Singleton<GPGSMultiManager>, public platform::RoomListener {
 public:
  using Bytes = std::vector<std::uint8_t>;

  static constexpr std::uint8_t SYNCHRO = 0;
  static constexpr std::uint8_t PING = 1;
  static constexpr std::uint8_t DATA = 2;
  static constexpr std::uint8_t GIVEUP = 3;
  static constexpr std::uint8_t CLEAR = 4;
  static constexpr std::uint8_t FAIL = 5;
  static constexpr std::uint8_t READY_FOR_START = 6;
  static constexpr std::uint8_t CONNECT_CHECK = 7;
  static constexpr std::uint8_t CONNECT_SUCCESS = 8;

  static constexpr int THREAD_NONE = 0;
  static constexpr int THREAD_CONNECT = 1;
  static constexpr int THREAD_MAPSELECT = 2;
  static constexpr int THREAD_INGAME = 3;

  GPGSMultiManager();
  ~GPGSMultiManager() override;

  // Where sends and events go; by default the Adapter for sends and the engine's game-services
  // client for the room. Tests and the bridge set their own.
  void setBridge(MultiBridge bridge) { bridge_ = std::move(bridge); }
  MultiBridge& bridge() { return bridge_; }
  void setClient(platform::RealTimeMultiplayer* client) { client_ = client; }
  platform::RealTimeMultiplayer& client();

  void startQuickGame(const Bytes& myData);
  void leftGame();
  void giveup();
  void clearGame();
  void failGame();
  void readyForStart();
  void rematch(const Bytes& myData);
  void sendMyInfoWithData(const Bytes& data);
  void sendMyInfo(const Bytes& myData);
  void sendConnectCheck();
  void sendConnectSuccess();
  void sendPing();
  void sendData(const Bytes& sendData);
  void checkGameStart();
  void createUserLevel();
  int checkUserLevel();
  void showWaitDialog();
  void DismissWaitDialog() {}
  void resetData() {}

  // Room callbacks of the game-services client.
  void OnRoomSetupProgress(float percent) override;
  void OnRoomConnected(bool success) override;
  void OnLeftRoom() override;
  void OnParticipantLeft(const platform::Participant& participant) override;
  void OnPeersConnected(const std::vector<std::string>& participantIds) override;
  void OnPeersDisconnected(const std::vector<std::string>& participantIds) override;
  void OnRealTimeMessageReceived(bool isReliable, const std::string& senderId,
                                 const Bytes& data) override;

  // The bridge's GPGS_MULTI channel: the action for a code without payload and with bytes.
  void sendGPGSMulti(int type);
  void sendGPGSMulti(int type, const Bytes& data);

  // Number of work routines running (several after repeated setup reports).
  int runningRoutines() const { return routines_; }

  // The "match" section of the automation dump.
  nlohmann::ordered_json dumpJson() const;
  void awake() override;

  bool _threadEnd = false;
  int _threadType = THREAD_NONE;
  int _pingTimer = 0;
  int _outTimer = 0;
  bool _playing = false;
  bool _isSendInfo = false;
  bool _isReceivedInfo = false;
  bool _isRecvCheck = false;
  bool _isRecvCheckSuccess = false;
  std::array<std::uint8_t, 4> _myUserLevel{};
  std::array<std::uint8_t, 4> _enemyUserLevel{};
  Bytes _myData;
  Bytes _enemyData;
  GPGSMultiListener _gpgsmListener{*this};

 protected:
  void onDestroy() override;

 private:
  host::Sequence workRoutine();
  void sendToAll(const Bytes& message);
  void setMultiConnected(bool connected);

  MultiBridge bridge_;
  platform::RealTimeMultiplayer* client_ = nullptr;
  std::mt19937 levelRandom_;
  std::uint32_t levelSalt_ = 0;
  int routines_ = 0;
};

}  // namespace skyputt
