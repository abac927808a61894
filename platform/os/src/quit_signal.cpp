/*
 * Turns SIGINT and SIGTERM into a quit request: a flag to poll and an eventfd that becomes
 * readable, so poll-based waits can end at once. catchQuitSignals installs the handlers;
 * requestQuit may also be called directly from any thread.
 */
#include "os/quit_signal.h"

#include <SDL.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>

namespace os {
namespace {

// Both are read and written from signal handlers: lock-free atomics only.
std::atomic<bool> requested{false};
std::atomic<int> wake_fd{-1};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

void onQuitSignal(int) { requestQuit(); }

}  // namespace

void catchQuitSignals() {
  // A second call returns here and installs nothing again.
  if (wake_fd.load() >= 0) return;
  wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  // Keeps SDL from installing its own SIGINT and SIGTERM handlers over these.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  struct sigaction action = {};
  action.sa_handler = onQuitSignal;
  // SA_RESTART makes system calls interrupted by the signal restart rather than fail with EINTR.
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool quitRequested() { return requested.load(); }

void requestQuit() {
  // The handler can interrupt code that is about to read errno, so errno is put back.
  const int saved = errno;
  requested = true;
  const int fd = wake_fd.load();
  if (fd >= 0) {
    const uint64_t one = 1;
    ssize_t ignored = write(fd, &one, sizeof one);
    (void)ignored;
  }
  errno = saved;
}

int quitWakeFd() { return wake_fd.load(); }

}  // namespace os
