#include "store_postgres.h"

#include <endian.h>
#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include "log.h"

namespace skyputt::server {

namespace {

// Type ids of the parameters (PostgreSQL's pg_type): every value travels in binary form.
constexpr Oid kInt8 = 20, kText = 25, kBytea = 17;

// The notification channel of ended sessions; the payload is the token hash in hex.
constexpr const char* kSessionChannel = "skyputt_sessions";

// Serialises schema changes of nodes that start at the same time (any fixed number).
constexpr const char* kMigrationLock = "SELECT pg_advisory_xact_lock(7420001)";

// Each entry brings the schema from version (index) to version (index + 1).
const char* const kMigrations[] = {
    R"sql(
    CREATE TABLE accounts (
        id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
        secret_hash BYTEA NOT NULL UNIQUE,
        display_name TEXT NOT NULL,
        created_ms BIGINT NOT NULL,
        last_seen_ms BIGINT NOT NULL
    );
    CREATE TABLE sessions (
        token_hash BYTEA PRIMARY KEY,
        account_id BIGINT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
        seq BIGINT GENERATED ALWAYS AS IDENTITY,
        created_ms BIGINT NOT NULL,
        expires_ms BIGINT NOT NULL
    );
    CREATE INDEX sessions_expiry ON sessions(expires_ms);
    CREATE INDEX sessions_account ON sessions(account_id);
    CREATE TABLE saved_games (
        account_id BIGINT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
        name TEXT NOT NULL,
        data BYTEA NOT NULL,
        played_ms BIGINT NOT NULL,
        description BYTEA NOT NULL,
        modified_ms BIGINT NOT NULL,
        PRIMARY KEY (account_id, name)
    );
    CREATE TABLE achievements (
        account_id BIGINT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
        achievement TEXT NOT NULL,
        steps BIGINT NOT NULL,
        unlocked BIGINT NOT NULL,
        updated_ms BIGINT NOT NULL,
        PRIMARY KEY (account_id, achievement)
    );
    CREATE TABLE scores (
        board TEXT NOT NULL,
        account_id BIGINT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
        score BIGINT NOT NULL,
        achieved_ms BIGINT NOT NULL,
        PRIMARY KEY (board, account_id)
    );
    CREATE INDEX scores_order ON scores(board, score DESC, achieved_ms ASC, account_id ASC);
    )sql",
    // Quick matching between nodes: the nodes alive and the players waiting on them.
    R"sql(
    CREATE TABLE nodes (
        node_id TEXT PRIMARY KEY,
        address TEXT NOT NULL,
        seen_ms BIGINT NOT NULL
    );
    CREATE TABLE match_queue (
        id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
        variant BIGINT NOT NULL,
        account_id BIGINT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
        display_name TEXT NOT NULL,
        node_id TEXT NOT NULL REFERENCES nodes(node_id) ON DELETE CASCADE,
        conn_id BIGINT NOT NULL,
        enqueued_ms BIGINT NOT NULL,
        ticket_hash BYTEA UNIQUE,
        claimer_account BIGINT,
        claimed_ms BIGINT
    );
    CREATE INDEX match_queue_waiting ON match_queue(variant, id) WHERE ticket_hash IS NULL;
    CREATE INDEX match_queue_conn ON match_queue(node_id, conn_id);
    )sql",
    // Per-stage boards of proven scores, each with the replay that proved it.
    R"sql(
    CREATE TABLE stage_scores (
        stage BIGINT NOT NULL,
        account_id BIGINT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
        putts BIGINT NOT NULL,
        frames BIGINT NOT NULL,
        replay TEXT NOT NULL,
        achieved_ms BIGINT NOT NULL,
        PRIMARY KEY (stage, account_id)
    );
    CREATE INDEX stage_scores_order ON stage_scores(stage, putts, frames, achieved_ms, account_id);
    )sql",
};
constexpr int kMigrationCount = int(sizeof kMigrations / sizeof kMigrations[0]);
static_assert(kMigrationCount == PostgresStore::kSchemaVersion);

StoreError errorOf(PGconn* conn, const PGresult* res, const char* what) {
  std::string m = res ? PQresultErrorMessage(res) : PQerrorMessage(conn);
  while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) m.pop_back();
  const char* state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
  // 53100: disk full; 53200: out of memory.
  const bool full = state && (std::strcmp(state, "53100") == 0);
  return StoreError(std::string(what) + m, full);
}

}  // namespace

