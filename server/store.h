// Persistent state of the game services in one SQLite database (WAL mode, synchronous=FULL so
// a committed write survives power loss): accounts, session token hashes, saved games,
// achievements and leaderboard scores. Every statement is a fixed text with bound parameters.
// Not thread-safe: the server uses it only from its store thread (store_worker.h). Methods that
// write several rows use savepoints, so they work alone or inside a caller's transaction.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sha256.h"
#include "wire.h"

struct sqlite3;
struct sqlite3_stmt;

namespace skyputt::server {

struct StoreError : std::runtime_error {
  explicit StoreError(const std::string& what, bool full = false)
      : std::runtime_error(what), full(full) {}
  bool full;  // the database or its disk has no room left
};

struct SaveMeta {
  bool exists = false;
  std::int64_t playedMs = 0;
  std::string description;
  std::int64_t modifiedMs = 0;
  std::int64_t dataBytes = 0;  // filled by saveMeta only
};

struct AchievementState {
  std::string id;
  std::int32_t steps = 0;
  bool unlocked = false;
};

struct ScoreResult {
  bool improved = false;
  std::int64_t best = 0;
  std::int64_t rank = 0;
};

struct BoardEntry {
  std::int64_t rank = 0;
  std::int64_t accountId = 0;
  std::string name;
  std::int64_t score = 0;
};

class Store {
 public:
  static constexpr int kSchemaVersion = 1;
  static constexpr int kSessionsPerAccount = 8;

  // Opens or creates the database, switches it to WAL and brings the schema up to date.
  explicit Store(const std::string& path);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  int schemaVersion();

  // The account of a device secret (by its hash); reads only.
  std::optional<std::int64_t> findAccount(const Digest& secretHash);
  std::int64_t createAccount(const Digest& secretHash, const std::string& displayName,
                             std::int64_t nowMs);
  // Sets the display name and the last time the account was seen.
  void touchAccount(std::int64_t accountId, const std::string& displayName, std::int64_t nowMs);
  // findAccount, then touchAccount or createAccount.
  std::int64_t signIn(const Digest& secretHash, const std::string& displayName, std::int64_t nowMs);
  std::optional<std::string> displayName(std::int64_t accountId);
  // Deletes accounts created before `createdBeforeMs` that were never used: not seen since
  // then and holding no saved game with data, no achievement and no score. Returns how many.
  int purgeUnusedAccounts(std::int64_t createdBeforeMs);

  // Adds a session; the account's oldest ones beyond kSessionsPerAccount are dropped and
  // their token hashes returned, so that the connections using them can be told at once.
  std::vector<Digest> addSession(const Digest& tokenHash, std::int64_t accountId,
                                 std::int64_t nowMs, std::int64_t expiresMs);
  struct Session {
    std::int64_t accountId = 0;
    std::int64_t expiresMs = 0;
  };
  // The account of a live session; refreshes its expiry to now + extendMs.
  std::optional<Session> session(const Digest& tokenHash, std::int64_t nowMs,
                                 std::int64_t extendMs);
  std::optional<std::int64_t> sessionAccount(const Digest& tokenHash, std::int64_t nowMs,
                                             std::int64_t extendMs) {
    auto s = session(tokenHash, nowMs, extendMs);
    return s ? std::optional<std::int64_t>(s->accountId) : std::nullopt;
  }
  void removeSession(const Digest& tokenHash);
  int purgeExpiredSessions(std::int64_t nowMs);

  // Bytes the database's live pages take (free pages not counted).
  std::int64_t usedBytes();
  // Caps the database file at about this many bytes (SQLite's max_page_count; 0 lifts the
  // cap): past it every write that needs a new page fails as full. For tests of a full disk.
  void capFileBytes(std::int64_t bytes);
  // Runs fn in one transaction (BEGIN IMMEDIATE ... COMMIT); rolls back when it throws.
  template <class Fn>
  void inTransaction(Fn&& fn) {
    begin();
    try {
      fn();
    } catch (...) {
      rollback();
      throw;
    }
    commit();
  }
  void begin();
  void commit();
  void rollback();
  // Runs one fixed statement (savepoints and pragmas); throws StoreError.
  void exec(const char* sql);

  // Open creates an empty saved game when there is none.
  SaveMeta openSave(std::int64_t accountId, const std::string& name, std::int64_t nowMs);
  // Meta and data; `exists` false and no data when the game was never opened or written.
  std::pair<SaveMeta, std::vector<std::uint8_t>> readSave(std::int64_t accountId,
                                                          const std::string& name);
  // Meta and data size without reading the data.
  SaveMeta saveMeta(std::int64_t accountId, const std::string& name);
  // Longest played time wins: a write whose played time is shorter than the stored copy's
  // leaves the stored copy; an equal or longer one replaces it.
  std::pair<wire::SaveOutcome, SaveMeta> writeSave(std::int64_t accountId, const std::string& name,
                                                   std::int64_t playedMs,
                                                   const std::string& description,
                                                   const std::vector<std::uint8_t>& data,
                                                   std::int64_t nowMs);

  AchievementState unlockAchievement(std::int64_t accountId, const std::string& id,
                                     std::int64_t nowMs);
  // Steps only grow; reaching totalSteps (when above 0) unlocks.
  AchievementState setStepsAtLeast(std::int64_t accountId, const std::string& id,
                                   std::int32_t steps, std::int32_t totalSteps, std::int64_t nowMs);
  std::vector<AchievementState> achievements(std::int64_t accountId);

  // Higher is better; ties go to the score reached first.
  ScoreResult reportScore(const std::string& board, std::int64_t accountId, std::int64_t score,
                          std::int64_t nowMs);
  std::vector<BoardEntry> top(const std::string& board, int count);
  std::vector<BoardEntry> around(const std::string& board, std::int64_t accountId, int span);
  // Whether the account has a row on that board or for that achievement.
  bool hasScore(const std::string& board, std::int64_t accountId);
  bool hasAchievement(std::int64_t accountId, const std::string& id);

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
