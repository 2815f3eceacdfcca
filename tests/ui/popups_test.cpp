// Pause, settings, side menu and the small popups: freezing and resuming, retry pacing, the
// slide timing with refused early closes, the link alternation, the column spacing by canvas
// height, bridge requests by button, reward 0, the alert freeze and counted loss, review then
// results, the daily gift, quit and message popups, and the back key on each.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>

#include "app/boot.h"
#include "bridge/adapter.h"
#include "core/def.h"
#include "core/game_manager.h"
#include "host/backends.h"
#include "host/clock.h"
#include "host/engine.h"
#include "host/time.h"
#include "host/ui/event_system.h"
#include "profile/player_info.h"
#include "ui/input_manager.h"
#include "ui/pause_popup.h"
#include "ui/setting_popup.h"
#include "ui/slide_popup.h"
#include "ui/small_popups.h"
#include "ui/ui_manager.h"
#include "ui/ui_root.h"
#include "ui/ui_safearea.h"
#include "ui/xml_localization.h"

namespace {

using namespace skyputt;
namespace fs = std::filesystem;
using host::Vec2;

// The screen beneath the popups; counts the back keys that reach it.
class HomeProbe : public UIScreen {
 public:
  // Tests expect this to stay 0 after OnBackKey, which shows the popup on top took the key. A
  // scene load adds a new probe, so the count starts again with the scene.
  int backkeys = 0;
  bool backkey() override {
    ++backkeys;
    return true;
  }
};

// Shared fixture: it boots the whole game on a headless engine, opens popups through UIManager,
// and reads the effects back from the recorded bridge requests, the played audio, the stored
// profile and the scene load counts.
class PopupsTest : public ::testing::Test {
 protected:
  // Tests that loop over cases call this again inside the loop to get a fresh engine. No TearDown
  // runs in between, so start() has to clean up after the previous case by itself.
  void SetUp() override { start(720, 1280); }
  void start(int w, int h) {
    // The old engine must go before its data directory is wiped and a new engine is built. On the
    // first call the pointer is null and this does nothing.
    engine.reset();
    // Process id plus test name keeps parallel runs and different tests out of each other's files.
    // Calling start() again within one test gives the same path, which is why it is emptied first.
    dir = fs::temp_directory_path() /
          ("skyputt-popups-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    host::EngineConfig c;
    c.dataDir = dir;
    c.resourcesDir = SKYPUTT_RESOURCES;
    engine = std::make_unique<host::Engine>(c);
    // The size is set before boot and before the scene is built, so the canvas is laid out for
    // this screen from the start. The safe area's static values outlive an engine and are dropped
    // here for the same reason.
    engine->screen().setSize(w, h);
    UISafearea::resetStatics();
    boot(*engine);
    // Counts restart with the engine, so a looped case can expect exactly one load of its scene
    // whatever the earlier cases did.
    loads.clear();
    // Cheap stand-ins for the scenes the popups leave to, counting their loads.
    for (const char* name : {Def::SCENE_GAME, Def::SCENE_MAIN, Def::SCENE_MORE})
      engine->scenes().registerScene(name, [this, name](host::Engine&) {
        ++loads[name];
        buildScene();
      });
    engine->scenes().registerScene("PopupTest", [this](host::Engine&) { buildScene(); });
    engine->scenes().loadNow("PopupTest");
    engine->frame();
    // These pointers are fetched again on every start, because the ones from the previous engine
    // must not be used after it is destroyed.
    gm = GameManager::Instance();
    p = PlayerInfo::Instance();
    gm->gameMode = GameManager::GameModeType::STAGE;
    gm->stage = 5;
    // The retry tests count from here: with the counter at 0 and a stage below 30, the third retry
    // is the one that shows the advertisement.
    gm->_adCounting = 0;
    host::Time::setTimeScale(1);
    // Both hooks are static and survive the engine, so a hook set by an earlier test would
    // otherwise change what the settings and quit popups do in this one.
    SettingPopup::isGDPROptionBtnOn = {};
    QuitPopup::isMoreViewOk = {};
    // Requests and sounds produced by booting and loading the scene are discarded, so codes() and
    // clicks() cover only what the test itself causes.
    Adapter::Instance()->clearRequests();
    if (auto* a = dynamic_cast<host::NullAudio*>(&engine->audio())) a->clear();
  }
  void TearDown() override {
    engine.reset();
    fs::remove_all(dir);
    UISafearea::resetStatics();
  }
  void buildScene() {
    UiRoot root = createUiRoot();
    host::GameObject* o = host::ui::createElement("Home", root.screens);
    home = o->addComponent<HomeProbe>();
    UIManager::Instance()->registScreen("Home", home);
  }
  // Shows the popup with parameter 0 and returns it as T. The result is null when the name is not
  // found or the popup is of another class, so a wrong pairing shows up as a null pointer.
  template <class T>
  T* open(const char* name) {
    UIManager::Instance()->showPopup(name, 0, true);
    return dynamic_cast<T*>(UIManager::Instance()->find(name));
  }
  // Turns seconds into frames at 60 per second, so 0.3 gives 18 frames and 0 gives none. Rounding
  // keeps a product just under a whole number from losing a frame.
  void run(float s) { engine->runFrames(static_cast<int>(std::lround(s * 60))); }
  // Calls the button directly, without going through pointer input or hit testing. A failed ASSERT
  // leaves only this helper, so the calling test carries on with its own checks after the failure
  // is recorded.
  void press(const std::string& path) {
    std::string err;
    host::GameObject* o = host::ui::findByPath(*engine, path, &err);
    ASSERT_NE(o, nullptr) << err;
    auto* b = o->getComponent<host::ui::Button>();
    ASSERT_NE(b, nullptr) << path;
    b->press();
  }
  // Returns copies of the matching requests in the order they were recorded, counting from the
  // last clearRequests().
  std::vector<Adapter::Request> sent(MESSAGE code) {
    std::vector<Adapter::Request> out;
    for (const auto& r : Adapter::Instance()->requests())
      if (r.code == static_cast<int>(code)) out.push_back(r);
    return out;
  }
  std::vector<int> codes() {
    std::vector<int> out;
    for (const auto& r : Adapter::Instance()->requests()) out.push_back(r.code);
    return out;
  }
  // Lists sounds as "kind:clip", so an entry without a clip ends in the colon, as in "mute:". The
  // list is empty if the audio backend is not NullAudio.
  std::vector<std::string> audio() {
    std::vector<std::string> out;
    if (auto* a = dynamic_cast<host::NullAudio*>(&engine->audio()))
      for (const auto& e : a->played()) out.push_back(e.kind + ":" + e.clip);
    return out;
  }
  int clicks() {
    auto a = audio();
    return static_cast<int>(std::count(a.begin(), a.end(), std::string("oneshot:button")));
  }
  // Names of the popups UIManager holds, in its own order. A null entry becomes an empty string
  // rather than being skipped, so it still makes an emptiness check fail.
  std::vector<std::string> popups() {
    std::vector<std::string> out;
    for (const auto& e : UIManager::Instance()->dumpPopups())
      out.push_back(e.is_null() ? "" : e.get<std::string>());
    return out;
  }
  // Looks at the object's own active flag and not at its parents. A null object counts as not
  // shown.
  bool shown(const host::GameObject* o) { return o && o->activeSelf(); }
  bool shown(const host::ui::Graphic* g) { return g && g->gameObject().activeSelf(); }
  // Marks the stored record so that a save shows (the profile saves only after a change).
  void markStore() {
    p->camMode(p->camMode());
    engine->store().setString("gamestate", "unsaved");
  }
  // Means something only after markStore(): any stored text other than the marker counts as a
  // save, including a missing record.
  bool saved() { return engine->store().getString("gamestate") != "unsaved"; }

  fs::path dir;
  std::unique_ptr<host::Engine> engine;
  // Looking up a scene that was never loaded gives 0, which the tests rely on when they expect no
  // load.
  std::map<std::string, int> loads;
  GameManager* gm = nullptr;
  PlayerInfo* p = nullptr;
  HomeProbe* home = nullptr;
};

constexpr int kInter = static_cast<int>(MESSAGE::SHOW_ADMOB_INTER);

// ---- Pause -------------------------------------------------------------------------------------

TEST_F(PopupsTest, PauseFreezesTheGameAndEveryWayOutResumesIt) {
  struct Case {
    const char* how;
    const char* scene;  // scene loaded afterwards, or null
    // True where the popup should leave the stack at once; the menu and retry cases leave through
    // a scene load, so their stack is not checked.
    bool closed;
  } cases[] = {{"continue", nullptr, true},
               {"back", nullptr, true},
               {"menu", Def::SCENE_MAIN, false},
               {"retry", Def::SCENE_GAME, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    SetUp();
    // An empty subscriber gives the menu button something to remove; without it the count of 0
    // checked at the end would prove nothing.
    InputManager::Instance()->subscribe([](int, int, float, float, float, float) {});
    auto* pause = open<PausePopup>(Def::POPUP_PAUSE);
    ASSERT_NE(pause, nullptr);
    EXPECT_EQ(host::Time::timeScale(), 0);
    // The whole list is compared, so this also fixes the order and rules out any further request
    // on opening.
    EXPECT_EQ(codes(), (std::vector<int>{57, 58})) << "banner hidden, pause advertisement shown";
    const std::string how = c.how;
    if (how == "continue") press("PausePopup/Window/ContinueButton");
    if (how == "back") UIManager::Instance()->OnBackKey();
    if (how == "menu") press("PausePopup/Window/MenuButton");
    if (how == "retry") press("PausePopup/Window/RetryButton");
    EXPECT_EQ(host::Time::timeScale(), 1);
    EXPECT_EQ(sent(MESSAGE::HIDE_ADMOB_MIDDLE).empty(), false);
    EXPECT_EQ(home->backkeys, 0) << "the back key stops at the popup";
    EXPECT_EQ(clicks(), 1) << "one click per press";
    if (c.closed) {
      EXPECT_TRUE(popups().empty());
      EXPECT_EQ(sent(MESSAGE::SHOW_ADMOB_BANNER).size(), 1u) << "banner back when it hides";
    }
    // A requested scene is loaded during the next frame, so the counts are read only after this
    // one.
    engine->frame();
    if (c.scene) {
      EXPECT_EQ(loads[c.scene], 1);
    }
    if (how == "menu") {
      // One of the two was sent when the popup opened, the other comes from leaving for the menu.
      EXPECT_EQ(sent(MESSAGE::HIDE_ADMOB_BANNER).size(), 2u);
      EXPECT_EQ(InputManager::Instance()->subscriberCount(), 0) << "touch subscribers emptied";
    }
  }
}

TEST_F(PopupsTest, PauseRetryBelowStageThirtyAdvertisesEveryThirdTime) {
  gm->stage = 12;
  for (int i = 1; i <= 3; ++i) {
    SCOPED_TRACE(i);
    open<PausePopup>(Def::POPUP_PAUSE)->onRetry();
    engine->frame();
    // The first two retries raise the counter to 1 and 2 and reload in the next frame. The third
    // sends the advertisement, puts the counter back to 0 and delays the reload.
    if (i < 3) {
      EXPECT_EQ(loads[Def::SCENE_GAME], i) << "restarts at once";
      EXPECT_EQ(gm->_adCounting, i);
      EXPECT_TRUE(sent(MESSAGE::SHOW_ADMOB_INTER).empty());
    } else {
      EXPECT_EQ(loads[Def::SCENE_GAME], 2) << "waits for the advertisement";
      EXPECT_EQ(sent(MESSAGE::SHOW_ADMOB_INTER).size(), 1u);
      EXPECT_EQ(gm->_adCounting, 0);
      // With the frame already run this makes 43 frames, about 0.72 s, which is short of the
      // delay. Nine more bring it to 52 frames, about 0.87 s, which is past it.
      run(0.7f);
      EXPECT_EQ(loads[Def::SCENE_GAME], 2);
      run(0.15f);
      EXPECT_EQ(loads[Def::SCENE_GAME], 3) << "reloads 0.8 s later";
    }
  }
}

TEST_F(PopupsTest, PauseRetryFromStageThirtyAlwaysAdvertises) {
  // 30 is the first stage of this rule and 31 its neighbour; 600 shows that it also holds far
  // above the limit.
  for (int stage : {30, 31, 600}) {
    SCOPED_TRACE(stage);
    SetUp();
    gm->stage = stage;
    for (int i = 1; i <= 2; ++i) {
      open<PausePopup>(Def::POPUP_PAUSE)->onRetry();
      engine->frame();
      // The reload is still waiting here, so only the earlier retries have been counted, while the
      // advertisement for this one has already been requested.
      EXPECT_EQ(loads[Def::SCENE_GAME], i - 1);
      EXPECT_EQ(static_cast<int>(sent(MESSAGE::SHOW_ADMOB_INTER).size()), i);
      run(0.85f);
      EXPECT_EQ(loads[Def::SCENE_GAME], i);
    }
    EXPECT_EQ(gm->_adCounting, 0) << "the counter is left alone";
  }
}

TEST_F(PopupsTest, PauseSoundToggleMutesAtOnceAndKeepsTheChoice) {
  auto* pause = open<PausePopup>(Def::POPUP_PAUSE);
  ASSERT_TRUE(p->sound());
  // Picture 1 stands for sound on and picture 0 for muted, in both language sets.
  EXPECT_EQ(pause->_buttonSound->sprite(), pause->_sprSounds_en[1]);
  pause->onSound();
  EXPECT_FALSE(p->sound());
  EXPECT_EQ(pause->_buttonSound->sprite(), pause->_sprSounds_en[0]);
  EXPECT_EQ(audio().back(), "mute:");
  pause->onSound();
  EXPECT_TRUE(p->sound());
  EXPECT_EQ(audio().back(), "unmute:");
  EXPECT_EQ(host::Time::timeScale(), 0) << "still paused";
}

TEST_F(PopupsTest, PausePicturesFollowTheLanguage) {
  gm->myLanguage("ja");
  auto* pause = open<PausePopup>(Def::POPUP_PAUSE);
  EXPECT_EQ(pause->_buttonRetry->sprite(), pause->_sprRetry_ja);
  EXPECT_EQ(pause->_buttonSound->sprite(), pause->_sprSounds_ja[1]);
  gm->myLanguage("fr");
  pause->close();
  pause = open<PausePopup>(Def::POPUP_PAUSE);
  EXPECT_EQ(pause->_buttonMenu->sprite(), pause->_sprMenu_en);
}

// ---- Settings and side menu --------------------------------------------------------------------

TEST_F(PopupsTest, SettingsRefuseToCloseWhileSlidingInThenSaveAndSlideOut) {
  auto* s = open<SettingPopup>(Def::POPUP_SETTING);
  ASSERT_NE(s, nullptr);
  // The panel moves by its own width: x equal to w is the hidden end of the settings slide and x
  // equal to 0 the resting place.
  const float w = s->_panel->sizeDelta().x;
  ASSERT_GT(w, 0);
  EXPECT_LT(s->_panel->anchoredPosition().x, w) << "the first step runs at once";
  markStore();
  run(0.1f);
  EXPECT_GT(s->_panel->anchoredPosition().x, 0);
  UIManager::Instance()->OnBackKey();
  EXPECT_FALSE(s->_closeAble);
  EXPECT_FALSE(saved()) << "a close during the slide-in is dropped";
  // Together with the 0.1 s above this makes 15 frames, 0.25 s, by which time the slide-in has
  // ended and closing is allowed.
  run(0.15f);
  EXPECT_TRUE(s->_closeAble);
  EXPECT_FLOAT_EQ(s->_panel->anchoredPosition().x, 0);
  EXPECT_EQ(popups(), std::vector<std::string>{Def::POPUP_SETTING}) << "not queued";
  UIManager::Instance()->OnBackKey();
  EXPECT_TRUE(saved());
  run(0.1f);
  EXPECT_GT(s->_panel->anchoredPosition().x, 0);
  EXPECT_TRUE(shown(&s->gameObject())) << "still sliding out";
  run(0.2f);
  EXPECT_FALSE(shown(&s->gameObject()));
  EXPECT_TRUE(popups().empty());
  EXPECT_EQ(home->backkeys, 0);
}

TEST_F(PopupsTest, SettingsClosedTwiceDuringTheSlideOutCloseOnlyThemselves) {
  // The message popup lies underneath as bait: if the second close were passed on to UIManager, it
  // would be taken off as well.
  open<MessagePopup>(Def::POPUP_MESSAGE);
  auto* s = open<SettingPopup>(Def::POPUP_SETTING);
  run(0.3f);
  s->closePopup();
  run(0.05f);
  s->closePopup();
  run(0.4f);
  EXPECT_EQ(popups(), std::vector<std::string>{Def::POPUP_MESSAGE});
}

TEST_F(PopupsTest, SettingsLinkAlternatesVideoChannelAndSocialPage) {
  std::vector<std::pair<bool, bool>> seen;
  for (int i = 0; i < 3; ++i) {
    auto* s = open<SettingPopup>(Def::POPUP_SETTING);
    seen.push_back({shown(s->_imgYoutube), shown(s->_imgFaceBook)});
    // Both waits are needed. A close during the slide-in is dropped, and reopening before the
    // slide-out has finished would leave the stack occupied.
    run(0.3f);
    s->closePopup();
    run(0.3f);
    ASSERT_TRUE(popups().empty());
  }
  const std::vector<std::pair<bool, bool>> want{{true, false}, {false, true}, {true, false}};
  EXPECT_EQ(seen, want);
}

TEST_F(PopupsTest, SettingsColumnStepFollowsTheCanvasHeight) {
  struct Case {
    // Both steps are 3/32 of the height: 1280 gives 120 and 1600 gives 150.
    int height;
    float step;
  } cases[] = {{1280, 120}, {1600, 150}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.height);
    start(720, c.height);
    ASSERT_FLOAT_EQ(UISafearea::scaledResolution().y, static_cast<float>(c.height));
    auto* s = open<SettingPopup>(Def::POPUP_SETTING);
    auto y = [](host::ui::Graphic* g) {
      return host::ui::rectOf(g->gameObject()).anchoredPosition();
    };
    const Vec2 base = y(s->_imgSound);
    host::ui::Graphic* column[] = {s->_imgYoutube, s->_imgReward, s->_imgReview,  s->_imgHelp,
                                   s->_imgShare,   s->_imgGdpr,   s->_textVersion};
    for (int row = 0; row < 7; ++row) {
      EXPECT_FLOAT_EQ(y(column[row]).x, base.x);
      // Places are counted downwards from the sound button, so at height 1600 the version text in
      // the last row sits 7 x 150 = 1050 below it.
      EXPECT_NEAR(y(column[row]).y, base.y - c.step * (row + 1), 1e-3f) << "row " << row + 1;
    }
    EXPECT_EQ(y(s->_imgFaceBook), y(s->_imgYoutube)) << "both links share a place";
  }
}

TEST_F(PopupsTest, SettingsButtonsAskTheBridge) {
  Def::PACKAGE_NAME = "com.example.skyputt";
  gm->myLanguage("ko");
  auto* s = open<SettingPopup>(Def::POPUP_SETTING);
  EXPECT_FALSE(shown(s->_imgGdpr)) << "consent button only when the consent manager says so";
  // The version line in the player's language (Korean here).
  EXPECT_EQ(s->_textVersion->text(), "버전 " + Adapter::Instance()->getVersionName());
  EXPECT_EQ(s->_textUUID->text(), p->UUID());
  struct Case {
    void (SettingPopup::*fn)();
    MESSAGE code;
    std::string payload;
  } cases[] = {{&SettingPopup::youtube, MESSAGE::SHOW_YOUTUBE, ""},
               {&SettingPopup::facebook, MESSAGE::SHOW_FACEBOOK, ""},
               {&SettingPopup::reward, MESSAGE::REWARD, p->UUID()},
               {&SettingPopup::review, MESSAGE::REVIEW, "com.example.skyputt"},
               {&SettingPopup::help, MESSAGE::HELP, "ko"},
               {&SettingPopup::share, MESSAGE::SHARE, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.code));
    Adapter::Instance()->clearRequests();
    (s->*c.fn)();
    ASSERT_EQ(sent(c.code).size(), 1u);
    EXPECT_EQ(sent(c.code)[0].strData, c.payload);
  }
  SettingPopup::isGDPROptionBtnOn = [] { return true; };
  // The hook is set while the popup is open, so it is closed and opened again before the consent
  // button is checked. The wait comes first because an early close would be refused.
  run(0.3f);
  s->closePopup();
  run(0.3f);
  s = open<SettingPopup>(Def::POPUP_SETTING);
  EXPECT_TRUE(shown(s->_imgGdpr));
}

TEST_F(PopupsTest, SideMenuSlidesInFromTheLeftAndRefusesEarlyCloses) {
  auto* m = open<SlidePopup>(Def::POPUP_SLIDE);
  ASSERT_NE(m, nullptr);
  // The side menu's offsets run opposite to those of the settings: x equal to 0 is hidden and x
  // equal to w is fully open.
  const float w = m->_panel->sizeDelta().x;
  EXPECT_GT(m->_panel->anchoredPosition().x, 0);
  EXPECT_LT(m->_panel->anchoredPosition().x, w);
  run(0.1f);
  m->closePopup();
  EXPECT_FALSE(m->_closeAble);
  run(0.15f);
  EXPECT_FLOAT_EQ(m->_panel->anchoredPosition().x, w);
  EXPECT_TRUE(m->_closeAble);
  markStore();
  UIManager::Instance()->OnBackKey();
  run(0.3f);
  EXPECT_TRUE(popups().empty());
  EXPECT_FALSE(saved()) << "the side menu does not save";
  EXPECT_FLOAT_EQ(m->_panel->anchoredPosition().x, 0);
}

TEST_F(PopupsTest, SideMenuButtonsSignInFirstWhenSignedOut) {
  auto* m = open<SlidePopup>(Def::POPUP_SLIDE);
  // The matching popup belongs to the game; a plain stand-in shows that a race opens it.
  if (!UIManager::Instance()->find(Def::POPUP_MultiPlay))
    UIManager::registerTemplate<UIScreen>(engine->resources(), Def::POPUP_MultiPlay, true);
  struct Case {
    void (SlidePopup::*fn)();
    MESSAGE signedIn, signedOut;
  } cases[] = {{&SlidePopup::multiplay, MESSAGE::MULTIPLAY, MESSAGE::SIGNIN_MULTI},
               {&SlidePopup::showAchievements, MESSAGE::SHOW_ACHIEVEMENTS, MESSAGE::SIGNIN_ACHI},
               {&SlidePopup::showLeaderboards, MESSAGE::SHOW_LEADERBOARDS, MESSAGE::SIGNIN_LEADER},
               {&SlidePopup::sign, MESSAGE::SIGNOUT, MESSAGE::SIGNIN}};
  for (bool in : {false, true}) {
    gm->isSignin = in;
    // The menu stays open while the sign-in state changes, and one frame lets it swap the button's
    // picture.
    engine->frame();
    EXPECT_EQ(m->_imgSignin->sprite(), in ? m->_sprSignOut_en : m->_sprSignIn_en);
    for (const auto& c : cases) {
      SCOPED_TRACE(static_cast<int>(c.signedOut));
      Adapter::Instance()->clearRequests();
      (m->*c.fn)();
      const MESSAGE want = in ? c.signedIn : c.signedOut;
      ASSERT_EQ(codes(), std::vector<int>{static_cast<int>(want)});
      if (!in) {
        EXPECT_EQ(sent(want)[0].strData, p->json()) << "the profile's JSON text";
      }
      if (c.fn == &SlidePopup::multiplay) {
        // The matching popup opens at once, over the menu, to show the connection; leaving it
        // comes back to the menu.
        EXPECT_EQ(popups(), (std::vector<std::string>{Def::POPUP_SLIDE, Def::POPUP_MultiPlay}));
        UIManager::Instance()->closePopup();
        EXPECT_EQ(popups(), std::vector<std::string>{Def::POPUP_SLIDE});
      }
    }
  }
  Adapter::Instance()->clearRequests();
  // The loop ended in its signed-in pass, so this takes the path that sends the match request
  // itself rather than a sign-in.
  m->multiplay();
  ASSERT_EQ(sent(MESSAGE::MULTIPLAY).size(), 1u);
  EXPECT_FALSE(sent(MESSAGE::MULTIPLAY)[0].bytes.empty()) << "carries the match record";
}

// ---- Small popups ------------------------------------------------------------------------------

TEST_F(PopupsTest, RewardPopupShowsTheGoldOrTheFailureAndResetsTheStoredReward) {
  struct Case {
    int reward;
    bool ok;
  } cases[] = {{0, false}, {-5, false}, {50, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reward);
    SetUp();
    gm->_rewardGold = c.reward;
    auto* r = open<RewardPopup>(Def::POPUP_REWARD);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->_textTitle->text(), XmlLocalization::GetValue(c.ok ? 42 : 43));
    EXPECT_EQ(shown(r->_textFail), !c.ok);
    EXPECT_EQ(shown(r->_textGold), c.ok);
    EXPECT_EQ(shown(r->_gold), c.ok);
    EXPECT_EQ(shown(r->_imgLight), c.ok);
    if (c.ok) {
      EXPECT_EQ(r->_textGold->text(), "50");
    }
    if (!c.ok) {
      EXPECT_EQ(r->_textFail->text(), XmlLocalization::GetValue(41));
    }
    EXPECT_EQ(gm->_rewardGold, 0);
  }
  // If the table were missing, the title checks above could pass by comparing one empty text with
  // another.
  EXPECT_NE(XmlLocalization::GetValue(42), "") << "the text table is loaded";
}

