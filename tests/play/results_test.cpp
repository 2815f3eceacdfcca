// Stage grading, the reward gauge and its cycle, bonus gold, and the item rules that need no
// course: what a clear or a bonus putt pays, and what items cost.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "app/boot.h"
#include "booted_game.h"
#include "bridge/adapter.h"
#include "core/def.h"
#include "core/game_manager.h"
#include "course/map_tools.h"
#include "course/xml_score.h"
#include "host/engine.h"
#include "play/cgame.h"
#include "profile/player_info.h"
#include "ui/ui_manager.h"
#include "ui/ui_screen.h"

namespace {

using namespace skyputt;
namespace fs = std::filesystem;
using Mode = GameManager::GameModeType;

// A booted game with a fresh profile and a controller that has not started (no course, no
// ball): only the scoring and item operations are exercised.
class ResultsTest : public fixtures::BootedGameTest {
 protected:
  // The game must be booted before Instance() is called, because the tests use the singletons of
  // that boot. The controller is then given its map by hand, as its holder is never activated
  // here.
  void SetUp() override {
    bootGame("skyputt-results");
    p = PlayerInfo::Instance();
    gm = GameManager::Instance();
    auto* holder = host::GameObject::create("Holder");
    holder->setActive(false);  // keeps the controller from starting a game
    map = holder->addComponent<MapTools>();
    game = holder->addComponent<CGame>();
    game->_mapTools = map;
    // The reward cycle for these tests. An entry equal to an item code gives one of that item, and
    // another number is an amount of gold, so position 0 pays 100 gold and position 1 one undo.
    XmlScore::Instance()->_arrReward = {100, Def::ITEM_UNDO, Def::ITEM_BALL_SIZE_DOWN, 50};
  }
  // Clears `stage` with `putts` under putt scores (limit, two-star, three-star).
  void clear(int stage, int putts, std::array<int, 3> score = {4, 3, 2}) {
    // Everything stageGameOver reads is set first. Stages count from 1 but grades are stored from
    // index 0, so clearing stage 7 changes clearGrade(6).
    gm->gameMode = Mode::STAGE;
    gm->stage = stage;
    map->_score = score;
    game->_puttingCount = putts;
    game->stageClear = true;
    game->stageGameOver();
  }
  PlayerInfo* p = nullptr;
  GameManager* gm = nullptr;
  MapTools* map = nullptr;
  CGame* game = nullptr;
};

// With the scores {4, 3, 2}, up to 2 putts give three stars and 3 putts give two. A clear never
// drops below one star here, even with 9 putts against a limit of 4.
TEST_F(ResultsTest, StarsComeFromThePuttScores) {
  struct Case {
    int putts, stars;
  } cases[] = {{1, 3}, {2, 3}, {3, 2}, {4, 1}, {9, 1}};
  // The cases share one profile. Stage 1 already has three stars after the first pass, yet later
  // passes expect fewer, so getClearScore rates the current putts and not the stored best.
  for (const auto& c : cases) {
    clear(1, c.putts);
    EXPECT_EQ(game->getClearScore(), c.stars) << c.putts << " putts";
  }
}

TEST_F(ResultsTest, FirstClearOfStageOneByANewPlayer) {
  ASSERT_EQ(p->clearLevel(), 1);
  clear(1, 2);
  EXPECT_EQ(p->clearLevel(), 2);
  EXPECT_EQ(p->clearGrade(0), 3);
  // The profile and the manager both hold 19 after this fill, because the gauge has not reached
  // 100. They differ once it does.
  EXPECT_EQ(p->stageRewardGauge(), 19);
  EXPECT_EQ(gm->rewardCount, 0);
  EXPECT_EQ(gm->rewardGauge, 19);
  // Saved: a new profile reads the same record back.
  EXPECT_NE(engine->store().getString("gamestate").find("\"clearLevel\":2"), std::string::npos);
}

// The gauge figures fit 3 for a clear, 4 more for newly reaching two stars and 12 more for newly
// reaching three. Going from two to three stars gives 3 + 12 = 15, from none to three 3 + 4 + 12 =
// 19, and a clear without improvement just 3. A worse result leaves the stored grade alone.
TEST_F(ResultsTest, GaugeGrowsByGradeImprovement) {
  struct Case {
    int stored;  // grade before (0: never cleared)
    int putts;   // 2: three stars, 3: two stars, 4: one star
    int gauge;   // gauge added
    int grade;   // grade after
  } cases[] = {
      {0, 4, 3, 1}, {0, 3, 7, 2}, {0, 2, 19, 3}, {1, 2, 19, 3}, {2, 2, 15, 3},
      {1, 3, 7, 2}, {3, 4, 3, 3}, {2, 3, 3, 2},  {3, 2, 3, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "grade " << c.stored << ", " << c.putts << " putts");
    // Level 50 is far beyond stage 7, so this is a replay and must not move the clear level.
    // Level, grade and gauge are set again for each case because the profile carries over.
    p->clearLevel(50);
    p->setClearGrade(6, c.stored);
    p->stageRewardGauge(0);
    clear(7, c.putts);
    EXPECT_EQ(p->stageRewardGauge(), c.gauge);
    EXPECT_EQ(p->clearGrade(6), c.grade);
    EXPECT_EQ(p->clearLevel(), 50);
  }
}

// Unlike a replay of stage 7, a one-star clear here replaces the stored three stars and adds 4 to
// the gauge instead of 3. The clear level stays at 600.
TEST_F(ResultsTest, LastStageTakesTheNewGradeEvenWhenWorse) {
  p->clearLevel(600);
  p->setClearGrade(599, 3);
  clear(600, 4);
  EXPECT_EQ(p->clearGrade(599), 1);
  EXPECT_EQ(p->stageRewardGauge(), 4);
  EXPECT_EQ(p->clearLevel(), 600);
}

// Positions run from 0 to 17 and then return to 0. The position advances on each fill, even where
// the list has no entry and nothing is paid.
TEST_F(ResultsTest, FullGaugePaysTheNextRewardOfTheCycle) {
  struct Case {
    int count;  // position in the cycle before the fill
    int gold, undo, sizeDown;
    int nextCount;
  } cases[] = {
      {0, 100, 0, 0, 1}, {1, 0, 1, 0, 2}, {2, 0, 0, 1, 3},
      {3, 50, 0, 0, 4},  {4, 0, 0, 0, 5},  // past the end of the list: nothing
      {17, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "count " << c.count);
    p->clearLevel(50);
    p->setClearGrade(6, 0);
    // 95 plus 7 is 102, which passes the full mark of 100. The surplus 2 is dropped, not carried
    // into the next round.
    p->stageRewardGauge(95);
    p->stageRewardCount(c.count);
    // Payments from earlier cases stay in the profile, so the checks compare differences with
    // these starting amounts.
    const int gold = p->gold(), undo = p->itemUndo(), size = p->itemBallSizeDown();
    clear(7, 3);  // first clear with two stars: +7
    EXPECT_EQ(p->stageRewardGauge(), 0);
    // The manager keeps the full gauge and the position before the fill, while the profile already
    // holds the emptied gauge and the next position.
    EXPECT_EQ(gm->rewardGauge, 100);
    EXPECT_EQ(gm->rewardCount, c.count);
    EXPECT_EQ(p->stageRewardCount(), c.nextCount);
    EXPECT_EQ(p->gold() - gold, c.gold);
    EXPECT_EQ(p->itemUndo() - undo, c.undo);
    EXPECT_EQ(p->itemBallSizeDown() - size, c.sizeDown);
  }
}

TEST_F(ResultsTest, NothingIsPaidOrSavedWithoutAClear) {
  gm->gameMode = Mode::STAGE;
  gm->stage = 3;
  // Scoring needs both a clear and stage mode. This half fails the first condition, and the half
  // below fails the second.
  game->stageClear = false;
  game->stageGameOver();
  EXPECT_EQ(p->clearLevel(), 1);
  EXPECT_EQ(engine->store().getString("gamestate"), "");
  gm->gameMode = Mode::BONUS;
  game->stageClear = true;
  game->stageGameOver();  // stage scoring is for stage mode only
  EXPECT_EQ(p->clearLevel(), 1);
}

// Valid scores are 0 to 5, and those outside that range pay nothing. ringGold is called without a
// game object, so no booted fixture is needed.
TEST(RingGoldTest, GoldByRingScore) {
  const int want[] = {0, 1, 3, 7, 12, 20};
  for (int s = 0; s <= 5; ++s) EXPECT_EQ(CGame::ringGold(s), want[s]) << s;
  EXPECT_EQ(CGame::ringGold(-1), 0);
  EXPECT_EQ(CGame::ringGold(6), 0);
}

TEST_F(ResultsTest, BonusGameCountsAndSaves) {
  gm->gameMode = Mode::BONUS;
  game->bonusGameOver();
  EXPECT_EQ(p->bonusPlayCount(), 1);
  EXPECT_NE(engine->store().getString("gamestate"), "");
  // Outside bonus mode the same call must leave the count at 1.
  gm->gameMode = Mode::STAGE;
  game->bonusGameOver();
  EXPECT_EQ(p->bonusPlayCount(), 1);
}

TEST_F(ResultsTest, ItemsWithoutStockOpenTheShopItemTab) {
  // The popup's template has to be registered before powerUp runs out of stock, since that call
  // opens the shop.
  UIManager::registerTemplate<UIScreen>(engine->resources(), Def::POPUP_SHOP, true);
  game->gameState = CGame::GameStateType::READY;  // the ball waits for a putt
  p->itempPowerUp(1);
  game->powerUp();
  game->powerUp();  // already armed: costs nothing
  EXPECT_TRUE(game->_isPowerUp);
  EXPECT_EQ(p->itempPowerUp(), 0);
  // Disarmed by hand. Otherwise the next call would stop at the already armed case and never reach
  // the stock check.
  game->_isPowerUp = false;
  // Starting from 0 makes the switch to tab 1 visible.
  gm->_shopType = 0;
  game->powerUp();  // no stock left
  EXPECT_FALSE(game->_isPowerUp);
  EXPECT_EQ(gm->_shopType, 1);
  engine->frame();
  ASSERT_NE(UIManager::Instance()->topPopup(), nullptr);
  EXPECT_EQ(UIManager::Instance()->topPopup()->gameObject().name(), Def::POPUP_SHOP);

  // Undo with nothing to undo does nothing and costs nothing.
  const int undo = p->itemUndo();
  game->undo();
  EXPECT_EQ(p->itemUndo(), undo);
}

TEST_F(ResultsTest, UndoGivesBackArmedItemsAndCostsOneUndo) {
  struct Case {
    bool powerUp, sizeDown;
  } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.powerUp << c.sizeDown);
    game->gameState = CGame::GameStateType::READY;  // the ball at rest after two putts
    // Two undos in stock show the cost of one without opening the shop. The other items start at
    // zero, so a stock of 1 afterwards can only be the armed item handed back.
    p->itemUndo(2);
    p->itempPowerUp(0);
    p->itemBallSizeDown(0);
    // One saved position for each of the two putts. Undo removes one position and lowers the putt
    // count with it, leaving 1 and 1.
    game->_undoStack = {host::Vec3(0, 0, 1), host::Vec3(0, 0, 2)};
    game->_puttingCount = 2;
    game->_isPowerUp = c.powerUp;
    game->_isSizeDown = c.sizeDown;
    game->undo();
    EXPECT_EQ(p->itemUndo(), 1);
    EXPECT_EQ(p->itempPowerUp(), c.powerUp ? 1 : 0);
    EXPECT_EQ(p->itemBallSizeDown(), c.sizeDown ? 1 : 0);
    EXPECT_FALSE(game->_isPowerUp || game->_isSizeDown);
    EXPECT_EQ(game->_puttingCount, 1);
    EXPECT_EQ(game->_undoStack.size(), 1u);
    EXPECT_EQ(game->gameState, CGame::GameStateType::READY);
  }
  // Out of undo items: the shop's item tab opens and nothing is undone.
  UIManager::registerTemplate<UIScreen>(engine->resources(), Def::POPUP_SHOP, true);
  // One position is still on the stack from the last case. That matters, because with an empty
  // stack undo does nothing and would not show the shop.
  p->itemUndo(0);
  gm->_shopType = 0;
  game->undo();
  EXPECT_EQ(game->_undoStack.size(), 1u);
  EXPECT_EQ(gm->_shopType, 1);
}

