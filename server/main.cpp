// swirlbench-server: the score server as a command.
//   swirlbench-server [--port N] [--bind ADDRESS] [--db FILE] [--submit-rate N] [--page-rate N] [--threads N]
// Stops cleanly on SIGINT or SIGTERM.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "server/score_server.h"

namespace {

swirl::server::ScoreServer* running = nullptr;

void onSignal(int) {
  if (running) running->stop();
}

void usage() {
  std::fprintf(stderr,
               "usage: swirlbench-server [--port N] [--bind ADDRESS] [--db FILE] [--submit-rate N] [--page-rate N] "
               "[--threads N]\n"
               "  --port N         TCP port (default 80; 0 picks a free one)\n"
               "  --bind ADDRESS   address to listen on (default 0.0.0.0; :: for IPv6 too)\n"
               "  --db FILE        SQLite file (default swirlbench-scores.db in the working directory)\n"
               "  --submit-rate N  submissions per client address and minute (default 12, 0 = unlimited)\n"
               "  --page-rate N    page requests per client address and minute (default 240, 0 = unlimited)\n"
               "  --threads N      worker threads (default 16)\n");
}

bool number(const char* text, int lo, int hi, int& out) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (!*text || *end || v < lo || v > hi) return false;
  out = static_cast<int>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  swirl::server::ServerOptions options;
  for (int i = 1; i < argc; i += 2) {  // every option takes a value
    const char* a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    bool ok = v != nullptr;
    if (ok && std::strcmp(a, "--port") == 0) ok = number(v, 0, 65535, options.port);
    else if (ok && std::strcmp(a, "--bind") == 0) options.bind = v;
    else if (ok && std::strcmp(a, "--db") == 0) options.db = v;
    else if (ok && std::strcmp(a, "--submit-rate") == 0) ok = number(v, 0, 1000000, options.submit_per_minute);
    else if (ok && std::strcmp(a, "--page-rate") == 0) ok = number(v, 0, 1000000, options.pages_per_minute);
    else if (ok && std::strcmp(a, "--threads") == 0) ok = number(v, 1, 1024, options.threads);
    else ok = false;
    if (!ok) {
      std::fprintf(stderr, "swirlbench-server: bad option %s%s%s\n", a, v ? " " : "", v ? v : "");
      usage();
      return 2;
    }
  }
  std::signal(SIGPIPE, SIG_IGN);
  std::string error;
  auto server = swirl::server::ScoreServer::create(options, error);
  if (!server) {
    std::fprintf(stderr, "swirlbench-server: %s\n", error.c_str());
    return 1;
  }
  running = server.get();
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  std::fprintf(stderr, "swirlbench-server: listening on %s port %d, scores in %s\n", options.bind.c_str(),
               server->port(), options.db.c_str());
  std::fflush(stderr);
  bool ok = server->run();
  running = nullptr;
  return ok ? 0 : 1;
}
