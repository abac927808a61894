// SIGINT and SIGTERM caught as a quit request. The request can't be taken
// back, so each case runs in a child process of its own.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "common/loopback_listener.h"
#include "os/quit_signal.h"
#include "os/socket.h"

namespace {

using Clock = std::chrono::steady_clock;

// In the child: a wait on a silent peer with a 10 s time-out, while `signal` arrives after 0.2 s.
// Exits 0 when the wait gave up within a second and the request is known.
[[noreturn]] void waitThroughSignal(int signal) {
  os::catchQuitSignals();
  testing_support::LoopbackListener silent;
  os::TcpStream stream = os::connectTcp("127.0.0.1", silent.port(), 10000);
  if (!stream.valid()) {
    std::fprintf(stderr, "no connection\n");
    std::_Exit(3);
  }
  std::thread sender([signal] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kill(getpid(), signal);
  });
  const auto start = Clock::now();
  char buffer[16];
  const ssize_t got = stream.receiveSome(buffer, sizeof buffer, 10000);
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  sender.join();
  pollfd p{os::quitWakeFd(), POLLIN, 0};
  const bool readable = poll(&p, 1, 0) == 1;
  std::fprintf(stderr, "got %zd after %lld ms, requested %d, fd readable %d\n", got, static_cast<long long>(waited),
               os::quitRequested(), readable);
  std::_Exit(got == -1 && waited < 1000 && os::quitRequested() && readable ? 0 : 1);
}

TEST(QuitSignalDeathTest, EitherSignalIsARequestThatEndsASocketWaitAtOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_FALSE(os::quitRequested());
  for (int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    EXPECT_EXIT(waitThroughSignal(signal), ::testing::ExitedWithCode(0), "requested 1, fd readable 1");
  }
}

}  // namespace
