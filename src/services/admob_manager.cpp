#include "services/admob_manager.h"

#include "bridge/adapter.h"
#include "host/engine.h"
#include "host/log.h"
#include "profile/player_info.h"
#include "ui/sound_manager.h"

namespace skyputt {

std::set<std::string>& HouseAds::failingUnits() {
  static std::set<std::string> s;
  return s;
}

void HouseAds::load(const std::shared_ptr<HouseAd>& ad) {
  ++ad->loads;
  std::weak_ptr<HouseAd> weak = ad;
  host::Engine::current().post([weak] {
    auto a = weak.lock();
    if (!a) return;
    if (failingUnits().count(a->unit)) {
      a->loaded = false;
      if (a->onFailed) a->onFailed();
    } else {
      a->loaded = true;
      if (a->onLoaded) a->onLoaded();
    }
  });
}

namespace {
std::shared_ptr<HouseAd> make(HouseAd::Kind k, const std::string& unit) {
  auto a = std::make_shared<HouseAd>();
  a->kind = k;
  a->unit = unit;
  return a;
}
}  // namespace

void AdmobManager::awake() {
  Adapter* ad = Adapter::Instance();
  if (!ad) return;
  ad->setAdHandlers({[](bool v) { if (auto* m = AdmobManager::InstanceIfExists()) m->bannerOnlyView(v); },
                     [](bool v) { if (auto* m = AdmobManager::InstanceIfExists()) m->middleOnlyView(v); },
                     [] { if (auto* m = AdmobManager::InstanceIfExists()) m->fullOnlyView(); },
                     [] { if (auto* m = AdmobManager::InstanceIfExists()) m->showRewardAd(); }});
}

void AdmobManager::restoreMute() {
  PlayerInfo* p = PlayerInfo::InstanceIfExists();
  SoundManager::SetMute(p ? !p->sound() : false);
}

void AdmobManager::initAdmob() {
  // Top banner: one fallback, no further failure handling.
  mBannerAdmobUnitId = ADMOB_BANNER_UNIT_ID;
  mBannerView = make(HouseAd::Kind::Banner, ADX_BANNER_UNIT_ID);
  mBannerView->onFailed = [this] {
    mBannerView = make(HouseAd::Kind::Banner, mBannerAdmobUnitId);
    HouseAds::load(mBannerView);
  };
  HouseAds::load(mBannerView);
  mBannerView->visible = false;

  mMiddleAdmobUnitId = ADMOB_MIDDLE_UNIT_ID;
  mbMiddleLoaded = false;
  mMiddleView = make(HouseAd::Kind::Middle, ADX_MIDDLE_UNIT_ID);
  mMiddleView->onLoaded = [this] { mbMiddleLoaded = true; };
  mMiddleView->onFailed = [this] {
    mbMiddleLoaded = false;
    mRequestCount = 0;
    mMiddleView = make(HouseAd::Kind::Middle, mMiddleAdmobUnitId);
    HouseAds::load(mMiddleView);
  };
  HouseAds::load(mMiddleView);
  mMiddleView->visible = false;

  mFullAdmobUnitId = ADMOB_INTER_UNIT_ID;
  bInterAdReady = false;
  buildInter(ADX_INTER_UNIT_ID, true);

  // The first rewarded unit is the ad network's, the second the exchange's.
  mRewardAdxUnitId = ADMOB_REWARD_UNIT_ID;
  mRewardAdmobUnitId = ADX_REWARD_UNIT_ID;
  rewardOnSecond = false;
  wireReward(mRewardAdxUnitId);
  HouseAds::load(mRewardedVideoAd);
}

void AdmobManager::buildInter(const std::string& unit, bool withFallback) {
  mFullView = make(HouseAd::Kind::Inter, unit);
  mFullView->onLoaded = [this] { bInterAdReady = true; };
  mFullView->onClosed = [this] {
    restoreMute();
    bInterAdReady = false;
    HouseAds::load(mFullView);
  };
  if (withFallback)
    mFullView->onFailed = [this] { buildInter(mFullAdmobUnitId, false); };
  HouseAds::load(mFullView);
}

void AdmobManager::wireReward(const std::string& unit) {
  if (!mRewardedVideoAd) mRewardedVideoAd = make(HouseAd::Kind::Reward, unit);
  mRewardedVideoAd->unit = unit;
  mRewardedVideoAd->onLoaded = [] { Adapter::Instance()->receive(MESSAGE::ADMOB_REWARD_READY); };
  mRewardedVideoAd->onReward = [] { Adapter::Instance()->receive(MESSAGE::ADMOB_REWARD_RECEIVE); };
  mRewardedVideoAd->onClosed = [this] {
    restoreMute();
    HouseAds::load(mRewardedVideoAd);
  };
  if (unit == mRewardAdxUnitId && !rewardOnSecond) {
    mRewardedVideoAd->onFailed = [this] {
      // The first unit is given up for good.
      rewardOnSecond = true;
      mRewardedVideoAd->onFailed = nullptr;
      wireReward(mRewardAdmobUnitId);
      HouseAds::load(mRewardedVideoAd);
    };
  } else {
    mRewardedVideoAd->onFailed = nullptr;
  }
}

void AdmobManager::bannerOnlyView(bool visible) {
  if (mBannerView) mBannerView->visible = visible;
}

void AdmobManager::middleOnlyView(bool visible) {
  if (!mMiddleView) return;
  if (!visible) {
    mMiddleView->visible = false;
    return;
  }
  if (!mbMiddleLoaded && mRequestCount == 0) {
    mRequestCount = 1;
    HouseAds::load(mMiddleView);
  }
  mMiddleView->visible = true;
}

void AdmobManager::fullOnlyView() {
  if (!mFullView) return;
  if (bInterAdReady && mFullView->loaded) {
    SoundManager::SetMute(true);
    mFullView->visible = true;
    mFullView->loaded = false;
  } else {
    HouseAds::load(mFullView);
  }
}

void AdmobManager::showRewardAd() {
  if (!mRewardedVideoAd || !mRewardedVideoAd->loaded) return;
  SoundManager::SetMute(true);
  mRewardedVideoAd->visible = true;
  mRewardedVideoAd->loaded = false;
  // The stand-in video plays a short countdown, then grants and closes.
  std::weak_ptr<HouseAd> weak = mRewardedVideoAd;
  startSequence([](std::weak_ptr<HouseAd> w) -> host::Sequence {
    co_await host::realSeconds(3);
    if (auto a = w.lock(); a && a->visible) {
      if (auto* m = AdmobManager::InstanceIfExists()) m->finishReward();
    }
  }(weak));
}

void AdmobManager::closeFull() {
  if (!mFullView || !mFullView->visible) return;
  mFullView->visible = false;
  if (mFullView->onClosed) mFullView->onClosed();
}

void AdmobManager::finishReward() {
  auto a = mRewardedVideoAd;
  if (!a || !a->visible) return;
  a->visible = false;
  if (a->onReward) a->onReward();
  if (a->onClosed) a->onClosed();
}

}  // namespace skyputt
