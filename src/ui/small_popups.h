// The small popups of the menus (daily gift, reward received, review request, quit, alert,
// lack-of-gold message) and the little kit every code-built popup uses: placed elements,
// pictures, buttons and labels, pictures by language, and the advertisement-then-scene step.
#pragma once

#include <functional>
#include <string>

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
class Resources;
}

namespace skyputt {

namespace popupkit {

// Click played by every popup button.
inline constexpr const char* kButtonClip = "button";
// Colour of text and numbers drawn on the white popup window.
inline const host::Vec4 kInk(0.16f, 0.2f, 0.33f, 1);

// A placed rectangle under `parent`, anchored at `anchor` of the parent.
host::GameObject* element(const std::string& name, host::GameObject* parent, host::Vec2 size,
                          host::Vec2 anchor = host::Vec2(0.5f), host::Vec2 pos = host::Vec2(0),
                          host::Vec2 pivot = host::Vec2(0.5f));
// A picture known by name (made with that size when missing; the art replaces it in place).
host::ui::SpritePtr sprite(const std::string& name, host::Vec2 size = host::Vec2(100));
host::ui::Image* image(host::GameObject* o, host::ui::SpritePtr s, bool raycast = false);
// An element with a picture and a button whose click runs `onClick`.
host::ui::Button* button(const std::string& name, host::GameObject* parent, host::Vec2 size,
                         host::Vec2 pos, host::ui::SpritePtr s, std::function<void()> onClick);
host::ui::Text* label(const std::string& name, host::GameObject* parent, host::Vec2 size,
                      host::Vec2 pos, int fontSize);
// The word of a button whose picture has its icon in a square at the left: a localized caption
// (row `textId`) filling the rest of the button, shrinking to stay on it.
host::ui::Text* caption(host::ui::Button* button, host::Vec2 size, int textId, int fontSize = 30);
// Points a caption made by caption() (or any localized text) at another row.
void setCaption(host::ui::Text* text, int textId);
// A panel picture filling its parent (the popup's dimmed backdrop or a window).
host::ui::Image* backdrop(host::GameObject* parent, host::Vec4 colour);

// "ko", "ja" or "en" by the player's language.
std::string languageSet();
template <class T>
const T& byLanguage(const T& en, const T& ko, const T& ja) {
  const std::string l = languageSet();
  return l == "ko" ? ko : l == "ja" ? ja : en;
}
// The three pictures "<base>_en", "<base>_ko", "<base>_ja".
struct LanguageSprites {
  host::ui::SpritePtr en, ko, ja;
  const host::ui::SpritePtr& current() const { return byLanguage(en, ko, ja); }
};
LanguageSprites languageSprites(const std::string& base, host::Vec2 size);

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

}  // namespace popupkit

// The daily gift: 30 gold, once per local day (the stage select screen decides when to open it).
class AttendancePopup : public UIScreen {
 public:
  host::ui::RectTransform* _light = nullptr;
  float speed = 10;
  host::ui::Image* _imgBack = nullptr;
  host::ui::SpritePtr _sprBack_ko, _sprBack_ja, _sprBack_en;
  float lightAngle = 0;  // the glow's angle, degrees (turns down from 0)
  host::ui::Text* _textTitle = nullptr;

  static constexpr int kGiftGold = 30;
  static constexpr int kTitleRow = 113;  // "Daily Gift"
  // The day key of a local date: year x 1000 + day of year, so every calendar day has its own
  // key and later days have larger keys.
  static int dayKey(int year, int dayOfYear) { return year * 1000 + dayOfYear; }
  // Keys stored by earlier versions were day of year + year x 365, which gives 31 December of a
  // leap year and the next 1 January the same key. Such a key (always below 1,000,000 for the
  // years in use) is read as the earliest day it can stand for, so no day's gift is lost.
  static constexpr int kFirstNewKey = 1000000;
  static int readDayKey(int stored);
  // Whether the gift of the day `today` (a key of dayKey) is still due after `stored`.
  static bool giftDue(int stored, int today) { return readDayKey(stored) < today; }

  void build(host::GameObject& root);
  void onEnable() override;
  bool backkey() override;

 private:
  host::Sequence turnLight();
};

// The gold the platform granted (already added by the bridge), or a failure text.
class RewardPopup : public UIScreen {
 public:
  host::ui::Text* _textTitle = nullptr;
  host::GameObject* _gold = nullptr;
  host::ui::Image* _imgLight = nullptr;
  host::ui::Text* _textGold = nullptr;
  host::ui::Text* _textFail = nullptr;

  void build(host::GameObject& root);
  void onEnable() override;
  // The close button: saves the progress, then closes.
  void closePopup();

 private:
  host::Sequence turnLight();
};

// Asks for a store review after stages 10 and 15; either answer opens the results popup.
class ReviewPopup : public UIScreen {
 public:
  host::ui::Text* _textReview = nullptr;

  void build(host::GameObject& root);
  void onEnable() override;
  void onReview();
  void closeReview();
  bool backkey() override;
};

class QuitPopup : public UIScreen {
 public:
  host::ui::Text* _textTitle = nullptr;
  // Whether the more-games catalogue is ready (the catalogue manager answers when it exists).
  static inline thread_local std::function<bool()> isMoreViewOk;

  void build(host::GameObject& root);
  void onEnable() override;
  void onDisable() override;
  void quit();
  void more();
  bool backkey() override;
};

class AlertPopup : public UIScreen {
 public:
  enum class ALERT_TYPE : int { NETWORK_DISCONNECT = 0, GAMECENTER_REQUIRED = 1 };

  host::ui::Text* _text = nullptr;
  ALERT_TYPE _type = ALERT_TYPE::NETWORK_DISCONNECT;

  void build(host::GameObject& root);
  void setExtraValue(int extraValue) override;
  // The button: does what the back key does.
  void cancel();
  bool backkey() override;
};

// The lack-of-gold notice of the shop; sends an open shop to its gold page.
class MessagePopup : public UIScreen {
 public:
  host::ui::Text* _textBox = nullptr;

  void build(host::GameObject& root);
  void onEnable() override;
};

// Registers the templates of the six popups above.
void registerSmallPopups(host::Resources& resources);

}  // namespace skyputt
