// The shop: item packs with and without enough gold, the ball list's scroll on opening, buying
// a skin versus selecting it, the cards' states, the tab chosen beforehand and a change of tab
// made elsewhere while it is open, and the banner on the two ways of closing.
#include <gtest/gtest.h>

#include <string>

#include "home_fixture.h"
#include "host/ui/event_system.h"
#include "host/ui/graphic.h"
#include "play/game_scene.h"
#include "profile/save_data.h"
#include "ui/cbutton.h"
#include "ui/shop_popup.h"
#include "ui/xml_localization.h"

namespace {

using namespace skyputt;

// Opens the shop popup over a prepared home scene and checks what it changes in the profile, in
// its own widgets and in the recorded ad requests. The tests work through the objects inherited
// from the fixture: the profile `p`, the game state `gm`, the screen manager `um` and the ad
// recorder `ad`. The wanted tab is stored in `gm->_shopType`, the popup is shown, and a frame runs
// before the page is read. Profile values are checked right after a click, while card pictures are
// checked after a further frame.
class ShopTest : public skyputt::testing::HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    // Attendance already taken today, so only the shop opens.
    p->attendanceDay(UIStageSelect::todayKey());
    home = openHome();
  }
  // Opens the shop on `tab` and runs a frame.
  ShopPopup* openShop(int tab) {
    // The tab travels through this shared field and not through the popup's extra value, which
    // stays 0, so it has to be set before `showPopup`.
    gm->_shopType = tab;
    um->showPopup(Def::POPUP_SHOP, 0, true);
    engine->frame();
    return dynamic_cast<ShopPopup*>(um->find(Def::POPUP_SHOP));
  }
  std::string page(ShopPopup* s) { return s->dumpJson()["page"].get<std::string>(); }
  // Finds a card by its index in the object name, so `card(5)` looks up "Ball5". Gives null when
  // the object or its `ShopBall` component is absent.
  ShopBall* card(int i) {
    auto* o = host::ui::findByPath(
        *engine, "ShopPopup/Panel/BallPage/BallList/Content/Ball" + std::to_string(i), nullptr);
    return o ? o->getComponent<ShopBall>() : nullptr;
  }
  static std::string spriteName(host::ui::Image* img) {
    return img && img->sprite() ? img->sprite()->name : "<none>";
  }
  UIStageSelect* home = nullptr;
};

TEST_F(ShopTest, ItemPacksNeedTheirPriceInGold) {
  struct Case {
    const char* what;
    int gold;
    // A member pointer lets one table drive all three purchases. With 250 gold the size-down pack
    // costs 200, leaving 50 and raising its stock from 3 to 6; with 299 the set is one gold short,
    // so gold and both stocks stay as they were.
    void (ShopPopup::*buy)();
    int goldAfter, undoAfter, sizeAfter;
    bool message;
  } cases[] = {
      {"undo with exactly 200", 200, &ShopPopup::buyUndo, 0, 6, 3, false},
      {"undo with 199", 199, &ShopPopup::buyUndo, 199, 3, 3, true},
      {"size-down with 250", 250, &ShopPopup::buySizeDown, 50, 3, 6, false},
      {"set with exactly 300", 300, &ShopPopup::buySetMenu, 0, 6, 6, false},
      {"set with 299", 299, &ShopPopup::buySetMenu, 299, 3, 3, true},
  };
  ShopPopup* s = openShop(Def::SHOP_ITEM);
  ASSERT_NE(s, nullptr);
  for (const Case& c : cases) {
    // A refused purchase leaves its message stacked over the shop. The loop below closes whatever
    // lies above the shop before the next case, and also ends if no popup is left.
    SCOPED_TRACE(c.what);
    while (um->topPopup() && um->topPopup() != s) um->topPopup()->close();
    // Gold and both stocks are rewritten for each case, so no result depends on the purchases
    // before it.
    p->gold(c.gold);
    p->itemUndo(3);
    p->itemBallSizeDown(3);
    (s->*c.buy)();
    EXPECT_EQ(p->gold(), c.goldAfter);
    EXPECT_EQ(p->itemUndo(), c.undoAfter);
    EXPECT_EQ(p->itemBallSizeDown(), c.sizeAfter);
    EXPECT_EQ(popupOpen(Def::POPUP_MESSAGE), c.message);
    if (!c.message) {
      // The owned lines show the new stocks at once.
      EXPECT_EQ(s->_textUndoOwned->text(),
                ShopPopup::ownedLine(XmlLocalization::GetValue(39), c.undoAfter));
      EXPECT_EQ(s->_textSizeOwned->text(),
                ShopPopup::ownedLine(XmlLocalization::GetValue(39), c.sizeAfter));
    }
  }
  // The checks above build their expected text with `ownedLine` itself and would not notice a
  // wrong format, so the format is pinned here with a literal.
  EXPECT_EQ(ShopPopup::ownedLine("Owned", 4), "Owned: 4");
}

