// Proven stage scores end to end: real plays recorded on the game's engine are submitted to a
// server that plays them again on its own engine threads; forged ones are refused, real ones
// ranked, and a full checking queue answers busy at once.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/boot.h"
#include "host/log.h"
#include "play/replay.h"
#include "play/sim.h"
#include "proof_game.h"
#include "server_fixture.h"

namespace skyputt::server::test {
namespace {

// One recorded play in both forms: the text is what gets submitted, and the replay is what the
// tests read the true score from or copy and alter to make a forgery.
struct Play {
  std::string text;
  replay::Replay replay;
};

// Plays of the shipped stage 1, recorded as the game records them (one engine for all).
const std::map<std::string, Play>& plays() {
  // A static local set by a lambda that is called at once: the engine boots and plays the lines on
  // the first call only, and later calls return the same map.
  static const std::map<std::string, Play> kPlays = [] {
    host::log::setLevel(host::LogLevel::Warn);
    host::EngineConfig c;
    c.resourcesDir = SKYPUTT_RESOURCES;
    SimContext context(c, [](host::Engine& e) { boot(e); });
    // The last line is the first putt of "two putts" played without the second, so the ball stays
    // out of the hole. The names are the keys that play() looks up.
    const std::vector<std::pair<std::string, std::vector<SimPutt>>> lines = {
        {"one putt, slow", {{0, 60}}},
        {"one putt, fast", {{0, 80}}},
        {"two putts", {{0, 50}, {0, 20}}},
        {"short of the hole", {{0, 50}}},
    };
    std::map<std::string, Play> out;
    for (const auto& [name, putts] : lines) {
      SimOptions o;
      o.course = 1;
      o.putts = putts;
      const SimResult r = context.run(o);
      const auto course = replay::courseFile(context.forRun(), "stage", 1);
      // A line that could not be played is left out instead of stopping the rest; play() then
      // fails the test that asks for it, by name.
      if (!r.error.empty() || !course) continue;
      Play p;
      p.replay = replay::record(o, r, *course, 1);
      p.text = replay::format(p.replay);
      out[name] = p;
    }
    return out;
  }();
  return kPlays;
}

// A missing name marks the test failed but still returns a reference, to an empty Play, because
// EXPECT does not stop the test. Callers therefore assert that the text is not empty before they
// rely on it.
const Play& play(const std::string& name) {
  auto it = plays().find(name);
  EXPECT_NE(it, plays().end()) << name;
  static const Play kNone;
  return it == plays().end() ? kNone : it->second;
}

// The status starts as Internal, so a submission that got no reply can't pass for an accepted one.
struct Submitted {
  Status status = Status::Internal;
  std::string error;
  bool improved = false;
  int putts = 0;
  std::int64_t frames = 0, rank = 0;
};
struct Row {
  std::string name;
  int putts;
  std::int64_t frames;
  // Lets a whole board be compared with one EXPECT_EQ on vectors, order included.
  bool operator==(const Row&) const = default;
};

class ProofTest : public ServerTest {
 protected:
  // Gives the server a prover with two checking threads. The queue length comes from a virtual
  // method, so a derived fixture can change that alone and keep the rest.
  void configure(ServerConfig& config) override {
    GameProverOptions o;
    o.resources = SKYPUTT_RESOURCES;
    o.threads = 2;
    o.queueLimit = queueLimit();
    config.prover = makeGameProver(o);
  }
  virtual std::size_t queueLimit() const { return 16; }

