// Consent state and start-up: the country list, the stored keys, the region check's timer, the
// first scene chosen after three seconds, the agreement screen's one-second wait.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <map>
#include <set>

#include "core/def.h"
#include "core/game_manager.h"
#include "fixture.h"
#include "host/store.h"
#include "host/ui/event_system.h"
#include "host/ui/graphic.h"
#include "profile/player_info.h"
#include "services/gdpr_manager.h"
#include "services/startup.h"
#include "ui/kit.h"
#include "ui/main_scene.h"
#include "ui/ui_manager.h"
#include "ui/xml_localization.h"

namespace {

using namespace skyputt;

// Feeds GdprManager a fixed country in place of the device's own, so each test can run as a player
// from a chosen place. Time is counted in frames, 60 to the second.
class ConsentTest : public test::BootedEngine {
 protected:
  GdprManager* gdpr(const std::string& country) {
    // The lambda keeps its own copy of the country, because it stays installed after this call
    // returns. It goes in before Init() so that the manager starts up with this country.
    GdprManager::setTelephony([country] { return country; });
    GdprManager* g = GdprManager::Instance();
    g->Init();
    return g;
  }
  void TearDown() override {
    // The provider is set through a static call and is not tied to one engine, so without this
    // reset a test's country would carry over into the next one.
    GdprManager::setTelephony({});
    BootedEngine::TearDown();
  }
};

TEST_F(ConsentTest, CountryListMatchesOnTheFirstTwoLettersAnyCase) {
  // "deu" is cut to "de" and matches. "d" is too short to match but still counts as a code, while
  // an empty string, "null" and "none" count as having no code.
  struct Case {
    const char* code;
    bool eu;
    bool noCode;
  } cases[] = {{"de", true, false},  {"DE", true, false},  {"deu", true, false},
               {"no", true, false},  {"us", false, false}, {"kr", false, false},
               {"d", false, false},  {"", false, true},    {"null", false, true},
               {"none", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    // The engine is not rebooted between cases, so Init() must also overwrite the flags of the
    // case before: "us" directly after "no" has to turn isEu off again.
    GdprManager* g = gdpr(c.code);
    EXPECT_EQ(g->getCountry(), c.code);
    EXPECT_EQ(g->isEu, c.eu);
    EXPECT_EQ(g->isNoCountryCode, c.noCode);
  }
}

TEST_F(ConsentTest, CheckAskesInListedCountriesUntilAgreed) {
  GdprManager* g = gdpr("fr");
  // Nothing has been stored by this test yet, so a first start in a listed country asks without
  // any key being set.
  EXPECT_TRUE(g->checkGdprOn());
  EXPECT_TRUE(g->isGdprPopOn);
  EXPECT_TRUE(g->isGDPROptionBtnOn);
  // Declining and agreeing write both keys as a pair: declining gives agree 0 and check 1,
  // agreeing gives agree 1 and check 0.
  g->setDisAgree();
  EXPECT_EQ(g->getGdprAgree(), 0);
  EXPECT_EQ(g->getGdprCheckOn(), 1);
  EXPECT_TRUE(g->checkGdprOn());  // asked again at the next start
  g->setAgree();
  EXPECT_EQ(g->getGdprAgree(), 1);
  EXPECT_EQ(g->getGdprCheckOn(), 0);
  g = gdpr("fr");
  // Cleared by hand because the first check left it true. With the check off, checkGdprOn() does
  // not touch it, so a leftover value would hide that.
  g->isGdprPopOn = false;
  EXPECT_FALSE(g->checkGdprOn());  // check off: nothing changes
  EXPECT_FALSE(g->isGdprPopOn);
  EXPECT_TRUE(g->isGDPROptionBtnOn);      // from the stored agreement
  EXPECT_FALSE(engine->store().dirty());  // every write was saved
}

TEST_F(ConsentTest, OutsideTheListTheQuestionNeverComes) {
  for (const char* code : {"us", "none", ""}) {
    SCOPED_TRACE(code);
    // Both keys start at 1, so the zeros expected below can only come from the check writing them,
    // not from defaults.
    engine->store().setInt("GDPR_CHECK_ON", 1);
    engine->store().setInt("GDPR_AGREE", 1);
    GdprManager* g = gdpr(code);
    EXPECT_FALSE(g->checkGdprOn());
    EXPECT_EQ(g->getGdprCheckOn(), 0);
    EXPECT_EQ(g->getGdprAgree(), 0);
    EXPECT_FALSE(g->isGDPROptionBtnOn);
    EXPECT_FALSE(g->isGdprPopOn);
  }
}

TEST_F(ConsentTest, RegionCheckWithoutAReplyEndsByTheTimerAsOutsideTheList) {
  // A socket that listens but never answers: the request waits, the timer decides.
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed address leaves the port at 0, which lets the system pick a free one. getsockname()
  // reads the chosen port back for the URL.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // The kernel completes connections into the backlog without an accept(), so the request connects
  // and then waits instead of failing at once.
  ASSERT_EQ(::listen(s, 4), 0);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  // A listed country is used so that the result shows the timeout overriding it: the check ends
  // switched off although "de" alone would be asked.
  GdprManager* g = gdpr("de");
  g->checkIp("http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/region");
  EXPECT_TRUE(g->isGdprIpChecking);
  // Still running after 170 frames (2.83 s) and over by 190 (3.17 s), which brackets the timer
  // around three seconds.
  frames(170);
  EXPECT_TRUE(g->isGdprIpChecking);
  frames(20);
  EXPECT_FALSE(g->isGdprIpChecking);
  EXPECT_TRUE(g->isGdprIpCheckTimerEnd);
  EXPECT_EQ(g->getGdprCheckOn(), 0);
  EXPECT_FALSE(g->isGDPROptionBtnOn);
  ::close(s);
}

TEST_F(ConsentTest, RegionCheckTransferErrorCountsAsOutsideTheList) {
  GdprManager* g = gdpr("de");
  // Nothing normally listens on port 1, so the connection is refused quickly and the transfer ends
  // with an error.
  g->checkIp("http://127.0.0.1:1/region");
  // The transfer needs real time, so each frame is followed by a 5 ms sleep. The limit of 100
  // frames stays below the 170 at which the timer is still running, so the timer cannot be what
  // ends this check.
  for (int k = 0; k < 100 && g->isGdprIpChecking; ++k) {
    engine->frame();
    ::usleep(5000);
  }
  EXPECT_FALSE(g->isGdprIpChecking);
  // This flag tells the two endings apart: true when the timer ran out, false when the transfer
  // itself finished first.
  EXPECT_FALSE(g->isGdprIpCheckTimerEnd);
  EXPECT_EQ(g->getGdprCheckOn(), 0);
  EXPECT_FALSE(g->isGDPROptionBtnOn);
}

// One start-up case: the language, country and stored agreement go in, and the name of the scene
// expected after the wait comes out.
struct FirstScene {
  const char* language;
  const char* country;
  bool agreed;
  const char* scene;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FirstScene. Without it a failing case would be printed as raw bytes.
void PrintTo(const FirstScene& c, std::ostream* os) {
  *os << c.language << "_" << c.country << (c.agreed ? "_agreed" : "_new");
}

class FirstSceneTest : public ConsentTest, public ::testing::WithParamInterface<FirstScene> {};

TEST_P(FirstSceneTest, ChosenAfterThreeSeconds) {
  const FirstScene& c = GetParam();
  // All three inputs are set before the first frame is run, since the choice is made from them
  // while the frames pass.
  GameManager::Instance()->myLanguage(c.language);
  PlayerInfo::Instance()->isAgreeInfo(c.agreed);
  gdpr(c.country);
  auto* init = host::Engine::current().findObjectOfType<Initialize>(true);
  ASSERT_NE(init, nullptr);
  frames(170);
  // No scene may be chosen at 2.83 s, and the expected one must already be active at 3.17 s.
  EXPECT_TRUE(init->chosen.empty());
  frames(20);
  EXPECT_EQ(engine->scenes().activeSceneName(), c.scene);
}

// In Korean the stored agreement decides, even for a listed country: "ko" with "de" goes to the
// agreement screen, not the consent one. In English the country decides.
INSTANTIATE_TEST_SUITE_P(Cases, FirstSceneTest,
                         ::testing::Values(FirstScene{"ko", "de", false, "AgreeScene"},
                                           FirstScene{"ko", "kr", true, "MainScene"},
                                           FirstScene{"en", "de", false, "GdprScene"},
                                           FirstScene{"en", "us", false, "MainScene"}),
                         [](const ::testing::TestParamInfo<FirstScene>& i) {
                           // Test names must be unique and hold only letters, digits and
                           // underscores. The first case becomes "ko_de_new".
                           return std::string(i.param.language) + "_" + i.param.country +
                                  (i.param.agreed ? "_agreed" : "_new");
                         });

TEST_F(ConsentTest, AgreementCountsOneSecondAfterTheLastPress) {
  gdpr("us");
  engine->scenes().loadNow(Def::SCENE_AGREE);
  auto* s = host::Engine::current().findObjectOfType<AgreeScene>(true);
  ASSERT_NE(s, nullptr);
  s->onClickUse();
  s->onClickInfo();
  frames(30);
  s->onClickInfo();  // off again
  // Longer than a second with just one box ticked, so a single agreement must not start the wait.
  frames(70);
  EXPECT_EQ(engine->scenes().activeSceneName(), Def::SCENE_AGREE);
  // Ticking again starts a full new second. Had the earlier 30 frames counted, 30 + 55 = 85 would
  // already be past 60 and the scene would have changed.
  s->onClickInfo();
  frames(55);
  EXPECT_EQ(engine->scenes().activeSceneName(), Def::SCENE_AGREE);
  frames(10);
  EXPECT_EQ(engine->scenes().activeSceneName(), Def::SCENE_MAIN);
  EXPECT_TRUE(PlayerInfo::Instance()->isAgreeInfo());
}

TEST_F(ConsentTest, ConsentPopupPagesAgreeAndClose) {
  GdprManager* g = gdpr("it");
  // Sets agree 0 and check 1, the opposite of what is expected after onClickAgree(), so the change
  // must come from the popup.
  g->setDisAgree();
  engine->scenes().loadNow(Def::SCENE_MAIN);
  UIManager::Instance()->showPopup(Def::POPUP_GDPR, 0, false);
  auto* p = dynamic_cast<GdprPopup*>(UIManager::Instance()->topPopup());
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(p->_page1->activeSelf());
  EXPECT_FALSE(p->_page2->activeSelf());
  p->onClickSecondPage();
  EXPECT_FALSE(p->_page1->activeSelf());
  EXPECT_TRUE(p->_page2->activeSelf());
  p->onClickClose();
  // Compared with p rather than null, so another popup may be on top after closing. Closing only
  // deactivates p, which is why the pointer is still used below when the popup is shown again.
  EXPECT_NE(UIManager::Instance()->topPopup(), p);
  EXPECT_FALSE(p->gameObject().activeSelf());
  UIManager::Instance()->showPopup(Def::POPUP_GDPR, 0, false);
  EXPECT_TRUE(p->_page1->activeSelf());  // shown again from the first page
  p->onClickAgree();
  EXPECT_EQ(g->getGdprAgree(), 1);
  EXPECT_EQ(g->getGdprCheckOn(), 0);
  EXPECT_TRUE(g->isGDPROptionBtnOn);
  frames(1);
  EXPECT_EQ(engine->scenes().activeSceneName(), Def::SCENE_MAIN);
}

// The settings panel offers the consent popup exactly while the player is under consent rules
// (a listed country asked at start-up, or an agreement given), and the button opens it.
TEST_F(ConsentTest, SettingsConsentButtonFollowsTheConsentState) {
  // checkGdprOn() turns these stored values into the button state. For "us" 0/1 it switches the
  // check off and hides the button; for "us" 1/0 the check is already off, so the stored agreement
  // is left alone and shows it.
  struct Case {
    const char* country;
    int agreed;   // stored agreement
    int checkOn;  // stored "ask at start-up"
    bool shown;
  } cases[] = {
      {"de", 0, 1, true},  {"DE", 1, 0, true},
      {"fr", 0, 1, true},  {"de", 0, 0, false},  // asked before and let go outside the list
      {"us", 0, 1, false}, {"none", 0, 1, false},
      {"us", 1, 0, true}};  // an agreement given earlier can still be changed
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.country) + " agreed " + std::to_string(c.agreed) + " check " +
                 std::to_string(c.checkOn));
    // Each case boots afresh. The keys must be written after the boot and before checkGdprOn()
    // reads them.
    bootGame("skyputt-services");
    engine->store().setInt("GDPR_AGREE", c.agreed);
    engine->store().setInt("GDPR_CHECK_ON", c.checkOn);
    GdprManager* g = gdpr(c.country);
    g->checkGdprOn();                                 // as at start-up
    PlayerInfo::Instance()->attendanceDay(99999999);  // no daily gift over the home screen
    ASSERT_TRUE(engine->scenes().loadNow(Def::SCENE_MAIN));
    frames(2);
    ASSERT_EQ(host::ui::tapElement(*engine, "StageSelectUI/ButtonOption"), "");
    frames(30);  // the panel slides in
    // Makes sure the panel is really there, so that a failed tap on the next line means the button
    // is not offered.
    ASSERT_NE(UIManager::Instance()->find(Def::POPUP_SETTING), nullptr);
    // tapElement() returns an empty string when the tap went through and some other text when it
    // did not.
    const std::string tap = host::ui::tapElement(*engine, "SettingPopup/Panel/GdprButton");
    if (!c.shown) {
      EXPECT_NE(tap, "");
      continue;
    }
    ASSERT_EQ(tap, "");
    frames(2);
    auto* popup = dynamic_cast<GdprPopup*>(UIManager::Instance()->topPopup());
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->_page1->activeInHierarchy());
  }
}

