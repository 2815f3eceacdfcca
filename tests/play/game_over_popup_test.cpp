// The results popup: star timing, the reward gauge and its gold taking, the reward icon, the
// bonus boxes, next-stage advertisement pacing, retry, the continue offer (price rule and
// 15-second timeout), the back key; and whole games through the real scene that clear a stage
// and go on, or fail, continue for gold and then decline.
#include "play/game_over_popup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>

#include "app/boot.h"
#include "booted_game.h"
#include "bridge/adapter.h"
#include "core/def.h"
#include "core/game_manager.h"
#include "course/course_format.h"
#include "course/map_tools.h"
#include "course/xml_score.h"
#include "host/automation.h"
#include "host/backends.h"
#include "host/camera.h"
#include "host/engine.h"
#include "host/time.h"
#include "host/ui/event_system.h"
#include "physics/cball.h"
#include "play/cgame.h"
#include "play/sim.h"
#include "profile/player_info.h"
#include "ui/cnumber.h"
#include "ui/ui_manager.h"
#include "ui/ui_root.h"
#include "ui/xml_localization.h"
#include "view/ui_ingame.h"

namespace {

using namespace skyputt;
namespace fs = std::filesystem;
using host::Vec2;
using host::Vec3;
using Mode = GameManager::GameModeType;

// Counts the recorded requests with one message code. The adapter keeps a running list, so the
// result covers the time since clearRequests was last called, which the popup fixture does at the
// end of SetUp.
int countRequests(int code) {
  int n = 0;
  for (const auto& r : Adapter::Instance()->requests())
    if (r.code == code) ++n;
  return n;
}

int countPlays(host::Engine& e, const std::string& clip) {
  auto* audio = dynamic_cast<host::NullAudio*>(&e.audio());
  // With any other audio backend nothing is recorded. Returning -1 makes both kinds of check,
  // equal to 0 and greater than 3, fail instead of passing on missing data.
  if (!audio) return -1;
  return static_cast<int>(
      std::count_if(audio->played().begin(), audio->played().end(),
                    [&](const auto& p) { return p.kind == "oneshot" && p.clip == clip; }));
}

class BootedTest : public fixtures::BootedGameTest {
 protected:
  void boot_() { bootGame("skyputt-gameover"); }
  void run(float secondsOfFrames) {
    // Turns seconds into frames at 60 a second, so 0.85 becomes 51. Rounding keeps a product that
    // falls just short of a whole number from losing a frame.
    const int n = static_cast<int>(std::lround(secondsOfFrames * 60));
    engine->runFrames(n);
  }
};

// The popup in a small scene of its own: the UI root and a controller that has not started (no
// course, no ball). The scenes it leaves to are cheap stand-ins that count their loads.
class GameOverPopupTest : public BootedTest {
 protected:
  // Many tests call this again inside their loops, so it has to reset whatever a case may leave
  // behind: the load counts, the mode, the stage, the advertisement counter and the recorded
  // requests. The pointers are fetched again too, because the new game has new objects.
  void SetUp() override {
    boot_();
    loads.clear();
    // Both destinations are registered under the real scene names, so the popup's own code for
    // leaving is exercised while a load merely raises a counter and builds the small scene again.
    for (const char* name : {Def::SCENE_GAME, Def::SCENE_MAIN})
      engine->scenes().registerScene(name, [this, name](host::Engine&) {
        ++loads[name];
        buildScene();
      });
    engine->scenes().registerScene("PopupTest", [this](host::Engine&) { buildScene(); });
    // The starting scene has a name of its own and does not count itself, so the first load a test
    // sees is one the popup asked for.
    engine->scenes().loadNow("PopupTest");
    gm = GameManager::Instance();
    p = PlayerInfo::Instance();
    gm->gameMode = Mode::STAGE;
    gm->stage = 5;
    gm->_adCounting = 0;
    // The reward count is an index into this list: 0 is 50 gold, 1 an undo, 2 a smaller ball and 3
    // is 70 gold.
    XmlScore::Instance()->_arrReward = {50, Def::ITEM_UNDO, Def::ITEM_BALL_SIZE_DOWN, 70};
    // Done last, so requests sent while booting or building the scene do not count towards a test.
    Adapter::Instance()->clearRequests();
  }
  void buildScene() {
    createUiRoot();
    auto* holder = host::GameObject::create("Holder");
    holder->setActive(false);  // keeps the controller from starting a game
    holder->addComponent<MapTools>();
    // Each scene load runs this again and points `game` at the new controller. A test that goes
    // through a scene change must not keep its own copy of the old pointer.
    game = holder->addComponent<CGame>();
  }
  GameOverPopup* show() {
    UIManager::Instance()->showPopup(Def::POPUP_GAMEOVER, 0, true);
    return dynamic_cast<GameOverPopup*>(UIManager::Instance()->find(Def::POPUP_GAMEOVER));
  }
  GameOverPopup* showClear(int stars, int gauge, int rewardCount = 0) {
    // The result of the stage is written to the controller and the game manager before the popup
    // is shown, because showing it is what picks the view and starts the stars and the gauge.
    game->stageClear = true;
    game->_clearStarScore = stars;
    gm->rewardGauge = gauge;
    gm->rewardCount = rewardCount;
    return show();
  }
  GameOverPopup* showFail() {
    game->stageClear = false;
    return show();
  }
  // Asks for activity through all parents, so an element that is switched on inside a hidden view
  // counts as not shown. Null also counts as not shown.
  bool shown(host::GameObject* o) { return o && o->activeInHierarchy(); }
  std::string top() {
    UIScreen* s = UIManager::Instance()->topPopup();
    return s ? s->gameObject().name() : "";
  }

