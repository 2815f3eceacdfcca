/*
 * Shows, stacks and closes screens and popups, creating them from registered templates when their
 * name is not known yet. A request looks the name up in _screenList; a live object is activated
 * again, otherwise loadFromResources instantiates one, and either way it is pushed on its stack.
 * Closing only deactivates an object, so it stays in the table for reuse. The table and stacks
 * hold Refs that read as null once their object is destroyed, so entries are checked before use.
 * Templates have to be registered before their names are requested.
 */
#include "ui/ui_manager.h"

#include "host/automation.h"
#include "host/engine.h"
#include "host/log.h"
#include "host/resources.h"
#include "host/ui/rect_transform.h"

namespace skyputt {

namespace {

void setShown(UIScreen* s, bool on) {
  if (s) s->gameObject().setActive(on);
}

UIScreen* top(const std::vector<host::Ref<UIScreen>>& stack) {
  return stack.empty() ? nullptr : stack.back().get();
}

}  // namespace

UIScreen* UIManager::topScreen() const {
  return top(_screenStack);
}
UIScreen* UIManager::topPopup() const {
  return top(_popupStack);
}

UIScreen* UIManager::find(const std::string& name) const {
  auto it = _screenList.find(name);
  return it == _screenList.end() ? nullptr : it->second.get();
}

void UIManager::registScreen(const std::string& screenName, UIScreen* screen) {
  if (!screen || _screenList.count(screenName)) return;
  _screenList[screenName] = screen;
  _screenStack.emplace_back(screen);
}

// The screen that was on top is hidden but stays on the stack, which is how closeScene can bring
// it back.
void UIManager::showScreen(const std::string& name, int extraValue) {
  setShown(topScreen(), false);
  UIScreen* known = find(name);
  if (!known) {
    // A name whose object went with an earlier scene counts as unknown: create it afresh.
    _screenList.erase(name);
    loadFromResources(name, extraValue, false);
    return;
  }
  setShown(known, true);
  _screenStack.emplace_back(known);
}

// A popup hidden by isSwap keeps its place on the stack and is shown again by closePopup when the
// one above it closes.
void UIManager::showPopup(const std::string& name, int extraValue, bool isSwap) {
  if (!_popupStack.empty()) {
    if (!_popupStack.back().get()) {
      // Left over from an unloaded scene: start again as if no popup were open.
      _popupStack.clear();
      showPopup(name, 0, true);
      return;
    }
    UIScreen* front = _popupStack.back().get();
    // The popup asked for is already on top: it only receives the new value, with no second stack
    // entry that would need a second close.
    if (front->gameObject().name() == name) {
      front->setExtraValue(extraValue);
      return;
    }
    if (isSwap) setShown(front, false);
  }
  UIScreen* known = find(name);
  if (!known) {
    // Drops an entry whose object is gone. loadFromResources records only names missing from the
    // table, so a dead entry left here would never be replaced.
    _screenList.erase(name);
    loadFromResources(name, extraValue, true);
    return;
  }
  setShown(known, true);
  known->setExtraValue(extraValue);
  _popupStack.emplace_back(known);
  // A reused object keeps its old place among its siblings; moving it last puts it over popups
  // created after it.
  known->transform().setAsLastSibling();
}

std::string UIManager::templatePath(const std::string& name, bool isPopup) {
  return std::string(isPopup ? "Prefab/Popup" : "Prefab/Scene") + "/" + name;
}

// Each failure logs an error and returns before the table or a stack is touched. Without a parent
// object in the scene, the new one is created at the top level.
void UIManager::loadFromResources(const std::string& name, int extraValue, bool isPopup) {
  host::Resources& resources = engine().resources();
  const std::string path = templatePath(name, isPopup);
  if (!resources.hasTemplate(path)) {
    host::log::error("can not load UI '" + name + "'");
    return;
  }
  host::GameObject* parent = host::GameObject::find(isPopup ? "UIPopup" : "UIScreen");
  host::GameObject* object = resources.instantiate(path, parent ? &parent->transform() : nullptr);
  if (!object) {
    host::log::error("can not load UI '" + name + "'");
    return;
  }
  UIScreen* screen = object->getComponent<UIScreen>();
  if (!screen) {
    // A template without a screen component cannot be shown or closed through the stacks.
    host::log::error("can not load UI '" + name + "'");
    host::destroyImmediate(object);
    return;
  }
  // showPopup compares the object's name with the requested one to see what is on top, so it must
  // be exactly this name.
  object->setName(name);
  if (parent && object->transform().parent() != &parent->transform())
    object->transform().setParent(&parent->transform(), false);
  object->transform().setLocalScale(host::Vec3(1));
  host::ui::rectOf(*object).stretchToParent();
  screen->setExtraValue(extraValue);
  if (!_screenList.count(name)) _screenList[name] = screen;
  (isPopup ? _popupStack : _screenStack).emplace_back(screen);
}

void UIManager::closeScene() {
  if (_screenStack.empty()) return;
  // The pointer is taken before pop_back removes the Ref. Popping before the last call makes
  // topScreen() the screen beneath. Either may be null, which setShown ignores.
  UIScreen* closing = _screenStack.back().get();
  _screenStack.pop_back();
  setShown(closing, false);
  setShown(topScreen(), true);
}

void UIManager::closePopup() {
  if (_popupStack.empty()) return;
  UIScreen* closing = _popupStack.back().get();
  _popupStack.pop_back();
  setShown(closing, false);
  setShown(topPopup(), true);
}

// A destroyed popup on top reads as null and counts as none, so the key goes to the screen.
void UIManager::OnBackKey() {
  if (UIScreen* p = topPopup())
    if (p->backkey()) return;
  if (UIScreen* s = topScreen()) s->backkey();
}

void UIManager::clear() {
  _screenList.clear();
  _screenStack.clear();
  _popupStack.clear();
}

void UIManager::changeScene(const std::string& sceneName) {
  // Emptied before loading because registScreen ignores known names: a screen of the new scene
  // could not register under a name still in the table.
  clear();
  engine().scenes().load(sceneName);
}

nlohmann::ordered_json UIManager::dumpStack(const std::vector<host::Ref<UIScreen>>& stack) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& r : stack) {
    if (UIScreen* s = r.get())
      out.push_back(s->gameObject().name());
    else
      out.push_back(nullptr);
  }
  return out;
}