// Parameters of one statement, in binary form.
class PostgresStore::Params {
 public:
  Params& i64(std::int64_t v) {
    std::uint64_t be = htobe64(std::uint64_t(v));
    add(kInt8, &be, sizeof be);
    return *this;
  }
  Params& text(const std::string& s) {
    add(kText, s.data(), s.size());
    return *this;
  }
  Params& bytes(const void* p, std::size_t n) {
    add(kBytea, p, n);
    return *this;
  }
  Params& bytes(const Digest& d) { return bytes(d.data(), d.size()); }
  Params& bytes(const std::vector<std::uint8_t>& b) { return bytes(b.data(), b.size()); }
  Params& bytes(const std::string& s) { return bytes(s.data(), s.size()); }

  int count() const { return int(types_.size()); }
  const Oid* types() const { return types_.data(); }
  // Pointers into values_, valid while the parameters are unchanged.
  void arrays(std::vector<const char*>& values, std::vector<int>& lengths,
              std::vector<int>& formats) const {
    values.clear();
    lengths.clear();
    formats.assign(types_.size(), 1);
    for (const auto& v : values_) {
      values.push_back(v.data());
      lengths.push_back(int(v.size()));
    }
  }

 private:
  void add(Oid type, const void* p, std::size_t n) {
    types_.push_back(type);
    auto b = static_cast<const char*>(p);
    values_.emplace_back(b, b + n);
  }
  std::vector<Oid> types_;
  std::vector<std::string> values_;
};

// The rows of one statement, in binary form.
class PostgresStore::Result {
 public:
  explicit Result(PGresult* r) : r_(r) {}
  ~Result() { PQclear(r_); }
  Result(Result&& o) noexcept : r_(o.r_) { o.r_ = nullptr; }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  int rows() const { return PQntuples(r_); }
  int affected() const {
    const char* n = PQcmdTuples(r_);
    return n && *n ? std::atoi(n) : 0;
  }
  std::int64_t i64(int row, int col) const {
    if (PQgetisnull(r_, row, col)) return 0;
    const char* p = PQgetvalue(r_, row, col);
    switch (PQgetlength(r_, row, col)) {
      case 8: {
        std::uint64_t v;
        std::memcpy(&v, p, 8);
        return std::int64_t(be64toh(v));
      }
      case 4: {
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        return std::int32_t(be32toh(v));
      }
      case 1:
        return std::uint8_t(p[0]);
      default:
        return 0;
    }
  }
  std::string text(int row, int col) const {
    return std::string(PQgetvalue(r_, row, col), std::size_t(PQgetlength(r_, row, col)));
  }
  std::vector<std::uint8_t> blob(int row, int col) const {
    auto p = reinterpret_cast<const std::uint8_t*>(PQgetvalue(r_, row, col));
    return std::vector<std::uint8_t>(p, p + PQgetlength(r_, row, col));
  }

 private:
  PGresult* r_;
};

namespace {

// A group of writes that takes effect whole or not at all: a transaction of its own, or a
// savepoint in the caller's. Rolls back unless committed.
class Atomic {
 public:
  explicit Atomic(PostgresStore& store, PGconn* conn) : store_(store) {
    own_ = PQtransactionStatus(conn) == PQTRANS_IDLE;
    if (own_)
      store_.begin();
    else
      store_.savepoint("store_op");
  }
  ~Atomic() {
    if (done_) return;
    try {
      if (own_)
        store_.rollback();
      else
        store_.rollbackToSavepoint("store_op");
    } catch (const StoreError&) {
      // The connection is gone; the transaction went with it.
    }
  }
  void commit() {
    if (own_)
      store_.commit();
    else
      store_.releaseSavepoint("store_op");
    done_ = true;
  }

 private:
  PostgresStore& store_;
  bool own_ = false;
  bool done_ = false;
};

}  // namespace

PostgresStore::PostgresStore(const std::string& uri) : uri_(uri) {
  connect();
  migrate();
}

PostgresStore::~PostgresStore() {
  if (conn_) PQfinish(conn_);
}

void PostgresStore::connect() {
  if (conn_) PQfinish(conn_);
  prepared_.clear();
  conn_ = PQconnectdb(uri_.c_str());
  if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
    std::string m = conn_ ? PQerrorMessage(conn_) : "out of memory";
    while (!m.empty() && m.back() == '\n') m.pop_back();
    throw StoreError("cannot connect to " + redactedLocation(uri_) + ": " + m);
  }
  // Notices (such as "relation already exists") are not the log's business.
  PQsetNoticeProcessor(
      conn_, [](void*, const char*) {}, nullptr);
  // A commit returns once the write is on disk (and, with synchronous standbys configured on
  // the server, on them too): a reply never acknowledges a write that could still be lost.
  simple("SET synchronous_commit = on");
}

void PostgresStore::simple(const char* sql) {
  PGresult* r = PQexec(conn_, sql);
  const auto st = PQresultStatus(r);
  if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
    StoreError e = errorOf(conn_, r, "database statement failed: ");
    PQclear(r);
    throw e;
  }
  PQclear(r);
}