  // Reading a scene that was not loaded adds an entry of 0, so a test can compare any scene name
  // without checking for it first.
  std::map<std::string, int> loads;
  GameManager* gm = nullptr;
  PlayerInfo* p = nullptr;
  CGame* game = nullptr;
};

TEST_F(GameOverPopupTest, StarsAppearOneEveryThreeTenthsUpToTheStageStars) {
  struct Case {
    int stars;
    bool star1, star2;  // shown in the end
  } cases[] = {{1, false, false}, {2, true, false}, {3, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stars);
    SetUp();
    GameOverPopup* pop = showClear(c.stars, 10);
    ASSERT_NE(pop, nullptr);
    EXPECT_TRUE(shown(pop->_stars[0])) << "star 0 at once";
    EXPECT_FALSE(shown(pop->_stars[1]));
    // The three waits add up to 0.25, 0.35 and 0.75 seconds. The second star is due at 0.3 and the
    // third at 0.6, so each check falls clearly before or after its moment.
    run(0.25f);
    EXPECT_FALSE(shown(pop->_stars[1])) << "not before 0.3 s";
    run(0.1f);
    EXPECT_EQ(shown(pop->_stars[1]), c.star1);
    EXPECT_FALSE(shown(pop->_stars[2]));
    run(0.4f);
    EXPECT_EQ(shown(pop->_stars[2]), c.star2);
    EXPECT_EQ(pop->_stars[0]->getComponent<StarAnimation>()->playCount, 1);
  }
}

TEST_F(GameOverPopupTest, GaugeFortyEasesTowardsMinusFiftyFourAndStaysShort) {
  GameOverPopup* pop = showClear(2, 40);
  ASSERT_NE(pop, nullptr);
  EXPECT_TRUE(shown(pop->_objAnimation));
  // The goal is -54 for a gauge of 40, and the next test finds 210 for a full gauge: 264 units for
  // 60 points, or 4.4 a point between the two.
  EXPECT_FLOAT_EQ(GameOverPopup::gaugeGoalX(40), -54);
  float maxX = -1000;
  for (int i = 0; i < 6 * 60; ++i) {
    engine->frame();
    // Tracks the furthest right the marker gets over six seconds, since an overshoot that eased
    // back would not show in the final position.
    maxX = std::max(maxX, pop->_clearBallImage->anchoredPosition().x);
  }
  const Vec2 m = pop->_clearBallImage->anchoredPosition();
  EXPECT_NEAR(m.x, -54, 0.5f);
  EXPECT_FLOAT_EQ(m.y, -80);
  EXPECT_LE(maxX, -54 + 1e-3f) << "never past its goal";
  EXPECT_GT(countPlays(*engine, pop->_clipBallSound), 3) << "rolling sound while short";
  EXPECT_EQ(countPlays(*engine, pop->_clipGold), 0) << "no gold taken below 100";
  EXPECT_GT(pop->_ImageClearGold->color().w, 0.99f);
}

TEST_F(GameOverPopupTest, FullGaugeRunsToTheRewardThenTheRewardFadesAndTheMarkerDrops) {
  GameOverPopup* pop = showClear(3, 100);
  ASSERT_NE(pop, nullptr);
  // The first three seconds cover the run to the reward and the single gold sound. The next three
  // cover the end of the sequence: the icon fades out and the marker drops from its rolling height
  // of -80 to -120.
  run(3);
  EXPECT_FLOAT_EQ(pop->_clearBallImage->anchoredPosition().x, 210);
  EXPECT_EQ(countPlays(*engine, pop->_clipGold), 1);
  run(3);
  EXPECT_LT(pop->_ImageClearGold->color().w, 0.01f);
  EXPECT_NEAR(host::ui::rectOf(pop->_ImageClearGold->gameObject()).anchoredPosition().y, 0, 1e-3f);
  EXPECT_NEAR(pop->_clearBallImage->anchoredPosition().y, -120, 0.1f);
  EXPECT_EQ(countPlays(*engine, pop->_clipGold), 1) << "the gold sound once";
}

TEST_F(GameOverPopupTest, RewardIconFollowsTheNextReward) {
  struct Case {
    int rewardCount;
    const char* sprite;
    bool amount;
  } cases[] = {{0, "ui/result/reward_gold", true},
               {1, "ui/result/reward_undo", false},
               {2, "ui/result/reward_size", false},
               {9, "ui/result/reward_gold", true}};  // past the list: 0 gold
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rewardCount);
    SetUp();
    GameOverPopup* pop = showClear(1, 10, c.rewardCount);
    ASSERT_NE(pop->_ImageClearGold->sprite(), nullptr);
    EXPECT_EQ(pop->_ImageClearGold->sprite()->name, c.sprite);
    // The number beside the icon is shown for gold rewards and hidden for items, which have no
    // amount.
    EXPECT_EQ(shown(&pop->_numClearGold->gameObject()), c.amount);
  }
  // The last case left its popup open, so it is looked up again here. Its reward count of 9 lies
  // beyond the four entries, and the amount falls back to 0 instead of reading past the list.
  EXPECT_EQ(dynamic_cast<GameOverPopup*>(UIManager::Instance()->find(Def::POPUP_GAMEOVER))
                ->_numClearGold->_prevNum,
            0);
}

