// The interface kit every code-built screen, popup and the in-game HUD make their elements with:
// placed rectangles, pictures by name or by handle, buttons, labels, number rows, localized
// captions, choices by language, and the small steps popups share.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/math.h"
#include "host/object.h"
#include "host/sequence.h"
#include "host/ui/event_system.h"
#include "host/ui/graphic.h"
#include "host/ui/rect_transform.h"
#include "host/ui/sprite.h"
#include "ui/ui_manager.h"
#include "ui/ui_screen.h"

namespace host {
class Engine;
class Resources;
}  // namespace host

namespace skyputt {

class CNumber;

namespace kit {

// Click played by every popup button.
inline constexpr const char* kButtonClip = "button";
// Colour of text and numbers drawn on the white popup window.
inline const host::Vec4 kInk(0.16f, 0.2f, 0.33f, 1);
// Colour of text on the home screen's and the shop's light panels.
inline const host::Vec4 kPanelInk(0.12f, 0.15f, 0.25f, 1);

// ---- elements and pictures ----

// A placed rectangle under `parent`, anchored at `anchor` of the parent at `pos`.
host::GameObject* element(const std::string& name, host::GameObject* parent, host::Vec2 size,
                          host::Vec2 anchor = host::Vec2(0.5f), host::Vec2 pos = host::Vec2(0),
                          host::Vec2 pivot = host::Vec2(0.5f));
// A picture known by name (made empty with that size when missing; the art replaces it in place).
host::ui::SpritePtr sprite(host::Engine& engine, const std::string& name, host::Vec2 size);
host::ui::SpritePtr sprite(const std::string& name, host::Vec2 size = host::Vec2(100));
// An image showing `s`, always nine-sliced: a window or panel picture keeps its rounded corners
// and an even rim at any size; a picture without slice borders is drawn whole either way.
host::ui::Image* image(host::GameObject* o, host::ui::SpritePtr s, bool raycast = false);
// An image with a picture by name (an unknown name registers an empty picture of the element's
// size); nine-sliced when the picture has slice borders.
host::ui::Image* picture(host::GameObject* o, const std::string& sprite, bool raycast = false);

// ---- buttons and labels ----

// A button element anchored at `anchor` with a picture by name; `onClick` runs on a click.
host::GameObject* button(const std::string& name, host::GameObject* parent, host::Vec2 size,
                         host::Vec2 anchor, host::Vec2 pos, const std::string& sprite,
                         std::function<void()> onClick);
// A button element centred at `pos` with the nine-sliced picture `s`.
host::ui::Button* button(const std::string& name, host::GameObject* parent, host::Vec2 size,
                         host::Vec2 pos, host::ui::SpritePtr s, std::function<void()> onClick);
// A text element (white, touches pass through) anchored at `anchor`.
host::ui::Text* label(const std::string& name, host::GameObject* parent, host::Vec2 size,
                      host::Vec2 anchor, host::Vec2 pos, int fontSize, host::ui::TextAnchor align);
// A white text element centred at `pos`, its text centred.
host::ui::Text* label(const std::string& name, host::GameObject* parent, host::Vec2 size,
                      host::Vec2 pos, int fontSize);
// label() in the light panels' ink.
host::ui::Text* panelLabel(const std::string& name, host::GameObject* parent, host::Vec2 size,
                           host::Vec2 anchor, host::Vec2 pos, int fontSize,
                           host::ui::TextAnchor align);
// A row of digits drawn from the digit pictures.
CNumber* numberRow(const std::string& name, host::GameObject* parent, host::Vec2 anchor,
                   host::Vec2 pos);
// A panel picture filling its parent (the popup's dimmed backdrop or a window).
host::ui::Image* backdrop(host::GameObject* parent, host::Vec4 colour);

// ---- localized text ----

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
// The word of a button whose picture has its icon in a square at the left: a localized caption
// (row `textId`) filling the rest of the button, shrinking to stay on it.
host::ui::Text* caption(host::ui::Button* button, host::Vec2 size, int textId, int fontSize = 30);
// Points a caption made by caption() (or any localized text) at another row.
void setCaption(host::ui::Text* text, int textId);

// ---- by language ----

// "ko", "ja" or "en" by the player's language.
std::string languageSet();
// One of three choices by language code: "ko", "ja", anything else English.
template <class T>
const T& byLanguage(const std::string& code, const T& en, const T& ko, const T& ja) {
  return code == "ko" ? ko : code == "ja" ? ja : en;
}
// One of three choices by the player's language.
template <class T>
const T& byLanguage(const T& en, const T& ko, const T& ja) {
  return byLanguage(languageSet(), en, ko, ja);
}
// The three pictures "<base>_en", "<base>_ko", "<base>_ja".
struct LanguageSprites {
  host::ui::SpritePtr en, ko, ja;
  const host::ui::SpritePtr& current() const { return byLanguage(en, ko, ja); }
};
LanguageSprites languageSprites(const std::string& base, host::Vec2 size);

// ---- showing, scenes and templates ----

void show(host::GameObject* o, bool on);
template <class C>
void show(C* c, bool on) {
  if (c) c->gameObject().setActive(on);
}
bool shown(const host::GameObject* o);

// Asks for a full-screen advertisement, waits the interstitial delay (scaled time), then
// changes scene through the screen manager.
host::Sequence adThenChangeScene(std::string sceneName);

// Registers a popup template whose screen T builds its own content with build(root).
template <class T>
void registerBuilt(host::Resources& resources, const char* name) {
  UIManager::registerTemplate<T>(resources, name, true, [](host::GameObject& root, UIScreen& s) {
    static_cast<T&>(s).build(root);
  });
}

}  // namespace kit

}  // namespace skyputt