TEST_F(ResultsTest, ContinueAddsAPuttAndReadiesTheBall) {
  // All 3 putts are used up, and continuing raises the allowance to 4, which leaves one more.
  game->_leftPuttingCount = 3;
  game->_puttingCount = 3;
  game->gameContinue();
  EXPECT_EQ(game->_leftPuttingCount, 4);
  EXPECT_EQ(game->gameState, CGame::GameStateType::READY);
}

TEST_F(ResultsTest, NextStageStopsAfterTheLast) {
  gm->stage = 600;
  game->nextStage();
  // The stage number can stand one past 600, so code that reads it after the last stage must cope
  // with 601.
  EXPECT_EQ(gm->stage, 601);
}

}  // namespace

namespace {

TEST(MatchResultTest, ResultTableOfARace) {
  using skyputt::CGame;
  // Each pair holds my result first and the opponent's second: 1 for a win, -1 for a loss.
  const std::pair<int, int> W{1, -1}, L{-1, 1}, none{0, 0};
  struct Case {
    bool timeOver, mine, theirs;
    int p, q;
    bool first;
    float myTime, theirTime;
    std::pair<int, int> want;
  } cases[] = {
      {true, false, false, 3, 3, false, 0, 0, {-1, -1}},
      {true, false, true, 2, 5, false, 0, 30, L},
      {true, true, false, 9, 2, true, 40, 0, W},  // only I holed out: more putts still win
      {true, true, true, 2, 3, false, 50, 40, W},
      {true, true, true, 4, 3, true, 40, 50, L},
      {true, true, true, 3, 3, true, 40, 50, W},
      {true, true, true, 3, 3, false, 50, 40, L},
      {false, true, false, 5, 1, true, 20, 0, W},
      {false, false, true, 1, 5, false, 0, 20, L},
      {false, true, true, 3, 3, true, 21.37f, 24.02f, W},
      {false, true, true, 3, 3, false, 24.02f, 21.37f, L},
      {false, true, true, 3, 3, true, 21.37f, 21.37f, {1, 1}},
      {false, true, true, 2, 4, false, 30, 20, W},
      {false, false, false, 2, 2, false, 0, 0, none},
  };
  // A lone finisher wins whatever the putts. If both finished, fewer putts win before time counts:
  // 2 against 4 wins even at 30 seconds against 20. Equal putts go to the earlier finisher, and
  // equal times as well give both sides 1. When time runs out with nobody finished, both lose;
  // before that, the result is still undecided.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.timeOver << c.mine << c.theirs << " " << c.p << ":" << c.q
                                    << " " << c.myTime << "/" << c.theirTime);
    EXPECT_EQ(CGame::matchResult(c.timeOver, c.mine, c.theirs, c.p, c.q, c.first, c.myTime,
                                 c.theirTime, none),
              c.want);
  }
}

}  // namespace