TEST_F(GameOverPopupTest, BonusBoxesOpenAsTheMarkerPassesThem) {
  // There are five boxes, and the score is how many the marker opens: a score of 3 leaves 2 and
  // counts the gold up through 1, 3 and 7. With a score of 5 the marker travels to 240 and is
  // hidden there.
  struct Case {
    int score;
    std::vector<int> golds;  // gold shown, in the order it appeared
    int boxesLeft;
    float endX;
    bool markerShown;
  } cases[] = {{3, {0, 1, 3, 7}, 2, 80, true},
               {0, {0}, 5, -230, true},
               {5, {0, 1, 3, 7, 12, 20}, 0, 240, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.score);
    SetUp();
    gm->gameMode = Mode::BONUS;
    game->_holeinwonScore = c.score;
    GameOverPopup* pop = show();
    ASSERT_NE(pop, nullptr);
    EXPECT_TRUE(shown(pop->_bonus));
    EXPECT_FALSE(shown(pop->_stage));
    // Starts with the amount shown at opening and then records just the changes, so the list gives
    // the order of the steps without depending on their exact frames.
    std::vector<int> seen{pop->_numHoleinwonGold->_prevNum};
    for (int i = 0; i < 12 * 60; ++i) {
      engine->frame();
      if (pop->_numHoleinwonGold->_prevNum != seen.back())
        seen.push_back(pop->_numHoleinwonGold->_prevNum);
    }
    EXPECT_EQ(seen, c.golds);
    int left = 0;
    for (auto* box : pop->_holeinwonGoldBoxs) left += shown(box) ? 1 : 0;
    EXPECT_EQ(left, c.boxesLeft);
    EXPECT_NEAR(pop->_holeinwonBall->anchoredPosition().x, c.endX, 0.1f);
    EXPECT_EQ(pop->_holeinwonBall->gameObject().activeSelf(), c.markerShown);
    EXPECT_EQ(pop->runningSequenceCount(), 0) << "the box sequence ends at the goal";
  }
}

TEST_F(GameOverPopupTest, NextStageAdvertisementPacing) {
  // Below 15 there is no advertisement and the counter stays put. Stages 15 and 30 show one
  // whatever the counter says. In between, the counter decides: 16 raises 0 to 1 without one, then
  // 17 reaches 2, shows one and goes back to 0. After stage 600 the player goes to the main scene.
  struct Case {
    int stage, countBefore;
    bool ad;
    int stageAfter, countAfter;
    const char* scene;
  } cases[] = {
      {12, 0, false, 13, 0, Def::SCENE_GAME},  {14, 1, false, 15, 1, Def::SCENE_GAME},
      {15, 0, true, 16, 1, Def::SCENE_GAME},   {15, 1, true, 16, 0, Def::SCENE_GAME},
      {16, 0, false, 17, 1, Def::SCENE_GAME},  {17, 1, true, 18, 0, Def::SCENE_GAME},
      {29, 1, true, 30, 0, Def::SCENE_GAME},   {30, 0, true, 31, 1, Def::SCENE_GAME},
      {599, 5, true, 600, 6, Def::SCENE_GAME}, {600, 0, false, 601, 0, Def::SCENE_MAIN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stage);
    SetUp();
    gm->stage = c.stage;
    gm->_adCounting = c.countBefore;
    GameOverPopup* pop = showClear(2, 10);
    pop->nextstage();
    // Without a guard this would raise the stage twice and could send a second request. The
    // expected stage is one higher, not two.
    pop->nextstage();  // a second press does nothing
    EXPECT_EQ(gm->stage, c.stageAfter);
    EXPECT_EQ(gm->_adCounting, c.countAfter);
    EXPECT_EQ(countRequests(static_cast<int>(MESSAGE::SHOW_ADMOB_INTER)), c.ad ? 1 : 0);
    engine->frame();
    if (c.ad) {
      EXPECT_EQ(loads[c.scene], 0) << "waits for the advertisement";
      // The load must still be waiting about 0.7 s after the press and be done by about 0.87 s,
      // which brackets the wait given to the advertisement.
      run(0.7f);
      EXPECT_EQ(loads[c.scene], 0);
      run(0.15f);
    }
    EXPECT_EQ(loads[c.scene], 1);
    EXPECT_EQ(engine->scenes().activeSceneName(), c.scene);
  }
}

TEST_F(GameOverPopupTest, NextFromSixteenThenSeventeenShowsTheAdvertisementTheSecondTime) {
  gm->stage = 16;
  showClear(2, 10)->nextstage();
  // The frame lets the pending load run. It rebuilds the scene, so the next showClear works on the
  // new controller and a new popup, while the advertisement counter lives on in the game manager.
  engine->frame();
  EXPECT_EQ(loads[Def::SCENE_GAME], 1);
  EXPECT_EQ(countRequests(static_cast<int>(MESSAGE::SHOW_ADMOB_INTER)), 0);
  // The new scene has its own results popup.
  showClear(2, 10)->nextstage();
  EXPECT_EQ(countRequests(static_cast<int>(MESSAGE::SHOW_ADMOB_INTER)), 1);
  EXPECT_EQ(gm->stage, 18);
  run(0.9f);
  EXPECT_EQ(loads[Def::SCENE_GAME], 2);
}

