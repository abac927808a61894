/*
 * Implements ScoreStore over libpq, reached only through openPostgresStore, which connects every
 * pool slot and sets up the schema before handing the store out. Each call borrows a Connection
 * with a Lease, which puts it back in free_ when the call ends. SQL runs through execute, which
 * prepares each distinct statement text once per connection. Reads go through query and give their
 * callback a result only on success, while insert keeps its own retry loop so it can report an
 * error. reconnect alone resets a link and empties its prepared-statement cache.
 */
#include "server/postgres_store.h"

#include <libpq-fe.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "server/store_sql.h"

namespace swirl::server {

namespace {

// Key of the advisory lock held while a server sets up the schema.
constexpr long long kSchemaLock = 0x5357524c;
// How long a call waits for a free connection.
constexpr auto kPoolWait = std::chrono::seconds(10);

// Owns one PGresult and clears it when destroyed; moves leave the source null and copies are
// forbidden, so each result is cleared once.
struct Result {
  explicit Result(PGresult* r) : r(r) {}
  ~Result() { PQclear(r); }
  Result(Result&& o) noexcept : r(o.r) { o.r = nullptr; }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  bool ok() const {
    ExecStatusType s = PQresultStatus(r);
    return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
  }
  const char* sqlState() const {
    const char* s = PQresultErrorField(r, PG_DIAG_SQLSTATE);
    return s ? s : "";
  }
  int rows() const { return PQntuples(r); }
  // PQgetvalue gives an empty string for SQL NULL, which strtoll reads as 0.
  int64_t number(int row, int column) const { return std::strtoll(PQgetvalue(r, row, column), nullptr, 10); }
  std::string text(int row, int column) const { return PQgetvalue(r, row, column); }
  PGresult* r;
};

struct Connection {
  PGconn* conn = nullptr;
  std::unordered_map<std::string, std::string> prepared;  // SQL -> statement name
};

class PostgresStore final : public ScoreStore {
public:
  ~PostgresStore() override {
    for (Connection& c : pool_) PQfinish(c.conn);
  }

  bool open(const std::string& uri, int connections, std::string& error) {
    uri_ = uri;
    // A count below 1 still gives one connection. pool_ is sized once here, before free_ takes
    // pointers into it, because growing it later would move the elements.
    pool_.resize(connections < 1 ? 1 : static_cast<size_t>(connections));
    for (Connection& c : pool_) {
      c.conn = PQconnectdb(uri.c_str());
      // On the first failure open returns; openPostgresStore then destroys the store, whose
      // destructor closes every connection it holds.
      if (PQstatus(c.conn) != CONNECTION_OK) {
        error = std::string("ScoreStore::open: cannot connect to PostgreSQL: ") + PQerrorMessage(c.conn);
        return false;
      }
      // Drops server notices rather than letting libpq's default processor print them to stderr.
      PQsetNoticeProcessor(c.conn, [](void*, const char*) {}, nullptr);
      free_.push_back(&c);
    }
    describe_ = std::string("PostgreSQL database ") + PQdb(pool_[0].conn) + " on " + PQhost(pool_[0].conn) + ":" +
                PQport(pool_[0].conn);
    // Slot 0 already sits in free_, but no Lease can take it yet, since the store reaches no
    // caller until open succeeds.
    return setUpSchema(pool_[0], error);
  }

  bool insert(const std::string& id, const std::string& client, const ScoreRecord& r, int64_t created,
              std::string& error) override {
    // Built once per process; the same text is also the key of each connection's
    // prepared-statement cache.
    static const std::string sql = insertWithLists();
    auto params = insertParams(id, client, r, created);
    bool retried = false;
    // At most two attempts, the second only after reconnect has mended a broken link.
    for (int attempt = 0; attempt < 2; ++attempt) {
      Lease lease(*this);
      if (!lease.c) {
        error = "ScoreStore::insert: no free database connection";
        return false;
      }
      Result res = execute(*lease.c, sql, params);
      if (res.ok()) return true;
      // 23505: unique violation. After a broken first attempt it means that
      // attempt committed: the row is ours.
      if (retried && std::strcmp(res.sqlState(), "23505") == 0 && stored(*lease.c, id)) return true;
      // A statement error on a live link makes reconnect return false, so the insert gives up with
      // this message at once.
      error = std::string("ScoreStore::insert: ") + PQresultErrorMessage(res.r);
      if (!reconnect(*lease.c)) return false;
      retried = true;
    }
    return false;
  }