PostgresStore::Result PostgresStore::run(const char* sql, const Params& params) {
  // Outside a transaction a broken connection is opened again; inside one it stays broken so
  // that the transaction fails whole.
  if (PQstatus(conn_) != CONNECTION_OK && PQtransactionStatus(conn_) != PQTRANS_INTRANS &&
      PQtransactionStatus(conn_) != PQTRANS_INERROR)
    connect();
  auto it = prepared_.find(sql);
  if (it == prepared_.end()) {
    std::string name = "s" + std::to_string(prepared_.size() + 1);
    PGresult* r = PQprepare(conn_, name.c_str(), sql, params.count(), params.types());
    if (PQresultStatus(r) != PGRES_COMMAND_OK) {
      StoreError e = errorOf(conn_, r, "cannot prepare statement: ");
      PQclear(r);
      throw e;
    }
    PQclear(r);
    it = prepared_.emplace(sql, std::move(name)).first;
  }
  std::vector<const char*> values;
  std::vector<int> lengths, formats;
  params.arrays(values, lengths, formats);
  PGresult* r = PQexecPrepared(conn_, it->second.c_str(), params.count(), values.data(),
                               lengths.data(), formats.data(), 1);
  const auto st = PQresultStatus(r);
  if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
    StoreError e = errorOf(conn_, r, "database statement failed: ");
    PQclear(r);
    throw e;
  }
  return Result(r);
}

void PostgresStore::begin() {
  if (PQstatus(conn_) != CONNECTION_OK) connect();
  simple("BEGIN");
}
void PostgresStore::commit() {
  simple("COMMIT");
}
void PostgresStore::rollback() {
  const auto t = PQtransactionStatus(conn_);
  if (t == PQTRANS_INTRANS || t == PQTRANS_INERROR) {
    PGresult* r = PQexec(conn_, "ROLLBACK");
    PQclear(r);
  }
}
// Savepoint names are the callers' own constants, never data.
void PostgresStore::savepoint(const char* name) {
  simple((std::string("SAVEPOINT ") + name).c_str());
}
void PostgresStore::releaseSavepoint(const char* name) {
  simple((std::string("RELEASE SAVEPOINT ") + name).c_str());
}
void PostgresStore::rollbackToSavepoint(const char* name) {
  simple((std::string("ROLLBACK TO SAVEPOINT ") + name).c_str());
}

void PostgresStore::migrate() {
  begin();
  try {
    simple(kMigrationLock);
    simple(
        "CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, applied_ms "
        "BIGINT NOT NULL)");
    int version = int(
        run("SELECT COALESCE(MAX(version), 0)::BIGINT FROM schema_migrations", Params()).i64(0, 0));
    if (version > kSchemaVersion)
      throw StoreError("database schema version " + std::to_string(version) +
                       " is newer than this server's " + std::to_string(kSchemaVersion));
    for (; version < kSchemaVersion; ++version) {
      simple(kMigrations[version]);
      run("INSERT INTO schema_migrations(version, applied_ms) VALUES ($1, (EXTRACT(EPOCH FROM "
          "now()) * 1000)::BIGINT)",
          Params().i64(version + 1));
    }
    commit();
  } catch (...) {
    rollback();
    throw;
  }
}

int PostgresStore::schemaVersion() {
  return int(
      run("SELECT COALESCE(MAX(version), 0)::BIGINT FROM schema_migrations", Params()).i64(0, 0));
}

std::optional<std::int64_t> PostgresStore::findAccount(const Digest& secretHash) {
  auto r = run("SELECT id FROM accounts WHERE secret_hash = $1", Params().bytes(secretHash));
  if (r.rows() == 0) return std::nullopt;
  return r.i64(0, 0);
}

std::int64_t PostgresStore::createAccount(const Digest& secretHash, const std::string& displayName,
                                          std::int64_t nowMs) {
  auto r = run(
      "INSERT INTO accounts(secret_hash, display_name, created_ms, last_seen_ms) VALUES ($1, $2, "
      "$3, $3) ON CONFLICT (secret_hash) DO UPDATE SET display_name = excluded.display_name, "
      "last_seen_ms = excluded.last_seen_ms RETURNING id",
      Params().bytes(secretHash).text(displayName).i64(nowMs));
  if (r.rows() == 0) throw StoreError("new account returned no id");
  return r.i64(0, 0);
}

void PostgresStore::touchAccount(std::int64_t accountId, const std::string& displayName,
                                 std::int64_t nowMs) {
  run("UPDATE accounts SET display_name = $1, last_seen_ms = $2 WHERE id = $3",
      Params().text(displayName).i64(nowMs).i64(accountId));
}

