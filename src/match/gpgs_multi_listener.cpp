/*
 * Formats room events as text or plain codes and passes them to the manager's bridge. Most methods
 * are one-way reports, but those that find the opponent gone also act back on the manager by
 * leaving the room, or clear the game's isMultiConnected flag. Byte payloads become decimal text,
 * in one layout for the game start and another for match data.
 */
#include "match/gpgs_multi_listener.h"

#include "core/game_manager.h"
#include "match/gpgs_multi_manager.h"

namespace skyputt {

const char* toastName(TOAST_TYPE t) {
  switch (t) {
    case TOAST_TYPE::USER_CANCEL:
      return "USER_CANCEL";
    case TOAST_TYPE::EXIT_WAITING_ROOM:
      return "EXIT_WAITING_ROOM";
    case TOAST_TYPE::ROOM_CREATE_FAIL:
      return "ROOM_CREATE_FAIL";
    case TOAST_TYPE::ROOM_CONNECT_FAIL:
      return "ROOM_CONNECT_FAIL";
    case TOAST_TYPE::CONNECTED:
      return "CONNECTED";
    case TOAST_TYPE::DISCONNECTED:
      return "DISCONNECTED";
    case TOAST_TYPE::ENEMY_LEFT_ROOM:
      return "ENEMY_LEFT_ROOM";
    case TOAST_TYPE::INVITED_FRIEND:
      return "INVITED_FRIEND";
    case TOAST_TYPE::WAIT_RESPONSE:
      return "WAIT_RESPONSE";
  }
  // Reached just for a value outside the enumeration, since the switch has no default.
  return "";
}

// A comma goes before each byte, the first included: 1, {5, 6} and {7} give "1|,5,6|,7". An empty
// record leaves its part empty but keeps the "|".
std::string GPGSMultiListener::gameStartText(int isMyFirst, const Bytes& mydata,
                                             const Bytes& enemyData) {
  std::string text = std::to_string(isMyFirst) + "|";
  for (std::uint8_t b : mydata) text += "," + std::to_string(b);
  text += "|";
  for (std::uint8_t b : enemyData) text += "," + std::to_string(b);
  return text;
}

// Here the separator stands between the bytes: {2, 10} gives "2|10".
std::string GPGSMultiListener::byteArrayText(const Bytes& data) {
  if (data.empty()) return {};
  std::string text = std::to_string(data[0]);
  for (std::size_t i = 1; i < data.size(); ++i) text += "|" + std::to_string(data[i]);
  return text;
}

void GPGSMultiListener::needMyInfo() {
  manager_.bridge().doReceive(MESSAGE::REQUEST_MATCHINFO);
}

void GPGSMultiListener::showToast(TOAST_TYPE t) {
  manager_.bridge().doReceiveString(MESSAGE::TOAST, toastName(t));
}

void GPGSMultiListener::touchRestore() {
  manager_.bridge().doReceive(MESSAGE::TOUCH_RESTORE);
}

void GPGSMultiListener::gameStart(int isMyFirst, const Bytes& mydata, const Bytes& enemyData) {
  manager_.bridge().doGamestart(gameStartText(isMyFirst, mydata, enemyData));
}

// The manager passes whole seconds since the last message. 30 is just reported; from 31 on the
// opponent is declared missing and the room is left.
void GPGSMultiListener::pingDisconnectTime(int time) {
  manager_.bridge().doReceiveInt(MESSAGE::PING, time);
  if (time > 30) {
    manager_.bridge().doReceive(MESSAGE::ENEMY_MISSING);
    manager_.leftGame();
  }
}

void GPGSMultiListener::onRealTimeReceieve(const Bytes& data) {
  if (data.empty()) return;
  manager_.bridge().doReceiveByteArray(byteArrayText(data));
}

void GPGSMultiListener::onConnected() {
  auto& client = manager_.client();
  const auto self = client.getSelf();
  for (const auto& p : client.getConnectedParticipants()) {
    // Without a known self nobody is skipped, and the first connected participant is taken as the
    // opponent. The loop stops after one, so a single join and name are reported.
    if (self && p.id == self->id) continue;
    manager_.bridge().doReceive(MESSAGE::ENEMY_JOIN);
    manager_.bridge().doReceiveString(MESSAGE::ENEMY_NAME, p.displayName);
    break;
  }
}

void GPGSMultiListener::onLeftRoom(int, const std::string&) {
  manager_.bridge().doReceiveString(MESSAGE::TOAST, "ENEMY_MISSING");
  GameManager::Instance()->isMultiConnected = false;
}

void GPGSMultiListener::onPeersDisconnected(const std::vector<std::string>&) {
  manager_.bridge().doReceiveString(MESSAGE::TOAST, "ENEMY_LEFT_ROOM");
  manager_.leftGame();
  GameManager::Instance()->isMultiConnected = false;
}

void GPGSMultiListener::onPeerLeft(const platform::Participant&) {
  manager_.bridge().doReceiveString(MESSAGE::TOAST, "ENEMY_LEFT_ROOM");
  manager_.leftGame();
  GameManager::Instance()->isMultiConnected = false;
}

// Same code as in pingDisconnectTime(), but without a number: this form means that a ping arrived.
void GPGSMultiListener::pingTime() {
  manager_.bridge().doReceive(MESSAGE::PING);
}
void GPGSMultiListener::giveup() {
  manager_.bridge().doReceive(MESSAGE::GIVEUP);
}
void GPGSMultiListener::gameClear() {
  manager_.bridge().doReceive(MESSAGE::GAMECLEAR);
}
void GPGSMultiListener::gameFailed() {
  manager_.bridge().doReceive(MESSAGE::GAMEOVER);
}
void GPGSMultiListener::readyForStart() {
  manager_.bridge().doReceive(MESSAGE::READY_FOR_START);
}

}  // namespace skyputt
