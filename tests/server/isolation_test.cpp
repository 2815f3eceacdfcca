// One client can never hurt the others: refusals write nothing, values stay in bounds, dropped
// sessions stop at once, names are clean, a busy or full store never stalls rooms or locks out
// existing players.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <thread>

#include "names.h"
#include "server_fixture.h"
#include "store_sqlite.h"
#include "store_worker.h"

using namespace skyputt::server;
using test::expectEvent;
using test::saveRead;
using test::saveWrite;
using test::secretFor;
using test::ServerTest;
using wire::Kind;
using wire::Status;

namespace {

// Reads the server's database beside it (WAL lets a reader in while the server writes).
struct Accounts {
  // Stays -1 when the database could not be opened or queried, which keeps a failed read apart
  // from an empty table, whose count is 0.
  std::int64_t count = -1;
  std::vector<std::string> names;
};
// Opens a read-only connection of its own for each call, so it sees what is committed at that
// moment and can't disturb the server's data. Names come in id order, so two results can be
// compared directly.
Accounts accountsIn(const std::string& db) {
  Accounts out;
  sqlite3* h = nullptr;
  if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    // SQLite usually hands out a handle even when opening fails, and it has to be closed all the
    // same.
    sqlite3_close(h);
    return out;
  }
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(h, "SELECT display_name FROM accounts ORDER BY id", -1, &s, nullptr) ==
      SQLITE_OK) {
    out.count = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
      ++out.count;
      // The text SQLite returns lasts only until the next step, so it is copied into a string
      // here.
      out.names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    }
  }
  sqlite3_finalize(s);
  sqlite3_close(h);
  return out;
}

// Sends a save with a payload of the given size, for tests where the number of bytes matters and
// the content does not. An empty result means that no reply came.
std::optional<Frame> saveWriteBytes(Client& c, std::int64_t played, std::size_t bytes) {
  auto w = c.begin(Kind::SaveWrite);
  w.str("gamestate").i64(played).str("d").bytes(std::vector<std::uint8_t>(bytes, 0x5A));
  return c.call(std::move(w), 5000);
}

std::optional<Frame> reportScore(Client& c, const std::string& board, std::int64_t score) {
  auto w = c.begin(Kind::ScoreReport);
  w.str(board).i64(score);
  return c.call(std::move(w));
}

// Holds the store thread for a while, as a slow disk would.
void stallStore(Server& server, int ms) {
  // The delay is captured by value, so the job does not depend on this call's stack frame when the
  // store thread gets to it.
  server.onStore([ms](Store&) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); });
}

class NewAccountLimitTest : public ServerTest {
 protected:
  // A total of 0 means no limit: two accounts are still created under this setting. Only the limit
  // per address can then cause the refusal.
  void configure(ServerConfig& c) override {
    c.newAccountsPerAddress = 2;
    c.newAccountsTotal = 0;
  }
};

class TotalAccountLimitTest : public ServerTest {
 protected:
  // The mirror case: the limit per address is off, so a refusal can only come from the total.
  void configure(ServerConfig& c) override {
    c.newAccountsPerAddress = 0;
    c.newAccountsTotal = 1;
  }
};

}  // namespace

