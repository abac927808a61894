#pragma once
// Runs the built program as a user does, in a child process with its own
// environment and working folder, and collects its exit code and output.
// Header-only; for test programs that are given SWIRLBENCH_EXE.

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

/// How a run ended and what it printed.
struct Outcome {
  int code = -1;
  std::string out, err;
  std::string log;  ///< the run's log files, in name order
};

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream f(p);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

/// Runs the program with `args` and `env` (arguments of env(1)) in `cwd`;
/// `started`, when given, gets the program's pid while it runs. A run that
/// hangs is killed after two minutes rather than holding up the suite.
inline Outcome runSwirl(const std::string& args, const std::string& env = "SWIRLBENCH_HEADLESS=1",
                        const std::filesystem::path& cwd = SWIRL_SOURCE_DIR,
                        const std::function<void(pid_t)>& started = {}) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("swirl_program_" + std::to_string(getpid()) + "_" +
                                              std::to_string(std::hash<std::thread::id>()(std::this_thread::get_id())));
  fs::create_directories(dir);
  std::string cmd = "cd '" + cwd.string() + "' && exec env " + env + " SWIRLBENCH_LOG_DIR='" + dir.string() + "' " +
                    SWIRLBENCH_EXE " " + args + " >'" + (dir / "out").string() + "' 2>'" + (dir / "err").string() + "'";
  pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (started) started(pid);
  int status = 0;
  for (int waited = 0; waitpid(pid, &status, WNOHANG) == 0; waited += 50) {
    if (waited == 120000) kill(pid, SIGKILL);
    usleep(50000);
  }
  Outcome r;
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = slurp(dir / "out");
  r.err = slurp(dir / "err");
  std::vector<fs::path> logs;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".log") logs.push_back(e.path());
  std::sort(logs.begin(), logs.end());
  for (const fs::path& log : logs) r.log += slurp(log);
  fs::remove_all(dir);
  return r;
}

}  // namespace testing_support