// Next on a failed stage plays the next stage only when the player had unlocked it before;
// otherwise it is greyed on the continue offer and the failure view, and a press goes nowhere.
TEST_F(GameOverPopupTest, NextOnAFailedStageOnlyWhenTheNextIsUnlocked) {
  // Next is open when the stage was just cleared or the saved level is already above it. Failing
  // stage 3 at level 3 keeps it shut; at level 7 it is open.
  struct Case {
    int stage, clearLevel;
    bool cleared, open;
    int stageAfter;
    const char* scene;  // loaded by Next, or none
  } cases[] = {
      {3, 3, false, false, 3, nullptr},
      {3, 7, false, true, 4, Def::SCENE_GAME},
      {3, 4, true, true, 4, Def::SCENE_GAME},
      {600, 600, false, false, 600, nullptr},
      {600, 600, true, true, 601, Def::SCENE_MAIN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "stage " << c.stage << ", level " << c.clearLevel
                                    << (c.cleared ? ", cleared" : ", failed"));
    SetUp();
    gm->stage = c.stage;
    p->clearLevel(c.clearLevel);
    GameOverPopup* pop = c.cleared ? showClear(2, 10) : showFail();
    EXPECT_EQ(pop->_btnNext->isInteractable(), c.open);
    if (!c.cleared) {
      pop->closeContine();
      engine->frame();
      EXPECT_EQ(pop->_btnNext->isInteractable(), c.open) << "the failure view";
    }
    // The tap goes through the screen like a finger and returns the reason when it cannot reach
    // the button, so an empty string means the press landed.
    const std::string why = host::ui::tapElement(*engine, "GameOverPopup/Stage/NextButton");
    EXPECT_EQ(why.empty(), c.open) << why;
    if (!c.open) pop->nextstage();  // however it is reached, a locked Next goes nowhere
    run(1.0f);
    EXPECT_EQ(gm->stage, c.stageAfter);
    // Checks both destinations, so a load of the wrong scene is caught as well as a missing or
    // repeated one.
    for (const char* scene : {Def::SCENE_GAME, Def::SCENE_MAIN})
      EXPECT_EQ(loads[scene], c.scene && std::string(c.scene) == scene ? 1 : 0) << scene;
  }
}

TEST_F(GameOverPopupTest, SceneChangeAlreadyStartedSurvivesTheGaugeFinishing) {
  // The gauge reaches the reward about 2 s after showing and stops the popup's animations;
  // the advertisement wait started just before must still change the scene.
  gm->stage = 15;
  GameOverPopup* pop = showClear(3, 100);
  run(1.6f);
  // Confirms that the gauge is still moving when Next is pressed. If it had already arrived, the
  // test would pass without the two sequences ever overlapping.
  EXPECT_LT(pop->_clearBallImage->anchoredPosition().x, 210);
  pop->nextstage();
  run(1.0f);
  EXPECT_EQ(loads[Def::SCENE_GAME], 1);
}

TEST_F(GameOverPopupTest, RetryAdvertisesOnlyAfterTheReview) {
  for (bool reviewed : {false, true}) {
    SCOPED_TRACE(reviewed);
    SetUp();
    p->isReview(reviewed);
    showFail()->retry();
    engine->frame();
    EXPECT_EQ(loads[Def::SCENE_GAME], reviewed ? 0 : 1);
    EXPECT_EQ(countRequests(static_cast<int>(MESSAGE::SHOW_ADMOB_INTER)), reviewed ? 1 : 0);
    run(0.85f);
    // Either way the scene loads exactly once by now: at once without a review, or after the
    // advertisement wait with one.
    EXPECT_EQ(loads[Def::SCENE_GAME], 1);
  }
}

TEST_F(GameOverPopupTest, FailedStageOffersAContinueThatTimesOutAfterFifteenSeconds) {
  gm->stage = 7;
  p->stageRewardGauge(33);
  p->stageRewardCount(1);
  // The profile holds 33 and 1 while the game manager holds other values, so the later checks show
  // which of the two the failure view takes.
  gm->rewardGauge = 90;  // stale values of an earlier clear
  gm->rewardCount = 0;
  GameOverPopup* pop = showFail();
  EXPECT_TRUE(pop->continueShown());
  EXPECT_FALSE(shown(pop->_stageFail));
  EXPECT_FALSE(shown(pop->_objAnimation));
  EXPECT_FALSE(shown(&pop->_btnReward->gameObject()));
  EXPECT_EQ(pop->_numContinueGold->_prevNum, 200);
  EXPECT_EQ(pop->_numContinueStage->_prevNum, 7);
  run(7.5f);
  // Half of the 15 seconds has gone, so the timer picture is half filled. The next two waits end
  // at 14.9 and 15.1 seconds, either side of the timeout.
  EXPECT_NEAR(pop->_contineTimerGauge->fillAmount(), 0.5f, 0.01f);
  run(7.4f);
  EXPECT_TRUE(pop->continueShown()) << "still offered at 14.9 s";
  run(0.2f);
  EXPECT_FALSE(pop->continueShown());
  EXPECT_TRUE(shown(pop->_stageFail));
  EXPECT_EQ(pop->_numStageFail->_prevNum, 7);
  EXPECT_TRUE(shown(&pop->_btnReward->gameObject()));
  EXPECT_EQ(gm->rewardGauge, 33);
  EXPECT_EQ(gm->rewardCount, 1);
  EXPECT_EQ(pop->_ImageClearGold->sprite()->name, "ui/result/reward_undo");
  run(4);
  EXPECT_NEAR(pop->_clearBallImage->anchoredPosition().x, GameOverPopup::gaugeGoalX(33), 0.5f);
}

TEST_F(GameOverPopupTest, ContinueChargesAndRaisesThePriceOrSendsToTheGoldShop) {
  struct Case {
    // The first continue costs 200. With 250 gold 50 is left, exactly 200 is still enough, and 150
    // buys nothing: gold, price and putts stay as they were and the gold shop opens.
    int gold;
    int goldAfter, priceAfter;
    bool continued;
  } cases[] = {{250, 50, 300, true}, {200, 0, 300, true}, {150, 150, 200, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gold);
    SetUp();
    p->gold(c.gold);
    // Set to the item shop first, so that the switch to the gold shop can be seen.
    gm->_shopType = Def::SHOP_ITEM;
    // Two putts made out of two allowed is the state in which a stage has failed. Continuing
    // raises the allowance to 3 and leaves the count of putts made alone.
    game->_leftPuttingCount = 2;
    game->_puttingCount = 2;
    GameOverPopup* pop = showFail();
    pop->gameContinue();
    EXPECT_EQ(p->gold(), c.goldAfter);
    EXPECT_EQ(pop->_priceContinue, c.priceAfter);
    EXPECT_EQ(game->_leftPuttingCount, c.continued ? 3 : 2);
    if (c.continued) {
      EXPECT_FALSE(pop->gameObject().activeSelf()) << "closed";
      EXPECT_EQ(game->gameState, CGame::GameStateType::READY);
      EXPECT_EQ(pop->runningSequenceCount(), 0) << "countdown stopped";
    } else {
      EXPECT_EQ(gm->_shopType, Def::SHOP_GOLD);
      EXPECT_EQ(top(), Def::POPUP_SHOP);
      const auto& stack = UIManager::Instance()->_popupStack;
      ASSERT_GE(stack.size(), 2u);
      // The shop is on top and the results lie directly under it, so closing the shop brings the
      // player back to the offer.
      EXPECT_EQ(stack[stack.size() - 2].get(), pop) << "the results popup stays beneath";
    }
  }
}

