// The registry stand-in read from a real temporary file.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "os/registry.h"

namespace {

// Points SWIRLBENCH_REGISTRY at registry.txt in a folder named from gtest's random seed and the
// test name, so runs and tests do not share a file. TearDown puts back the earlier value, or
// unsets the variable if there was none.
class RegistryFile : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("swirl_registry_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    path_ = (dir_ / "registry.txt").string();
    // had_old_ separates an unset variable from one set to an empty string, so TearDown can
    // restore it exactly.
    const char* old = std::getenv("SWIRLBENCH_REGISTRY");
    had_old_ = old != nullptr;
    if (old) old_ = old;
    setenv("SWIRLBENCH_REGISTRY", path_.c_str(), 1);
  }
  void TearDown() override {
    if (had_old_)
      setenv("SWIRLBENCH_REGISTRY", old_.c_str(), 1);
    else
      unsetenv("SWIRLBENCH_REGISTRY");
    std::filesystem::remove_all(dir_);
  }
  // Binary mode keeps CR LF line ends exactly as written, so the parser itself must handle them.
  void write(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
  // Reads a 32-bit value the way the program does: 0 when anything is missing.
  uint32_t readDword(const char* key, const char* value) {
    uint32_t result = 0;
    if (os::RegistryKey* k = os::registryOpenKey(key)) {
      // size goes in as the buffer's byte count. A missing key or value, or a failed query, leaves
      // result at 0.
      uint32_t v = 0, size = sizeof v;
      if (os::registryQueryValue(k, value, &v, &size)) result = v;
      os::registryCloseKey(k);
    }
    return result;
  }

  std::filesystem::path dir_;
  std::string path_, old_;
  bool had_old_ = false;
};

TEST_F(RegistryFile, ReadsDwordsFromTheNamedKey) {
  write(
      "; exported\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\AGEIA Technologies]\n"
      "\"PhysX Version\"=dword:00013a0e\n"
      "\"Other\"=dword:1\n"
      "\n"
      "[SOFTWARE\\Elsewhere]\r\n"
      "\"PhysX Version\"=dword:00000005\r\n");
  struct Case {
    const char* key;
    const char* value;
    uint32_t expected;
  };
  // The digits after dword: are read as hexadecimal: 00013a0e is 0x13a0e = 80398. Key and value
  // names are compared without regard to case.
  const Case cases[] = {
      {"SOFTWARE\\AGEIA Technologies", "PhysX Version", 80398},
      {"software\\ageia technologies", "physx version", 80398},  // names ignore case
      {"SOFTWARE\\AGEIA Technologies", "Other", 1},
      {"SOFTWARE\\Elsewhere", "PhysX Version", 5},              // CR LF line ends
      {"SOFTWARE\\AGEIA Technologies", "Missing", 0},
      {"SOFTWARE\\Nobody", "PhysX Version", 0},
      {"SOFTWARE", "PhysX Version", 0},                           // a parent is not the key
  };
  for (const Case& c : cases) EXPECT_EQ(readDword(c.key, c.value), c.expected) << c.key << " / " << c.value;
}

TEST_F(RegistryFile, AbsentFileMeansNoKey) {
  EXPECT_EQ(os::registryOpenKey("SOFTWARE\\AGEIA Technologies"), nullptr);
  EXPECT_EQ(os::registryFilePath(), path_);
}

TEST_F(RegistryFile, MalformedLinesAreSkippedAndLaterValuesWin) {
  // Only well-formed lines count. The unclosed section and the line without an equals sign are
  // skipped, nine hex digits and "zz" are rejected, and the unterminated name is skipped. That
  // leaves 0x10 and then 0x20, and the later value, 0x20, wins.
  write(
      "[SOFTWARE\\AGEIA Technologies\n"  // unclosed section: ignored
      "garbage without equals\n"
      "[SOFTWARE\\AGEIA Technologies]\n"
      "\"PhysX Version\"=dword:123456789\n"  // nine digits
      "\"PhysX Version\"=dword:zz\n"
      "\"Unterminated=dword:1\n"
      "\"PhysX Version\"=dword:00000010\n"
      "\"PhysX Version\"=dword:00000020\n"
      "[\n"
      "]\n"
      "=\n");
  EXPECT_EQ(readDword("SOFTWARE\\AGEIA Technologies", "PhysX Version"), 0x20u);
}

TEST_F(RegistryFile, ValueTypeIsNotCheckedButTheBufferSizeIs) {
  // The section carries an HKLM prefix yet opens as SOFTWARE\AGEIA Technologies, so the prefix is
  // ignored when matching.
  write(
      "[HKLM\\SOFTWARE\\AGEIA Technologies]\n"
      "\"Short\"=\"abc\"\n"
      "\"Long\"=\"a \\\"quoted\\\" text\"\n"
      "\"Word\"=dword:01020304\n");
  os::RegistryKey* key = os::registryOpenKey("SOFTWARE\\AGEIA Technologies");
  ASSERT_NE(key, nullptr);
  char four[4];
  // size is in and out: it goes in as the buffer size and comes back as the bytes the value needs.
  uint32_t size = sizeof four;
  ASSERT_TRUE(os::registryQueryValue(key, "Short", four, &size));  // "abc" and its zero fit in 4 bytes
  EXPECT_EQ(size, 4u);
  EXPECT_STREQ(four, "abc");

  char small[4] = {'x', 'x', 'x', 'x'};
  size = sizeof small;
  EXPECT_FALSE(os::registryQueryValue(key, "Long", small, &size));
  // When the buffer is too small, size reports what is needed: the unescaped text is 15 characters
  // plus its terminating zero, 16 in all, since each \" counts as a single character.
  EXPECT_EQ(size, std::strlen("a \"quoted\" text") + 1);
  EXPECT_EQ(small[0], 'x') << "a failed query leaves the buffer alone";

  uint8_t bytes[4];
  size = 2;
  // A dword needs 4 bytes, so a 2-byte size is refused even though the buffer is larger.
  EXPECT_FALSE(os::registryQueryValue(key, "Word", bytes, &size));
  size = 4;
  ASSERT_TRUE(os::registryQueryValue(key, "Word", bytes, &size));
  // The value is stored little-endian: 0x01020304 lands as 04 03 02 01.
  EXPECT_EQ(bytes[0], 0x04);
  EXPECT_EQ(bytes[3], 0x01);
  os::registryCloseKey(key);
  // Closing a null key is accepted.
  os::registryCloseKey(nullptr);
}

}  // namespace
