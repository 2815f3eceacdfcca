// The four advertising slots (top banner, middle rectangle, interstitial, rewarded video), each
// tried on one unit and rebuilt once on a fallback unit after a load failure. The ads come from
// HouseAds, the game's own stand-in network, which promotes the game's modes; load failures of
// any unit can be configured to exercise the fallbacks.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/singleton.h"
#include "host/ui/graphic.h"

namespace skyputt {

// One ad of the stand-in network: loads (after a frame), reports a failure when its unit is
// configured to fail, and shows until closed.
struct HouseAd {
  enum class Kind { Banner, Middle, Inter, Reward };
  Kind kind = Kind::Banner;
  std::string unit;
  bool loaded = false;
  bool visible = false;
  int loads = 0;  // load requests made
  std::function<void()> onLoaded, onFailed, onClosed, onReward;
};

// What every load carries: the test devices (configuration) and nothing else.
struct AdRequest {
  std::vector<std::string> testDevices;
};

class HouseAds {
 public:
  // Units that fail every load.
  static std::set<std::string>& failingUnits();
  // Requests a load; the result is reported on the next frame.
  static void load(const std::shared_ptr<HouseAd>& ad, const AdRequest& request = {});
};

// Draws the house ads over every scene: the banner and middle rectangle in place, the
// interstitial as a full-screen page whose close button works after kCloseDelay seconds, the
// rewarded video as a countdown.
class AdsView : public host::Component {
 public:
  static constexpr double kCloseDelay = 2.0;
  static constexpr double kRewardSeconds = 3.0;
  host::GameObject* banner = nullptr;
  host::GameObject* middle = nullptr;
  host::GameObject* inter = nullptr;
  host::GameObject* interClose = nullptr;
  host::GameObject* reward = nullptr;
  host::ui::Text* rewardCount = nullptr;
  double interShown = 0;
  double rewardLeft = 0;
  // Height in pixels, from the top of the screen, of the shown ad's band (0 when hidden).
  static float bandFromTop(host::GameObject* ad);
  void update() override;
  void onDestroy() override;
  // Builds the persistent canvas with the four ads.
  static AdsView* create();
};

class AdmobManager : public host::Singleton<AdmobManager> {
 public:
  static inline thread_local std::string ADX_BANNER_UNIT_ID = "house/adx/banner";
  static inline thread_local std::string ADX_MIDDLE_UNIT_ID = "house/adx/middle";
  static inline thread_local std::string ADX_INTER_UNIT_ID = "house/adx/inter";
  static inline thread_local std::string ADX_REWARD_UNIT_ID = "house/adx/reward";
  static inline thread_local std::string ADMOB_BANNER_UNIT_ID = "house/admob/banner";
  static inline thread_local std::string ADMOB_MIDDLE_UNIT_ID = "house/admob/middle";
  static inline thread_local std::string ADMOB_INTER_UNIT_ID = "house/admob/inter";
  static inline thread_local std::string ADMOB_REWARD_UNIT_ID = "house/admob/reward";

  std::shared_ptr<HouseAd> mBannerView, mMiddleView, mFullView, mRewardedVideoAd;
  std::string mBannerAdmobUnitId, mMiddleAdmobUnitId, mFullAdmobUnitId;
  std::string mRewardAdxUnitId, mRewardAdmobUnitId;
  bool mbMiddleLoaded = false;
  int mRequestCount = 0;
  bool bInterAdReady = false;
  bool rewardOnSecond = false;  // switched to the second rewarded unit for good

  // Test-device identifiers put on every request (configuration; empty by default).
  static inline thread_local std::vector<std::string> testDevices;
  AdRequest getAdRequest() const { return AdRequest{testDevices}; }

  void initAdmob();
  void bannerOnlyView(bool visible);
  void middleOnlyView(bool visible);
  void fullOnlyView();
  void showRewardAd();

  // The stand-in's player actions: close the interstitial, watch the video to its end.
  void closeFull();
  void finishReward();

  void awake() override;
  AdsView* view() const { return view_; }

 private:
  AdsView* view_ = nullptr;
  void buildInter(const std::string& unit, bool withFallback);
  void wireReward(const std::string& unit);
  static void restoreMute();
};

}  // namespace skyputt
