// Proven stage boards from end to end, with the real server and its prover: a game clears a
// stage and its best goes to the server, which proves it and lists it; a second game opens the
// board from its results, chooses that row and watches the play in the game to the same end;
// a forged play sent from the game's side is refused and leaves the board as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/boot.h"
#include "core/def.h"
#include "core/game_manager.h"
#include "host/engine.h"
#include "host/files.h"
#include "host/log.h"
#include "platform/server_client_module.h"
#include "play/content_replay.h"
#include "play/game_over_popup.h"
#include "play/replay.h"
#include "play/replay_driver.h"
#include "play/replay_play.h"
#include "play/replay_recorder.h"
#include "play/sim.h"
#include "play/stage_board_popup.h"
#include "proof_game.h"
#include "server_fixture.h"
#include "ui/ui_manager.h"

namespace skyputt::server::test {
namespace {

using platform::ServiceStatus;
namespace fs = std::filesystem;

// The committed solution of a stage: it is made with the course file, so it holes there
// whatever the course set is.
std::vector<SimPutt> solution(int stage) {
  std::ifstream in(SKYPUTT_SOLUTIONS);
  std::string line;
  while (std::getline(in, line)) {
    const auto j = nlohmann::json::parse(line, nullptr, false);
    if (!j.is_object() || j.value("family", -1) != 0 || j.value("number", -1) != stage) continue;
    std::vector<SimPutt> out;
    for (const auto& p : j["line"])
      out.push_back({solutionYaw(p.at(0).get<double>()), p.at(1).get<float>()});
    return out;
  }
  return {};
}

// Runs frames of `e` until `done` holds, for at most `seconds` of wall time.
bool framesUntil(host::Engine& e, const std::function<bool()>& done, double seconds = 30) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    e.frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class StageBoardEndToEnd : public ServerTest {
 protected:
  void configure(ServerConfig& config) override {
    GameProverOptions o;
    o.resources = SKYPUTT_RESOURCES;
    o.threads = 1;
    config.prover = makeGameProver(o);
  }

  // A game with a data folder of its own, its services client signed in to the test's server.
  struct Game {
    fs::path data;
    std::unique_ptr<SimContext> context;
    host::Engine* engine = nullptr;
    platform::ServicesClient& client() { return engine->module<platform::GameServices>().client(); }
    platform::StageScoreOutbox& scores() {
      return engine->module<platform::GameServices>().stageScores();
    }
  };
  void start(Game& g, const std::string& name) {
    g.data = dir.file("game-" + name);
    host::EngineConfig c;
    c.resourcesDir = SKYPUTT_RESOURCES;
    c.dataDir = g.data;
    g.context = std::make_unique<SimContext>(c, [](host::Engine& e) { boot(e); });
    g.engine = &g.context->forRun();
    platform::ClientConfig cc;
    cc.port = port;
    cc.playerName = name;
    cc.dataDir = g.data;
    g.engine->module<platform::GameServices>().configure(cc, true);
    bool done = false, ok = false;
    g.client().signIn([&](bool success) {
      done = true;
      ok = success;
    });
    ASSERT_TRUE(framesUntil(*g.engine, [&] { return done; }));
    ASSERT_TRUE(ok) << name;
  }
  // Clears stage `stage` with its solution; the answer for its best is awaited.
  void clear(Game& g, int stage, std::optional<ServiceStatus>& answer) {
    answer.reset();
    g.scores().onAnswer = [&answer](int, const ServiceStatus& st, const platform::StageResult&) {
      answer = st;
    };
    const auto course = replay::courseFile(*g.engine, "stage", stage);
    ASSERT_TRUE(course);
    const SimResult r = runSim(*g.engine, solutionRun(0, stage, *course, solution(stage)));
    ASSERT_EQ(r.error, "");
    ASSERT_TRUE(r.holed);
    ASSERT_TRUE(framesUntil(*g.engine, [&] { return answer.has_value(); }))
        << "no answer for the stage's score";
  }
  std::vector<platform::StageEntry> board(Game& g, int stage) {
    std::vector<platform::StageEntry> rows;
    bool done = false;
    g.client().stageTop(stage, 10, [&](ServiceStatus st, std::vector<platform::StageEntry> list) {
      EXPECT_TRUE(st.ok()) << st.describe();
      rows = std::move(list);
      done = true;
    });
    EXPECT_TRUE(framesUntil(*g.engine, [&] { return done; }));
    return rows;
  }
};

TEST_F(StageBoardEndToEnd, AClearIsProvenListedAndWatchedByAnotherGame) {
  constexpr int kStage = 1;
  ASSERT_FALSE(solution(kStage).empty());
  replay::Replay kept;
  {
    Game ann;
    start(ann, "ann");
    std::optional<ServiceStatus> answer;
    clear(ann, kStage, answer);
    ASSERT_TRUE(answer->ok()) << answer->describe() << "\n"
                              << host::readWholeFile(bestReplayFile(ann.data, kStage)).value_or("");
    EXPECT_TRUE(ann.scores().waiting().empty());
    const auto best = bestReplay(ann.data, kStage);
    ASSERT_TRUE(best);
    kept = *best;
    const auto rows = board(ann, kStage);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].name, "ann");
    EXPECT_EQ(rows[0].putts, kept.outcome.putts);
    EXPECT_EQ(rows[0].frames, kept.outcome.frames);

