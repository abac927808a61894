// Clients that try to hold the server: each kind is run many at a time on
// loopback, under short deadlines set for the test, while an ordinary
// client submits. Every wait here ends at a deadline.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "server/board_pages.h"
#include "server/support/server_process.h"
#include "server/support/test_server.h"

using namespace testing_support;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

const std::string kRecord =
    "0|100|60|1|1280|1024|0|0|4318|7936|2400|1|me@example.org|Jane%20Doe|Intel%20Core|Linux%206.1|llvmpipe|"
    "Mesa%2022.3|00-1A-2B-3C-4D-5E|NULL|NULL|132622|1";

std::string submitRequest() {
  return "GET " + std::string(swirl::server::kValidatePath) + "?vd=" + kRecord +
         " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
}

// One hostile connection: what it sends next, every `every`, until the server closes it.
struct Hostile {
  int fd = -1;
  Clock::time_point next_send{};
  Clock::time_point closed_at{};
  bool closed = false;
  std::string answer;
  size_t sent = 0;
};

struct Attack {
  const char* what;
  std::function<std::string(size_t step)> chunk;  // bytes to send at each step; empty: send nothing more
  milliseconds every;
};

// Drives `clients` until each is closed by the server or `limit` passes.
void drive(std::vector<Hostile>& clients, const Attack& attack, milliseconds limit) {
  auto end = Clock::now() + limit;
  size_t step = 0;
  while (Clock::now() < end) {
    bool any_open = false;
    for (Hostile& h : clients) {
      if (h.closed) continue;
      any_open = true;
      if (Clock::now() >= h.next_send) {
        std::string bytes = attack.chunk(h.sent);
        if (!bytes.empty() && send(h.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 &&
            errno != EAGAIN) {
          h.closed = true;
          h.closed_at = Clock::now();
          continue;
        }
        ++h.sent;
        h.next_send = Clock::now() + attack.every;
      }
      pollfd p{h.fd, POLLIN, 0};
      while (poll(&p, 1, 0) > 0) {
        char buf[4096];
        ssize_t n = recv(h.fd, buf, sizeof buf, 0);
        if (n <= 0) {
          h.closed = true;
          h.closed_at = Clock::now();
          break;
        }
        h.answer.append(buf, static_cast<size_t>(n));
      }
    }
    if (!any_open) return;
    std::this_thread::sleep_for(milliseconds(10));
    ++step;
  }
}

}  // namespace

// Each kind of client that once held the server: many at once must not keep
// an ordinary submission out, and each is closed by its deadline or cap.
TEST(ScoreServerAttack, HostileClientsAreCutOffWhileOthersAreServed) {
  const Attack attacks[] = {
      {"one byte of a header every 200 ms",
       [](size_t i) { return i == 0 ? std::string("GET / HTTP/1.1\r\nX-Slow: ") : std::string("a"); },
       milliseconds(200)},
      {"half a request, then silence",
       [](size_t i) { return i == 0 ? std::string("GET /benchmarks/validate_swirlbench.php?vd=0|1") : ""; },
       milliseconds(50)},
      {"endless header lines",
       [](size_t i) { return i == 0 ? std::string("GET / HTTP/1.1\r\n") : "X-" + std::to_string(i) + ": v\r\n"; },
       milliseconds(1)},
      {"one header line of 16 MB",
       [](size_t i) {
         return i == 0 ? std::string("GET / HTTP/1.1\r\nX-Big: ") : i <= 256 ? std::string(65536, 'z') : "";
       },
       milliseconds(0)},
      {"a body announced and never sent",
       [](size_t i) {
         return i == 0 ? std::string("GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 500\r\n\r\nab") : "";
       },
       milliseconds(50)},
  };
  swirl::server::ServerOptions options;
  options.submit_per_minute = 0;
  options.max_connections_per_address = 100;
  TestServer server(options);  // every deadline 1 s
  for (const Attack& attack : attacks) {
    SCOPED_TRACE(attack.what);
    std::vector<Hostile> clients(20);
    for (Hostile& h : clients) {
      h.fd = connectLoopback(server.port());
      ASSERT_GE(h.fd, 0);
    }
    // The first bytes of every hostile client are in before the ordinary request.
    drive(clients, attack, milliseconds(100));
    auto asked = Clock::now();
    std::string answer = exchangeOnce(server.port(), submitRequest(), 3000);
    auto answered = Clock::now();
    EXPECT_EQ(statusOf(answer), 200) << answer;
    EXPECT_LT(answered - asked, milliseconds(900));  // well before the hostile clients' deadline

    drive(clients, attack, milliseconds(4000));
    for (Hostile& h : clients) {
      EXPECT_TRUE(h.closed);
      EXPECT_LT(h.closed_at - asked, milliseconds(2500));
      EXPECT_NE(statusOf(h.answer), 200);
      close(h.fd);
    }
  }
  auto until = Clock::now() + milliseconds(2000);
  while (server.openConnections() != 0 && Clock::now() < until) std::this_thread::sleep_for(milliseconds(10));
  EXPECT_EQ(server.openConnections(), 0u);
}

