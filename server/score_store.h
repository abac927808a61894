#pragma once
// Where submissions are kept: one interface, two engines. SQLite (a file
// path) is the embedded default; PostgreSQL (a postgresql:// or postgres://
// URI) lets several server processes share one database. Both hold the same
// schema, created or migrated when the store opens and stamped with a schema
// version; every statement is prepared with bound parameters, so no submitted
// text ever becomes SQL. The validation id is unique in the database itself.
//
// The board walks an index in its own order (length, score, arrival), so a
// page costs its hundred rows however large the table, and the next page
// starts after the last row shown (keyset paging), never at an offset. The
// lists behind the board's filters live in small tables of their own, kept
// up to date by each insert in the same transaction.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "server/score_record.h"

namespace swirl::server {

/// One leaderboard entry.
struct BoardRow {
  int64_t rank = 0;             ///< 1-based position under the filter
  int64_t seq = 0;              ///< arrival order in the database, for paging
  std::string id;               ///< validation id
  ScoreRecord record;           ///< e-mail and hardware address left empty (never shown)
  int64_t created_unix = 0;     ///< seconds since 1970, UTC
};

/// Where a board page starts: after this row (keyset), ranks continuing from `rank`.
struct BoardCursor {
  int32_t score = 0;
  int64_t seq = 0;
  int64_t rank = 0;             ///< rank of that row
};

/// Which rows the board shows; a negative number means any.
struct BoardFilter {
  int32_t duration_s = 60;      ///< benchmark length in seconds (default the standard 60 s run)
  int32_t width = -1;
  int32_t height = -1;
  int32_t msaa = -1;
  int32_t fullscreen = -1;      ///< 0 windowed, 1 fullscreen
  std::string gpu;              ///< text the GPU's name contains (any case); empty: any
  int32_t limit = 100;          ///< rows at most, 1..1000
  bool has_cursor = false;      ///< start after `after` instead of at the top
  BoardCursor after;
};

/// The values the board's filters offer, each list sorted.
struct FilterLists {
  std::vector<std::pair<int32_t, int32_t>> resolutions;  ///< largest first
  std::vector<int32_t> msaa;                              ///< ascending
  std::vector<int32_t> lengths;                           ///< seconds, ascending
};

/// Scores of one GPU model (the renderer text) for one benchmark length.
struct GpuSummary {
  std::string gpu;
  int64_t count = 0;
  int32_t best = 0;
  int32_t median = 0;           ///< the lower middle score when the count is even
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
  virtual ~ScoreStore() = default;

  /// Opens `db` (a SQLite file, or a postgresql:// / postgres:// URI), creating
  /// or migrating its schema; null with `error` set on failure. `connections`
  /// bounds PostgreSQL's connection pool.
  static std::unique_ptr<ScoreStore> open(const std::string& db, std::string& error, int connections = 4);

  /// Stores `record` under `id` from `client` (an address); false with `error`
  /// on failure (also when `id` is taken).
  virtual bool insert(const std::string& id, const std::string& client, const ScoreRecord& record,
                      int64_t created_unix, std::string& error) = 0;
  /// One page of the board under `filter`, highest score first, earlier
  /// submission first on a tie.
  virtual std::vector<BoardRow> board(const BoardFilter& filter) = 0;
  /// The submission with validation id `id`, ranked among runs of its length; false when none.
  virtual bool find(const std::string& id, BoardRow& row) = 0;
  /// The values the filters offer.
  virtual FilterLists filterLists() = 0;
  /// Count, best and median score per GPU model for runs of `duration_s`, best median first.
  virtual std::vector<GpuSummary> gpuSummary(int32_t duration_s) = 0;
  /// Every stored submission, oldest first (tests and tools; not for large tables).
  virtual std::vector<StoredRow> all() = 0;
  /// Number of stored submissions.
  virtual int64_t count() = 0;
  /// The database for the log: a file path, or the PostgreSQL database without password.
  virtual std::string describe() const = 0;
};

/// True when `db` names a PostgreSQL database rather than a SQLite file.
bool isPostgresUri(const std::string& db);

}  // namespace swirl::server