    // A forged play from the game's side: one putt a little stronger than it was played. Sent
    // directly and through the waiting list, it is refused and the list lets it go.
    replay::Replay forged = kept;
    forged.putts[0].force.z *= 1.05f;
    forged.putts[0].force.x *= 1.05f;
    const std::string text = replay::format(forged);
    std::optional<ServiceStatus> refused;
    ann.client().submitStageScore(kStage, kept.outcome.putts, kept.outcome.frames, text,
                                  [&](ServiceStatus st, platform::StageResult) { refused = st; });
    ASSERT_TRUE(framesUntil(*ann.engine, [&] { return refused.has_value(); }));
    EXPECT_EQ(refused->serverStatus, int(Status::BadRequest)) << refused->describe();
    EXPECT_NE(refused->text.find("does not prove"), std::string::npos) << refused->text;
    answer.reset();
    ASSERT_EQ(ann.scores().add({kStage, kept.outcome.putts, kept.outcome.frames, text}), "");
    ASSERT_TRUE(framesUntil(*ann.engine, [&] { return answer.has_value(); }));
    EXPECT_EQ(answer->serverStatus, int(Status::BadRequest));
    EXPECT_TRUE(ann.scores().waiting().empty());
    const auto after = board(ann, kStage);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].frames, kept.outcome.frames);
  }

  Game bob;
  start(bob, "bob");
  std::optional<ServiceStatus> answer;
  clear(bob, kStage, answer);
  ASSERT_TRUE(answer->ok()) << answer->describe();
  // The results offer the stage's board; it lists both plays, the earlier first on a tie, and
  // marks bob's own row.
  host::Engine& e = *bob.engine;
  auto* results = dynamic_cast<GameOverPopup*>(UIManager::Instance()->find(Def::POPUP_GAMEOVER));
  ASSERT_TRUE(results);
  ASSERT_TRUE(results->_btnBoard);
  ASSERT_TRUE(framesUntil(
      e, [&] { return results->_btnBoard->isActiveAndEnabled(); }, 5));
  results->_btnBoard->press();
  StageBoardPopup* popup = nullptr;
  ASSERT_TRUE(framesUntil(e, [&] {
    popup = dynamic_cast<StageBoardPopup*>(UIManager::Instance()->find(StageBoardPopup::kName));
    return popup && popup->view() != StageBoardPopup::View::Loading;
  }));
  ASSERT_EQ(popup->view(), StageBoardPopup::View::Board) << popup->message();
  // (How long each play ran depends on the clock it started at: either may be first.)
  const auto& rows = popup->entries();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_TRUE(rows[0].putts < rows[1].putts ||
              (rows[0].putts == rows[1].putts && rows[0].frames <= rows[1].frames));
  const int annRow = rows[0].name == "ann" ? 0 : 1;
  EXPECT_EQ(rows[annRow].name, "ann");
  EXPECT_EQ(rows[1 - annRow].name, "bob");
  EXPECT_EQ(rows[annRow].frames, kept.outcome.frames);
  const auto dump = popup->dumpJson();
  EXPECT_FALSE(dump["rows"][annRow]["mine"].get<bool>());
  EXPECT_TRUE(dump["rows"][1 - annRow]["mine"].get<bool>());

  // Choosing ann's row fetches her play and watches it in the game, to the end she played.
  ReplayRecorder& rec = e.module<ReplayRecorder>();
  std::optional<replay::Replay> watched;
  rec.onFinished = [&](const replay::Replay& r) { watched = r; };
  popup->choose(annRow);
  ASSERT_TRUE(framesUntil(
      e, [&] { return watched.has_value(); }, 60))
      << "the play was not shown";
  replay::Replay played = *watched;
  played.seed = kept.seed;
  EXPECT_EQ(replay::difference(kept, played), "");
  EXPECT_EQ(played.outcome.state, kept.outcome.state);
  EXPECT_EQ(played.outcome.path, kept.outcome.path);
  ASSERT_TRUE(e.module<ReplayWatch>().driver);
  EXPECT_EQ(e.module<ReplayWatch>().driver->error, "");
  // Watching keeps nothing and sends nothing: bob's own best is his.
  const auto own = bestReplay(bob.data, kStage);
  ASSERT_TRUE(own);
  EXPECT_TRUE(bob.scores().waiting().empty());
}