std::optional<std::string> PostgresStore::displayName(std::int64_t accountId) {
  auto r = run("SELECT display_name FROM accounts WHERE id = $1", Params().i64(accountId));
  if (r.rows() == 0) return std::nullopt;
  return r.text(0, 0);
}

int PostgresStore::purgeUnusedAccounts(std::int64_t createdBeforeMs) {
  return run("DELETE FROM accounts WHERE created_ms < $1 AND last_seen_ms < $1 "
             "AND NOT EXISTS (SELECT 1 FROM saved_games g WHERE g.account_id = accounts.id AND "
             "octet_length(g.data) > 0) "
             "AND NOT EXISTS (SELECT 1 FROM achievements h WHERE h.account_id = accounts.id) "
             "AND NOT EXISTS (SELECT 1 FROM scores c WHERE c.account_id = accounts.id) "
             "AND NOT EXISTS (SELECT 1 FROM stage_scores t WHERE t.account_id = accounts.id)",
             Params().i64(createdBeforeMs))
      .affected();
}

std::vector<Digest> PostgresStore::addSession(const Digest& tokenHash, std::int64_t accountId,
                                              std::int64_t nowMs, std::int64_t expiresMs) {
  Atomic t(*this, conn_);
  run("INSERT INTO sessions(token_hash, account_id, created_ms, expires_ms) VALUES ($1, $2, $3, "
      "$4)",
      Params().bytes(tokenHash).i64(accountId).i64(nowMs).i64(expiresMs));
  // Every sign-in makes a session; an account keeps only its newest few.
  auto r = run(
      "DELETE FROM sessions WHERE account_id = $1 AND token_hash NOT IN (SELECT token_hash FROM "
      "sessions WHERE account_id = $1 ORDER BY created_ms DESC, seq DESC LIMIT $2) RETURNING "
      "token_hash",
      Params().i64(accountId).i64(kSessionsPerAccount));
  std::vector<Digest> dropped;
  for (int i = 0; i < r.rows(); ++i) {
    auto b = r.blob(i, 0);
    Digest d{};
    if (b.size() == d.size()) {
      std::copy(b.begin(), b.end(), d.begin());
      dropped.push_back(d);
    }
  }
  announceEnded(dropped);
  t.commit();
  return dropped;
}

std::optional<Store::Session> PostgresStore::session(const Digest& tokenHash, std::int64_t nowMs,
                                                     std::int64_t extendMs) {
  auto r =
      run("UPDATE sessions SET expires_ms = GREATEST(expires_ms, $2) WHERE token_hash = $1 AND "
          "expires_ms > $3 RETURNING account_id, expires_ms",
          Params().bytes(tokenHash).i64(nowMs + extendMs).i64(nowMs));
  if (r.rows() == 0) return std::nullopt;
  return Session{r.i64(0, 0), r.i64(0, 1)};
}

void PostgresStore::removeSession(const Digest& tokenHash) {
  Atomic t(*this, conn_);
  if (run("DELETE FROM sessions WHERE token_hash = $1", Params().bytes(tokenHash)).affected() > 0)
    announceEnded({tokenHash});
  t.commit();
}

void PostgresStore::announceEnded(const std::vector<Digest>& hashes) {
  for (const auto& h : hashes)
    run("SELECT pg_notify($1, $2)", Params().text(kSessionChannel).text(toHex(h)));
}

int PostgresStore::purgeExpiredSessions(std::int64_t nowMs) {
  return run("DELETE FROM sessions WHERE expires_ms <= $1", Params().i64(nowMs)).affected();
}

std::int64_t PostgresStore::usedBytes() {
  const auto now = std::chrono::steady_clock::now();
  if (usedAt_ == std::chrono::steady_clock::time_point{} ||
      now - usedAt_ > std::chrono::seconds(1)) {
    usedBytes_ = run("SELECT pg_database_size(current_database())", Params()).i64(0, 0);
    usedAt_ = now;
  }
  return usedBytes_;
}

bool PostgresStore::hasScore(const std::string& board, std::int64_t accountId) {
  return run("SELECT 1 FROM scores WHERE board = $1 AND account_id = $2",
             Params().text(board).i64(accountId))
             .rows() > 0;
}

bool PostgresStore::hasAchievement(std::int64_t accountId, const std::string& id) {
  return run("SELECT 1 FROM achievements WHERE account_id = $1 AND achievement = $2",
             Params().i64(accountId).text(id))
             .rows() > 0;
}

SaveMeta PostgresStore::openSave(std::int64_t accountId, const std::string& name,
                                 std::int64_t nowMs) {
  run("INSERT INTO saved_games(account_id, name, data, played_ms, description, modified_ms) "
      "VALUES ($1, $2, ''::BYTEA, 0, ''::BYTEA, $3) ON CONFLICT (account_id, name) DO NOTHING",
      Params().i64(accountId).text(name).i64(nowMs));
  return readSave(accountId, name).first;
}

