/*
 * Registers the main menu with UIManager on awaking and answers the back key with the quit popup.
 */
#include "ui/ui_main.h"

#include "core/def.h"
#include "ui/ui_manager.h"

namespace skyputt {

void UIMain::awake() {
  UIManager::Instance()->registScreen(Def::UI_MAINMENU, this);
}

bool UIMain::backkey() {
  showQuit();
  return true;
}

void UIMain::showQuit() {
  UIManager::Instance()->showPopup(Def::POPUP_QUIT, 0, true);
}

}  // namespace skyputt
