// Turns the room manager's events into bridge calls in the same text forms the platform plugin
// uses, so the game sees only bridge events.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/server_client.h"

namespace skyputt {

class GPGSMultiManager;

// Connection status names, sent to the bridge as their names.
enum class TOAST_TYPE {
  USER_CANCEL = 0,
  EXIT_WAITING_ROOM = 1,
  ROOM_CREATE_FAIL = 2,
  ROOM_CONNECT_FAIL = 3,
  CONNECTED = 4,
  DISCONNECTED = 5,
  ENEMY_LEFT_ROOM = 6,
  INVITED_FRIEND = 7,
  WAIT_RESPONSE = 8,
};
const char* toastName(TOAST_TYPE t);

class GPGSMultiListener {
 public:
  using Bytes = std::vector<std::uint8_t>;
  explicit GPGSMultiListener(GPGSMultiManager& manager) : manager_(manager) {}

  void needMyInfo();
  void showToast(TOAST_TYPE t);
  void touchRestore();
  void gameStart(int isMyFirst, const Bytes& mydata, const Bytes& enemyData);
  void pingDisconnectTime(int time);
  void onRealTimeReceieve(const Bytes& data);
  void onConnected();
  void onLeftRoom(int statusCode, const std::string& roomId);
  void onPeersDisconnected(const std::vector<std::string>& participantIds);
  void onPeerLeft(const platform::Participant& participant);
  void pingTime();
  void giveup();
  void gameClear();
  void gameFailed();
  void readyForStart();

  // The texts the bridge gets (also for tests).
  static std::string gameStartText(int isMyFirst, const Bytes& mydata, const Bytes& enemyData);
  static std::string byteArrayText(const Bytes& data);

 private:
  GPGSMultiManager& manager_;
};

}  // namespace skyputt
