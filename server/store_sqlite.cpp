#include "store_sqlite.h"

#include <sqlite3.h>

#include <algorithm>
#include <string>

namespace skyputt::server {

namespace {

// Each entry brings the schema from version (index) to version (index + 1).
const char* const kMigrations[] = {
    R"sql(
    CREATE TABLE accounts (
        id INTEGER PRIMARY KEY,
        secret_hash BLOB NOT NULL UNIQUE,
        display_name TEXT NOT NULL,
        created_ms INTEGER NOT NULL,
        last_seen_ms INTEGER NOT NULL
    );
    CREATE TABLE sessions (
        token_hash BLOB PRIMARY KEY,
        account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
        created_ms INTEGER NOT NULL,
        expires_ms INTEGER NOT NULL
    );
    CREATE INDEX sessions_expiry ON sessions(expires_ms);
    CREATE TABLE saved_games (
        account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
        name TEXT NOT NULL,
        data BLOB NOT NULL,
        played_ms INTEGER NOT NULL,
        description TEXT NOT NULL,
        modified_ms INTEGER NOT NULL,
        PRIMARY KEY (account_id, name)
    );
    CREATE TABLE achievements (
        account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
        achievement TEXT NOT NULL,
        steps INTEGER NOT NULL,
        unlocked INTEGER NOT NULL,
        updated_ms INTEGER NOT NULL,
        PRIMARY KEY (account_id, achievement)
    );
    CREATE TABLE scores (
        board TEXT NOT NULL,
        account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
        score INTEGER NOT NULL,
        achieved_ms INTEGER NOT NULL,
        PRIMARY KEY (board, account_id)
    );
    CREATE INDEX scores_order ON scores(board, score DESC, achieved_ms ASC, account_id ASC);
    )sql",
    // Per-stage boards of proven scores, each with the replay that proved it.
    R"sql(
    CREATE TABLE stage_scores (
        stage INTEGER NOT NULL,
        account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
        putts INTEGER NOT NULL,
        frames INTEGER NOT NULL,
        replay TEXT NOT NULL,
        achieved_ms INTEGER NOT NULL,
        PRIMARY KEY (stage, account_id)
    );
    CREATE INDEX stage_scores_order ON stage_scores(stage, putts, frames, achieved_ms, account_id);
    )sql",
};

constexpr int kMigrationCount = int(sizeof kMigrations / sizeof kMigrations[0]);
// migrate() indexes the array up to kSchemaVersion - 1, so adding an entry without raising the
// version, or the reverse, stops the build. Entries that databases have already run are skipped
// there, so a schema change needs a new entry at the end, not an edit of an old one.
static_assert(kMigrationCount == SqliteStore::kSchemaVersion);

}  // namespace

