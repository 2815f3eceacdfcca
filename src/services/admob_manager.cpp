/*
 * Runs four advertising slots and draws them. AdmobManager holds one shared HouseAd per slot, and
 * its view methods mostly just flip the ad's visible flag, which AdsView polls each update to show
 * or hide the matching panel. Load results come back through callbacks that HouseAds posts to the
 * engine, and those callbacks move a slot to its fallback unit. Full-screen ads mute the sound
 * when shown and restore it on close, when the next load is also requested. initAdmob must run
 * first, since the view methods do nothing for a slot that has no ad.
 */
#include "services/admob_manager.h"

#include <algorithm>

#include "bridge/adapter.h"
#include "host/engine.h"
#include "host/log.h"
#include "host/time.h"
#include "host/ui/event_system.h"
#include "host/ui/rect_transform.h"
#include "profile/player_info.h"
#include "ui/kit.h"
#include "ui/main_scene.h"
#include "ui/small_popups.h"
#include "ui/sound_manager.h"
#include "ui/ui_safearea.h"

namespace skyputt {

// The set is handed out by reference, so callers edit it in place, and each thread has its own. It
// is consulted when a load's result is reported, not when the load is requested.
std::set<std::string>& HouseAds::failingUnits() {
  thread_local std::set<std::string> s;
  return s;
}

void HouseAds::load(const std::shared_ptr<HouseAd>& ad, const AdRequest&) {
  ++ad->loads;
  // The posted task holds the ad weakly, so a result for an ad that its slot has since replaced is
  // dropped. Locking it also keeps the ad alive through its callback, which may replace the slot's
  // pointer and so release the last other owner of the running handler.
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

// The handlers look the manager up on each call instead of capturing it, so a bridge message
// arriving after the manager is gone does nothing. Without an Adapter at this point no handlers
// are registered.
void AdmobManager::awake() {
  Adapter* ad = Adapter::Instance();
  if (!ad) return;
  ad->setAdHandlers({[](bool v) {
                       if (auto* m = AdmobManager::InstanceIfExists()) m->bannerOnlyView(v);
                     },
                     [](bool v) {
                       if (auto* m = AdmobManager::InstanceIfExists()) m->middleOnlyView(v);
                     },
                     [] {
                       if (auto* m = AdmobManager::InstanceIfExists()) m->fullOnlyView();
                     },
                     [] {
                       if (auto* m = AdmobManager::InstanceIfExists()) m->showRewardAd();
                     }});
}

namespace {
// Rows of the text table with the house ads' words.
constexpr int kTextAdRace = 244, kTextAdBonus = 245, kTextAdStages = 246, kTextAdReward = 247;
}  // namespace

AdsView* AdsView::create() {
  using host::Vec2;
  using host::Vec4;
  host::GameObject* canvas = host::GameObject::create("AdCanvas");
  host::ui::rectOf(*canvas);
  auto* scaler = canvas->addComponent<host::ui::CanvasScaler>();
  scaler->uiScaleMode = host::ui::CanvasScaler::ScaleMode::ScaleWithScreenSize;
  scaler->referenceResolution = Vec2(720, 1280);
  // Ads keep their size on wide screens (a tablet) as on tall ones: the smaller of the width
  // and height scales, the scale the interface's canvas has on the shapes in use.
  scaler->screenMatchMode = host::ui::CanvasScaler::ScreenMatchMode::Expand;
  canvas->addComponent<host::ui::Canvas>()->sortingOrder = 100;
  // The canvas outlives scene changes, so ads stay up while scenes are swapped beneath them.
  host::dontDestroyOnLoad(canvas);
  auto* v = canvas->addComponent<AdsView>();
  // Each panel starts inactive and is shown later by update. The text box is 40 units narrower
  // than the panel and at most 200 high: the 112-high banner gets 102, the 500-high rectangle gets
  // 200.
  auto panel = [&](const char* name, Vec2 size, Vec2 anchor, Vec2 pivot, Vec4 colour, int text,
                   int font) {
    host::GameObject* o = kit::element(name, canvas, size, anchor, Vec2(0), pivot);
    o->addComponent<host::ui::Image>()->setColor(colour);
    // The house ads' words, from the text table in the player's language.
    host::ui::Text* t =
        kit::label("Text", o, Vec2(size.x - 40, std::min(size.y - 10, 200.0f)), Vec2(0), font);
    t->setBestFit(true, font / 2);
    kit::localize(t, text);
    o->setActive(false);
    return o;
  };
  v->banner = panel("Banner", Vec2(720, 112), Vec2(0.5f, 1), Vec2(0.5f, 1),
                    Vec4(0.1f, 0.45f, 0.2f, 1), kTextAdRace, 28);
  v->middle = panel("Middle", Vec2(600, 500), Vec2(0.5f, 1), Vec2(0.5f, 1),
                    Vec4(0.15f, 0.3f, 0.6f, 1), kTextAdBonus, 34);
  v->inter = panel("Interstitial", Vec2(720, 1280), Vec2(0.5f), Vec2(0.5f),
                   Vec4(0.05f, 0.1f, 0.2f, 0.97f), kTextAdStages, 40);
  // The canvas can be larger than 720 by 1280, so a full-screen page must stretch to cover it. On
  // a 1536 by 2048 screen the smaller scale is 1.6, which makes the canvas 960 units wide.
  host::ui::rectOf(*v->inter).stretchToParent();
  v->interClose = &kit::button("Close", v->inter, Vec2(120, 120), Vec2(260, 520),
                               kit::sprite("ui/button/close", Vec2(120)),
                               [] {
                                 if (auto* m = AdmobManager::InstanceIfExists()) m->closeFull();
                               })
                       ->gameObject();
  v->reward = panel("Reward", Vec2(720, 1280), Vec2(0.5f), Vec2(0.5f),
                    Vec4(0.2f, 0.1f, 0.05f, 0.97f), kTextAdReward, 40);
  host::ui::rectOf(*v->reward).stretchToParent();
  v->rewardCount = kit::label("Count", v->reward, Vec2(300, 200), Vec2(0, -200), 96);
  host::ui::EventSystem::ensure();
  return v;
}

// The band heights are static and outlive this view, so they are cleared to stop the interface
// from reserving room for ads no longer drawn.
void AdsView::onDestroy() {
  UISafearea::_adBannerPixels = 0;
  UISafearea::_adMiddlePixels = 0;
}

// Measures from the ad's lower edge to the top of the screen, so any gap above the ad counts too.
// On a 1280-pixel-high screen at scale 1, a 112-high banner has its lower edge at 1168 and gives
// 112.
float AdsView::bandFromTop(host::GameObject* ad) {
  if (!ad || !ad->activeInHierarchy()) return 0;
  const host::Rect r = host::ui::rectOf(*ad).screenRect();
  return std::max(0.0f, static_cast<float>(host::Engine::current().screen().height()) - r.y);
}

void AdsView::update() {
  AdmobManager* m = AdmobManager::InstanceIfExists();
  if (!m) return;
  auto shown = [](const std::shared_ptr<HouseAd>& a) { return a && a->visible; };
  kit::show(banner, shown(m->mBannerView));
  kit::show(middle, shown(m->mMiddleView));
  // The bands the interface keeps clear of.
  UISafearea::_adBannerPixels = bandFromTop(banner);
  UISafearea::_adMiddlePixels = bandFromTop(middle);
  const bool interOn = shown(m->mFullView);
  // The panel's own active state still holds last frame's value here, which marks the moment of
  // opening. The timer must therefore be reset before kit::show activates the panel.
  if (interOn && !inter->activeSelf()) interShown = 0;
  kit::show(inter, interOn);
  // Unscaled time keeps the close delay running even when game time is slowed or paused.
  if (interOn) interShown += host::Time::unscaledDeltaTime();
  kit::show(interClose, interOn && interShown >= kCloseDelay);
  const bool rewardOn = shown(m->mRewardedVideoAd);
  if (rewardOn && !reward->activeSelf()) rewardLeft = kRewardSeconds;
  kit::show(reward, rewardOn);
  if (rewardOn) {
    rewardLeft -= host::Time::unscaledDeltaTime();
    // Adding 0.999 before truncating rounds up, so the count shows whole seconds still to wait:
    // 2.4 becomes 3.399 and shows 3, and 0 appears only as the time runs out.
    if (rewardCount)
      rewardCount->setText(
          std::to_string(static_cast<int>(rewardLeft > 0 ? rewardLeft + 0.999 : 0)));
    // This clears the ad's visible flag, so the panel is hidden by the next update.
    if (rewardLeft <= 0) m->finishReward();
  }
}

// Returns to the player's own sound setting instead of simply unmuting. With no PlayerInfo the
// sound is turned on.
void AdmobManager::restoreMute() {
  PlayerInfo* p = PlayerInfo::InstanceIfExists();
  SoundManager::SetMute(p ? !p->sound() : false);
}

void AdmobManager::initAdmob() {
  // A repeated call keeps the existing canvas and rebuilds only the ads.
  if (!view_) view_ = AdsView::create();
  // Top banner: one fallback, no further failure handling.
  mBannerAdmobUnitId = ADMOB_BANNER_UNIT_ID;
  mBannerView = make(HouseAd::Kind::Banner, ADX_BANNER_UNIT_ID);
  mBannerView->onFailed = [this] {
    // The replacement ad gets no failure handler, which is what ends the chain after one fallback.
    mBannerView = make(HouseAd::Kind::Banner, mBannerAdmobUnitId);
    HouseAds::load(mBannerView, getAdRequest());
  };
  HouseAds::load(mBannerView, getAdRequest());
  mBannerView->visible = false;

  mMiddleAdmobUnitId = ADMOB_MIDDLE_UNIT_ID;
  mbMiddleLoaded = false;
  mMiddleView = make(HouseAd::Kind::Middle, ADX_MIDDLE_UNIT_ID);
  mMiddleView->onLoaded = [this] { mbMiddleLoaded = true; };
  mMiddleView->onFailed = [this] {
    mbMiddleLoaded = false;
    // Clearing the count lets middleOnlyView make one more request of its own for the fallback ad.
    mRequestCount = 0;
    mMiddleView = make(HouseAd::Kind::Middle, mMiddleAdmobUnitId);
    HouseAds::load(mMiddleView, getAdRequest());
  };
  HouseAds::load(mMiddleView, getAdRequest());
  mMiddleView->visible = false;

  mFullAdmobUnitId = ADMOB_INTER_UNIT_ID;
  bInterAdReady = false;
  buildInter(ADX_INTER_UNIT_ID, true);

  // The first rewarded unit is the ad network's, the second the exchange's.
  mRewardAdxUnitId = ADMOB_REWARD_UNIT_ID;
  mRewardAdmobUnitId = ADX_REWARD_UNIT_ID;
  rewardOnSecond = false;
  // The unit ids and rewardOnSecond must be set before this call, because wireReward compares
  // against them to decide whether a fallback is allowed.
  wireReward(mRewardAdxUnitId);
  HouseAds::load(mRewardedVideoAd, getAdRequest());
}

// Builds a fresh interstitial and requests it at once. The first call passes withFallback as true;
// its failure handler calls back with false, so a failure of the second unit changes nothing
// further.
void AdmobManager::buildInter(const std::string& unit, bool withFallback) {
  mFullView = make(HouseAd::Kind::Inter, unit);
  mFullView->onLoaded = [this] { bInterAdReady = true; };
  mFullView->onClosed = [this] {
    restoreMute();
    bInterAdReady = false;
    HouseAds::load(mFullView, getAdRequest());
  };
  if (withFallback) mFullView->onFailed = [this] { buildInter(mFullAdmobUnitId, false); };
  HouseAds::load(mFullView, getAdRequest());
}

// Unlike the other slots, the rewarded ad object is kept and only its unit and handlers change.
// Just the first unit, before any switch, receives a failure handler.
void AdmobManager::wireReward(const std::string& unit) {
  if (!mRewardedVideoAd) mRewardedVideoAd = make(HouseAd::Kind::Reward, unit);
  mRewardedVideoAd->unit = unit;
  mRewardedVideoAd->onLoaded = [] { Adapter::Instance()->receive(MESSAGE::ADMOB_REWARD_READY); };
  mRewardedVideoAd->onReward = [] { Adapter::Instance()->receive(MESSAGE::ADMOB_REWARD_RECEIVE); };
  mRewardedVideoAd->onClosed = [this] {
    restoreMute();
    HouseAds::load(mRewardedVideoAd, getAdRequest());
  };
  if (unit == mRewardAdxUnitId && !rewardOnSecond) {
    mRewardedVideoAd->onFailed = [this] {
      // The first unit is given up for good.
      rewardOnSecond = true;
      mRewardedVideoAd->onFailed = nullptr;
      wireReward(mRewardAdmobUnitId);
      HouseAds::load(mRewardedVideoAd, getAdRequest());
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
  // An unloaded rectangle is requested again on the first show only; while the count stays at 1,
  // later shows just set the flag.
  if (!mbMiddleLoaded && mRequestCount == 0) {
    mRequestCount = 1;
    HouseAds::load(mMiddleView, getAdRequest());
  }
  mMiddleView->visible = true;
}

// An interstitial that is not ready is not shown late: the call only requests a load, and a later
// call can show it. Clearing loaded marks the ad as used until the reload made on closing
// completes.
void AdmobManager::fullOnlyView() {
  if (!mFullView) return;
  if (bInterAdReady && mFullView->loaded) {
    SoundManager::SetMute(true);
    mFullView->visible = true;
    mFullView->loaded = false;
  } else {
    HouseAds::load(mFullView, getAdRequest());
  }
}

void AdmobManager::showRewardAd() {
  if (!mRewardedVideoAd || !mRewardedVideoAd->loaded) return;
  SoundManager::SetMute(true);
  mRewardedVideoAd->visible = true;
  mRewardedVideoAd->loaded = false;
  // The view counts the video down, then grants and closes it.
}

void AdmobManager::closeFull() {
  // The visible check makes a repeated close harmless, so the sound is restored and the reload
  // requested once per showing.
  if (!mFullView || !mFullView->visible) return;
  mFullView->visible = false;
  if (mFullView->onClosed) mFullView->onClosed();
}

void AdmobManager::finishReward() {
  // The local copy keeps the ad alive while its callbacks run. The reward is reported before
  // closing, since onClosed already requests the next video.
  auto a = mRewardedVideoAd;
  if (!a || !a->visible) return;
  a->visible = false;
  if (a->onReward) a->onReward();
  if (a->onClosed) a->onClosed();
}

}  // namespace skyputt