// Every text of the start-up picture, the terms screen, the consent screen and the consent popup
// is a row of the text table in the player's language, in each of the sixteen languages.
TEST_F(ConsentTest, StartTermsAndConsentTextsComeFromTheTableInEveryLanguage) {
  const char* languages[] = {"ko", "en", "ja", "zhs", "zht", "de", "it", "es",
                             "fr", "id", "pt", "vi",  "tr",  "th", "ru", "hi"};
  std::map<std::string, std::set<std::string>> seen;  // texts shown, by language
  for (const char* lang : languages) {
    SCOPED_TRACE(lang);
    bootGame("skyputt-services");
    GameManager::Instance()->myLanguage(lang);
    gdpr("de");
    // A failed ASSERT inside the lambda leaves only the lambda, so the remaining screens and
    // languages are still checked.
    auto check = [&](const char* where) {
      SCOPED_TRACE(where);
      int texts = 0;
      for (host::ui::Text* t : engine->findObjectsOfType<host::ui::Text>()) {
        if (!t->gameObject().activeInHierarchy()) continue;
        ++texts;
        auto* row = t->gameObject().getComponent<kit::LocalizedText>();
        ASSERT_NE(row, nullptr) << "not from the table: \"" << t->text() << "\"";
        EXPECT_EQ(t->text(), XmlLocalization::GetValue(row->_id));
        EXPECT_NE(t->text(), "");
        EXPECT_NE(t->text(), "0");
        seen[lang].insert(t->text());
      }
      // Without this a screen showing no text at all would pass.
      EXPECT_GT(texts, 0);
    };
    frames(1);
    ASSERT_NE(engine->findObjectOfType<Initialize>(true)->_indicator, nullptr);
    check("start-up picture");
    for (const char* scene : {Def::SCENE_AGREE, Def::SCENE_GDPR}) {
      ASSERT_TRUE(engine->scenes().loadNow(scene));
      frames(1);
      check(scene);
    }
    UIManager::Instance()->showPopup(Def::POPUP_GDPR, 0, false);
    frames(1);
    check("consent popup");
    dynamic_cast<GdprPopup*>(UIManager::Instance()->topPopup())->onClickSecondPage();
    frames(1);
    check("consent popup, second page");
  }
  // Sentences are translated, not copies of the English ones.
  for (const char* lang : languages) {
    if (std::string(lang) == "en") continue;
    std::vector<std::string> same;
    // Short texts may rightly be the same in two languages, such as "OK", so only those over 12
    // are compared. size() counts bytes, so letters outside ASCII weigh more than one.
    for (const std::string& t : seen[lang])
      if (seen["en"].count(t) && t.size() > 12) same.push_back(t);
    EXPECT_TRUE(same.empty()) << lang << ": " << (same.empty() ? "" : same.front());
  }
}

