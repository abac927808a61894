#include "server/score_store.h"

#include <sqlite3.h>

namespace swirl::server {

namespace {

constexpr const char* kSchema =
    "PRAGMA journal_mode=WAL;"
    "PRAGMA synchronous=NORMAL;"
    "CREATE TABLE IF NOT EXISTS submissions ("
    " id TEXT PRIMARY KEY, client TEXT NOT NULL, created INTEGER NOT NULL,"
    " score INTEGER NOT NULL, duration_s INTEGER NOT NULL, width INTEGER NOT NULL, height INTEGER NOT NULL,"
    " msaa INTEGER NOT NULL, fullscreen INTEGER NOT NULL, gpu_vendor_id INTEGER NOT NULL,"
    " gpu_device_id INTEGER NOT NULL, cpu_speed_mhz INTEGER NOT NULL, num_gpus INTEGER NOT NULL,"
    " email TEXT NOT NULL, user_name TEXT NOT NULL, cpu_name TEXT NOT NULL, os_name TEXT NOT NULL,"
    " renderer TEXT NOT NULL, drivers TEXT NOT NULL, mac_address TEXT NOT NULL, gpuz_id TEXT NOT NULL,"
    " cpuz_id TEXT NOT NULL, physx_version INTEGER NOT NULL, physx_mode INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS submissions_by_score ON submissions (score DESC, created ASC);";

constexpr const char* kColumns =
    "score, duration_s, width, height, msaa, fullscreen, gpu_vendor_id, gpu_device_id, cpu_speed_mhz,"
    " num_gpus, physx_version, physx_mode, user_name, cpu_name, os_name, renderer, drivers, gpuz_id, cpuz_id";

std::string text(sqlite3_stmt* s, int column) {
  const unsigned char* t = sqlite3_column_text(s, column);
  return t ? reinterpret_cast<const char*>(t) : "";
}

// Reads kColumns starting at `first` into `r`.
void readRecord(sqlite3_stmt* s, int first, ScoreRecord& r) {
  int32_t* ints[] = {&r.score,         &r.duration_s,    &r.width,         &r.height,  &r.msaa, &r.fullscreen,
                     &r.gpu_vendor_id, &r.gpu_device_id, &r.cpu_speed_mhz, &r.num_gpus};
  int c = first;
  for (int32_t* v : ints) *v = sqlite3_column_int(s, c++);
  r.physx_version = static_cast<uint32_t>(sqlite3_column_int64(s, c++));  // unsigned: kept as a 64-bit integer
  r.physx_mode = sqlite3_column_int(s, c++);
  std::string* texts[] = {&r.user_name, &r.cpu_name, &r.os_name, &r.renderer, &r.drivers, &r.gpuz_id, &r.cpuz_id};
  for (std::string* t : texts) *t = text(s, c++);
}

void bindText(sqlite3_stmt* s, int index, const std::string& t) {
  sqlite3_bind_text(s, index, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
}

}  // namespace

ScoreStore::~ScoreStore() {
  for (sqlite3_stmt* s : {insert_, board_, resolutions_, all_, count_}) sqlite3_finalize(s);
  sqlite3_close(db_);
}

std::unique_ptr<ScoreStore> ScoreStore::open(const std::string& path, std::string& error) {
  std::unique_ptr<ScoreStore> store(new ScoreStore);
  auto failed = [&](const char* what) {
    error = std::string("ScoreStore::open: ") + what + " " + path + ": " +
            (store->db_ ? sqlite3_errmsg(store->db_) : "out of memory");
    return nullptr;
  };
  if (sqlite3_open_v2(path.c_str(), &store->db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK)
    return failed("cannot open");
  sqlite3_busy_timeout(store->db_, 5000);
  if (sqlite3_exec(store->db_, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) return failed("cannot set up");
  std::string cols = kColumns;
  struct {
    sqlite3_stmt** stmt;
    std::string sql;
  } statements[] = {
      {&store->insert_,
       "INSERT INTO submissions (id, client, created, score, duration_s, width, height, msaa, fullscreen,"
       " gpu_vendor_id, gpu_device_id, cpu_speed_mhz, num_gpus, physx_version, physx_mode, user_name, cpu_name,"
       " os_name, renderer, drivers, gpuz_id, cpuz_id, email, mac_address)"
       " VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"},
      {&store->board_, "SELECT created, " + cols +
                           " FROM submissions WHERE (?1 < 0 OR width = ?1) AND (?2 < 0 OR height = ?2)"
                           " AND (?3 < 0 OR msaa = ?3) ORDER BY score DESC, created ASC, rowid ASC LIMIT ?4"},
      {&store->resolutions_, "SELECT DISTINCT width, height FROM submissions ORDER BY width * height DESC, width DESC"},
      {&store->all_, "SELECT id, client, email, mac_address, " + cols + " FROM submissions ORDER BY rowid"},
      {&store->count_, "SELECT COUNT(*) FROM submissions"},
  };
  for (auto& s : statements)
    if (sqlite3_prepare_v3(store->db_, s.sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, s.stmt, nullptr) != SQLITE_OK)
      return failed("cannot prepare statements for");
  return store;
}

bool ScoreStore::insert(const std::string& id, const std::string& client, const ScoreRecord& r, int64_t created,
                        std::string& error) {
  std::lock_guard<std::mutex> lock(mutex_);
  sqlite3_stmt* s = insert_;
  sqlite3_reset(s);
  sqlite3_clear_bindings(s);
  int i = 1;
  bindText(s, i++, id);
  bindText(s, i++, client);
  sqlite3_bind_int64(s, i++, created);
  for (int64_t v : {int64_t{r.score}, int64_t{r.duration_s}, int64_t{r.width}, int64_t{r.height}, int64_t{r.msaa},
                    int64_t{r.fullscreen}, int64_t{r.gpu_vendor_id}, int64_t{r.gpu_device_id},
                    int64_t{r.cpu_speed_mhz}, int64_t{r.num_gpus}, int64_t{r.physx_version}, int64_t{r.physx_mode}})
    sqlite3_bind_int64(s, i++, v);
  for (const std::string* t : {&r.user_name, &r.cpu_name, &r.os_name, &r.renderer, &r.drivers, &r.gpuz_id,
                               &r.cpuz_id, &r.email, &r.mac_address})
    bindText(s, i++, *t);
  int rc = sqlite3_step(s);
  sqlite3_reset(s);
  if (rc != SQLITE_DONE) {
    error = std::string("ScoreStore::insert: ") + sqlite3_errmsg(db_);
    return false;
  }
  return true;
}

std::vector<BoardRow> ScoreStore::board(const BoardFilter& f) {
  std::lock_guard<std::mutex> lock(mutex_);
  sqlite3_stmt* s = board_;
  sqlite3_reset(s);
  sqlite3_bind_int(s, 1, f.width);
  sqlite3_bind_int(s, 2, f.height);
  sqlite3_bind_int(s, 3, f.msaa);
  sqlite3_bind_int(s, 4, f.limit < 1 ? 1 : f.limit > 1000 ? 1000 : f.limit);
  std::vector<BoardRow> rows;
  while (sqlite3_step(s) == SQLITE_ROW) {
    BoardRow row;
    row.rank = static_cast<int>(rows.size()) + 1;
    row.created_unix = sqlite3_column_int64(s, 0);
    readRecord(s, 1, row.record);
    rows.push_back(std::move(row));
  }
  sqlite3_reset(s);
  return rows;
}

std::vector<std::pair<int32_t, int32_t>> ScoreStore::resolutions() {
  std::lock_guard<std::mutex> lock(mutex_);
  sqlite3_reset(resolutions_);
  std::vector<std::pair<int32_t, int32_t>> out;
  while (sqlite3_step(resolutions_) == SQLITE_ROW)
    out.emplace_back(sqlite3_column_int(resolutions_, 0), sqlite3_column_int(resolutions_, 1));
  sqlite3_reset(resolutions_);
  return out;
}

std::vector<StoredRow> ScoreStore::all() {
  std::lock_guard<std::mutex> lock(mutex_);
  sqlite3_reset(all_);
  std::vector<StoredRow> out;
  while (sqlite3_step(all_) == SQLITE_ROW) {
    StoredRow row;
    row.id = text(all_, 0);
    row.client = text(all_, 1);
    row.record.email = text(all_, 2);
    row.record.mac_address = text(all_, 3);
    readRecord(all_, 4, row.record);
    out.push_back(std::move(row));
  }
  sqlite3_reset(all_);
  return out;
}

int64_t ScoreStore::count() {
  std::lock_guard<std::mutex> lock(mutex_);
  sqlite3_reset(count_);
  int64_t n = sqlite3_step(count_) == SQLITE_ROW ? sqlite3_column_int64(count_, 0) : 0;
  sqlite3_reset(count_);
  return n;
}

}  // namespace swirl::server
