/*
 * Runs the SQLite store against a real database file in a temporary folder that the fixture makes
 * afresh for each test. Tests sign accounts in or create them directly, then use the returned id
 * as the key for sessions, saves, achievements and scores. Time is passed in as plain numbers, so
 * expiry, sliding, tie-breaking and age-out can be checked at exact moments without waiting on a
 * clock. Some tests close the fixture's store first, to open the same file another way.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "store_sqlite.h"
#include "test_support.h"

using namespace skyputt::server;
using test::TempDir;

namespace {

// Serves for account secrets and session tokens alike. Equal strings give equal digests, so a test
// can name the same account or session again just by repeating its text.
Digest digestOf(const std::string& s) {
  return sha256(s);
}

class StoreTest : public ::testing::Test {
 protected:
  // Must stay declared before the store: the store's initializer asks it for a path, and members
  // are destroyed in reverse order, so the database is closed before its folder is removed.
  TempDir dir;
  std::unique_ptr<SqliteStore> store = std::make_unique<SqliteStore>(dir.file("s.db"));
  // Uses the name as both secret and display name, so calling it again with the same name returns
  // the same id instead of making a second account.
  std::int64_t account(const std::string& who, std::int64_t now = 1000) {
    return store->signIn(digestOf(who), who, now);
  }
};

}  // namespace

TEST_F(StoreTest, SchemaIsCreatedOnceAndKeptOnReopen) {
  EXPECT_EQ(store->schemaVersion(), SqliteStore::kSchemaVersion);
  std::int64_t a = account("ann");
  // Closes the first store before the next line opens the file. With the assignment alone, the new
  // store would be built while the old one still had it open.
  store.reset();
  store = std::make_unique<SqliteStore>(dir.file("s.db"));
  EXPECT_EQ(store->schemaVersion(), SqliteStore::kSchemaVersion);
  EXPECT_EQ(account("ann"), a);
}

TEST_F(StoreTest, RefusesADatabaseFromANewerServer) {
  // The fixture's store has already created the file; it is closed here so that a plain connection
  // can change the version stored in it.
  store.reset();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(dir.file("s.db").c_str(), &db), SQLITE_OK);
  // SQLite leaves user_version for the application's own use. The number has to stay above
  // kSchemaVersion for the file to count as newer.
  sqlite3_exec(db, "PRAGMA user_version=99", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  EXPECT_THROW(SqliteStore(dir.file("s.db")), StoreError);
}

TEST_F(StoreTest, SignInFindsTheAccountBySecretAndRenamesIt) {
  std::int64_t a = account("ann");
  std::int64_t b = account("bob");
  EXPECT_NE(a, b);
  // The digest alone identifies the account; the name is a label that the latest sign-in
  // overwrites.
  EXPECT_EQ(store->signIn(digestOf("ann"), "Ann the Second", 2000), a);
  EXPECT_EQ(store->displayName(a), "Ann the Second");
}

TEST_F(StoreTest, SessionsExpireAndSlide) {
  std::int64_t a = account("ann");
  Digest t = digestOf("token");
  store->addSession(t, a, 1000, 2000);
  EXPECT_EQ(store->sessionAccount(t, 1500, 5000), a);  // slides to 6500
  // 6000 is past the first expiry of 2000, so only the slide to 1500 + 5000 = 6500 keeps the
  // session alive. A slide of 0 looks it up without extending it.
  EXPECT_EQ(store->sessionAccount(t, 6000, 0), a);
  // The expiry moment itself is already too late.
  EXPECT_FALSE(store->sessionAccount(t, 6500, 0).has_value());
  EXPECT_FALSE(store->sessionAccount(digestOf("other"), 1500, 0).has_value());
  // The failed lookup at 6500 left the row in place, so the purge still finds one to count.
  EXPECT_EQ(store->purgeExpiredSessions(7000), 1);
  store->addSession(t, a, 7000, 9000);
  store->removeSession(t);
  EXPECT_FALSE(store->sessionAccount(t, 7500, 0).has_value());
}

TEST_F(StoreTest, AnAccountKeepsOnlyItsNewestSessions) {
  std::int64_t a = account("ann"), b = account("bob");
  // Older than any of ann's sessions, so it would be the first to go if the limit were counted
  // across accounts.
  store->addSession(digestOf("bob's"), b, 1, 100000);
  const int total = Store::kSessionsPerAccount + 3;
  for (int i = 0; i < total; ++i)
    store->addSession(digestOf("t" + std::to_string(i)), a, 10 + i, 100000);
  // Three more than the limit were added, so t0, t1 and t2 are gone and the rest remain. The
  // expiry of 100000 is far off, so only the limit can have removed them.
  for (int i = 0; i < total; ++i)
    EXPECT_EQ(store->sessionAccount(digestOf("t" + std::to_string(i)), 50, 0).has_value(),
              i >= total - Store::kSessionsPerAccount)
        << i;
  EXPECT_EQ(store->sessionAccount(digestOf("bob's"), 50, 0), b);
}

TEST_F(StoreTest, LongestPlayedTimeWins) {
  std::int64_t a = account("ann");
  using wire::SaveOutcome;
  // The steps build on one saved game, so their order matters: each is judged against what the
  // earlier ones left. Equal time overwrites (100 over 100), while 249 against 250 is refused.
  struct Step {
    std::int64_t played;
    std::string data;
    SaveOutcome outcome;
    std::string storedAfter;
  } steps[] = {
      {100, "first", SaveOutcome::Written, "first"},
      {50, "older device", SaveOutcome::KeptStored, "first"},
      {100, "same time", SaveOutcome::Written, "same time"},
      {250, "longer", SaveOutcome::Written, "longer"},
      {249, "just shorter", SaveOutcome::KeptStored, "longer"},
  };
  for (const auto& s : steps) {
    std::vector<std::uint8_t> bytes(s.data.begin(), s.data.end());
    auto [outcome, meta] = store->writeSave(a, "gamestate", s.played, "d " + s.data, bytes, 5000);
    EXPECT_EQ(outcome, s.outcome) << s.data;
    auto [readMeta, stored] = store->readSave(a, "gamestate");
    EXPECT_EQ(std::string(stored.begin(), stored.end()), s.storedAfter) << s.data;
    // The returned metadata describes what is stored after the call, not what was offered: the
    // attempt with 50 gets back 100.
    EXPECT_EQ(meta.playedMs, readMeta.playedMs);
    EXPECT_EQ(readMeta.description, "d " + s.storedAfter);
  }
}

TEST_F(StoreTest, OpenCreatesAnEmptyGameAndKeepsAnExistingOne) {
  std::int64_t a = account("ann"), b = account("bob");
  EXPECT_FALSE(store->readSave(a, "gamestate").first.exists);
  SaveMeta m = store->openSave(a, "gamestate", 10);
  EXPECT_TRUE(m.exists);
  EXPECT_EQ(m.playedMs, 0);
  EXPECT_TRUE(store->readSave(a, "gamestate").second.empty());
  store->writeSave(a, "gamestate", 5, "x", {1, 2}, 20);
  // Opening again returns the existing game with its played time of 5 and, as the next check
  // shows, leaves its bytes alone.
  EXPECT_EQ(store->openSave(a, "gamestate", 30).playedMs, 5);
  EXPECT_EQ(store->readSave(a, "gamestate").second, (std::vector<std::uint8_t>{1, 2}));
  // Another account's game of the same name is its own.
  EXPECT_FALSE(store->readSave(b, "gamestate").first.exists);
}

TEST_F(StoreTest, IncrementalStepsOnlyGrowAndUnlockAtTheTotal) {
  std::int64_t a = account("ann");
  // Each row is the steps reported, then the state expected. A lower report changes nothing (3
  // after 5), 600 is cut to the total of 400 and unlocks, and a later 10 takes neither back.
  struct Step {
    std::int32_t steps;
    std::int32_t expectSteps;
    bool expectUnlocked;
  } steps[] = {{5, 5, false}, {3, 5, false}, {399, 399, false}, {600, 400, true}, {10, 400, true}};
  for (const auto& s : steps) {
    auto st = store->setStepsAtLeast(a, "clear400", s.steps, 400, 1);
    EXPECT_EQ(st.steps, s.expectSteps) << s.steps;
    EXPECT_EQ(st.unlocked, s.expectUnlocked) << s.steps;
  }
  // Without a known total the steps are kept and nothing unlocks.
  EXPECT_FALSE(store->setStepsAtLeast(a, "free", 1000, 0, 1).unlocked);
  EXPECT_TRUE(store->unlockAchievement(a, "first", 1).unlocked);
  auto list = store->achievements(a);
  ASSERT_EQ(list.size(), 3u);
  // The list is ordered by id, not by insertion: "free" was stored before "first" but comes after
  // it. Its 1000 steps also show that a total of 0 sets no cap.
  EXPECT_EQ(list[0].id, "clear400");
  EXPECT_EQ(list[1].id, "first");
  EXPECT_EQ(list[2].steps, 1000);
  EXPECT_TRUE(store->achievements(account("bob")).empty());
}

TEST_F(StoreTest, LeaderboardKeepsTheBestAndRanksTiesByTime) {
  std::int64_t ann = account("ann"), bob = account("bob"), cy = account("cy"), dee = account("dee"),
               eve = account("eve");
  store->reportScore("stage", ann, 50, 10);
  store->reportScore("stage", bob, 80, 20);
  store->reportScore("stage", cy, 80, 15);  // same score, reached earlier: ranks above bob
  store->reportScore("stage", dee, 10, 30);
  store->reportScore("stage", eve, 60, 40);
  auto lower = store->reportScore("stage", ann, 20, 50);
  EXPECT_FALSE(lower.improved);
  EXPECT_EQ(lower.best, 50);
  // The lower score is ignored, so ann stays at 50 behind cy, bob and eve.
  EXPECT_EQ(lower.rank, 4);
  auto higher = store->reportScore("stage", dee, 70, 60);
  EXPECT_TRUE(higher.improved);
  EXPECT_EQ(higher.rank, 3);
  store->reportScore("other", ann, 1000, 60);  // boards are separate

  auto top = store->top("stage", 10);
  std::vector<std::int64_t> order;
  for (const auto& e : top) order.push_back(e.accountId);
  EXPECT_EQ(order, (std::vector<std::int64_t>{cy, bob, dee, eve, ann}));
  // Ranks start at 1 and tied scores do not share one: cy and bob both have 80 but hold ranks 1
  // and 2.
  for (std::size_t i = 0; i < top.size(); ++i) EXPECT_EQ(top[i].rank, std::int64_t(i) + 1);
  EXPECT_EQ(top[0].name, "cy");
  EXPECT_EQ(store->top("stage", 2).size(), 2u);

  auto around = store->around("stage", dee, 1);
  ASSERT_EQ(around.size(), 3u);
  EXPECT_EQ(around[0].accountId, bob);
  EXPECT_EQ(around[0].rank, 2);
  EXPECT_EQ(around[1].accountId, dee);
  EXPECT_EQ(around[2].accountId, eve);
  // At the top the window is cut, not shifted.
  auto first = store->around("stage", cy, 2);
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first[0].rank, 1);
  EXPECT_EQ(first[0].accountId, cy);
  EXPECT_TRUE(store->around("stage", account("nobody"), 3).empty());
}

TEST_F(StoreTest, HostileTextIsStoredAsData) {
  // Spliced into a statement, the quote would end the string literal and the rest would run as
  // SQL. The sign-in of ann at the end needs the accounts table to be still there.
  std::string evil = "x'); DROP TABLE accounts; --";
  std::int64_t a = store->signIn(digestOf("e"), evil, 1);
  EXPECT_EQ(store->displayName(a), evil);
  store->reportScore(evil, a, 1, 1);
  EXPECT_EQ(store->top(evil, 5).size(), 1u);
  EXPECT_EQ(store->displayName(account("ann")), "ann");
}

TEST_F(StoreTest, OnlyOldNeverUsedAccountsAgeOut) {
  struct Case {
    const char* who;
    std::int64_t created;
    std::int64_t seen;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*use)(Store&, std::int64_t);
    bool kept;
  } cases[] = {
      {"old, unused", 100, 100, [](Store&, std::int64_t) {}, false},
      {"old, only opened a saved game", 100, 100,
       [](Store& s, std::int64_t a) { s.openSave(a, "g", 100); }, false},
      {"old, with a saved game", 100, 100,
       [](Store& s, std::int64_t a) {
         s.writeSave(a, "g", 5, "d", {1, 2, 3}, 100);
       },
       true},
      {"old, with an achievement", 100, 100,
       [](Store& s, std::int64_t a) { s.unlockAchievement(a, "A", 100); }, true},
      {"old, with a score", 100, 100,
       [](Store& s, std::int64_t a) { s.reportScore("B", a, 1, 100); }, true},
      {"old, seen lately", 100, 5000, [](Store&, std::int64_t) {}, true},
      {"new", 4000, 4000, [](Store&, std::int64_t) {}, true},
  };
  std::vector<std::int64_t> ids;
  for (const auto& k : cases) {
    std::int64_t a = store->createAccount(digestOf(k.who), k.who, k.created);
    if (k.seen != k.created) store->touchAccount(a, k.who, k.seen);
    // The expiry lies far beyond the lookup at 200, so a missing session below can only mean that
    // it went with its account.
    store->addSession(digestOf(std::string("token of ") + k.who), a, k.created, 1 << 30);
    k.use(*store, a);
    ids.push_back(a);
  }
  // Two accounts go: the untouched one and the one that merely opened a game. A written save, an
  // achievement, a score or being seen at or after the cutoff of 1000 keeps an account.
  EXPECT_EQ(store->purgeUnusedAccounts(1000), 2);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    EXPECT_EQ(store->displayName(ids[i]).has_value(), cases[i].kept) << cases[i].who;
    // A removed account's sessions go with it.
    EXPECT_EQ(store->sessionAccount(digestOf(std::string("token of ") + cases[i].who), 200, 0)
                  .has_value(),
              cases[i].kept)
        << cases[i].who;
  }
}

TEST_F(StoreTest, AddingASessionPastTheLimitNamesTheDroppedOnes) {
  std::int64_t a = account("ann");
  for (int i = 0; i < Store::kSessionsPerAccount; ++i)
    EXPECT_TRUE(store->addSession(digestOf("t" + std::to_string(i)), a, 10 + i, 100000).empty());
  // The returned digests let a caller tell which sessions ended. Here t0 goes, having the earliest
  // creation time, 10.
  auto dropped = store->addSession(digestOf("newest"), a, 100, 100000);
  ASSERT_EQ(dropped.size(), 1u);
  EXPECT_EQ(dropped[0], digestOf("t0"));
}