namespace {

TEST_F(ResultsTest, RaceScoringCountsWinsLossesAndAGiveUpWin) {
  gm->gameMode = Mode::MULTI;
  struct Case {
    bool giveUp;
    bool mine, theirs;
    int wins, losses, gold;
  } cases[] = {
      {false, true, false, 1, 0, 50}, {false, false, true, 0, 1, 0}, {true, false, true, 1, 0, 50}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.giveUp << c.mine << c.theirs);
    p->winCount(0);
    p->loseCount(0);
    p->multiPlayCount(0);
    const int gold = p->gold();
    // Giving up outranks the goal flags: the third case has the same flags as the second, which is
    // a loss, but counts as a win and pays 50 gold.
    gm->enemyGiveUp = c.giveUp;
    game->_myClearGoal = c.mine;
    game->_enemyClearGoal = c.theirs;
    game->_multiTimeOver = false;
    game->_puttingCount = 3;
    game->multiGameOver();
    EXPECT_EQ(p->winCount(), c.wins);
    EXPECT_EQ(p->loseCount(), c.losses);
    EXPECT_EQ(p->multiPlayCount(), 1);
    EXPECT_EQ(p->gold() - gold, c.gold);
    EXPECT_EQ(game->_multiPuttingCount, 3);
  }
}

