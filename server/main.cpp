// swirlbench-server: the score server as a command (see usage()).
// SIGINT and SIGTERM are blocked before anything else and taken by a thread
// of their own with sigwait, so one that arrives while the database opens or
// before the port listens waits, pending, and still stops the server.

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "server/client_address.h"
#include "server/score_server.h"

namespace {

void usage() {
  std::fprintf(stderr,
               "usage: swirlbench-server [OPTION VALUE]...\n"
               "  --port N             TCP port (default 80; 0 picks a free one)\n"
               "  --bind ADDRESS       address to listen on (default 0.0.0.0; :: for IPv6 too)\n"
               "  --db FILE|URI        SQLite file (default swirlbench-scores.db in the working directory),\n"
               "                       or postgresql://... / postgres:///DBNAME?host=/SOCKET/DIR for PostgreSQL\n"
               "  --submit-rate N      submissions per client and minute (default 12, 0 = unlimited)\n"
               "  --page-rate N        page requests per client and minute (default 240, 0 = unlimited)\n"
               "  --threads N          threads serving connections (default 4)\n"
               "  --max-connections N  open connections in all (default 4096)\n"
               "  --max-per-address N  open connections from one address (default 32)\n"
               "  --trusted-proxy ADDRESS  a reverse proxy whose X-Forwarded-For is believed (repeatable)\n");
}

// Accepts only a whole decimal number in [lo, hi]: "8080" passes, while "", "80x" and "70000" for
// a port fail.
bool number(const char* text, long lo, long hi, long& out) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  // Empty text and trailing characters are refused; strtol clamps an overflowing value to LONG_MAX
  // or LONG_MIN, which then falls outside [lo, hi].
  if (!*text || *end || v < lo || v > hi) return false;
  out = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  // Threads created later inherit this mask, so no thread but the one in sigwait ever takes SIGINT
  // or SIGTERM.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  // A write to a peer that has closed then fails with EPIPE instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);

  swirl::server::ServerOptions options;
  // A last option with no value leaves v null, so ok is false and the loop reports it.
  for (int i = 1; i < argc; i += 2) {  // every option takes a value
    const char* a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    bool ok = v != nullptr;
    long n = 0;
    // The comma expression stores n even when number() failed; a false ok returns before options
    // is used.
    if (ok && std::strcmp(a, "--port") == 0) ok = number(v, 0, 65535, n), options.port = static_cast<int>(n);
    else if (ok && std::strcmp(a, "--bind") == 0) options.bind = v;
    else if (ok && std::strcmp(a, "--db") == 0) options.db = v;
    else if (ok && std::strcmp(a, "--submit-rate") == 0)
      ok = number(v, 0, 1000000, n), options.submit_per_minute = static_cast<int>(n);
    else if (ok && std::strcmp(a, "--page-rate") == 0)
      ok = number(v, 0, 1000000, n), options.pages_per_minute = static_cast<int>(n);
    else if (ok && std::strcmp(a, "--threads") == 0) ok = number(v, 1, 1024, n), options.threads = static_cast<int>(n);
    else if (ok && std::strcmp(a, "--max-connections") == 0)
      ok = number(v, 1, 1000000, n), options.max_connections = static_cast<size_t>(n);
    else if (ok && std::strcmp(a, "--max-per-address") == 0)
      ok = number(v, 1, 1000000, n), options.max_connections_per_address = static_cast<size_t>(n);
    else if (ok && std::strcmp(a, "--trusted-proxy") == 0) {
      std::string address = swirl::server::canonicalAddress(v);
      // An empty canonical form is refused as a bad option; the canonical form, not the raw text,
      // is what gets stored.
      ok = !address.empty();
      if (ok) options.trusted_proxies.push_back(address);
    } else
      ok = false;
    if (!ok) {
      std::fprintf(stderr, "swirlbench-server: bad option %s%s%s\n", a, v ? " " : "", v ? v : "");
      usage();
      // Status 2 marks a usage error; a server that fails to start or to run exits with 1.
      return 2;
    }
  }
  std::string error;
  auto server = swirl::server::ScoreServer::create(options, error);
  if (!server) {
    std::fprintf(stderr, "swirlbench-server: %s\n", error.c_str());
    return 1;
  }
  // Lets main tell, once run() returns, whether the signal thread has already woken.
  std::atomic<bool> signalled{false};
  std::thread signals([&] {
    int signal = 0;
    // Also takes a signal that has been pending since before this thread started.
    sigwait(&stop_signals, &signal);
    signalled = true;
    server->stop();
  });
  std::fprintf(stderr, "swirlbench-server: listening on %s port %d, scores in %s\n", options.bind.c_str(),
               server->port(), server->store().describe().c_str());
  std::fflush(stderr);
  bool ok = server->run();
  // run() ended without a signal (the listener failed): wake the signal thread.
  if (!signalled) kill(getpid(), SIGTERM);
  signals.join();
  return ok ? 0 : 1;
}
