#pragma once
// The SQL both store engines share: the schema, the columns a record is read
// from, and the board's query, built from the filter so that each filter
// shape is one plain statement the planner can match to an index (a filter
// written as "? < 0 OR column = ?" would hide the index from it). The two
// dialects differ only in how parameters are written, the sequence column's
// type and case-insensitive matching.

#include <cstdint>
#include <string>
#include <vector>

#include "server/score_store.h"

namespace swirl::server {

/// Which engine a statement is written for.
enum class SqlDialect { kSqlite, kPostgres };

/// The schema version this server writes; a database stamped higher is refused.
inline constexpr int kSchemaVersion = 1;

/// One bound parameter: a number or a text.
struct SqlParam {
  bool is_text = false;
  int64_t number = 0;
  std::string text;
};

/// A statement with its parameters in order.
struct SqlQuery {
  std::string sql;
  std::vector<SqlParam> params;
};

/// Statements creating the current schema (tables and indexes), each complete.
std::vector<std::string> schemaStatements(SqlDialect dialect);
/// The record's columns in the order readRecord takes them.
const char* recordColumns();
/// "INSERT INTO submissions ..." with 24 parameters: id, client, created, the
/// 12 numbers of recordColumns(), its 7 texts, e-mail, hardware address.
std::string insertSql(SqlDialect dialect);
/// Statements adding a new row's values to the filter lists and the GPU
/// names searched; see filterListParams for their parameters.
std::vector<std::string> filterListInserts(SqlDialect dialect);
/// The parameters of each filterListInserts() statement for `record`.
std::vector<std::vector<SqlParam>> filterListParams(const ScoreRecord& record);
/// Orders a GPU summary best median first (then by name).
void sortGpuSummary(std::vector<GpuSummary>& summary);
/// Most GPU names a search turns into an exact-name condition; past this the
/// pattern is tested against the rows themselves.
inline constexpr size_t kMaxGpuNames = 200;
/// The GPU names a board's search matches, from the short name table; one
/// parameter, containsPattern(filter.gpu). Asks for kMaxGpuNames + 1 at most.
SqlQuery gpuNamesQuery(const BoardFilter& filter, SqlDialect dialect);
/// One board page: columns seq, created, id, then recordColumns(). With a GPU
/// search, `gpu_names` are the names gpuNamesQuery found (more than
/// kMaxGpuNames: the pattern is tested per row instead). Empty `sql` when the
/// search matched no name: the page is empty.
SqlQuery boardQuery(const BoardFilter& filter, SqlDialect dialect, const std::vector<std::string>& gpu_names = {});
/// "%text%" for LIKE, with its own %, _ and \ escaped by a backslash.
std::string containsPattern(const std::string& text);

/// Reads recordColumns() starting at column `first` through `get_int(column)`
/// and `get_text(column)`.
template <typename GetInt, typename GetText>
void readRecord(int first, ScoreRecord& r, GetInt get_int, GetText get_text) {
  int32_t* ints[] = {&r.score,      &r.duration_s,    &r.width,         &r.height,        &r.msaa,
                     &r.fullscreen, &r.gpu_vendor_id, &r.gpu_device_id, &r.cpu_speed_mhz, &r.num_gpus};
  int c = first;
  for (int32_t* v : ints) *v = static_cast<int32_t>(get_int(c++));
  r.physx_version = static_cast<uint32_t>(get_int(c++));  // unsigned 32 bits, kept in a 64-bit column
  r.physx_mode = static_cast<int32_t>(get_int(c++));
  std::string* texts[] = {&r.user_name, &r.cpu_name, &r.os_name, &r.renderer, &r.drivers, &r.gpuz_id, &r.cpuz_id};
  for (std::string* t : texts) *t = get_text(c++);
}

/// The 24 insert parameters of `insertSql` in order.
std::vector<SqlParam> insertParams(const std::string& id, const std::string& client, const ScoreRecord& r,
                                   int64_t created_unix);

}  // namespace swirl::server
