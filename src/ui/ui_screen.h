// Base of every screen and popup: a component on the screen's root object. Closing goes through
// the screen manager's popup stack or screen stack; the back key and the extra value given when
// the screen is shown are for the screens to override.
#pragma once

#include <string>

#include "host/object.h"

namespace skyputt {

class UIScreen : public host::Component {
 public:
  // Closing goes through the popup stack (true) or the screen stack (false).
  bool _isPopup = false;
  // Click played when the screen closes (a clip path; empty plays nothing).
  std::string _soundButton;

  // Plays the click, then closes the top popup or the top screen.
  virtual void close();
  // What the back key does while this screen is on top; true when it handled the key.
  virtual bool backkey();
  // The value given when the screen is shown; ignored here.
  virtual void setExtraValue(int extraValue);

  // Same as the screen manager's changeScene.
  void changeScene(const std::string& sceneName);
};

}  // namespace skyputt