TEST(ScoreServerAttack, HeadIsCappedInBytesAndInHeaderLines) {
  TestServer server;
  auto withHeaders = [](int count, size_t value_bytes) {
    std::string r = "GET " + std::string(swirl::server::kHomePath) + " HTTP/1.1\r\nConnection: close\r\n";
    for (int i = 1; i < count; ++i) r += "X-" + std::to_string(i) + ": " + std::string(value_bytes, 'v') + "\r\n";
    return r + "\r\n";
  };
  struct Case {
    const char* what;
    std::string request;
    int status;
  } cases[] = {
      {"64 header lines", withHeaders(64, 1), 200},
      {"65 header lines", withHeaders(65, 1), 431},
      {"a head just under 8 KiB", withHeaders(2, 7900), 200},
      {"a head over 8 KiB", withHeaders(2, 8300), 431},
      {"a target over 8 KiB", "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n\r\n", 431},
      {"a body over 1 KiB", "POST / HTTP/1.1\r\nContent-Length: 100000\r\n\r\n", 413},
      {"not HTTP", "\x16\x03\x01 hello\r\n\r\n", 400},
  };
  for (const Case& c : cases) {
    std::string answer = exchangeOnce(server.port(), c.request, 3000);
    EXPECT_EQ(statusOf(answer), c.status) << c.what << "\n" << answer.substr(0, 200);
  }
}

TEST(ScoreServerAttack, ConnectionsPastTheCapsAreClosedAtOnce) {
  swirl::server::ServerOptions options;
  options.max_connections_per_address = 3;
  options.max_connections = 5;
  options.head_timeout = std::chrono::seconds(20);  // held connections stay until the test lets them go
  TestServer server(options);
  auto refusedAtOnce = [&](const char* source) {
    int fd = connectLoopback(server.port(), source);
    if (fd < 0) return true;
    bool closed = false;
    readUntilClosed(fd, 1000, &closed);
    close(fd);
    return closed;
  };
  std::vector<int> held;
  for (int i = 0; i < 3; ++i) held.push_back(connectLoopback(server.port(), "127.0.0.1"));
  auto until = Clock::now() + milliseconds(2000);
  while (server.openConnections() < 3 && Clock::now() < until) std::this_thread::sleep_for(milliseconds(5));
  EXPECT_TRUE(refusedAtOnce("127.0.0.1"));   // a fourth from one address
  EXPECT_FALSE(refusedAtOnce("127.0.0.2"));  // another address still gets in
  // That probe's place is given back only once the server has seen it close.
  until = Clock::now() + milliseconds(2000);
  while (server.openConnections() > 3 && Clock::now() < until) std::this_thread::sleep_for(milliseconds(5));
  held.push_back(connectLoopback(server.port(), "127.0.0.2"));
  held.push_back(connectLoopback(server.port(), "127.0.0.3"));
  until = Clock::now() + milliseconds(2000);
  while (server.openConnections() < 5 && Clock::now() < until) std::this_thread::sleep_for(milliseconds(5));
  EXPECT_TRUE(refusedAtOnce("127.0.0.4"));  // the total is reached

  // A place given back is taken by the next client, who is served.
  close(held.front());
  held.erase(held.begin());
  until = Clock::now() + milliseconds(2000);
  while (server.openConnections() > 4 && Clock::now() < until) std::this_thread::sleep_for(milliseconds(5));
  EXPECT_EQ(statusOf(get(server.port(), swirl::server::kHomePath)), 200);
  for (int fd : held) close(fd);
}

TEST(ScoreServerAttack, StopEndsRunPromptlyWithSlowClientsConnected) {
  swirl::server::ServerOptions options;
  options.max_connections_per_address = 100;
  options.head_timeout = options.body_timeout = options.idle_timeout = std::chrono::seconds(60);
  TestServer server(options);
  std::vector<int> slow;
  for (int i = 0; i < 30; ++i) {
    int fd = connectLoopback(server.port());
    sendAll(fd, i % 2 ? "GET / HTTP/1.1\r\nX-Slow: " : "GET / HTTP/1.1\r\nContent-Length: 900\r\n\r\nabc");
    slow.push_back(fd);
  }
  auto until = Clock::now() + milliseconds(2000);
  while (server.openConnections() < slow.size() && Clock::now() < until) std::this_thread::sleep_for(milliseconds(5));
  auto asked = Clock::now();
  server.stop();
  EXPECT_LT(Clock::now() - asked, milliseconds(2000));
  for (int fd : slow) close(fd);
}

#ifdef SWIRLBENCH_SERVER_EXE
TEST(ScoreServerProcess, SigtermEndsTheServerWithinTwoSecondsWhateverClientsDo) {
  char dir_template[] = "/tmp/swirl-server-XXXXXX";
  std::string dir = mkdtemp(dir_template);
  {
    ServerProcess server(SWIRLBENCH_SERVER_EXE, {"--port", "0", "--bind", "127.0.0.1", "--db", dir + "/a.db"});
    int port = server.waitForPort(10000);
    ASSERT_GT(port, 0) << server.log();
    EXPECT_EQ(statusOf(get(port, swirl::server::kHomePath)), 200);
    std::vector<int> slow;
    for (int i = 0; i < 20; ++i) {
      slow.push_back(connectLoopback(port));
      sendAll(slow.back(), "GET / HTTP/1.1\r\nX-Slow: a");
    }
    std::this_thread::sleep_for(milliseconds(200));
    server.signal(SIGTERM);
    EXPECT_EQ(server.waitExit(2000), 0) << server.log();
    for (int fd : slow) close(fd);
  }
  {
    // A signal sent before the program could take it (here: pending from the
    // start) still stops it once it runs.
    ServerProcess early(SWIRLBENCH_SERVER_EXE, {"--port", "0", "--bind", "127.0.0.1", "--db", dir + "/b.db"}, true);
    early.signal(SIGTERM);
    EXPECT_EQ(early.waitExit(5000), 0) << early.log();
  }
  std::filesystem::remove_all(dir);
}
#endif
