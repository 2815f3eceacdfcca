// The shop popup "ShopPopup": three tabs (gold, items, ball skins), the item packs bought with
// gold and the list of the 33 ball skins, each bought once and then selectable.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/math.h"
#include "host/ui/event_system.h"
#include "ui/ui_screen.h"

namespace host {
class Resources;
namespace ui {
class Image;
class Text;
class RectTransform;
}  // namespace ui
}  // namespace host

namespace skyputt {

class CButton;

// One card of the ball list.
class ShopBall : public host::Component {
 public:
  host::ui::Image* _ImgBall = nullptr;
  host::ui::Image* _buttonItem = nullptr;  // the card's button picture
  host::GameObject* _use = nullptr;        // the in-use marker
  std::string _sprSelect, _sprBuy;
  int _price = 0;
  host::ui::Text* _textPrice = nullptr;
  // The select caption, shown in place of the price on an owned card.
  host::ui::Text* _textSelect = nullptr;
  int _index = 0;

  // Shows the card for skin `index`: in use, owned (select) or for sale (buy).
  void setIndex(int index);
  void setPrice(int price);
  // The card's button: selects an owned skin, else buys it when the gold suffices.
  void ItemClick();
};

// The ball list: gathers its cards on its first frame and keeps the owned ones current.
class ShopBallControl : public host::Component {
 public:
  std::vector<ShopBall*> _shopBalls;

  void start() override;
  void update() override;
};

// Drags the ball list up and down inside its viewport.
class ShopBallScroll : public host::Component, public host::ui::IDragHandler {
 public:
  host::ui::RectTransform* _content = nullptr;
  host::ui::RectTransform* _viewPort = nullptr;
  void onDrag(host::ui::PointerEventData& e) override;
};

class ShopPopup : public UIScreen {
 public:
  static constexpr int kPackPrice = 200;
  static constexpr int kSetPrice = 300;
  static constexpr int kSkinPrice = 300;
  static constexpr int kPackCount = 3;
  static constexpr float kBallRowHeight = 279;

  host::GameObject* _goldTab = nullptr;
  host::GameObject* _itemTab = nullptr;
  host::GameObject* _ballTab = nullptr;
  CButton* _buttonGold = nullptr;
  CButton* _buttonItem = nullptr;
  CButton* _buttonBall = nullptr;
  host::ui::Image* _imgGold = nullptr;
  host::ui::Image* _imgItem = nullptr;
  host::ui::Image* _imgBall = nullptr;
  std::string _sprGold_ko, _sprGold_en, _sprGold_ja;
  std::string _sprItem_ko, _sprItem_en, _sprItem_ja;
  std::string _sprBall_ko, _sprBall_en, _sprBall_ja;
  host::ui::Image* _imgBack = nullptr;
  std::string _sprBack_ko, _sprBack_en, _sprBack_ja;
  host::ui::Text* _textGold = nullptr;
  int prevMode = -1;
  host::ui::Text* _textUndoTitle = nullptr;
  host::ui::Text* _textUndoContent = nullptr;
  host::ui::Text* _textUndoOwned = nullptr;
  host::ui::Text* _textSizeTitle = nullptr;
  host::ui::Text* _textSizeContent = nullptr;
  host::ui::Text* _textSizeOwned = nullptr;
  host::ui::RectTransform* _scrollBallTab = nullptr;
  int mySkin = 0;

  void goldClick();
  void itemClick();
  void ballClick();
  void changeMode();
  void updateGold();
  void buyUndo();
  void buySizeDown();
  void buySetMenu();
  void closePop();
  bool backkey() override;

  // "{label} :  {count}".
  static std::string ownedLine(const std::string& label, int count);

  // Registers the popup's template "Prefab/Popup/ShopPopup".
  static void registerTemplate(host::Resources& resources);

  // The "shop" section of the automation dump.
  nlohmann::ordered_json dumpJson() const;

  void onEnable() override;
  void start() override;
  void update() override;

 private:
  void fillItemTexts();
  // Takes `price` gold and adds the packs; opens the message popup when the gold is short.
  void buy(int price, int undo, int sizeDown);
  void attachTabs();
  bool tabsAttached_ = false;
};

}  // namespace skyputt
