// A booted game in the main scene with a fresh profile in its own data folder and a fixed local
// date, for the home screen and shop tests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/boot.h"
#include "bridge/adapter.h"
#include "core/def.h"
#include "core/game_manager.h"
#include "host/clock.h"
#include "host/engine.h"
#include "profile/player_info.h"
#include "ui/ui_manager.h"
#include "ui/ui_stage_select.h"

namespace skyputt::testing {

class HomeFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("skyputt-home-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    host::EngineConfig c;
    c.dataDir = dir;
    c.resourcesDir = SKYPUTT_RESOURCES;
    engine = std::make_unique<host::Engine>(c);
    setDate("2026-03-01T10:00");
    boot(*engine);
    p = PlayerInfo::Instance();
    gm = GameManager::Instance();
    um = UIManager::Instance();
    ad = Adapter::Instance();
  }
  void TearDown() override {
    engine.reset();
    std::filesystem::remove_all(dir);
  }

  void setDate(const std::string& when) { engine->clock().setOverride(host::Clock::parse(when)); }

  // Loads the main scene at once and runs its first frame.
  UIStageSelect* openHome() {
    um->clear();  // as a scene change does
    EXPECT_TRUE(engine->scenes().loadNow(Def::SCENE_MAIN));
    engine->frame();
    return dynamic_cast<UIStageSelect*>(um->find(Def::UI_STAGESELECT));
  }

  // How many requests with this code were sent since the last clearRequests().
  int sent(MESSAGE code) const {
    int n = 0;
    for (const auto& r : ad->requests()) n += r.code == static_cast<int>(code);
    return n;
  }
  const Adapter::Request* lastSent(MESSAGE code) const {
    const Adapter::Request* found = nullptr;
    for (const auto& r : ad->requests())
      if (r.code == static_cast<int>(code)) found = &r;
    return found;
  }
  bool popupOpen(const std::string& name) const {
    for (const auto& r : um->_popupStack)
      if (r.get() && r->gameObject().name() == name) return true;
    return false;
  }

  std::filesystem::path dir;
  std::unique_ptr<host::Engine> engine;
  PlayerInfo* p = nullptr;
  GameManager* gm = nullptr;
  UIManager* um = nullptr;
  Adapter* ad = nullptr;
};

}  // namespace skyputt::testing
