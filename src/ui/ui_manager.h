// Keeps track of the screens and popups of the current scene: a table by name, a stack of full
// screens and a stack of popups. Creates a screen or popup from its code-built template the
// first time it is asked for (templates "Prefab/Popup/<name>" and "Prefab/Scene/<name>"), routes
// the back key to whatever is on top and switches scenes. One per process; the table and stacks
// belong to the current scene and are emptied by changeScene / clear.
#pragma once

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/object.h"
#include "host/singleton.h"
#include "ui/ui_screen.h"

namespace host {
class Engine;
class Resources;
}  // namespace host

namespace skyputt {

class UIManager : public host::Singleton<UIManager> {
 public:
  // Every screen and popup known in the current scene, by name.
  std::map<std::string, host::Ref<UIScreen>> _screenList;
  // Full screens and open popups, bottom first (the back is the top).
  std::vector<host::Ref<UIScreen>> _screenStack;
  std::vector<host::Ref<UIScreen>> _popupStack;

  // Adds a screen under a new name and pushes it on the screen stack; a known name is ignored.
  void registScreen(const std::string& screenName, UIScreen* screen);
  // Hides the top screen, then shows the named one (created from its template when unknown).
  void showScreen(const std::string& name, int extraValue);
  // Opens the named popup over the current one; isSwap hides the popup that was on top.
  void showPopup(const std::string& name, int extraValue, bool isSwap);
  // Creates a screen or popup from its template, names it, fills its parent ("UIPopup" or
  // "UIScreen" of the scene), hands it the extra value, records it and pushes it.
  void loadFromResources(const std::string& name, int extraValue, bool isPopup);
  // Pops and hides the top screen / popup and shows the one beneath, if any.
  void closeScene();
  void closePopup();
  // The back key: the top popup's backkey() first; when it did not handle the key (or no popup
  // is open), the top screen's.
  void OnBackKey();
  bool isAlreadyPopup() const { return !_popupStack.empty(); }
  // Forgets every screen and popup (nothing is hidden or destroyed).
  void clear();
  // clear(), then loads the named scene in place of the current one.
  void changeScene(const std::string& sceneName);

  // The top entry of a stack; null when empty or destroyed.
  UIScreen* topScreen() const;
  UIScreen* topPopup() const;
  // A known screen or popup by name; null when unknown or destroyed.
  UIScreen* find(const std::string& name) const;

  // Names bottom to top; a destroyed entry shows as null.
  nlohmann::ordered_json dumpScreens() const;
  nlohmann::ordered_json dumpPopups() const;

  // Template path of a screen or popup name.
  static std::string templatePath(const std::string& name, bool isPopup);
  // Builds the content of a screen or popup: `root` is its object (already a placed rectangle
  // with the screen component); add children and settings here.
  using ContentBuilder = std::function<void(host::GameObject& root, UIScreen& screen)>;
  // Registers a code-built template whose root carries a new T (a UIScreen), `_isPopup` set
  // from `isPopup`, then `build` runs on it.
  template <class T>
  static void registerTemplate(host::Resources& resources, const std::string& name, bool isPopup,
                               ContentBuilder build = {}) {
    registerTemplateWith(
        resources, name, isPopup,
        [](host::GameObject& o) -> UIScreen* { return o.addComponent<T>(); }, std::move(build));
  }
  static void registerTemplateWith(host::Resources& resources, const std::string& name,
                                   bool isPopup, std::function<UIScreen*(host::GameObject&)> make,
                                   ContentBuilder build);

  // Adds the "screens" and "popups" sections to the engine's automation dump.
  static void registerDumpSections(host::Engine& engine);

 private:
  static nlohmann::ordered_json dumpStack(const std::vector<host::Ref<UIScreen>>& stack);
};

}  // namespace skyputt
