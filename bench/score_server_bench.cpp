// The score server under load on loopback, with each engine holding a table
// of 1,000,000 submissions (seeded in one statement before the first case):
//
//   BM_Submit/ENGINE/CLIENTS/SLOW   submissions with CLIENTS kept-alive
//                                   connections for 3 s; SLOW connections
//                                   meanwhile dribble one header byte every
//                                   3 s (reconnecting when cut off), spread
//                                   over 40 addresses as a crowd would be
//   BM_Board/ENGINE/KIND/SLOW       board pages from 4 clients for 3 s: the
//                                   top page, a filtered one, the page after
//                                   the first 100 rows, a GPU search
//
// Each case reports its rate and the p50/p99 latency of one request in
// microseconds. Client threads, the server's threads and the database share
// the machine's cores. ENGINE 0 is SQLite in a temporary file (WAL,
// synchronous=NORMAL), 1 a private PostgreSQL 15 (fsync off, as the tests
// start it).

#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "server/board_pages.h"
#include "tests/server/support/postgres_server.h"
#include "tests/server/support/test_server.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSeedRows = 1000000;
constexpr auto kRunFor = std::chrono::seconds(3);

// The seed rows: scores spread over 0..99999, one run in ten 30 s long, four
// resolutions with MSAA 0/2/4/6, half fullscreen, twenty GPU models.
std::string seedSql(bool postgres) {
  std::string i = postgres ? "i::bigint" : "i";
  std::string select =
      std::string("'seed' || i, '10.0.0.1', 1700000000 + ") + i + ", (" + i +
      " * 7919) % 100000, CASE WHEN " + i + " % 10 = 0 THEN 30 ELSE 60 END, CASE " + i +
      " % 4 WHEN 0 THEN 1280 WHEN 1 THEN 1920 WHEN 2 THEN 800 ELSE 2560 END, CASE " + i +
      " % 4 WHEN 0 THEN 1024 WHEN 1 THEN 1080 WHEN 2 THEN 600 ELSE 1440 END, (" + i + " % 4) * 2, " + i +
      " % 2, 4318, 7936, 2400, 1, 'seed@example.org', 'Seed', 'CPU', 'Linux', 'GPU model ' || (" + i +
      " % 20), 'drivers', '00-11', '', '', 132622, 1";
  std::string cols =
      "id, client, created, score, duration_s, width, height, msaa, fullscreen, gpu_vendor_id, gpu_device_id,"
      " cpu_speed_mhz, num_gpus, email, user_name, cpu_name, os_name, renderer, drivers, mac_address, gpuz_id,"
      " cpuz_id, physx_version, physx_mode";
  std::string n = std::to_string(kSeedRows);
  std::string lists = postgres ? " ON CONFLICT DO NOTHING;" : ";";
  std::string ignore = postgres ? "INSERT INTO " : "INSERT OR IGNORE INTO ";
  std::string fill = postgres ? "INSERT INTO submissions (" + cols + ") SELECT " + select +
                                    " FROM generate_series(1, " + n + ") AS i;"
                              : "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < " + n +
                                    ") INSERT INTO submissions (" + cols + ") SELECT " + select + " FROM s;";
  return "BEGIN;" + fill + ignore + "seen_resolutions SELECT DISTINCT width, height FROM submissions" + lists +
         ignore + "seen_msaa SELECT DISTINCT msaa FROM submissions" + lists + ignore +
         "seen_lengths SELECT DISTINCT duration_s FROM submissions" + lists + ignore +
         "seen_gpus SELECT DISTINCT renderer FROM submissions" + lists + "COMMIT; ANALYZE;";
}

// A seeded database and a server on it, one per engine, kept for the whole run.
struct Setup {
  std::string dir;  // SQLite's folder, removed at the end
  std::string db;
  std::unique_ptr<testing_support::TestServer> server;
};

testing_support::PostgresServer* postgres = nullptr;
std::map<int, Setup> setups;