TEST_F(PopupsTest, RewardPopupSavesFromItsButtonButNotFromTheBackKey) {
  for (bool button : {true, false}) {
    SCOPED_TRACE(button);
    SetUp();
    gm->_rewardGold = 100;
    p->gold(p->gold() + 100);
    markStore();
    open<RewardPopup>(Def::POPUP_REWARD);
    if (button)
      press("RewardPopup/Window/CloseButton");
    else
      UIManager::Instance()->OnBackKey();
    EXPECT_TRUE(popups().empty());
    EXPECT_EQ(saved(), button);
  }
}

TEST_F(PopupsTest, NetworkAlertFreezesTheGameUntilAnsweredAndCountsALoss) {
  for (bool viaButton : {true, false}) {
    SCOPED_TRACE(viaButton);
    SetUp();
    // The pause popup underneath has already stopped time, so answering the alert must set the
    // time scale back to 1 even with the pause popup open below it.
    open<PausePopup>(Def::POPUP_PAUSE);
    UIManager::Instance()->showPopup(Def::POPUP_ALERT, 0, false);
    auto* a = dynamic_cast<AlertPopup*>(UIManager::Instance()->find(Def::POPUP_ALERT));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->_text->text(), XmlLocalization::GetValue(35));
    EXPECT_EQ(host::Time::timeScale(), 0);
    const int losses = p->loseCount();
    // Frames keep running at time scale 0, so this gives the alert 60 chances to unfreeze the game
    // by mistake.
    run(1);
    EXPECT_EQ(host::Time::timeScale(), 0) << "stays frozen";
    if (viaButton)
      press("AlertPopup/Window/CancelButton");
    else
      UIManager::Instance()->OnBackKey();
    EXPECT_EQ(host::Time::timeScale(), 1);
    EXPECT_EQ(p->loseCount(), losses + 1);
    engine->frame();
    EXPECT_EQ(loads[Def::SCENE_MAIN], 1);
  }
}