  std::vector<BoardRow> board(const BoardFilter& f) override {
    std::vector<BoardRow> rows;
    std::vector<std::string> names;
    // With a GPU filter, the renderer names from gpuNamesQuery are fetched first and handed to
    // boardQuery.
    if (!f.gpu.empty()) {
      SqlQuery nq = gpuNamesQuery(f, SqlDialect::kPostgres);
      query(nq.sql, nq.params, [&](const Result& res) {
        for (int i = 0; i < res.rows(); ++i) names.push_back(res.text(i, 0));
      });
    }
    SqlQuery q = boardQuery(f, SqlDialect::kPostgres, names);
    if (q.sql.empty()) return rows;
    query(q.sql, q.params, [&](const Result& res) {
      // Ranks continue after the cursor row: after rank 50 the rows get 51, 52 and so on; without
      // a cursor they start at 1.
      int64_t rank = f.has_cursor ? f.after.rank : 0;
      for (int i = 0; i < res.rows(); ++i) rows.push_back(rowAt(res, i, ++rank));
    });
    return rows;
  }

  bool find(const std::string& id, BoardRow& row) override {
    bool found = false;
    query(std::string("SELECT seq, created, id, ") + recordColumns() + " FROM submissions WHERE id = $1",
          {textParam(id)}, [&](const Result& res) {
            if (res.rows() == 1) {
              row = rowAt(res, 0, 0);
              found = true;
            }
          });
    if (!found) return false;
    // Rank is one more than the rows of the same length ahead of this one. Scores 900 and 800 (seq
    // 5) ahead of this 800 with seq 9 count 2, so the rank is 3.
    query("SELECT COUNT(*) FROM submissions WHERE duration_s = $1 AND score >= $2 AND (score > $2 OR seq < $3)",
          {numberParam(row.record.duration_s), numberParam(row.record.score), numberParam(row.seq)},
          [&](const Result& res) { row.rank = res.rows() == 1 ? res.number(0, 0) + 1 : 0; });
    return true;
  }

  FilterLists filterLists() override {
    FilterLists lists;
    query("SELECT width, height FROM seen_resolutions ORDER BY width * height DESC, width DESC", {},
          [&](const Result& res) {
            for (int i = 0; i < res.rows(); ++i)
              lists.resolutions.emplace_back(static_cast<int32_t>(res.number(i, 0)),
                                             static_cast<int32_t>(res.number(i, 1)));
          });
    query("SELECT msaa FROM seen_msaa ORDER BY msaa", {}, [&](const Result& res) {
      for (int i = 0; i < res.rows(); ++i) lists.msaa.push_back(static_cast<int32_t>(res.number(i, 0)));
    });
    query("SELECT duration_s FROM seen_lengths ORDER BY duration_s", {}, [&](const Result& res) {
      for (int i = 0; i < res.rows(); ++i) lists.lengths.push_back(static_cast<int32_t>(res.number(i, 0)));
    });
    return lists;
  }

  std::vector<GpuSummary> gpuSummary(int32_t duration_s) override {
    std::vector<GpuSummary> out;
    // percentile_disc(0.5) returns an actual score at the middle position rather than an average
    // of two.
    query("SELECT renderer, COUNT(*), MAX(score), percentile_disc(0.5) WITHIN GROUP (ORDER BY score)"
          " FROM submissions WHERE duration_s = $1 GROUP BY renderer",
          {numberParam(duration_s)}, [&](const Result& res) {
            for (int i = 0; i < res.rows(); ++i)
              out.push_back(GpuSummary{res.text(i, 0), res.number(i, 1), static_cast<int32_t>(res.number(i, 2)),
                                       static_cast<int32_t>(res.number(i, 3))});
          });
    sortGpuSummary(out);
    return out;
  }

