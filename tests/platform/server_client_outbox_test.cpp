// Stage scores on their way to the service: the client's three stage-board requests, and the
// waiting list in the data folder that sends a cleared stage's best once the player is signed
// in, keeps it through a crash or a busy or absent server, and lets a refused one go.
#include "platform/server_client_outbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <sstream>
#include <thread>

#include "host/files.h"
#include "proof.h"
#include "server_fixture.h"

using namespace skyputt::platform;
using skyputt::platform::test::pumpUntil;
using skyputt::platform::test::RunningServer;
using skyputt::platform::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Stands in for the game's verifier: a "replay" is the text "play STAGE PUTTS FRAMES", proven
// as it says; "forged ..." does not play as recorded; while `busy` the queue is full.
class FakeProver : public skyputt::server::ScoreProver {
 public:
  std::atomic<bool> busy{false};
  std::atomic<int> checked{0};
  ~FakeProver() override {
    for (auto& t : threads_) t.join();
  }
  bool submit(std::string text,
              std::function<void(const skyputt::server::ProvenRun&)> done) override {
    if (busy) return false;
    ++checked;
    std::lock_guard lock(mutex_);
    threads_.emplace_back([text, done] {
      skyputt::server::ProvenRun run;
      std::istringstream in(text);
      std::string word;
      in >> word >> run.course >> run.putts >> run.frames;
      run.mode = "stage";
      run.holed = true;
      run.ok = word == "play";
      if (!run.ok) run.error = "putt 1 was changed";
      done(run);
    });
    return true;
  }

 private:
  std::mutex mutex_;
  std::vector<std::thread> threads_;
};

PendingStageScore score(int stage, int putts, std::int64_t frames, const char* word = "play") {
  return {stage, putts, frames,
          std::string(word) + " " + std::to_string(stage) + " " + std::to_string(putts) + " " +
              std::to_string(frames) + "\n"};
}

struct Board {
  ServiceStatus status;
  std::vector<StageEntry> rows;
};

class StageScores : public ::testing::Test {
 protected:
  void SetUp() override {
    prover = std::make_shared<FakeProver>();
    server = std::make_unique<RunningServer>(dir.sub("server.db"),
                                             [this](auto& c) { c.prover = prover; });
  }
  std::unique_ptr<ServicesClient> player(const std::string& name) {
    ClientConfig c = server->clientConfig(false);
    c.playerName = name;
    c.dataDir = dir.sub(name);
    auto client = std::make_unique<ServicesClient>(c);
    bool done = false, ok = false;
    client->signIn([&](bool success) {
      done = true;
      ok = success;
    });
    EXPECT_TRUE(pumpUntil({client.get()}, [&] { return done; }));
    EXPECT_TRUE(ok) << name;
    return client;
  }
  Board board(ServicesClient& c, int stage) {
    Board b;
    bool done = false;
    c.stageTop(stage, 10, [&](ServiceStatus st, std::vector<StageEntry> rows) {
      b = {st, std::move(rows)};
      done = true;
    });
    EXPECT_TRUE(pumpUntil({&c}, [&] { return done; }));
    return b;
  }
  // Pumps the outbox with the client until `done` holds (the outbox's clock is `now`).
  bool sendUntil(StageScoreOutbox& box, ServicesClient& c, const std::function<bool()>& done,
                 StageScoreOutbox::Clock::time_point now = StageScoreOutbox::Clock::now()) {
    return pumpUntil(
        {&c},
        [&] {
          box.pump(c, now);
          return done();
        },
        5000);
  }

  TempDir dir;
  std::shared_ptr<FakeProver> prover;
  std::unique_ptr<RunningServer> server;
};

TEST(PendingScoreFile, ReadsBackExactlyAndRefusesWhatItDidNotWrite) {
  const PendingStageScore s = score(12, 3, 456);
  const std::string text = formatPendingScore(s);
  EXPECT_EQ(text, "skyputt-stage-score 12 3 456\nplay 12 3 456\n");
  const auto back = parsePendingScore(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->stage, 12);
  EXPECT_EQ(back->putts, 3);
  EXPECT_EQ(back->frames, 456);
  EXPECT_EQ(back->replay, s.replay);
  for (const char* bad : {
           "",
           "skyputt-stage-score 12 3 456",            // cut before the replay
           "skyputt-stage-score 12 3 456\n",          // no replay
           "skyputt-stage-score 12 3\nplay\n",        // a field missing
           "skyputt-stage-score 12 3 456 7\nplay\n",  // one too many
           "skyputt-stage-score 012 3 456\nplay\n",   // a leading zero
           "skyputt-stage-score -1 3 456\nplay\n",
           "skyputt-stage-score 0 3 456\nplay\n",
           "skyputt-stage-score 12 0 456\nplay\n",
           "skyputt-stage-score 12 3 0\nplay\n",
           "skyputt-stage-score 12 3 4x6\nplay\n",
           "skyputt-score 12 3 456\nplay\n",
       })
    EXPECT_FALSE(parsePendingScore(bad)) << bad;
  EXPECT_FALSE(parsePendingScore("skyputt-stage-score 1 1 1\n" + std::string(2049, 'x')));
}