TEST_F(ServerTest, ARefusedSignInWritesNothing) {
  auto ann = player("ann");
  auto bob = player("bob");
  const Accounts before = accountsIn(dir.file("server.db"));
  // Besides the number of players, this proves that the database could be read. Otherwise two
  // failed reads would compare as equal further down.
  ASSERT_EQ(before.count, 2);
  struct Case {
    const char* what;
    std::string name;
    std::vector<std::uint8_t> secret;
    Status expected;
  } cases[] = {
      {"a new device while signed in", "intruder", secretFor("new-device"), Status::WrongState},
      {"another player's device while signed in", "Mallory", secretFor("bob"), Status::WrongState},
      {"a bad name for a new device", "bad\nname", secretFor("other-device"), Status::BadRequest},
      {"a bad name for an existing one",
       "\xE2\x80\xAE"
       "bob",
       secretFor("bob"), Status::BadRequest},
  };
  // Every attempt goes out on Ann's signed-in connection. The first two carry another device's
  // secret and get WrongState; the last two carry a bad name, which is reported as BadRequest even
  // though she is signed in.
  for (const auto& k : cases) {
    auto reply = ann->signIn(k.name, k.secret);
    ASSERT_TRUE(reply) << k.what;
    EXPECT_EQ(reply->status, k.expected) << k.what;
  }
  const Accounts after = accountsIn(dir.file("server.db"));
  EXPECT_EQ(after.count, 2) << "a refused sign-in created an account";
  EXPECT_EQ(after.names, before.names) << "a refused sign-in renamed an account";
  // Ann's own session goes on.
  EXPECT_EQ(ann->call(ann->begin(Kind::Ping))->status, Status::Ok);
}

TEST_F(NewAccountLimitTest, NewAccountsPerAddressAreLimitedAndExistingOnesStillSignIn) {
  auto a = player("first");
  auto b = player("second");
  auto c = connect();
  auto refused = c->signIn("third", secretFor("third"));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, Status::RateLimited);
  EXPECT_NE(refused->error.find("new accounts"), std::string::npos) << refused->error;
  EXPECT_EQ(accountsIn(dir.file("server.db")).count, 2);
  // A reconnect does not reset the limit; an existing account is not a new one.
  auto d = connect();
  EXPECT_EQ(d->signIn("third", secretFor("third"))->status, Status::RateLimited);
  // The secret decides which account this is, not the name, so a known secret with a new name
  // counts as an existing player and passes the used-up limit.
  EXPECT_EQ(d->signIn("first again", secretFor("first"))->status, Status::Ok);
}

TEST_F(TotalAccountLimitTest, NewAccountsInTotalAreLimited) {
  auto a = player("only");
  auto c = connect();
  auto refused = c->signIn("more", secretFor("more"));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, Status::RateLimited);
  EXPECT_EQ(accountsIn(dir.file("server.db")).count, 1);
}

namespace {
class BoundsTest : public ServerTest {
 protected:
  void configure(ServerConfig& c) override {
    // These two values set the edges used below: a first save may claim at most 3600000 ms, and a
    // later one may run ahead of the stored time by the margin plus the time that has really
    // passed.
    c.firstSavePlayedMs = 3600000;  // one hour
    c.playedMarginMs = 60000;
    c.leaderboards.clear();  // no catalogue: the default range applies
    c.achievements.clear();
  }
};
}  // namespace

TEST_F(BoundsTest, PlayedTimeGrowsNoFasterThanTheClock) {
  auto ann = player("ann");
  struct Step {
    const char* what;
    std::int64_t played;
    Status status;
  } steps[] = {
      {"first save past the cap", INT64_MAX, Status::BadRequest},
      {"first save just past the cap", 3600001, Status::BadRequest},
      {"first save at the cap", 3600000, Status::Ok},
      {"far past the stored time", 3600000 + 3600000, Status::BadRequest},
      {"past the stored time and the margin", 3600000 + 61000, Status::BadRequest},
      {"within the margin", 3600000 + 30000, Status::Ok},
  };
  // The order matters, because each step is judged against the last accepted save. After 3600000
  // is stored, the limit is 3660000 plus the real time since then. So 3661000 is refused as long
  // as less than a second has passed, and 3630000 is accepted.
  for (const auto& s : steps) {
    auto reply = saveWrite(*ann, s.played, s.what);
    ASSERT_TRUE(reply) << s.what;
    EXPECT_EQ(reply->status, s.status) << s.what << ": " << reply->error;
  }
  // Each step saved its own label as data, so the label read back tells which write was the last
  // to be stored.
  EXPECT_EQ(saveRead(*ann), "within the margin");
  // A real later save still wins over what is stored: nothing got stuck at a huge value.
  auto later = saveWrite(*ann, 3600000 + 31000, "later");
  ASSERT_EQ(later->status, Status::Ok);
  EXPECT_EQ(later->body().u8(), std::uint8_t(wire::SaveOutcome::Written));
}

