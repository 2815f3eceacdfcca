// Advertising slots over the house-ad stand-in: fallbacks after a load failure, the
// interstitial's load-on-demand, the middle banner's single re-request, the rewarded video's
// switch to its second unit, and the mute state around full-screen ads.
#include <algorithm>
#include <string>
#include <vector>

#include "bridge/adapter.h"
#include "core/def.h"
#include "core/game_manager.h"
#include "fixture.h"
#include "host/ui/event_system.h"
#include "host/ui/graphic.h"
#include "host/ui/rect_transform.h"
#include "play/game_scene.h"
#include "profile/player_info.h"
#include "services/admob_manager.h"
#include "services/notice.h"
#include "ui/sound_manager.h"
#include "ui/ui_manager.h"

namespace {

using namespace skyputt;

class AdsTest : public test::BootedEngine {
 protected:
  void TearDown() override {
    HouseAds::failingUnits().clear();
    BootedEngine::TearDown();
  }
  AdmobManager* start(std::set<std::string> failing) {
    HouseAds::failingUnits() = std::move(failing);
    AdmobManager* m = AdmobManager::Instance();
    m->initAdmob();
    frames(3);
    return m;
  }
};

TEST_F(AdsTest, EachSlotFallsBackOnceToItsOtherUnit) {
  using A = AdmobManager;
  struct Case {
    std::set<std::string> failing;
    std::string banner, middle, inter, reward;
    bool bannerLoaded, interReady;
  } cases[] = {
      {{},
       A::ADX_BANNER_UNIT_ID,
       A::ADX_MIDDLE_UNIT_ID,
       A::ADX_INTER_UNIT_ID,
       A::ADMOB_REWARD_UNIT_ID,
       true,
       true},
      {{A::ADX_BANNER_UNIT_ID, A::ADX_MIDDLE_UNIT_ID, A::ADX_INTER_UNIT_ID,
        A::ADMOB_REWARD_UNIT_ID},
       A::ADMOB_BANNER_UNIT_ID,
       A::ADMOB_MIDDLE_UNIT_ID,
       A::ADMOB_INTER_UNIT_ID,
       A::ADX_REWARD_UNIT_ID,
       true,
       true},
      // Both units failing: the slots stay empty.
      {{A::ADX_BANNER_UNIT_ID, A::ADMOB_BANNER_UNIT_ID, A::ADX_INTER_UNIT_ID,
        A::ADMOB_INTER_UNIT_ID},
       A::ADMOB_BANNER_UNIT_ID,
       A::ADX_MIDDLE_UNIT_ID,
       A::ADMOB_INTER_UNIT_ID,
       A::ADMOB_REWARD_UNIT_ID,
       false,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.banner);
    AdmobManager* m = start(c.failing);
    EXPECT_EQ(m->mBannerView->unit, c.banner);
    EXPECT_EQ(m->mBannerView->loaded, c.bannerLoaded);
    EXPECT_FALSE(m->mBannerView->visible);
    EXPECT_EQ(m->mMiddleView->unit, c.middle);
    EXPECT_EQ(m->mFullView->unit, c.inter);
    EXPECT_EQ(m->bInterAdReady, c.interReady);
    EXPECT_EQ(m->mRewardedVideoAd->unit, c.reward);
  }
}

TEST_F(AdsTest, InterstitialNotReadyLoadsAndTheNextRequestShowsIt) {
  AdmobManager* m = start({});
  PlayerInfo::Instance()->sound(true);
  SoundManager::SetMute(false);
  m->bInterAdReady = false;
  Adapter::Instance()->send(MESSAGE::SHOW_ADMOB_INTER);
  EXPECT_FALSE(m->mFullView->visible);
  frames(1);
  EXPECT_TRUE(m->bInterAdReady);
  Adapter::Instance()->send(MESSAGE::SHOW_ADMOB_INTER);
  EXPECT_TRUE(m->mFullView->visible);
  EXPECT_TRUE(SoundManager::Instance()->_audioSource->mute);
  m->closeFull();
  EXPECT_FALSE(SoundManager::Instance()->_audioSource->mute);  // the player's setting again
  EXPECT_FALSE(m->bInterAdReady);
  frames(1);
  EXPECT_TRUE(m->bInterAdReady);  // reloaded after closing
}

TEST_F(AdsTest, MiddleBannerWithoutALoadIsReRequestedOncePerProcess) {
  AdmobManager* m = start({AdmobManager::ADX_MIDDLE_UNIT_ID});
  ASSERT_FALSE(m->mbMiddleLoaded);
  const int loads = m->mMiddleView->loads;
  for (int k = 0; k < 3; ++k) {
    m->middleOnlyView(true);
    EXPECT_TRUE(m->mMiddleView->visible);
    m->middleOnlyView(false);
    EXPECT_FALSE(m->mMiddleView->visible);
  }
  EXPECT_EQ(m->mMiddleView->loads, loads + 1);
  EXPECT_EQ(m->mRequestCount, 1);
}

TEST_F(AdsTest, RewardedVideoGrantsAndAfterAFailureNeverTriesTheFirstUnit) {
  AdmobManager* m = start({AdmobManager::ADMOB_REWARD_UNIT_ID});
  EXPECT_TRUE(m->rewardOnSecond);
  EXPECT_EQ(m->mRewardedVideoAd->unit, AdmobManager::ADX_REWARD_UNIT_ID);
  EXPECT_TRUE(GameManager::Instance()->isRewardAdReady);
  PlayerInfo* p = PlayerInfo::Instance();
  p->sound(false);
  const int gold = p->gold();
  Adapter::Instance()->send(MESSAGE::SHOW_ADMOB_REWARD);
  EXPECT_TRUE(m->mRewardedVideoAd->visible);
  m->finishReward();
  EXPECT_EQ(p->gold(), gold + 30);
  EXPECT_TRUE(SoundManager::Instance()->_audioSource->mute);  // sound is off in the settings
  HouseAds::failingUnits().insert(AdmobManager::ADX_REWARD_UNIT_ID);
  frames(2);
  EXPECT_EQ(m->mRewardedVideoAd->unit, AdmobManager::ADX_REWARD_UNIT_ID);
  m->showRewardAd();  // not loaded: nothing
  EXPECT_FALSE(m->mRewardedVideoAd->visible);
}

TEST_F(AdsTest, ViewDrawsTheSlotsClosesAfterTheDelayAndCountsTheVideoDown) {
  AdmobManager* m = start({});
  AdsView* v = m->view();
  ASSERT_NE(v, nullptr);
  Adapter::Instance()->send(MESSAGE::SHOW_ADMOB_BANNER);
  frames(1);
  EXPECT_TRUE(v->banner->activeSelf());
  EXPECT_FALSE(v->middle->activeSelf());
  Adapter::Instance()->send(MESSAGE::SHOW_ADMOB_INTER);
  frames(60);  // one second: the page is up, its close button not yet
  EXPECT_TRUE(v->inter->activeSelf());
  EXPECT_FALSE(v->interClose->activeSelf());
  frames(70);
  EXPECT_TRUE(v->interClose->activeSelf());
  m->closeFull();
  frames(1);
  EXPECT_FALSE(v->inter->activeSelf());

  // The view survives a scene change and the video grants at the end of its countdown.
  engine->scenes().loadNow("MainScene");
  frames(2);
  ASSERT_EQ(m->view(), v);
  const int gold = PlayerInfo::Instance()->gold();
  Adapter::Instance()->send(MESSAGE::SHOW_ADMOB_REWARD);
  frames(150);
  EXPECT_TRUE(v->reward->activeSelf());
  EXPECT_EQ(PlayerInfo::Instance()->gold(), gold);
  frames(40);
  EXPECT_FALSE(m->mRewardedVideoAd->visible);
  EXPECT_EQ(PlayerInfo::Instance()->gold(), gold + 30);
}

}  // namespace

