// The embedded backend: one SQLite database file (WAL mode, synchronous=FULL so a committed
// write survives power loss). One server process at a time.
#pragma once

#include <unordered_map>

#include "store.h"

struct sqlite3;
struct sqlite3_stmt;

namespace skyputt::server {

class SqliteStore final : public Store {
 public:
  static constexpr int kSchemaVersion = 2;

  // Opens or creates the database, switches it to WAL and brings the schema up to date.
  explicit SqliteStore(const std::string& path);
  ~SqliteStore() override;
  SqliteStore(const SqliteStore&) = delete;
  SqliteStore& operator=(const SqliteStore&) = delete;

  int schemaVersion() override;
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

  // Bytes the database's live pages take (free pages not counted).
  std::int64_t usedBytes() override;
  // Caps the database file at about this many bytes (SQLite's max_page_count; 0 lifts the
  // cap): past it every write that needs a new page fails as full. For tests of a full disk.
  void capFileBytes(std::int64_t bytes);

  void begin() override;
  void commit() override;
  void rollback() override;
  void savepoint(const char* name) override;
  void releaseSavepoint(const char* name) override;
  void rollbackToSavepoint(const char* name) override;
  // Runs one fixed statement (savepoints and pragmas); throws StoreError.
  void exec(const char* sql);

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

 private:
  class Statement;
  Statement statement(const char* sql);
  void migrate();
  std::int64_t rankOf(const std::string& board, std::int64_t accountId);
  AchievementState achievement(std::int64_t accountId, const std::string& id);
  std::int64_t pragmaValue(const char* sql);

  sqlite3* db_ = nullptr;
  std::unordered_map<const char*, sqlite3_stmt*> cache_;
};

}  // namespace skyputt::server
