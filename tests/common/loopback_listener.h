#pragma once
// A TCP listener on 127.0.0.1 at a port the system picks: connections queue
// in its backlog and hear nothing until the test accepts them, a server that
// never answers. Header-only.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testing_support {

class LoopbackListener {
public:
  LoopbackListener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd_, 4);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~LoopbackListener() { close(fd_); }
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  int port() const { return port_; }
  int fd() const { return fd_; }
  /// True once a connection waits to be accepted, asked for up to `seconds`.
  bool connectionWaiting(int seconds) const {
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, seconds * 1000) == 1;
  }

private:
  int fd_ = -1, port_ = 0;
};

}  // namespace testing_support
