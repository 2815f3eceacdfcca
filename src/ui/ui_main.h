// The main menu screen: registers itself as "MainMenuUI"; its back key opens the quit popup.
#pragma once

#include "ui/ui_screen.h"

namespace skyputt {

class UIMain : public UIScreen {
 public:
  void awake() override;
  bool backkey() override;
  // Opens "QuitPopup" over what is shown.
  void showQuit();
};

}  // namespace skyputt
