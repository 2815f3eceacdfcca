// Persistent state of the game services in one SQLite database (WAL mode): accounts, session
// token hashes, saved games, achievements and leaderboard scores. Every statement is a fixed
// text with bound parameters. Not thread-safe: the server uses it from its one service thread.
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
    using std::runtime_error::runtime_error;
};

struct SaveMeta {
    bool exists = false;
    std::int64_t playedMs = 0;
    std::string description;
    std::int64_t modifiedMs = 0;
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

    // The account of a device secret (by its hash), created on first sight; the display name
    // is updated to the given one.
    std::int64_t signIn(const Digest& secretHash, const std::string& displayName, std::int64_t nowMs);
    std::optional<std::string> displayName(std::int64_t accountId);

    // Adds a session; the account's oldest ones beyond kSessionsPerAccount are dropped.
    void addSession(const Digest& tokenHash, std::int64_t accountId, std::int64_t nowMs,
                    std::int64_t expiresMs);
    // The account of a live session; refreshes its expiry to now + extendMs.
    std::optional<std::int64_t> sessionAccount(const Digest& tokenHash, std::int64_t nowMs,
                                               std::int64_t extendMs);
    void removeSession(const Digest& tokenHash);
    int purgeExpiredSessions(std::int64_t nowMs);

    // Open creates an empty saved game when there is none.
    SaveMeta openSave(std::int64_t accountId, const std::string& name, std::int64_t nowMs);
    // Meta and data; `exists` false and no data when the game was never opened or written.
    std::pair<SaveMeta, std::vector<std::uint8_t>> readSave(std::int64_t accountId, const std::string& name);
    // Longest played time wins: a write whose played time is shorter than the stored copy's
    // leaves the stored copy; an equal or longer one replaces it.
    std::pair<wire::SaveOutcome, SaveMeta> writeSave(std::int64_t accountId, const std::string& name,
                                                     std::int64_t playedMs, const std::string& description,
                                                     const std::vector<std::uint8_t>& data, std::int64_t nowMs);

    AchievementState unlockAchievement(std::int64_t accountId, const std::string& id, std::int64_t nowMs);
    // Steps only grow; reaching totalSteps (when above 0) unlocks.
    AchievementState setStepsAtLeast(std::int64_t accountId, const std::string& id, std::int32_t steps,
                                     std::int32_t totalSteps, std::int64_t nowMs);
    std::vector<AchievementState> achievements(std::int64_t accountId);

    // Higher is better; ties go to the score reached first.
    ScoreResult reportScore(const std::string& board, std::int64_t accountId, std::int64_t score,
                            std::int64_t nowMs);
    std::vector<BoardEntry> top(const std::string& board, int count);
    std::vector<BoardEntry> around(const std::string& board, std::int64_t accountId, int span);

private:
    class Statement;
    Statement statement(const char* sql);
    void exec(const char* sql);
    void migrate();
    std::int64_t rankOf(const std::string& board, std::int64_t accountId);
    AchievementState achievement(std::int64_t accountId, const std::string& id);

    sqlite3* db_ = nullptr;
    std::unordered_map<const char*, sqlite3_stmt*> cache_;
};

}  // namespace skyputt::server