// A cached prepared statement in use: binds by position, steps, and resets when it goes away.
class SqliteStore::Statement {
 public:
  // Borrows the compiled statement; the cache keeps ownership and finalizes it. Two live objects
  // for the same SQL would share one cursor and one set of bindings, so a statement has to go out
  // of scope before the same text is asked for again.
  Statement(sqlite3* db, sqlite3_stmt* s) : db_(db), s_(s) {}
  // Reset ends the statement's hold on the database but leaves the bound values in place, so they
  // are cleared separately. Otherwise the next user of the cached statement could run with a value
  // left over from this one.
  ~Statement() {
    sqlite3_reset(s_);
    sqlite3_clear_bindings(s_);
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // SQLite numbers parameters from 1, hence the increment before use. The order of the chained
  // calls has to match the order of the question marks, and a value used twice in the SQL is bound
  // twice.
  Statement& bind(std::int64_t v) {
    check(sqlite3_bind_int64(s_, ++index_, v));
    return *this;
  }
  Statement& bind(const std::string& v) {
    // SQLITE_TRANSIENT makes SQLite take its own copy during the call, so the argument may be a
    // temporary that is gone before step().
    check(sqlite3_bind_text(s_, ++index_, v.data(), int(v.size()), SQLITE_TRANSIENT));
    return *this;
  }
  Statement& bind(const Digest& d) {
    check(sqlite3_bind_blob(s_, ++index_, d.data(), int(d.size()), SQLITE_TRANSIENT));
    return *this;
  }
  Statement& bind(const std::vector<std::uint8_t>& b) {
    // A zero-length blob still binds as a blob, not NULL.
    if (b.empty())
      check(sqlite3_bind_zeroblob(s_, ++index_, 0));
    else
      check(sqlite3_bind_blob(s_, ++index_, b.data(), int(b.size()), SQLITE_TRANSIENT));
    return *this;
  }
  // True while a row is available.
  bool step() {
    // After SQLITE_DONE another step would start the statement over and repeat its write, so
    // callers stop at the first false. The low byte of the result is the primary error code;
    // masking lets extended codes of a full database set the StoreError flag as well.
    int rc = sqlite3_step(s_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw StoreError(std::string("database step failed: ") + sqlite3_errmsg(db_),
                     (rc & 0xFF) == SQLITE_FULL);
  }
  // Discards the remaining rows and runs to completion. In a statement outside a transaction this
  // is also where a failing commit shows up, since the destructor ignores what reset reports.
  void run() {
    while (step()) {
    }
  }
  std::int64_t i64(int col) { return sqlite3_column_int64(s_, col); }
  std::string text(int col) {
    // The text is fetched before its length, because the fetch may convert the value and the byte
    // count has to be that of the converted form. A NULL column gives an empty string.
    auto p = sqlite3_column_text(s_, col);
    return p ? std::string(reinterpret_cast<const char*>(p),
                           std::size_t(sqlite3_column_bytes(s_, col)))
             : std::string();
  }
  std::vector<std::uint8_t> blob(int col) {
    // SQLite returns a null pointer for a zero-length blob as well as for NULL, so both come back
    // as an empty vector.
    auto p = static_cast<const std::uint8_t*>(sqlite3_column_blob(s_, col));
    int n = sqlite3_column_bytes(s_, col);
    return p ? std::vector<std::uint8_t>(p, p + n) : std::vector<std::uint8_t>();
  }

 private:
  void check(int rc) {
    if (rc != SQLITE_OK)
      throw StoreError(std::string("database bind failed: ") + sqlite3_errmsg(db_));
  }
  sqlite3* db_;
  sqlite3_stmt* s_;
  int index_ = 0;
};

namespace {

// Uses sqlite3_exec because it runs every statement in the text, which a migration with several
// CREATE statements needs; a prepared statement would cover just the first. `what` is put in front
// of SQLite's message as it is, so it brings its own separator.
void run(sqlite3* db, const char* sql, const char* what) {
  char* err = nullptr;
  int rc = sqlite3_exec(db, sql, nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    std::string m = err ? err : sqlite3_errmsg(db);
    sqlite3_free(err);
    throw StoreError(std::string(what) + m,
                     (rc & 0xFF) == SQLITE_FULL || sqlite3_errcode(db) == SQLITE_FULL);
  }
}

// A group of writes that takes effect whole or not at all: a transaction of its own, or a part
// of the caller's. Rolls back unless committed.
class Transaction {
 public:
  // With no transaction open, SAVEPOINT starts one and the matching RELEASE commits it. Inside the
  // caller's transaction it merely nests, and the writes still depend on the caller's commit.
  explicit Transaction(sqlite3* db) : db_(db) {
    run(db_, "SAVEPOINT store_op", "database transaction failed: ");
  }
  // ROLLBACK TO undoes the writes but leaves the savepoint on the stack, so RELEASE has to follow
  // to remove it. Results are ignored because this may run while an exception is unwinding, where
  // a second throw would end the program.
  ~Transaction() {
    if (!done_) {
      sqlite3_exec(db_, "ROLLBACK TO store_op", nullptr, nullptr, nullptr);
      sqlite3_exec(db_, "RELEASE store_op", nullptr, nullptr, nullptr);
    }
  }
  void commit() {
    run(db_, "RELEASE store_op", "database transaction failed: ");
    // Set only after RELEASE has succeeded. If that throws, the destructor still rolls the group
    // back.
    done_ = true;
  }

 private:
  sqlite3* db_;
  bool done_ = false;
};

}  // namespace

void SqliteStore::begin() {
  // IMMEDIATE takes the write lock at the start, so waiting for another writer happens here, under
  // the busy timeout. A plain BEGIN would take it at the first write, where a transaction that has
  // already read can be refused without waiting.
  run(db_, "BEGIN IMMEDIATE", "database transaction failed: ");
}
void SqliteStore::commit() {
  run(db_, "COMMIT", "database commit failed: ");
}
void SqliteStore::rollback() {
  // Some errors, a full disk among them, can make SQLite roll back on its own. Autocommit is then
  // on again and another ROLLBACK would be an error, so this does nothing when no transaction is
  // open.
  if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}
// Savepoint names are the callers' own constants, never data.
void SqliteStore::savepoint(const char* name) {
  exec((std::string("SAVEPOINT ") + name).c_str());
}
void SqliteStore::releaseSavepoint(const char* name) {
  exec((std::string("RELEASE ") + name).c_str());
}
// The savepoint stays open after this, so the caller can try again from the same point or has to
// release it.
void SqliteStore::rollbackToSavepoint(const char* name) {
  exec((std::string("ROLLBACK TO ") + name).c_str());
}

SqliteStore::SqliteStore(const std::string& path) {
  // NOMUTEX turns off the connection's own locking, so two threads must not use this store at the
  // same time.
  if (sqlite3_open_v2(path.c_str(), &db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    // A failed open normally still yields a handle, which holds the message and has to be closed.
    // The text is copied first because closing frees it; a null handle means SQLite could not
    // allocate one.
    std::string m = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    db_ = nullptr;
    throw StoreError("cannot open database: " + m);
  }
  try {
    sqlite3_busy_timeout(db_, 2000);
    exec("PRAGMA journal_mode=WAL");
    // FULL: WAL is synced at every commit, so an acknowledged write survives power loss.
    exec("PRAGMA synchronous=FULL");
    // Off by default in SQLite and set per connection. Without it the ON DELETE CASCADE clauses do
    // nothing. It has no effect inside a transaction, so it comes before migrate() opens one.
    exec("PRAGMA foreign_keys=ON");
    migrate();
  } catch (...) {
    // A throwing constructor gets no destructor call, so the cleanup is repeated here. Statements
    // are finalized first because sqlite3_close refuses a connection that still has some.
    for (auto& [sql, s] : cache_) sqlite3_finalize(s);
    cache_.clear();
    sqlite3_close(db_);
    db_ = nullptr;
    throw;
  }
}

SqliteStore::~SqliteStore() {
  for (auto& [sql, s] : cache_) sqlite3_finalize(s);
  if (db_) sqlite3_close(db_);
}

void SqliteStore::exec(const char* sql) {
  run(db_, sql, "database statement failed: ");
}

SqliteStore::Statement SqliteStore::statement(const char* sql) {
  auto it = cache_.find(sql);
  if (it == cache_.end()) {
    sqlite3_stmt* s = nullptr;
    // PERSISTENT tells SQLite that the statement will be kept for long. It enters the cache only
    // once it has compiled, so a failed prepare leaves nothing behind.
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK)
      throw StoreError(std::string("cannot prepare statement: ") + sqlite3_errmsg(db_));
    it = cache_.emplace(sql, s).first;
  }
  // Statement cannot be copied; returning a freshly built one works because C++17 constructs it
  // directly in the caller's variable. A named local here would not compile.
  return Statement(db_, it->second);
}

// user_version is a number in the database header that is 0 in a new file, so a fresh database
// goes through every migration.
int SqliteStore::schemaVersion() {
  auto s = statement("PRAGMA user_version");
  return s.step() ? int(s.i64(0)) : 0;
}

void SqliteStore::migrate() {
  int version = schemaVersion();
  if (version > kSchemaVersion)
    throw StoreError("database schema version " + std::to_string(version) +
                     " is newer than this server's " + std::to_string(kSchemaVersion));
  // A new file goes 0 to 1 to 2; a file at version 1 runs just the entry at index 1, which adds
  // stage_scores. The tables and the new number are written in the same transaction, so a crash
  // leaves both or neither, and the next start resumes at the right entry.
  for (; version < kSchemaVersion; ++version) {
    Transaction t(db_);
    exec(kMigrations[version]);
    // PRAGMA takes no bound parameters; the value is this program's own constant.
    exec(("PRAGMA user_version=" + std::to_string(version + 1)).c_str());
    t.commit();
  }
  // The cached PRAGMA statement saw the old schema; drop it so it is prepared afresh.
  for (auto& [sql, s] : cache_) sqlite3_finalize(s);
  cache_.clear();
}

std::optional<std::int64_t> SqliteStore::findAccount(const Digest& secretHash) {
  auto s = statement("SELECT id FROM accounts WHERE secret_hash = ?");
  s.bind(secretHash);
  if (!s.step()) return std::nullopt;
  return s.i64(0);
}

std::int64_t SqliteStore::createAccount(const Digest& secretHash, const std::string& displayName,
                                        std::int64_t nowMs) {
  // A known secret hash updates the name and last-seen time and keeps created_ms. The conflict
  // branch is an update because RETURNING yields no row for DO NOTHING, and the id is needed for
  // an existing account too.
  auto s = statement(
      "INSERT INTO accounts(secret_hash, display_name, created_ms, last_seen_ms) VALUES (?, ?, ?, "
      "?) ON CONFLICT(secret_hash) DO UPDATE SET display_name = excluded.display_name, "
      "last_seen_ms = excluded.last_seen_ms RETURNING id");
  s.bind(secretHash).bind(displayName).bind(nowMs).bind(nowMs);
  if (!s.step()) throw StoreError("new account returned no id");
  std::int64_t id = s.i64(0);
  // The id was read first because columns are readable only while the row is current. Running on
  // then completes the insert.
  s.run();
  return id;
}

void SqliteStore::touchAccount(std::int64_t accountId, const std::string& displayName,
                               std::int64_t nowMs) {
  auto s = statement("UPDATE accounts SET display_name = ?, last_seen_ms = ? WHERE id = ?");
  s.bind(displayName).bind(nowMs).bind(accountId);
  s.run();
}

// An account goes when it was both created and last seen before the limit and owns nothing. A save
// that was opened but never filled has length 0 and does not count as owned. With a limit of 1000,
// an account created at 900 and last seen at 950 is deleted, while one last seen at 1200 stays.
// The result counts accounts alone, as sqlite3_changes leaves out cascaded rows.
int SqliteStore::purgeUnusedAccounts(std::int64_t createdBeforeMs) {
  auto s = statement(
      "DELETE FROM accounts WHERE created_ms < ? AND last_seen_ms < ? "
      "AND NOT EXISTS (SELECT 1 FROM saved_games g WHERE g.account_id = accounts.id AND "
      "length(g.data) > 0) "
      "AND NOT EXISTS (SELECT 1 FROM achievements h WHERE h.account_id = accounts.id) "
      "AND NOT EXISTS (SELECT 1 FROM scores c WHERE c.account_id = accounts.id) "
      "AND NOT EXISTS (SELECT 1 FROM stage_scores t WHERE t.account_id = accounts.id)");
  s.bind(createdBeforeMs).bind(createdBeforeMs);
  s.run();
  return sqlite3_changes(db_);
}

std::int64_t SqliteStore::pragmaValue(const char* sql) {
  auto s = statement(sql);
  return s.step() ? s.i64(0) : 0;
}

// Free pages stay in the file after deletions and are used again by later writes, so they are
// subtracted. With 100 pages, 20 of them free, and 4096 bytes each, the result is 327680.
std::int64_t SqliteStore::usedBytes() {
  return (pragmaValue("PRAGMA page_count") - pragmaValue("PRAGMA freelist_count")) *
         pragmaValue("PRAGMA page_size");
}

void SqliteStore::capFileBytes(std::int64_t bytes) {
  // Rounds down to whole pages with a minimum of one: 10000 bytes at 4096 per page allow 2 pages.
  // Zero or a negative value selects the fixed large count instead. SQLite does not set the limit
  // below the file's current size, and a write that needs more pages fails as full.
  std::int64_t pages =
      bytes > 0 ? std::max<std::int64_t>(1, bytes / pragmaValue("PRAGMA page_size")) : 0x7FFFFFFE;
  // PRAGMA takes no bound parameters; the value is a number formatted here.
  exec(("PRAGMA max_page_count=" + std::to_string(pages)).c_str());
}

bool SqliteStore::hasScore(const std::string& board, std::int64_t accountId) {
  auto s = statement("SELECT 1 FROM scores WHERE board = ? AND account_id = ?");
  s.bind(board).bind(accountId);
  return s.step();
}

bool SqliteStore::hasAchievement(std::int64_t accountId, const std::string& id) {
  auto s = statement("SELECT 1 FROM achievements WHERE account_id = ? AND achievement = ?");
  s.bind(accountId).bind(id);
  return s.step();
}

std::optional<std::string> SqliteStore::displayName(std::int64_t accountId) {
  auto s = statement("SELECT display_name FROM accounts WHERE id = ?");
  s.bind(accountId);
  if (!s.step()) return std::nullopt;
  return s.text(0);
}

std::vector<Digest> SqliteStore::addSession(const Digest& tokenHash, std::int64_t accountId,
                                            std::int64_t nowMs, std::int64_t expiresMs) {
  // The new session and the removal of surplus ones take effect together. The inner blocks end
  // each statement before commit(), because SQLite cannot commit while a writing statement is
  // still in progress.
  Transaction t(db_);
  {
    auto s = statement(
        "INSERT INTO sessions(token_hash, account_id, created_ms, expires_ms) VALUES (?, ?, ?, ?)");
    s.bind(tokenHash).bind(accountId).bind(nowMs).bind(expiresMs);
    s.run();
  }
  std::vector<Digest> dropped;
  {
    // Every sign-in makes a session; an account keeps only its newest few.
    auto s = statement(
        "DELETE FROM sessions WHERE account_id = ? AND token_hash NOT IN (SELECT token_hash FROM "
        "sessions "
        "WHERE account_id = ? ORDER BY created_ms DESC, rowid DESC LIMIT ?) RETURNING token_hash");
    // Sessions created in the same millisecond are ordered by rowid, so the one inserted later
    // counts as newer. The account is bound twice, once for the delete and once for the subquery.
    s.bind(accountId).bind(accountId).bind(std::int64_t(kSessionsPerAccount));
    while (s.step()) {
      auto b = s.blob(0);
      Digest d{};
      // The digest has a fixed size, so the length is checked before copying into it. The returned
      // list lets the caller act on the sessions that were pushed out.
      if (b.size() == d.size()) {
        std::copy(b.begin(), b.end(), d.begin());
        dropped.push_back(d);
      }
    }
  }
  t.commit();
  return dropped;
}

// Looks up a live session and pushes its expiry forward, never back. If it expires at 5000 and
// extendMs is 3000, a call at 1000 leaves 5000 and a call at 4000 gives 7000. At exactly
// expires_ms the session is over, which matches the <= in purgeExpiredSessions().
std::optional<Store::Session> SqliteStore::session(const Digest& tokenHash, std::int64_t nowMs,
                                                   std::int64_t extendMs) {
  Session out;
  {
    auto s = statement(
        "SELECT account_id, expires_ms FROM sessions WHERE token_hash = ? AND expires_ms > ?");
    s.bind(tokenHash).bind(nowMs);
    if (!s.step()) return std::nullopt;
    out.accountId = s.i64(0);
    out.expiresMs = std::max(s.i64(1), nowMs + extendMs);
  }
  // MAX is applied again in SQL, against the value stored at that moment, so a later expiry in the
  // row is not shortened.
  auto u = statement("UPDATE sessions SET expires_ms = MAX(expires_ms, ?) WHERE token_hash = ?");
  u.bind(nowMs + extendMs).bind(tokenHash);
  u.run();
  return out;
}

void SqliteStore::removeSession(const Digest& tokenHash) {
  auto s = statement("DELETE FROM sessions WHERE token_hash = ?");
  s.bind(tokenHash);
  s.run();
}

int SqliteStore::purgeExpiredSessions(std::int64_t nowMs) {
  auto s = statement("DELETE FROM sessions WHERE expires_ms <= ?");
  s.bind(nowMs);
  s.run();
  return sqlite3_changes(db_);
}

SaveMeta SqliteStore::openSave(std::int64_t accountId, const std::string& name,
                               std::int64_t nowMs) {
  {
    auto s = statement(
        "INSERT INTO saved_games(account_id, name, data, played_ms, description, modified_ms) "
        "VALUES (?, ?, ?, 0, '', ?) ON CONFLICT(account_id, name) DO NOTHING");
    // The empty vector binds as a zero-length blob, which satisfies NOT NULL. An existing save is
    // left as it is, and the read below returns whichever row is there.
    s.bind(accountId).bind(name).bind(std::vector<std::uint8_t>{}).bind(nowMs);
    s.run();
  }
  return readSave(accountId, name).first;
}

std::pair<SaveMeta, std::vector<std::uint8_t>> SqliteStore::readSave(std::int64_t accountId,
                                                                     const std::string& name) {
  auto s = statement(
      "SELECT played_ms, description, modified_ms, data FROM saved_games WHERE account_id = ? AND "
      "name = ?");
  s.bind(accountId).bind(name);
  std::pair<SaveMeta, std::vector<std::uint8_t>> out;
  // A missing save is reported through the default-built result, not an exception; exists is set
  // only after a row was found. dataBytes is not filled here, as the size is that of the returned
  // vector.
  if (!s.step()) return out;
  out.first.exists = true;
  out.first.playedMs = s.i64(0);
  out.first.description = s.text(1);
  out.first.modifiedMs = s.i64(2);
  out.second = s.blob(3);
  return out;
}

// Lets SQLite measure the blob with length(), so the save's contents are not copied into the
// program just to learn their size.
SaveMeta SqliteStore::saveMeta(std::int64_t accountId, const std::string& name) {
  auto s = statement(
      "SELECT played_ms, description, modified_ms, length(data) FROM saved_games WHERE account_id "
      "= ? AND name = ?");
  s.bind(accountId).bind(name);
  SaveMeta m;
  if (!s.step()) return m;
  m.exists = true;
  m.playedMs = s.i64(0);
  m.description = s.text(1);
  m.modifiedMs = s.i64(2);
  m.dataBytes = s.i64(3);
  return m;
}

// A save with equal play time replaces the stored one: with 5000 stored, 5000 is written and 4999
// is kept out. Comparing inside the write leaves no gap between check and update. On refusal the
// caller gets the stored copy's details.
std::pair<wire::SaveOutcome, SaveMeta> SqliteStore::writeSave(
    std::int64_t accountId, const std::string& name, std::int64_t playedMs,
    const std::string& description, const std::vector<std::uint8_t>& data, std::int64_t nowMs) {
  {
    // One conditional write: the stored copy is replaced only when it was not played longer.
    auto s = statement(
        "INSERT INTO saved_games(account_id, name, data, played_ms, description, modified_ms) "
        "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT(account_id, name) DO UPDATE SET data = "
        "excluded.data, played_ms = excluded.played_ms, description = excluded.description, "
        "modified_ms = excluded.modified_ms WHERE saved_games.played_ms <= excluded.played_ms "
        "RETURNING 1");
    s.bind(accountId).bind(name).bind(data).bind(playedMs).bind(description).bind(nowMs);
    const bool written = s.step();
    // A row from RETURNING means the write happened and still has to be run to its end. Without a
    // row the statement is already done, and running it again would execute it a second time.
    if (written) s.run();
    if (written) return {wire::SaveOutcome::Written, SaveMeta{true, playedMs, description, nowMs}};
  }
  SaveMeta meta = saveMeta(accountId, name);
  meta.dataBytes = 0;
  return {wire::SaveOutcome::KeptStored, meta};
}

AchievementState SqliteStore::achievement(std::int64_t accountId, const std::string& id) {
  auto s = statement(
      "SELECT steps, unlocked FROM achievements WHERE account_id = ? AND achievement = ?");
  s.bind(accountId).bind(id);
  // An achievement without a row reads as 0 steps and locked. hasAchievement() is what tells a
  // missing row from such a state.
  AchievementState a{id, 0, false};
  if (s.step()) {
    a.steps = std::int32_t(s.i64(0));
    a.unlocked = s.i64(1) != 0;
  }
  return a;
}

// Existing steps are left alone, and a first unlock without earlier progress stores 0 steps. SET
// expressions see the old row, so the CASE tests the state before this call: a repeated unlock
// keeps the time of the first.
AchievementState SqliteStore::unlockAchievement(std::int64_t accountId, const std::string& id,
                                                std::int64_t nowMs) {
  {
    auto s = statement(
        "INSERT INTO achievements(account_id, achievement, steps, unlocked, updated_ms) VALUES (?, "
        "?, 0, 1, ?) "
        "ON CONFLICT(account_id, achievement) DO UPDATE SET unlocked = 1, "
        "updated_ms = CASE WHEN unlocked = 1 THEN updated_ms ELSE excluded.updated_ms END");
    s.bind(accountId).bind(id).bind(nowMs);
    s.run();
  }
  return achievement(accountId, id);
}

AchievementState SqliteStore::setStepsAtLeast(std::int64_t accountId, const std::string& id,
                                              std::int32_t steps, std::int32_t totalSteps,
                                              std::int64_t nowMs) {
  // Without a positive total there is no cap and this call cannot unlock. With a total of 10, a
  // report of 12 becomes 10 and unlocks.
  if (totalSteps > 0 && steps > totalSteps) steps = totalSteps;
  std::int64_t unlock = (totalSteps > 0 && steps >= totalSteps) ? 1 : 0;
  {
    auto s = statement(
        "INSERT INTO achievements(account_id, achievement, steps, unlocked, updated_ms) VALUES (?, "
        "?, ?, ?, ?) "
        "ON CONFLICT(account_id, achievement) DO UPDATE SET steps = MAX(steps, excluded.steps), "
        "unlocked = MAX(unlocked, excluded.unlocked), updated_ms = excluded.updated_ms "
        "WHERE excluded.steps > steps OR excluded.unlocked > unlocked");
    // Progress and the unlocked flag only rise. With 7 steps stored, a report of 5 that unlocks
    // nothing fails the WHERE and leaves even the timestamp unchanged, while 9 replaces the 7.
    s.bind(accountId).bind(id).bind(std::int64_t(steps)).bind(unlock).bind(nowMs);
    s.run();
  }
  return achievement(accountId, id);
}

std::vector<AchievementState> SqliteStore::achievements(std::int64_t accountId) {
  auto s = statement(
      "SELECT achievement, steps, unlocked FROM achievements WHERE account_id = ? ORDER BY "
      "achievement");
  s.bind(accountId);
  std::vector<AchievementState> out;
  while (s.step()) out.push_back({s.text(0), std::int32_t(s.i64(1)), s.i64(2) != 0});
  return out;
}

// The rank is one more than the number of better rows, or 0 when the account has no score. Ties go
// to the earlier time, then the lower account id, so no two players share a rank: 300, 250, 250
// rank 1, 2, 3. The comparison has to match the ORDER BY in top() and around(), or their numbering
// would disagree with it.
std::int64_t SqliteStore::rankOf(const std::string& board, std::int64_t accountId) {
  auto s = statement(
      "SELECT 1 + (SELECT COUNT(*) FROM scores o WHERE o.board = m.board AND (o.score > m.score OR "
      "(o.score = m.score AND (o.achieved_ms < m.achieved_ms OR "
      "(o.achieved_ms = m.achieved_ms AND o.account_id < m.account_id))))) "
      "FROM scores m WHERE m.board = ? AND m.account_id = ?");
  s.bind(board).bind(accountId);
  return s.step() ? s.i64(0) : 0;
}

ScoreResult SqliteStore::reportScore(const std::string& board, std::int64_t accountId,
                                     std::int64_t score, std::int64_t nowMs) {
  Transaction t(db_);
  ScoreResult r;
  {
    auto s = statement(
        "INSERT INTO scores(board, account_id, score, achieved_ms) VALUES (?, ?, ?, ?) "
        "ON CONFLICT(board, account_id) DO UPDATE SET score = excluded.score, achieved_ms = "
        "excluded.achieved_ms "
        "WHERE excluded.score > score");
    s.bind(board).bind(accountId).bind(score).bind(nowMs);
    s.run();
    // Zero when the WHERE turned the update down. An equal score is turned down too, so the player
    // keeps the earlier time and the better place in a tie. The count has to be read before
    // another write replaces it.
    r.improved = sqlite3_changes(db_) > 0;
  }
  {
    auto s = statement("SELECT score FROM scores WHERE board = ? AND account_id = ?");
    s.bind(board).bind(accountId);
    if (s.step()) r.best = s.i64(0);
  }
  r.rank = rankOf(board, accountId);
  t.commit();
  return r;
}

std::vector<BoardEntry> SqliteStore::top(const std::string& board, int count) {
  auto s = statement(
      "SELECT s.account_id, a.display_name, s.score FROM scores s JOIN accounts a ON a.id = "
      "s.account_id "
      "WHERE s.board = ? ORDER BY s.score DESC, s.achieved_ms ASC, s.account_id ASC LIMIT ?");
  s.bind(board).bind(std::int64_t(count));
  std::vector<BoardEntry> out;
  while (s.step()) out.push_back({std::int64_t(out.size()) + 1, s.i64(0), s.text(1), s.i64(2)});
  return out;
}

// Shows up to `span` places on each side of the player, or nothing if the player has no score. For
// rank 10 and span 2, first is 8, the limit 5 and the offset 7, giving ranks 8 to 12. For rank 1
// the window is cut at the top: limit 3, offset 0.
std::vector<BoardEntry> SqliteStore::around(const std::string& board, std::int64_t accountId,
                                            int span) {
  std::int64_t rank = rankOf(board, accountId);
  if (rank == 0) return {};
  auto s = statement(
      "SELECT s.account_id, a.display_name, s.score FROM scores s JOIN accounts a ON a.id = "
      "s.account_id "
      "WHERE s.board = ? ORDER BY s.score DESC, s.achieved_ms ASC, s.account_id ASC LIMIT ? OFFSET "
      "?");
  std::int64_t first = std::max<std::int64_t>(1, rank - span);
  s.bind(board).bind(rank + span - first + 1).bind(first - 1);
  std::vector<BoardEntry> out;
  while (s.step()) out.push_back({first + std::int64_t(out.size()), s.i64(0), s.text(1), s.i64(2)});
  return out;
}

// Fewer putts win, then fewer frames. Against a stored 3 putts in 900 frames, 3 in 850 replaces
// it, while 4 in 500 or an equal result does not. The replay changes in the same update as the
// numbers, so it belongs to the stored score.
StageScoreResult SqliteStore::reportStageScore(std::int32_t stage, std::int64_t accountId,
                                               std::int32_t putts, std::int64_t frames,
                                               const std::string& replay, std::int64_t nowMs) {
  Transaction t(db_);
  StageScoreResult r;
  {
    auto s = statement(
        "INSERT INTO stage_scores(stage, account_id, putts, frames, replay, achieved_ms) VALUES "
        "(?, "
        "?, ?, ?, ?, ?) ON CONFLICT(stage, account_id) DO UPDATE SET putts = excluded.putts, "
        "frames = excluded.frames, replay = excluded.replay, achieved_ms = excluded.achieved_ms "
        "WHERE excluded.putts < putts OR (excluded.putts = putts AND excluded.frames < frames)");
    s.bind(std::int64_t(stage))
        .bind(accountId)
        .bind(std::int64_t(putts))
        .bind(frames)
        .bind(replay)
        .bind(nowMs);
    s.run();
    r.improved = sqlite3_changes(db_) > 0;
  }
  {
    auto s = statement(
        "SELECT m.putts, m.frames, 1 + (SELECT COUNT(*) FROM stage_scores o WHERE o.stage = "
        "m.stage AND (o.putts < m.putts OR (o.putts = m.putts AND (o.frames < m.frames OR "
        "(o.frames = m.frames AND (o.achieved_ms < m.achieved_ms OR (o.achieved_ms = "
        "m.achieved_ms AND o.account_id < m.account_id))))))) FROM stage_scores m WHERE m.stage "
        "= ? AND m.account_id = ?");
    s.bind(std::int64_t(stage)).bind(accountId);
    // Reads back the stored best, which may be better than what was just reported, with its rank.
    // The savepoint keeps the write and this read in one transaction.
    if (s.step()) {
      r.putts = std::int32_t(s.i64(0));
      r.frames = s.i64(1);
      r.rank = s.i64(2);
    }
  }
  t.commit();
  return r;
}

// Sorts by the same four keys as the rank in reportStageScore(), so a row's position here equals
// that rank. The position comes from the number of entries collected so far, plus one.
std::vector<StageEntry> SqliteStore::stageTop(std::int32_t stage, int count) {
  auto s = statement(
      "SELECT s.account_id, a.display_name, s.putts, s.frames FROM stage_scores s JOIN accounts a "
      "ON a.id = s.account_id WHERE s.stage = ? ORDER BY s.putts, s.frames, s.achieved_ms, "
      "s.account_id LIMIT ?");
  s.bind(std::int64_t(stage)).bind(std::int64_t(count));
  std::vector<StageEntry> out;
  while (s.step())
    out.push_back(
        {std::int64_t(out.size()) + 1, s.i64(0), s.text(1), std::int32_t(s.i64(2)), s.i64(3)});
  return out;
}

// Empty when the account has no score on the stage, which differs from a stored replay that is an
// empty string.
std::optional<std::string> SqliteStore::stageReplay(std::int32_t stage, std::int64_t accountId) {
  auto s = statement("SELECT replay FROM stage_scores WHERE stage = ? AND account_id = ?");
  s.bind(std::int64_t(stage)).bind(accountId);
  if (!s.step()) return std::nullopt;
  return s.text(0);
}

bool SqliteStore::hasStageScore(std::int32_t stage, std::int64_t accountId) {
  auto s = statement("SELECT 1 FROM stage_scores WHERE stage = ? AND account_id = ?");
  s.bind(std::int64_t(stage)).bind(accountId);
  return s.step();
}

}  // namespace skyputt::server