TEST_F(GameOverPopupTest, ContinuePricesClimbByOneHundredUpTo1200) {
  p->gold(100000);
  std::vector<int> paid;
  // The price is kept by the popup from one opening to the next, so the same game has to be used
  // throughout. The thirteen continues cost 10100 in all, well within the gold given above.
  for (int i = 0; i < 13; ++i) {
    GameOverPopup* pop = showFail();
    const int before = p->gold();
    pop->gameContinue();
    paid.push_back(before - p->gold());
  }
  const std::vector<int> want{200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100, 1200, 1200, 1200};
  EXPECT_EQ(paid, want);
}

TEST_F(GameOverPopupTest, BackKeyDeclinesTheContinueThenLeavesThroughAnAdvertisement) {
  gm->stage = 9;
  GameOverPopup* pop = showFail();
  // The first press only answers the offer, as the timeout would: the failure view appears and no
  // full-screen advertisement is requested. The second press is the one that leaves.
  UIManager::Instance()->OnBackKey();
  EXPECT_FALSE(pop->continueShown());
  EXPECT_TRUE(shown(pop->_stageFail));
  EXPECT_EQ(countRequests(static_cast<int>(MESSAGE::HIDE_ADMOB_BANNER)), 1);
  EXPECT_EQ(countRequests(static_cast<int>(MESSAGE::SHOW_ADMOB_INTER)), 0);
  UIManager::Instance()->OnBackKey();
  EXPECT_EQ(countRequests(static_cast<int>(MESSAGE::SHOW_ADMOB_INTER)), 1);
  engine->frame();
  EXPECT_EQ(loads[Def::SCENE_MAIN], 0);
  run(0.85f);
  EXPECT_EQ(loads[Def::SCENE_MAIN], 1);
}

TEST_F(GameOverPopupTest, CloseStageGoesHomeDirectlyBelowSixteenAndThroughAnAdvertisementAfter) {
  for (int stage : {15, 16}) {
    SCOPED_TRACE(stage);
    SetUp();
    gm->stage = stage;
    showClear(1, 5)->closeStage();
    engine->frame();
    // Stage 15 has already loaded the main scene after one frame, while stage 16 is still waiting.
    // After the wait both have loaded it once.
    EXPECT_EQ(loads[Def::SCENE_MAIN], stage < 16 ? 1 : 0);
    run(0.85f);
    EXPECT_EQ(loads[Def::SCENE_MAIN], 1);
    EXPECT_EQ(countRequests(static_cast<int>(MESSAGE::SHOW_ADMOB_INTER)), stage < 16 ? 0 : 1);
  }
}

TEST_F(GameOverPopupTest, RewardedVideoButtonFollowsTheReadyFlagAndIsUsedOnce) {
  gm->isRewardAdReady = true;
  GameOverPopup* pop = showClear(2, 10);
  // The button follows the flag as frames run, so a frame is needed after each change before its
  // state is checked.
  engine->frame();
  EXPECT_TRUE(pop->_btnReward->isInteractable());
  EXPECT_TRUE(shown(&pop->_imgRewardCoinLight->gameObject()));
  pop->_btnReward->press();
  engine->frame();
  EXPECT_EQ(countRequests(static_cast<int>(MESSAGE::SHOW_ADMOB_REWARD)), 1);
  // Pressing uses up the flag, which is what disables the button again. One ready video therefore
  // gives one request.
  EXPECT_FALSE(gm->isRewardAdReady);
  EXPECT_FALSE(pop->_btnReward->isInteractable());
  EXPECT_FALSE(shown(&pop->_imgRewardCoinLight->gameObject())) << "the glow goes with it";
}

