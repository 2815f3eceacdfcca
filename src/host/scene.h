// Scenes are C++ builders registered by name. A load requested during a frame happens at its
// end: every object not marked to survive is destroyed, then the builder creates the new scene.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace host {

class Engine;

class SceneManager {
 public:
  using Builder = std::function<void(Engine&)>;
  using Listener = std::function<void(const std::string& sceneName)>;

  explicit SceneManager(Engine& engine) : engine_(engine) {}

  void registerScene(std::string name, Builder builder);
  bool hasScene(std::string_view name) const { return builders_.count(std::string(name)) != 0; }
  std::vector<std::string> sceneNames() const;

  // Loads at the end of the current frame; an unknown name logs one line and changes nothing.
  // A later request in the same frame replaces an earlier one.
  void load(std::string name);
  // Loads at once (start-up, tools and tests); false when the name is unknown.
  bool loadNow(const std::string& name);
  bool loadPending() const { return !pending_.empty(); }

  const std::string& activeSceneName() const { return active_; }
  int loadCount() const { return loadCount_; }
  // Called after each scene has been built.
  void addLoadedListener(Listener l) { listeners_.push_back(std::move(l)); }

 private:
  friend class Engine;
  void applyPending();

  Engine& engine_;
  std::map<std::string, Builder> builders_;
  std::string active_;
  std::string pending_;
  int loadCount_ = 0;
  std::vector<Listener> listeners_;
};

}  // namespace host