// The default range runs from 0 to 2147483647. The value 1 << 31 is 2147483648, one past the top,
// and -1 is one below the bottom.
TEST_F(BoundsTest, ScoresStayInRangeWithoutACatalogue) {
  auto ann = player("ann");
  struct Case {
    std::int64_t score;
    Status status;
  } cases[] = {{INT64_MAX, Status::BadRequest}, {std::int64_t(1) << 31, Status::BadRequest},
               {-1, Status::BadRequest},        {INT64_MIN, Status::BadRequest},
               {2147483647, Status::Ok},        {0, Status::Ok}};
  for (const auto& k : cases) {
    auto reply = reportScore(*ann, "ANY_BOARD", k.score);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, k.status) << k.score;
  }
  auto top = ann->begin(Kind::ScoreTop);
  top.str("ANY_BOARD").u16(5);
  auto board = ann->call(std::move(top));
  ASSERT_TRUE(board);
  auto r = board->body();
  // Six reports leave one row: the refused ones added nothing, and the accepted ones share the
  // player's entry.
  ASSERT_EQ(r.u16(), 1);
  r.i64();
  r.i64();
  r.str(100);
  // The accepted 0 came after the maximum and did not replace it, so the board keeps a player's
  // best score and not the latest. The fields before the score are read only to reach it.
  EXPECT_EQ(r.i64(), 2147483647);
}

TEST_F(ServerTest, ADroppedSessionStopsAtOnceOnItsConnection) {
  auto first = player("ann");
  ASSERT_EQ(first->call(first->begin(Kind::Ping))->status, Status::Ok);
  // Signing in on more devices than an account keeps sessions for drops the oldest.
  std::vector<std::unique_ptr<Client>> devices;
  // The first sign-in plus kSessionsPerAccount more makes one session too many, so exactly the
  // oldest has to go. The last check of the test shows that the others were kept.
  for (int i = 0; i < Store::kSessionsPerAccount; ++i) devices.push_back(player("ann"));
  // The connection itself stays open and still gets a reply; only its session is gone. Resuming
  // with the old token on a new connection must fail in the same way.
  EXPECT_EQ(first->call(first->begin(Kind::Ping))->status, Status::Unauthorized);
  auto resumed = connect();
  resumed->setToken(first->token());
  EXPECT_EQ(resumed->call(resumed->begin(Kind::Ping))->status, Status::Unauthorized);
  for (auto& d : devices) EXPECT_EQ(d->call(d->begin(Kind::Ping))->status, Status::Ok);
}

TEST(DisplayNames, AreNormalisedAndRefusedWithTheFaultNamed) {
  struct Case {
    const char* what;
    std::string name;
    std::string normal;  // empty: refused
    std::string fault;   // part of the message
  } cases[] = {
      {"plain", "Ann", "Ann", ""},
      {"decomposed accent becomes one character", "Rene\xCC\x81", "Ren\xC3\xA9", ""},
      {"emoji joined by ZWJ", "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB",
       "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB", ""},
      {"newline", "a\nb", "", "line break"},
      {"line separator",
       "a\xE2\x80\xA8"
       "b",
       "", "line break"},
      {"tab", "a\tb", "", "tab"},
      {"escape",
       "a\x1B"
       "b",
       "", "control"},
      {"right-to-left override",
       "\xE2\x80\xAE"
       "evil",
       "", "bidirectional"},
      {"left-to-right isolate",
       "\xE2\x81\xA6"
       "x",
       "", "bidirectional"},
      {"zero-width space",
       "a\xE2\x80\x8B"
       "b",
       "", "invisible"},
      {"byte order mark",
       "\xEF\xBB\xBF"
       "ann",
       "", "invisible"},
      {"private use", "\xEE\x80\x80", "", "private-use"},
      {"empty", "", "", "empty"},
      {"only spaces", "   ", "", "only spaces"},
      {"33 bytes", std::string(33, 'n'), "", "at most 32 bytes"},
  };
  for (const auto& k : cases) {
    std::string out;
    std::string fault = normaliseDisplayName(k.name, out);
    // An empty normal form marks a name that must be refused. If such a name were accepted, the
    // fault would be empty, the expected words would not be found in it, and the check would fail.
    if (k.normal.empty()) {
      EXPECT_NE(fault.find(k.fault), std::string::npos) << k.what << ": " << fault;
    } else {
      EXPECT_EQ(fault, "") << k.what;
      // For example, "Rene" followed by the two-byte combining accent is six bytes long and comes
      // out as five, with the last letter and its accent merged into one character.
      EXPECT_EQ(out, k.normal) << k.what;
    }
  }
}