TEST_F(ShopTest, APurchaseIsSavedToTheStore) {
  ShopPopup* s = openShop(Def::SHOP_ITEM);
  p->gold(500);
  s->buyUndo();
  // A profile loaded from the store sees the purchase.
  const CSaveGame reread = CSaveGame::LoadFromDisk(engine->store());
  // The pack costs 200, so 500 gold becomes 300, and the starting stock of 3 undos becomes 6.
  // Reading a separately loaded profile shows that the purchase reached the store and not just
  // memory.
  EXPECT_EQ(reread.data.Gold, 300);
  EXPECT_EQ(reread.data._itemUndo, 6);
}

TEST_F(ShopTest, ItemCardsShowLocalizedTexts) {
  ShopPopup* s = openShop(Def::SHOP_ITEM);
  EXPECT_EQ(s->_textUndoTitle->text(), XmlLocalization::GetValue(11));
  EXPECT_EQ(s->_textUndoContent->text(), XmlLocalization::GetValue(16));
  EXPECT_EQ(s->_textSizeTitle->text(), XmlLocalization::GetValue(12));
  EXPECT_EQ(s->_textSizeContent->text(), XmlLocalization::GetValue(17));
  // If the string lookup gave empty text, both sides of the comparisons above would be equal; this
  // check rules that out.
  EXPECT_FALSE(s->_textUndoTitle->text().empty());
  EXPECT_EQ(s->_textUndoOwned->text(), XmlLocalization::GetValue(39) + ": 3");
}

TEST_F(ShopTest, BallListScrollsToTheCurrentSkinsRow) {
  // The expected offset is skin / 3 * 279 - 279, never below 0, and the division keeps its
  // fraction. Skin 4 gives 372 - 279 = 93 and skin 6 gives 558 - 279 = 279, while skin 0 would
  // give -279 and is held at 0.
  struct Case {
    int skin;
    float y;
  } cases[] = {{0, 0}, {3, 0}, {4, 93}, {6, 279}, {32, 32 / 3.0f * 279 - 279}};
  for (const Case& c : cases) {
    SCOPED_TRACE("skin " + std::to_string(c.skin));
    // The skin is set before opening because the list is positioned then. Closing at the end of
    // each pass makes the next case a new opening.
    p->ballSkin(c.skin);
    ShopPopup* s = openShop(Def::SHOP_BALL);
    EXPECT_EQ(s->mySkin, c.skin);
    EXPECT_NEAR(s->_scrollBallTab->anchoredPosition().y, c.y, 0.01);
    s->close();
  }
}

