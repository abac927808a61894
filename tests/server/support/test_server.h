#pragma once
// Test helpers shared by the server's and the submission's tests: the real
// score server on a free loopback port with a database in a fresh temporary
// folder, and a plain blocking TCP client for writing raw bytes at it.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "server/score_server.h"

namespace testing_support {

/// A score server serving on its own thread until destroyed.
class TestServer {
public:
  explicit TestServer(swirl::server::ServerOptions options = {}) {
    char dir_template[] = "/tmp/swirl-server-XXXXXX";
    dir_ = mkdtemp(dir_template);
    options.bind = "127.0.0.1";
    options.port = 0;
    options.db = dir_ + "/scores.db";
    options.log = false;
    // Short deadlines unless the test chose its own, so dropped clients show quickly.
    const swirl::server::ServerOptions defaults;
    if (options.head_timeout == defaults.head_timeout) options.head_timeout = std::chrono::seconds(1);
    if (options.body_timeout == defaults.body_timeout) options.body_timeout = std::chrono::seconds(1);
    if (options.idle_timeout == defaults.idle_timeout) options.idle_timeout = std::chrono::seconds(1);
    if (options.write_timeout == defaults.write_timeout) options.write_timeout = std::chrono::seconds(1);
    std::string error;
    server_ = swirl::server::ScoreServer::create(options, error);
    if (!server_) std::abort();
    thread_ = std::thread([this] { server_->run(); });
    server_->waitUntilReady();
  }
  ~TestServer() {
    stop();
    server_.reset();
    std::filesystem::remove_all(dir_);
  }
  /// Stops the server and waits until run() has returned.
  void stop() {
    server_->stop();
    if (thread_.joinable()) thread_.join();
  }
  /// Connections the server holds open now.
  size_t openConnections() const { return server_->openConnections(); }
  int port() const { return server_->port(); }
  swirl::server::ScoreStore& store() { return server_->store(); }

private:
  std::string dir_;
  std::unique_ptr<swirl::server::ScoreServer> server_;
  std::thread thread_;
};

/// A connected loopback TCP socket, from `source` (any 127.x.y.z) when given;
/// -1 on failure.
inline int connectLoopback(int port, const char* source = nullptr) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (source) {
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source, &from.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
      close(fd);
      return -1;
    }
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

/// Writes all of `bytes`; false when the peer is gone.
inline bool sendAll(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

/// Reads until the peer closes or `timeout_ms` passes; `closed` tells which.
inline std::string readUntilClosed(int fd, int timeout_ms, bool* closed = nullptr) {
  std::string out;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  if (closed) *closed = false;
  while (true) {
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    if (left <= 0) return out;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, left) <= 0) return out;
    char buf[4096];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) {
      if (closed) *closed = true;
      return out;
    }
    out.append(buf, static_cast<size_t>(n));
  }
}

/// One request on a fresh connection (closed by the client after sending);
/// the whole answer.
inline std::string exchangeOnce(int port, const std::string& request, int timeout_ms = 5000) {
  int fd = connectLoopback(port);
  if (fd < 0) return {};
  sendAll(fd, request);
  std::string answer = readUntilClosed(fd, timeout_ms);
  close(fd);
  return answer;
}

/// A GET of `target` that asks the server to close afterwards.
inline std::string get(int port, const std::string& target) {
  return exchangeOnce(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
}

/// The status code of an HTTP answer, 0 when there is none.
inline int statusOf(const std::string& answer) {
  if (answer.compare(0, 9, "HTTP/1.1 ") != 0 || answer.size() < 12) return 0;
  return std::atoi(answer.c_str() + 9);
}

/// The body of an HTTP answer.
inline std::string bodyOf(const std::string& answer) {
  size_t at = answer.find("\r\n\r\n");
  return at == std::string::npos ? std::string() : answer.substr(at + 4);
}

}  // namespace testing_support