// The rewarded-video button sits on the results window, overlapping none of its buttons, so it
// never lies over the game's own buttons beneath the popup (the power-up at the bottom).
TEST_F(GameOverPopupTest, RewardedVideoButtonLiesOnTheWindowClearOfEveryOtherButton) {
  // Edges may touch the window's edges here, while the overlap test below is strict: a button
  // ending at x = 10 and another starting at 10 do not overlap.
  auto inside = [](const host::Rect& a, const host::Rect& w) {
    return a.x >= w.x && a.y >= w.y && a.x + a.width <= w.x + w.width &&
           a.y + a.height <= w.y + w.height;
  };
  auto overlap = [](const host::Rect& a, const host::Rect& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
           b.y < a.y + a.height;
  };
  struct Case {
    const char* face;
    Mode mode;
    bool clear;
  } cases[] = {
      {"clear", Mode::STAGE, true}, {"failed", Mode::STAGE, false}, {"bonus", Mode::BONUS, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.face);
    SetUp();
    gm->gameMode = c.mode;
    GameOverPopup* pop = c.clear ? showClear(2, 10) : showFail();
    ASSERT_NE(pop, nullptr);
    if (!c.clear) pop->closeContine();  // the failed view after the offer
    run(1);
    ASSERT_TRUE(shown(&pop->_btnReward->gameObject()));
    // The clear and failed faces share the stage window; the bonus face has its own. Both
    // rectangles compared below are in screen space, so the nesting of the elements does not
    // matter.
    host::GameObject* window = c.mode == Mode::BONUS ? pop->_bonus : pop->_stage;
    ASSERT_TRUE(shown(window));
    const host::Rect reward = host::ui::rectOf(pop->_btnReward->gameObject()).screenRect();
    EXPECT_TRUE(inside(reward, host::ui::rectOf(*window).screenRect()));
    int others = 0;
    for (host::ui::Button* b : pop->gameObject().getComponentsInChildren<host::ui::Button>()) {
      // Skips the button itself and buttons belonging to hidden views, which may lie in the same
      // place without being in the way.
      if (b == pop->_btnReward || !shown(&b->gameObject())) continue;
      ++others;
      EXPECT_FALSE(overlap(reward, host::ui::rectOf(b->gameObject()).screenRect()))
          << b->gameObject().name();
    }
    // Makes sure the loop compared something; with no visible buttons it would pass without
    // testing anything.
    EXPECT_GE(others, 2);
  }
}

TEST_F(GameOverPopupTest, BonusCloseAndRetryAdvertiseAfterTheReviewOrFiveBonusGames) {
  // An advertisement is due after a review or once more than five bonus games were played: 5 is
  // still without, 6 has one, and a review is enough even at 0.
  struct Case {
    bool review;
    int played;
    bool ad;
  } cases[] = {{false, 5, false}, {false, 6, true}, {true, 0, true}};
  for (const auto& c : cases) {
    for (bool retry : {false, true}) {
      SCOPED_TRACE(std::to_string(c.played) + (c.review ? " reviewed" : "") +
                   (retry ? " retry" : " close"));
      SetUp();
      gm->gameMode = Mode::BONUS;
      p->isReview(c.review);
      p->bonusPlayCount(c.played);
      GameOverPopup* pop = show();
      const char* scene = retry ? Def::SCENE_GAME : Def::SCENE_MAIN;
      if (retry)
        pop->bonusRetry();
      else
        pop->closeBonus();
      // Both ways out leave the mode as bonus, so a retry starts another bonus game.
      EXPECT_EQ(gm->gameMode, Mode::BONUS);
      engine->frame();
      EXPECT_EQ(loads[scene], c.ad ? 0 : 1);
      run(0.85f);
      EXPECT_EQ(loads[scene], 1);
      EXPECT_EQ(countRequests(static_cast<int>(MESSAGE::SHOW_ADMOB_INTER)), c.ad ? 1 : 0);
    }
  }
}

TEST_F(GameOverPopupTest, MatchFaceShowsBothResultsAndFollowsTheConnection) {
  gm->gameMode = Mode::MULTI;
  gm->myName = "Me";
  gm->enemyName = "Rival";
  gm->enemyFlagIndex = 100000;  // no such flag
  gm->isMultiConnected = true;
  game->_multiPuttingCount = 3;
  game->_multiEnemyPuttingCount = 5;
  game->_multiWiner = 1;
  game->_multiEnemyWiner = 0;
  GameOverPopup* pop = show();
  EXPECT_TRUE(shown(pop->_multi));
  EXPECT_FALSE(shown(pop->_stage));
  EXPECT_FALSE(shown(&pop->_btnReward->gameObject()));
  EXPECT_EQ(pop->_textMultiMyName->text(), "Me");
  EXPECT_EQ(pop->_textMultiEnemyName->text(), "Rival");
  EXPECT_EQ(pop->_numMultiMyPuttingCount->_prevNum, 3);
  EXPECT_EQ(pop->_numMultiEnemyPuttingCount->_prevNum, 5);
  EXPECT_EQ(pop->_multiWin->sprite(), pop->_sprWin[0]);
  EXPECT_EQ(pop->_multiEnemyWin->sprite(), pop->_sprWin[1]);
  // Each badge says in words what its picture shows.
  EXPECT_EQ(pop->_multiWinWord->text(), XmlLocalization::GetValue(GameOverPopup::kTextWon));
  EXPECT_EQ(pop->_multiEnemyWinWord->text(), XmlLocalization::GetValue(GameOverPopup::kTextLost));
  EXPECT_NE(pop->_multiWinWord->text(), pop->_multiEnemyWinWord->text());
  EXPECT_TRUE(shown(pop->_multiReward));
  // An unknown flag shows the neutral one.
  ASSERT_NE(gm->getContrySprite("none"), nullptr);
  EXPECT_EQ(pop->_multiEnemyFlag->sprite(), gm->getContrySprite("none"));
  EXPECT_TRUE(pop->_btnRematch->isInteractable());
  gm->isMultiConnected = false;
  engine->frame();
  EXPECT_FALSE(pop->_btnRematch->isInteractable()) << "checked every frame";
  int rematches = 0;
  // The hook is static and the lambda refers to a local variable, so it has to be emptied again
  // before the test ends; a later call would touch a counter that no longer exists.
  GameOverPopup::sendRematch = [&] { ++rematches; };
  pop->multiRetry();
  GameOverPopup::sendRematch = {};
  EXPECT_TRUE(gm->iWantRematch);
  EXPECT_EQ(rematches, 1);
  pop->multiClose();
  engine->frame();
  EXPECT_EQ(loads[Def::SCENE_MAIN], 1) << "no advertisement for an early player";
}

// ---- Whole games through the real game scene ---------------------------------------------------

