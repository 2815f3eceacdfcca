// The screen manager's stacks: popups made once from their templates and reused, swapping,
// stacking without swap, pushing an open popup again, the back key never falling through a
// popup, stale popups from an unloaded scene, missing templates, scene changes.
#include "ui/ui_manager.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/def.h"
#include "host/automation.h"
#include "host/engine.h"
#include "ui/ui_main.h"
#include "ui/ui_root.h"

namespace {

using skyputt::UIManager;
using skyputt::UIScreen;

// A popup or screen that records what reaches it.
class ProbeScreen : public UIScreen {
 public:
  std::vector<int> extras;
  int backkeys = 0;
  bool handleBack = true;  // false: the back key is not handled (falls through)
  void setExtraValue(int v) override { extras.push_back(v); }
  bool backkey() override {
    ++backkeys;
    if (!handleBack) return false;
    close();
    return true;
  }
};

// Templates built per name, counting how often each one is made.
std::map<std::string, int> gBuilt;

class UIManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gBuilt.clear();
    for (const char* name : {"PausePopup", "ShopPopup", "AlertPopup", "GameOverPopup",
                             "ReviewPopup", "QuitPopup", "StubbornPopup"})
      UIManager::registerTemplate<ProbeScreen>(engine.resources(), name, true,
                                               [name](host::GameObject&, UIScreen& s) {
                                                 ++gBuilt[name];
                                                 if (std::string(name) == "StubbornPopup")
                                                   static_cast<ProbeScreen&>(s).handleBack = false;
                                               });
    UIManager::registerTemplate<ProbeScreen>(
        engine.resources(), "ShopScreen", false,
        [](host::GameObject&, UIScreen&) { ++gBuilt["ShopScreen"]; });
    for (const char* scene : {"SceneA", "SceneB"})
      engine.scenes().registerScene(scene, [this](host::Engine&) { buildScene(); });
    engine.scenes().loadNow("SceneA");
    um = UIManager::Instance();
  }

  // A scene: the UI root and one full screen registered as "Home".
  void buildScene() {
    root = skyputt::createUiRoot();
    host::GameObject* o = host::ui::createElement("Home", root.screens);
    home = o->addComponent<ProbeScreen>();
    UIManager::Instance()->registScreen("Home", home);
  }

  ProbeScreen* popup(const std::string& name) { return dynamic_cast<ProbeScreen*>(um->find(name)); }
  std::vector<std::string> names(const nlohmann::ordered_json& j) {
    std::vector<std::string> out;
    for (const auto& e : j) out.push_back(e.is_null() ? "<gone>" : e.get<std::string>());
    return out;
  }
  std::vector<std::string> popups() { return names(um->dumpPopups()); }
  std::vector<std::string> screens() { return names(um->dumpScreens()); }
  bool shown(UIScreen* s) { return s && s->gameObject().activeSelf(); }

  host::Engine engine;
  skyputt::UiRoot root;
  ProbeScreen* home = nullptr;
  UIManager* um = nullptr;
};

using Names = std::vector<std::string>;

TEST_F(UIManagerTest, PopupIsCreatedOnceUnderThePopupLayerAndReusedWithItsState) {
  um->showPopup("PausePopup", 7, true);
  ProbeScreen* pause = popup("PausePopup");
  ASSERT_NE(pause, nullptr);
  EXPECT_EQ(pause->gameObject().name(), "PausePopup");
  EXPECT_EQ(pause->transform().parent(), &root.popups->transform());
  EXPECT_TRUE(pause->_isPopup);
  EXPECT_EQ(pause->extras, (std::vector<int>{7}));
  // Fills its parent: stretched with zero offsets, unit scale.
  auto& rt = host::ui::rectOf(pause->gameObject());
  EXPECT_EQ(rt.anchorMin(), host::Vec2(0));
  EXPECT_EQ(rt.anchorMax(), host::Vec2(1));
  EXPECT_EQ(rt.offsetMin(), host::Vec2(0));
  EXPECT_EQ(rt.offsetMax(), host::Vec2(0));
  EXPECT_TRUE(um->isAlreadyPopup());

  pause->close();
  EXPECT_FALSE(shown(pause));
  EXPECT_FALSE(um->isAlreadyPopup());
  pause->extras.push_back(-5);  // state that must survive the reopen

  um->showPopup("PausePopup", 3, true);
  EXPECT_EQ(popup("PausePopup"), pause);
  EXPECT_TRUE(shown(pause));
  EXPECT_EQ(pause->extras, (std::vector<int>{7, -5, 3}));
  EXPECT_EQ(gBuilt["PausePopup"], 1);
  EXPECT_EQ(popups(), (Names{"PausePopup"}));
}

