// The sensor readers on fake sysfs trees: which chip or zone gives the CPU
// package temperature, per-CPU clocks with gaps, throttle counters, and
// missing, empty or garbage files reported as missing rather than zero.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "stability/sensors.h"

namespace {

namespace fs = std::filesystem;

// A sysfs tree of its own in a temporary folder, removed with the fixture.
class FakeSys : public ::testing::Test {
protected:
  // The folder name carries the process id and the test's name, so parallel test processes and the
  // tests of one run never share a tree.
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("swirl_fake_sys_" + std::to_string(getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears whatever an earlier run that died before TearDown left under the same name.
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  // Writes `text` exactly as given, with no newline added, so a test can write an empty file or
  // one without a trailing newline.
  void file(const std::string& path, const std::string& text) {
    fs::create_directories((root_ / path).parent_path());
    std::ofstream(root_ / path) << text;
  }
  // A hwmon chip: its name and (label, millidegrees) inputs; an empty label writes no label file.
  void chip(int n, const std::string& name, const std::vector<std::pair<std::string, std::string>>& inputs) {
    // Inputs are numbered from 1 in the order given, e.g. the second pair becomes temp2_label and
    // temp2_input.
    const std::string dir = "class/hwmon/hwmon" + std::to_string(n) + "/";
    file(dir + "name", name + "\n");
    for (size_t i = 0; i < inputs.size(); ++i) {
      const std::string stem = dir + "temp" + std::to_string(i + 1);
      if (!inputs[i].first.empty()) file(stem + "_label", inputs[i].first + "\n");
      file(stem + "_input", inputs[i].second);
    }
  }
  std::string root() const { return root_.string(); }
  fs::path root_;
};

TEST_F(FakeSys, NothingThereIsMissingNotZero) {
  EXPECT_FALSE(swirl::readCpuPackageTemperature(root()).has_value());
  EXPECT_TRUE(swirl::readCpuClocksMhz(root()).empty());
  EXPECT_FALSE(swirl::readThrottleCount(root()).has_value());
  EXPECT_FALSE(swirl::readCpuPackageTemperature("/no/such/sys").has_value());
}

// The acpitz chip reads 90000 and the cores read 71000 and 73000, yet 64000 millidegrees, 64.0,
// from the package input is what must come back.
TEST_F(FakeSys, CoretempGivesItsPackageInputOverHotterCores) {
  chip(0, "acpitz", {{"", "90000\n"}});
  chip(1, "coretemp", {{"Core 0", "71000\n"}, {"Package id 0", "64000\n"}, {"Core 1", "73000\n"}});
  EXPECT_DOUBLE_EQ(swirl::readCpuPackageTemperature(root()).value_or(-1), 64.0);
}

// For k10temp, Tctl's 61500 gives 61.5 over Tccd1's 70.0; for zenpower, Tdie's 70.0 is taken over
// Tctl's 80.0.
TEST_F(FakeSys, AmdChipsPreferTheirControlOrDieInput) {
  chip(0, "k10temp", {{"Tccd1", "70000"}, {"Tctl", "61500"}});
  EXPECT_DOUBLE_EQ(swirl::readCpuPackageTemperature(root()).value_or(-1), 61.5);
  // Removing the chip tree in between leaves hwmon2 as the only chip, so the first chip cannot
  // answer.
  fs::remove_all(root_ / "class");
  chip(2, "zenpower", {{"Tctl", "80000"}, {"Tdie", "70000"}});
  EXPECT_DOUBLE_EQ(swirl::readCpuPackageTemperature(root()).value_or(-1), 70.0);
}

TEST_F(FakeSys, GarbageInputsAreSkippedAndAChipWithNoneFallsBackToTheThermalZones) {
  // Labelled package input unreadable: the chip's other good input stands in.
  chip(0, "coretemp", {{"Package id 0", "hot\n"}, {"Core 0", "55000\n"}, {"Core 1", ""}, {"Core 2", "-273000"}});
  EXPECT_DOUBLE_EQ(swirl::readCpuPackageTemperature(root()).value_or(-1), 55.0);

  fs::remove_all(root_ / "class");
  // "12x" has trailing garbage, so this chip has no usable input at all.
  chip(0, "coretemp", {{"Package id 0", "12x"}});
  file("class/thermal/thermal_zone0/type", "acpitz\n");
  file("class/thermal/thermal_zone0/temp", "40000\n");
  file("class/thermal/thermal_zone1/type", "x86_pkg_temp\n");
  file("class/thermal/thermal_zone1/temp", "47000\n");
  file("class/thermal/thermal_zone2/type", "x86_pkg_temp\n");
  file("class/thermal/thermal_zone2/temp", "0\n");
  // A cooling device sits beside the zones with a type but no temp file.
  file("class/thermal/cooling_device0/type", "Processor\n");
  // x86_pkg_temp zone1's 47000 is expected over acpitz's 40000.
  EXPECT_DOUBLE_EQ(swirl::readCpuPackageTemperature(root()).value_or(-1), 47.0);

  fs::remove_all(root_ / "class/thermal/thermal_zone1");
  // With zone1 gone, the other x86_pkg_temp zone reads 0, and the expected 40.0 shows that 0 is
  // not taken.
  EXPECT_DOUBLE_EQ(swirl::readCpuPackageTemperature(root()).value_or(-1), 40.0) << "acpitz is the last resort";
}

TEST_F(FakeSys, ClocksPerCpuWithGapsAndGarbageMissing) {
  file("devices/system/cpu/cpu0/cpufreq/scaling_cur_freq", "2400000\n");
  file("devices/system/cpu/cpu1/cpufreq/scaling_cur_freq", "fast\n");
  file("devices/system/cpu/cpu3/cpufreq/scaling_cur_freq", "800123");
  // The entries named cpufreq and cpuidle are not cpuN folders, and the expected size of 4 shows
  // they are not counted.
  file("devices/system/cpu/cpufreq/boost", "1\n");
  file("devices/system/cpu/cpuidle/current_driver", "none\n");
  file("devices/system/cpu/cpu2/online", "1\n");
  // The vector runs to the highest cpu index; cpu2 has no cpufreq file and cpu1 holds garbage, so
  // both are empty, while kHz becomes MHz, as in 800123 giving 800.123.
  const std::vector<std::optional<double>> clocks = swirl::readCpuClocksMhz(root());
  ASSERT_EQ(clocks.size(), 4u);
  EXPECT_DOUBLE_EQ(clocks[0].value_or(-1), 2400.0);
  EXPECT_FALSE(clocks[1].has_value());
  EXPECT_FALSE(clocks[2].has_value());
  EXPECT_DOUBLE_EQ(clocks[3].value_or(-1), 800.123);
}

TEST_F(FakeSys, ThrottleCountsSumOverCpusAndGarbageIsSkipped) {
  file("devices/system/cpu/cpu0/thermal_throttle/core_throttle_count", "3\n");
  file("devices/system/cpu/cpu0/thermal_throttle/package_throttle_count", "10\n");
  file("devices/system/cpu/cpu1/thermal_throttle/core_throttle_count", "x\n");
  file("devices/system/cpu/cpu1/thermal_throttle/package_throttle_count", "10\n");
  // 3 + 10 + 10 = 23, with cpu1's "x" skipped.
  EXPECT_EQ(swirl::readThrottleCount(root()).value_or(0), 23u);
  // A written 0 counts as a real zero, giving 0 + 10 + 10 = 20.
  file("devices/system/cpu/cpu0/thermal_throttle/core_throttle_count", "0\n");
  EXPECT_EQ(swirl::readThrottleCount(root()).value_or(99), 20u);
}

}  // namespace
