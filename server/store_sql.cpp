/*
 * Builds the SQL text and bound parameters that both store engines run, for either dialect. Every
 * statement numbers its parameters through placeholder, so a SqlQuery's params must stay in the
 * order their numbers were handed out; boardQuery relies on this when it refers to one number
 * twice. A GPU search on the board takes two steps: gpuNamesQuery finds matching names in
 * seen_gpus, then boardQuery turns them into an IN list, or tests the pattern per row when there
 * are too many. insertSql and insertParams must list columns in the same order, as must
 * recordColumns and readRecord.
 */
#include "server/store_sql.h"

#include <algorithm>

namespace swirl::server {

namespace {

// Numbered parameters let one value be referenced more than once; index 3 gives "?3" for SQLite
// and "$3" for Postgres. Callers number from 1, taking params.size() right after a push.
std::string placeholder(SqlDialect d, size_t index) {
  std::string p(1, d == SqlDialect::kSqlite ? '?' : '$');
  p += std::to_string(index);
  return p;
}

SqlParam number(int64_t v) {
  SqlParam p;
  p.number = v;
  return p;
}

SqlParam text(std::string v) {
  SqlParam p;
  p.is_text = true;
  p.text = std::move(v);
  return p;
}

}  // namespace

// Ten ints, then physx_version and physx_mode, then seven texts, in exactly the order readRecord
// reads them; id, client, created, email and mac_address are not part of this list.
const char* recordColumns() {
  return "score, duration_s, width, height, msaa, fullscreen, gpu_vendor_id, gpu_device_id, cpu_speed_mhz,"
         " num_gpus, physx_version, physx_mode, user_name, cpu_name, os_name, renderer, drivers, gpuz_id, cpuz_id";
}

// Every statement uses IF NOT EXISTS, so running the list on an existing database changes nothing.
// The board indexes end in score DESC, seq to match the board's ORDER BY, so a filter on their
// leading columns reads rows already in page order.
std::vector<std::string> schemaStatements(SqlDialect d) {
  // Both an INTEGER PRIMARY KEY in SQLite and a BIGSERIAL in Postgres get their value on insert,
  // which is why insertSql never supplies seq.
  const char* seq = d == SqlDialect::kSqlite ? "seq INTEGER PRIMARY KEY" : "seq BIGSERIAL PRIMARY KEY";
  const char* big = d == SqlDialect::kSqlite ? "INTEGER" : "BIGINT";
  return {
      std::string("CREATE TABLE IF NOT EXISTS submissions (") + seq +
          ", id TEXT NOT NULL UNIQUE, client TEXT NOT NULL, created " + big +
          " NOT NULL,"
          " score INTEGER NOT NULL, duration_s INTEGER NOT NULL, width INTEGER NOT NULL, height INTEGER NOT NULL,"
          " msaa INTEGER NOT NULL, fullscreen INTEGER NOT NULL, gpu_vendor_id INTEGER NOT NULL,"
          " gpu_device_id INTEGER NOT NULL, cpu_speed_mhz INTEGER NOT NULL, num_gpus INTEGER NOT NULL,"
          " email TEXT NOT NULL, user_name TEXT NOT NULL, cpu_name TEXT NOT NULL, os_name TEXT NOT NULL,"
          " renderer TEXT NOT NULL, drivers TEXT NOT NULL, mac_address TEXT NOT NULL, gpuz_id TEXT NOT NULL,"
          " cpuz_id TEXT NOT NULL, physx_version " + big + " NOT NULL, physx_mode INTEGER NOT NULL)",
      "CREATE INDEX IF NOT EXISTS submissions_board ON submissions (duration_s, score DESC, seq)",
      "CREATE INDEX IF NOT EXISTS submissions_any_length ON submissions (score DESC, seq)",
      "CREATE INDEX IF NOT EXISTS submissions_resolution ON submissions (duration_s, width, height, score DESC, seq)",
      "CREATE INDEX IF NOT EXISTS submissions_gpu ON submissions (duration_s, renderer, score)",
      "CREATE TABLE IF NOT EXISTS seen_resolutions (width INTEGER NOT NULL, height INTEGER NOT NULL,"
      " PRIMARY KEY (width, height))",
      "CREATE TABLE IF NOT EXISTS seen_msaa (msaa INTEGER PRIMARY KEY)",
      "CREATE TABLE IF NOT EXISTS seen_lengths (duration_s INTEGER PRIMARY KEY)",
      "CREATE TABLE IF NOT EXISTS seen_gpus (renderer TEXT PRIMARY KEY)",
      "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)",
  };
}

std::string insertSql(SqlDialect d) {
  std::string sql =
      "INSERT INTO submissions (id, client, created, score, duration_s, width, height, msaa, fullscreen,"
      " gpu_vendor_id, gpu_device_id, cpu_speed_mhz, num_gpus, physx_version, physx_mode, user_name, cpu_name,"
      " os_name, renderer, drivers, gpuz_id, cpuz_id, email, mac_address) VALUES (";
  // Twenty-four placeholders, the last one closing the list: for SQLite "?1,?2,...,?24)".
  for (size_t i = 1; i <= 24; ++i) sql += placeholder(d, i) + (i < 24 ? "," : ")");
  return sql;
}

// ON CONFLICT DO NOTHING turns an already listed value into a no-op, so each new row can run all
// four statements without checking first.
std::vector<std::string> filterListInserts(SqlDialect d) {
  return {
      "INSERT INTO seen_resolutions (width, height) VALUES (" + placeholder(d, 1) + "," + placeholder(d, 2) +
          ") ON CONFLICT DO NOTHING",
      "INSERT INTO seen_msaa (msaa) VALUES (" + placeholder(d, 1) + ") ON CONFLICT DO NOTHING",
      "INSERT INTO seen_lengths (duration_s) VALUES (" + placeholder(d, 1) + ") ON CONFLICT DO NOTHING",
      "INSERT INTO seen_gpus (renderer) VALUES (" + placeholder(d, 1) + ") ON CONFLICT DO NOTHING",
  };
}

// Same order as filterListInserts: entry i of the result binds statement i.
std::vector<std::vector<SqlParam>> filterListParams(const ScoreRecord& r) {
  return {{number(r.width), number(r.height)}, {number(r.msaa)}, {number(r.duration_s)}, {text(r.renderer)}};
}

// Ties on median are broken by name ascending: medians of 90 for "B" and 90 for "A" put "A" first,
// and both come ahead of any lower median.
void sortGpuSummary(std::vector<GpuSummary>& v) {
  std::sort(v.begin(), v.end(), [](const GpuSummary& a, const GpuSummary& b) {
    return a.median != b.median ? a.median > b.median : a.gpu < b.gpu;
  });
}

std::vector<SqlParam> insertParams(const std::string& id, const std::string& client, const ScoreRecord& r,
                                   int64_t created_unix) {
  // The order follows insertSql's column list: three keys, the ten int fields, physx_version and
  // physx_mode, then nine texts, for 24 in all.
  std::vector<SqlParam> p = {text(id), text(client), number(created_unix)};
  for (int32_t v : {r.score, r.duration_s, r.width, r.height, r.msaa, r.fullscreen, r.gpu_vendor_id, r.gpu_device_id,
                    r.cpu_speed_mhz, r.num_gpus})
    p.push_back(number(v));
  p.push_back(number(static_cast<int64_t>(r.physx_version)));  // unsigned 32 bits: a 64-bit column
  p.push_back(number(r.physx_mode));
  for (const std::string* t : {&r.user_name, &r.cpu_name, &r.os_name, &r.renderer, &r.drivers, &r.gpuz_id,
                               &r.cpuz_id, &r.email, &r.mac_address})
    p.push_back(text(*t));
  return p;
}

std::string containsPattern(const std::string& t) {
  std::string p = "%";
  for (char c : t) {
    if (c == '%' || c == '_' || c == '\\') p += '\\';
    p += c;
  }
  return p + "%";
}

SqlQuery gpuNamesQuery(const BoardFilter& f, SqlDialect d) {
  SqlQuery q;
  // Asks for one name more than kMaxGpuNames, so boardQuery can tell from gpu_names.size() alone
  // that the limit was passed; ILIKE gives Postgres case-insensitive matching.
  q.sql = std::string("SELECT renderer FROM seen_gpus WHERE renderer ") +
          (d == SqlDialect::kSqlite ? "LIKE" : "ILIKE") + " " + placeholder(d, 1) + " ESCAPE '\\' LIMIT " +
          std::to_string(kMaxGpuNames + 1);
  q.params.push_back(text(containsPattern(f.gpu)));
  return q;
}

SqlQuery boardQuery(const BoardFilter& f, SqlDialect d, const std::vector<std::string>& gpu_names) {
  SqlQuery q;
  std::string where;
  // The value is pushed first, so the '#' in the condition becomes the placeholder numbered by the
  // new params size; the first condition is joined with WHERE and later ones with AND.
  auto add = [&](const std::string& condition_with_hole, SqlParam value) {
    q.params.push_back(std::move(value));
    std::string c = condition_with_hole;
    c.replace(c.find('#'), 1, placeholder(d, q.params.size()));
    where += where.empty() ? " WHERE " : " AND ";
    where += c;
  };
  // A negative filter field adds no condition, so each filter shape yields its own plain
  // statement.
  if (f.duration_s >= 0) add("duration_s = #", number(f.duration_s));
  if (f.width >= 0) add("width = #", number(f.width));
  if (f.height >= 0) add("height = #", number(f.height));
  if (f.msaa >= 0) add("msaa = #", number(f.msaa));
  if (f.fullscreen >= 0) add("fullscreen = #", number(f.fullscreen));
  // A search becomes exact names, so the rows come through the (length,
  // GPU, score) index: in board order for one name, a sort of just those
  // GPUs' rows for a few.
  if (!f.gpu.empty()) {
    // No name matched: the empty sql tells the caller the page is empty, and any params already
    // pushed go unused.
    if (gpu_names.empty()) return q;
    // More than kMaxGpuNames names means the lookup stopped at kMaxGpuNames + 1, so the pattern
    // itself is tested per row rather than using a partial IN list.
    if (gpu_names.size() > kMaxGpuNames) {
      add(d == SqlDialect::kSqlite ? "renderer LIKE # ESCAPE '\\'" : "renderer ILIKE # ESCAPE '\\'",
          text(containsPattern(f.gpu)));
    } else {
      // Each name gets its own placeholder, numbered after those already pushed: with a duration
      // filter as ?1, two names become "renderer IN (?2,?3)".
      std::string in = "renderer IN (";
      for (size_t i = 0; i < gpu_names.size(); ++i) {
        q.params.push_back(text(gpu_names[i]));
        if (i) in += ',';
        in += placeholder(d, q.params.size());
      }
      where += where.empty() ? " WHERE " : " AND ";
      where += in + ")";
    }
  }
  // Keyset paging from the last row shown: with score 500 and seq 42, a row passes when score <
  // 500, or when score = 500 and seq > 42, which matches ORDER BY score DESC, seq ASC.
  if (f.has_cursor) {
    add("score <= #", number(f.after.score));
    // s names the score parameter just pushed, so the score is bound once and referenced twice.
    std::string s = placeholder(d, q.params.size());
    q.params.push_back(number(f.after.seq));
    where += " AND (score < " + s + " OR seq > " + placeholder(d, q.params.size()) + ")";
  }
  // Clamped to 1..1000: 0 gives 1 and 5000 gives 1000.
  int32_t limit = f.limit < 1 ? 1 : f.limit > 1000 ? 1000 : f.limit;
  q.params.push_back(number(limit));
  // The limit is always the last parameter, numbered after every filter value.
  q.sql = std::string("SELECT seq, created, id, ") + recordColumns() + " FROM submissions" + where +
          " ORDER BY score DESC, seq ASC LIMIT " + placeholder(d, q.params.size());
  return q;
}

}  // namespace swirl::server