TEST_F(UIManagerTest, PopupAlreadyInFrontOnlyGetsTheNewExtraValue) {
  um->showPopup("ShopPopup", 0, true);
  um->showPopup("ShopPopup", 4, true);
  EXPECT_EQ(popups(), (Names{"ShopPopup"}));
  EXPECT_EQ(popup("ShopPopup")->extras, (std::vector<int>{0, 4}));
  EXPECT_TRUE(shown(popup("ShopPopup")));
}

TEST_F(UIManagerTest, SwapHidesThePopupBeneathAndClosingShowsItAgain) {
  um->showPopup("PausePopup", 0, true);
  um->showPopup("ShopPopup", 0, true);
  ProbeScreen* pause = popup("PausePopup");
  ProbeScreen* shop = popup("ShopPopup");
  EXPECT_FALSE(shown(pause));
  EXPECT_TRUE(shown(shop));
  EXPECT_EQ(popups(), (Names{"PausePopup", "ShopPopup"}));
  shop->close();
  EXPECT_TRUE(shown(pause));
  EXPECT_FALSE(shown(shop));
  EXPECT_EQ(popups(), (Names{"PausePopup"}));
}

TEST_F(UIManagerTest, AlertWithoutSwapLeavesThePausePopupVisible) {
  um->showPopup("PausePopup", 0, true);
  um->showPopup("AlertPopup", 0, false);
  ProbeScreen* pause = popup("PausePopup");
  EXPECT_TRUE(shown(pause));
  EXPECT_TRUE(shown(popup("AlertPopup")));
  popup("AlertPopup")->close();
  EXPECT_TRUE(shown(pause));
  EXPECT_EQ(popups(), (Names{"PausePopup"}));
}

TEST_F(UIManagerTest, OpenPopupNotInFrontIsPushedAgainAndDrawnInFront) {
  um->showPopup("PausePopup", 0, true);
  um->showPopup("ShopPopup", 0, true);
  um->showPopup("PausePopup", 2, true);
  ProbeScreen* pause = popup("PausePopup");
  EXPECT_EQ(popups(), (Names{"PausePopup", "ShopPopup", "PausePopup"}));
  EXPECT_EQ(pause->extras, (std::vector<int>{0, 2}));
  EXPECT_FALSE(shown(popup("ShopPopup")));
  // Last child of the popup layer: drawn over the shop.
  EXPECT_EQ(pause->transform().siblingIndex(), root.popups->transform().childCount() - 1);
  EXPECT_EQ(gBuilt["PausePopup"], 1);

  pause->close();  // shows the shop again
  EXPECT_TRUE(shown(popup("ShopPopup")));
  popup("ShopPopup")->close();  // shows the pause popup again
  EXPECT_TRUE(shown(pause));
  pause->close();
  EXPECT_FALSE(um->isAlreadyPopup());
}