TEST_F(ServerTest, OpponentsAndLeaderboardsSeeTheNormalisedName) {
  Pair p = matched("Rene\xCC\x81", "bob");
  EXPECT_EQ(p.sb.otherName, "Ren\xC3\xA9");
  // The secret is derived from the name as first typed, so this is the same player trying to take
  // a bad name, and the answer is about the name.
  auto again = p.a->signIn("a\nb", secretFor("Rene\xCC\x81"));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, Status::BadRequest);
  EXPECT_NE(again->error.find("line break"), std::string::npos) << again->error;
}

TEST_F(ServerTest, RoomMessagesDoNotWaitForTheStore) {
  Pair p = matched();
  // The store is held for a while (a slow disk); meanwhile a save waits, and the room goes on.
  stallStore(*server, 800);
  auto start = std::chrono::steady_clock::now();
  auto save = p.a->begin(Kind::SaveWrite);
  save.str("gamestate").i64(1).str("d").bytes("x", 1);
  // Sent without waiting for the reply, which can't come while the store is held. That leaves the
  // same client free to send room messages.
  p.a->sendRaw(save.take());
  for (int i = 0; i < 5; ++i) {
    roomSend(*p.a, {1, std::uint8_t(i)});
    auto m = expectEvent(*p.b, Kind::RoomMessage, 700);
    auto r = m.body();
    r.str(100);
    r.u8();
    // The second byte counts up, so a lost, repeated or reordered message would show.
    EXPECT_EQ(r.bytes(10), (std::vector<std::uint8_t>{1, std::uint8_t(i)}));
  }
  // The store is held for 800 ms, so five round trips within 700 ms can't have waited for it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(700));
}

namespace {
class StormTest : public ServerTest {
 protected:
  // Must stay well below the 900 ms for which the test holds the store. Otherwise the sign-in
  // would be answered before its timeout could run out, and the test would prove nothing.
  void configure(ServerConfig& c) override { c.signInTimeoutMs = 300; }
};
}  // namespace

TEST_F(StormTest, ASignInWaitingForTheStoreIsNotTimedOut) {
  auto c = connect();
  stallStore(*server, 900);
  auto w = c->begin(Kind::SignIn);
  w.str("patient").bytes(secretFor("patient"));
  // The client waits 3000 ms, longer than the stall, so a missing reply points to the server
  // having closed the connection.
  auto reply = c->call(std::move(w), 3000);
  ASSERT_TRUE(reply) << "closed while its sign-in waited: "
                     << (c->closeReason() ? int(*c->closeReason()) : -1);
  EXPECT_EQ(reply->status, Status::Ok);
  EXPECT_TRUE(c->connected());
}

namespace {
class ByteRateTest : public ServerTest {
 protected:
  void configure(ServerConfig& c) override {
    // The burst is 204800 bytes and one test save carries 194560, so a connection can afford one
    // but not two. At 1000 bytes per second the gap would take about three minutes to refill, so
    // the speed of the test machine hardly matters.
    c.bytesPerSecond = 1000;
    c.bytesBurst = 200 * 1024;
  }
};
}  // namespace

