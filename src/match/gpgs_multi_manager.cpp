/*
 * Runs a match as a small state machine. Room callbacks and bridge requests set flags, records and
 * _threadType, and workRoutine() reads them every tenth of a second to move from probing the
 * connection to exchanging records to pinging during play. OnRoomSetupProgress() starts that
 * routine and _threadEnd stops it at its next tick. Outgoing room messages pass through
 * sendToAll(), incoming ones through OnRealTimeMessageReceived(), and the game hears of events
 * through the listener and the bridge.
 */
#include "match/gpgs_multi_manager.h"

#include "bridge/adapter.h"
#include "core/game_manager.h"
#include "host/automation.h"
#include "host/engine.h"
#include "host/log.h"
#include "host/time.h"
#include "match/match_bytes.h"
#include "platform/server_client_module.h"
#include "wire.h"

namespace skyputt {

namespace {
constexpr const char* kLog = "[GPGSMulti] ";
}

// The Adapter is looked up on each call instead of being captured, so the hooks don't hold a
// pointer to it. The receiving hooks are not assigned here.
MultiBridge MultiBridge::adapterSends() {
  MultiBridge b;
  b.send = [](MESSAGE m) { Adapter::Instance()->send(m); };
  b.sendBytes = [](MESSAGE m, const std::vector<std::uint8_t>& d) {
    Adapter::Instance()->send(m, d);
  };
  return b;
}

namespace {
void unplugged(const char* what, MESSAGE m) {
  host::log::debug(std::string(kLog) + "bridge " + what + " not plugged in, " +
                   messageName(int(m)) + " dropped");
}
}  // namespace

void MultiBridge::doSend(MESSAGE m) const {
  if (send)
    send(m);
  else
    unplugged("send", m);
}
void MultiBridge::doSendBytes(MESSAGE m, const std::vector<std::uint8_t>& data) const {
  if (sendBytes)
    sendBytes(m, data);
  else
    unplugged("send", m);
}
void MultiBridge::doReceive(MESSAGE m) const {
  if (receive)
    receive(m);
  else
    unplugged("receive", m);
}
void MultiBridge::doReceiveInt(MESSAGE m, int value) const {
  if (receiveInt)
    receiveInt(m, value);
  else
    unplugged("receiveInt", m);
}
void MultiBridge::doReceiveString(MESSAGE m, const std::string& text) const {
  if (receiveString)
    receiveString(m, text);
  else
    unplugged("receiveString", m);
}
void MultiBridge::doReceiveByteArray(const std::string& text) const {
  // This hook takes no code, so DATA is named just for the log line when the hook is empty;
  // doGamestart() does the same with MULTIPLAY.
  if (receiveByteArray)
    receiveByteArray(text);
  else
    unplugged("receiveByteArray", MESSAGE::DATA);
}
void MultiBridge::doGamestart(const std::string& text) const {
  if (gamestart)
    gamestart(text);
  else
    unplugged("gamestart", MESSAGE::MULTIPLAY);
}

GPGSMultiManager::GPGSMultiManager() : bridge_(MultiBridge::adapterSends()) {
  // Two phones seeded from the same start-up time would draw the same user levels for ever;
  // a per-process salt keeps their draws apart.
  std::random_device rd;
  levelSalt_ = rd();
}

GPGSMultiManager::~GPGSMultiManager() = default;

void GPGSMultiManager::awake() {
  // The callback captures nothing and looks the manager up at each dump, so a section that
  // outlives the manager yields an empty object instead of using a dead pointer.
  engine().automation().addDumpSection("match", [] {
    auto* m = GPGSMultiManager::InstanceIfExists();
    return m ? m->dumpJson() : nlohmann::ordered_json::object();
  });
}

nlohmann::ordered_json GPGSMultiManager::dumpJson() const {
  static const char* phases[] = {"NONE", "CONNECT", "MAPSELECT", "INGAME"};
  nlohmann::ordered_json j;
  j["phase"] = (_threadType >= 0 && _threadType <= 3) ? phases[_threadType] : "?";
  j["threadEnd"] = _threadEnd;
  j["routines"] = routines_;
  j["playing"] = _playing;
  j["pingTimer"] = _pingTimer;
  j["outTimer"] = _outTimer;
  j["sentInfo"] = _isSendInfo;
  j["receivedInfo"] = _isReceivedInfo;
  j["myLevel"] = _myUserLevel;
  j["enemyLevel"] = _enemyUserLevel;
  // Records as text when they are text (they come from the other phone: anything may arrive).
  auto record = [](const Bytes& b) -> nlohmann::ordered_json {
    std::string text(b.begin(), b.end());
    // The JSON library throws when it has to write a string that isn't valid UTF-8, so such a
    // record is shown as an array of numbers.
    if (server::wire::validUtf8(text)) return text;
    return b;
  };
  j["myData"] = record(_myData);
  j["enemyData"] = record(_enemyData);
  return j;
}

// The client holds this object as its room listener and must let go of it before the object dies.
// A client set by setClient() comes first, as in client(); without one, a missing module or client
// means there is nothing to detach from.
void GPGSMultiManager::onDestroy() {
  if (client_) {
    client_->detachRoomListener(this);
  } else if (auto* s = engine().findModule<platform::GameServices>()) {
    if (auto* c = s->clientIfAny()) c->detachRoomListener(this);
  }
}

// The engine's client is looked up on every use: a new configuration replaces it.
platform::RealTimeMultiplayer& GPGSMultiManager::client() {
  if (client_) return *client_;
  return engine().module<platform::GameServices>().client();
}

void GPGSMultiManager::setMultiConnected(bool connected) {
  GameManager::Instance()->isMultiConnected = connected;
}

// ---- requests ----------------------------------------------------------------------------

void GPGSMultiManager::startQuickGame(const Bytes& myData) {
  _myData = myData;
  showWaitDialog();
  client().createQuickGame(1, 1, 0, this);
}

void GPGSMultiManager::leftGame() {
  client().leaveRoom();
}

void GPGSMultiManager::sendToAll(const Bytes& message) {
  client().sendMessageToAll(true, message);
}

void GPGSMultiManager::giveup() {
  sendToAll({GIVEUP});
}
void GPGSMultiManager::clearGame() {
  sendToAll({CLEAR});
}
void GPGSMultiManager::failGame() {
  sendToAll({FAIL});
}
void GPGSMultiManager::readyForStart() {
  sendToAll({READY_FOR_START});
}
void GPGSMultiManager::sendConnectCheck() {
  sendToAll({CONNECT_CHECK});
}
void GPGSMultiManager::sendConnectSuccess() {
  sendToAll({CONNECT_SUCCESS});
}
void GPGSMultiManager::sendPing() {
  sendToAll({PING});
}

// Puts the kind byte in front, so {4, 9} travels as {DATA, 4, 9}; the receiver strips it again.
void GPGSMultiManager::sendData(const Bytes& sendData) {
  Bytes m(1 + sendData.size());
  m[0] = DATA;
  std::copy(sendData.begin(), sendData.end(), m.begin() + 1);
  sendToAll(m);
}

void GPGSMultiManager::rematch(const Bytes& myData) {
  _myData = myData;
  sendMyInfo(myData);
  showWaitDialog();
}

void GPGSMultiManager::sendMyInfoWithData(const Bytes& data) {
  _myData = data;
  sendMyInfo(_myData);
}

// Draws a new level on every call, so both sides compare the levels of their latest SYNCHRO
// messages. With an empty record nothing is sent and no flag changes: the game is asked for its
// record, which can come back through sendMyInfoWithData().
void GPGSMultiManager::sendMyInfo(const Bytes& myData) {
  if (myData.empty()) {
    _gpgsmListener.needMyInfo();
    return;
  }
  createUserLevel();
  Bytes m(5 + myData.size());
  m[0] = SYNCHRO;
  std::copy(_myUserLevel.begin(), _myUserLevel.end(), m.begin() + 1);
  std::copy(myData.begin(), myData.end(), m.begin() + 5);
  sendToAll(m);
  _isSendInfo = true;
  _threadType = THREAD_MAPSELECT;
}

void GPGSMultiManager::createUserLevel() {
  // Going through a signed 64-bit value first keeps the cast defined when the hundredths no longer
  // fit in 32 bits. At 12.5 s the seed is 1250 mixed with the salt; two draws within the same
  // hundredth give the same level.
  const auto centis =
      static_cast<std::uint32_t>(static_cast<std::int64_t>(host::Time::unscaledTime() * 100.0));
  levelRandom_.seed(centis ^ levelSalt_);
  std::uniform_int_distribution<int> level(0, 127);
  for (auto& b : _myUserLevel) b = static_cast<std::uint8_t>(level(levelRandom_));
}

// Compares byte by byte, and the first difference decides: {5, 9, 0, 0} against {5, 12, 0, 0}
// gives 1, because the lower level wins. The other phone compares the same pair the other way
// round and gets -1, so both agree without another message.
int GPGSMultiManager::checkUserLevel() {
  for (std::size_t i = 0; i < 4; ++i) {
    if (_myUserLevel[i] < _enemyUserLevel[i]) return 1;
    if (_myUserLevel[i] > _enemyUserLevel[i]) return -1;
  }
  return 0;
}

void GPGSMultiManager::checkGameStart() {
  const int result = checkUserLevel();
  if (result == 0) {
    host::log::info(std::string(kLog) + "same user level on both sides, drawing again");
    // Cleared before sending, because sendMyInfo() sets _isSendInfo again. The start then waits
    // for another SYNCHRO from the other side.
    _isSendInfo = false;
    _isReceivedInfo = false;
    sendMyInfo(_myData);
    return;
  }
  // _enemyData still holds the whole SYNCHRO message. Its kind byte and four level bytes are cut
  // off here, so the listener gets the bare record.
  if (_enemyData.size() >= 5) _enemyData.erase(_enemyData.begin(), _enemyData.begin() + 5);
  _playing = true;
  _threadType = THREAD_INGAME;
  _isSendInfo = false;
  _isReceivedInfo = false;
  _gpgsmListener.gameStart(result, _myData, _enemyData);
}

void GPGSMultiManager::showWaitDialog() {
  _gpgsmListener.showToast(TOAST_TYPE::WAIT_RESPONSE);
}

// ---- the work routine ---------------------------------------------------------------------

host::Sequence GPGSMultiManager::workRoutine() {
  ++routines_;
  // The destructor lowers the count on every way out, also when the sequence is destroyed while it
  // is suspended.
  struct Count {
    int& n;
    ~Count() { --n; }
  } count{routines_};
  int pingSendTimer = 0;
  int matchDelay = 0;
  for (;;) {
    co_await host::seconds(0.1);
    if (_threadEnd) co_return;
    switch (_threadType) {
      case THREAD_CONNECT:
        // Passes on every 11th tick, so probes are about 1.1 s apart.
        if (++pingSendTimer > 10) {
          pingSendTimer = 0;
          // Once anything was heard from the other side, the probe becomes a confirmation. It goes
          // out before this side leaves the phase, so the other side can get one too.
          if (_isRecvCheck || _isRecvCheckSuccess)
            bridge_.doSend(MESSAGE::CONNECT_SUCCESS);
          else
            bridge_.doSend(MESSAGE::CONNECT_CHECK);
          if (_isRecvCheckSuccess) {
            _isRecvCheck = false;
            _isRecvCheckSuccess = false;
            sendMyInfo(_myData);
            // Needed when the record is empty: sendMyInfo() then returns without changing the
            // phase, and the exchange waits for the game to supply the record.
            _threadType = THREAD_MAPSELECT;
          } else if (++matchDelay > 30) {
            host::log::info(std::string(kLog) +
                            "no answer to the connection probes, playing the computer");
            bridge_.doReceive(MESSAGE::AI_MATCHING);
            _isRecvCheck = false;
            _isRecvCheckSuccess = false;
            matchDelay = 0;
            _threadEnd = true;
            leftGame();
          }
        }
        break;
      case THREAD_MAPSELECT:
        // Held at zero so that the silence count starts afresh when play begins.
        _pingTimer = 0;
        // Both directions must be complete, since the comparison needs the level sent and the
        // level received.
        if (_isReceivedInfo && _isSendInfo) checkGameStart();
        break;
      case THREAD_INGAME:
        ++_pingTimer;
        // Ten ticks make a second, so the listener gets whole seconds.
        _gpgsmListener.pingDisconnectTime(_pingTimer / 10);
        if (++pingSendTimer >= 10) {
          pingSendTimer = 0;
          sendPing();
          // Counts pings sent since the last one received. A ping from the other side sets it back
          // to 0, so the sixth in a row without one ends the match, after about 6 s.
          if (++_outTimer > 5) {
            host::log::info(std::string(kLog) + "six pings without an answer, leaving the room");
            _outTimer = 0;
            _isRecvCheck = false;
            _isRecvCheckSuccess = false;
            matchDelay = 0;
            _threadEnd = true;
            setMultiConnected(false);
            leftGame();
          }
        }
        break;
      default:
        _threadType = THREAD_NONE;
        _threadEnd = true;
        break;
    }
  }
}

// ---- room callbacks -----------------------------------------------------------------------

void GPGSMultiManager::OnRoomSetupProgress(float percent) {
  host::log::debug(std::string(kLog) + "room setup " + std::to_string(int(percent)) + "%");
  // The stop flag of an earlier match must be down before the routine starts, or it would end at
  // its first tick. The probe flags are cleared too, so an old confirmation can't count for this
  // room.
  _threadEnd = false;
  _isRecvCheck = false;
  _isRecvCheckSuccess = false;
  _threadType = THREAD_CONNECT;
  startSequence(workRoutine());
  bridge_.doReceive(MESSAGE::WAITING);
}

void GPGSMultiManager::OnRoomConnected(bool success) {
  if (success) {
    _gpgsmListener.showToast(TOAST_TYPE::CONNECTED);
    _gpgsmListener.onConnected();
  } else {
    // The routine was started during room setup and would go on probing without this.
    _threadEnd = true;
    _gpgsmListener.showToast(TOAST_TYPE::ROOM_CONNECT_FAIL);
  }
}

void GPGSMultiManager::OnLeftRoom() {
  _threadEnd = true;
  setMultiConnected(false);
  _gpgsmListener.showToast(TOAST_TYPE::DISCONNECTED);
  _playing = false;
}

void GPGSMultiManager::OnParticipantLeft(const platform::Participant& participant) {
  _playing = false;
  setMultiConnected(false);
  _gpgsmListener.showToast(TOAST_TYPE::ENEMY_LEFT_ROOM);
  _gpgsmListener.onPeerLeft(participant);
}

void GPGSMultiManager::OnPeersConnected(const std::vector<std::string>&) {}

void GPGSMultiManager::OnPeersDisconnected(const std::vector<std::string>& participantIds) {
  setMultiConnected(false);
  _gpgsmListener.onPeersDisconnected(participantIds);
  _playing = false;
}

void GPGSMultiManager::OnRealTimeMessageReceived(bool, const std::string& senderId,
                                                 const Bytes& data) {
  std::string why;
  // Must come before data[0] and the level bytes are read: the check drops messages too short for
  // their kind.
  if (!matchbytes::longEnough(data, &why)) {
    host::log::warn(std::string(kLog) + "message from " + senderId + " dropped: " + why + " (" +
                    std::to_string(data.size()) + " bytes)");
    return;
  }
  // Any accepted message proves that the other side is alive, but just a PING clears _outTimer as
  // well.
  _pingTimer = 0;
  switch (data[0]) {
    case SYNCHRO:
      // Kept whole, header included, until checkGameStart() trims it. The levels are not compared
      // here, because this side may not have sent its own yet; the work routine does that.
      _enemyData = data;
      std::copy(data.begin() + 1, data.begin() + 5, _enemyUserLevel.begin());
      _isReceivedInfo = true;
      break;
    case PING:
      _outTimer = 0;
      _gpgsmListener.pingTime();
      break;
    case GIVEUP:
      _gpgsmListener.giveup();
      break;
    case CLEAR:
      _gpgsmListener.gameClear();
      break;
    case FAIL:
      _gpgsmListener.gameFailed();
      break;
    case READY_FOR_START:
      _gpgsmListener.readyForStart();
      break;
    case CONNECT_CHECK:
      _isRecvCheck = true;
      break;
    case CONNECT_SUCCESS:
      _isRecvCheckSuccess = true;
      break;
    default:  // DATA and every kind above the known ones
      // The kind byte is removed for unknown kinds as well, so the game can't tell them from DATA.
      _gpgsmListener.onRealTimeReceieve(Bytes(data.begin() + 1, data.end()));
      break;
  }
}

// ---- the bridge's GPGS_MULTI channel --------------------------------------------------------

void GPGSMultiManager::sendGPGSMulti(int type) {
  switch (MESSAGE(type)) {
    case MESSAGE::READY_FOR_START:
      readyForStart();
      break;
    case MESSAGE::GIVEUP:
      giveup();
      break;
    case MESSAGE::REMATCH:
      rematch(GameManager::Instance()->_myData());
      break;
    case MESSAGE::GAMEOVER:
      failGame();
      break;
    case MESSAGE::CONNECT_CHECK:
      sendConnectCheck();
      break;
    case MESSAGE::CONNECT_SUCCESS:
      sendConnectSuccess();
      break;
    case MESSAGE::MULTIPLAY:
      // The form without payload just attaches the local match record and sends the same code
      // again with bytes; the overload below starts the match. SEND_MYINFO works the same way.
      bridge_.doSendBytes(MESSAGE::MULTIPLAY, GameManager::Instance()->_myData());
      break;
    case MESSAGE::REQUEST_MATCHINFO:
      // The code travels as the single payload byte of a DATA message, so the other phone hands it
      // to its game as ordinary match data.
      sendData({std::uint8_t(MESSAGE::REQUEST_MATCHINFO)});
      break;
    case MESSAGE::SEND_MYINFO:
      bridge_.doSendBytes(MESSAGE::SEND_MYINFO, GameManager::Instance()->_myData());
      break;
    case MESSAGE::LEFT_ROOM:
      leftGame();
      break;
    default:
      break;
  }
}

void GPGSMultiManager::sendGPGSMulti(int type, const Bytes& data) {
  switch (MESSAGE(type)) {
    case MESSAGE::DATA:
      sendData(data);
      break;
    // The given bytes are not used: a fresh match record is built.
    case MESSAGE::REMATCH:
      rematch(GameManager::Instance()->_myData());
      break;
    case MESSAGE::MULTIPLAY:
      // Reported before the room is requested, so the game hears it ahead of the waiting toast and
      // the room events.
      bridge_.doReceive(MESSAGE::SIGNIN_SUCCESS_MULTI);
      startQuickGame(data);
      break;
    case MESSAGE::SEND_MYINFO:
      sendMyInfoWithData(data);
      break;
    case MESSAGE::LEFT_ROOM:
      OnLeftRoom();
      break;
    default:
      break;
  }
}

}  // namespace skyputt