// `ItemClick` buys an unowned skin and selects an owned one. The first paid click takes gold from
// 300 to 0 and leaves skin 0 in use; the second click on the same card switches to skin 5 and
// costs nothing.
TEST_F(ShopTest, BuyingASkinDoesNotSelectItAClickOnTheOwnedCardDoes) {
  openShop(Def::SHOP_BALL);
  ShopBall* five = card(5);
  ASSERT_NE(five, nullptr);
  EXPECT_EQ(five->_price, 300);
  EXPECT_EQ(five->_textPrice->text(), "300");

  // One gold below the price of 300, so the click must be refused and the skin must stay unowned.
  p->gold(299);
  five->ItemClick();
  EXPECT_FALSE(p->hasSkin(5));
  EXPECT_TRUE(popupOpen(Def::POPUP_MESSAGE));
  um->topPopup()->close();
  // The message switched the shop to the gold page; back to the balls.
  EXPECT_EQ(page(dynamic_cast<ShopPopup*>(um->find(Def::POPUP_SHOP))), "gold");
  dynamic_cast<ShopPopup*>(um->find(Def::POPUP_SHOP))->ballClick();

  p->gold(300);
  five->ItemClick();
  EXPECT_TRUE(p->hasSkin(5));
  EXPECT_EQ(p->gold(), 0);
  EXPECT_EQ(p->ballSkin(), 0);
  // The card's picture, price and marker are read after a frame, unlike the profile values above.
  engine->frame();
  // Owned but not in use: the select picture, no price, no marker.
  EXPECT_EQ(spriteName(five->_buttonItem), five->_sprSelect);
  EXPECT_TRUE(five->_buttonItem->gameObject().activeSelf());
  EXPECT_FALSE(five->_textPrice->gameObject().activeSelf());
  EXPECT_FALSE(five->_use->activeSelf());

  five->ItemClick();
  EXPECT_EQ(p->ballSkin(), 5);
  EXPECT_EQ(gm->myBallSkin, 5);
  EXPECT_EQ(p->gold(), 0);
  engine->frame();
  // In use: the marker replaces the button; the old skin's card offers selecting it.
  EXPECT_FALSE(five->_buttonItem->gameObject().activeSelf());
  EXPECT_TRUE(five->_use->activeSelf());
  EXPECT_FALSE(card(0)->_use->activeSelf());
  EXPECT_EQ(spriteName(card(0)->_buttonItem), card(0)->_sprSelect);
  // An unowned card still offers buying at the full price.
  EXPECT_EQ(spriteName(card(6)->_buttonItem), card(6)->_sprBuy);
  EXPECT_EQ(card(6)->_textPrice->text(), "300");
}

TEST_F(ShopTest, OpeningPicksTheTabSetBeforehand) {
  ShopPopup* s = openShop(Def::SHOP_GOLD);
  EXPECT_EQ(page(s), "gold");
  // An alpha of 1 marks the open tab and 0 the others. The second opening also checks that the
  // earlier highlight on the gold tab is cleared.
  EXPECT_EQ(s->_imgGold->color().a, 1);
  EXPECT_EQ(s->_imgItem->color().a, 0);
  s->close();
  s = openShop(Def::SHOP_ITEM);
  EXPECT_EQ(page(s), "item");
  EXPECT_EQ(s->_imgItem->color().a, 1);
  EXPECT_EQ(s->_imgGold->color().a, 0);
  EXPECT_EQ(s->_imgBall->color().a, 0);
}

TEST_F(ShopTest, ATabChangeMadeElsewhereAppliesOnTheNextFrame) {
  ShopPopup* s = openShop(Def::SHOP_BALL);
  EXPECT_EQ(page(s), "ball");
  gm->_shopType = Def::SHOP_ITEM;
  // Writing the field does not switch the page by itself; the shop picks the change up when the
  // frame runs.
  EXPECT_EQ(page(s), "ball");
  engine->frame();
  EXPECT_EQ(page(s), "item");
  EXPECT_EQ(s->prevMode, Def::SHOP_ITEM);
  // The lack-of-gold message (stacked over the shop) sends the shop to its gold page: it is
  // there when the message closes.
  p->gold(0);
  s->buyUndo();
  ASSERT_TRUE(popupOpen(Def::POPUP_MESSAGE));
  // The refused purchase changes the tab field at once, while the message is still in front.
  EXPECT_EQ(gm->_shopType, Def::SHOP_GOLD);
  um->topPopup()->close();
  engine->frame();
  EXPECT_EQ(page(s), "gold");
  // A value outside the tabs changes nothing.
  gm->_shopType = 7;
  engine->frame();
  EXPECT_EQ(page(s), "gold");
  // The unknown value is still remembered as the last one seen, even though the gold page stays.
  EXPECT_EQ(s->prevMode, 7);
}