std::vector<std::uint8_t> lane(int cells) {
  std::vector<coursefile::PieceRecord> pieces;
  for (int i = 0; i < cells; ++i) {
    coursefile::PieceRecord t;
    t.kind = BlockType::Tile;
    // Tiles are 3 units apart, so four cells put tiles at z = 0, 3, 6 and 9 and the hole at 12.
    t.position = Vec3(0, 0, 3.0f * i);
    pieces.push_back(t);
  }
  coursefile::PieceRecord hole;
  hole.kind = BlockType::Hole;
  hole.position = Vec3(0, 0, 3.0f * cells);
  pieces.push_back(hole);
  return coursefile::writeContainer(
      coursefile::formatCourseText("BASIC", Vec3(0, 0.5f, 0), pieces));
}

class ResultsFlowTest : public BootedTest {
 protected:
  void SetUp() override { boot_(); }
  SimResult play(int stage, std::vector<SimPutt> putts, int cells = 4) {
    SimOptions o;
    o.course = stage;
    // The course is handed over as bytes, so the stage number can be chosen for its rules while
    // the layout stays a simple lane.
    o.courseBytes = lane(cells);
    o.putts = std::move(putts);
    return runSim(*engine, o);
  }
  GameOverPopup* popup() {
    auto* pop = dynamic_cast<GameOverPopup*>(UIManager::Instance()->find(Def::POPUP_GAMEOVER));
    // The popup object can still be found after it closes, so only an active one counts as open.
    // Tests rely on the null result to see that it has gone.
    return pop && pop->gameObject().activeInHierarchy() ? pop : nullptr;
  }
  void tap(const std::string& path) {
    // A failed ASSERT leaves just this helper, not the calling test. The frames afterwards give
    // the press time to take effect, including a scene load.
    ASSERT_EQ(host::ui::tapElement(*engine, path), "");
    engine->runFrames(3);
  }
  // One more putt the way a player makes it, along the lane.
  void puttStraight(float power) {
    CGame* g = CGame::Instance();
    // Waits, for at most ten seconds, until the controller has been ready for more than 0.3 s, so
    // that the press is not made too early.
    for (int i = 0;
         i < 600 && !(g->gameState == CGame::GameStateType::READY && g->fModeTime > 0.3f); ++i)
      engine->frame();
    Vec2 down, drag;
    ASSERT_TRUE(aimFinger(Vec3(0, 0, 1), {0, power}, down, drag));
    using T = host::InputEvent::Type;
    // Positions are fractions of the screen and are scaled to pixels here. Touch and mouse events
    // are sent together, and each step gets its own frame so that the drag is seen as a movement.
    auto push = [&](T touch, T mouse, Vec2 n) {
      const Vec2 px(n.x * engine->screen().width(), n.y * engine->screen().height());
      engine->input().push({touch, 0, px, host::Key::Escape});
      engine->input().push({mouse, 0, px, host::Key::Escape});
      engine->frame();
    };
    push(T::TouchDown, T::MouseDown, down);
    // Drag; correct the length until the HUD shows the wanted strength.
    UIIngame* hud = g->ingameUI();
    Vec2 at = drag;
    for (int k = 0; k < 4; ++k) {
      push(T::TouchMove, T::MouseMove, at);
      if (!hud || hud->_guidePower == static_cast<int>(power)) break;
      const int got = std::max(hud->_guidePower, 1);
      // Scales the drag about its starting point, taking its length as proportional to strength
      // plus 20.5. If 12 is wanted and the HUD shows 10, the drag grows by 32.5 / 30.5, about 7
      // percent. The loop allows four such moves.
      at = down + (at - down) * ((power + 20.5f) / (got + 20.5f));
    }
    push(T::TouchUp, T::MouseUp, at);
  }
};

TEST_F(ResultsFlowTest, ClearAStageThenGoToTheNextThroughTheResultsPopup) {
  // Three entries cover stage 2 and also stage 3, which the Next button starts. A strength of 58
  // holes out on the four-tile lane in one putt.
  XmlScore::Instance()->_arrScore.assign(3, PuttingScore(4, 3, 2));
  SimResult r = play(2, {{0, 58}});
  ASSERT_EQ(r.error, "");
  ASSERT_TRUE(r.holed);
  engine->runFrames(10);
  GameOverPopup* pop = popup();
  ASSERT_NE(pop, nullptr);
  EXPECT_TRUE(pop->_stageClear->activeInHierarchy());
  EXPECT_EQ(pop->_numStageClear->_prevNum, 2);
  const int loadsBefore = engine->scenes().loadCount();
  tap("GameOverPopup/Stage/NextButton");
  EXPECT_EQ(GameManager::Instance()->stage, 3);
  EXPECT_EQ(engine->scenes().loadCount(), loadsBefore + 1) << "no advertisement below 15";
  EXPECT_EQ(engine->scenes().activeSceneName(), Def::SCENE_GAME);
  EXPECT_EQ(countRequests(static_cast<int>(MESSAGE::SHOW_ADMOB_INTER)), 0);
  // The popup belongs to the scene that was left, so nothing may still be counted as open in the
  // new one.
  EXPECT_FALSE(UIManager::Instance()->isAlreadyPopup());
}