TEST_F(ByteRateTest, BigFramesAreLimitedByBytesPerConnectionAndPerAccount) {
  auto phone = player("ann");
  // One big save fits the burst; the next, within the frame rate, is over the byte budget.
  EXPECT_EQ(saveWriteBytes(*phone, 1, 190 * 1024)->status, Status::Ok);
  auto second = saveWriteBytes(*phone, 2, 190 * 1024);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, Status::RateLimited);
  EXPECT_NE(second->error.find("bytes"), std::string::npos) << second->error;
  EXPECT_EQ(phone->call(phone->begin(Kind::Ping))->status, Status::Ok);  // small frames still pass
  // The account's allowance is twice a connection's: more devices do not multiply it.
  auto tablet = player("ann");
  auto laptop = player("ann");
  EXPECT_EQ(saveWriteBytes(*tablet, 3, 190 * 1024)->status, Status::Ok);
  // The laptop's own allowance is untouched, so this refusal comes from the account. Its 409600
  // bytes have already paid for the phone's and the tablet's saves, 389120 together, and the
  // remaining 20480 can't cover a third.
  EXPECT_EQ(saveWriteBytes(*laptop, 4, 190 * 1024)->status, Status::RateLimited);
  // Another account is not touched by any of it.
  auto bob = player("bob");
  EXPECT_EQ(saveWriteBytes(*bob, 1, 190 * 1024)->status, Status::Ok);
}

namespace {
class BudgetTest : public ServerTest {
 protected:
  void configure(ServerConfig& c) override { c.dbBudgetBytes = budget; }
  // Starts the server again on the same database with another budget. The new value has to be set
  // before SetUp, since configure copies it into the new server's settings.
  void restartWithBudget(std::int64_t bytes) {
    stopServer();
    budget = bytes;
    SetUp();
  }
  // Zero sets no budget, so the first server of a test stores freely.
  std::int64_t budget = 0;
};
}  // namespace

TEST_F(BudgetTest, OverTheBudgetNothingNewIsStoredAndExistingPlayersStillSignIn) {
  {
    auto ann = player("ann");
    ASSERT_EQ(saveWrite(*ann, 10, "ann's game")->status, Status::Ok);
  }
  // Any existing database is larger than one byte, so the server is over its budget from the
  // start.
  restartWithBudget(1);
  auto stranger = connect();
  auto refused = stranger->signIn("new", secretFor("new"));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, Status::StorageFull);
  EXPECT_NE(refused->error.find("storage full"), std::string::npos) << refused->error;
  EXPECT_EQ(accountsIn(dir.file("server.db")).count, 1);

  auto ann = player("ann");
  EXPECT_EQ(saveRead(*ann), "ann's game");
  EXPECT_EQ(saveWrite(*ann, 20, "a longer game than before")->status, Status::StorageFull);
  // Both texts are 10 bytes long, so this replaces the stored game without adding to it, while the
  // 25 bytes tried before would have grown it.
  EXPECT_EQ(saveWrite(*ann, 20, "same size!")->status, Status::Ok);  // grows nothing
  EXPECT_EQ(reportScore(*ann, "LEADER_STAGE", 5)->status, Status::StorageFull);
  EXPECT_EQ(ann->call(ann->begin(Kind::Ping))->status, Status::Ok);
}

TEST_F(ServerTest, AFullDiskRefusesWritesClearlyAndKeepsExistingPlayersSignedIn) {
  auto ann = player("ann");
  ASSERT_EQ(saveWrite(*ann, 10, "kept")->status, Status::Ok);
  server->onStore([](Store& s) {
    auto& file = dynamic_cast<SqliteStore&>(s);
    // Capping the file at its present size makes SQLite run out of room as on a full disk, without
    // filling a real one. The cast to a reference throws if the server runs on another kind of
    // store.
    file.capFileBytes(file.usedBytes());
  });
  auto big = saveWriteBytes(*ann, 20, 190 * 1024);
  ASSERT_TRUE(big);
  EXPECT_EQ(big->status, Status::StorageFull) << big->error;
  EXPECT_EQ(saveRead(*ann), "kept");
  // Signing in again, on this device and on another, works; the sessions serve requests.
  std::vector<std::unique_ptr<Client>> devices;
  // Each sign-in needs a new session even though the file can't grow. Resuming by token on a fresh
  // connection then shows that these sessions can be used beyond the connection that made them.
  for (int i = 0; i < 3; ++i) devices.push_back(player("ann"));
  for (auto& d : devices) {
    EXPECT_EQ(saveRead(*d), "kept");
    auto resumed = connect();
    resumed->setToken(d->token());
    EXPECT_EQ(resumed->call(resumed->begin(Kind::Ping))->status, Status::Ok);
  }
}