testing_support::TestServer* serverFor(int engine, std::string& error) {
  auto it = setups.find(engine);
  if (it != setups.end()) return it->second.server.get();
  Setup s;
  if (engine == 0) {
    char dir_template[] = "/tmp/swirl-bench-XXXXXX";
    s.dir = mkdtemp(dir_template);
    s.db = s.dir + "/scores.db";
  } else {
    if (!postgres) postgres = new testing_support::PostgresServer;
    if (!postgres->available()) {
      error = "PostgreSQL: " + postgres->reason();
      return nullptr;
    }
    s.db = postgres->createDatabase();
  }
  {
    auto store = swirl::server::ScoreStore::open(s.db, error);  // creates the schema
    if (!store) return nullptr;
  }
  auto t0 = Clock::now();
  std::string sql = seedSql(engine == 1);
  if (engine == 0) {
    sqlite3* db = nullptr;
    sqlite3_open(s.db.c_str(), &db);
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) error = message ? message : "seed";
    sqlite3_free(message);
    sqlite3_close(db);
  } else {
    PGconn* conn = PQconnectdb(s.db.c_str());
    PGresult* r = PQexec(conn, sql.c_str());
    if (PQresultStatus(r) != PGRES_COMMAND_OK) error = PQresultErrorMessage(r);
    PQclear(r);
    PQfinish(conn);
  }
  if (!error.empty()) return nullptr;
  std::fprintf(stderr, "seeded %d rows into %s in %.1f s\n", kSeedRows, engine == 0 ? "SQLite" : "PostgreSQL",
               std::chrono::duration<double>(Clock::now() - t0).count());
  swirl::server::ServerOptions options;
  options.db = s.db;
  options.submit_per_minute = 0;
  options.pages_per_minute = 0;
  options.max_connections = 4096;
  options.max_connections_per_address = 128;  // the measured clients all come from 127.0.0.1
  options.head_timeout = options.body_timeout = options.write_timeout = std::chrono::seconds(10);
  options.idle_timeout = std::chrono::seconds(5);
  s.server = std::make_unique<testing_support::TestServer>(options);
  return setups.emplace(engine, std::move(s)).first->second.server.get();
}

// One kept-alive HTTP connection; request() sends a GET and reads one answer.
class Client {
public:
  explicit Client(int port) : port_(port) {}
  ~Client() {
    if (fd_ >= 0) close(fd_);
  }
  int request(const std::string& target) {
    if (fd_ < 0) fd_ = testing_support::connectLoopback(port_);
    std::string req = "GET " + target + " HTTP/1.1\r\nHost: bench\r\n\r\n";
    if (fd_ < 0 || !testing_support::sendAll(fd_, req)) return reset();
    std::string in;
    size_t head_end = std::string::npos, need = 0;
    char buf[16384];
    while (true) {
      if (head_end != std::string::npos && in.size() >= need) break;
      ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return reset();
      in.append(buf, static_cast<size_t>(n));
      if (head_end == std::string::npos && (head_end = in.find("\r\n\r\n")) != std::string::npos) {
        size_t at = in.find("Content-Length: ");
        need = head_end + 4 + (at < head_end ? std::strtoul(in.c_str() + at + 16, nullptr, 10) : 0);
      }
    }
    return testing_support::statusOf(in);
  }

private:
  int reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    return 0;
  }
  int port_;
  int fd_ = -1;
};

