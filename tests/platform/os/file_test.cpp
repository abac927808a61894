/*
 * Tests os::replaceFile, which writes text to a path and reports failures through an error string.
 * A fixture gives each test process its own temporary folder holding run.json with old text. Small
 * helpers read a file whole, write one, and list a folder's names, so tests can check that no
 * temporary file is left behind. The cases cover the file mode under a umask, a symlink placed at
 * the temporary name, and failures caused by bad paths or a file size limit.
 */
#include "os/file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream f(p);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

void put(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }

std::set<std::string> names(const fs::path& dir) {
  std::set<std::string> n;
  for (const auto& e : fs::directory_iterator(dir)) n.insert(e.path().filename().string());
  return n;
}

// A folder of its own per test, holding an old result.
class ReplaceFile : public ::testing::Test {
protected:
  // The folder is named after the process id, so test processes running side by side do not share
  // it; SetUp removes any leftover before creating it.
  fs::path dir = fs::temp_directory_path() / ("swirl_replace_" + std::to_string(getpid()));
  fs::path file = dir / "run.json";
  std::string error;
  void SetUp() override {
    fs::remove_all(dir);
    fs::create_directories(dir);
    put(file, "old result");
  }
  void TearDown() override { fs::remove_all(dir); }
};

TEST_F(ReplaceFile, NewTextTakesTheNameWithTheUsualModeAndNothingElseIsLeft) {
  // A umask of 027 clears group write and every bit for others, so the expected 0640 is 0666 after
  // masking. The old mask is restored before any assertion, so a failure cannot leak the mask into
  // later tests.
  const mode_t old_mask = umask(027);
  const bool ok = os::replaceFile(file.string(), "new result", error);
  umask(old_mask);
  ASSERT_TRUE(ok) << error;
  EXPECT_EQ(slurp(file), "new result");
  EXPECT_EQ(fs::status(file).permissions(), fs::perms(0640));
  EXPECT_EQ(names(dir), std::set<std::string>{"run.json"});
}

TEST_F(ReplaceFile, ALinkAtTheOldTemporaryNameIsNotWrittenThrough) {
  put(dir / "victim", "someone else's");
  // The link points at a file holding other text; replaceFile must not follow it and write through
  // to that file.
  fs::create_symlink(dir / "victim", dir / "run.json.tmp");
  ASSERT_TRUE(os::replaceFile(file.string(), "new result", error)) << error;
  EXPECT_EQ(slurp(dir / "victim"), "someone else's");
  EXPECT_EQ(slurp(file), "new result");
}

// Faults that hold for root too (it may write into a read-only folder).
TEST_F(ReplaceFile, AFailedWriteLeavesTheOldFileWholeAndNoTemporary) {
  fs::create_directories(dir / "taken.json");
  put(dir / "plain", "x");
  const struct {
    const char* name;
    fs::path path;
  } cases[] = {
      {"the name is a folder", dir / "taken.json"},
      {"the folder is a file", dir / "plain" / "run.json"},
      {"no such folder", dir / "missing" / "run.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(os::replaceFile(c.path.string(), "new result", error));
    EXPECT_NE(error.find("cannot "), std::string::npos) << error;
    // After each failing case the folder must still hold exactly the three names it started with,
    // proving no temporary file is left over.
    EXPECT_EQ(names(dir), (std::set<std::string>{"run.json", "taken.json", "plain"}));
    EXPECT_TRUE(fs::is_empty(dir / "taken.json"));
  }

  // The disk refuses the text half-way (a file size limit binds root as well).
  rlimit old_limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // The default action for SIGXFSZ ends the process. Ignoring it turns an oversized write into an
  // ordinary write error.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old_limit;
  // A limit of 4 bytes is shorter than the new text, so the write stops part way.
  small.rlim_cur = 4;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool ok = os::replaceFile(file.string(), "a new result longer than four bytes", error);
  // The limit and the signal handler are restored before the expectations, so a failed check
  // cannot leave them in force for later tests.
  setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(ok);
  EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
  EXPECT_EQ(slurp(file), "old result");
  EXPECT_EQ(names(dir), (std::set<std::string>{"run.json", "taken.json", "plain"}));
}

}  // namespace