// The first number of a record selects the event. The flags it should change are put in the
// opposite state first where needed, so that the event itself is seen to change them.
TEST_F(ResultsTest, MatchEventsFromTheOpponent) {
  gm->gameMode = Mode::MULTI;
  // Events without an opponent ball on the field: a rematch ask, the opponent leaving, and
  // records too short or unknown, which change nothing.
  game->multiReceiveDataPaser({5});
  EXPECT_TRUE(gm->enemyWantRematch);
  gm->isMultiConnected = true;
  game->multiReceiveDataPaser({20});
  EXPECT_FALSE(gm->isMultiConnected);
  EXPECT_TRUE(gm->enemyGiveUp);
  game->multiReceiveDataPaser({});
  game->multiReceiveDataPaser({3, 1, 2});  // a shot event cut short
  game->multiReceiveDataPaser({99});
  // The cut-off shot must not count as a putt for the opponent.
  EXPECT_EQ(game->_multiEnemyPuttingCount, 0);
  // The opponent's finishing time is taken from the race clock and rounded to hundredths, so
  // 21.375 becomes 21.38.
  game->_multiOverTime = 21.375f;
  game->multiReceiveDataPaser({6});
  EXPECT_TRUE(game->_enemyClearGoal);
  EXPECT_FLOAT_EQ(game->_enemyClearTime, 21.38f);
}