TEST_F(ResultsFlowTest, FailAStageContinueForGoldThenDecline) {
  // A limit of two putts, a lane of ten tiles with the hole at z = 30 and two putts of strength 8
  // make the stage fail for certain. The 450 gold covers the first continue at 200 and leaves 250.
  XmlScore::Instance()->_arrScore.assign(5, PuttingScore(2, 1, 1));
  PlayerInfo::Instance()->gold(450);
  SimResult r = play(5, {{0, 8}, {0, 8}}, 10);
  ASSERT_EQ(r.error, "");
  ASSERT_EQ(r.state, "GAMEOVER");
  GameOverPopup* pop = popup();
  ASSERT_NE(pop, nullptr);
  ASSERT_TRUE(pop->continueShown());
  tap("GameOverPopup/Stage/Continue/ContinueButton");
  CGame* g = CGame::Instance();
  EXPECT_EQ(PlayerInfo::Instance()->gold(), 250);
  EXPECT_EQ(g->_leftPuttingCount, 3);
  EXPECT_EQ(popup(), nullptr) << "closed for the extra putt";
  EXPECT_EQ(g->gameState, CGame::GameStateType::READY);

  puttStraight(12);
  ASSERT_EQ(g->_puttingCount, 3);
  // A putt takes several seconds to come to rest; the results follow a second later.
  for (int i = 0; i < 60 * 30 && !popup(); ++i) engine->frame();
  pop = popup();
  ASSERT_NE(pop, nullptr) << "the results open again after the last putt; state "
                          << CGame::stateName(g->gameState);
  ASSERT_TRUE(pop->continueShown());
  EXPECT_EQ(pop->_numContinueGold->_prevNum, 300) << "the second continue costs more";
  // The state reported to automation has to agree with what the popup shows, so the view name and
  // the price are checked there too.
  const auto dump = engine->automation().dump()["results"];
  EXPECT_EQ(dump["view"], "continue");
  EXPECT_EQ(dump["_priceContinue"], 300);
  tap("GameOverPopup/Stage/Continue/NoThanksButton");
  EXPECT_FALSE(pop->continueShown());
  EXPECT_TRUE(pop->_stageFail->activeInHierarchy());
  EXPECT_EQ(PlayerInfo::Instance()->gold(), 250);
  EXPECT_EQ(engine->scenes().activeSceneName(), Def::SCENE_GAME)
      << "declining stays on the results";
}

// A stage failed at the player's frontier cannot be skipped: Next is refused, Retry plays the
// same stage again, and the level stays where it was.
TEST_F(ResultsFlowTest, AFailedStageCannotBeSkippedWithNext) {
  XmlScore::Instance()->_arrScore.assign(5, PuttingScore(2, 1, 1));
  // The level equals the stage being played, so the next stage is not open yet. A higher level
  // would allow Next even after failing.
  PlayerInfo::Instance()->clearLevel(3);
  SimResult r = play(3, {{0, 8}, {0, 8}}, 10);
  ASSERT_EQ(r.error, "");
  ASSERT_EQ(r.state, "GAMEOVER");
  ASSERT_NE(popup(), nullptr);
  tap("GameOverPopup/Stage/Continue/NoThanksButton");
  // A reason is expected here, since the button is visible but disabled. The second of frames that
  // follows shows that nothing was started late.
  EXPECT_NE(host::ui::tapElement(*engine, "GameOverPopup/Stage/NextButton"), "");
  EXPECT_EQ(engine->automation().dump()["results"]["nextStageOpen"], false);
  engine->runFrames(60);
  EXPECT_EQ(GameManager::Instance()->stage, 3);
  EXPECT_NE(popup(), nullptr) << "still on the results";
  const int loads = engine->scenes().loadCount();
  tap("GameOverPopup/Stage/RetryButton");
  EXPECT_EQ(engine->scenes().loadCount(), loads + 1);
  EXPECT_EQ(GameManager::Instance()->stage, 3);
  EXPECT_EQ(PlayerInfo::Instance()->clearLevel(), 3);
}

TEST_F(ResultsFlowTest, PauseAndRetryThreeTimes) {
  XmlScore::Instance()->_arrScore.assign(12, PuttingScore(4, 3, 2));
  SimResult r = play(12, {{0, 8}});
  ASSERT_EQ(r.error, "");
  // Starts the count from a known value, so that the third retry is the one that brings the
  // advertisement.
  GameManager::Instance()->_adCounting = 0;
  for (int i = 1; i <= 3; ++i) {
    SCOPED_TRACE(i);
    engine->runFrames(5);
    // The back key during play opens the pause popup, which freezes the game.
    engine->input().push({host::InputEvent::Type::KeyDown, 0, Vec2(0), host::Key::Escape});
    engine->runFrames(2);
    // The release is sent as well, so that the key counts as newly pressed in the next round.
    engine->input().push({host::InputEvent::Type::KeyUp, 0, Vec2(0), host::Key::Escape});
    engine->frame();
    UIScreen* top = UIManager::Instance()->topPopup();
    ASSERT_NE(top, nullptr);
    ASSERT_EQ(top->gameObject().name(), Def::POPUP_PAUSE);
    EXPECT_EQ(host::Time::timeScale(), 0);
    const int loads = engine->scenes().loadCount();
    ASSERT_EQ(host::ui::tapElement(*engine, "PausePopup/Window/RetryButton"), "");
    engine->runFrames(3);
    // Retry has to undo the freeze made by the pause popup. The time scale is global and would
    // otherwise leave the restarted stage standing still.
    EXPECT_EQ(host::Time::timeScale(), 1);
    if (i < 3) {
      EXPECT_EQ(engine->scenes().loadCount(), loads + 1) << "at once";
    } else {
      EXPECT_EQ(engine->scenes().loadCount(), loads) << "the advertisement first";
      EXPECT_EQ(countRequests(static_cast<int>(MESSAGE::SHOW_ADMOB_INTER)), 1);
      // With the three frames above, this is a little under 0.9 s, long enough for the
      // advertisement wait to end and the scene to load. The counter is back at 0 afterwards.
      engine->runFrames(50);
      EXPECT_EQ(engine->scenes().loadCount(), loads + 1);
      EXPECT_EQ(GameManager::Instance()->_adCounting, 0);
    }
    EXPECT_EQ(engine->scenes().activeSceneName(), Def::SCENE_GAME);
  }
}

}  // namespace
