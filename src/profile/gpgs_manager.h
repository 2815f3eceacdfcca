// The game-services account: sign-in and sign-out, the cloud copy of the save record,
// achievements, leaderboards and the service's own screens. Reached through the bridge's GPGS
// channel; reports back only through the bridge's receive operations.
//
// The cloud copy ("gamestate") follows the player both ways: every save while signed in writes
// it, and a cloud read replaces the local record only when the cloud copy's played time is not
// shorter than the local one; otherwise the local record is kept and uploaded.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bridge/message.h"
#include "host/singleton.h"
#include "platform/server_client.h"

namespace skyputt {

// The bridge calls the account manager makes (Adapter::send forms and receive entry points).
struct GPGSBridge {
  std::function<void(MESSAGE)> send;
  std::function<void(MESSAGE)> receive;
  std::function<void(MESSAGE, const std::string&)> receiveString;
  // The text entry point Adapter::receiveString(string): "code|text".
  std::function<void(const std::string&)> receiveStringText;
  // Told when a sign-in the player asked for (to play online, for achievements or
  // leaderboards) fails, with what it was for, so the player sees why nothing happens; none:
  // only logged.
  std::function<void(MESSAGE asked)> signInFailed;

  // Sends through Adapter::Instance(); receives unplugged (logged and dropped).
  static GPGSBridge adapterSends();
};

class GPGSManager : public host::Singleton<GPGSManager> {
 public:
  using Bytes = std::vector<std::uint8_t>;

  int _signInWith = 0;
  std::optional<std::string> _myData;
  bool mSaving = false;

  GPGSManager();

  void setBridge(GPGSBridge bridge) { bridge_ = std::move(bridge); }
  GPGSBridge& bridge() { return bridge_; }
  // The game-services client; by default the engine's.
  void setClient(platform::ServicesClient* client) {
    client_ = client;
    ownClient_ = client != nullptr;
  }
  platform::ServicesClient& client();

  // Leaderboards the leaderboard screen lists (default: the stage, two-player and bonus ones).
  void setLeaderboards(std::vector<std::string> ids) { leaderboards_ = std::move(ids); }
  // Where the service's screens go once their lines have arrived (default: the log).
  void setPageViewer(std::function<void(const platform::ServicePage&)> viewer) {
    viewer_ = std::move(viewer);
  }
  const std::optional<platform::ServicePage>& lastPage() const { return lastPage_; }

  // An empty text counts as no value: the previous record text stays.
  void SignIn(int signInWith, const std::string& myData);
  void SignOut();
  void showAchievements();
  void unlockAchievement(const std::string& achiId);
  void setStepAchievement(const std::string& achiId, int step);
  void showLeaderboards();
  void reportLeaderboard(const std::string& leaderId, int data);
  void LoadSavedData();
  void SaveSavedData(const std::string& text);
  void OpenSavedGame(const std::string& filename);

  // Client completions.
  void signinSuccess(bool success);
  void SavedGameOpened(const platform::ServiceStatus& status, const platform::SavedGameMeta& game,
                       bool saving);
  void SavedGameLoaded(const platform::ServiceStatus& status, const platform::SavedGameMeta& game,
                       const Bytes& data);
  void SavedGameWritten(const platform::ServiceStatus& status, bool written,
                        const platform::SavedGameMeta& game, const std::string& description);
  void ProcessCloudData(const Bytes& cloudData);
  void log(const std::string&) {}
  void logError(const std::string&) {}

  // The bridge's GPGS channel, by payload form.
  void sendGPGS(int type);
  void sendGPGS(int type, const std::string& data);
  void sendGPGS(int type, const std::string& data1, int data2);
  void sendGPGS(int type, const Bytes& data);

  // Played time of the local record in milliseconds (the profile's total playing time).
  void setLocalPlayedTime(std::function<double()> f) { localPlayed_ = std::move(f); }

 private:
  void showPage(const platform::ServicePage& page);
  double localPlayedMs() const;
  std::string localRecordText() const;

  GPGSBridge bridge_;
  platform::ServicesClient* client_ = nullptr;
  bool ownClient_ = false;
  std::vector<std::string> leaderboards_;
  std::function<void(const platform::ServicePage&)> viewer_;
  std::optional<platform::ServicePage> lastPage_;
  std::function<double()> localPlayed_;
};

}  // namespace skyputt
