// The shared backend: a PostgreSQL database (libpq) that several server nodes use at once.
// Every statement is prepared once per connection and run with bound parameters. The schema is
// versioned in a migrations table; nodes starting together migrate one after the other (an
// advisory lock). A lost connection is opened again at the next transaction.
#pragma once

#include <chrono>
#include <unordered_map>

#include "store.h"

// These repeat libpq's own typedefs, so the header can name its pointers without including
// libpq-fe.h. The struct tags have to stay those of libpq, or a file that includes both headers no
// longer compiles.
typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

namespace skyputt::server {

// One object is both the store and the match queue, with a single connection in conn_, so both
// kinds of call meet the same open transaction. libpq does not let two threads use one PGconn at
// the same time.
class PostgresStore final : public Store, public MatchQueue {
 public:
  // Counts this backend's own migrations. The SQLite store numbers its schema separately and has
  // two.
  static constexpr int kSchemaVersion = 3;

  // `uri` is a libpq connection URI (postgresql://user@host/db?...). Throws StoreError, whose
  // text never holds the password.
  explicit PostgresStore(const std::string& uri);
  ~PostgresStore() override;
  // conn_ is a raw pointer, so a copy would leave two objects holding the same connection.
  PostgresStore(const PostgresStore&) = delete;
  PostgresStore& operator=(const PostgresStore&) = delete;

  int schemaVersion() override;
  // The pointer is this same object seen through its other base class. It is borrowed: the caller
  // must not delete it, and it is good for as long as the store lives.
  MatchQueue* matchQueue() override { return this; }
  std::unique_ptr<SessionFeed> sessionFeed() override;

  std::optional<std::int64_t> findAccount(const Digest& secretHash) override;
  std::int64_t createAccount(const Digest& secretHash, const std::string& displayName,
                             std::int64_t nowMs) override;
  void touchAccount(std::int64_t accountId, const std::string& displayName,
                    std::int64_t nowMs) override;
  std::optional<std::string> displayName(std::int64_t accountId) override;
  int purgeUnusedAccounts(std::int64_t createdBeforeMs) override;
  std::vector<Digest> addSession(const Digest& tokenHash, std::int64_t accountId,
                                 std::int64_t nowMs, std::int64_t expiresMs) override;
  std::optional<Session> session(const Digest& tokenHash, std::int64_t nowMs,
                                 std::int64_t extendMs) override;
  void removeSession(const Digest& tokenHash) override;
  int purgeExpiredSessions(std::int64_t nowMs) override;

  // The database's size on disk, looked up at most once a second.
  std::int64_t usedBytes() override;
  void begin() override;
  void commit() override;
  void rollback() override;
  void savepoint(const char* name) override;
  void releaseSavepoint(const char* name) override;
  // Once a statement has failed, PostgreSQL refuses the rest of the transaction until it is rolled
  // back, whole or to a savepoint. To go on after an error, a caller has to set the savepoint
  // before the statement that may fail.
  void rollbackToSavepoint(const char* name) override;

  SaveMeta openSave(std::int64_t accountId, const std::string& name, std::int64_t nowMs) override;
  std::pair<SaveMeta, std::vector<std::uint8_t>> readSave(std::int64_t accountId,
                                                          const std::string& name) override;
  SaveMeta saveMeta(std::int64_t accountId, const std::string& name) override;
  std::pair<wire::SaveOutcome, SaveMeta> writeSave(std::int64_t accountId, const std::string& name,
                                                   std::int64_t playedMs,
                                                   const std::string& description,
                                                   const std::vector<std::uint8_t>& data,
                                                   std::int64_t nowMs) override;

  AchievementState unlockAchievement(std::int64_t accountId, const std::string& id,
                                     std::int64_t nowMs) override;
  AchievementState setStepsAtLeast(std::int64_t accountId, const std::string& id,
                                   std::int32_t steps, std::int32_t totalSteps,
                                   std::int64_t nowMs) override;
  std::vector<AchievementState> achievements(std::int64_t accountId) override;

  ScoreResult reportScore(const std::string& board, std::int64_t accountId, std::int64_t score,
                          std::int64_t nowMs) override;
  std::vector<BoardEntry> top(const std::string& board, int count) override;
  std::vector<BoardEntry> around(const std::string& board, std::int64_t accountId,
                                 int span) override;
  StageScoreResult reportStageScore(std::int32_t stage, std::int64_t accountId, std::int32_t putts,
                                    std::int64_t frames, const std::string& replay,
                                    std::int64_t nowMs) override;
  std::vector<StageEntry> stageTop(std::int32_t stage, int count) override;
  std::optional<std::string> stageReplay(std::int32_t stage, std::int64_t accountId) override;
  bool hasStageScore(std::int32_t stage, std::int64_t accountId) override;
  bool hasScore(const std::string& board, std::int64_t accountId) override;
  bool hasAchievement(std::int64_t accountId, const std::string& id) override;

  std::optional<QueuedPlayer> claimMatch(std::uint32_t variant, std::int64_t accountId,
                                         const std::string& nodeId, const Digest& ticketHash,
                                         std::int64_t nowMs, std::int64_t liveSinceMs) override;
  void enqueueMatch(const QueuedPlayer& player, std::int64_t nowMs) override;
  std::optional<QueuedPlayer> redeemTicket(const Digest& ticketHash, std::int64_t accountId,
                                           const std::string& nodeId) override;
  void leaveMatch(const std::string& nodeId, std::int64_t connId) override;
  int heartbeat(const std::string& nodeId, const std::string& address, std::int64_t nowMs,
                std::int64_t claimedBeforeMs) override;
  void removeNode(const std::string& nodeId) override;
  int purgeDeadNodes(std::int64_t seenBeforeMs) override;

  // Incomplete types are enough to declare run(), but code that calls it needs the full
  // definitions, because Result is returned by value.
  class Params;
  class Result;

 private:
  Result run(const char* sql, const Params& params);
  void simple(const char* sql);  // a fixed statement without parameters
  void connect();
  void migrate();
  std::int64_t rankOf(const std::string& board, std::int64_t accountId);
  AchievementState achievement(std::int64_t accountId, const std::string& id);
  // Tells every node that these sessions ended (delivered when the transaction commits).
  void announceEnded(const std::vector<Digest>& hashes);

  // Kept because opening the connection again needs it. It can contain the password, so its text
  // must stay out of error messages.
  std::string uri_;
  // Prepared statements and an open transaction belong to the server session behind this pointer
  // and end with it, so the names in prepared_ mean nothing on a new connection.
  PGconn* conn_ = nullptr;
  // The key hashes and compares the pointer, not the characters. Statement texts therefore need
  // static storage, such as string literals; a temporary buffer could reuse an address and find
  // another statement's name.
  std::unordered_map<const char*, std::string> prepared_;  // statement text -> prepared name
  std::int64_t usedBytes_ = 0;
  // Tells how old usedBytes_ is. A steady clock does not jump when the system time is set.
  std::chrono::steady_clock::time_point usedAt_{};
};

}  // namespace skyputt::server
