// Advertising slots over the house-ad stand-in: fallbacks after a load failure, the
// interstitial's load-on-demand, the middle banner's single re-request, the rewarded video's
// switch to its second unit, and the mute state around full-screen ads.
#include "bridge/adapter.h"
#include "core/game_manager.h"
#include "fixture.h"
#include "profile/player_info.h"
#include "services/admob_manager.h"
#include "services/notice.h"
#include "ui/sound_manager.h"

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
      {{}, A::ADX_BANNER_UNIT_ID, A::ADX_MIDDLE_UNIT_ID, A::ADX_INTER_UNIT_ID, A::ADMOB_REWARD_UNIT_ID, true, true},
      {{A::ADX_BANNER_UNIT_ID, A::ADX_MIDDLE_UNIT_ID, A::ADX_INTER_UNIT_ID, A::ADMOB_REWARD_UNIT_ID},
       A::ADMOB_BANNER_UNIT_ID, A::ADMOB_MIDDLE_UNIT_ID, A::ADMOB_INTER_UNIT_ID, A::ADX_REWARD_UNIT_ID, true, true},
      // Both units failing: the slots stay empty.
      {{A::ADX_BANNER_UNIT_ID, A::ADMOB_BANNER_UNIT_ID, A::ADX_INTER_UNIT_ID, A::ADMOB_INTER_UNIT_ID},
       A::ADMOB_BANNER_UNIT_ID, A::ADX_MIDDLE_UNIT_ID, A::ADMOB_INTER_UNIT_ID, A::ADMOB_REWARD_UNIT_ID, false, false},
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