  std::vector<StoredRow> all() override {
    std::vector<StoredRow> out;
    query(std::string("SELECT id, client, email, mac_address, ") + recordColumns() + " FROM submissions ORDER BY seq",
          {}, [&](const Result& res) {
            for (int i = 0; i < res.rows(); ++i) {
              StoredRow row;
              row.id = res.text(i, 0);
              row.client = res.text(i, 1);
              row.record.email = res.text(i, 2);
              row.record.mac_address = res.text(i, 3);
              readRecord(
                  4, row.record, [&](int c) { return res.number(i, c); }, [&](int c) { return res.text(i, c); });
              out.push_back(std::move(row));
            }
          });
    return out;
  }

  int64_t count() override {
    int64_t n = 0;
    query("SELECT COUNT(*) FROM submissions", {}, [&](const Result& res) { n = res.rows() ? res.number(0, 0) : 0; });
    return n;
  }

  std::string describe() const override { return describe_; }

private:
  // A connection taken from the pool for one call.
  struct Lease {
    // Waits at most kPoolWait for a free connection; on time-out c stays null, which callers take
    // as no connection. The predicate guards against spurious wake-ups.
    explicit Lease(PostgresStore& s) : store(s) {
      std::unique_lock<std::mutex> lock(s.mutex_);
      if (s.cv_.wait_for(lock, kPoolWait, [&] { return !s.free_.empty(); })) {
        c = s.free_.back();
        s.free_.pop_back();
      }
    }
    ~Lease() {
      if (!c) return;
      {
        std::lock_guard<std::mutex> lock(store.mutex_);
        store.free_.push_back(c);
      }
      store.cv_.notify_one();
    }
    PostgresStore& store;
    Connection* c = nullptr;
  };

  static SqlParam textParam(std::string t) {
    SqlParam p;
    p.is_text = true;
    p.text = std::move(t);
    return p;
  }
  static SqlParam numberParam(int64_t v) {
    SqlParam p;
    p.number = v;
    return p;
  }

  // One statement inserts the submission and feeds its width and height, msaa, renderer and length
  // into the four seen_* tables, so the filter lists change together with the row; ON CONFLICT DO
  // NOTHING skips values already there.
  static std::string insertWithLists() {
    std::string s = "WITH s AS (" + insertSql(SqlDialect::kPostgres);
    s += " RETURNING width, height, msaa, duration_s, renderer)";
    s += ", r AS (INSERT INTO seen_resolutions (width, height) SELECT width, height FROM s ON CONFLICT DO NOTHING)";
    s += ", m AS (INSERT INTO seen_msaa (msaa) SELECT msaa FROM s ON CONFLICT DO NOTHING)";
    s += ", g AS (INSERT INTO seen_gpus (renderer) SELECT renderer FROM s ON CONFLICT DO NOTHING)";
    s += " INSERT INTO seen_lengths (duration_s) SELECT duration_s FROM s ON CONFLICT DO NOTHING";
    return s;
  }

  static BoardRow rowAt(const Result& res, int i, int64_t rank) {
    BoardRow row;
    row.rank = rank;
    row.seq = res.number(i, 0);
    row.created_unix = res.number(i, 1);
    row.id = res.text(i, 2);
    readRecord(
        3, row.record, [&](int c) { return res.number(i, c); }, [&](int c) { return res.text(i, c); });
    return row;
  }