  // Builds the request without sending it, so that a caller can either wait for the answer with
  // call or send several at once with post. The order and widths of the fields are the message
  // format: the putts travel in one byte, so a value above 255 would wrap.
  static wire::Writer submission(Client& c, int stage, int putts, std::int64_t frames,
                                 const std::string& text) {
    auto w = c.begin(Kind::StageSubmit);
    w.u16(std::uint16_t(stage)).u8(std::uint8_t(putts)).i64(frames).bytes(text.data(), text.size());
    return w;
  }
  // The body is read only when the status is Ok, in the order the server wrote it; for a refusal
  // the score fields keep their zeros and the error text says why.
  static Submitted answer(const std::optional<Frame>& reply) {
    Submitted s;
    if (!reply) return s;
    s.status = reply->status;
    s.error = reply->error;
    if (s.status == Status::Ok) {
      auto r = reply->body();
      s.improved = r.u8() != 0;
      s.putts = r.u8();
      s.frames = r.i64();
      s.rank = r.i64();
    }
    return s;
  }
  // A replay check may take a while on a loaded machine: wait long.
  static Submitted submit(Client& c, int stage, int putts, std::int64_t frames,
                          const std::string& text) {
    return answer(c.call(submission(c, stage, putts, frames, text), 20000));
  }
  // Claims exactly the stage, putts and frames that the replay itself records, which makes this
  // the honest submission.
  static Submitted submit(Client& c, const Play& p) {
    return submit(c, p.replay.course, p.replay.outcome.putts, p.replay.outcome.frames, p.text);
  }
  // Asks for at most ten rows and checks on the way that their ranks run 1, 2, 3 without gaps. The
  // second number of each row, the account id, is read and dropped because the fields after it can
  // be reached only in order.
  static std::vector<Row> top(Client& c, int stage) {
    auto w = c.begin(Kind::StageTop);
    w.u16(std::uint16_t(stage)).u16(10);
    auto reply = c.call(std::move(w));
    EXPECT_TRUE(reply && reply->status == Status::Ok);
    std::vector<Row> rows;
    if (!reply || reply->status != Status::Ok) return rows;
    auto r = reply->body();
    const int n = r.u16();
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(r.i64(), i + 1);
      r.i64();
      Row row;
      row.name = r.str(200);
      row.putts = r.u8();
      row.frames = r.i64();
      rows.push_back(row);
    }
    r.end();
    return rows;
  }
};

// Used by the test library to print rows when a comparison fails, for example "bob 1/240" for one
// putt in 240 frames.
std::ostream& operator<<(std::ostream& os, const Row& r) {
  return os << r.name << " " << r.putts << "/" << r.frames;
}

TEST_F(ProofTest, ForgedScoresAreRefusedAndNothingIsStored) {
  const Play& real = play("one putt, slow");
  ASSERT_FALSE(real.text.empty());
  const replay::Replay& good = real.replay;
  // Changes a copy and formats it again, so the text stays well formed and only the altered value
  // can give it away.
  auto forged = [&](auto change) {
    replay::Replay r = good;
    change(r);
    return replay::format(r);
  };
  std::string truncated = real.text.substr(0, real.text.size() / 2);
  struct Case {
    const char* name;
    int stage, putts;
    std::int64_t frames;
    std::string text;
    Status status;
    const char* error;  // part of the refusal
  };
  const int putts = good.outcome.putts;
  const std::int64_t frames = good.outcome.frames;
  // Nearly all refusals share one status, so the expected part of the message is what shows which
  // check caught the case. Taking 30 frames off both the claim and the replay's outcome makes the
  // two agree, so comparing them finds nothing and only playing the putts again does. Taking 1 off
  // the claim alone is caught by that comparison.
  const std::vector<Case> cases = {
      {"fewer frames claimed than played", 1, putts, frames - 1, real.text, Status::BadRequest,
       "not the score claimed"},
      {"more putts claimed than played", 1, putts + 1, frames, real.text, Status::BadRequest,
       "not the score claimed"},
      {"the replay's outcome changed to fewer frames", 1, putts, frames - 30,
       forged([](replay::Replay& r) { r.outcome.frames -= 30; }), Status::BadRequest,
       "does not prove"},
      {"a putt's force changed", 1, putts, frames,
       forged([](replay::Replay& r) { r.putts[0].force.z *= 0.9f; }), Status::BadRequest,
       "does not prove"},
      {"made on other course bytes", 1, putts, frames,
       forged([](replay::Replay& r) { r.courseHash ^= 0x10; }), Status::BadRequest,
       "course's bytes changed"},
      {"a play of stage 1 sent for stage 2", 2, putts, frames, real.text, Status::BadRequest,
       "not a play of stage 2"},
      {"a truncated replay", 1, putts, frames, truncated, Status::BadRequest, "does not prove"},
      {"a play that does not hole", 1, play("short of the hole").replay.outcome.putts,
       play("short of the hole").replay.outcome.frames, play("short of the hole").text,
       Status::BadRequest, "does not hole"},
      {"a stage out of range", 0, putts, frames, real.text, Status::BadRequest, "stage must be"},
  };
  auto ann = player("ann");
  for (const auto& c : cases) {
    const Submitted s = submit(*ann, c.stage, c.putts, c.frames, c.text);
    EXPECT_EQ(s.status, c.status) << c.name << ": " << s.error;
    EXPECT_NE(s.error.find(c.error), std::string::npos) << c.name << ": " << s.error;
  }
  // Both boards are checked because one case above named stage 2.
  EXPECT_TRUE(top(*ann, 1).empty());
  EXPECT_TRUE(top(*ann, 2).empty());

  // A replay over the size limit is refused unplayed.
  const Submitted big = submit(*ann, 1, putts, frames, std::string(wire::kMaxReplayBytes + 1, 'x'));
  // The text is no replay either, yet the answer is TooLarge and not BadRequest: the size is
  // judged before the content.
  EXPECT_EQ(big.status, Status::TooLarge) << big.error;

  // Signed-in senders only.
  auto stranger = connect();
  // The play and the claim are real, so the missing sign-in is the only reason left for a refusal.
  EXPECT_EQ(answer(stranger->call(submission(*stranger, 1, putts, frames, real.text), 5000)).status,
            Status::Unauthorized);
}

TEST_F(ProofTest, RealScoresAreStoredAsPlayedRankedByPuttsThenFramesWithTheirReplays) {
  const Play &slow = play("one putt, slow"), &fast = play("one putt, fast"),
             &two = play("two putts");
  ASSERT_FALSE(slow.text.empty() || fast.text.empty() || two.text.empty());
  // The ranks expected below rest on this order of frames. If the recorded plays ever change it,
  // the test stops here instead of failing later on a rank.
  ASSERT_LT(fast.replay.outcome.frames, slow.replay.outcome.frames);
  ASSERT_LT(slow.replay.outcome.frames, two.replay.outcome.frames);
  auto ann = player("ann"), bob = player("bob"), cy = player("cy");

  // The plays arrive worst first, so each new player goes in at rank 1 and pushes the earlier ones
  // down.
  Submitted s = submit(*cy, two);
  ASSERT_EQ(s.status, Status::Ok) << s.error;
  EXPECT_TRUE(s.improved);
  EXPECT_EQ(s.putts, 2);
  EXPECT_EQ(s.frames, two.replay.outcome.frames);
  EXPECT_EQ(s.rank, 1);
  s = submit(*ann, slow);
  ASSERT_EQ(s.status, Status::Ok) << s.error;
  EXPECT_EQ(s.rank, 1);  // one putt beats two, however many frames
  s = submit(*bob, fast);
  ASSERT_EQ(s.status, Status::Ok) << s.error;
  EXPECT_EQ(s.rank, 1);  // the same putts in fewer frames
  // A worse real play keeps the best.
  s = submit(*ann, two);
  ASSERT_EQ(s.status, Status::Ok) << s.error;
  EXPECT_FALSE(s.improved);
  // The reply carries the stored best, not the play just sent: one putt, although this one took
  // two. The rank is 2 because bob is now ahead.
  EXPECT_EQ(s.putts, 1);
  EXPECT_EQ(s.frames, slow.replay.outcome.frames);
  EXPECT_EQ(s.rank, 2);

  const std::vector<Row> want = {{"bob", 1, fast.replay.outcome.frames},
                                 {"ann", 1, slow.replay.outcome.frames},
                                 {"cy", 2, two.replay.outcome.frames}};
  EXPECT_EQ(top(*cy, 1), want);
  EXPECT_TRUE(top(*cy, 2).empty());

  // The top entry's replay comes back as submitted, and plays as the board says.
  auto topReply = [&](Client& c, std::int64_t account) {
    auto w = c.begin(Kind::StageReplay);
    w.u16(1).i64(account);
    return c.call(std::move(w));
  };
  auto w = cy->begin(Kind::StageTop);
  w.u16(1).u16(1);
  auto first = cy->call(std::move(w));
  ASSERT_TRUE(first && first->status == Status::Ok);
  auto r = first->body();
  ASSERT_EQ(r.u16(), 1);
  r.i64();
  // A replay is asked for by account id, and the board is where a client finds it. The top row is
  // bob's, so the text expected back is that of the fast play.
  const std::int64_t bobId = r.i64();
  auto got = topReply(*cy, bobId);
  ASSERT_TRUE(got && got->status == Status::Ok) << (got ? got->error : "no reply");
  auto body = got->body();
  auto bytes = body.bytes(wire::kMaxReplayBytes);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), fast.text);
  // An id that none of the three players is expected to have, to get the answer for an account
  // without a stored play.
  auto none = topReply(*cy, bobId + 1000);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->status, Status::NotFound);

  // The three existing boards are untouched by stage scores.
  auto scores = cy->begin(Kind::ScoreTop);
  scores.str("LEADER_STAGE").u16(10);
  auto board = cy->call(std::move(scores));
  ASSERT_TRUE(board && board->status == Status::Ok);
  EXPECT_EQ(board->body().u16(), 0);
}