TEST_F(ShopTest, TabButtonsSwitchPages) {
  openShop(Def::SHOP_GOLD);
  // Popups above the shop are closed first so that the taps below are made with the shop in front.
  while (um->topPopup() && um->topPopup()->gameObject().name() != Def::POPUP_SHOP)
    um->topPopup()->close();
  ShopPopup* s = dynamic_cast<ShopPopup*>(um->find(Def::POPUP_SHOP));
  struct Case {
    const char* tab;
    const char* page;
    int type;
  } cases[] = {{"TabItem", "item", Def::SHOP_ITEM},
               {"TabBall", "ball", Def::SHOP_BALL},
               {"TabGold", "gold", Def::SHOP_GOLD}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tab);
    // `tapElement` returns an empty string on success, so a failed tap prints its text. The shop
    // starts on gold and the cases end on gold, which means each tap really changes the page.
    ASSERT_EQ(host::ui::tapElement(*engine, std::string("ShopPopup/Panel/") + c.tab), "");
    engine->runFrames(3);
    EXPECT_EQ(gm->_shopType, c.type);
    EXPECT_EQ(page(s), c.page);
  }
}

// `shopPop` keeps the tab already stored in `gm`, while `shopGold` overwrites it. The pointer `s`
// is used again after `close()` because closing hides the popup and reopening reuses it.
TEST_F(ShopTest, TheGoldButtonOpensTheGoldTabTheShopButtonTheLastTab) {
  gm->_shopType = Def::SHOP_BALL;
  home->shopPop();
  engine->frame();
  auto* s = dynamic_cast<ShopPopup*>(um->find(Def::POPUP_SHOP));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(page(s), "ball");
  s->close();
  home->shopGold();
  engine->frame();
  EXPECT_EQ(gm->_shopType, Def::SHOP_GOLD);
  EXPECT_EQ(page(s), "gold");
}

TEST_F(ShopTest, OnlyTheCloseButtonAsksForTheBannerDuringAGame) {
  struct Case {
    bool gaming;
    bool closeButton;
    int banners;
  } cases[] = {{true, true, 1}, {true, false, 0}, {false, true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.gaming ? "gaming" : "home") +
                 (c.closeButton ? " button" : " back key"));
    ShopPopup* s = openShop(Def::SHOP_ITEM);
    // Opening the shop sends ad requests of its own, so the record is cleared afterwards and the
    // count covers only the close. The `isGaming` flag is set by hand; no game runs here.
    ad->clearRequests();
    gm->isGaming = c.gaming;
    if (c.closeButton)
      s->closePop();
    else
      um->OnBackKey();
    EXPECT_EQ(sent(MESSAGE::SHOW_ADMOB_BANNER), c.banners);
    EXPECT_FALSE(popupOpen(Def::POPUP_SHOP));
    EXPECT_FALSE(s->gameObject().activeSelf());
  }
}

TEST_F(ShopTest, OpensOverARunningGameOnTheItemTab) {
  ASSERT_EQ(startGame(*engine, "stage", 1), "");
  engine->runFrames(3);
  ASSERT_TRUE(gm->isGaming);
  // Exactly the price of one undo pack, so a stock of 0 becomes 3.
  p->gold(200);
  p->itemUndo(0);
  ShopPopup* s = openShop(Def::SHOP_ITEM);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(&s->transform().parent()->gameObject(), host::GameObject::find("UIPopup"));
  EXPECT_EQ(page(s), "item");
  s->buyUndo();
  EXPECT_EQ(p->itemUndo(), 3);
  ad->clearRequests();
  s->closePop();
  EXPECT_EQ(sent(MESSAGE::SHOW_ADMOB_BANNER), 1);
}

TEST_F(ShopTest, OpeningHidesTheBannerAndShowsTheGold) {
  // Cleared before opening this time, because the hide request sent by the opening itself is what
  // gets counted.
  ad->clearRequests();
  p->gold(1234);
  ShopPopup* s = openShop(Def::SHOP_GOLD);
  EXPECT_EQ(sent(MESSAGE::HIDE_ADMOB_BANNER), 1);
  EXPECT_EQ(s->_textGold->text(), "1234");
  p->gold(5);
  engine->frame();
  EXPECT_EQ(s->_textGold->text(), "5");
}

}  // namespace
