// Persistent state of the game services: accounts, session token hashes, saved games,
// achievements and leaderboard scores, behind one interface with two backends (store_sqlite.h,
// the embedded default, and store_postgres.h, which several nodes can share). Every statement is
// a fixed text with bound parameters.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "sha256.h"
#include "wire.h"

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

// Per-stage boards of proven scores: fewest putts, then fewest frames, then the score reached
// first. Each entry keeps the replay that proved it.
struct StageScoreResult {
  bool improved = false;
  std::int32_t putts = 0;  // the account's best on the stage
  std::int64_t frames = 0;
  std::int64_t rank = 0;
};

struct StageEntry {
  std::int64_t rank = 0;
  std::int64_t accountId = 0;
  std::string name;
  std::int32_t putts = 0;
  std::int64_t frames = 0;
};

// Players waiting for a quick match in a store that several server nodes share, so that two
// players on different nodes meet. A node is known by a random id chosen at start-up and the
// address its players connect to; an entry names the node and the connection that waits there.
struct QueuedPlayer {
  std::int64_t entryId = 0;
  std::string nodeId;
  std::string nodeAddress;
  std::int64_t connId = 0;
  std::int64_t accountId = 0;
  std::string name;
  std::uint32_t variant = 0;
};

class MatchQueue {
 public:
  virtual ~MatchQueue() = default;
  // Takes the longest-waiting player of another account for `variant` whose node is alive
  // (seen at or after liveSinceMs), skipping entries another node is taking at this moment. An
  // entry of `nodeId` itself is removed; one of another node is marked with the ticket's hash,
  // for the arriving player to present there. Nothing when nobody waits.
  virtual std::optional<QueuedPlayer> claimMatch(std::uint32_t variant, std::int64_t accountId,
                                                 const std::string& nodeId,
                                                 const Digest& ticketHash, std::int64_t nowMs,
                                                 std::int64_t liveSinceMs) = 0;
  virtual void enqueueMatch(const QueuedPlayer& player, std::int64_t nowMs) = 0;
  // Removes and returns this node's entry that the ticket claimed for that account; nothing
  // when the waiting player has left meanwhile.
  virtual std::optional<QueuedPlayer> redeemTicket(const Digest& ticketHash, std::int64_t accountId,
                                                   const std::string& nodeId) = 0;
  virtual void leaveMatch(const std::string& nodeId, std::int64_t connId) = 0;
  // Records the node as alive; its entries claimed before claimedBeforeMs whose player never
  // arrived wait again. Returns how many were released.
  virtual int heartbeat(const std::string& nodeId, const std::string& address, std::int64_t nowMs,
                        std::int64_t claimedBeforeMs) = 0;
  // Forgets a node and its entries: on a clean stop, and for nodes not seen since seenBeforeMs.
  virtual void removeNode(const std::string& nodeId) = 0;
  virtual int purgeDeadNodes(std::int64_t seenBeforeMs) = 0;
};

// Sessions that ended in a store several nodes share (signed out, or dropped for newer ones),
// as they happen on any node, so that each node forgets the tokens it has checked before.
class SessionFeed {
 public:
  virtual ~SessionFeed() = default;
  // Moves the token hashes of sessions ended since the last call into `ended`. `resync` is
  // set when some may have been missed (the feed lost its connection): every token a node
  // holds must then be checked again.
  virtual void poll(std::vector<Digest>& ended, bool& resync) = 0;
};

// The storage interface: accounts, sessions, saved games, achievements and leaderboards with
// the same rules on every backend. Not thread-safe: the server uses a store only from its
// store thread (store_worker.h). Methods that write several rows are atomic on their own and
// also work inside a caller's transaction (savepoints).
class Store {
 public:
  static constexpr int kSessionsPerAccount = 8;

  virtual ~Store() = default;

  // Version of the schema the store holds (brought up to date when it opened).
  virtual int schemaVersion() = 0;
  // Non-null when several server nodes share this store and match players through it.
  virtual MatchQueue* matchQueue() { return nullptr; }
  // With a shared store: a feed of the sessions other nodes end, on its own connection and
  // thread (any thread may poll it). Null for a store only one node uses.
  virtual std::unique_ptr<SessionFeed> sessionFeed() { return nullptr; }

  // The account of a device secret (by its hash); reads only.
  virtual std::optional<std::int64_t> findAccount(const Digest& secretHash) = 0;
  // A new account; when the secret already has one (another node created it a moment ago for
  // the same device), that one, renamed and seen now.
  virtual std::int64_t createAccount(const Digest& secretHash, const std::string& displayName,
                                     std::int64_t nowMs) = 0;
  // Sets the display name and the last time the account was seen.
  virtual void touchAccount(std::int64_t accountId, const std::string& displayName,
                            std::int64_t nowMs) = 0;
  // findAccount, then touchAccount or createAccount.
  std::int64_t signIn(const Digest& secretHash, const std::string& displayName,
                      std::int64_t nowMs) {
    if (auto id = findAccount(secretHash)) {
      touchAccount(*id, displayName, nowMs);
      return *id;
    }
    return createAccount(secretHash, displayName, nowMs);
  }
  virtual std::optional<std::string> displayName(std::int64_t accountId) = 0;
  // Deletes accounts created before `createdBeforeMs` that were never used: not seen since
  // then and holding no saved game with data, no achievement and no score. Returns how many.
  virtual int purgeUnusedAccounts(std::int64_t createdBeforeMs) = 0;