std::pair<SaveMeta, std::vector<std::uint8_t>> PostgresStore::readSave(std::int64_t accountId,
                                                                       const std::string& name) {
  auto r =
      run("SELECT played_ms, description, modified_ms, data FROM saved_games WHERE account_id = $1 "
          "AND name = $2",
          Params().i64(accountId).text(name));
  std::pair<SaveMeta, std::vector<std::uint8_t>> out;
  if (r.rows() == 0) return out;
  out.first.exists = true;
  out.first.playedMs = r.i64(0, 0);
  out.first.description = r.text(0, 1);
  out.first.modifiedMs = r.i64(0, 2);
  out.second = r.blob(0, 3);
  return out;
}

SaveMeta PostgresStore::saveMeta(std::int64_t accountId, const std::string& name) {
  auto r =
      run("SELECT played_ms, description, modified_ms, octet_length(data)::BIGINT FROM saved_games "
          "WHERE account_id = $1 AND name = $2",
          Params().i64(accountId).text(name));
  SaveMeta m;
  if (r.rows() == 0) return m;
  m.exists = true;
  m.playedMs = r.i64(0, 0);
  m.description = r.text(0, 1);
  m.modifiedMs = r.i64(0, 2);
  m.dataBytes = r.i64(0, 3);
  return m;
}

std::pair<wire::SaveOutcome, SaveMeta> PostgresStore::writeSave(
    std::int64_t accountId, const std::string& name, std::int64_t playedMs,
    const std::string& description, const std::vector<std::uint8_t>& data, std::int64_t nowMs) {
  // One conditional write: the stored copy is replaced only when it was not played longer. Two
  // nodes writing the same game at once are ordered by the row lock; the longer one stays.
  auto r = run(
      "INSERT INTO saved_games(account_id, name, data, played_ms, description, modified_ms) "
      "VALUES ($1, $2, $3, $4, $5, $6) ON CONFLICT (account_id, name) DO UPDATE SET data = "
      "excluded.data, played_ms = excluded.played_ms, description = excluded.description, "
      "modified_ms = excluded.modified_ms WHERE saved_games.played_ms <= excluded.played_ms "
      "RETURNING 1::BIGINT",
      Params().i64(accountId).text(name).bytes(data).i64(playedMs).bytes(description).i64(nowMs));
  if (r.rows() > 0)
    return {wire::SaveOutcome::Written, SaveMeta{true, playedMs, description, nowMs}};
  SaveMeta meta = saveMeta(accountId, name);
  meta.dataBytes = 0;
  return {wire::SaveOutcome::KeptStored, meta};
}

AchievementState PostgresStore::achievement(std::int64_t accountId, const std::string& id) {
  auto r =
      run("SELECT steps, unlocked FROM achievements WHERE account_id = $1 AND achievement = $2",
          Params().i64(accountId).text(id));
  AchievementState a{id, 0, false};
  if (r.rows() > 0) {
    a.steps = std::int32_t(r.i64(0, 0));
    a.unlocked = r.i64(0, 1) != 0;
  }
  return a;
}

AchievementState PostgresStore::unlockAchievement(std::int64_t accountId, const std::string& id,
                                                  std::int64_t nowMs) {
  run("INSERT INTO achievements(account_id, achievement, steps, unlocked, updated_ms) VALUES ($1, "
      "$2, 0, 1, $3) ON CONFLICT (account_id, achievement) DO UPDATE SET unlocked = 1, "
      "updated_ms = CASE WHEN achievements.unlocked = 1 THEN achievements.updated_ms ELSE "
      "excluded.updated_ms END",
      Params().i64(accountId).text(id).i64(nowMs));
  return achievement(accountId, id);
}

AchievementState PostgresStore::setStepsAtLeast(std::int64_t accountId, const std::string& id,
                                                std::int32_t steps, std::int32_t totalSteps,
                                                std::int64_t nowMs) {
  if (totalSteps > 0 && steps > totalSteps) steps = totalSteps;
  const std::int64_t unlock = (totalSteps > 0 && steps >= totalSteps) ? 1 : 0;
  run("INSERT INTO achievements(account_id, achievement, steps, unlocked, updated_ms) VALUES ($1, "
      "$2, $3, $4, $5) ON CONFLICT (account_id, achievement) DO UPDATE SET steps = "
      "GREATEST(achievements.steps, excluded.steps), unlocked = GREATEST(achievements.unlocked, "
      "excluded.unlocked), updated_ms = excluded.updated_ms WHERE excluded.steps > "
      "achievements.steps OR excluded.unlocked > achievements.unlocked",
      Params().i64(accountId).text(id).i64(steps).i64(unlock).i64(nowMs));
  return achievement(accountId, id);
}