// The agreement rows show an empty box until tapped, then the check mark, and again the empty box
// when tapped once more.
TEST_F(ConsentTest, AgreementBoxesStartEmptyAndTickOnATap) {
  gdpr("us");
  ASSERT_TRUE(engine->scenes().loadNow(Def::SCENE_AGREE));
  frames(1);
  auto* s = engine->findObjectOfType<AgreeScene>(true);
  ASSERT_NE(s, nullptr);
  for (const char* row : {"AgreeScene/UseButton", "AgreeScene/InfoButton"}) {
    SCOPED_TRACE(row);
    // Drops the 11 characters of "AgreeScene/", since find() starts at the scene's own transform:
    // "AgreeScene/UseButton" becomes "UseButton/Box".
    host::Transform* box = s->transform().find(std::string(row).substr(11) + "/Box");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->gameObject().activeInHierarchy());
    host::GameObject* check =
        std::string(row).find("Use") != std::string::npos ? s->_checkUse : s->_checkInfo;
    EXPECT_FALSE(check->activeInHierarchy());
    ASSERT_EQ(host::ui::tapElement(*engine, row), "");
    frames(3);
    EXPECT_TRUE(check->activeInHierarchy());
    EXPECT_TRUE(box->gameObject().activeInHierarchy());
  }
  // Both rows are ticked by now and the one-second wait is running. The few frames used here stay
  // far below 60, so the scene is still open when one row is unticked.
  ASSERT_EQ(host::ui::tapElement(*engine, "AgreeScene/InfoButton"), "");
  frames(3);
  EXPECT_FALSE(s->_checkInfo->activeInHierarchy());
  EXPECT_TRUE(s->_checkUse->activeInHierarchy());
}

TEST_F(ConsentTest, ConsentSceneWaitsForTheRegionCheckWithoutACountry) {
  GdprManager* g = gdpr("");
  // Set by hand before the scene loads, so the scene opens with a check under way and no request
  // is sent.
  g->isGdprIpChecking = true;
  engine->scenes().loadNow(Def::SCENE_GDPR);
  auto* s = host::Engine::current().findObjectOfType<GdprScene>(true);
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->_loadingPanel->activeSelf());
  frames(30);
  EXPECT_NE(s->_loadingIndicator->transform().localEulerAngles().z, 0.0f);  // turning
  // Both flags change between two frames, so the scene sees the end of the check and its result
  // together. Ending the check first, with a frame between, would show it a finished check with
  // nothing to ask.
  g->isGdprIpChecking = false;
  g->isGdprPopOn = true;  // the check found a listed region: ask
  frames(2);
  EXPECT_FALSE(s->_loadingPanel->activeSelf());
  EXPECT_EQ(engine->scenes().activeSceneName(), Def::SCENE_GDPR);
}

}  // namespace