// Jobs that share a batch must still fail one by one. Job 1 throws after its write, so its account
// has to vanish while those of jobs 0 and 2 remain, and each completion must report its own job's
// result in posting order.
TEST(StoreWorker, AFailingJobUndoesOnlyItselfAndCompletionsFollowTheCommit) {
  test::TempDir dir;
  auto store = std::make_unique<SqliteStore>(dir.file("w.db"));
  // The 1000 is the bound on queued bytes, which the job of 2000 bytes further down exceeds.
  StoreWorker worker(std::move(store), 100, 1000);
  std::vector<std::string> done;
  // The first job holds the thread so that the next three queue and run as one batch.
  StoreWorker::Job hold;
  hold.run = [](Store&) { std::this_thread::sleep_for(std::chrono::milliseconds(100)); };
  ASSERT_TRUE(worker.post(std::move(hold)));
  for (int i = 0; i < 3; ++i) {
    StoreWorker::Job j;
    j.run = [i](Store& s) {
      // The key is hashed from the job's number, so each job creates a different account and the
      // final check can compute the same key again.
      s.createAccount(labelledHash("t", &i, sizeof i), "p" + std::to_string(i), 1);
      if (i == 1) throw StoreError("job 1 fails after its write");
    };
    j.done = [i, &done](const StoreError* e) {
      done.push_back(std::to_string(i) + (e ? " failed" : " ok"));
    };
    ASSERT_TRUE(worker.post(std::move(j)));
  }
  // A job whose bytes would pass the byte bound is refused at once.
  StoreWorker::Job heavy;
  heavy.bytes = 2000;
  EXPECT_FALSE(worker.post(std::move(heavy)));
  // Completions are run from the test's own thread, the one that reads the list afterwards. The
  // loop ends once no job is outstanding.
  while (worker.outstanding() > 0) {
    worker.runCompletions();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(done, (std::vector<std::string>{"0 ok", "1 failed", "2 ok"}));
  worker.stop();
  // The worker is stopped first, and a new store then reads the file, so the check sees what was
  // really committed and not state held in memory.
  SqliteStore reopened(dir.file("w.db"));
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(reopened.findAccount(labelledHash("t", &i, sizeof i)).has_value(), i != 1)
        << "job " << i;
}

TEST_F(ByteRateTest, AConnectionThatKeepsSendingBigFramesPastItsAllowanceIsClosed) {
  auto hog = player("hog");
  auto calm = player("calm");
  ASSERT_EQ(saveWriteBytes(*hog, 1, 190 * 1024)->status, Status::Ok);
  // Each refused save still cost its whole transfer: a few in a row close the connection.
  for (int i = 0; i < 4 && hog->connected(); ++i) {
    auto w = hog->begin(Kind::SaveWrite);
    w.str("gamestate").i64(2 + i).str("d").bytes(std::vector<std::uint8_t>(190 * 1024, 1));
    hog->sendRaw(w.take());
  }
  ASSERT_TRUE(hog->waitClosed(5000));
  EXPECT_EQ(hog->closeReason(), std::uint32_t(wire::CloseReason::RateLimit));
  // The other player's connection has its own allowance, so closing one must not affect the other.
  EXPECT_EQ(calm->call(calm->begin(Kind::Ping))->status, Status::Ok);
}