std::vector<AchievementState> PostgresStore::achievements(std::int64_t accountId) {
  // Byte order of the ids, as on every backend, whatever the database's collation.
  auto r =
      run("SELECT achievement, steps, unlocked FROM achievements WHERE account_id = $1 ORDER BY "
          "achievement COLLATE \"C\"",
          Params().i64(accountId));
  std::vector<AchievementState> out;
  for (int i = 0; i < r.rows(); ++i)
    out.push_back({r.text(i, 0), std::int32_t(r.i64(i, 1)), r.i64(i, 2) != 0});
  return out;
}

std::int64_t PostgresStore::rankOf(const std::string& board, std::int64_t accountId) {
  auto r = run(
      "SELECT 1 + (SELECT COUNT(*) FROM scores o WHERE o.board = m.board AND (o.score > m.score OR "
      "(o.score = m.score AND (o.achieved_ms < m.achieved_ms OR (o.achieved_ms = m.achieved_ms "
      "AND o.account_id < m.account_id))))) FROM scores m WHERE m.board = $1 AND m.account_id = "
      "$2",
      Params().text(board).i64(accountId));
  return r.rows() > 0 ? r.i64(0, 0) : 0;
}

ScoreResult PostgresStore::reportScore(const std::string& board, std::int64_t accountId,
                                       std::int64_t score, std::int64_t nowMs) {
  Atomic t(*this, conn_);
  ScoreResult out;
  out.improved =
      run("INSERT INTO scores(board, account_id, score, achieved_ms) VALUES ($1, $2, $3, $4) ON "
          "CONFLICT (board, account_id) DO UPDATE SET score = excluded.score, achieved_ms = "
          "excluded.achieved_ms WHERE excluded.score > scores.score",
          Params().text(board).i64(accountId).i64(score).i64(nowMs))
          .affected() > 0;
  auto r = run("SELECT score FROM scores WHERE board = $1 AND account_id = $2",
               Params().text(board).i64(accountId));
  if (r.rows() > 0) out.best = r.i64(0, 0);
  out.rank = rankOf(board, accountId);
  t.commit();
  return out;
}

std::vector<BoardEntry> PostgresStore::top(const std::string& board, int count) {
  auto r =
      run("SELECT s.account_id, a.display_name, s.score FROM scores s JOIN accounts a ON a.id = "
          "s.account_id WHERE s.board = $1 ORDER BY s.score DESC, s.achieved_ms ASC, s.account_id "
          "ASC LIMIT $2",
          Params().text(board).i64(count));
  std::vector<BoardEntry> out;
  for (int i = 0; i < r.rows(); ++i)
    out.push_back({std::int64_t(i) + 1, r.i64(i, 0), r.text(i, 1), r.i64(i, 2)});
  return out;
}

StageScoreResult PostgresStore::reportStageScore(std::int32_t stage, std::int64_t accountId,
                                                 std::int32_t putts, std::int64_t frames,
                                                 const std::string& replay, std::int64_t nowMs) {
  Atomic t(*this, conn_);
  StageScoreResult out;
  out.improved =
      run("INSERT INTO stage_scores(stage, account_id, putts, frames, replay, achieved_ms) VALUES "
          "($1, $2, $3, $4, $5, $6) ON CONFLICT (stage, account_id) DO UPDATE SET putts = "
          "excluded.putts, frames = excluded.frames, replay = excluded.replay, achieved_ms = "
          "excluded.achieved_ms WHERE excluded.putts < stage_scores.putts OR (excluded.putts = "
          "stage_scores.putts AND excluded.frames < stage_scores.frames)",
          Params().i64(stage).i64(accountId).i64(putts).i64(frames).text(replay).i64(nowMs))
          .affected() > 0;
  auto r = run(
      "SELECT m.putts, m.frames, 1 + (SELECT COUNT(*) FROM stage_scores o WHERE o.stage = m.stage "
      "AND (o.putts < m.putts OR (o.putts = m.putts AND (o.frames < m.frames OR (o.frames = "
      "m.frames AND (o.achieved_ms < m.achieved_ms OR (o.achieved_ms = m.achieved_ms AND "
      "o.account_id < m.account_id))))))) FROM stage_scores m WHERE m.stage = $1 AND "
      "m.account_id = $2",
      Params().i64(stage).i64(accountId));
  if (r.rows() > 0) {
    out.putts = std::int32_t(r.i64(0, 0));
    out.frames = r.i64(0, 1);
    out.rank = r.i64(0, 2);
  }
  t.commit();
  return out;
}

