/*
 * Implements the score store on one SQLite connection opened without SQLite's own locking, so
 * every public method takes mutex_ and all statements run one at a time. open() sets WAL mode,
 * then in one immediate transaction reads the schema version, sets aside an unversioned
 * first-layout table, runs the schema statements, copies old rows and fills the filter-list
 * tables, and stamps the version. Statements are prepared once per SQL text and cached; each use
 * binds, steps and resets the cached statement so the next caller can reuse it.
 */
#include "server/sqlite_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "server/store_sql.h"

namespace swirl::server {

namespace {

// SQL NULL yields a null pointer from SQLite, read here as an empty string.
std::string columnText(sqlite3_stmt* s, int column) {
  const unsigned char* t = sqlite3_column_text(s, column);
  return t ? reinterpret_cast<const char*>(t) : "";
}

// Decodes the record's columns starting at index `first`, through readRecord with integer and text
// readers for this statement.
void readRow(sqlite3_stmt* s, int first, ScoreRecord& r) {
  readRecord(
      first, r, [s](int c) { return sqlite3_column_int64(s, c); }, [s](int c) { return columnText(s, c); });
}

// Reset and cleared first, so a cached statement never carries state or values from its last use.
// Parameters are numbered from 1 in vector order; SQLITE_TRANSIENT makes SQLite copy the text, so
// `params` may go away after the call.
void bind(sqlite3_stmt* s, const std::vector<SqlParam>& params) {
  sqlite3_reset(s);
  sqlite3_clear_bindings(s);
  int i = 1;
  for (const SqlParam& p : params) {
    if (p.is_text)
      sqlite3_bind_text(s, i++, p.text.data(), static_cast<int>(p.text.size()), SQLITE_TRANSIENT);
    else
      sqlite3_bind_int64(s, i++, p.number);
  }
}

// Columns of the first layout (no schema version, no seq column), copied
// over when such a file is opened.
constexpr const char* kFirstLayoutColumns =
    "id, client, created, score, duration_s, width, height, msaa, fullscreen, gpu_vendor_id, gpu_device_id,"
    " cpu_speed_mhz, num_gpus, email, user_name, cpu_name, os_name, renderer, drivers, mac_address, gpuz_id,"
    " cpuz_id, physx_version, physx_mode";

class SqliteStore final : public ScoreStore {
public:
  explicit SqliteStore(std::string path) : path_(std::move(path)) {}
  // Every prepared statement, including insert_ and lists_, lives in statements_ and is finalized
  // before close, since SQLite will not fully close a connection with statements still open.
  ~SqliteStore() override {
    for (auto& [sql, s] : statements_) sqlite3_finalize(s);
    sqlite3_close(db_);
  }

