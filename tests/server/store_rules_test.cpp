// The storage rules, case by case, on every backend: each case runs on a fresh SQLite file and
// on a fresh PostgreSQL database, through the Store interface only.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "postgres_support.h"
#include "store.h"
#include "store_postgres.h"
#include "test_support.h"

using namespace skyputt::server;
using wire::SaveOutcome;

namespace {

Digest digestOf(const std::string& s) {
  return sha256(s);
}

std::vector<std::uint8_t> bytesOf(const std::string& s) {
  return {s.begin(), s.end()};
}

// What a case gets: a store, and a way to open another handle on the same data (a restart,
// or a second node).
struct Backend {
  std::function<std::unique_ptr<Store>()> open;
  std::unique_ptr<Store> store;
  std::int64_t account(const std::string& who, std::int64_t now = 1000) {
    return store->signIn(digestOf(who), who, now);
  }
};

struct Case {
  const char* name;
  std::function<void(Backend&)> run;
};

const Case kCases[] = {
    {"SchemaIsCreatedOnceAndKeptOnReopen",
     [](Backend& b) {
       const int version = b.store->schemaVersion();
       EXPECT_GE(version, 1);
       const std::int64_t a = b.account("ann");
       b.store.reset();
       b.store = b.open();
       EXPECT_EQ(b.store->schemaVersion(), version);
       EXPECT_EQ(b.account("ann"), a);
     }},
    {"SignInFindsTheAccountBySecretAndRenamesIt",
     [](Backend& b) {
       const std::int64_t a = b.account("ann"), c = b.account("bob");
       EXPECT_NE(a, c);
       EXPECT_EQ(b.store->signIn(digestOf("ann"), "Ann the Second", 2000), a);
       EXPECT_EQ(b.store->displayName(a), "Ann the Second");
       EXPECT_FALSE(b.store->displayName(a + c + 100).has_value());
     }},
    {"CreatingTheAccountOfAKnownDeviceAgainFindsIt",
     [](Backend& b) {
       // Two nodes may both find no account for a device signing in on each at once.
       const std::int64_t a = b.store->createAccount(digestOf("dev"), "first", 10);
       EXPECT_EQ(b.store->createAccount(digestOf("dev"), "second", 20), a);
       EXPECT_EQ(b.store->displayName(a), "second");
       EXPECT_NE(b.store->createAccount(digestOf("other"), "x", 30), a);
       EXPECT_EQ(b.store->purgeUnusedAccounts(15), 0);  // seen at 20: not unused
     }},
    {"SessionsExpireSlideAndGo",
     [](Backend& b) {
       const std::int64_t a = b.account("ann");
       const Digest t = digestOf("token");
       b.store->addSession(t, a, 1000, 2000);
       EXPECT_EQ(b.store->sessionAccount(t, 1500, 5000), a);  // slides to 6500
       EXPECT_EQ(b.store->sessionAccount(t, 6000, 0), a);     // never slides back
       EXPECT_FALSE(b.store->sessionAccount(t, 6500, 0).has_value());
       EXPECT_FALSE(b.store->sessionAccount(digestOf("other"), 1500, 0).has_value());
       EXPECT_EQ(b.store->purgeExpiredSessions(7000), 1);
       b.store->addSession(t, a, 7000, 9000);
       b.store->removeSession(t);
       EXPECT_FALSE(b.store->sessionAccount(t, 7500, 0).has_value());
     }},
    {"AnAccountKeepsItsNewestSessionsAndNamesTheDroppedOnes",
     [](Backend& b) {
       const std::int64_t a = b.account("ann"), other = b.account("bob");
       b.store->addSession(digestOf("bob's"), other, 1, 100000);
       for (int i = 0; i < Store::kSessionsPerAccount; ++i)
         EXPECT_TRUE(
             b.store->addSession(digestOf("t" + std::to_string(i)), a, 10 + i, 100000).empty());
       auto dropped = b.store->addSession(digestOf("newest"), a, 100, 100000);
       ASSERT_EQ(dropped.size(), 1u);
       EXPECT_EQ(dropped[0], digestOf("t0"));
       EXPECT_FALSE(b.store->sessionAccount(digestOf("t0"), 50, 0).has_value());
       EXPECT_EQ(b.store->sessionAccount(digestOf("t1"), 50, 0), a);
       EXPECT_EQ(b.store->sessionAccount(digestOf("bob's"), 50, 0), other);
     }},
    {"LongestPlayedTimeWins",
     [](Backend& b) {
       const std::int64_t a = b.account("ann");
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
         auto [outcome, meta] =
             b.store->writeSave(a, "gamestate", s.played, "d " + s.data, bytesOf(s.data), 5000);
         EXPECT_EQ(outcome, s.outcome) << s.data;
         auto [readMeta, stored] = b.store->readSave(a, "gamestate");
         EXPECT_EQ(std::string(stored.begin(), stored.end()), s.storedAfter) << s.data;
         // A kept copy is reported as stored, so the client can take it.
         EXPECT_EQ(meta.playedMs, readMeta.playedMs) << s.data;
         EXPECT_EQ(meta.description, readMeta.description) << s.data;
         EXPECT_EQ(readMeta.description, "d " + s.storedAfter);
       }
     }},
    {"TwoHandlesOnOneStoreKeepTheLongestPlayedGame",
     [](Backend& b) {
       // Two nodes (or a restart) see one another's writes; the rule holds across them.
       auto second = b.open();
       const std::int64_t a = b.account("ann");
       EXPECT_EQ(second->findAccount(digestOf("ann")), a);
       b.store->writeSave(a, "g", 500, "node one", bytesOf("one"), 10);
       EXPECT_EQ(second->writeSave(a, "g", 400, "node two", bytesOf("two"), 20).first,
                 SaveOutcome::KeptStored);
       EXPECT_EQ(second->readSave(a, "g").second, bytesOf("one"));
       EXPECT_EQ(second->writeSave(a, "g", 600, "node two", bytesOf("two"), 30).first,
                 SaveOutcome::Written);
       EXPECT_EQ(b.store->readSave(a, "g").second, bytesOf("two"));
     }},
    {"OpenCreatesAnEmptyGameAndKeepsAnExistingOne",
     [](Backend& b) {
       const std::int64_t a = b.account("ann"), other = b.account("bob");
       EXPECT_FALSE(b.store->readSave(a, "gamestate").first.exists);
       SaveMeta m = b.store->openSave(a, "gamestate", 10);
       EXPECT_TRUE(m.exists);
       EXPECT_EQ(m.playedMs, 0);
       EXPECT_TRUE(b.store->readSave(a, "gamestate").second.empty());
       EXPECT_EQ(b.store->saveMeta(a, "gamestate").dataBytes, 0);
       b.store->writeSave(a, "gamestate", 5, "x", {1, 2}, 20);
       EXPECT_EQ(b.store->openSave(a, "gamestate", 30).playedMs, 5);
       EXPECT_EQ(b.store->readSave(a, "gamestate").second, (std::vector<std::uint8_t>{1, 2}));
       EXPECT_EQ(b.store->saveMeta(a, "gamestate").dataBytes, 2);
       EXPECT_FALSE(b.store->readSave(other, "gamestate").first.exists);
     }},
    {"IncrementalStepsOnlyGrowAndUnlockAtTheTotal",
     [](Backend& b) {
       const std::int64_t a = b.account("ann");
       struct Step {
         std::int32_t steps, expectSteps;
         bool expectUnlocked;
       } steps[] = {
           {5, 5, false}, {3, 5, false}, {399, 399, false}, {600, 400, true}, {10, 400, true}};
       for (const auto& s : steps) {
         auto st = b.store->setStepsAtLeast(a, "clear400", s.steps, 400, 1);
         EXPECT_EQ(st.steps, s.expectSteps) << s.steps;
         EXPECT_EQ(st.unlocked, s.expectUnlocked) << s.steps;
       }
       EXPECT_FALSE(b.store->setStepsAtLeast(a, "free", 1000, 0, 1).unlocked);
       EXPECT_TRUE(b.store->unlockAchievement(a, "first", 1).unlocked);
       EXPECT_TRUE(b.store->unlockAchievement(a, "first", 2).unlocked);  // again: no change
       EXPECT_TRUE(b.store->unlockAchievement(a, "Zeta", 1).unlocked);
       // Listed in byte order of the ids on every backend (upper case first).
       std::vector<std::string> ids;
       for (const auto& x : b.store->achievements(a)) ids.push_back(x.id);
       EXPECT_EQ(ids, (std::vector<std::string>{"Zeta", "clear400", "first", "free"}));
       EXPECT_TRUE(b.store->hasAchievement(a, "free"));
       EXPECT_FALSE(b.store->hasAchievement(a, "none"));
       EXPECT_TRUE(b.store->achievements(b.account("bob")).empty());
     }},
    {"LeaderboardKeepsTheBestAndRanksTiesByTime",
     [](Backend& b) {
       const std::int64_t ann = b.account("ann"), bob = b.account("bob"), cy = b.account("cy"),
                          dee = b.account("dee"), eve = b.account("eve");
       b.store->reportScore("stage", ann, 50, 10);
       b.store->reportScore("stage", bob, 80, 20);
       b.store->reportScore("stage", cy, 80, 15);  // same score, reached earlier: above bob
       b.store->reportScore("stage", dee, 10, 30);
       b.store->reportScore("stage", eve, 60, 40);
       auto lower = b.store->reportScore("stage", ann, 20, 50);
       EXPECT_FALSE(lower.improved);
       EXPECT_EQ(lower.best, 50);
       EXPECT_EQ(lower.rank, 4);
       auto higher = b.store->reportScore("stage", dee, 70, 60);
       EXPECT_TRUE(higher.improved);
       EXPECT_EQ(higher.best, 70);
       EXPECT_EQ(higher.rank, 3);
       b.store->reportScore("other", ann, 1000, 60);  // boards are separate
       std::vector<std::int64_t> order;
       for (const auto& e : b.store->top("stage", 10)) order.push_back(e.accountId);
       EXPECT_EQ(order, (std::vector<std::int64_t>{cy, bob, dee, eve, ann}));
       EXPECT_EQ(b.store->top("stage", 10)[0].name, "cy");
       EXPECT_EQ(b.store->top("stage", 2).size(), 2u);
       auto around = b.store->around("stage", dee, 1);
       ASSERT_EQ(around.size(), 3u);
       EXPECT_EQ(around[0].accountId, bob);
       EXPECT_EQ(around[0].rank, 2);
       EXPECT_EQ(around[1].accountId, dee);
       EXPECT_EQ(around[2].accountId, eve);
       auto first = b.store->around("stage", cy, 2);  // cut at the top, not shifted
       ASSERT_EQ(first.size(), 3u);
       EXPECT_EQ(first[0].rank, 1);
       EXPECT_TRUE(b.store->around("stage", b.account("nobody"), 3).empty());
       EXPECT_TRUE(b.store->hasScore("other", ann));
       EXPECT_FALSE(b.store->hasScore("other", bob));
     }},
    {"StageBoardsOrderByPuttsThenFramesAndKeepTheBestReplay",
     [](Backend& b) {
       const std::int64_t ann = b.account("ann"), bob = b.account("bob"), cy = b.account("cy"),
                          dee = b.account("dee");
       // (putts, frames, time): fewer putts first, then fewer frames, then the earlier.
       b.store->reportStageScore(7, ann, 2, 300, "ann 2/300", 10);
       b.store->reportStageScore(7, bob, 1, 900, "bob 1/900", 20);
       b.store->reportStageScore(7, cy, 2, 250, "cy 2/250", 30);
       b.store->reportStageScore(7, dee, 2, 300, "dee 2/300", 5);  // ties ann, earlier
       b.store->reportStageScore(8, ann, 1, 10, "ann on 8", 40);   // stages are separate
       struct Again {
         const char* what;
         std::int32_t putts;
         std::int64_t frames;
         bool improved;
         std::int32_t bestPutts;
         std::int64_t bestFrames;
         std::int64_t rank;
       } again[] = {
           {"more putts, fewer frames", 3, 100, false, 2, 300, 4},
           {"same putts, more frames", 2, 301, false, 2, 300, 4},
           {"the same score", 2, 300, false, 2, 300, 4},
           {"same putts, fewer frames", 2, 200, true, 2, 200, 2},
           {"fewer putts, more frames", 1, 1000, true, 1, 1000, 2},
       };
       for (const auto& a : again) {
         const auto r = b.store->reportStageScore(7, ann, a.putts, a.frames, a.what, 50);
         EXPECT_EQ(r.improved, a.improved) << a.what;
         EXPECT_EQ(r.putts, a.bestPutts) << a.what;
         EXPECT_EQ(r.frames, a.bestFrames) << a.what;
         EXPECT_EQ(r.rank, a.rank) << a.what;
       }
       const auto top = b.store->stageTop(7, 10);
       std::vector<std::int64_t> order;
       for (const auto& e : top) order.push_back(e.accountId);
       EXPECT_EQ(order, (std::vector<std::int64_t>{bob, ann, cy, dee}));
       ASSERT_EQ(top.size(), 4u);
       EXPECT_EQ(top[1].name, "ann");
       EXPECT_EQ(top[1].rank, 2);
       EXPECT_EQ(top[1].putts, 1);
       EXPECT_EQ(top[1].frames, 1000);
       EXPECT_EQ(b.store->stageTop(7, 2).size(), 2u);
       EXPECT_TRUE(b.store->stageTop(9, 10).empty());
       // The replay kept is the one of the best score, not of the last one reported.
       EXPECT_EQ(b.store->stageReplay(7, ann), "fewer putts, more frames");
       EXPECT_EQ(b.store->stageReplay(8, ann), "ann on 8");
       EXPECT_FALSE(b.store->stageReplay(8, bob).has_value());
       EXPECT_TRUE(b.store->hasStageScore(7, dee));
       EXPECT_FALSE(b.store->hasStageScore(8, dee));
     }},
    {"HostileTextIsStoredAsData",
     [](Backend& b) {
       const std::string evil = "x'); DROP TABLE accounts; --";
       const std::int64_t a = b.store->signIn(digestOf("e"), evil, 1);
       EXPECT_EQ(b.store->displayName(a), evil);
       b.store->reportScore(evil, a, 1, 1);
       EXPECT_EQ(b.store->top(evil, 5).size(), 1u);
       // A description is any UTF-8, a zero byte included.
       const std::string description("with\0zero \xC3\xA9", 12);
       b.store->writeSave(a, "g", 1, description, bytesOf(evil), 1);
       EXPECT_EQ(b.store->readSave(a, "g").first.description, description);
       EXPECT_EQ(b.store->displayName(b.account("ann")), "ann");
     }},
    {"OnlyOldNeverUsedAccountsAgeOut",
     [](Backend& b) {
       struct Kind {
         const char* who;
         std::int64_t created, seen;
         void (*use)(Store&, std::int64_t);
         bool kept;
       } kinds[] = {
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
           {"old, with a proven stage score", 100, 100,
            [](Store& s, std::int64_t a) { s.reportStageScore(3, a, 1, 99, "r", 100); }, true},
           {"old, seen lately", 100, 5000, [](Store&, std::int64_t) {}, true},
           {"new", 4000, 4000, [](Store&, std::int64_t) {}, true},
       };
       std::vector<std::int64_t> ids;
       for (const auto& k : kinds) {
         const std::int64_t a = b.store->createAccount(digestOf(k.who), k.who, k.created);
         if (k.seen != k.created) b.store->touchAccount(a, k.who, k.seen);
         b.store->addSession(digestOf(std::string("token of ") + k.who), a, k.created, 1 << 30);
         k.use(*b.store, a);
         ids.push_back(a);
       }
       EXPECT_EQ(b.store->purgeUnusedAccounts(1000), 2);
       for (std::size_t i = 0; i < ids.size(); ++i) {
         EXPECT_EQ(b.store->displayName(ids[i]).has_value(), kinds[i].kept) << kinds[i].who;
         EXPECT_EQ(
             b.store->sessionAccount(digestOf(std::string("token of ") + kinds[i].who), 200, 0)
                 .has_value(),
             kinds[i].kept)
             << kinds[i].who;
       }
     }},
    {"AFailingJobInABatchUndoesOnlyItself",
     [](Backend& b) {
       // As the store thread runs a batch: one transaction, a savepoint per job.
       b.store->begin();
       for (int i = 0; i < 3; ++i) {
         b.store->savepoint("job");
         const std::int64_t a = b.store->createAccount(digestOf("p" + std::to_string(i)), "p", 1);
         b.store->addSession(digestOf("session" + std::to_string(i)), a, 1, 100);
         if (i == 1) {
           // A failing statement (a second session with the same token) spoils only this job.
           EXPECT_THROW(b.store->addSession(digestOf("session1"), a, 1, 100), StoreError);
           b.store->rollbackToSavepoint("job");
         }
         b.store->releaseSavepoint("job");
       }
       b.store->commit();
       auto other = b.open();
       for (int i = 0; i < 3; ++i)
         EXPECT_EQ(other->findAccount(digestOf("p" + std::to_string(i))).has_value(), i != 1) << i;
       // A rolled back transaction leaves nothing.
       b.store->inTransaction([&] { b.store->createAccount(digestOf("kept"), "k", 1); });
       EXPECT_THROW(b.store->inTransaction([&] {
         b.store->createAccount(digestOf("undone"), "u", 1);
         throw StoreError("job fails");
       }),
                    StoreError);
       EXPECT_TRUE(other->findAccount(digestOf("kept")).has_value());
       EXPECT_FALSE(other->findAccount(digestOf("undone")).has_value());
     }},
};