std::vector<StageEntry> PostgresStore::stageTop(std::int32_t stage, int count) {
  auto r = run(
      "SELECT s.account_id, a.display_name, s.putts, s.frames FROM stage_scores s JOIN accounts a "
      "ON a.id = s.account_id WHERE s.stage = $1 ORDER BY s.putts, s.frames, s.achieved_ms, "
      "s.account_id LIMIT $2",
      Params().i64(stage).i64(count));
  std::vector<StageEntry> out;
  for (int i = 0; i < r.rows(); ++i)
    out.push_back(
        {std::int64_t(i) + 1, r.i64(i, 0), r.text(i, 1), std::int32_t(r.i64(i, 2)), r.i64(i, 3)});
  return out;
}

std::optional<std::string> PostgresStore::stageReplay(std::int32_t stage, std::int64_t accountId) {
  auto r = run("SELECT replay FROM stage_scores WHERE stage = $1 AND account_id = $2",
               Params().i64(stage).i64(accountId));
  if (r.rows() == 0) return std::nullopt;
  return r.text(0, 0);
}

bool PostgresStore::hasStageScore(std::int32_t stage, std::int64_t accountId) {
  return run("SELECT 1 FROM stage_scores WHERE stage = $1 AND account_id = $2",
             Params().i64(stage).i64(accountId))
             .rows() > 0;
}

std::vector<BoardEntry> PostgresStore::around(const std::string& board, std::int64_t accountId,
                                              int span) {
  const std::int64_t rank = rankOf(board, accountId);
  if (rank == 0) return {};
  const std::int64_t first = std::max<std::int64_t>(1, rank - span);
  auto r =
      run("SELECT s.account_id, a.display_name, s.score FROM scores s JOIN accounts a ON a.id = "
          "s.account_id WHERE s.board = $1 ORDER BY s.score DESC, s.achieved_ms ASC, s.account_id "
          "ASC LIMIT $2 OFFSET $3",
          Params().text(board).i64(rank + span - first + 1).i64(first - 1));
  std::vector<BoardEntry> out;
  for (int i = 0; i < r.rows(); ++i)
    out.push_back({first + i, r.i64(i, 0), r.text(i, 1), r.i64(i, 2)});
  return out;
}

std::optional<QueuedPlayer> PostgresStore::claimMatch(std::uint32_t variant, std::int64_t accountId,
                                                      const std::string& nodeId,
                                                      const Digest& ticketHash, std::int64_t nowMs,
                                                      std::int64_t liveSinceMs) {
  // SKIP LOCKED: two nodes taking at once each get a different waiting player (or none)
  // instead of queueing behind one another's row lock.
  auto r = run(
      "WITH c AS (SELECT q.id FROM match_queue q JOIN nodes n ON n.node_id = q.node_id WHERE "
      "q.variant = $1 AND q.account_id <> $2 AND q.ticket_hash IS NULL AND n.seen_ms >= $3 "
      "ORDER BY q.id LIMIT 1 FOR UPDATE OF q SKIP LOCKED) "
      "UPDATE match_queue m SET ticket_hash = $4, claimer_account = $2, claimed_ms = $5 FROM c, "
      "nodes n WHERE m.id = c.id AND n.node_id = m.node_id RETURNING m.id, m.node_id, n.address, "
      "m.conn_id, m.account_id, m.display_name, m.variant",
      Params().i64(variant).i64(accountId).i64(liveSinceMs).bytes(ticketHash).i64(nowMs));
  if (r.rows() == 0) return std::nullopt;
  QueuedPlayer p{r.i64(0, 0),
                 r.text(0, 1),
                 r.text(0, 2),
                 r.i64(0, 3),
                 r.i64(0, 4),
                 r.text(0, 5),
                 std::uint32_t(r.i64(0, 6))};
  if (p.nodeId == nodeId) run("DELETE FROM match_queue WHERE id = $1", Params().i64(p.entryId));
  return p;
}

void PostgresStore::enqueueMatch(const QueuedPlayer& p, std::int64_t nowMs) {
  run("INSERT INTO match_queue(variant, account_id, display_name, node_id, conn_id, enqueued_ms) "
      "VALUES ($1, $2, $3, $4, $5, $6)",
      Params()
          .i64(p.variant)
          .i64(p.accountId)
          .text(p.name)
          .text(p.nodeId)
          .i64(p.connId)
          .i64(nowMs));
}

