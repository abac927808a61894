/*
 * Exercises the trace log manager and the tracked heap together, reading the log file back as text
 * to check what each call wrote. A fixture gives every test its own temporary folder through
 * SWIRLBENCH_LOG_DIR and restarts the singleton log at level 4 with a file prefix. The log tests
 * cover file naming, one file per run, the level threshold and cutting long text. createLogFile is
 * called directly from several threads to check that free suffixes are handed out once each. The
 * heap tests count live blocks and check that refusals, unknown frees and leak reports land in the
 * same file.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "engine/tv_kma.h"
#include "engine/tv_trace_mgr.h"

using namespace Tarvos_nsp;

namespace {

// A path that cannot be opened reads as an empty string, so the find checks then fail instead of
// crashing.
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Opens a fresh log in a temporary folder for the duration of a test.
class LogFixture : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id and the test name together keep parallel test processes and consecutive tests
    // from sharing a folder.
    dir_ = std::filesystem::temp_directory_path() / ("swirl_log_" + std::to_string(::getpid()) + "_" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    ::setenv("SWIRLBENCH_LOG_DIR", dir_.c_str(), 1);
    // The log is a process-wide singleton that may still be open from an earlier test, so it is
    // shut down before being restarted; the variable is set before startup so the new file lands
    // in dir_.
    tvTraceMgr* log = tvTraceMgr::getInstance();
    log->shutdown();
    // Lines pass when their level is at or below this setting, so level 4 lets every logTrace call
    // in these tests through.
    log->setTraceLevel(4);
    log->setLogFileName("PhysX-SwirlBench-");
    ASSERT_EQ(log->startup(), 0);
  }
  void TearDown() override {
    // Shutting down first closes the file before its folder is removed.
    tvTraceMgr::getInstance()->shutdown();
    std::filesystem::remove_all(dir_);
  }
  // Reads whatever file is current, which after a restart is the new one.
  std::string logText() { return readFile(tvTraceMgr::getInstance()->getLogFilePath()); }
  std::filesystem::path dir_;
};

}  // namespace

TEST_F(LogFixture, FileIsNamedFromThePrefixAndKeepsTextVerbatim) {
  tvTraceMgr* log = tvTraceMgr::getInstance();
  std::string path = log->getLogFilePath();
  EXPECT_EQ(std::filesystem::path(path).parent_path(), dir_);
  EXPECT_EQ(std::filesystem::path(path).filename().string().rfind("PhysX-SwirlBench-", 0), 0u);
  // Text given through %s is written unchanged, so the %d inside it must not be expanded a second
  // time.
  log->logTrace(4, "%s", "100%d done");
  log->logTrace(1, "error %d", 7);
  std::string text = logText();
  EXPECT_NE(text.find("100%d done"), std::string::npos);
  EXPECT_NE(text.find("[ERROR] error 7"), std::string::npos);
}

// The restart follows at once, within the same second, yet it must open a different file, and each
// file must hold only its own run's line.
TEST_F(LogFixture, ARunStartedInTheSameSecondWritesAFileOfItsOwn) {
  tvTraceMgr* log = tvTraceMgr::getInstance();
  const std::string first = log->getLogFilePath();
  log->logTrace(4, "first run");
  log->shutdown();
  ASSERT_EQ(log->startup(), 0);
  const std::string second = log->getLogFilePath();
  log->logTrace(4, "second run");
  EXPECT_NE(second, first);
  EXPECT_NE(readFile(first).find("first run"), std::string::npos);
  EXPECT_EQ(readFile(first).find("second run"), std::string::npos);
  EXPECT_EQ(readFile(second).find("first run"), std::string::npos);
}

TEST_F(LogFixture, TakenNamesGetTheNextSuffixAndConcurrentCallersNeverShareOne) {
  const std::string folder = dir_.string();
  { std::ofstream(folder + "/run.log") << "kept\n"; }
  constexpr int kCallers = 8;
  std::vector<std::string> paths(kCallers);
  std::vector<std::thread> callers;
  for (int i = 0; i < kCallers; ++i)
    callers.emplace_back([&, i] {
      std::string error;
      if (std::FILE* f = createLogFile(folder, "run", paths[i], error)) {
        std::fprintf(f, "caller %d\n", i);
        std::fclose(f);
      }
    });
  for (auto& t : callers) t.join();
  EXPECT_EQ(readFile(folder + "/run.log"), "kept\n");
  std::set<std::string> names;
  for (int i = 0; i < kCallers; ++i) {
    names.insert(std::filesystem::path(paths[i]).filename().string());
    // Each file holds only its own caller's line, which shows no two callers opened the same name.
    EXPECT_EQ(readFile(paths[i]), "caller " + std::to_string(i) + "\n");
  }
  std::set<std::string> expected;
  // Suffixes start at 2 because run.log is taken, so eight callers expect run-2.log through
  // run-9.log.
  for (int n = 2; n <= kCallers + 1; ++n) expected.insert("run-" + std::to_string(n) + ".log");
  EXPECT_EQ(names, expected);

  std::string path, error;
  // A folder that does not exist yields nullptr and an error naming the path that was tried.
  EXPECT_EQ(createLogFile(folder + "/missing", "run", path, error), nullptr);
  EXPECT_NE(error.find("/missing/run.log"), std::string::npos) << error;
}

TEST_F(LogFixture, LevelIsAThreshold) {
  tvTraceMgr* log = tvTraceMgr::getInstance();
  // With the threshold at 2, the level 4 line is dropped and the level 2 and 1 lines are kept.
  log->setTraceLevel(2);
  log->logTrace(4, "info line");
  log->logTrace(2, "shader line");
  log->logTrace(1, "error line");
  std::string text = logText();
  EXPECT_EQ(text.find("info line"), std::string::npos);
  EXPECT_NE(text.find("shader line"), std::string::npos);
  EXPECT_NE(text.find("error line"), std::string::npos);
}

TEST_F(LogFixture, OverlongTextIsCutAt4095Characters) {
  std::string big(10000, 'x');
  tvTraceMgr::getInstance()->logTrace(4, "%s", big.c_str());
  std::string text = logText();
  // A 10000-character argument leaves a run of exactly 4095 characters, never 4096.
  size_t run = text.find(std::string(4095, 'x'));
  ASSERT_NE(run, std::string::npos);
  EXPECT_EQ(text.find(std::string(4096, 'x')), std::string::npos);
}

TEST_F(LogFixture, HeapTracksBlocksAndReportsLeaksByOwner) {
  size_t before = tvKma::liveBlocks();
  void* a = tvKma::heap_alloc(100, "cDemo", 42);
  void* b = tvKma::heap_alloc(48, "cDemo_PhysX", 7);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // Blocks are 16-byte aligned, and the last of the 100 requested bytes reads zero.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
  EXPECT_EQ(static_cast<unsigned char*>(a)[99], 0);
  EXPECT_EQ(tvKma::liveBlocks(), before + 2);
  // Names the owner of the next heap_free; the second heap test finds such a name in the log as
  // t:3.
  tvKma::_set_next_free("cDemo", 50);
  tvKma::heap_free(a);
  // b is still live, so the count is one above the start, and the report names only b's owner and
  // line (cDemo_PhysX:7), not the freed a.
  EXPECT_EQ(tvKma::reportLeaks(), before + 1);
  std::string text = logText();
  EXPECT_NE(text.find("allocated by cDemo_PhysX:7"), std::string::npos);
  EXPECT_EQ(text.find("allocated by cDemo:42"), std::string::npos);
  // Freeing b after the report keeps later live-block counts unchanged.
  tvKma::heap_free(b);
}

TEST_F(LogFixture, HeapRefusesZeroAndTheOverflowSentinelAndUnknownFrees) {
  EXPECT_EQ(tvKma::heap_alloc(0, "t", 1), nullptr);
  // 0xFFFFFFFF is 4294967295, the number the refusal line below must show.
  EXPECT_EQ(tvKma::heap_alloc(0xFFFFFFFFu, "t", 2), nullptr);
  int local = 0;
  size_t before = tvKma::liveBlocks();
  tvKma::_set_next_free("t", 3);
  tvKma::heap_free(&local);  // not ours: logged, not freed
  tvKma::heap_free(nullptr);
  // Neither the foreign pointer nor nullptr changes the live count.
  EXPECT_EQ(tvKma::liveBlocks(), before);
  std::string text = logText();
  EXPECT_NE(text.find("refused 4294967295 bytes for t:2"), std::string::npos);
  EXPECT_NE(text.find("unknown block"), std::string::npos);
  EXPECT_NE(text.find("t:3"), std::string::npos);
}
