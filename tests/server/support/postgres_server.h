#pragma once
// A private PostgreSQL 15 for tests: initdb into a fresh temporary folder,
// the server listening only on a Unix socket in that folder (no TCP port),
// with durability off since the data is thrown away. PostgreSQL refuses to
// run as root, so under root (as on CI) its programs run as "nobody" and the
// folder is opened to it. Every wait has a deadline; the server is stopped
// by its pid and the folder removed at the end. Where PostgreSQL is not
// installed, available() is false and reason() says why.

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

/// One private PostgreSQL server, running until destroyed.
class PostgresServer {
public:
  PostgresServer() {
    const std::string bin = "/usr/lib/postgresql/15/bin/";
    if (access((bin + "initdb").c_str(), X_OK) != 0 || access((bin + "postgres").c_str(), X_OK) != 0) {
      reason_ = "PostgreSQL 15 is not installed (" + bin + "initdb); scripts/setup.sh installs postgresql-15";
      return;
    }
    if (geteuid() == 0) {
      const passwd* pw = getpwnam("nobody");
      if (!pw) {
        reason_ = "running as root and there is no user 'nobody' to run PostgreSQL as";
        return;
      }
      uid_ = pw->pw_uid;
      gid_ = pw->pw_gid;
    }
    char dir_template[] = "/tmp/swirl-pg-XXXXXX";
    if (!mkdtemp(dir_template)) {
      reason_ = "cannot make a temporary folder";
      return;
    }
    dir_ = dir_template;
    chmod(dir_.c_str(), 0777);
    if (run({bin + "initdb", "-D", dir_ + "/data", "-U", "swirl", "--auth=trust", "-E", "UTF8", "--no-sync",
             "--no-instructions"},
            60000) != 0) {
      reason_ = "initdb failed (see its output above)";
      return;
    }
    pid_ = spawn(true, {bin + "postgres", "-D", dir_ + "/data", "-k", dir_, "-c", "listen_addresses=", "-c", "fsync=off",
                  "-c", "synchronous_commit=off", "-c", "full_page_writes=off", "-c", "max_connections=200"});
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      if (run({bin + "pg_isready", "-q", "-h", dir_, "-U", "swirl", "-d", "postgres"}, 5000) == 0) {
        ready_ = true;
        return;
      }
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    reason_ = "PostgreSQL did not start within 30 s";
  }

  ~PostgresServer() {
    if (pid_ > 0) {
      kill(pid_, SIGINT);  // fast shutdown
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (waitpid(pid_, nullptr, WNOHANG) != pid_) {
        if (std::chrono::steady_clock::now() >= deadline) {
          kill(pid_, SIGKILL);
          waitpid(pid_, nullptr, 0);
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    if (!dir_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(dir_, ec);
    }
  }
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;

  bool available() const { return ready_; }
  const std::string& reason() const { return reason_; }

  /// A fresh empty database; its connection URI, empty on failure.
  std::string createDatabase() {
    std::string name = "swirl" + std::to_string(++databases_);
    if (run({"/usr/lib/postgresql/15/bin/createdb", "-h", dir_, "-U", "swirl", name}, 30000) != 0) return {};
    return "postgres:///" + name + "?host=" + dir_ + "&user=swirl";
  }

private:
  // Starts `argv` as the PostgreSQL user, its stdout dropped and, for the
  // server itself (`to_log`), its stderr written to postgres.log in the folder; its pid.
  pid_t spawn(bool to_log, const std::vector<std::string>& argv) {
    std::string log = dir_ + "/postgres.log";
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(gid_) != 0 || setuid(uid_) != 0)) _exit(126);
      if (chdir(dir_.empty() ? "/tmp" : dir_.c_str()) != 0) _exit(126);
      int null = open("/dev/null", O_WRONLY);
      if (null >= 0) dup2(null, 1);
      int err = to_log ? open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600) : -1;
      if (err >= 0) dup2(err, 2);
      execv(args[0], args.data());
      _exit(127);
    }
    return pid;
  }
  // Runs `argv` to its end (killed past `timeout_ms`); its exit code, -1 when killed.
  int run(const std::vector<std::string>& argv, int timeout_ms) {
    pid_t pid = spawn(false, argv);
    if (pid < 0) return -1;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) != pid) {
      if (std::chrono::steady_clock::now() >= deadline) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string dir_;
  std::string reason_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  pid_t pid_ = -1;
  bool ready_ = false;
  int databases_ = 0;
};

/// One PostgreSQL for the whole test program, started on first use and
/// stopped when the program ends.
inline PostgresServer& sharedPostgres() {
  static PostgresServer server;
  return server;
}

}  // namespace testing_support