  bool open(std::string& error) {
    // NOMUTEX: SQLite does no locking of its own on this connection; mutex_ does it instead.
    if (sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK)
      return failed("cannot open", error);
    // Waits up to 5000 ms for a lock held by another connection to the same file instead of
    // failing at once.
    sqlite3_busy_timeout(db_, 5000);
    if (!exec("PRAGMA journal_mode=WAL") || !exec("PRAGMA synchronous=NORMAL")) return failed("cannot set up", error);
    // Takes the write lock before reading the version, so two processes opening one file cannot
    // both migrate it.
    if (!exec("BEGIN IMMEDIATE")) return failed("cannot lock", error);
    int version = 0;
    bool versioned = hasTable("schema_version");
    if (versioned) {
      sqlite3_stmt* s = statement("SELECT COALESCE(MAX(version), 0) FROM schema_version");
      // COALESCE gives 0 for an empty version table.
      if (s && sqlite3_step(s) == SQLITE_ROW) version = sqlite3_column_int(s, 0);
      if (s) sqlite3_reset(s);
    }
    // A file stamped by a newer server is left untouched.
    if (version > kSchemaVersion) {
      exec("ROLLBACK");
      error = "ScoreStore::open: " + path_ + " has schema version " + std::to_string(version) +
              ", newer than this server's " + std::to_string(kSchemaVersion);
      return false;
    }
    // A submissions table without a version table marks the first layout.
    bool first_layout = !versioned && hasTable("submissions");
    // Renamed aside so the schema statements can create the new submissions table under the old
    // name.
    bool ok = !first_layout || exec("ALTER TABLE submissions RENAME TO submissions_first_layout");
    // Chained on ok, so the first failing statement skips the rest and the whole transaction is
    // rolled back below.
    for (const std::string& sql : schemaStatements(SqlDialect::kSqlite)) ok = ok && exec(sql.c_str());
    if (ok && first_layout) {
      std::string cols = kFirstLayoutColumns;
      // Old rows are copied in rowid order, keeping their arrival order; then each filter-list
      // table is filled from the copied rows, INSERT OR IGNORE skipping values already present.
      ok = exec(("INSERT INTO submissions (" + cols + ") SELECT " + cols +
                 " FROM submissions_first_layout ORDER BY rowid")
                    .c_str()) &&
           exec("DROP TABLE submissions_first_layout") &&
           exec("INSERT OR IGNORE INTO seen_resolutions SELECT DISTINCT width, height FROM submissions") &&
           exec("INSERT OR IGNORE INTO seen_msaa SELECT DISTINCT msaa FROM submissions") &&
           exec("INSERT OR IGNORE INTO seen_lengths SELECT DISTINCT duration_s FROM submissions") &&
           exec("INSERT OR IGNORE INTO seen_gpus SELECT DISTINCT renderer FROM submissions");
    }
    if (ok && version < kSchemaVersion)
      ok = exec("DELETE FROM schema_version") &&
           exec(("INSERT INTO schema_version VALUES (" + std::to_string(kSchemaVersion) + ")").c_str());
    if (!ok || !exec("COMMIT")) {
      // The message is read before ROLLBACK, which could replace it.
      std::string why = sqlite3_errmsg(db_);
      exec("ROLLBACK");
      error = "ScoreStore::open: cannot set up " + path_ + ": " + why;
      return false;
    }
    insert_ = statement(insertSql(SqlDialect::kSqlite));
    for (const std::string& sql : filterListInserts(SqlDialect::kSqlite)) lists_.push_back(statement(sql));
    // Fails if the insert or any filter-list statement could not be prepared.
    if (!insert_ || std::count(lists_.begin(), lists_.end(), nullptr)) return failed("cannot prepare for", error);
    return true;
  }

  bool insert(const std::string& id, const std::string& client, const ScoreRecord& r, int64_t created,
              std::string& error) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // The row and its filter-list entries go in one transaction, so the lists never name a value
    // with no row behind it, or the reverse.
    bool ok = exec("BEGIN IMMEDIATE") && run(insert_, insertParams(id, client, r, created));
    auto params = filterListParams(r);
    // params[i] belongs to lists_[i]; both come from the store_sql helpers in the same order.
    for (size_t i = 0; ok && i < lists_.size(); ++i) ok = run(lists_[i], params[i]);
    if (ok && exec("COMMIT")) return true;
    // Read before ROLLBACK so the caller sees the error that caused it, such as a taken id.
    error = std::string("ScoreStore::insert: ") + sqlite3_errmsg(db_);
    exec("ROLLBACK");
    return false;
  }

  std::vector<BoardRow> board(const BoardFilter& f) override {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<BoardRow> rows;
    std::vector<std::string> names;
    // A GPU filter is resolved first to the matching GPU names, which boardQuery then uses.
    if (!f.gpu.empty()) {
      SqlQuery nq = gpuNamesQuery(f, SqlDialect::kSqlite);
      sqlite3_stmt* n = statement(nq.sql);
      if (!n) return rows;
      bind(n, nq.params);
      while (sqlite3_step(n) == SQLITE_ROW) names.push_back(columnText(n, 0));
      sqlite3_reset(n);
    }
    SqlQuery q = boardQuery(f, SqlDialect::kSqlite, names);
    // An empty query means nothing can match, giving an empty page.
    if (q.sql.empty()) return rows;
    sqlite3_stmt* s = statement(q.sql);
    if (!s) return rows;
    bind(s, q.params);
    // Ranks continue from the cursor: after a page ending at rank 100, the next page starts at
    // 101.
    int64_t rank = f.has_cursor ? f.after.rank : 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
      BoardRow row;
      row.rank = ++rank;
      // Columns: 0 seq, 1 created, 2 id, then the record from 3.
      row.seq = sqlite3_column_int64(s, 0);
      row.created_unix = sqlite3_column_int64(s, 1);
      row.id = columnText(s, 2);
      readRow(s, 3, row.record);
      rows.push_back(std::move(row));
    }
    sqlite3_reset(s);
    return rows;
  }

