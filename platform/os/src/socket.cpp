/*
 * A TCP client over non-blocking sockets. connectTcp resolves the host on a helper thread within a
 * deadline, then tries each address in turn; TcpStream sends and receives with per-call time-outs.
 * Every wait goes through waitFor, which also watches the quit eventfd, so a quit request ends any
 * wait as a time-out. TcpStream owns one descriptor and closes it on destruction; moves hand the
 * descriptor over and leave -1 behind.
 */
#include "os/socket.h"

#include "os/quit_signal.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace os {

namespace {

using Clock = std::chrono::steady_clock;

// A passed deadline gives 0, so poll returns without waiting.
int msLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// Waits for `events` on `fd` until `deadline`; true when they came. A quit
// request (SIGINT, SIGTERM) ends the wait at once, as a time-out.
bool waitFor(int fd, short events, Clock::time_point deadline) {
  while (true) {
    // Without caught signals the quit fd is -1, which poll ignores, so only the socket is watched.
    pollfd p[2] = {{fd, events, 0}, {quitWakeFd(), POLLIN, 0}};
    int n = ::poll(p, 2, msLeft(deadline));
    // Any activity on the quit fd counts as failure, even when the socket is ready in the same
    // poll.
    if (n > 0) return p[1].revents == 0;
    if (n == 0) return false;
    // After EINTR the poll is retried with the time left recomputed.
    if (errno != EINTR) return false;
  }
}

// One lookup on its helper thread. Shared by the helper and the caller; the
// helper frees the answer itself when the caller has given up.
struct Lookup {
  // The Lookup is held by shared_ptr on both sides, so it lives until both the caller and the
  // helper have let go of it.
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
  bool abandoned = false;
  // Stays EAI_FAIL unless the helper reports.
  int rc = EAI_FAIL;
  addrinfo* list = nullptr;
};

// Resolves `host`:`service` by `resolver` (or getaddrinfo) before `deadline`.
// 0 with the answer in `out`; EAI_AGAIN when the deadline passed first; else the resolver's error.
int resolveBefore(const std::string& host, const std::string& service, const addrinfo& hints,
                  const Resolver& resolver, Clock::time_point deadline, addrinfo** out) {
  auto lookup = std::make_shared<Lookup>();
  // With no resolver given, getaddrinfo is used.
  Resolver resolve = resolver ? resolver : Resolver(::getaddrinfo);
  try {
    // Host, service and hints are captured by value, so the helper never touches the caller's
    // stack after an abandoned wait returns.
    std::thread([lookup, resolve, host, service, hints] {
      addrinfo* list = nullptr;
      int rc = resolve(host.c_str(), service.c_str(), &hints, &list);
      // Success with an empty list is reported as EAI_NONAME, so a 0 result always comes with a
      // list.
      if (rc == 0 && !list) rc = EAI_NONAME;
      if (rc != 0) list = nullptr;
      std::lock_guard<std::mutex> lock(lookup->mutex);
      // The abandoned flag is checked under the same lock the caller sets it under. Either the
      // caller takes the list, or the helper frees it here.
      if (lookup->abandoned) {
        if (list) ::freeaddrinfo(list);
        return;
      }
      lookup->rc = rc;
      lookup->list = list;
      lookup->done = true;
      lookup->done_cv.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    // Thread creation failed, so no lookup was started.
    return EAI_SYSTEM;  // no thread to be had
  }
  std::unique_lock<std::mutex> lock(lookup->mutex);
  // On a time-out `abandoned` is set while the lock is still held, so a helper finishing later
  // sees it.
  if (!lookup->done_cv.wait_until(lock, deadline, [&] { return lookup->done; })) {
    lookup->abandoned = true;
    return EAI_AGAIN;
  }
  *out = lookup->list;
  return lookup->rc;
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

// One deadline covers the whole buffer, not each chunk. MSG_NOSIGNAL turns a closed peer into an
// error instead of SIGPIPE.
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
    // A return of 0, or an error other than EINTR or would-block, ends the send with false.
    if (n < 0 && errno == EINTR) continue;
    // Would-block waits for writability; a time-out or quit request then returns false.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitFor(fd_, POLLOUT, deadline)) continue;
    return false;
  }
  return true;
}

ssize_t TcpStream::receiveSome(void* buffer, size_t capacity, int timeout_ms) {
  if (fd_ < 0) return -1;
  // Returns 0 without touching the socket, the same value recv gives when the peer has closed.
  if (capacity == 0) return 0;
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (true) {
    ssize_t n = ::recv(fd_, buffer, capacity, MSG_DONTWAIT);
    // 0 here means the peer closed the connection.
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    if ((errno == EAGAIN || errno == EWOULDBLOCK) && waitFor(fd_, POLLIN, deadline)) continue;
    return -1;
  }
}

// One deadline spans resolution and every connect attempt. On failure `error`, if given, says
// which stage failed last; on success it is None.
TcpStream connectTcp(const char* host, int port, int timeout_ms, ConnectError* error, const Resolver& resolver) {
  auto fail = [&](ConnectError e) {
    if (error) *error = e;
    return TcpStream();
  };
  // A missing host or a port outside 1 to 65535 is reported as a resolve failure.
  if (!host || !*host || port < 1 || port > 65535) return fail(ConnectError::Resolve);
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // AI_NUMERICSERV matches the decimal port string passed as the service.
  hints.ai_flags = AI_ADDRCONFIG | AI_NUMERICSERV;
  const std::string service = std::to_string(port);
  addrinfo* list = nullptr;
  int found = resolveBefore(host, service, hints, resolver, deadline, &list);
  // Only a real resolver error is retried; a time-out is not. The retry shares the same deadline.
  if (found != 0 && found != EAI_AGAIN) {
    // AI_ADDRCONFIG hides loopback-only hosts on a machine without a network; ask again without it.
    hints.ai_flags = AI_NUMERICSERV;
    found = resolveBefore(host, service, hints, resolver, deadline, &list);
  }
  // EAI_AGAIN before the deadline comes from the resolver itself and is reported as Resolve, not
  // Timeout.
  if (found == EAI_AGAIN && Clock::now() >= deadline) return fail(ConnectError::Timeout);
  if (found != 0) return fail(ConnectError::Resolve);
  // Holds the outcome of the last address tried; it stays Socket when no socket could be created.
  ConnectError last = ConnectError::Socket;
  TcpStream stream;
  for (addrinfo* a = list; a && !stream.valid(); a = a->ai_next) {
    if (Clock::now() >= deadline) {
      last = ConnectError::Timeout;
      break;
    }
    // Non-blocking, so connect returns EINPROGRESS and the wait stays bounded by the deadline.
    int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) continue;
    int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
    // Completion shows as writability, and SO_ERROR gives the outcome.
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
  // Nothing connected: the list is already freed and the last stage's error is reported.
  if (!stream.valid()) return fail(last);
  if (error) *error = ConnectError::None;
  return stream;
}

}  // namespace os
