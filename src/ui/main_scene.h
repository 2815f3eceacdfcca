// The main scene "MainScene": the user-interface root with the stage select screen as its home
// screen, and the shop popup's template. Also the small widget helpers the home screen and the
// shop build their elements with.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/math.h"
#include "host/object.h"

namespace host {
class Engine;
class GameObject;
namespace ui {
class Image;
class Text;
enum class TextAnchor;
}  // namespace ui
}  // namespace host

namespace skyputt {

class CNumber;

// Builds the main scene in the current (empty) scene.
void buildMainScene(host::Engine& engine);
// Registers "MainScene", the shop popup's template and the home pictures with the engine.
void registerMainScene(host::Engine& engine);

namespace home {

// A text element showing a row of the localization table in the current language, refreshed
// each time it becomes active.
class LocalizedText : public host::Component {
 public:
  int _id = 0;
  host::ui::Text* _text = nullptr;
  void onEnable() override;
};

// Captions of one row of buttons drawn at one size: the largest at which every one of them fits
// (each would otherwise shrink on its own, leaving neighbours at different sizes).
class CaptionRow : public host::Component {
 public:
  std::vector<host::ui::Text*> texts;
  int fontSize = 30;
  void lateUpdate() override;

 private:
  std::string shown_;  // the texts last fitted
};

// Keeps `text` showing row `id` of the localization table.
void localize(host::ui::Text* text, int id);
// A localized caption filling `parent`, centred.
host::ui::Text* caption(host::GameObject* parent, int id, int fontSize);

// Picks one of three names by language code ("ko", "ja", anything else English).
const std::string& byLanguage(const std::string& code, const std::string& ko, const std::string& en,
                              const std::string& ja);

// A placed rectangle under `parent`, anchored at `anchor` of the parent at `pos`.
host::GameObject* element(const std::string& name, host::GameObject* parent, host::Vec2 size,
                          host::Vec2 anchor, host::Vec2 pos, host::Vec2 pivot = host::Vec2(0.5f));
// An image with a sprite by name (an unknown name registers an empty picture of `size`).
host::ui::Image* picture(host::GameObject* o, const std::string& sprite, bool raycast = false);
// A button element with a picture; `onClick` runs on a click.
host::GameObject* button(const std::string& name, host::GameObject* parent, host::Vec2 size,
                         host::Vec2 anchor, host::Vec2 pos, const std::string& sprite,
                         std::function<void()> onClick);
host::ui::Text* label(const std::string& name, host::GameObject* parent, host::Vec2 size,
                      host::Vec2 anchor, host::Vec2 pos, int fontSize, host::ui::TextAnchor align);
CNumber* numberRow(const std::string& name, host::GameObject* parent, host::Vec2 anchor,
                   host::Vec2 pos);
// Makes sure a sprite of that name exists (an empty picture of `size` when unknown).
void ensureSprite(host::Engine& engine, const std::string& name, host::Vec2 size);

}  // namespace home

}  // namespace skyputt