using Param = std::tuple<std::string, std::size_t>;

class StoreRules : public ::testing::TestWithParam<Param> {};

TEST_P(StoreRules, Hold) {
  const auto& [backend, index] = GetParam();
  test::TempDir dir;
  Backend b;
  if (backend == "postgresql") {
    SKYPUTT_NEED_POSTGRES();
    const std::string uri = test::freshDatabase();
    b.open = [uri] { return openStore(uri); };
  } else {
    const std::string path = "sqlite:" + dir.file("s.db");
    b.open = [path] { return openStore(path); };
  }
  b.store = b.open();
  kCases[index].run(b);
}

std::vector<std::size_t> caseIndices() {
  std::vector<std::size_t> v;
  for (std::size_t i = 0; i < std::size(kCases); ++i) v.push_back(i);
  return v;
}

INSTANTIATE_TEST_SUITE_P(Backends, StoreRules,
                         ::testing::Combine(::testing::Values("sqlite", "postgresql"),
                                            ::testing::ValuesIn(caseIndices())),
                         [](const ::testing::TestParamInfo<Param>& info) {
                           return std::get<0>(info.param) + "_" +
                                  kCases[std::get<1>(info.param)].name;
                         });

TEST(StoreLocation, PasswordsNeverShow) {
  struct Case {
    const char* location;
    const char* shown;
  } cases[] = {
      {"postgresql://game:s3cret@db.example:5432/skyputt",
       "postgresql://game:***@db.example:5432/skyputt"},
      {"postgres://game@db/skyputt?password=s3cret&sslmode=require",
       "postgres://game@db/skyputt?password=***&sslmode=require"},
      {"postgresql://db/skyputt?user=a&password=x", "postgresql://db/skyputt?user=a&password=***"},
      {"postgresql://game@db/skyputt", "postgresql://game@db/skyputt"},
      {"sqlite:/var/lib/a:b@c.db", "sqlite:/var/lib/a:b@c.db"},
  };
  for (const auto& c : cases) EXPECT_EQ(redactedLocation(c.location), c.shown) << c.location;
}

TEST(StoreLocation, AnUnreachableDatabaseFailsWithoutItsPassword) {
  try {
    openStore("postgresql://game:s3cret@/none?host=/nonexistent-socket-dir&connect_timeout=2");
    FAIL() << "opened a database that is not there";
  } catch (const StoreError& e) {
    EXPECT_EQ(std::string(e.what()).find("s3cret"), std::string::npos) << e.what();
  }
}

}  // namespace