  // Adds a session; the account's oldest ones beyond kSessionsPerAccount are dropped and
  // their token hashes returned, so that the connections using them can be told at once.
  virtual std::vector<Digest> addSession(const Digest& tokenHash, std::int64_t accountId,
                                         std::int64_t nowMs, std::int64_t expiresMs) = 0;
  struct Session {
    std::int64_t accountId = 0;
    std::int64_t expiresMs = 0;
  };
  // The account of a live session; refreshes its expiry to now + extendMs.
  virtual std::optional<Session> session(const Digest& tokenHash, std::int64_t nowMs,
                                         std::int64_t extendMs) = 0;
  std::optional<std::int64_t> sessionAccount(const Digest& tokenHash, std::int64_t nowMs,
                                             std::int64_t extendMs) {
    auto s = session(tokenHash, nowMs, extendMs);
    return s ? std::optional<std::int64_t>(s->accountId) : std::nullopt;
  }
  virtual void removeSession(const Digest& tokenHash) = 0;
  virtual int purgeExpiredSessions(std::int64_t nowMs) = 0;

  // Bytes the stored data takes, for the storage budget.
  virtual std::int64_t usedBytes() = 0;
  // Runs fn in one transaction; rolls back when it throws.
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
  virtual void begin() = 0;
  virtual void commit() = 0;
  virtual void rollback() = 0;
  // Savepoints inside the open transaction (fixed names of the caller's own).
  virtual void savepoint(const char* name) = 0;
  virtual void releaseSavepoint(const char* name) = 0;
  virtual void rollbackToSavepoint(const char* name) = 0;

  // Open creates an empty saved game when there is none.
  virtual SaveMeta openSave(std::int64_t accountId, const std::string& name,
                            std::int64_t nowMs) = 0;
  // Meta and data; `exists` false and no data when the game was never opened or written.
  virtual std::pair<SaveMeta, std::vector<std::uint8_t>> readSave(std::int64_t accountId,
                                                                  const std::string& name) = 0;
  // Meta and data size without reading the data.
  virtual SaveMeta saveMeta(std::int64_t accountId, const std::string& name) = 0;
  // Longest played time wins, in one conditional write: a write whose played time is shorter
  // than the stored copy's leaves the stored copy (and returns its meta); an equal or longer
  // one replaces it.
  virtual std::pair<wire::SaveOutcome, SaveMeta> writeSave(std::int64_t accountId,
                                                           const std::string& name,
                                                           std::int64_t playedMs,
                                                           const std::string& description,
                                                           const std::vector<std::uint8_t>& data,
                                                           std::int64_t nowMs) = 0;

  virtual AchievementState unlockAchievement(std::int64_t accountId, const std::string& id,
                                             std::int64_t nowMs) = 0;
  // Steps only grow; reaching totalSteps (when above 0) unlocks.
  virtual AchievementState setStepsAtLeast(std::int64_t accountId, const std::string& id,
                                           std::int32_t steps, std::int32_t totalSteps,
                                           std::int64_t nowMs) = 0;
  virtual std::vector<AchievementState> achievements(std::int64_t accountId) = 0;

  // Higher is better; ties go to the score reached first.
  virtual ScoreResult reportScore(const std::string& board, std::int64_t accountId,
                                  std::int64_t score, std::int64_t nowMs) = 0;
  virtual std::vector<BoardEntry> top(const std::string& board, int count) = 0;
  virtual std::vector<BoardEntry> around(const std::string& board, std::int64_t accountId,
                                         int span) = 0;
  // A proven stage score with its replay; kept only when better than the account's stored one.
  virtual StageScoreResult reportStageScore(std::int32_t stage, std::int64_t accountId,
                                            std::int32_t putts, std::int64_t frames,
                                            const std::string& replay, std::int64_t nowMs) = 0;
  virtual std::vector<StageEntry> stageTop(std::int32_t stage, int count) = 0;
  // The replay behind the account's entry on the stage's board.
  virtual std::optional<std::string> stageReplay(std::int32_t stage, std::int64_t accountId) = 0;
  virtual bool hasStageScore(std::int32_t stage, std::int64_t accountId) = 0;
  // Whether the account has a row on that board or for that achievement.
  virtual bool hasScore(const std::string& board, std::int64_t accountId) = 0;
  virtual bool hasAchievement(std::int64_t accountId, const std::string& id) = 0;
};

// Opens the store a location names: "postgresql://..." or "postgres://..." (a libpq connection
// URI), "sqlite:PATH", or a plain path of a SQLite file. Throws StoreError.
std::unique_ptr<Store> openStore(const std::string& location);
// The location with any password replaced by "***", for logs and messages.
std::string redactedLocation(const std::string& location);

}  // namespace skyputt::server
