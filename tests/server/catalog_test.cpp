/*
 * Feeds catalogue files to loadCatalog and checks what ends up in the ServerConfig. The example
 * from the source tree must yield its achievements with their step counts and its leaderboards in
 * file order. Malformed files and a missing one must end in a std::runtime_error.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "server.h"
#include "test_support.h"

using namespace skyputt::server;

TEST(Catalog, ExampleFileListsTheGamesSlots) {
  ServerConfig config;
  loadCatalog(SKYPUTT_SERVER_SOURCE_DIR "/catalog.example.json", config);
  EXPECT_EQ(config.achievements.size(), 19u);
  EXPECT_EQ(config.achievements.at("ACHI_STAGE_CLEAR400"), 400);
  EXPECT_EQ(config.achievements.at("ACHI_MULTI_WIN100"), 100);
  EXPECT_EQ(config.achievements.at("ACHI_STAGE_CLEAR1"), 0);
  EXPECT_EQ(config.leaderboards,
            (std::vector<std::string>{"LEADER_STAGE", "LEADER_MULTI", "LEADER_BONUS"}));
}

TEST(Catalog, BrokenFilesAreRefusedWithAReason) {
  test::TempDir dir;
  struct Case {
    const char* what;
    const char* text;
  } cases[] = {
      {"not JSON", "{achievements"},
      {"not an object", "[1, 2]"},
      {"achievements not an object", R"({"achievements": ["a"]})"},
      {"achievement not an object", R"({"achievements": {"a": 3}})"},
      {"negative steps", R"({"achievements": {"a": {"steps": -1}}})"},
      {"fractional steps", R"({"achievements": {"a": {"steps": 1.5}}})"},
      {"bad achievement id", R"({"achievements": {"a b": {}}})"},
      {"leaderboards not an array", R"({"leaderboards": "LEADER"})"},
      {"bad leaderboard id", R"({"leaderboards": ["../x"]})"},
  };
  for (const auto& c : cases) {
    std::string path = dir.file("c.json");
    // The stream is a temporary, so the text is flushed and the file closed before loadCatalog
    // opens it. Each case overwrites the same file and starts from a fresh config.
    std::ofstream(path) << c.text;
    ServerConfig config;
    EXPECT_THROW(loadCatalog(path, config), std::runtime_error) << c.what;
  }
  ServerConfig config;
  EXPECT_THROW(loadCatalog(dir.file("missing.json"), config), std::runtime_error);
}