TEST_F(PopupsTest, AlertTypesBeyondTheDisconnection) {
  UIManager::Instance()->showPopup(Def::POPUP_ALERT, 1, true);
  auto* a = dynamic_cast<AlertPopup*>(UIManager::Instance()->find(Def::POPUP_ALERT));
  EXPECT_EQ(a->_text->text(), XmlLocalization::GetValue(38));
  EXPECT_EQ(host::Time::timeScale(), 1);
  const int losses = p->loseCount();
  UIManager::Instance()->OnBackKey();
  EXPECT_TRUE(popups().empty()) << "sign-in notice just closes";
  EXPECT_EQ(p->loseCount(), losses);
  UIManager::Instance()->showPopup(Def::POPUP_ALERT, 7, true);
  a->cancel();
  EXPECT_EQ(popups(), std::vector<std::string>{Def::POPUP_ALERT}) << "an unknown type only clicks";
  // One click comes from the back key on the sign-in notice and one from cancel() on the unknown
  // type.
  EXPECT_EQ(clicks(), 2);
  engine->frame();
  EXPECT_EQ(loads[Def::SCENE_MAIN], 0);
}

TEST_F(PopupsTest, ReviewAnswersOpenTheResults) {
  struct Case {
    const char* how;
    bool reviewed;
  } cases[] = {{"review", true}, {"later", false}, {"back", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    SetUp();
    Def::PACKAGE_NAME = "com.example.skyputt";
    markStore();
    auto* r = open<ReviewPopup>(Def::POPUP_REVIEW);
    EXPECT_EQ(r->_textReview->text(), XmlLocalization::GetValue(27));
    const std::string how = c.how;
    if (how == "review") press("ReviewPopup/Window/ReviewButton");
    if (how == "later") press("ReviewPopup/Window/CloseButton");
    if (how == "back") UIManager::Instance()->OnBackKey();
    // The review popup stays in the list beneath the results although its object is hidden, so the
    // stack holds two names, not one.
    EXPECT_EQ(popups(), (std::vector<std::string>{Def::POPUP_REVIEW, Def::POPUP_GAMEOVER}));
    EXPECT_FALSE(shown(&r->gameObject()));
    EXPECT_EQ(p->isReview(), c.reviewed);
    EXPECT_EQ(sent(MESSAGE::REVIEW).size(), c.reviewed ? 1u : 0u);
    if (c.reviewed) {
      EXPECT_EQ(sent(MESSAGE::REVIEW)[0].strData, "com.example.skyputt");
      EXPECT_TRUE(saved());
    }
    EXPECT_EQ(home->backkeys, 0);
  }
}

TEST_F(PopupsTest, AttendanceGivesThirtyGoldStoresTheDayAndTurnsTheGlow) {
  engine->clock().setOverride(host::Clock::parse("2026-03-05 10:00:00"));
  const int gold = p->gold();
  markStore();
  auto* a = open<AttendancePopup>(Def::POPUP_ATTENDANCE);
  EXPECT_EQ(p->gold(), gold + 30);
  // The value is year x 1000 + day of the year: 31 + 28 + 5 = 64, and 2026 x 1000 + 64 = 2026064.
  EXPECT_EQ(p->attendanceDay(), 2026064);  // 5 March is day 64
  EXPECT_TRUE(saved());
  run(1);
  // The window keeps its size in the middle of the screen and the backdrop stays inside it.
  host::Transform* window = a->gameObject().transform().find("Window");
  host::Transform* back = a->gameObject().transform().find("Window/Back");
  ASSERT_NE(window, nullptr);
  ASSERT_NE(back, nullptr);
  const host::Rect screen = host::ui::rectOf(a->gameObject()).screenRect();
  const host::Rect w = host::ui::rectOf(window->gameObject()).screenRect();
  const host::Rect b = host::ui::rectOf(back->gameObject()).screenRect();
  EXPECT_LT(w.width, screen.width * 0.9f);
  EXPECT_LT(w.height, screen.height * 0.6f);
  EXPECT_GE(b.x, w.x);
  EXPECT_LE(b.x + b.width, w.x + w.width);
  EXPECT_GE(b.y, w.y);
  EXPECT_LE(b.y + b.height, w.y + w.height);
  EXPECT_EQ(a->_textTitle->text(), XmlLocalization::GetValue(AttendancePopup::kTitleRow));
  // After one second the glow has turned by about -10 degrees. One frame is about 0.17 degrees at
  // that speed, so the tolerance allows for being a single frame off.
  EXPECT_NEAR(a->lightAngle, -10, 0.2f);
  UIManager::Instance()->OnBackKey();
  EXPECT_TRUE(popups().empty());
  EXPECT_EQ(p->gold(), gold + 30);
}

TEST_F(PopupsTest, QuitPopupShowsTheMiddleAdvertisementAndOffersMoreGames) {
  auto* q = open<QuitPopup>(Def::POPUP_QUIT);
  EXPECT_EQ(q->_textTitle->text(), XmlLocalization::GetValue(26));
  EXPECT_EQ(codes(), std::vector<int>{static_cast<int>(MESSAGE::SHOW_ADMOB_MIDDLE)});
  q->more();
  EXPECT_EQ(sent(MESSAGE::MOREGAMES_DEV).size(), 1u) << "catalogue not ready";
  UIManager::Instance()->OnBackKey();
  EXPECT_TRUE(popups().empty());
  EXPECT_EQ(sent(MESSAGE::HIDE_ADMOB_MIDDLE).size(), 1u);
  QuitPopup::isMoreViewOk = [] { return true; };
  q = open<QuitPopup>(Def::POPUP_QUIT);
  q->more();
  engine->frame();
  EXPECT_EQ(loads[Def::SCENE_MORE], 1);
  // The scene change rebuilt the UI, so the old pointer is not used again and the popup is opened
  // anew in the new scene.
  q = open<QuitPopup>(Def::POPUP_QUIT);
  EXPECT_FALSE(engine->quitRequested());
  q->quit();
  EXPECT_TRUE(engine->quitRequested());
}

TEST_F(PopupsTest, MessagePopupSendsTheShopToItsGoldPage) {
  gm->_shopType = Def::SHOP_ITEM;
  auto* m = open<MessagePopup>(Def::POPUP_MESSAGE);
  EXPECT_EQ(m->_textBox->text(), XmlLocalization::GetValue(44));
  // Opening the popup is enough to switch the page; no button has been pressed yet.
  EXPECT_EQ(gm->_shopType, Def::SHOP_GOLD);
  UIManager::Instance()->OnBackKey();
  EXPECT_TRUE(popups().empty());
}

TEST_F(PopupsTest, BackKeyNeverFallsThroughAPopup) {
  // name, frames to wait before the key (slides), popups left afterwards
  struct Case {
    const char* name;
    float wait;
    std::vector<std::string> after;
  } cases[] = {{Def::POPUP_ATTENDANCE, 0, {}},
               {Def::POPUP_REWARD, 0, {}},
               {Def::POPUP_QUIT, 0, {}},
               {Def::POPUP_MESSAGE, 0, {}},
               {Def::POPUP_PAUSE, 0, {}},
               {Def::POPUP_SETTING, 0.3f, {}},
               {Def::POPUP_SLIDE, 0.3f, {}},
               {Def::POPUP_REVIEW, 0, {Def::POPUP_REVIEW, Def::POPUP_GAMEOVER}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    UIManager::Instance()->showPopup(c.name, 0, true);
    run(c.wait);
    UIManager::Instance()->OnBackKey();
    // Gives the sliding popups time to finish moving out; until then they are still on the stack.
    run(0.3f);
    EXPECT_EQ(popups(), c.after);
    EXPECT_EQ(home->backkeys, 0);
  }
}

}  // namespace