class FullQueueTest : public ProofTest {
 protected:
  std::size_t queueLimit() const override { return 1; }
};

TEST_F(FullQueueTest, AFullCheckingQueueAnswersBusyAtOnceAndTheRestAreProven) {
  const Play& real = play("one putt, fast");
  ASSERT_FALSE(real.text.empty());
  // Two checking threads and room for one more waiting: of eight submissions sent at once, at
  // least five find the queue full.
  std::vector<std::unique_ptr<Client>> players;
  // Holds the request id of each post at the index of its player, so that the reply can be fetched
  // later from the right connection.
  std::vector<std::uint32_t> ids;
  for (int i = 0; i < 8; ++i) players.push_back(player("p" + std::to_string(i)));
  // post does not wait for the answer. With call, each submission would be finished before the
  // next was sent and the queue would never fill.
  for (auto& p : players)
    ids.push_back(p->post(
        submission(*p, 1, real.replay.outcome.putts, real.replay.outcome.frames, real.text)));
  int proven = 0;
  // Indexes rather than a count, because the same players submit again below on the same
  // connections.
  std::vector<std::size_t> refused;
  for (std::size_t i = 0; i < players.size(); ++i) {
    // Each reply is awaited on its player's own connection, so the order in which the checks
    // finish does not matter.
    const Submitted s = answer(players[i]->reply(ids[i], 20000));
    if (s.status == Status::RateLimited) {
      refused.push_back(i);
      EXPECT_NE(s.error.find("try again later"), std::string::npos) << s.error;
    } else {
      EXPECT_EQ(s.status, Status::Ok) << s.error;
      ++proven;
    }
  }
  EXPECT_GE(refused.size(), 5u);
  EXPECT_GE(proven, 1);
  // Each player has an account of their own, so every proven play adds one row; refused ones must
  // add none.
  EXPECT_EQ(top(*players[0], 1).size(), std::size_t(proven));
  // A refused player's connection is served on: once the queue has room, the score is proven.
  for (std::size_t i : refused) {
    // By now all eight answers are in, and these go one at a time, each waiting for its answer, so
    // a queue of one is enough.
    const Submitted s = submit(*players[i], real);
    EXPECT_EQ(s.status, Status::Ok) << s.error;
  }
  // Eight rows fit in the ten that top() asks for; with more than ten players this comparison
  // would fail.
  EXPECT_EQ(top(*players[0], 1).size(), players.size());
}

}  // namespace
}  // namespace skyputt::server::test