std::optional<QueuedPlayer> PostgresStore::redeemTicket(const Digest& ticketHash,
                                                        std::int64_t accountId,
                                                        const std::string& nodeId) {
  auto r = run(
      "DELETE FROM match_queue WHERE ticket_hash = $1 AND claimer_account = $2 AND node_id = $3 "
      "RETURNING id, conn_id, account_id, display_name, variant",
      Params().bytes(ticketHash).i64(accountId).text(nodeId));
  if (r.rows() == 0) return std::nullopt;
  return QueuedPlayer{r.i64(0, 0),
                      nodeId,
                      std::string(),
                      r.i64(0, 1),
                      r.i64(0, 2),
                      r.text(0, 3),
                      std::uint32_t(r.i64(0, 4))};
}

void PostgresStore::leaveMatch(const std::string& nodeId, std::int64_t connId) {
  run("DELETE FROM match_queue WHERE node_id = $1 AND conn_id = $2",
      Params().text(nodeId).i64(connId));
}

int PostgresStore::heartbeat(const std::string& nodeId, const std::string& address,
                             std::int64_t nowMs, std::int64_t claimedBeforeMs) {
  run("INSERT INTO nodes(node_id, address, seen_ms) VALUES ($1, $2, $3) ON CONFLICT (node_id) DO "
      "UPDATE SET address = excluded.address, seen_ms = excluded.seen_ms",
      Params().text(nodeId).text(address).i64(nowMs));
  return run("UPDATE match_queue SET ticket_hash = NULL, claimer_account = NULL, claimed_ms = NULL "
             "WHERE node_id = $1 AND ticket_hash IS NOT NULL AND claimed_ms < $2",
             Params().text(nodeId).i64(claimedBeforeMs))
      .affected();
}

void PostgresStore::removeNode(const std::string& nodeId) {
  run("DELETE FROM nodes WHERE node_id = $1", Params().text(nodeId));
}

int PostgresStore::purgeDeadNodes(std::int64_t seenBeforeMs) {
  return run("DELETE FROM nodes WHERE seen_ms < $1", Params().i64(seenBeforeMs)).affected();
}

namespace {

// LISTENs on its own connection in its own thread; opens the connection again when it is lost
// (and says so through `resync`, as notifications sent meanwhile are gone).
class PostgresSessionFeed final : public SessionFeed {
 public:
  // Listens before it returns, so that no session ended after the node started is missed.
  explicit PostgresSessionFeed(std::string uri) : uri_(std::move(uri)) {
    PGconn* c = open();
    thread_ = std::thread([this, c] { loop(c); });
  }
  ~PostgresSessionFeed() override {
    stop_ = true;
    thread_.join();
  }
  void poll(std::vector<Digest>& ended, bool& resync) override {
    if (!pending_.load(std::memory_order_acquire)) return;
    std::lock_guard lock(mutex_);
    for (auto& h : ended_) ended.push_back(h);
    ended_.clear();
    resync = resync || resync_;
    resync_ = false;
    pending_ = false;
  }

 private:
  // A connection that listens, or null.
  PGconn* open() {
    PGconn* c = PQconnectdb(uri_.c_str());
    PQsetNoticeProcessor(
        c, [](void*, const char*) {}, nullptr);
    PGresult* r = PQstatus(c) == CONNECTION_OK
                      ? PQexec(c, (std::string("LISTEN ") + kSessionChannel).c_str())
                      : nullptr;
    const bool ok = r && PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    if (ok) return c;
    PQfinish(c);
    return nullptr;
  }
  void loop(PGconn* c) {
    while (!stop_) {
      if (c) {
        listen(c);
        PQfinish(c);
        c = nullptr;
        continue;
      }
      for (int i = 0; i < 10 && !stop_; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (stop_ || !(c = open())) continue;
      // Sessions ended while nobody listened went unheard.
      log::warn("session feed connected again: checking every held token anew");
      std::lock_guard lock(mutex_);
      resync_ = true;
      pending_ = true;
    }
    if (c) PQfinish(c);
  }
  void listen(PGconn* c) {
    while (!stop_) {
      pollfd p{PQsocket(c), POLLIN, 0};
      if (::poll(&p, 1, 100) < 0) return;
      if (!PQconsumeInput(c)) return;  // the connection is gone
      while (PGnotify* n = PQnotifies(c)) {
        Digest d{};
        const std::string hex = n->extra;
        PQfreemem(n);
        if (hex.size() != d.size() * 2) continue;
        for (std::size_t i = 0; i < d.size(); ++i)
          d[i] = std::uint8_t(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
        std::lock_guard lock(mutex_);
        ended_.push_back(d);
        pending_ = true;
      }
    }
  }

  std::string uri_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> pending_{false};
  std::mutex mutex_;
  std::vector<Digest> ended_;
  bool resync_ = false;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<SessionFeed> PostgresStore::sessionFeed() {
  return std::make_unique<PostgresSessionFeed>(uri_);
}

}  // namespace skyputt::server
