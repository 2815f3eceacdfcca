// The computer opponent replays shot files with their recorded spacing, declares itself holed
// out two seconds after the last shot, and keeps the complete shots of a broken file.
#include "match/computer.h"

#include <gtest/gtest.h>

#include "course/course_format.h"
#include "host/engine.h"

namespace {

using host::Vec3;
using skyputt::Computer;
using skyputt::RecordAI;

// Plays shot files through the computer opponent and checks what comes out of its hooks. A file is
// stored as an in-memory resource, loadAiData parses it into arrShoots, onAiStart places the ball,
// and engine frames then fire the shots and finally the goal. The hooks note frame numbers, so
// timing is checked in frames at 60 per second. The last tests cover the text round trip and the
// recorder that collects shots.
class ComputerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    computer = host::GameObject::create("Computer")->addComponent<Computer>();
    computer->hooks.setEnemyBallPosition = [this](const Vec3& p) { placed.push_back(p); };
    computer->hooks.shootEnemyBall = [this](const Vec3& p, const Vec3& v) {
      shots.push_back({engine.time().frameCount, p, v});
    };
    computer->hooks.enemyGoal = [this] { goalFrame = engine.time().frameCount; };
  }
  // Wraps the text in the course file container that the loader expects. Adding a name again must
  // replace its content, which the broken-file table relies on.
  void file(const std::string& name, const std::string& text) {
    engine.resources().addMemory(name, skyputt::coursefile::writeContainer(text));
  }
  struct Shot {
    std::int64_t frame;
    Vec3 position, velocity;
  };
  host::Engine engine;
  Computer* computer = nullptr;
  std::vector<Vec3> placed;
  std::vector<Shot> shots;
  // Stays at -1 until the goal hook runs.
  std::int64_t goalFrame = -1;
};

TEST_F(ComputerTest, ShotsKeepTheirRecordedSpacingAndTheGoalFollowsTwoSecondsLater) {
  // After the leading bar each shot takes three fields: time, position and velocity. The times are
  // absolute, so 1.5 and 4 are 2.5 s apart.
  file("AiData/3_0", "|1.5|(0,0,1)|(0,0,5)|4|(0,0,3)|(1,0,2)");
  computer->init();
  computer->loadAiData(3, 0);
  ASSERT_FALSE(computer->notFile);
  ASSERT_EQ(computer->arrShoots.size(), 2u);
  computer->onAiStart();
  EXPECT_TRUE(computer->isPlaying);
  ASSERT_EQ(placed.size(), 1u);
  EXPECT_EQ(placed[0], Vec3(0, 0, 1));  // on the first shot's spot before anything plays
  // Seven seconds cover the last shot at 4 s and the goal at 6 s.
  engine.runFrames(60 * 7);
  ASSERT_EQ(shots.size(), 2u);
  EXPECT_NEAR(shots[0].frame, 90, 1);                    // 1.5 s
  EXPECT_NEAR(shots[1].frame - shots[0].frame, 150, 1);  // 2.5 s later
  EXPECT_EQ(shots[1].velocity, Vec3(1, 0, 2));
  EXPECT_NEAR(goalFrame - shots[1].frame, 120, 1);
  EXPECT_FALSE(computer->isPlaying);
}

TEST_F(ComputerTest, ShotsAtTheSameTimePlayOneFrameApartInFileOrder) {
  file("AiData/5_1", "|1|(1,0,0)|(0,0,1)|1|(2,0,0)|(0,0,2)");
  computer->loadAiData(5, 1);
  computer->onAiStart();
  engine.runFrames(120);
  ASSERT_EQ(shots.size(), 2u);
  EXPECT_EQ(shots[0].position, Vec3(1, 0, 0));
  // Both shots are due at 1 s, but a frame fires one at most, so the second slips to the next
  // frame.
  EXPECT_EQ(shots[1].frame - shots[0].frame, 1);
}

