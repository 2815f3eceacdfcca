// One shared audio source for music and effects: what reaches the audio backend.
#include "ui/sound_manager.h"

#include <gtest/gtest.h>

#include "host/engine.h"

namespace {

using skyputt::SoundManager;

// Calls the static sound functions and compares what the engine's null audio backend recorded, in
// order. The manager is created on first use and owns a single audio source, which holds the music
// clip and the mute state while effects pass through as one-shots. Each test has its own engine
// and so starts with an empty record.
class SoundManagerTest : public ::testing::Test {
 protected:
  // Flattens each record to "kind:clip", or to the kind alone when there is no clip, as in
  // "loop:Sound/bgm_main" and "stop". Volume is left out, so the effects test reads the raw
  // records.
  std::vector<std::string> played() {
    std::vector<std::string> out;
    for (const auto& p : engine.nullAudio().played())
      out.push_back(p.kind + (p.clip.empty() ? "" : ":" + p.clip));
    return out;
  }
  host::Engine engine;
};

TEST_F(SoundManagerTest, CreatedOnFirstUseWithItsSourceAndSurvivesLoads) {
  SoundManager* m = SoundManager::Instance();
  EXPECT_EQ(m->gameObject().name(), "SoundManager");
  EXPECT_TRUE(m->gameObject().survivesSceneLoad());
  ASSERT_NE(m->_audioSource, nullptr);
  EXPECT_EQ(m->_audioSource->gameObject().name(), "SoundManager");
}

TEST_F(SoundManagerTest, SameMusicIsNotRestartedEvenAfterStopUntilSetPlay) {
  SoundManager::PlayBGM("Sound/bgm_main");
  SoundManager::PlayBGM("Sound/bgm_main");
  SoundManager::stopSound();
  SoundManager::PlayBGM("Sound/bgm_main");
  // Three requests for the same clip give one loop entry: stopping keeps the clip name, so the
  // third request counts as a repeat and the source stays silent.
  EXPECT_EQ(played(), (std::vector<std::string>{"loop:Sound/bgm_main", "stop"}));
  EXPECT_FALSE(SoundManager::Instance()->_audioSource->isPlaying);
  // `SetPlay` starts the kept clip again, which adds a second loop entry for it. The next request
  // names another clip and starts without a stop in between.
  SoundManager::SetPlay();
  SoundManager::PlayBGM("Sound/bgm_game");
  EXPECT_EQ(played(), (std::vector<std::string>{"loop:Sound/bgm_main", "stop",
                                                "loop:Sound/bgm_main", "loop:Sound/bgm_game"}));
}

TEST_F(SoundManagerTest, EffectsOverlapAtTheirVolume) {
  SoundManager::PlaySound("Sound/hit", 1.0f);
  SoundManager::PlaySound("Sound/coin", 0.5f);
  const auto& p = engine.nullAudio().played();
  // The size is asserted because the lines below index both records.
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0].kind, "oneshot");
  EXPECT_EQ(p[1].clip, "Sound/coin");
  EXPECT_FLOAT_EQ(p[1].volume, 0.5f);
  EXPECT_EQ(SoundManager::Instance()->_audioSource->clip, "");  // effects leave the music clip
}

TEST_F(SoundManagerTest, MuteCoversMusicAndLaterEffects) {
  SoundManager::PlayBGM("Sound/bgm_main");
  SoundManager::SetMute(true);
  SoundManager::PlaySound("Sound/hit", 1.0f);
  // Muting does not drop the effect: it still reaches the backend, and the flag on the shared
  // source is what silences it.
  EXPECT_EQ(played(),
            (std::vector<std::string>{"loop:Sound/bgm_main", "mute", "oneshot:Sound/hit"}));
  EXPECT_TRUE(SoundManager::Instance()->_audioSource->mute);
  const auto j = SoundManager::Instance()->dumpJson();
  EXPECT_EQ(j["mute"], true);
  EXPECT_EQ(j["clip"], "Sound/bgm_main");
  SoundManager::SetMute(false);
  EXPECT_EQ(played().back(), "unmute");
}

}  // namespace
