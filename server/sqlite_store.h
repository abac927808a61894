#pragma once
// The SQLite engine of the score store: one connection shared by all threads
// behind a mutex (SQLite writes one transaction at a time anyway). The file
// runs in WAL mode with synchronous=NORMAL, so a crash of the server loses
// nothing committed and a power cut at most the last few submissions.

#include <memory>
#include <string>

#include "server/score_store.h"

namespace swirl::server {

/// Opens or creates the SQLite file `path`; null with `error` set on failure.
std::unique_ptr<ScoreStore> openSqliteStore(const std::string& path, std::string& error);

}  // namespace swirl::server
