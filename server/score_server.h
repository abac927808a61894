#pragma once
// The score server: takes submissions on the validation endpoint, keeps them
// in the score store and shows them as a leaderboard (HTML and JSON).
//
// HTTP runs on one Asio io_context shared by a few threads, one coroutine per
// connection, so a slow or silent client costs a socket and a timer, never a
// thread. Every connection lives under deadlines: the whole request head must
// arrive within `head_timeout` of its first byte (of the connection's start
// for the first request), the body within `body_timeout`, the answer must be
// taken within `write_timeout`, and a kept-alive connection may sit idle only
// `idle_timeout`. The head is capped in bytes and header lines, the body in
// bytes. Open connections are capped per client address and in all; past a
// cap a new connection is closed at once. stop() closes the listener and
// every connection and returns run() within about a second whatever the
// clients do.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "server/score_store.h"

namespace swirl::server {

/// How the server runs; the defaults are those of swirlbench-server.
struct ServerOptions {
  std::string bind = "0.0.0.0";              ///< address to listen on ("::" for every IPv6 and IPv4 address)
  int port = 80;                              ///< TCP port; 0 picks a free one
  std::string db = "swirlbench-scores.db";   ///< SQLite file, or a postgresql:// or postgres:// connection URI
  int submit_per_minute = 12;                 ///< submissions per client (IPv4 address or IPv6 /64) and minute; 0 = unlimited
  int pages_per_minute = 240;                 ///< page and JSON requests per client and minute; 0 = unlimited
  int threads = 4;                            ///< threads running the connections
  std::chrono::milliseconds head_timeout{10000};   ///< the whole request head must arrive within this
  std::chrono::milliseconds body_timeout{10000};   ///< the body must arrive within this after the head
  std::chrono::milliseconds write_timeout{10000};  ///< the client must take the answer within this
  std::chrono::milliseconds idle_timeout{5000};    ///< a kept-alive connection may wait this long for its next request
  size_t max_head_bytes = 8192;               ///< request line and headers, bytes
  size_t max_header_count = 64;               ///< header lines
  size_t max_connections = 4096;              ///< open connections in all
  size_t max_connections_per_address = 32;    ///< open connections from one address (trusted proxies exempt)
  std::vector<std::string> trusted_proxies;   ///< peers whose X-Forwarded-For names the client
  bool log = true;                            ///< one line on stderr per stored submission and per failure
};

/// A bound, ready server. run() serves on the calling thread (and
/// `threads - 1` more) until stop().
class ScoreServer {
public:
  ~ScoreServer();
  ScoreServer(const ScoreServer&) = delete;
  ScoreServer& operator=(const ScoreServer&) = delete;

  /// Opens the database and starts listening; null with `error` set on failure.
  static std::unique_ptr<ScoreServer> create(const ServerOptions& options, std::string& error);
  /// The bound port.
  int port() const;
  /// Serves until stop(); false when the listener failed. Returns at once
  /// when stop() came first.
  bool run();
  /// Makes run() return within about a second. Any thread, also before run().
  void stop();
  /// Waits until run() is serving. Any thread.
  void waitUntilReady();
  /// The submissions database.
  ScoreStore& store();
  /// Connections open now. Any thread.
  size_t openConnections() const;

private:
  class Impl;
  explicit ScoreServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

/// A fresh validation id: 24 lower-case hex digits from the system's random source.
std::string newValidationId();

}  // namespace swirl::server
