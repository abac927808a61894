/*
 * Exercises FrameLog, which writes a CSV header and then one row per frame, against real temporary
 * files that are read back whole. The tests fix the row format, the buffering that reaches the
 * file once a second of run time has passed, and how failures in open and write surface through
 * open's result, its error string, close and error().
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "run/frame_log.h"

namespace {

// Reads through a separate stream, so it sees only what the log has already flushed to the file.
std::string readAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The process id in the name keeps concurrent test processes from sharing a file.
std::string tempPath(const char* name) {
  return (std::filesystem::temp_directory_path() / (std::string(name) + std::to_string(getpid()) + ".csv")).string();
}

}  // namespace

TEST(FrameLog, RowsCarryMillisecondsWithThreeDecimalsAndLeaveUnknownsEmpty) {
  std::string path = tempPath("frame_log_rows");
  swirl::FrameLog log;
  std::string error;
  ASSERT_TRUE(log.open(path, error)) << error;
  // The second and third arguments are microseconds, printed as milliseconds with three decimals:
  // 16'667 becomes 16.667 and 9'000'000'123 becomes 9000000.123. Physics time is printed with
  // three decimals and the temperature with one (61.25 becomes 61.2). Negative or non-finite
  // readings, and 1e30 or 3e30, leave their columns empty.
  log.write(0, 0, 400, 0.0f, 0, 0.0f);
  log.write(1, 400, 16'667, 2.5f, 1234, 61.25f);
  log.write(2, 17'067, 3'000'000, -1.0f, -1, -3.0f);
  log.write(3, 9'000'000'123ull, 1, 0.0004f, 5, 0.0f);  // 2.5 hours in: no overflow
  log.write(4, 1, 1, std::nanf(""), 1, 1e30f);           // nonsense from a sensor stays out of the row
  log.write(5, 1, 1, 3e30f, 1, std::nanf(""));
  EXPECT_TRUE(log.close());
  EXPECT_EQ(readAll(path),
            "frame,time_ms,frame_time_ms,physics_ms,particles,gpu_temp_c\n"
            "0,0.000,0.400,0.000,0,\n"
            "1,0.400,16.667,2.500,1234,61.2\n"
            "2,17.067,3000.000,,,\n"
            "3,9000000.123,0.001,0.000,5,\n"
            "4,0.001,0.001,,1,\n"
            "5,0.001,0.001,,1,\n");
  std::remove(path.c_str());
}

TEST(FrameLog, RowsReachTheFileAtLeastOnceASecondOfRunTime) {
  std::string path = tempPath("frame_log_flush");
  swirl::FrameLog log;
  std::string error;
  ASSERT_TRUE(log.open(path, error)) << error;
  // The time column reaches 500 ms and then 900 ms, still under a second, so nothing has reached
  // the file yet. The row at 1'000'000 µs crosses a second and flushes the header and all three
  // rows.
  log.write(0, 0, 500'000, 1, 1, 0);
  log.write(1, 500'000, 400'000, 1, 1, 0);
  EXPECT_EQ(readAll(path), "");  // still buffered
  log.write(2, 1'000'000, 1, 1, 1, 0);
  std::string seen = readAll(path);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), '\n'), 4) << seen;  // header and three rows, before close
  EXPECT_TRUE(log.close());
  std::remove(path.c_str());
}

TEST(FrameLog, FailuresAreReportedNotHidden) {
  swirl::FrameLog log;
  std::string error;
  EXPECT_FALSE(log.open("/nonexistent-dir/x.csv", error));
  EXPECT_NE(error.find("/nonexistent-dir/x.csv"), std::string::npos) << error;
  EXPECT_FALSE(log.isOpen());
  log.write(0, 0, 1, 0, 0, 0);  // harmless when not open

  // A full disk: the rows are lost, and close says so instead of succeeding.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // /dev/full opens but fails writes, so the failure only appears as buffers flush. Close must
  // then return false, with the path in error().
  ASSERT_TRUE(log.open("/dev/full", error)) << error;
  for (int i = 0; i < 10000; ++i) log.write(static_cast<uint64_t>(i), 0, 1, 0, 0, 0);
  EXPECT_FALSE(log.close());
  EXPECT_NE(log.error().find("/dev/full"), std::string::npos) << log.error();
}