  // Runs `sql` as a statement prepared on `c` (preparing it the first time).
  Result execute(Connection& c, const std::string& sql, const std::vector<SqlParam>& params) {
    auto it = c.prepared.find(sql);
    if (it == c.prepared.end()) {
      // Names run s0, s1, ... by how many statements this connection has prepared, so they are
      // unique on it.
      std::string name = "s";
      name += std::to_string(c.prepared.size());
      Result prepared(PQprepare(c.conn, name.c_str(), sql.c_str(), 0, nullptr));
      // A failed prepare is returned as the result and nothing is cached, so the next call
      // prepares again.
      if (!prepared.ok()) return prepared;
      it = c.prepared.emplace(sql, name).first;
    }
    // texts keeps the strings alive while PQexecPrepared reads the pointers in values; each
    // parameter goes as text, 4200 as "4200".
    std::vector<std::string> texts(params.size());
    std::vector<const char*> values(params.size());
    for (size_t i = 0; i < params.size(); ++i) {
      texts[i] = params[i].is_text ? params[i].text : std::to_string(params[i].number);
      values[i] = texts[i].c_str();
    }
    return Result(PQexecPrepared(c.conn, it->second.c_str(), static_cast<int>(params.size()), values.data(), nullptr,
                                 nullptr, 0));
  }

  // Runs a read, once more on a fresh connection if the first broke;
  // `use` sees the result only when it succeeded.
  template <typename Use>
  void query(const std::string& sql, const std::vector<SqlParam>& params, Use use) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      Lease lease(*this);
      // No connection, or a failure that reconnect cannot mend, returns without calling use, so
      // the caller keeps its defaults.
      if (!lease.c) return;
      Result res = execute(*lease.c, sql, params);
      if (res.ok()) {
        use(res);
        return;
      }
      if (!reconnect(*lease.c)) return;
    }
  }

  bool stored(Connection& c, const std::string& id) {
    Result res = execute(c, "SELECT 1 FROM submissions WHERE id = $1", {textParam(id)});
    return res.ok() && res.rows() == 1;
  }

  // Resets `c` when its link is broken; false when it was not broken (the
  // failure was the statement's own) or cannot be mended.
  static bool reconnect(Connection& c) {
    // A live link means the statement itself failed, and running it again would fail the same way.
    if (PQstatus(c.conn) == CONNECTION_OK) return false;
    PQreset(c.conn);
    // Statements prepared before the reset are gone from the server, so the name cache must be
    // emptied too.
    c.prepared.clear();
    return PQstatus(c.conn) == CONNECTION_OK;
  }

  bool setUpSchema(Connection& c, std::string& error) {
    auto run = [&](const std::string& sql) {
      Result res(PQexec(c.conn, sql.c_str()));
      if (!res.ok()) error = "ScoreStore::open: cannot set up the schema: " + std::string(PQresultErrorMessage(res.r));
      return res.ok();
    };
    // A session advisory lock makes servers sharing one database run the schema statements and the
    // version check one at a time.
    if (!run("SELECT pg_advisory_lock(" + std::to_string(kSchemaLock) + ")")) return false;
    bool ok = true;
    // Once ok is false, the && skips the remaining statements and keeps the first failure's
    // message in error.
    for (const std::string& sql : schemaStatements(SqlDialect::kPostgres)) ok = ok && run(sql);
    int version = 0;
    if (ok) {
      Result res(PQexec(c.conn, "SELECT COALESCE(MAX(version), 0) FROM schema_version"));
      ok = res.ok() && res.rows() == 1;
      if (ok) version = static_cast<int>(res.number(0, 0));
    }
    if (ok && version > kSchemaVersion) {
      error = "ScoreStore::open: the database has schema version " + std::to_string(version) +
              ", newer than this server's " + std::to_string(kSchemaVersion);
      ok = false;
    }
    if (ok && version < kSchemaVersion)
      ok = run("BEGIN") && run("DELETE FROM schema_version") &&
           run("INSERT INTO schema_version VALUES (" + std::to_string(kSchemaVersion) + ")") && run("COMMIT");
    // Unlocks on every path after the lock was taken, including failed set-ups.
    Result unlock(PQexec(c.conn, ("SELECT pg_advisory_unlock(" + std::to_string(kSchemaLock) + ")").c_str()));
    return ok;
  }

  std::string uri_;
  std::string describe_;
  std::vector<Connection> pool_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Connection*> free_;
};

}  // namespace

std::unique_ptr<ScoreStore> openPostgresStore(const std::string& uri, int connections, std::string& error) {
  auto store = std::make_unique<PostgresStore>();
  if (!store->open(uri, connections, error)) return nullptr;
  return store;
}

}  // namespace swirl::server
