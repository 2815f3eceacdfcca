// Tests on a booted game: an empty profile in a data folder of the running test's own.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/boot.h"
#include "host/engine.h"

namespace skyputt::fixtures {

class BootedGameTest : public ::testing::Test {
 protected:
  // Boots a fresh engine (the old one goes first: one engine at a time) on an empty profile in
  // "<prefix>-<pid>-<test name>" under the temp folder, on a screen of width x height pixels.
  void bootGame(const std::string& prefix, int width = 720, int height = 1280) {
    engine.reset();
    dir = std::filesystem::temp_directory_path() /
          (prefix + "-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    host::EngineConfig c;
    c.dataDir = dir;
    c.resourcesDir = SKYPUTT_RESOURCES;
    c.width = width;
    c.height = height;
    engine = std::make_unique<host::Engine>(c);
    boot(*engine);
  }
  void TearDown() override {
    engine.reset();
    std::filesystem::remove_all(dir);
  }

  std::filesystem::path dir;
  std::unique_ptr<host::Engine> engine;
};

}  // namespace skyputt::fixtures
