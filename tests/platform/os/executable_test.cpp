#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "os/executable.h"

TEST(Executable, PathIsTheRunningTestProgramsOwnFile) {
  const std::filesystem::path exe = os::executablePath();
  ASSERT_TRUE(exe.is_absolute()) << exe;
  EXPECT_EQ(exe.filename(), "os_tests");
  // Whatever folder the test was started from, the path names the same file.
  EXPECT_TRUE(std::filesystem::equivalent(exe, "/proc/self/exe"));
}
