/*
 * Tests os::connectTcp, TcpStream send and receive, and the first network adapter's hardware
 * address. Listener binds a raw socket to loopback on port 0 so the kernel picks a free port, then
 * reads that port back. The socket tests check time-outs on receive and send, the error kind
 * reported for each failure, trying every resolved address, and one deadline shared by a name
 * lookup and several addresses. A resolver function is passed as the fifth argument of connectTcp.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "os/network_adapter.h"
#include "os/socket.h"

namespace {

// A listening socket of `family` on a free loopback port.
struct Listener {
  int fd = -1;
  int port = 0;
  // If socket, bind or listen fails, fd is left at -1; the IPv6 test uses this to skip hosts
  // without IPv6.
  explicit Listener(int family) {
    fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage s{};
    socklen_t len;
    if (family == AF_INET6) {
      auto* a = reinterpret_cast<sockaddr_in6*>(&s);
      a->sin6_family = AF_INET6;
      a->sin6_addr = in6addr_loopback;
      int only = 1;
      // IPV6_V6ONLY stops the IPv6 listener from also taking IPv4 connections, so a connect to ::1
      // can only reach it over IPv6.
      setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
      len = sizeof *a;
    } else {
      auto* a = reinterpret_cast<sockaddr_in*>(&s);
      a->sin_family = AF_INET;
      a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      len = sizeof *a;
    }
    if (bind(fd, reinterpret_cast<sockaddr*>(&s), len) != 0 || listen(fd, 4) != 0) {
      close(fd);
      fd = -1;
      return;
    }
    // len still holds the size that was bound, which is what getsockname needs to return the
    // chosen port.
    getsockname(fd, reinterpret_cast<sockaddr*>(&s), &len);
    port = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&s)->sin6_port
                                    : reinterpret_cast<sockaddr_in*>(&s)->sin_port);
  }
  ~Listener() {
    if (fd >= 0) close(fd);
  }
};

}  // namespace

TEST(Socket, ConnectsSendsAndReceivesWithinItsTimeouts) {
  Listener l(AF_INET);
  ASSERT_GE(l.fd, 0);
  // error starts at a failure value, so the check for None proves connectTcp wrote it.
  os::ConnectError error = os::ConnectError::Socket;
  os::TcpStream s = os::connectTcp("127.0.0.1", l.port, 1000, &error);
  ASSERT_TRUE(s.valid());
  EXPECT_EQ(error, os::ConnectError::None);
  int peer = accept(l.fd, nullptr, nullptr);
  ASSERT_TRUE(s.sendAll("ping", 4, 1000));
  char buf[8] = {};
  ASSERT_EQ(recv(peer, buf, sizeof buf, 0), 4);
  EXPECT_STREQ(buf, "ping");

  // Nothing to read: the receive gives up after its time-out.
  auto start = std::chrono::steady_clock::now();
  // A receive that times out returns -1. The 190 ms bound leaves slack for timer rounding on the
  // 200 ms time-out.
  EXPECT_EQ(s.receiveSome(buf, sizeof buf, 200), -1);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(190));
  send(peer, "pong", 4, 0);
  EXPECT_EQ(s.receiveSome(buf, sizeof buf, 1000), 4);
  close(peer);
  // After the peer closes, a receive returns 0, marking an orderly end rather than a time-out.
  EXPECT_EQ(s.receiveSome(buf, sizeof buf, 1000), 0);

  // A peer that never reads: sending a lot stops at the time-out instead of blocking.
  os::TcpStream t = os::connectTcp("127.0.0.1", l.port, 1000);
  // 64 MiB is far more than the socket buffers hold. Since the peer never reads, sendAll can only
  // finish by timing out.
  std::vector<char> big(64 << 20, 'x');
  start = std::chrono::steady_clock::now();
  EXPECT_FALSE(t.sendAll(big.data(), big.size(), 300));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(Socket, TriesEveryAddressAndReportsWhyItFailed) {
  // "localhost" may give ::1 before 127.0.0.1; a server on IPv4 only is still reached.
  Listener v4(AF_INET);
  ASSERT_GE(v4.fd, 0);
  EXPECT_TRUE(os::connectTcp("localhost", v4.port, 1000).valid());
  Listener v6(AF_INET6);
  if (v6.fd >= 0) {
    EXPECT_TRUE(os::connectTcp("::1", v6.port, 1000).valid());
  }

  os::ConnectError error = os::ConnectError::None;
  // Once the listener is closed nothing accepts on its port, so the connect is refused and reports
  // Connect rather than Timeout.
  int closed_port = v4.port;
  close(v4.fd);
  v4.fd = -1;
  EXPECT_FALSE(os::connectTcp("127.0.0.1", closed_port, 1000, &error).valid());
  EXPECT_EQ(error, os::ConnectError::Connect);
  EXPECT_FALSE(os::connectTcp("no-such-host.invalid", 80, 1000, &error).valid());
  EXPECT_EQ(error, os::ConnectError::Resolve);
  // Port 0 cannot be connected to; only the failure is checked here, not the error kind.
  EXPECT_FALSE(os::connectTcp("127.0.0.1", 0, 1000, &error).valid());
}

TEST(NetworkAdapter, GivesANonZeroAddressOrNone) {
  uint8_t bytes[32];
  int length = -1;
  // If no adapter is found, the call returns false and sets length to 0. If one is found, a 2-byte
  // buffer receives the first 2 bytes, and length comes back as 2.
  if (os::firstAdapterHardwareAddress(bytes, sizeof bytes, length)) {
    ASSERT_GT(length, 0);
    bool any = false;
    for (int i = 0; i < length; ++i) any |= bytes[i] != 0;
    EXPECT_TRUE(any);
    uint8_t two[2];
    int cut = 0;
    ASSERT_TRUE(os::firstAdapterHardwareAddress(two, 2, cut));
    EXPECT_EQ(cut, 2);
    EXPECT_EQ(std::memcmp(two, bytes, 2), 0);
  } else {
    EXPECT_EQ(length, 0);
  }
}

TEST(Socket, OneDeadlineCoversTheNameLookupAndEveryAddress) {
  // A resolver as slow as a silent name server: the lookup is given up at the deadline.
  auto stalled = [](const char* host, const char* service, const addrinfo* hints, addrinfo** out) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    return getaddrinfo(host, service, hints, out);
  };
  os::ConnectError error = os::ConnectError::None;
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(os::connectTcp("127.0.0.1", 9, 300, &error, stalled).valid());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
  EXPECT_EQ(error, os::ConnectError::Timeout);

  // A listener whose queue is full leaves further connects hanging; five such addresses share one deadline.
  Listener full(AF_INET);
  ASSERT_GE(full.fd, 0);
  // A backlog of 0 plus four nonblocking connects fills the listener's queue, so later connects to
  // it stay pending instead of being accepted or refused.
  listen(full.fd, 0);
  std::vector<int> queued;
  for (int i = 0; i < 4; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(full.port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    queued.push_back(fd);
  }
  // The pause gives the queued handshakes time to settle before the timed connect starts.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  auto five = [](const char* host, const char* service, const addrinfo* hints, addrinfo** out) {
    addrinfo* one = nullptr;
    int rc = getaddrinfo(host, service, hints, &one);
    if (rc != 0) return rc;
    addrinfo* more = nullptr;
    // Four more lookups are chained after the first result, so connectTcp receives five addresses,
    // all the same.
    for (int i = 0; i < 4; ++i) {  // the same address again, appended from fresh lookups
      addrinfo* again = nullptr;
      if (getaddrinfo(host, service, hints, &again) != 0) break;
      addrinfo* tail = again;
      while (tail->ai_next) tail = tail->ai_next;
      tail->ai_next = more;
      more = again;
    }
    addrinfo* tail = one;
    while (tail->ai_next) tail = tail->ai_next;
    tail->ai_next = more;
    *out = one;
    return 0;
  };
  start = std::chrono::steady_clock::now();
  os::TcpStream s = os::connectTcp("127.0.0.1", full.port, 400, &error, five);
  auto took = std::chrono::steady_clock::now() - start;
  // If the kernel still accepts a connect, there is nothing to check. A failure must be a Timeout
  // under 900 ms, whereas 400 ms for each of five addresses would take 2 s.
  if (!s.valid()) {
    EXPECT_EQ(error, os::ConnectError::Timeout);
    EXPECT_LT(took, std::chrono::milliseconds(900));  // not 400 ms for each of five addresses
  }
  for (int fd : queued) close(fd);
}