TEST_F(ComputerTest, MissingFileNeverPlays) {
  computer->loadAiData(9, 0);
  EXPECT_TRUE(computer->notFile);
  // Starting without a file must do nothing at all: no ball is placed, no shot fires and no goal
  // is reported.
  computer->onAiStart();
  EXPECT_FALSE(computer->isPlaying);
  engine.runFrames(600);
  EXPECT_TRUE(shots.empty());
  EXPECT_TRUE(placed.empty());
  EXPECT_EQ(goalFrame, -1);
}

TEST_F(ComputerTest, BrokenFilesKeepTheCompleteShotsBeforeTheFault) {
  struct Case {
    const char* text;
    size_t shots;
  } cases[] = {
      {"", 0},
      {"|", 0},
      {"ignored|1|(0,0,0)|(0,0,1)", 1},
      {"|1|(0,0,0)|(0,0,1)|2|(0,0,0)", 1},          // incomplete triple
      {"|1|(0,0,0)|(0,0,1)|x|(0,0,0)|(0,0,1)", 1},  // unreadable time
      {"|1|(0,0)|(0,0,1)", 0},                      // two-number vector
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    file("AiData/4_0", c.text);
    computer->loadAiData(4, 0);
    // The resource exists, so notFile stays false even when no shot could be read; that flag is
    // for a missing resource.
    EXPECT_FALSE(computer->notFile);
    EXPECT_EQ(computer->arrShoots.size(), c.shots);
  }
  // A container that is not one reads as no shots.
  engine.resources().addMemory("AiData/4_1", std::vector<std::uint8_t>{0xff, 0xff, 0xff, 0x7f});
  // These bytes bypass the file helper, so the loader gets them without a container around them.
  computer->loadAiData(4, 1);
  EXPECT_TRUE(computer->arrShoots.empty());
}

TEST_F(ComputerTest, WrittenShotsReadBack) {
  // 0.3 has no exact float form, so the exact comparisons below hold only if the text carries
  // enough digits.
  std::vector<Computer::Shoot> shots = {{0.5f, Vec3(1.5f, 0.3f, -2), Vec3(0)},
                                        {3.25f, Vec3(1, 0, 2), Vec3(-10, 0, 40.5f)}};
  auto back = Computer::parseShots(Computer::formatShots(shots));
  ASSERT_EQ(back.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(back[i].time, shots[i].time);
    EXPECT_EQ(back[i].position, shots[i].position);
    EXPECT_EQ(back[i].velocity, shots[i].velocity);
  }
  EXPECT_EQ(Computer::resourcePath(7, 1), "AiData/7_1");
}

TEST(RecordAITest, PositionSamplesAreThinnedToOnePerSecond) {
  host::Engine engine;
  auto* rec = host::GameObject::create("RecordAI")->addComponent<RecordAI>();
  EXPECT_EQ(RecordAI::Instance(), rec);
  rec->setShootPosition(0, Vec3(0));  // not recording yet
  EXPECT_TRUE(rec->_shootTimes.empty());
  rec->onRecordAi();
  for (float t : {0.0f, 0.5f, 1.2f, 1.6f}) rec->setShootPosition(t, Vec3(t));
  // 1.2 is dropped because it comes 0.7 s after the kept 0.5, while 1.6 is 1.1 s after it and
  // stays.
  EXPECT_EQ(rec->_shootTimes, (std::vector<float>{0.0f, 0.5f, 1.6f}));
  // A real shot is not thinned: it is kept just 0.1 s after the last sample.
  rec->setShoot(1.7f, Vec3(1), Vec3(0, 0, 9));
  EXPECT_EQ(rec->_shootVelocitys.back(), Vec3(0, 0, 9));
  // Position samples are stored with a zero velocity, which keeps the lists the same length and
  // tells them from shots.
  EXPECT_EQ(rec->_shootVelocitys.front(), Vec3(0));
}

}  // namespace
