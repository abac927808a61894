#include "os/socket.h"

#include "os/quit_signal.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

namespace os {

namespace {

using Clock = std::chrono::steady_clock;

int msLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// Waits for `events` on `fd` until `deadline`; true when they came. A quit
// request (SIGINT, SIGTERM) ends the wait at once, as a time-out.
bool waitFor(int fd, short events, Clock::time_point deadline) {
  while (true) {
    pollfd p[2] = {{fd, events, 0}, {quitWakeFd(), POLLIN, 0}};
    int n = ::poll(p, 2, msLeft(deadline));
    if (n > 0) return p[1].revents == 0;
    if (n == 0) return false;
    if (errno != EINTR) return false;
  }
}

}  // namespace

TcpStream::~TcpStream() { close(); }

TcpStream::TcpStream(TcpStream&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

TcpStream& TcpStream::operator=(TcpStream&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

void TcpStream::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool TcpStream::sendAll(const void* data, size_t size, int timeout_ms) {
  if (fd_ < 0) return false;
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::send(fd_, p, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      p += n;
      size -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitFor(fd_, POLLOUT, deadline)) continue;
    return false;
  }
  return true;
}

ssize_t TcpStream::receiveSome(void* buffer, size_t capacity, int timeout_ms) {
  if (fd_ < 0) return -1;
  if (capacity == 0) return 0;
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (true) {
    ssize_t n = ::recv(fd_, buffer, capacity, MSG_DONTWAIT);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    if ((errno == EAGAIN || errno == EWOULDBLOCK) && waitFor(fd_, POLLIN, deadline)) continue;
    return -1;
  }
}

TcpStream connectTcp(const char* host, int port, int timeout_ms, ConnectError* error) {
  auto fail = [&](ConnectError e) {
    if (error) *error = e;
    return TcpStream();
  };
  if (!host || !*host || port < 1 || port > 65535) return fail(ConnectError::Resolve);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_ADDRCONFIG | AI_NUMERICSERV;
  char service[8];
  std::snprintf(service, sizeof service, "%d", port);
  addrinfo* list = nullptr;
  if (::getaddrinfo(host, service, &hints, &list) != 0 || !list) {
    // AI_ADDRCONFIG hides loopback-only hosts on a machine without a network; ask again without it.
    hints.ai_flags = AI_NUMERICSERV;
    if (::getaddrinfo(host, service, &hints, &list) != 0 || !list) return fail(ConnectError::Resolve);
  }
  ConnectError last = ConnectError::Socket;
  TcpStream stream;
  for (addrinfo* a = list; a && !stream.valid(); a = a->ai_next) {
    int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) continue;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
    if (rc != 0 && errno == EINPROGRESS) {
      if (waitFor(fd, POLLOUT, deadline)) {
        int so_error = 0;
        socklen_t len = sizeof so_error;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &len);
        rc = so_error == 0 ? 0 : -1;
        last = ConnectError::Connect;
      } else {
        last = ConnectError::Timeout;
      }
    } else if (rc != 0) {
      last = ConnectError::Connect;
    }
    if (rc == 0)
      stream = TcpStream(fd);
    else
      ::close(fd);
  }
  ::freeaddrinfo(list);
  if (!stream.valid()) return fail(last);
  if (error) *error = ConnectError::None;
  return stream;
}

}  // namespace os
