// The small popups of the menus (daily gift, reward received, review request, quit, alert,
// lack-of-gold message).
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
#include "ui/kit.h"
#include "ui/ui_manager.h"
#include "ui/ui_screen.h"

namespace host {
class Resources;
}

namespace skyputt {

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
