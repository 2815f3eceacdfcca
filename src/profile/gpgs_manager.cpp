/*
 * Carries account requests from the bridge to the game-services client and hands the results back
 * through the bridge's functions. The sendGPGS overloads pick the operation, and the client's
 * completions come back into the manager. The cloud copy always starts with OpenSavedGame: the
 * opened game is then either read, and perhaps passed on to the bridge, or written from _myData.
 * mSaving chooses between the two and must be set before the open, which captures it.
 */
#include "profile/gpgs_manager.h"

#include "bridge/adapter.h"
#include "core/def.h"
#include "host/engine.h"
#include "host/log.h"
#include "platform/server_client_module.h"
#include "profile/player_info.h"
#include "profile/save_data.h"

namespace skyputt {

namespace {

constexpr const char* kLog = "[GPGS] ";

// Stands in for a bridge function that is not set: the message is logged by name and goes no
// further, so the callers test each function before calling it.
void unplugged(const char* what, int code) {
  host::log::debug(std::string(kLog) + "bridge " + what + " not plugged in, " + messageName(code) +
                   " dropped");
}

}  // namespace

GPGSBridge GPGSBridge::adapterSends() {
  GPGSBridge b;
  b.send = [](MESSAGE m) { Adapter::Instance()->send(m); };
  return b;
}

GPGSManager::GPGSManager() : bridge_(GPGSBridge::adapterSends()) {}

// The engine's client is looked up on every use: a new configuration replaces it.
platform::ServicesClient& GPGSManager::client() {
  if (client_) return *client_;
  return engine().module<platform::GameServices>().client();
}

// The function set by setLocalPlayedTime wins over the profile. With neither, the time is 0, so a
// cloud copy that holds data is not rejected as shorter.
double GPGSManager::localPlayedMs() const {
  if (localPlayed_) return localPlayed_();
  if (auto* p = PlayerInfo::InstanceIfExists()) return p->_totalPlayingTime();
  return 0;
}

// json() refreshes the text from the record before returning it, so an upload carries current
// progress. Without a profile the result is empty, which the caller takes as nothing to upload.
std::string GPGSManager::localRecordText() const {
  if (auto* p = PlayerInfo::InstanceIfExists()) return p->json();
  return {};
}

// ---- account ------------------------------------------------------------------------------

void GPGSManager::SignIn(int signInWith, const std::string& myData) {
  // Kept until the completion, where it decides which screen or mode to open, or which failure to
  // report. A second SignIn before then replaces it.
  _signInWith = signInWith;
  if (!myData.empty()) _myData = myData;
  // The display name defaults to the player's identifier unless one was given on start-up.
  if (!ownClient_)
    if (auto* player = PlayerInfo::Instance())
      engine().module<platform::GameServices>().setDefaultName(player->UUID());
  // The completion may run after this method has returned, so it holds a Ref and tests it before
  // touching the manager. The other client calls below that need a completion do the same.
  host::Ref<GPGSManager> self(this);
  client().signIn([self](bool ok) {
    if (self) self->signinSuccess(ok);
  });
}

void GPGSManager::signinSuccess(bool success) {
  if (!success) {
    host::log::info(std::string(kLog) + "sign-in failed");
    if (bridge_.receive)
      bridge_.receive(MESSAGE::SIGNOUT);
    else
      unplugged("receive", int(MESSAGE::SIGNOUT));
    // The request is read back from _signInWith because the completion only says whether it
    // worked. The three kinds tested next are those where the player is waiting for something to
    // open.
    const MESSAGE asked = MESSAGE(_signInWith);
    // A plain sign-in fails quietly (it is tried at start too).
    if (bridge_.signInFailed && (asked == MESSAGE::SIGNIN_MULTI || asked == MESSAGE::SIGNIN_ACHI ||
                                 asked == MESSAGE::SIGNIN_LEADER))
      bridge_.signInFailed(asked);
    return;
  }
  host::log::info(std::string(kLog) + "signed in as " + client().displayName());
  if (bridge_.receiveString)
    bridge_.receiveString(MESSAGE::MY_NAME, client().displayName());
  else
    unplugged("receiveString", int(MESSAGE::MY_NAME));
  if (bridge_.receive)
    bridge_.receive(MESSAGE::SIGNIN);
  else
    unplugged("receive", int(MESSAGE::SIGNIN));
  // An earlier save leaves mSaving true. Without this reset the open below would upload _myData
  // instead of reading the cloud copy.
  mSaving = false;
  OpenSavedGame(CSaveGame::storageKey);
  auto send = [this](MESSAGE m) {
    if (bridge_.send)
      bridge_.send(m);
    else
      unplugged("send", int(m));
  };
  // Continues with what the sign-in was for, without waiting for the cloud read started above. A
  // plain SIGNIN lands in the default and sends nothing more.
  switch (MESSAGE(_signInWith)) {
    case MESSAGE::SIGNIN_ACHI:
      send(MESSAGE::SHOW_ACHIEVEMENTS);
      break;
    case MESSAGE::SIGNIN_LEADER:
      send(MESSAGE::SHOW_LEADERBOARDS);
      break;
    case MESSAGE::SIGNIN_MULTI:
      send(MESSAGE::MULTIPLAY);
      break;
    default:
      break;
  }
}

void GPGSManager::SignOut() {
  client().signOut();
  if (bridge_.receive)
    bridge_.receive(MESSAGE::SIGNOUT);
  else
    unplugged("receive", int(MESSAGE::SIGNOUT));
}

// ---- cloud copy ---------------------------------------------------------------------------

void GPGSManager::LoadSavedData() {
  // Sets the direction before the open. Like every open, the read does nothing while _myData has
  // no value, even though a read does not use the text.
  mSaving = false;
  OpenSavedGame(CSaveGame::storageKey);
}

void GPGSManager::SaveSavedData(const std::string& text) {
  if (text.empty()) return;
  // The text is stored here and picked up only when the game has been opened. If two saves
  // overlap, both writes therefore carry the later text.
  _myData = text;
  mSaving = true;
  OpenSavedGame(CSaveGame::storageKey);
}

void GPGSManager::OpenSavedGame(const std::string& filename) {
  // Until a sign-in or a save has supplied a record text, neither a read nor a write is started.
  if (!_myData) return;
  // Each open remembers what it was for, so a save and a read that overlap do not trade places.
  const bool saving = mSaving;
  host::Ref<GPGSManager> self(this);
  client().openSavedGame(filename,
                         [self, saving](platform::ServiceStatus st, platform::SavedGameMeta game) {
                           if (self) self->SavedGameOpened(st, game, saving);
                         });
}

void GPGSManager::SavedGameOpened(const platform::ServiceStatus& status,
                                  const platform::SavedGameMeta& game, bool saving) {
  if (!status.ok()) {
    host::log::warn(std::string(kLog) + "Error opening game: " + status.describe());
    return;
  }
  host::Ref<GPGSManager> self(this);
  // Uses the captured flag and not mSaving, which another request may have changed while the open
  // was under way.
  if (!saving) {
    client().readSavedGame(
        game.name, [self](platform::ServiceStatus st, platform::SavedGameMeta meta, Bytes data) {
          if (self) self->SavedGameLoaded(st, meta, data);
        });
    return;
  }
  if (!_myData) return;
  const std::string description = "Saved Game at " + engine().localNow().toString();
  // Copies the text to bytes with the played time as its companion value. The cast drops fractions
  // of a millisecond: 90000.7 is sent as 90000.
  const Bytes bytes(_myData->begin(), _myData->end());
  client().writeSavedGame(
      game.name, static_cast<std::int64_t>(localPlayedMs()), description, bytes,
      [self, description](platform::ServiceStatus st, bool written, platform::SavedGameMeta meta) {
        if (self) self->SavedGameWritten(st, written, meta, description);
      });
}

void GPGSManager::SavedGameLoaded(const platform::ServiceStatus& status,
                                  const platform::SavedGameMeta& game, const Bytes& data) {
  if (!status.ok()) {
    host::log::warn(std::string(kLog) + "Error reading game: " + status.describe());
    return;
  }
  host::log::info(std::string(kLog) + "SaveGameLoaded, success=" + status.describe());
  // Longest played time wins: a cloud copy that has played less (or a new, empty one) does not
  // replace the local record, which is uploaded instead.
  const double local = localPlayedMs();
  // The test is strict, so a tie goes to the cloud. With 90000 ms played locally, a cloud copy at
  // 60000 is passed over and the local record uploaded, while one at 90000 is taken.
  if (data.empty() || static_cast<double>(game.playedMs) < local) {
    const std::string text = localRecordText();
    if (!text.empty()) {
      host::log::info(std::string(kLog) + "local record has played longer, uploading it");
      // Opens the game a second time, now for saving. That path ends in SavedGameWritten, which
      // starts no further read, so the two cannot chase each other.
      SaveSavedData(text);
    }
    return;
  }
  ProcessCloudData(data);
}

void GPGSManager::ProcessCloudData(const Bytes& cloudData) {
  if (cloudData.empty()) return;
  // Taking the record can throw, for instance when its text does not parse. The exception is
  // caught here so that it does not travel back into the client that made the callback.
  try {
    const std::string text(cloudData.begin(), cloudData.end());
    if (bridge_.receiveStringText)
      bridge_.receiveStringText(std::to_string(int(MESSAGE::LOAD_SAVEDGAME)) + "|" + text);
    else
      unplugged("receiveString", int(MESSAGE::LOAD_SAVEDGAME));
  } catch (const std::exception& e) {
    host::log::warn(std::string(kLog) + "cloud record not taken: " + e.what());
  }
}

void GPGSManager::SavedGameWritten(const platform::ServiceStatus& status, bool written,
                                   const platform::SavedGameMeta& game,
                                   const std::string& description) {
  if (!status.ok()) {
    host::log::warn(std::string(kLog) + "Error saving game: " + status.describe());
    return;
  }
  // A good status does not mean that the data was stored: `written` is false when the service kept
  // a copy with more played time. This is logged as a normal outcome, and nothing is retried.
  if (written)
    host::log::info(std::string(kLog) + "Game " + description + " written");
  else
    host::log::info(std::string(kLog) + "cloud copy has played longer (" + game.description +
                    "), kept");
}

// ---- achievements, leaderboards, screens ---------------------------------------------------

void GPGSManager::unlockAchievement(const std::string& achiId) {
  client().unlockAchievement(achiId);
}

void GPGSManager::setStepAchievement(const std::string& achiId, int step) {
  // Zero or negative steps are dropped before they reach the client.
  if (step <= 0) return;
  client().setAchievementSteps(achiId, step);
}

void GPGSManager::reportLeaderboard(const std::string& leaderId, int data) {
  client().reportScore(leaderId, data);
}

void GPGSManager::showPage(const platform::ServicePage& page) {
  // Remembered before the viewer runs, so lastPage() already gives this page if the viewer asks
  // for it. A viewer replaces the log output.
  lastPage_ = page;
  if (viewer_) {
    viewer_(page);
    return;
  }
  host::log::info(std::string(kLog) + page.title + ":");
  for (auto& line : page.lines) host::log::info(std::string(kLog) + "  " + line);
}

void GPGSManager::showAchievements() {
  host::Ref<GPGSManager> self(this);
  client().achievementsPage([self](platform::ServiceStatus st, platform::ServicePage page) {
    if (!self) return;
    // A failure is only logged. The page that came with it is still shown and becomes lastPage().
    if (!st.ok()) host::log::warn(std::string(kLog) + "achievements screen: " + st.describe());
    self->showPage(page);
  });
}

void GPGSManager::showLeaderboards() {
  std::vector<std::string> ids = leaderboards_;
  // The default list is built on each call, leaving out identifiers that are empty. A list given
  // to setLeaderboards is passed on as it is.
  if (ids.empty())
    for (const std::string* id : {&Def::LEADER_STAGE, &Def::LEADER_MULTI, &Def::LEADER_BONUS})
      if (!id->empty()) ids.push_back(*id);
  host::Ref<GPGSManager> self(this);
  client().leaderboardsPage(
      ids, 10, [self](platform::ServiceStatus st, platform::ServicePage page) {
        if (!self) return;
        if (!st.ok()) host::log::warn(std::string(kLog) + "leaderboards screen: " + st.describe());
        self->showPage(page);
      });
}

// ---- the bridge's GPGS channel ---------------------------------------------------------------

void GPGSManager::sendGPGS(int type) {
  // This form carries no data, so only requests that need none are accepted. Other codes are
  // ignored without a log line, as in the overloads below.
  switch (MESSAGE(type)) {
    case MESSAGE::SIGNOUT:
      SignOut();
      break;
    case MESSAGE::LOAD_SAVEDGAME:
      LoadSavedData();
      break;
    case MESSAGE::SHOW_ACHIEVEMENTS:
      showAchievements();
      break;
    case MESSAGE::SHOW_LEADERBOARDS:
      showLeaderboards();
      break;
    default:
      break;
  }
}

void GPGSManager::sendGPGS(int type, const std::string& data) {
  switch (MESSAGE(type)) {
    case MESSAGE::SIGNIN:
    case MESSAGE::SIGNIN_ACHI:
    case MESSAGE::SIGNIN_LEADER:
    case MESSAGE::SIGNIN_MULTI:
      // The code goes along with the data, because signinSuccess uses it to tell the four kinds of
      // sign-in apart.
      SignIn(type, data);
      break;
    // Every save while signed in also writes the cloud copy, so progress follows the player.
    case MESSAGE::SAVE_SAVEDGAME:
      SaveSavedData(data);
      break;
    case MESSAGE::ACHI_UNLOCK:
      unlockAchievement(data);
      break;
    default:
      break;
  }
}

void GPGSManager::sendGPGS(int type, const std::string& data1, int data2) {
  switch (MESSAGE(type)) {
    case MESSAGE::ACHI_STEP:
      setStepAchievement(data1, data2);
      break;
    case MESSAGE::LEADER_UPLOAD:
      reportLeaderboard(data1, data2);
      break;
    default:
      break;
  }
}

// The bytes are ignored: a load request in this form does the same as the one without data.
void GPGSManager::sendGPGS(int type, const Bytes&) {
  if (MESSAGE(type) == MESSAGE::LOAD_SAVEDGAME) LoadSavedData();
}

}  // namespace skyputt