TEST_F(ResultsTest, MatchMessagesGoOutOnlyInARaceAgainstAPerson) {
  Adapter* bridge = Adapter::Instance();
  // Lists the codes of all requests since the last clearRequests, in order, so later checks
  // include earlier sends.
  auto sent = [&] {
    std::vector<int> codes;
    for (const auto& r : bridge->requests()) codes.push_back(r.code);
    return codes;
  };
  gm->gameMode = Mode::MULTI;
  gm->isComputer = true;
  bridge->clearRequests();
  game->sendShootData(host::Vec3(1, 2, 3), host::Vec3(4, 5, 6));
  game->sendGameClear();
  EXPECT_TRUE(sent().empty());
  game->sendLeftRoom();  // leaving always tells the room
  EXPECT_EQ(sent(), (std::vector<int>{3, 51}));
  gm->isComputer = false;
  bridge->clearRequests();
  game->sendShootData(host::Vec3(1, 2, 3), host::Vec3(4, 5, 6));
  ASSERT_EQ(sent(), (std::vector<int>{3}));
  // This refers into the bridge's request log, so its bytes are checked before sendRematch adds to
  // that log.
  const auto& shot = bridge->requests().back().bytes;
  ASSERT_EQ(shot.size(), 26u);
  EXPECT_EQ(shot[0], 3);
  EXPECT_EQ(shot[1], 3);
  game->sendRematch();
  EXPECT_TRUE(gm->iWantRematch);
  // The first 3 is the shot from above; the rematch adds 3 and 5.
  EXPECT_EQ(sent(), (std::vector<int>{3, 3, 5}));
}

}  // namespace