// Without rows the board says why: the server cannot be reached, the stage has no scores yet,
// or the chosen play was made on another version of the course (it is not played).
TEST_F(StageBoardEndToEnd, TheBoardSaysWhyItShowsNoRowsOrNoPlay) {
  constexpr int kStage = 1;
  Game g;
  start(g, "cy");
  host::Engine& e = *g.engine;
  auto open = [&](int stage) -> StageBoardPopup* {
    GameManager::Instance()->stage = stage;
    UIManager::Instance()->showPopup(StageBoardPopup::kName, 0, false);
    StageBoardPopup* p = nullptr;
    EXPECT_TRUE(framesUntil(e, [&] {
      p = dynamic_cast<StageBoardPopup*>(UIManager::Instance()->find(StageBoardPopup::kName));
      return p && p->view() != StageBoardPopup::View::Loading;
    }));
    return p;
  };
  // Over the results of a cleared stage.
  const auto course = replay::courseFile(e, "stage", kStage);
  ASSERT_TRUE(course);
  const SimOptions o = solutionRun(0, kStage, *course, solution(kStage));
  const SimResult r = runSim(e, o);
  ASSERT_TRUE(r.holed);
  StageBoardPopup* p = open(kStage + 1);  // no one has played it
  ASSERT_TRUE(p);
  EXPECT_EQ(p->view(), StageBoardPopup::View::Message);
  EXPECT_EQ(p->message(), StageBoardPopup::kTextEmpty);
  EXPECT_EQ(p->dumpJson()["view"], "message");
  p->close();

  // Another player's play kept on the server from an older course file: listed, not played.
  replay::Replay old = replay::record(o, r, *course, e.config().seed);
  old.courseHash ^= 1;
  const std::string oldText = replay::format(old);
  auto dee = connect();
  auto in = dee->signIn("dee", secretFor("dee"));
  ASSERT_TRUE(in && in->status == Status::Ok);
  auto body = in->body();
  body.bytes(64);
  const std::int64_t other = body.i64();
  server->onStore([&](Store& store) {
    store.reportStageScore(kStage, other, old.outcome.putts, old.outcome.frames, oldText, 1);
  });
  p = open(kStage);
  ASSERT_TRUE(p);
  ASSERT_EQ(p->view(), StageBoardPopup::View::Board);
  int row = -1;
  for (std::size_t i = 0; i < p->entries().size(); ++i)
    if (p->entries()[i].name == "dee") row = static_cast<int>(i);
  ASSERT_GE(row, 0);
  p->choose(row);
  for (int i = 0; i < 300 && p->view() == StageBoardPopup::View::Board; ++i) {
    e.frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(p->view(), StageBoardPopup::View::Message);
  EXPECT_EQ(p->message(), StageBoardPopup::kTextChanged);
  EXPECT_FALSE(e.module<ReplayWatch>().pending);
  p->close();

  // The server gone: the board says it cannot be reached.
  stopServer();
  platform::ClientConfig cc;
  cc.port = port;
  cc.dataDir = g.data;
  cc.connectTimeoutMs = 300;
  cc.signInAttempts = 1;
  e.module<platform::GameServices>().configure(cc, true);
  p = open(kStage);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->view(), StageBoardPopup::View::Message);
  EXPECT_EQ(p->message(), StageBoardPopup::kTextUnreachable);
}

}  // namespace
}  // namespace skyputt::server::test
