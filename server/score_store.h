#pragma once
// Submissions kept in one SQLite file. Every statement is prepared once with
// bound parameters, so no submitted text ever becomes SQL. One connection
// serves all threads behind a mutex; the file runs in WAL mode with
// synchronous=NORMAL, so a crash of the server loses nothing committed and a
// power cut loses at most the last few submissions.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server/score_record.h"

struct sqlite3;
struct sqlite3_stmt;

namespace swirl::server {

/// One leaderboard entry.
struct BoardRow {
  int rank = 0;                 ///< 1-based position under the filter
  ScoreRecord record;           ///< e-mail and hardware address left empty (never shown)
  int64_t created_unix = 0;     ///< seconds since 1970, UTC
};

/// Which rows the board shows; a negative value means any.
struct BoardFilter {
  int32_t width = -1;
  int32_t height = -1;
  int32_t msaa = -1;
  int32_t limit = 100;          ///< rows at most, 1..1000
};

/// A stored submission as the tests read it back.
struct StoredRow {
  std::string id;
  std::string client;
  ScoreRecord record;
};

/// The submissions database. Thread-safe.
class ScoreStore {
public:
  ~ScoreStore();
  ScoreStore(const ScoreStore&) = delete;
  ScoreStore& operator=(const ScoreStore&) = delete;

  /// Opens or creates `path` and its table; null with `error` set on failure.
  static std::unique_ptr<ScoreStore> open(const std::string& path, std::string& error);
  /// Stores `record` under `id` from `client` (an address); false with `error` on failure.
  bool insert(const std::string& id, const std::string& client, const ScoreRecord& record, int64_t created_unix,
              std::string& error);
  /// The best rows under `filter`, highest score first (earlier submission first on a tie).
  std::vector<BoardRow> board(const BoardFilter& filter);
  /// Distinct resolutions stored, largest first, for the board's filter form.
  std::vector<std::pair<int32_t, int32_t>> resolutions();
  /// Every stored submission, oldest first.
  std::vector<StoredRow> all();
  /// Number of stored submissions.
  int64_t count();

private:
  ScoreStore() = default;
  std::mutex mutex_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* board_ = nullptr;
  sqlite3_stmt* resolutions_ = nullptr;
  sqlite3_stmt* all_ = nullptr;
  sqlite3_stmt* count_ = nullptr;
};

}  // namespace swirl::server
