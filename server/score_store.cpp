#include "server/score_store.h"

#include "server/postgres_store.h"
#include "server/sqlite_store.h"

namespace swirl::server {

bool isPostgresUri(const std::string& db) {
  return db.rfind("postgresql://", 0) == 0 || db.rfind("postgres://", 0) == 0;
}

std::unique_ptr<ScoreStore> ScoreStore::open(const std::string& db, std::string& error, int connections) {
  if (isPostgresUri(db)) return openPostgresStore(db, connections, error);
  return openSqliteStore(db, error);
}

}  // namespace swirl::server