namespace {

using namespace skyputt;

class NoticeTest : public test::BootedEngine {};

TEST_F(NoticeTest, AToastFromTheGameShowsForTwoSeconds) {
  // A status text the bridge does not know goes to the plugin, which shows it as a notice.
  struct Plugin : PlatformPlugin {
    void send(int) override {}
    void send(int, int) override {}
    void send(int c, const std::string& d) override {
      if (c == 64) Notice::show(d);
    }
    void send(int, const std::vector<std::uint8_t>&) override {}
    std::string GetNationalCode() override { return ""; }
    std::string GetLanguageCode() override { return ""; }
    std::string getVersionName() override { return ""; }
  };
  Adapter::Instance()->manager().setPlugin(std::make_shared<Plugin>());
  Adapter::Instance()->receiveString("64|Saved|ok");
  Notice* n = Notice::InstanceIfExists();
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->text(), "Saved|ok");
  frames(110);
  EXPECT_TRUE(n->showing());
  frames(15);
  EXPECT_FALSE(n->showing());
  EXPECT_EQ(n->text(), "");
}

}  // namespace

namespace {

// The interface keeps clear of the advertisements: on three screen shapes, in the scenes and
// popups shown with an advertisement and around them, every control of the top layer is clear
// of every shown ad and a tap at its centre reaches it.
using namespace skyputt;

class AdsLayoutTest : public test::BootedEngine {
 protected:
  struct Ad {
    const char* name;
    host::Rect rect;
  };
  std::vector<Ad> shownAds() {
    std::vector<Ad> out;
    AdsView* v = AdmobManager::Instance()->view();
    if (!v) return out;
    const std::pair<const char*, host::GameObject*> ads[] = {{"banner", v->banner},
                                                             {"middle", v->middle},
                                                             {"interstitial", v->inter},
                                                             {"reward", v->reward}};
    for (const auto& [name, o] : ads)
      if (o && o->activeInHierarchy()) out.push_back({name, host::ui::rectOf(*o).screenRect()});
    return out;
  }
  static float overlap(const host::Rect& a, const host::Rect& b) {
    const float w = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
    const float h = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
    return w > 0 && h > 0 ? w * h : 0;
  }
  // Checks the controls of the top popup (or of every screen when none is open) against the
  // shown ads; `expectAd` names the ad that must be showing for the check to mean anything.
  void check(const std::string& where, const char* expectAd) {
    SCOPED_TRACE(where);
    const std::vector<Ad> ads = shownAds();
    if (expectAd) {
      bool found = false;
      for (const Ad& a : ads) found |= std::string(a.name) == expectAd;
      ASSERT_TRUE(found) << expectAd << " advertisement not shown";
    }
    UIScreen* top = UIManager::Instance()->topPopup();
    host::ui::EventSystem* es = host::ui::EventSystem::current();
    ASSERT_NE(es, nullptr);
    int controls = 0;
    for (host::ui::Selectable* s : engine->findObjectsOfType<host::ui::Selectable>()) {
      host::GameObject& o = s->gameObject();
      if (!o.activeInHierarchy() || !s->isInteractable()) continue;
      if (o.transform().path().rfind("AdCanvas", 0) == 0) continue;
      if (top && !o.transform().isChildOf(&top->transform())) continue;
      ++controls;
      const host::Rect r = host::ui::rectOf(o).screenRect();
      for (const Ad& a : ads)
        EXPECT_LT(overlap(r, a.rect), 1.0f)
            << o.transform().path() << " under the " << a.name << " ad";
      const auto hits = es->raycastAll(host::Vec2(r.x + r.width * 0.5f, r.y + r.height * 0.5f));
      if (hits.empty()) continue;  // scrolled out of the path's window
      // What a tap at its centre reaches first is never an ad (on the home path, stage buttons
      // scrolled under the menu bar are covered by the bar, as they should be).
      EXPECT_NE(hits.front().gameObject->transform().path().rfind("AdCanvas", 0), 0u)
          << o.transform().path() << " covered by " << hits.front().gameObject->transform().path();
    }
    EXPECT_GT(controls, 0);
    // Nor a title.
    for (host::ui::Text* t : engine->findObjectsOfType<host::ui::Text>()) {
      host::GameObject& o = t->gameObject();
      if (o.name() != "Title" || !o.activeInHierarchy()) continue;
      if (top && !o.transform().isChildOf(&top->transform())) continue;
      for (const Ad& a : ads)
        EXPECT_LT(overlap(host::ui::rectOf(o).screenRect(), a.rect), 1.0f)
            << o.transform().path() << " under the " << a.name << " ad";
    }
  }
  void openPopup(const char* name, int settle) {
    UIManager::Instance()->showPopup(name, 0, false);
    frames(settle);
  }
  void closeTop() {
    UIManager::Instance()->OnBackKey();
    frames(20);
  }
};

TEST_F(AdsLayoutTest, NoAdvertisementCoversAControl) {
  struct Size {
    int w, h;
  } sizes[] = {{720, 1280}, {1080, 2400}, {1536, 2048}};
  for (const Size& size : sizes) {
    SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h));
    bootGame("skyputt-ads", size.w, size.h);
    PlayerInfo::Instance()->attendanceDay(99999999);  // no daily gift over the home screen
    for (int k = 0; k < 400 && engine->scenes().activeSceneName() != Def::SCENE_MAIN; ++k)
      engine->frame();
    ASSERT_EQ(engine->scenes().activeSceneName(), Def::SCENE_MAIN);
    frames(10);
    check("home", nullptr);
    openPopup(Def::POPUP_QUIT, 5);
    check("quit popup", "middle");
    closeTop();
    openPopup(Def::POPUP_SETTING, 30);
    check("settings", nullptr);
    closeTop();
    openPopup(Def::POPUP_SLIDE, 30);
    check("side menu", nullptr);
    closeTop();
    struct Game {
      const char* mode;
      int course;
    } games[] = {{"stage", 1}, {"bonus", 1}, {"multi", 1}};
    for (const Game& g : games) {
      SCOPED_TRACE(g.mode);
      ASSERT_EQ(startGame(*engine, g.mode, g.course), "");
      frames(90);
      check("in game", std::string(g.mode) == "stage" ? "banner" : nullptr);
      if (std::string(g.mode) == "multi") continue;  // a race has no pause
      openPopup(Def::POPUP_PAUSE, 5);
      check("pause popup", "middle");
      closeTop();
      check("in game after the pause", "banner");
    }
  }
}

}  // namespace
