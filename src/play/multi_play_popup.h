// The matching popup of a race: a reel of country flags spins until the opponent is known (a
// person found by the room, or the computer after the probes), stops on the opponent's flag,
// shows the name, and two seconds later the race starts in the game scene. A line beneath says
// what is going on (connecting, looking for an opponent). When the game server cannot be
// reached the popup says so instead, with a button to try again and one to leave.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "host/object.h"
#include "host/resources.h"
#include "ui/ui_screen.h"

namespace host::ui {
class Image;
class Text;
class RectTransform;
}  // namespace host::ui

namespace skyputt {

class MultiPlayPopup : public UIScreen {
 public:
  static constexpr float posY = 283;
  // One flag of the reel (its height) and the reel's speed: five flags a second.
  static constexpr float kFlagStep = 100;
  static constexpr float kReelSpeed = 5 * kFlagStep;
  // The four flag indexes a computer opponent shows.
  static constexpr std::array<int, 4> kComputerFlags = {233, 76, 12, 37};

  std::vector<std::string> flagNames;
  host::Vec2 position{0, posY};
  std::array<host::ui::Image*, 2> _flags{};
  std::array<host::Vec3, 2> startPositions{};
  int index = 1;
  int nextIndex = 0;
  int targetIdx = 999;
  bool isTarget = false;
  bool isComplete = false;
  host::ui::Text* _myName = nullptr;
  host::ui::Text* _enemyName = nullptr;
  host::ui::Image* _myFlag = nullptr;
  host::GameObject* _buttonCancel = nullptr;
  host::GameObject* _reel = nullptr;
  // The two faces: the match being made, and the server that cannot be reached.
  host::GameObject* _matching = nullptr;
  host::GameObject* _offline = nullptr;
  host::ui::Text* _status = nullptr;

  void init();
  void setTargetFlag(const std::string& flag);
  void setTargetFlag(int flagidx);
  void closePopup();
  // Asks for the race again from the face of the unreachable server.
  void retry();
  bool offline() const { return offline_; }
  bool backkey() override;

  void onEnable() override;
  void update() override;
  void onApplicationPause(bool paused) override;

  static void registerTemplate(host::Resources& resources);

 private:
  host::Sequence startMultiGame();
  int flagCount() const;
  void showFlag(host::ui::Image* img, int idx);
  void showOffline(bool on);
  void showStatus();
  bool offline_ = false;
  int statusId_ = 0;
};

}  // namespace skyputt