// Connections that dribble a header byte every 3 s, from 127.1.0.1 onwards (25 an address).
class SlowCrowd {
public:
  SlowCrowd(int port, int count) : port_(port), fds_(static_cast<size_t>(count), -1) {
    for (size_t i = 0; i < fds_.size(); ++i) fds_[i] = open(i);
    thread_ = std::thread([this] {
      while (!stop_) {
        for (size_t i = 0; i < fds_.size() && !stop_; ++i)
          if (fds_[i] < 0 || send(fds_[i], "a", 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1) {
            if (fds_[i] >= 0) close(fds_[i]);
            fds_[i] = open(i);
          }
        for (int t = 0; t < 30 && !stop_; ++t) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
  }
  ~SlowCrowd() {
    stop_ = true;
    thread_.join();
    for (int fd : fds_)
      if (fd >= 0) close(fd);
  }

private:
  int open(size_t i) {
    char source[32];
    std::snprintf(source, sizeof source, "127.1.%zu.%zu", i / 25 / 250, i / 25 % 250 + 1);
    int fd = testing_support::connectLoopback(port_, source);
    if (fd >= 0) testing_support::sendAll(fd, "GET / HTTP/1.1\r\nX-Slow: ");
    return fd;
  }
  int port_;
  std::vector<int> fds_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Runs `clients` threads for kRunFor, each asking targets from `next_target`;
// reports the rate and latencies on `state`.
template <typename NextTarget>
void load(benchmark::State& state, int port, int clients, NextTarget next_target) {
  std::mutex mutex;
  std::vector<double> latencies_us;
  std::atomic<int64_t> failures{0};
  auto t0 = Clock::now();
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c)
    threads.emplace_back([&, c] {
      Client client(port);
      std::vector<double> mine;
      for (int i = 0; Clock::now() - t0 < kRunFor; ++i) {
        auto start = Clock::now();
        int status = client.request(next_target(c, i));
        mine.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        if (status != 200) ++failures;
      }
      std::lock_guard<std::mutex> lock(mutex);
      latencies_us.insert(latencies_us.end(), mine.begin(), mine.end());
    });
  for (auto& t : threads) t.join();
  double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  state.SetIterationTime(seconds);
  std::sort(latencies_us.begin(), latencies_us.end());
  auto at = [&](double q) { return latencies_us.empty() ? 0.0 : latencies_us[static_cast<size_t>(q * (latencies_us.size() - 1))]; };
  state.counters["per_s"] = static_cast<double>(latencies_us.size()) / seconds;
  state.counters["p50_us"] = at(0.50);
  state.counters["p99_us"] = at(0.99);
  state.counters["failed"] = static_cast<double>(failures.load());
}

void BM_Submit(benchmark::State& state) {
  std::string error;
  auto* server = serverFor(static_cast<int>(state.range(0)), error);
  if (!server) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::unique_ptr<SlowCrowd> crowd;
  if (state.range(2) > 0) crowd = std::make_unique<SlowCrowd>(server->port(), static_cast<int>(state.range(2)));
  for (auto _ : state)
    load(state, server->port(), static_cast<int>(state.range(1)), [](int c, int i) {
      char target[512];
      std::snprintf(target, sizeof target,
                    "%s?vd=0|%d|60|1|1280|1024|0|0|4318|7936|2400|1|me@example.org|Jane%%20Doe|Intel%%20Core|"
                    "Linux%%206.1|llvmpipe|Mesa%%2022.3|00-1A-2B-3C-4D-5E|NULL|NULL|132622|1",
                    swirl::server::kValidatePath, (c * 7777 + i * 31) % 100000);
      return std::string(target);
    });
}

void BM_Board(benchmark::State& state) {
  std::string error;
  auto* server = serverFor(static_cast<int>(state.range(0)), error);
  if (!server) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::string path = swirl::server::kScoresPath;
  std::string target;
  switch (state.range(1)) {
    case 0: target = path; break;
    case 1: target = path + "?res=1920x1080&msaa=2&fullscreen=1"; break;
    case 2: {
      // The cursor of the 100th row of the top page.
      auto rows = server->store().board(swirl::server::BoardFilter{});
      target = path + "?page=" + swirl::server::cursorToken(rows.back());
      break;
    }
    default: target = path + "?gpu=model%2017"; break;
  }
  std::unique_ptr<SlowCrowd> crowd;
  if (state.range(2) > 0) crowd = std::make_unique<SlowCrowd>(server->port(), static_cast<int>(state.range(2)));
  for (auto _ : state) load(state, server->port(), 4, [&](int, int) { return target; });
}

BENCHMARK(BM_Submit)
    ->ArgNames({"engine", "clients", "slow"})
    ->ArgsProduct({{0, 1}, {1, 8, 64}, {0}})
    ->Args({0, 8, 1000})
    ->Args({1, 8, 1000})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Board)
    ->ArgNames({"engine", "kind", "slow"})
    ->ArgsProduct({{0, 1}, {0, 1, 2, 3}, {0}})
    ->Args({0, 0, 1000})
    ->Args({1, 0, 1000})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (auto& [engine, s] : setups) {
    s.server.reset();
    if (!s.dir.empty()) std::filesystem::remove_all(s.dir);
  }
  setups.clear();
  delete postgres;
  return 0;
}