TEST_F(StageScores, TheClientSubmitsListsAndFetchesProvenScores) {
  auto ann = player("ann"), bob = player("bob");
  struct Sent {
    ServiceStatus status;
    StageResult result;
  };
  auto submit = [&](ServicesClient& c, const PendingStageScore& s) {
    Sent out;
    bool done = false;
    c.submitStageScore(s.stage, s.putts, s.frames, s.replay, [&](ServiceStatus st, StageResult r) {
      out = {st, r};
      done = true;
    });
    EXPECT_TRUE(pumpUntil({&c}, [&] { return done; }));
    return out;
  };
  const Sent first = submit(*ann, score(4, 3, 900));
  ASSERT_TRUE(first.status.ok()) << first.status.describe();
  EXPECT_TRUE(first.result.improved);
  EXPECT_EQ(first.result.putts, 3);
  EXPECT_EQ(first.result.frames, 900);
  EXPECT_EQ(first.result.rank, 1);
  ASSERT_TRUE(submit(*bob, score(4, 2, 1200)).status.ok());
  // A forged replay is refused with the server's reason.
  const Sent forged = submit(*bob, score(4, 1, 100, "forged"));
  EXPECT_EQ(forged.status.code, ServiceStatus::Code::Refused);
  EXPECT_EQ(forged.status.serverStatus, int(skyputt::server::wire::Status::BadRequest));
  EXPECT_NE(forged.status.text.find("putt 1 was changed"), std::string::npos) << forged.status.text;

  const Board b = board(*ann, 4);
  ASSERT_TRUE(b.status.ok()) << b.status.describe();
  ASSERT_EQ(b.rows.size(), 2u);
  EXPECT_EQ(b.rows[0].name, "bob");  // fewer putts first
  EXPECT_EQ(b.rows[0].putts, 2);
  EXPECT_EQ(b.rows[0].frames, 1200);
  EXPECT_EQ(b.rows[0].accountId, bob->accountId());
  EXPECT_EQ(b.rows[1].name, "ann");
  EXPECT_EQ(b.rows[1].rank, 2);
  EXPECT_TRUE(board(*ann, 5).rows.empty());

  std::string replay;
  ServiceStatus got;
  bool done = false;
  ann->stageReplay(4, bob->accountId(), [&](ServiceStatus st, std::string text) {
    got = st;
    replay = std::move(text);
    done = true;
  });
  ASSERT_TRUE(pumpUntil({ann.get()}, [&] { return done; }));
  ASSERT_TRUE(got.ok()) << got.describe();
  EXPECT_EQ(replay, score(4, 2, 1200).replay);
  done = false;
  ann->stageReplay(5, bob->accountId(), [&](ServiceStatus st, std::string) {
    got = st;
    done = true;
  });
  ASSERT_TRUE(pumpUntil({ann.get()}, [&] { return done; }));
  EXPECT_EQ(got.serverStatus, int(skyputt::server::wire::Status::NotFound));

  // Without a sign-in nothing is sent.
  ClientConfig offline = server->clientConfig(false);
  ServicesClient stranger(offline);
  Board none;
  done = false;
  stranger.stageTop(4, 10, [&](ServiceStatus st, std::vector<StageEntry>) {
    none.status = st;
    done = true;
  });
  ASSERT_TRUE(pumpUntil({&stranger}, [&] { return done; }));
  EXPECT_EQ(none.status.code, ServiceStatus::Code::NotSignedIn);
}

TEST_F(StageScores, AWaitingScoreIsSentOnceSignedInAndOutlivesACrash) {
  const fs::path data = dir.sub("game");
  {
    // Played while offline: the score waits in the data folder, and the game goes.
    StageScoreOutbox box(data);
    ASSERT_EQ(box.add(score(7, 2, 640)), "");
    ASSERT_EQ(box.add(score(3, 4, 800)), "");
    ServicesClient offline(server->clientConfig(false));
    box.pump(offline);
    EXPECT_FALSE(box.sending());
    ASSERT_TRUE(fs::exists(box.file(7)));
  }
  // The next run finds both and sends them, one at a time, once signed in.
  StageScoreOutbox box(data);
  ASSERT_EQ(box.waiting().size(), 2u);
  auto ann = player("ann");
  std::vector<int> answered;
  box.onAnswer = [&](int stage, const ServiceStatus& st, const StageResult&) {
    EXPECT_TRUE(st.ok()) << st.describe();
    answered.push_back(stage);
  };
  ASSERT_TRUE(sendUntil(box, *ann, [&] { return answered.size() == 2; }));
  EXPECT_EQ(answered, (std::vector<int>{3, 7}));
  EXPECT_TRUE(box.waiting().empty());
  EXPECT_FALSE(fs::exists(box.file(7)));
  EXPECT_FALSE(fs::exists(box.file(3)));
  const Board b = board(*ann, 7);
  ASSERT_EQ(b.rows.size(), 1u);
  EXPECT_EQ(b.rows[0].putts, 2);
  EXPECT_EQ(b.rows[0].frames, 640);
}