TEST_F(UIManagerTest, BackKeyGoesToTheTopPopupAndNeverFallsThroughWhenHandled) {
  struct Case {
    const char* name;
    std::vector<const char*> open;  // popups opened (swapping), bottom first
    Names popupsAfter;
    int homeBackkeys;  // how often the screen beneath heard the key
  } cases[] = {
      {"no popup: the screen hears it", {}, {}, 1},
      {"one popup closes, the screen does not hear it", {"PausePopup"}, {}, 0},
      {"the top of two closes", {"PausePopup", "ShopPopup"}, {"PausePopup"}, 0},
      {"a popup that does not handle it lets it through", {"StubbornPopup"}, {"StubbornPopup"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    while (um->isAlreadyPopup()) um->closePopup();
    home->backkeys = 0;
    home->handleBack = false;  // keep the screen on its stack
    for (const char* p : c.open) um->showPopup(p, 0, true);
    um->OnBackKey();
    EXPECT_EQ(popups(), c.popupsAfter);
    EXPECT_EQ(home->backkeys, c.homeBackkeys);
  }
}

TEST_F(UIManagerTest, MainMenuBackKeyOpensTheQuitPopup) {
  host::GameObject* o = host::ui::createElement("MainMenu", root.screens);
  auto* main = o->addComponent<skyputt::UIMain>();
  EXPECT_EQ(um->find(skyputt::Def::UI_MAINMENU), main);
  EXPECT_EQ(um->topScreen(), main);
  um->OnBackKey();
  EXPECT_EQ(popups(), (Names{"QuitPopup"}));
  // With the quit popup open the key closes it; the main menu opens nothing.
  um->OnBackKey();
  EXPECT_EQ(popups(), Names{});
  EXPECT_EQ(gBuilt["QuitPopup"], 1);
}

TEST_F(UIManagerTest, RegisteringAKnownNameIsIgnored) {
  host::GameObject* o = host::ui::createElement("Other", root.screens);
  auto* other = o->addComponent<ProbeScreen>();
  um->registScreen("Home", other);
  EXPECT_EQ(um->find("Home"), home);
  EXPECT_EQ(screens(), (Names{"Home"}));
}

TEST_F(UIManagerTest, ShowScreenHidesTheCurrentOneAndCloseSceneBringsItBack) {
  um->showScreen("ShopScreen", 9);
  auto* shop = popup("ShopScreen");
  ASSERT_NE(shop, nullptr);
  EXPECT_FALSE(shop->_isPopup);
  EXPECT_EQ(shop->transform().parent(), &root.screens->transform());
  EXPECT_EQ(shop->extras, (std::vector<int>{9}));
  EXPECT_FALSE(shown(home));
  EXPECT_EQ(screens(), (Names{"Home", "ShopScreen"}));

  shop->close();
  EXPECT_TRUE(shown(home));
  EXPECT_FALSE(shown(shop));
  EXPECT_EQ(screens(), (Names{"Home"}));

  // A known screen is shown again without a new extra value.
  um->showScreen("ShopScreen", 5);
  EXPECT_TRUE(shown(shop));
  EXPECT_EQ(shop->extras, (std::vector<int>{9}));
  EXPECT_EQ(gBuilt["ShopScreen"], 1);
}

TEST_F(UIManagerTest, MissingTemplateLogsAndAddsNothing) {
  um->showPopup("PausePopup", 0, true);
  testing::internal::CaptureStderr();
  um->showPopup("NoSuchPopup", 0, true);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("can not load UI 'NoSuchPopup'"), std::string::npos) << err;
  EXPECT_EQ(um->find("NoSuchPopup"), nullptr);
  EXPECT_EQ(popups(), (Names{"PausePopup"}));
  // The popup hidden by the swap stays hidden.
  EXPECT_FALSE(shown(popup("PausePopup")));
}

TEST_F(UIManagerTest, TemplateWithoutAScreenComponentIsDropped) {
  engine.resources().registerTemplate("Prefab/Popup/Bare", [](host::Transform* parent) {
    return host::ui::createElement("Bare", parent ? &parent->gameObject() : nullptr);
  });
  testing::internal::CaptureStderr();
  um->showPopup("Bare", 0, true);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("can not load UI 'Bare'"), std::string::npos) << err;
  EXPECT_FALSE(um->isAlreadyPopup());
  EXPECT_EQ(host::GameObject::find("Bare"), nullptr);
}

TEST_F(UIManagerTest, ChangeSceneEmptiesEverythingAndPopupsAreMadeAfresh) {
  um->showPopup("PausePopup", 0, true);
  ProbeScreen* oldPause = popup("PausePopup");
  host::Ref<ProbeScreen> oldRef(oldPause);
  um->changeScene("SceneB");
  EXPECT_FALSE(um->isAlreadyPopup());
  EXPECT_TRUE(um->_screenList.empty());
  engine.frame();  // the load happens at the end of the frame
  EXPECT_EQ(engine.scenes().activeSceneName(), "SceneB");
  EXPECT_FALSE(oldRef);
  EXPECT_EQ(UIManager::Instance(), um);   // the manager survives the load
  EXPECT_EQ(screens(), (Names{"Home"}));  // the new scene's screen registered itself

  um->showPopup("PausePopup", 1, true);
  EXPECT_EQ(gBuilt["PausePopup"], 2);
  EXPECT_EQ(popup("PausePopup")->transform().parent(), &root.popups->transform());
}

TEST_F(UIManagerTest, StalePopupsFromAnUnloadedSceneAreDroppedAndTheRequestGoesOnWithZero) {
  um->showPopup("PausePopup", 0, true);
  um->showPopup("ShopPopup", 0, true);
  // A scene load that bypassed changeScene: the stacks still hold the destroyed popups.
  engine.scenes().load("SceneB");
  engine.frame();
  EXPECT_EQ(popups(), (Names{"<gone>", "<gone>"}));
  um->showPopup("PausePopup", 8, false);
  // The stack was emptied; the name known from the old scene is made afresh, with extra 0.
  EXPECT_EQ(popups(), (Names{"PausePopup"}));
  ProbeScreen* pause = popup("PausePopup");
  ASSERT_NE(pause, nullptr);
  EXPECT_EQ(pause->extras, (std::vector<int>{0}));
  EXPECT_EQ(gBuilt["PausePopup"], 2);
}

TEST_F(UIManagerTest, DumpSectionsListBothStacksBottomToTop) {
  UIManager::registerDumpSections(engine);
  um->showPopup("PausePopup", 0, true);
  um->showPopup("AlertPopup", 0, false);
  const auto dump = engine.automation().dump();
  EXPECT_EQ(dump["screens"], nlohmann::ordered_json::array({"Home"}));
  EXPECT_EQ(dump["popups"], nlohmann::ordered_json::array({"PausePopup", "AlertPopup"}));
}

}  // namespace
