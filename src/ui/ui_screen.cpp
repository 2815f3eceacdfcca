/*
 * Closes a screen by playing its click and popping the manager's popup or screen stack, as
 * _isPopup chooses; without a manager only the click happens. The default back key does the same.
 */
#include "ui/ui_screen.h"

#include "ui/sound_manager.h"
#include "ui/ui_manager.h"

namespace skyputt {

void UIScreen::close() {
  if (!_soundButton.empty()) SoundManager::PlaySound(_soundButton, 1);
  UIManager* manager = UIManager::Instance();
  if (!manager) return;
  if (_isPopup)
    manager->closePopup();
  else
    manager->closeScene();
}

bool UIScreen::backkey() {
  close();
  return true;
}

void UIScreen::setExtraValue(int) {}

void UIScreen::changeScene(const std::string& sceneName) {
  if (UIManager* manager = UIManager::Instance()) manager->changeScene(sceneName);
}

}  // namespace skyputt
