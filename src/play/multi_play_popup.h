// The matching popup of a race: a reel of country flags spins until the opponent is known (a
// person found by the room, or the computer after the probes), stops on the opponent's flag,
// shows the name, and two seconds later the race starts in the game scene.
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

  void init();
  void setTargetFlag(const std::string& flag);
  void setTargetFlag(int flagidx);
  void closePopup();
  bool backkey() override;

  void onEnable() override;
  void update() override;
  void onApplicationPause(bool paused) override;

  static void registerTemplate(host::Resources& resources);

 private:
  host::Sequence startMultiGame();
  int flagCount() const;
  void showFlag(host::ui::Image* img, int idx);
};

}  // namespace skyputt