  bool find(const std::string& id, BoardRow& row) override {
    std::lock_guard<std::mutex> lock(mutex_);
    sqlite3_stmt* s = statement(std::string("SELECT seq, created, id, ") + recordColumns() +
                                " FROM submissions WHERE id = ?1");
    if (!s) return false;
    SqlParam p;
    p.is_text = true;
    p.text = id;
    bind(s, {p});
    bool found = sqlite3_step(s) == SQLITE_ROW;
    if (found) {
      row.seq = sqlite3_column_int64(s, 0);
      row.created_unix = sqlite3_column_int64(s, 1);
      row.id = columnText(s, 2);
      readRow(s, 3, row.record);
    }
    sqlite3_reset(s);
    if (!found) return false;
    // Rank is one more than the same-length rows ahead: higher score, or equal score and earlier
    // seq. For a run of 800 with seq 7 among 900 and 800 (seq 5), the count is 2 and the rank 3.
    // The row itself is never counted.
    sqlite3_stmt* r = statement(
        "SELECT COUNT(*) FROM submissions WHERE duration_s = ?1 AND score >= ?2 AND (score > ?2 OR seq < ?3)");
    if (!r) return false;
    std::vector<SqlParam> ps(3);
    ps[0].number = row.record.duration_s;
    ps[1].number = row.record.score;
    ps[2].number = row.seq;
    bind(r, ps);
    // Rank 0 when the count cannot be read; the row is still returned as found.
    row.rank = sqlite3_step(r) == SQLITE_ROW ? sqlite3_column_int64(r, 0) + 1 : 0;
    sqlite3_reset(r);
    return true;
  }

  FilterLists filterLists() override {
    std::lock_guard<std::mutex> lock(mutex_);
    FilterLists lists;
    // Resolutions run largest pixel count first, wider first on equal counts; each list comes from
    // its own small table, not the submissions.
    if (sqlite3_stmt* s = statement("SELECT width, height FROM seen_resolutions ORDER BY width * height DESC, width DESC")) {
      while (sqlite3_step(s) == SQLITE_ROW) lists.resolutions.emplace_back(sqlite3_column_int(s, 0), sqlite3_column_int(s, 1));
      sqlite3_reset(s);
    }
    if (sqlite3_stmt* s = statement("SELECT msaa FROM seen_msaa ORDER BY msaa")) {
      while (sqlite3_step(s) == SQLITE_ROW) lists.msaa.push_back(sqlite3_column_int(s, 0));
      sqlite3_reset(s);
    }
    if (sqlite3_stmt* s = statement("SELECT duration_s FROM seen_lengths ORDER BY duration_s")) {
      while (sqlite3_step(s) == SQLITE_ROW) lists.lengths.push_back(sqlite3_column_int(s, 0));
      sqlite3_reset(s);
    }
    return lists;
  }