nlohmann::ordered_json UIManager::dumpScreens() const {
  return dumpStack(_screenStack);
}
nlohmann::ordered_json UIManager::dumpPopups() const {
  return dumpStack(_popupStack);
}

void UIManager::registerTemplateWith(host::Resources& resources, const std::string& name,
                                     bool isPopup, std::function<UIScreen*(host::GameObject&)> make,
                                     ContentBuilder build) {
  // The stored function runs for each instantiation, long after this call, so it owns copies of
  // the name and both callbacks. Within it, make comes first, since build needs the finished
  // component, and _isPopup is already set when build runs.
  resources.registerTemplate(
      templatePath(name, isPopup),
      [name, isPopup, make = std::move(make), build = std::move(build)](host::Transform* parent) {
        host::GameObject* root =
            host::ui::createElement(name, parent ? &parent->gameObject() : nullptr);
        host::ui::rectOf(*root).stretchToParent();
        UIScreen* screen = make(*root);
        if (screen) {
          screen->_isPopup = isPopup;
          if (build) build(*root, *screen);
        }
        return root;
      });
}

void UIManager::registerDumpSections(host::Engine& engine) {
  host::Automation& a = engine.automation();
  a.addDumpSection("screens", [] {
    // A dump taken while no UIManager exists gives an empty list.
    UIManager* m = UIManager::InstanceIfExists();
    return m ? m->dumpScreens() : nlohmann::ordered_json::array();
  });
  a.addDumpSection("popups", [] {
    UIManager* m = UIManager::InstanceIfExists();
    return m ? m->dumpPopups() : nlohmann::ordered_json::array();
  });
}

}  // namespace skyputt
