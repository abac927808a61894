#pragma once
// The built swirlbench-server run as a child process, for what only a whole
// process shows: signals, and several servers sharing one database. Its
// stderr comes back through a pipe so the test learns the port it bound.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace testing_support {

/// One swirlbench-server process; killed at the end if still running.
class ServerProcess {
public:
  /// Starts `exe` with `args`. With `stop_signals_blocked` the child starts
  /// with SIGINT and SIGTERM blocked, so one sent at once stays pending until
  /// the program takes it.
  ServerProcess(const std::string& exe, const std::vector<std::string>& args, bool stop_signals_blocked = false) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t mask;
    sigemptyset(&mask);
    if (stop_signals_blocked) {
      sigaddset(&mask, SIGINT);
      sigaddset(&mask, SIGTERM);
    }
    posix_spawnattr_setsigmask(&attr, &mask);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(exe.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, exe.c_str(), &actions, &attr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    close(fds[1]);
    err_ = fds[0];
  }
  ~ServerProcess() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (err_ >= 0) close(err_);
  }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  pid_t pid() const { return pid_; }
  /// Everything the process wrote on stderr so far.
  const std::string& log() {
    drain(0);
    return log_;
  }

  /// The port from the "listening on ... port N" line; 0 when none came
  /// within `timeout_ms` or the process ended first.
  int waitForPort(int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < deadline) {
      size_t at = log_.find(" port ");
      if (at != std::string::npos && log_.find(',', at) != std::string::npos) return std::atoi(log_.c_str() + at + 6);
      if (!drain(50)) return 0;
    }
    return 0;
  }

  /// Sends `signal` to the process.
  void signal(int sig) { kill(pid_, sig); }

  /// Waits up to `timeout_ms` for the process to end; its exit code, or -1
  /// when it is still running or ended by a signal.
  int waitExit(int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (true) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      if (std::chrono::steady_clock::now() >= deadline) return -1;
      drain(10);
    }
  }

private:
  // Reads what stderr has within `wait_ms`; false at its end.
  bool drain(int wait_ms) {
    if (err_ < 0) return false;
    pollfd p{err_, POLLIN, 0};
    while (poll(&p, 1, wait_ms) > 0) {
      char buf[4096];
      ssize_t n = read(err_, buf, sizeof buf);
      if (n <= 0) return false;
      log_.append(buf, static_cast<size_t>(n));
      wait_ms = 0;
    }
    return true;
  }
  pid_t pid_ = -1;
  int err_ = -1;
  bool exited_ = false;
  std::string log_;
};

}  // namespace testing_support
