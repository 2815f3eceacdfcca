// The one boot path: every process-wide manager once, surviving scene loads with its state, and
// the dump sections.
#include "app/boot.h"

#include <gtest/gtest.h>

#include "bridge/adapter.h"
#include "core/def.h"
#include "core/game_manager.h"
#include "host/automation.h"
#include "host/engine.h"
#include "profile/player_info.h"
#include "ui/input_manager.h"
#include "ui/sound_manager.h"
#include "ui/ui_manager.h"
#include "ui/xml_localization.h"

namespace {

using namespace skyputt;

// Each test boots its own engine from this; only the resource directory differs from the defaults.
host::EngineConfig config() {
  host::EngineConfig c;
  c.resourcesDir = SKYPUTT_RESOURCES;
  return c;
}

TEST(BootTest, CreatesEachManagerOnceAndKeepsThemAcrossSceneLoads) {
  host::Engine engine(config());
  boot(engine);
  EXPECT_EQ(engine.scenes().activeSceneName(), kIntroScene);
  GameManager* gm = GameManager::InstanceIfExists();
  ASSERT_NE(gm, nullptr);
  ASSERT_NE(Adapter::InstanceIfExists(), nullptr);
  ASSERT_NE(InputManager::InstanceIfExists(), nullptr);
  ASSERT_NE(SoundManager::InstanceIfExists(), nullptr);
  ASSERT_NE(XmlLocalization::Instance(), nullptr);
  ASSERT_NE(PlayerInfo::InstanceIfExists(), nullptr);
  ASSERT_NE(UIManager::InstanceIfExists(), nullptr);
  EXPECT_EQ(gm->progress(), PlayerInfo::InstanceIfExists());
  EXPECT_EQ(gm->gameObject().name(), "GameManager");
  EXPECT_EQ(Adapter::Instance()->gameObject().name(), "Adapter");
  EXPECT_EQ(InputManager::Instance()->gameObject().name(), "InputManager");
  // This has to stop the test on a wrong size, because the next line reads sprite 7.
  ASSERT_EQ(gm->_numSprite.size(), 10u);
  EXPECT_EQ(gm->getNumberSprite(7)->name, "num_7");
  EXPECT_FALSE(Def::LEADER_STAGE.empty());

  // The stage number is a mark. After the reload both the pointer and the 12 must be unchanged, so
  // a manager rebuilt with fresh state would be noticed.
  gm->stage = 12;
  engine.frame();
  engine.scenes().loadNow(kIntroScene);
  engine.frame();
  EXPECT_EQ(GameManager::Instance(), gm);
  EXPECT_EQ(gm->stage, 12);
  EXPECT_EQ(gm->_numSprite.size(), 10u);
  for (const char* name : {"GameManager", "Adapter", "PlayerInfo", "UIManager", "InputManager",
                           "SoundManager", "XmlLocalization"}) {
    // The instance pointers show one object per manager at best, so a duplicate left by the reload
    // is looked for by name among all the engine's objects.
    int count = 0;
    for (host::GameObject* o : engine.allObjects())
      if (o->name() == name) ++count;
    EXPECT_EQ(count, 1) << name;
  }
}

// Counts the back presses delivered to it and returns true for each.
class BackRecorder : public UIScreen {
 public:
  int backs = 0;
  bool backkey() override {
    ++backs;
    return true;
  }
};

TEST(BootTest, BackKeyReachesTheTopScreenWithNoTouchSubscribers) {
  host::Engine engine(config());
  boot(engine);
  ASSERT_NE(UIManager::InstanceIfExists(), nullptr);
  // With no touch subscribers, the press below has to arrive through the screen registered with
  // the UI manager.
  EXPECT_EQ(InputManager::Instance()->subscriberCount(), 0);
  auto* screen = host::GameObject::create("Screen")->addComponent<BackRecorder>();
  UIManager::Instance()->registScreen("Screen", screen);
  // The script is stepped by hand, with one frame run each time it stops at a wait. The two waited
  // frames give the press time to arrive, and the count of 1 shows that it is not repeated in
  // them.
  ASSERT_TRUE(engine.automation().loadScript("key back\nwait 2\n", "t", nullptr));
  while (engine.automation().runUntilWait()) engine.frame();
  EXPECT_EQ(screen->backs, 1);
}

TEST(BootTest, LanguageWriteReachesTheTextTable) {
  host::Engine engine(config());
  boot(engine);
  GameManager::Instance()->myLanguage("ja");
  EXPECT_EQ(XmlLocalization::Instance()->m_GameLanguage, XmlLocalization::Language::ja);
  // Japanese was set first, so ending on English proves that a code outside the table changes the
  // language instead of leaving the old one.
  GameManager::Instance()->myLanguage("pt-BR");
  EXPECT_EQ(XmlLocalization::Instance()->m_GameLanguage, XmlLocalization::Language::en);
}

TEST(BootTest, DumpCarriesGameAndBridgeSections) {
  host::Engine engine(config());
  boot(engine);
  GameManager::Instance()->stage = 3;
  Adapter::Instance()->send(MESSAGE::ANALYTICS_SCREEN, "INTRO");
  const auto j = engine.automation().dump();
  ASSERT_TRUE(j.contains("game"));
  ASSERT_TRUE(j.contains("bridge"));
  ASSERT_TRUE(j.contains("profile"));
  // Nothing in this test sets the gold, so 300 is what the profile holds straight after boot.
  EXPECT_EQ(j["profile"]["gold"], 300);
  EXPECT_EQ(j["game"]["stage"], 3);
  EXPECT_EQ(j["game"]["gameMode"], "STAGE");
  // The exact count also requires that boot itself sends nothing, which is why the request made
  // above is entry 0.
  EXPECT_EQ(j["bridge"]["sent"], 1);
  EXPECT_EQ(j["bridge"]["requests"][0]["name"], "ANALYTICS_SCREEN");
  EXPECT_EQ(j["bridge"]["requests"][0]["str"], "INTRO");
  EXPECT_EQ(j["bridge"]["requests"][0]["route"], "analytics");
}

}  // namespace
