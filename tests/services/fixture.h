// A booted engine with its own data folder, for the services tests.
#pragma once

#include "booted_game.h"

namespace skyputt::test {

class BootedEngine : public fixtures::BootedGameTest {
 protected:
  void SetUp() override { bootGame("skyputt-services"); }
  void frames(int n) {
    for (int k = 0; k < n; ++k) engine->frame();
  }
};

}  // namespace skyputt::test
