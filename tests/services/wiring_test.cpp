// The room and account managers report through the Adapter's receive side once wired.
#include "services/wiring.h"

#include "bridge/adapter.h"
#include "core/game_manager.h"
#include "fixture.h"
#include "match/gpgs_multi_manager.h"
#include "profile/gpgs_manager.h"
#include "services/notice.h"
#include "ui/xml_localization.h"

namespace {

using namespace skyputt;

// Raises events by hand on the bridges of the room and account managers and reads their effect
// from the game manager's fields. The managers are wired after the boot and before the first
// event, since the bridges have no receiver until then. The second suite takes the same route with
// a failed sign-in and looks for the notice a few frames later.
class WiringTest : public test::BootedEngine {};

TEST_F(WiringTest, ManagerEventsLandInTheGameState) {
  GPGSMultiManager* room = GPGSMultiManager::Instance();
  GPGSManager* account = GPGSManager::Instance();
  // An unset receiver at this point proves that the changes below come from the wiring.
  ASSERT_FALSE(room->bridge().receive);
  wireServiceManagers();
  GameManager* gm = GameManager::Instance();
  gm->isReadyForStart = false;
  room->bridge().doReceive(MESSAGE::READY_FOR_START);
  EXPECT_TRUE(gm->isReadyForStart);
  room->bridge().doReceiveString(MESSAGE::ENEMY_NAME, "Rival");
  EXPECT_EQ(gm->enemyName, "Rival");
  gm->multiData.clear();
  // The leading 3 is not stored: one message adds one entry holding 9 and 8.
  room->bridge().doReceiveByteArray("3|9|8");
  ASSERT_EQ(gm->multiData.size(), 1u);
  EXPECT_EQ(gm->multiData[0], (std::vector<std::uint8_t>{9, 8}));
  room->bridge().doGamestart("1|,49,124,107,114,124,53|,50,124,106,112,124,57");
  EXPECT_EQ(gm->multiStage, 5);
  EXPECT_EQ(gm->enemyCountry, "jp");
  account->bridge().receiveString(MESSAGE::MY_NAME, "Me");
  EXPECT_EQ(gm->myName, "Me");
  account->bridge().receive(MESSAGE::SIGNOUT);
  EXPECT_FALSE(gm->isSignin);
  // The sends the managers make still go through the Adapter.
  const auto before = Adapter::Instance()->sentCount();
  room->bridge().doSend(MESSAGE::CONNECT_CHECK);
  // Compared with the count taken just before, because earlier sends are counted too.
  EXPECT_EQ(Adapter::Instance()->sentCount(), before + 1);
}

}  // namespace

namespace {

using namespace skyputt;

class SignInNoticeTest : public test::BootedEngine {};

// A failed sign-in the player asked for (online play, achievements, leaderboards) tells the
// player that the server cannot be reached; the quiet sign-in at start-up does not.
TEST_F(SignInNoticeTest, FailedSignInThePlayerAskedForShowsANotice) {
  struct Case {
    MESSAGE asked;
    bool notice;
  } cases[] = {{MESSAGE::SIGNIN_MULTI, true},
               {MESSAGE::SIGNIN_ACHI, true},
               {MESSAGE::SIGNIN_LEADER, true},
               {MESSAGE::SIGNIN, false}};
  for (const char* lang : {"en", "de", "th"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(lang) + " " + std::to_string(int(c.asked)));
      // A new boot for each of the 12 combinations keeps a notice from the row before from being
      // mistaken for this one's. The managers are fetched and wired again after it.
      bootGame("skyputt-services");
      GPGSManager* account = GPGSManager::Instance();
      wireServiceManagers();
      GameManager::Instance()->myLanguage(lang);
      // The request has to be recorded before the result arrives, as it decides whether the
      // failure is shown.
      account->_signInWith = int(c.asked);
      account->signinSuccess(false);
      frames(2);
      Notice* n = Notice::InstanceIfExists();
      // No notice object at all counts as not showing, which is a valid outcome for the quiet
      // sign-in.
      EXPECT_EQ(n && n->showing(), c.notice);
      if (c.notice && n) {
        EXPECT_EQ(n->text(), XmlLocalization::GetValue(240));
        // Without this, a language lacking the entry could pass the comparison above with two
        // empty texts.
        EXPECT_FALSE(n->text().empty());
      }
      EXPECT_FALSE(GameManager::Instance()->isSignin);
    }
  }
}

}  // namespace