  std::vector<GpuSummary> gpuSummary(int32_t duration_s) override {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<GpuSummary> out;
    // One pass over the (length, GPU, score) index: each GPU's scores arrive in order.
    sqlite3_stmt* s =
        statement("SELECT renderer, score FROM submissions WHERE duration_s = ?1 ORDER BY renderer, score");
    if (!s) return out;
    std::vector<SqlParam> p(1);
    p[0].number = duration_s;
    bind(s, p);
    std::vector<int32_t> scores;
    // Closes the current GPU's group: scores arrive ascending, so best is the last and median the
    // lower middle. Four scores 10, 20, 30, 40 give index (4 - 1) / 2 = 1, so 20; five give index
    // 2.
    auto finish = [&] {
      if (scores.empty()) return;
      out.back().count = static_cast<int64_t>(scores.size());
      out.back().best = scores.back();
      out.back().median = scores[(scores.size() - 1) / 2];
      scores.clear();
    };
    while (sqlite3_step(s) == SQLITE_ROW) {
      std::string gpu = columnText(s, 0);
      // A new renderer text starts a group; the ORDER BY keeps each GPU's rows together.
      if (out.empty() || out.back().gpu != gpu) {
        finish();
        out.push_back(GpuSummary{gpu, 0, 0, 0});
      }
      scores.push_back(sqlite3_column_int(s, 1));
    }
    finish();
    sqlite3_reset(s);
    // The groups come out in renderer order and are reordered by sortGpuSummary.
    sortGpuSummary(out);
    return out;
  }

  std::vector<StoredRow> all() override {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<StoredRow> out;
    sqlite3_stmt* s = statement(std::string("SELECT id, client, email, mac_address, ") + recordColumns() +
                                " FROM submissions ORDER BY seq");
    if (!s) return out;
    while (sqlite3_step(s) == SQLITE_ROW) {
      StoredRow row;
      row.id = columnText(s, 0);
      row.client = columnText(s, 1);
      // E-mail and hardware address are read from columns 2 and 3 here, since the shared record
      // columns start at 4.
      row.record.email = columnText(s, 2);
      row.record.mac_address = columnText(s, 3);
      readRow(s, 4, row.record);
      out.push_back(std::move(row));
    }
    sqlite3_reset(s);
    return out;
  }

  int64_t count() override {
    std::lock_guard<std::mutex> lock(mutex_);
    sqlite3_stmt* s = statement("SELECT COUNT(*) FROM submissions");
    // Zero when the statement cannot be prepared or stepped.
    int64_t n = s && sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : 0;
    if (s) sqlite3_reset(s);
    return n;
  }

  std::string describe() const override { return path_; }

private:
  bool failed(const char* what, std::string& error) {
    error = std::string("ScoreStore::open: ") + what + " " + path_ + ": " +
            (db_ ? sqlite3_errmsg(db_) : "out of memory");
    return false;
  }
  bool exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
  bool hasTable(const char* name) {
    sqlite3_stmt* s = statement("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
    if (!s) return false;
    SqlParam p;
    p.is_text = true;
    p.text = name;
    bind(s, {p});
    bool found = sqlite3_step(s) == SQLITE_ROW;
    sqlite3_reset(s);
    return found;
  }
  // A prepared statement for `sql`, prepared once and kept; null on error.
  sqlite3_stmt* statement(const std::string& sql) {
    // Keyed by the exact SQL text; a failed prepare is not cached, so the same text is tried again
    // on its next use.
    auto it = statements_.find(sql);
    if (it != statements_.end()) return it->second;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v3(db_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK) return nullptr;
    statements_.emplace(sql, s);
    return s;
  }
  // For statements that return no rows: success only when the step reaches SQLITE_DONE.
  bool run(sqlite3_stmt* s, const std::vector<SqlParam>& params) {
    bind(s, params);
    int rc = sqlite3_step(s);
    sqlite3_reset(s);
    return rc == SQLITE_DONE;
  }

  std::string path_;
  std::mutex mutex_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  std::vector<sqlite3_stmt*> lists_;
  // Owns every prepared statement; insert_ and lists_ point into it.
  std::unordered_map<std::string, sqlite3_stmt*> statements_;
};

}  // namespace

// Null with `error` set if opening or migrating fails; the half-open store's destructor then
// finalizes and closes what exists.
std::unique_ptr<ScoreStore> openSqliteStore(const std::string& path, std::string& error) {
  auto store = std::make_unique<SqliteStore>(path);
  if (!store->open(error)) return nullptr;
  return store;
}

}  // namespace swirl::server
