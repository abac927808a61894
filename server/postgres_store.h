#pragma once
// The PostgreSQL engine of the score store, through libpq: a small pool of
// connections (a thread takes one for each call), statements prepared once
// per connection, and the schema set up under an advisory lock so servers
// starting together against one database do not race. A connection that
// breaks is reset and the call tried once more; an insert tried again whose
// first attempt did commit finds its own id and counts as stored.

#include <memory>
#include <string>

#include "server/score_store.h"

namespace swirl::server {

/// Connects to `uri` (postgresql://... or postgres:///DBNAME?host=/DIR) with up
/// to `connections` connections; null with `error` set on failure.
std::unique_ptr<ScoreStore> openPostgresStore(const std::string& uri, int connections, std::string& error);

}  // namespace swirl::server
