/*
 * Tests where the log is written. stateLogFolder derives a per-user folder from XDG_STATE_HOME or
 * HOME. startLogWithFallback starts the trace manager's log in SWIRLBENCH_LOG_DIR, falls back to
 * the state folder with a note on stderr, and returns false when neither can be written. The trace
 * manager is a process-wide singleton, so the fixture shuts it down before and after each test.
 * Environment variables are process-wide too, so EnvVar puts each one back when its scope ends.
 */
#include "report/log_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "engine/tv_trace_mgr.h"

namespace fs = std::filesystem;

namespace {

// Sets or clears an environment variable for one test and puts it back after.
class EnvVar {
public:
  EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
    // The old value is copied into old_ because the pointer getenv returns need not stay valid
    // after setenv or unsetenv.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  }
  // Several EnvVars in one scope are destroyed in reverse order, so each one restores the value it
  // found.
  ~EnvVar() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

private:
  // Only the pointer is kept, so the name must outlive the object; every use passes a string
  // literal.
  const char* name_;
  std::optional<std::string> old_;
};

struct StateCase {
  const char* name;
  std::optional<std::string> xdg_state_home, home;
  std::string folder;
};

// Only absolute paths count. An empty or relative XDG_STATE_HOME falls back to HOME/.local/state,
// and without an absolute HOME the folder is empty.
TEST(StateLogFolder, FollowsTheXdgRulesAndIgnoresRelativePaths) {
  const StateCase cases[] = {
      {"XDG_STATE_HOME set", "/var/tmp/st", "/home/u", "/var/tmp/st/swirlbench"},
      {"XDG_STATE_HOME empty", "", "/home/u", "/home/u/.local/state/swirlbench"},
      {"XDG_STATE_HOME relative", "state", "/home/u", "/home/u/.local/state/swirlbench"},
      {"XDG_STATE_HOME unset", std::nullopt, "/home/u", "/home/u/.local/state/swirlbench"},
      {"neither", std::nullopt, std::nullopt, ""},
      {"HOME relative", std::nullopt, "u", ""},
  };
  for (const StateCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Both variables are restored at the end of each iteration, so one case never leaks into the
    // next.
    EnvVar state("XDG_STATE_HOME", c.xdg_state_home), home("HOME", c.home);
    EXPECT_EQ(swirl::stateLogFolder(), c.folder);
  }
}

class LogFallback : public ::testing::Test {
protected:
  void SetUp() override {
    fs::remove_all(root);
    fs::create_directories(root);
    // a_file is a regular file, so folders below it can't be created; the tests use it to make a
    // path unwritable.
    std::ofstream(root / "a_file") << "x";
    auto* log = Tarvos_nsp::tvTraceMgr::getInstance();
    log->shutdown();
    log->setLogFileName("PhysX-SwirlBench-");
  }
  void TearDown() override {
    Tarvos_nsp::tvTraceMgr::getInstance()->shutdown();
    fs::remove_all(root);
  }
  // The process id in the name keeps test processes running at the same time apart.
  fs::path root = fs::temp_directory_path() / ("swirl_log_folder_" + std::to_string(::getpid()));
};

}  // namespace

TEST_F(LogFallback, UsualFolderIsKeptWhenItCanBeWritten) {
  EnvVar dir("SWIRLBENCH_LOG_DIR", root.string()), state("XDG_STATE_HOME", (root / "state").string());
  testing::internal::CaptureStderr();
  EXPECT_TRUE(swirl::startLogWithFallback());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(fs::path(Tarvos_nsp::tvTraceMgr::getInstance()->getLogFilePath()).parent_path(), root);
  // The fallback folder is not even created when the usual folder works.
  EXPECT_FALSE(fs::exists(root / "state"));
}

TEST_F(LogFallback, UnwritableFolderSendsTheLogToThePrivateStateFolderAndSaysWhere) {
  // A folder below a regular file can't be written even by root.
  const fs::path blocked = root / "a_file" / "logs";
  EnvVar dir("SWIRLBENCH_LOG_DIR", blocked.string()), state("XDG_STATE_HOME", (root / "state").string());
  testing::internal::CaptureStderr();
  ASSERT_TRUE(swirl::startLogWithFallback());
  const std::string err = testing::internal::GetCapturedStderr();
  auto* log = Tarvos_nsp::tvTraceMgr::getInstance();
  const fs::path path = log->getLogFilePath();
  EXPECT_EQ(path.parent_path(), root / "state" / "swirlbench");
  // The fallback folder is owner-only (0700).
  EXPECT_EQ(fs::status(path.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_NE(err.find(blocked.string()), std::string::npos) << err;
  EXPECT_NE(err.find(path.string()), std::string::npos) << err;

  log->logTrace(Tarvos_nsp::TV_TRACE_INFO, "kept line");
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("kept line"), std::string::npos);

  // The next start still tries the usual folder first.
  log->shutdown();
  // The fallback isn't remembered: after shutdown, a writable SWIRLBENCH_LOG_DIR is used again.
  EnvVar good("SWIRLBENCH_LOG_DIR", root.string());
  testing::internal::CaptureStderr();
  EXPECT_TRUE(swirl::startLogWithFallback());
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(fs::path(log->getLogFilePath()).parent_path(), root);
}

// With both folders blocked, the call returns false and says "there is no log", yet error lines
// still reach stderr.
TEST_F(LogFallback, NoWritableFolderAtAllIsSaidAndErrorsStillReachStderr) {
  EnvVar dir("SWIRLBENCH_LOG_DIR", (root / "a_file" / "logs").string()),
      state("XDG_STATE_HOME", (root / "a_file" / "state").string());
  testing::internal::CaptureStderr();
  EXPECT_FALSE(swirl::startLogWithFallback());
  Tarvos_nsp::tvTraceMgr::getInstance()->logTrace(Tarvos_nsp::TV_TRACE_ERROR, "an error line");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("there is no log"), std::string::npos) << err;
  EXPECT_NE(err.find("an error line"), std::string::npos) << err;
}
