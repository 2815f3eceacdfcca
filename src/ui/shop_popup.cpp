/*
 * Sells item packs and ball skins for gold and shows one of three pages: free gold, items or
 * balls. The page in force is GameManager's _shopType. Tab clicks write it, and changeMode
 * compares it with prevMode and switches headers and pages, on a click, on opening and again each
 * frame. Purchases change PlayerInfo and save it; the gold label is reread from there each frame,
 * while the owned counts are rewritten after a pack purchase. Ball cards get their index and price
 * when ShopBallControl starts, and its update then redraws the owned ones, so a purchase or
 * selection shows up without the click handler touching the card.
 */
#include "ui/shop_popup.h"

#include <algorithm>

#include "bridge/adapter.h"
#include "core/def.h"
#include "core/game_manager.h"
#include "host/engine.h"
#include "host/resources.h"
#include "host/ui/graphic.h"
#include "host/ui/rect_transform.h"
#include "profile/player_info.h"
#include "ui/cbutton.h"
#include "ui/home_pictures.h"
#include "ui/kit.h"
#include "ui/main_scene.h"
#include "ui/ui_manager.h"
#include "ui/xml_localization.h"

namespace skyputt {

namespace {

using host::Vec2;
using host::Vec4;

// Rows of the localization table, looked up through XmlLocalization or handed to the kit's caption
// helpers.
constexpr int kTextUndoTitle = 11, kTextSizeTitle = 12, kTextUndoContent = 16,
              kTextSizeContent = 17, kTextOwned = 39, kTextFreeGold = 40;
constexpr int kTextTabGold = 105, kTextTabItem = 106, kTextTabBall = 107, kTextSetTitle = 108,
              kTextSetContent = 109, kTextSelect = 111, kTextInUse = 112;
// The x formula in registerTemplate subtracts 1 from the column number to centre the list, which
// holds for three columns; another count needs that formula changed too.
constexpr int kBallColumns = 3;
constexpr float kBallColumnWidth = 200;

void showMessage() {
  UIManager::Instance()->showPopup(Def::POPUP_MESSAGE, 0, true);
}

// Labels are optional throughout this popup, so a null one is skipped here instead of at each
// call.
void setText(host::ui::Text* t, std::string s) {
  if (t) t->setText(std::move(s));
}

}  // namespace

// ---- ShopBall ------------------------------------------------------------------------------

void ShopBall::setIndex(int index) {
  // Picks one of three states: in use, owned or for sale. It is run again on the same card as
  // ownership and selection change, so each branch sets the button and the marker both ways
  // instead of relying on the earlier state.
  PlayerInfo* p = PlayerInfo::Instance();
  const bool owned = p->hasSkin(index);
  host::GameObject* buttonObject = _buttonItem ? &_buttonItem->gameObject() : nullptr;
  if (owned && p->ballSkin() == index) {
    // The price and select captions are children of the button in the template, so hiding the
    // button hides them too and they need no change here.
    if (buttonObject) buttonObject->setActive(false);
    if (_use) _use->setActive(true);
  } else if (owned) {
    if (buttonObject) buttonObject->setActive(true);
    if (_buttonItem) _buttonItem->setSpriteByName(_sprSelect);
    if (_textPrice) _textPrice->gameObject().setActive(false);
    if (_textSelect) _textSelect->gameObject().setActive(true);
    if (_use) _use->setActive(false);
  } else {
    if (buttonObject) buttonObject->setActive(true);
    if (_buttonItem) _buttonItem->setSpriteByName(_sprBuy);
    // The card doesn't know its price, so it is zeroed and the caller must follow with setPrice.
    // ShopBallControl::start does so straight after setIndex.
    setPrice(0);
    if (_textPrice) _textPrice->gameObject().setActive(true);
    if (_textSelect) _textSelect->gameObject().setActive(false);
    if (_use) _use->setActive(false);
  }
  // ItemClick reads this at click time, so the handler wired in the template works although the
  // index arrives later.
  _index = index;
}

void ShopBall::setPrice(int price) {
  _price = price;
  setText(_textPrice, std::to_string(price));
}

// A click on an owned skin selects it and costs nothing. A click on one not owned buys it without
// selecting it, so using a new skin takes a second click. With _price 300, a player holding
// exactly 300 gold can buy and ends at 0; at 299 the message popup opens and nothing changes.
void ShopBall::ItemClick() {
  PlayerInfo* p = PlayerInfo::Instance();
  if (p->hasSkin(_index)) {
    p->ballSkin(_index);
    // GameManager keeps its own copy of the selected skin, so it is updated together with the
    // profile.
    GameManager::Instance()->myBallSkin = p->ballSkin();
    return;
  }
  if (p->gold() < _price) {
    showMessage();
    return;
  }
  p->gold(p->gold() - _price);
  p->setHasSkin(_index, true);
  // Saved after both the gold and the ownership have changed, so one save holds the whole
  // purchase.
  p->SaveProgress();
}

// ---- ShopBallControl -----------------------------------------------------------------------

void ShopBallControl::start() {
  // A card's place in this list becomes its skin index. The template must therefore create the
  // cards in skin order, as each one's picture is chosen by the same number.
  _shopBalls = gameObject().getComponentsInChildren<ShopBall>(true);
  for (size_t i = 0; i < _shopBalls.size(); ++i) {
    _shopBalls[i]->setIndex(static_cast<int>(i));
    // Must come after setIndex, which resets the price of a card for sale to 0.
    _shopBalls[i]->setPrice(ShopPopup::kSkinPrice);
  }
}

// Redraws owned cards only. Calling setIndex on a card still for sale would put its price back to
// 0, and ItemClick would then charge nothing for it.
void ShopBallControl::update() {
  PlayerInfo* p = PlayerInfo::Instance();
  // Bounded by both counts, so a list with fewer cards than skins, or none, is not read past its
  // end.
  const int count = std::min<int>(Def::MAX_SKIN, static_cast<int>(_shopBalls.size()));
  for (int i = 0; i < count; ++i)
    if (p->hasSkin(i) && _shopBalls[i]) _shopBalls[i]->setIndex(i);
}

// Moves the list with the pointer and keeps it between its first and last rows. The drag is
// divided by the canvas scale to turn screen distance into canvas units: at scale 2, a drag of 50
// moves the list by 25.
void ShopBallScroll::onDrag(host::ui::PointerEventData& e) {
  if (!_content || !_viewPort) return;
  float scale = 1;
  if (host::ui::Canvas* c = _content->rootCanvas()) scale = c->scaleFactor();
  // The furthest scroll is the part of the list that doesn't fit. With 33 skins the content is 11
  // * 279 = 3069 high and the viewport 860, which gives 2209. For a list shorter than the viewport
  // the limit is 0, which also keeps the clamp's bounds in order.
  const float maxY = std::max(0.0f, _content->size().y - _viewPort->size().y);
  const float y = std::clamp(_content->anchoredPosition().y + e.delta.y / scale, 0.0f, maxY);
  _content->setAnchoredPosition(Vec2(0, y));
}

// ---- ShopPopup -----------------------------------------------------------------------------

std::string ShopPopup::ownedLine(const std::string& label, int count) {
  // A count of 3 gives the label followed by ": 3", with no space before the colon.
  return label + ": " + std::to_string(count);
}

// Rewrites the item page's words and owned counts. It runs on opening, which picks up the current
// language, and after each pack purchase, which brings the counts up to date.
void ShopPopup::fillItemTexts() {
  PlayerInfo* p = PlayerInfo::Instance();
  setText(_textUndoTitle, XmlLocalization::GetValue(kTextUndoTitle));
  setText(_textUndoContent, XmlLocalization::GetValue(kTextUndoContent));
  setText(_textSizeTitle, XmlLocalization::GetValue(kTextSizeTitle));
  setText(_textSizeContent, XmlLocalization::GetValue(kTextSizeContent));
  const std::string owned = XmlLocalization::GetValue(kTextOwned);
  setText(_textUndoOwned, ownedLine(owned, p->itemUndo()));
  setText(_textSizeOwned, ownedLine(owned, p->itemBallSizeDown()));
}

void ShopPopup::onEnable() {
  GameManager* gm = GameManager::Instance();
  // The banner is hidden while the shop is open; closePop asks for it again if a game is running.
  Adapter::Instance()->send(MESSAGE::HIDE_ADMOB_BANNER);
  mySkin = PlayerInfo::Instance()->ballSkin();
  if (_scrollBallTab) {
    // Scrolls the list so the selected skin is in view with about a row above it. The division is
    // in floats, so the result needn't fall on a row edge: skin 7 gives 7 / 3 * 279 - 279 = 372,
    // which leaves its row, starting at 558, 186 below the top. Skins 0 to 3 give zero or less and
    // stay at the top.
    const float y =
        std::max(0.0f, static_cast<float>(mySkin) / kBallColumns * kBallRowHeight - kBallRowHeight);
    _scrollBallTab->setAnchoredPosition(Vec2(0, y));
  }
  fillItemTexts();
  const std::string& lang = gm->myLanguage();
  // Takes the names in the order ko, en, ja, while kit::byLanguage wants en, ko, ja; the call
  // inside reorders them. Swapping arguments would compile silently, since all are strings.
  auto apply = [&](host::ui::Image* img, const std::string& ko, const std::string& en,
                   const std::string& ja) {
    if (img) img->setSpriteByName(kit::byLanguage(lang, en, ko, ja));
  };
  apply(_imgItem, _sprItem_ko, _sprItem_en, _sprItem_ja);
  apply(_imgGold, _sprGold_ko, _sprGold_en, _sprGold_ja);
  apply(_imgBall, _sprBall_ko, _sprBall_en, _sprBall_ja);
  apply(_imgBack, _sprBack_ko, _sprBack_en, _sprBack_ja);
  // The page is read from GameManager, so a value set before opening decides which tab comes up.
  switch (gm->_shopType) {
    case Def::SHOP_GOLD:
      goldClick();
      break;
    case Def::SHOP_ITEM:
      itemClick();
      break;
    case Def::SHOP_BALL:
      ballClick();
      break;
    default:
      return;
  }
  // The click handlers leave prevMode at -1, so this call applies the page once more and records
  // it; the next update then finds nothing to do.
  changeMode();
}

void ShopPopup::attachTabs() {
  // Guards against subscribing twice, which would run each tab's handler more than once per click.
  if (tabsAttached_) return;
  tabsAttached_ = true;
  if (_buttonGold) _buttonGold->subscribe([this] { goldClick(); });
  if (_buttonItem) _buttonItem->subscribe([this] { itemClick(); });
  if (_buttonBall) _buttonBall->subscribe([this] { ballClick(); });
}

void ShopPopup::start() {
  attachTabs();
}

// Polls both values, so gold changed elsewhere, or a _shopType written from outside, reaches the
// screen within a frame.
void ShopPopup::update() {
  updateGold();
  changeMode();
}

void ShopPopup::updateGold() {
  setText(_textGold, std::to_string(PlayerInfo::Instance()->gold()));
}

void ShopPopup::goldClick() {
  GameManager::Instance()->_shopType = Def::SHOP_GOLD;
  changeMode();
  // Clearing the remembered mode after the switch makes the next changeMode apply the page again,
  // even if the tab clicked was already the current one. The other two tab handlers do the same.
  prevMode = -1;
}

void ShopPopup::itemClick() {
  GameManager::Instance()->_shopType = Def::SHOP_ITEM;
  changeMode();
  prevMode = -1;
}

void ShopPopup::ballClick() {
  GameManager::Instance()->_shopType = Def::SHOP_BALL;
  changeMode();
  prevMode = -1;
}

// Shows the page for _shopType and hides the other two. The mode doubles as the index into the
// arrays below, so gold, item and ball must be 0, 1 and 2, in the arrays' order.
void ShopPopup::changeMode() {
  const int mode = GameManager::Instance()->_shopType;
  if (mode == prevMode) return;
  if (mode >= Def::SHOP_GOLD && mode <= Def::SHOP_BALL) {
    host::ui::Image* headers[] = {_imgGold, _imgItem, _imgBall};
    host::GameObject* pages[] = {_goldTab, _itemTab, _ballTab};
    for (int i = 0; i < 3; ++i) {
      // An unselected header is made fully transparent and its object stays active.
      if (headers[i]) headers[i]->setColor(i == mode ? Vec4(1, 1, 1, 1) : Vec4(1, 1, 1, 0));
      if (pages[i]) pages[i]->setActive(i == mode);
    }
  }
  // Recorded even when the mode is outside the three tabs: the pages are then left as they are and
  // later frames return early.
  prevMode = mode;
}

// Shared by the three pack buttons. The gold check comes before any change, so a refused purchase
// leaves the profile untouched; holding exactly the price is enough. A count of 0 means that item
// isn't part of the pack.
void ShopPopup::buy(int price, int undo, int sizeDown) {
  PlayerInfo* p = PlayerInfo::Instance();
  if (p->gold() < price) {
    showMessage();
    return;
  }
  p->gold(p->gold() - price);
  if (undo) p->itemUndo(p->itemUndo() + undo);
  if (sizeDown) p->itemBallSizeDown(p->itemBallSizeDown() + sizeDown);
  fillItemTexts();
  // Comes last, so the gold spent and the items gained are saved together.
  p->SaveProgress();
}

void ShopPopup::buyUndo() {
  buy(kPackPrice, kPackCount, 0);
}
void ShopPopup::buySizeDown() {
  buy(kPackPrice, 0, kPackCount);
}
// Three of each item for 300 gold, where the two packs bought separately cost 400.
void ShopPopup::buySetMenu() {
  buy(kSetPrice, kPackCount, kPackCount);
}

void ShopPopup::closePop() {
  // Sent only during a game, so closing the shop elsewhere asks for no banner.
  if (GameManager::Instance()->isGaming) Adapter::Instance()->send(MESSAGE::SHOW_ADMOB_BANNER);
  close();
}

bool ShopPopup::backkey() {
  close();
  return true;
}

// Reports what is on screen: the texts come from the labels, not the profile, and the page from
// which tab object is active. An unbuilt label gives an empty text, and no active page gives an
// empty name.
nlohmann::ordered_json ShopPopup::dumpJson() const {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["prevMode"] = prevMode;
  j["mySkin"] = mySkin;
  const char* page = _goldTab && _goldTab->activeSelf()   ? "gold"
                     : _itemTab && _itemTab->activeSelf() ? "item"
                     : _ballTab && _ballTab->activeSelf() ? "ball"
                                                          : "";
  j["page"] = page;
  j["gold"] = _textGold ? _textGold->text() : "";
  j["undoOwned"] = _textUndoOwned ? _textUndoOwned->text() : "";
  j["sizeOwned"] = _textSizeOwned ? _textSizeOwned->text() : "";
  j["ballScroll"] = _scrollBallTab ? _scrollBallTab->anchoredPosition().y : 0;
  return j;
}

// ---- construction --------------------------------------------------------------------------

void ShopPopup::registerTemplate(host::Resources& resources) {
  // The builder creates the object tree and fills in the popup's pointers, which the methods above
  // then use. The button handlers capture a copy of the popup's pointer, because the builder's
  // locals are gone by the time a click arrives.
  UIManager::registerTemplate<ShopPopup>(
      resources, Def::POPUP_SHOP, true, [](host::GameObject& root, UIScreen& screen) {
        using kit::button;
        using kit::element;
        auto* const label = &kit::panelLabel;
        using kit::picture;
        using host::ui::TextAnchor;
        auto& s = static_cast<ShopPopup&>(screen);
        generateHomePictures(root.engine());
        s._soundButton = "button";
        const std::string base = "ui/shop/";
        // Fills three sprite names for one picture, such as ui/shop/tab_gold_ko. The arguments go
        // ko, en, ja, matching the lambda in onEnable.
        auto langSet = [&](const std::string& n, std::string& ko, std::string& en,
                           std::string& ja) {
          ko = base + n + "_ko";
          en = base + n + "_en";
          ja = base + n + "_ja";
        };
        langSet("back", s._sprBack_ko, s._sprBack_en, s._sprBack_ja);
        langSet("tab_gold", s._sprGold_ko, s._sprGold_en, s._sprGold_ja);
        langSet("tab_item", s._sprItem_ko, s._sprItem_en, s._sprItem_ja);
        langSet("tab_ball", s._sprBall_ko, s._sprBall_en, s._sprBall_ja);

        // A dimmer that keeps touches off the screen beneath, then the backdrop.
        host::GameObject* dim = element("Dim", &root, Vec2(720, 1280), Vec2(0.5f), Vec2(0));
        host::ui::rectOf(*dim).stretchToParent();
        picture(dim, "ui/shop/dim", true)->setColor(Vec4(0, 0, 0, 0.6f));
        host::GameObject* panel =
            element("Panel", &root, Vec2(680, 1100), Vec2(0.5f), Vec2(0, -20));
        // Built with the English picture; onEnable swaps it for the player's language. The tab
        // headers are treated the same way.
        s._imgBack = picture(panel, s._sprBack_en, true);

        host::GameObject* goldBox =
            element("GoldBox", panel, Vec2(220, 60), Vec2(0.5f, 1), Vec2(0, -60));
        picture(goldBox, base + "gold_box");
        picture(element("Coin", goldBox, Vec2(44), Vec2(0, 0.5f), Vec2(32, 0)), "ui/home/coin");
        s._textGold = label("TextGold", goldBox, Vec2(160, 50), Vec2(0.5f), Vec2(20, 0), 32,
                            TextAnchor::MiddleCenter);
        s._textGold->setColor(Vec4(1));
        button("ButtonClose", panel, Vec2(80), Vec2(1, 1), Vec2(-50, -50), base + "close",
               [p = &s] { p->closePop(); });

        // Tab buttons with their header pictures.
        struct Tab {
          const char* name;
          float x;
          // Points at the popup's own member, so the loop can store the button it creates there;
          // the header pointer works alike. The click handlers are attached later, in attachTabs.
          CButton** button;
          host::ui::Image** header;
          const std::string* sprite;
          int caption;
        } tabs[] = {{"TabGold", -210, &s._buttonGold, &s._imgGold, &s._sprGold_en, kTextTabGold},
                    {"TabItem", 0, &s._buttonItem, &s._imgItem, &s._sprItem_en, kTextTabItem},
                    {"TabBall", 210, &s._buttonBall, &s._imgBall, &s._sprBall_en, kTextTabBall}};
        for (const Tab& t : tabs) {
          host::GameObject* o =
              element(t.name, panel, Vec2(200, 80), Vec2(0.5f, 1), Vec2(t.x, -150));
          picture(o, base + "tab", true);
          *t.button = o->addComponent<CButton>();
          host::GameObject* header = element("Header", o, Vec2(200, 80), Vec2(0.5f), Vec2(0));
          *t.header = picture(header, *t.sprite);
          kit::caption(o, t.caption, 30);
        }

        auto page = [&](const char* name) {
          host::GameObject* o =
              element(name, panel, Vec2(640, 880), Vec2(0.5f, 0), Vec2(0, 20), Vec2(0.5f, 0));
          // The three pages share one position and size, so they start hidden and changeMode shows
          // the one in force.
          o->setActive(false);
          return o;
        };

        // Gold page: the free-gold offer (a rewarded video through the bridge).
        s._goldTab = page("GoldPage");
        label("FreeGoldTitle", s._goldTab, Vec2(560, 60), Vec2(0.5f, 1), Vec2(0, -80), 36,
              TextAnchor::MiddleCenter)
            ->setText(XmlLocalization::GetValue(kTextFreeGold));
        // The click only asks the bridge for the video; no gold is added here. Once the profile's
        // gold changes, updateGold shows it.
        host::GameObject* freeGold = button(
            "ButtonFreeGold", s._goldTab, Vec2(300, 120), Vec2(0.5f, 1), Vec2(0, -220),
            base + "free_gold", [] { Adapter::Instance()->send(MESSAGE::SHOW_ADMOB_REWARD); });
        // A video to watch for coins.
        picture(element("Video", freeGold, Vec2(84), Vec2(0.5f), Vec2(-55, 0)), "ui/home/reward");
        picture(element("Coin", freeGold, Vec2(64), Vec2(0.5f), Vec2(60, 0)), "ui/home/coin");

        // Item page: undo pack, size-down pack and the set of both.
        s._itemTab = page("ItemPage");
        struct Card {
          const char* name;
          float y;
          host::ui::Text** title;
          host::ui::Text** content;
          host::ui::Text** owned;
          const char* buy;
          // Shown on the button only. The charge is made by the click method, so both must use the
          // same constant.
          int price;
          void (ShopPopup::*click)();
          const char* icon;
        } cards[] = {
            {"UndoCard", -130, &s._textUndoTitle, &s._textUndoContent, &s._textUndoOwned,
             "ButtonBuyUndo", kPackPrice, &ShopPopup::buyUndo, "icon_undo"},
            {"SizeCard", -400, &s._textSizeTitle, &s._textSizeContent, &s._textSizeOwned,
             "ButtonBuySizeDown", kPackPrice, &ShopPopup::buySizeDown, "icon_size"},
        };
        for (const Card& c : cards) {
          host::GameObject* card =
              element(c.name, s._itemTab, Vec2(600, 240), Vec2(0.5f, 1), Vec2(0, c.y));
          picture(card, base + "card");
          picture(element("Icon", card, Vec2(150), Vec2(0, 0.5f), Vec2(110, 0)), base + c.icon);
          *c.title = label("Title", card, Vec2(230, 50), Vec2(0, 1), Vec2(315, -40), 32,
                           TextAnchor::MiddleLeft);
          *c.content = label("Content", card, Vec2(230, 100), Vec2(0, 1), Vec2(315, -120), 22,
                             TextAnchor::UpperLeft);
          *c.owned = label("Owned", card, Vec2(230, 40), Vec2(0, 0), Vec2(315, 30), 24,
                           TextAnchor::MiddleLeft);
          // The method pointer is copied out of the card entry, since the cards array ends with
          // the builder while the handler lives on. The call through p then reaches buyUndo or
          // buySizeDown.
          host::GameObject* b = button(c.buy, card, Vec2(150, 90), Vec2(1, 0.5f), Vec2(-90, 0),
                                       base + "buy_gold", [p = &s, f = c.click] { (p->*f)(); });
          picture(element("Coin", b, Vec2(44), Vec2(0, 0.5f), Vec2(30, 0)), "ui/home/coin");
          host::ui::Text* price = label("Price", b, Vec2(90, 40), Vec2(0.5f), Vec2(20, 0), 28,
                                        TextAnchor::MiddleCenter);
          price->setText(std::to_string(c.price));
          price->setColor(Vec4(1));
        }
        host::GameObject* set =
            element("SetCard", s._itemTab, Vec2(600, 160), Vec2(0.5f, 1), Vec2(0, -640));
        picture(set, base + "card_set");
        picture(element("Icon", set, Vec2(120), Vec2(0, 0.5f), Vec2(90, 0)), base + "icon_set");
        // The set card's words are bound to their table rows here, so fillItemTexts doesn't handle
        // them and the popup keeps no pointers to them.
        kit::localize(label("Title", set, Vec2(240, 50), Vec2(0, 1), Vec2(300, -45), 32,
                            TextAnchor::MiddleLeft),
                      kTextSetTitle);
        kit::localize(label("Content", set, Vec2(240, 60), Vec2(0, 0), Vec2(300, 45), 22,
                            TextAnchor::MiddleLeft),
                      kTextSetContent);
        host::GameObject* setButton =
            button("ButtonBuySet", set, Vec2(150, 90), Vec2(1, 0.5f), Vec2(-90, 0),
                   base + "buy_gold", [p = &s] { p->buySetMenu(); });
        picture(element("Coin", setButton, Vec2(44), Vec2(0, 0.5f), Vec2(30, 0)), "ui/home/coin");
        host::ui::Text* setPrice = label("Price", setButton, Vec2(90, 40), Vec2(0.5f), Vec2(20, 0),
                                         28, TextAnchor::MiddleCenter);
        setPrice->setText(std::to_string(kSetPrice));
        setPrice->setColor(Vec4(1));

        // Ball page: the 33 skin cards, three per row, in a clipped list.
        s._ballTab = page("BallPage");
        host::GameObject* viewport =
            element("BallList", s._ballTab, Vec2(620, 860), Vec2(0.5f), Vec2(0));
        // Almost invisible at 0.001 alpha, yet it leaves a picture on the object that handles the
        // list's drags.
        picture(viewport, base + "list_back", true)->setColor(Vec4(1, 1, 1, 0.001f));
        viewport->addComponent<host::ui::RectMask2D>();
        // Rounds up so a partly filled last row still gets its height: 33 skins give (33 + 2) / 3
        // = 11 rows, and 34 would give 12.
        const int rows = (Def::MAX_SKIN + kBallColumns - 1) / kBallColumns;
        // Anchored and pivoted at the top, so y 0 shows the first row and a larger y moves the
        // list up. The clamp in onDrag and the opening position in onEnable depend on this.
        host::GameObject* content = element("Content", viewport, Vec2(620, rows * kBallRowHeight),
                                            Vec2(0.5f, 1), Vec2(0), Vec2(0.5f, 1));
        s._scrollBallTab = &host::ui::rectOf(*content);
        auto* scroll = viewport->addComponent<ShopBallScroll>();
        scroll->_content = s._scrollBallTab;
        scroll->_viewPort = &host::ui::rectOf(*viewport);
        // Sits on the content because it collects the cards from its own children.
        content->addComponent<ShopBallControl>();
        // No element built here uses the select picture; setIndex asks for it by name later, so it
        // is requested now at the button's size.
        kit::sprite(root.engine(), base + "select", Vec2(160, 70));
        for (int i = 0; i < Def::MAX_SKIN; ++i) {
          // Columns 0, 1 and 2 fall at -200, 0 and 200. The row offset goes down from the top,
          // plus half a row: card 5 is in column 2 of row 1, so it sits at x 200, y -279 - 139.5 =
          // -418.5.
          const float x = (i % kBallColumns - 1) * kBallColumnWidth;
          const float y = -(i / kBallColumns) * kBallRowHeight - kBallRowHeight * 0.5f;
          host::GameObject* card = element("Ball" + std::to_string(i), content, Vec2(190, 269),
                                           Vec2(0.5f, 1), Vec2(x, y));
          picture(card, base + "ball_card");
          ShopBall* ball = card->addComponent<ShopBall>();
          ball->_ImgBall = picture(element("Picture", card, Vec2(120), Vec2(0.5f), Vec2(0, 40)),
                                   "ui/ball/" + std::to_string(i));
          host::GameObject* b = button("Button", card, Vec2(160, 70), Vec2(0.5f, 0), Vec2(0, 45),
                                       base + "buy", [ball] { ball->ItemClick(); });
          // The button's own picture, which setIndex switches between buy and select.
          ball->_buttonItem = b->getComponent<host::ui::Image>();
          ball->_sprBuy = base + "buy";
          ball->_sprSelect = base + "select";
          ball->_textPrice = label("Price", b, Vec2(100, 40), Vec2(0.5f), Vec2(16, 0), 28,
                                   TextAnchor::MiddleCenter);
          ball->_textPrice->setColor(Vec4(1));
          // The coin belongs to the price and goes with it.
          picture(element("Coin", &ball->_textPrice->gameObject(), Vec2(36), Vec2(0, 0.5f),
                          Vec2(-12, 0)),
                  "ui/home/coin");
          ball->_textSelect = kit::caption(b, kTextSelect, 28);
          ball->_textSelect->gameObject().setActive(false);
          // Has the same place and size as the button; setIndex shows one or the other.
          ball->_use = element("Use", card, Vec2(160, 70), Vec2(0.5f, 0), Vec2(0, 45));
          picture(ball->_use, base + "in_use");
          kit::caption(ball->_use, kTextInUse, 26);
          // Cards are built looking as if for sale; ShopBallControl::start then sets the real
          // state from the profile.
          ball->_use->setActive(false);
        }
      });
}

}  // namespace skyputt
