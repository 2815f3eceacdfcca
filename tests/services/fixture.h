// A booted engine with its own data folder, for the services tests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "core/boot.h"
#include "host/engine.h"

namespace skyputt::test {

class BootedEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("skyputt-services-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    host::EngineConfig c;
    c.dataDir = dir;
    c.resourcesDir = SKYPUTT_RESOURCES;
    engine = std::make_unique<host::Engine>(c);
    boot(*engine);
  }
  void TearDown() override {
    engine.reset();
    std::filesystem::remove_all(dir);
  }
  void frames(int n) {
    for (int k = 0; k < n; ++k) engine->frame();
  }
  std::filesystem::path dir;
  std::unique_ptr<host::Engine> engine;
};

}  // namespace skyputt::test
