// A stage's board on the game service: its proven top scores (fewest putts, then fewest
// frames) with the player's own row marked, opened from a cleared stage's results. Choosing a
// row fetches that play's replay and watches it in the game. Offline, before the sign-in
// worked, with the server busy or a play of a changed course, it says so in place of the rows.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/object.h"
#include "host/ui/event_system.h"
#include "host/ui/graphic.h"
#include "platform/server_client.h"
#include "ui/ui_screen.h"

namespace host {
class Engine;
}

namespace skyputt {

class StageBoardPopup : public UIScreen {
 public:
  static constexpr const char* kName = "StageBoardPopup";
  static constexpr int kRows = 10;
  // Rows of the localization table.
  static constexpr int kTextTitle = 268, kTextBusy = 269, kTextEmpty = 270, kTextHint = 271,
                       kTextChanged = 272, kTextUnreachable = 240, kTextLoading = 212,
                       kTextClose = 210, kTextYou = 241, kTextPutts = 224;

  enum class View { Loading, Board, Message };

  void build(host::GameObject& root);
  // Asks for the board of the stage being played (signing in first when needed).
  void onEnable() override;
  void onDisable() override;

  // Chooses row `i` of the board, as a press on it does: its play is fetched and watched.
  void choose(int i);
  View view() const { return view_; }
  const std::vector<platform::StageEntry>& entries() const { return entries_; }
  // The row of the localization table shown in place of the board (with View::Message).
  int message() const { return message_; }
  int stage() const { return stage_; }
  // The "stageBoard" section of the automation dump.
  nlohmann::ordered_json dumpJson() const;

  // A board row's time, from its frames: minutes, seconds and tenths ("0:07.3").
  static std::string clockText(std::int64_t frames);

 private:
  struct Row {
    host::ui::Button* button = nullptr;
    host::ui::Text *name = nullptr, *putts = nullptr, *time = nullptr;
  };
  void fetch();
  void showBoard(std::vector<platform::StageEntry> entries);
  void showMessage(int textId);
  void showLoading();
  void failed(const platform::ServiceStatus& status);
  platform::ServicesClient& client();

  std::array<Row, kRows> rows_{};
  host::ui::Text *status_ = nullptr, *hint_ = nullptr, *header_ = nullptr;
  View view_ = View::Loading;
  int message_ = 0, stage_ = 0;
  std::vector<platform::StageEntry> entries_;
  // Answers to an older opening (or to one closed meanwhile) are dropped.
  std::uint64_t asked_ = 0;
  bool watching_ = false;
};

// Registers the popup's template and its dump section.
void registerStageBoardPopup(host::Engine& engine);

}  // namespace skyputt