TEST_F(StageScores, ABusyServerIsTriedLaterAndARefusedScoreLetGo) {
  StageScoreOutbox box(dir.sub("game"));
  auto ann = player("ann");
  std::vector<ServiceStatus> answers;
  box.onAnswer = [&](int, const ServiceStatus& st, const StageResult&) { answers.push_back(st); };
  const auto start = StageScoreOutbox::Clock::now();
  prover->busy = true;
  ASSERT_EQ(box.add(score(9, 3, 700)), "");
  ASSERT_TRUE(sendUntil(
      box, *ann, [&] { return answers.size() == 1; }, start));
  EXPECT_EQ(answers[0].serverStatus, int(skyputt::server::wire::Status::RateLimited));
  ASSERT_EQ(box.waiting().size(), 1u);  // kept
  // Not sent again before its wait is over, then sent.
  prover->busy = false;
  for (int i = 0; i < 50; ++i) {
    ann->pump();
    box.pump(*ann, start + StageScoreOutbox::kRetryFirst / 2);
  }
  EXPECT_FALSE(box.sending());
  EXPECT_EQ(prover->checked, 0);
  ASSERT_TRUE(sendUntil(
      box, *ann, [&] { return answers.size() == 2; }, start + StageScoreOutbox::kRetryFirst * 2));
  EXPECT_TRUE(answers[1].ok()) << answers[1].describe();
  EXPECT_TRUE(box.waiting().empty());

  // A forged one is refused for good: it leaves the list, and the board is as it was.
  ASSERT_EQ(box.add(score(9, 1, 50, "forged")), "");
  ASSERT_TRUE(sendUntil(box, *ann, [&] { return answers.size() == 3; }));
  EXPECT_EQ(answers[2].serverStatus, int(skyputt::server::wire::Status::BadRequest));
  EXPECT_TRUE(box.waiting().empty());
  EXPECT_FALSE(fs::exists(box.file(9)));
  const Board b = board(*ann, 9);
  ASSERT_EQ(b.rows.size(), 1u);
  EXPECT_EQ(b.rows[0].putts, 3);
}

TEST_F(StageScores, ABetterPlayReplacesTheWaitingOneAndSurvivesTheOlderAnswer) {
  StageScoreOutbox box(dir.sub("game"));
  auto ann = player("ann");
  int answers = 0;
  box.onAnswer = [&](int, const ServiceStatus&, const StageResult&) { ++answers; };
  ASSERT_EQ(box.add(score(2, 4, 900)), "");
  ASSERT_EQ(box.add(score(2, 3, 950)), "");  // replaces it before anything went
  ASSERT_EQ(box.waiting().size(), 1u);
  EXPECT_EQ(box.waiting()[0].putts, 3);
  // Sent; while its answer is on the way an even better play comes.
  box.pump(*ann);
  ASSERT_TRUE(box.sending());
  ASSERT_EQ(box.add(score(2, 2, 990)), "");
  ASSERT_TRUE(sendUntil(box, *ann, [&] { return answers == 1; }));
  // The answer for the older play does not take the newer one off the list: it goes next.
  ASSERT_EQ(box.waiting().size(), 1u);
  EXPECT_EQ(box.waiting()[0].putts, 2);
  ASSERT_TRUE(sendUntil(box, *ann, [&] { return answers == 2; }));
  EXPECT_TRUE(box.waiting().empty());
  EXPECT_EQ(board(*ann, 2).rows.at(0).putts, 2);
}

TEST(StageScoreFolder, AFileThatDoesNotReadIsDroppedAndAnUnwritableFolderKeepsScoresInMemory) {
  TempDir dir;
  StageScoreOutbox box(dir.path());
  ASSERT_EQ(box.add(score(5, 2, 300)), "");
  // Cut short by a crash in the middle of a write that was not atomic, or edited by hand.
  fs::create_directories(box.folder());
  ASSERT_EQ(host::writeFileAtomic(box.file(6), "skyputt-stage-score 6 2"), "");
  ASSERT_EQ(host::writeFileAtomic(box.file(8), formatPendingScore(score(9, 2, 300))), "");
  StageScoreOutbox again(dir.path());
  const auto list = again.waiting();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].stage, 5);
  EXPECT_FALSE(fs::exists(box.file(6)));
  EXPECT_FALSE(fs::exists(box.file(8)));  // a stage-9 score in stage 8's file

  // A data folder that is a file: the score cannot be written but is kept for this run.
  const fs::path blocked = dir.sub("blocked");
  ASSERT_EQ(host::writeFileAtomic(blocked, "x"), "");
  StageScoreOutbox stuck(blocked);
  EXPECT_NE(stuck.add(score(5, 2, 300)), "");
  ASSERT_EQ(stuck.waiting().size(), 1u);
  EXPECT_EQ(stuck.waiting()[0].stage, 5);
}

}  // namespace
