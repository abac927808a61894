#pragma once
// The score server: takes submissions on the validation endpoint, keeps them
// in SQLite and shows them as a leaderboard (HTML and JSON). HTTP comes from
// cpp-httplib with a fixed pool of worker threads. A client is limited per
// address (separate budgets for submissions and for pages), a request's
// headers and body are bounded, and a client that stops sending, sends
// slowly or closes half-way is dropped after the read time-out instead of
// holding a worker for ever.

#include <memory>
#include <string>

#include "server/rate_limiter.h"
#include "server/score_store.h"

namespace httplib {
class Server;
}

namespace swirl::server {

/// How the server runs; the defaults are those of swirlbench-server.
struct ServerOptions {
  std::string bind = "0.0.0.0";              ///< address to listen on ("::" for every IPv6 and IPv4 address)
  int port = 80;                              ///< TCP port; 0 picks a free one
  std::string db = "swirlbench-scores.db";   ///< SQLite file, relative to the working directory
  int submit_per_minute = 12;                 ///< submissions per client address and minute; 0 = unlimited
  int pages_per_minute = 240;                 ///< page and JSON requests per client address and minute; 0 = unlimited
  int threads = 16;                           ///< worker threads
  int read_timeout_s = 5;                     ///< a client silent this long is dropped
  bool log = true;                            ///< one line on stderr per stored submission and per failure
};

/// A bound, ready server. run() serves on the calling thread until stop().
class ScoreServer {
public:
  ~ScoreServer();
  ScoreServer(const ScoreServer&) = delete;
  ScoreServer& operator=(const ScoreServer&) = delete;

  /// Opens the database and binds the port; null with `error` set on failure.
  static std::unique_ptr<ScoreServer> create(const ServerOptions& options, std::string& error);
  /// The bound port.
  int port() const { return port_; }
  /// Serves until stop(); false when the listener failed.
  bool run();
  /// Makes run() return. Any thread.
  void stop();
  /// Waits until run() is accepting connections. Any thread.
  void waitUntilReady();
  /// The submissions database.
  ScoreStore& store() { return *store_; }

private:
  ScoreServer() = default;
  void routes();
  ServerOptions options_;
  int port_ = 0;
  std::unique_ptr<ScoreStore> store_;
  std::unique_ptr<httplib::Server> http_;
  std::unique_ptr<RateLimiter> submit_limit_;
  std::unique_ptr<RateLimiter> page_limit_;
};

/// A fresh validation id: 24 lower-case hex digits from the system's random source.
std::string newValidationId();

}  // namespace swirl::server
