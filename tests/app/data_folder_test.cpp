#include "app/data_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// A working folder and an installed tree (prefix/bin, prefix/share/swirlbench/data) to fill per case.
class DataFolder : public ::testing::Test {
protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("swirl_data_folder_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(cwd);
    fs::create_directories(prefix / "bin");
  }
  void TearDown() override { fs::remove_all(root); }
  static void touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
  }
  fs::path root = fs::temp_directory_path() / ("swirl_data_folder_" + std::to_string(::getpid()));
  fs::path cwd = root / "home";
  fs::path prefix = root / "opt" / "swirl";
  fs::path exe = prefix / "bin" / "swirlbench";
};

}  // namespace

TEST_F(DataFolder, WorkingDirectoryComesFirstThenTheInstalledCopy) {
  const std::string installed = (prefix / "share" / "swirlbench").string() + "/";
  touch(prefix / "share" / "swirlbench" / "data" / "effect.vp");
  EXPECT_EQ(swirl::findDataRoot(cwd, exe), installed);

  // A user's own data/ without any of the program's files does not hide the installed copy.
  touch(cwd / "data" / "notes.txt");
  EXPECT_EQ(swirl::findDataRoot(cwd, exe), installed);

  touch(cwd / "data" / "missf.jpg");
  EXPECT_EQ(swirl::findDataRoot(cwd, exe), "./");
}

TEST_F(DataFolder, InstalledCopyIsFoundThroughDotDotFromAnyPrefix) {
  // The path as /proc/self/exe gives it has no "..", the data path is normalised.
  touch(prefix / "share" / "swirlbench" / "data" / "banner.png");
  EXPECT_EQ(swirl::findDataRoot(cwd, prefix / "bin" / "." / "swirlbench"),
            (prefix / "share" / "swirlbench").string() + "/");
}

TEST_F(DataFolder, NeitherPlaceHoldingTheFilesNamesBothInTheMessage) {
  touch(cwd / "data" / "notes.txt");
  EXPECT_EQ(swirl::findDataRoot(cwd, exe), "");
  EXPECT_EQ(swirl::findDataRoot(cwd, ""), "");
  const std::string text = swirl::noDataMessage(cwd, exe);
  EXPECT_NE(text.find((cwd / "data").string()), std::string::npos) << text;
  EXPECT_NE(text.find((prefix / "share" / "swirlbench" / "data").string()), std::string::npos) << text;
}
