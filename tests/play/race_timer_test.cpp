// The race clock's timer sounds on a real game scene: one at each of the last five seconds
// (56, 57, 58, 59 and 60), one per frame with the highest mark first when the clock jumps, and
// none when the race ends before the clock runs down.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "app/boot.h"
#include "booted_game.h"
#include "core/def.h"
#include "fixture_courses.h"
#include "host/engine.h"
#include "play/cgame.h"
#include "play/game_scene.h"
#include "ui/ui_manager.h"
#include "ui/ui_screen.h"

namespace {

using namespace skyputt;
namespace fs = std::filesystem;
using S = CGame::GameStateType;

class RaceTimerTest : public fixtures::BootedGameTest {
 protected:
  void SetUp() override {
    bootGame("skyputt-timer");
    for (const char* name :
         {Def::POPUP_PAUSE, Def::POPUP_REVIEW, Def::POPUP_SHOP, Def::POPUP_ALERT})
      if (!engine->resources().hasTemplate(UIManager::templatePath(name, true)))
        UIManager::registerTemplate<UIScreen>(engine->resources(), name, true);
    // A race against the computer on a lane; without a shot file the computer never putts,
    // so only the clock can end the race.
    engine->resources().addMemory("NMap/4", fixtures::lane(3));
    ASSERT_EQ(startGame(*engine, "multi", 4), "");
    engine->frame();
    game = CGame::Instance();
    ASSERT_NE(game, nullptr);
    ASSERT_TRUE(game->isTimerStart);
    engine->nullAudio().clear();
  }
  // Runs one frame; returns how many timer sounds it played.
  int frame() {
    engine->frame();
    int n = 0;
    const auto& played = engine->nullAudio().played();
    for (; seen < played.size(); ++seen)
      if (played[seen].kind == "oneshot" && played[seen].clip == game->_clipTimer) ++n;
    return n;
  }
  // Runs frames until the clock reads `t` (or the race is over), collecting the clock reading
  // of every frame that played a timer sound.
  void runUntil(float t) {
    for (int i = 0; i < 60 * 80 && game->_multiOverTime < t && !game->resultsShown; ++i) {
      const int n = frame();
      ASSERT_LE(n, 1) << "two timer sounds in one frame at " << game->_multiOverTime;
      if (n) sounds.push_back(game->_multiOverTime);
    }
  }
  CGame* game = nullptr;
  size_t seen = 0;
  std::vector<float> sounds;  // clock readings at each timer sound
};

TEST_F(RaceTimerTest, FiveSoundsAtTheLastFiveSecondsThenTheClockEndsTheRace) {
  runUntil(1000);
  ASSERT_EQ(sounds.size(), 5u);
  const float marks[] = {56, 57, 58, 59, 60};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    // In the frame the clock passes the mark.
    EXPECT_GE(sounds[i] + 1e-4f, marks[i]);
    EXPECT_LT(sounds[i], marks[i] + 1.5f / 60);
  }
  EXPECT_TRUE(game->_multiTimeOver);
  EXPECT_EQ(game->gameState, S::MULTI_GAMEOVER);
  for (int i = 0; i < 120; ++i) EXPECT_EQ(frame(), 0) << "a timer sound after the race ended";
}

TEST_F(RaceTimerTest, AClockThatJumpsPastMarksSoundsEachOnceOnePerFrame) {
  runUntil(50);
  EXPECT_TRUE(sounds.empty()) << "a timer sound before 56 s, at " << sounds.front();
  // A long stall: the clock passes 56, 57 and 58 within one frame.
  game->_multiOverTime = 58.5f;
  std::vector<int> perFrame;
  for (int i = 0; i < 3; ++i) perFrame.push_back(frame());
  EXPECT_EQ(perFrame, (std::vector<int>{1, 1, 1})) << "the three passed marks, one per frame";
  runUntil(1000);
  EXPECT_EQ(sounds.size(), 2u) << "59 and 60 still sound once each";
  EXPECT_TRUE(game->_multiTimeOver);
}

TEST_F(RaceTimerTest, NoSoundWhenBothHoleOutBeforeTheClockRunsDown) {
  runUntil(20);
  game->enemyGoal();
  game->changeGameState(S::GOAL);  // what my ball's hole trigger does
  runUntil(1000);
  for (int i = 0; i < 60 * 45; ++i) ASSERT_EQ(frame(), 0) << "at " << game->_multiOverTime;
  EXPECT_TRUE(game->resultsShown);
  EXPECT_FALSE(game->_multiTimeOver);
  EXPECT_LT(game->_multiOverTime, 25);
}

}  // namespace
