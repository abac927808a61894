/*
 * Tests probeSystem and readGpuTemperature against a fake Linux file tree in a temporary folder,
 * passing its root where the real probe reads from "/". ProbeTree's SetUp writes cpuinfo, meminfo,
 * os-release, the kernel release and three DRM cards of which only card1 should count as a GPU.
 * Each test edits that tree with write, link and remove before probing, and TearDown deletes it.
 * The last test probes the real machine with the default root and checks only plausible ranges.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/engine/src/system_probe.h"

using namespace Tarvos_nsp::detail;
namespace fs = std::filesystem;

namespace {

// A fake file-system root: a platform display controller (card0, not PCI),
// an NVIDIA board (card1) and a non-display PCI accelerator (card2), with
// connector and render-node entries to be skipped.
class ProbeTree : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id and test name keep concurrent runs and separate tests on separate trees;
    // remove_all clears what a crashed earlier run left behind.
    root_ = fs::temp_directory_path() /
            ("swirl_probe_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    // Two processors with different "cpu MHz" lines; the model name of the first is the one
    // expected.
    write("proc/cpuinfo",
          "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Intel(R) Core(TM) i7-920 CPU @ 2.67GHz\n"
          "cpu MHz\t\t: 1596.132\n\nprocessor\t: 1\nmodel name\t: Intel(R) Core(TM) i7-920 CPU @ 2.67GHz\n"
          "cpu MHz\t\t: 2667.000\n");
    // The value is in kHz: 2668000 kHz gives the 2668 MHz that ReadsEveryFact expects, taking
    // precedence over cpuinfo's 1596.132.
    write("sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq", "2668000\n");
    // 2097152 kB times 1024 gives the 2147483648 bytes expected for physical_memory.
    write("proc/meminfo", "MemTotal:        2097152 kB\nMemFree:          100000 kB\n");
    // PRETTY_NAME is expected to be used over NAME and joined with the kernel release as "...,
    // kernel 6.1.0-18-amd64".
    write("etc/os-release", "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n");
    write("proc/sys/kernel/osrelease", "6.1.0-18-amd64\n");
    // card0: a platform display controller: display class but its device is no PCI device.
    write("sys/class/drm/card0/device/class", "0x030000\n");
    write("sys/class/drm/card0/device/vendor", "0x1234\n");
    write("sys/class/drm/card0/device/device", "0x0001\n");
    // A relative link whose text names the platform bus; its target is never created.
    link("sys/class/drm/card0/device/subsystem", "../../../bus/platform");
    // card1: the NVIDIA board.
    write("sys/class/drm/card1/device/class", "0x030000\n");
    write("sys/class/drm/card1/device/vendor", "0x10de\n");
    write("sys/class/drm/card1/device/device", "0x0600\n");
    // The last component of the driver link gives kernel_driver "nvidia", whose version comes from
    // sys/module/nvidia/version.
    link("sys/class/drm/card1/device/driver", "../../../bus/pci/drivers/nvidia");
    write("sys/module/nvidia/version", "535.154.05\n");
    // A connector and a render node sit beside the cards in sys/class/drm; neither is a cardN
    // entry with a device, so num_gpus stays 1.
    write("sys/class/drm/card1-DP-1/status", "connected\n");
    write("sys/class/drm/renderD128/dev", "226:128\n");
    // card2: a non-display PCI function that has a DRM node (an accelerator).
    write("sys/class/drm/card2/device/class", "0x120000\n");
    write("sys/class/drm/card2/device/vendor", "0x1002\n");
    write("sys/class/drm/card2/device/device", "0x0002\n");
  }
  void TearDown() override { fs::remove_all(root_); }

  // ofstream truncates, so a test can overwrite a file written in SetUp.
  void write(const std::string& rel, const std::string& text) {
    const fs::path p = root_ / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
  }
  void link(const std::string& rel, const std::string& target) {
    fs::create_directories((root_ / rel).parent_path());
    fs::create_directory_symlink(target, root_ / rel);
  }
  void remove(const std::string& rel) { fs::remove_all(root_ / rel); }

  fs::path root_;
};

}  // namespace

// The PCI ids and driver come from card1, the only counted display device.
TEST_F(ProbeTree, ReadsEveryFact) {
  const SystemProbe p = probeSystem(root_.string());
  EXPECT_EQ(p.cpu_name, "Intel(R) Core(TM) i7-920 CPU @ 2.67GHz");
  EXPECT_EQ(p.cpu_mhz, 2668);
  EXPECT_EQ(p.physical_memory, 2147483648ull);
  EXPECT_EQ(p.os_name, "Debian GNU/Linux 12 (bookworm), kernel 6.1.0-18-amd64");
  EXPECT_EQ(p.pci_vendor, 0x10DEu);
  EXPECT_EQ(p.pci_device, 0x0600u);
  EXPECT_EQ(p.kernel_driver, "nvidia");
  EXPECT_EQ(p.kernel_driver_version, "535.154.05");
  EXPECT_EQ(p.num_gpus, 1);
}

// With cpufreq removed the speed falls back to cpuinfo: 1596.132 rounds to 1596, the first
// processor's value rather than the second's 2667. os-release has only NAME, in single quotes that
// are stripped. Removing sys/module leaves the driver name from the link but no version.
TEST_F(ProbeTree, FallsBackWhereFilesAreMissing) {
  remove("sys/devices/system/cpu/cpu0/cpufreq");
  remove("sys/module");
  write("etc/os-release", "NAME='Plain OS'\n");
  // A second NVIDIA board, named card10 so that numeric order (1 before 10) matters.
  write("sys/class/drm/card10/device/class", "0x030200\n");
  write("sys/class/drm/card10/device/vendor", "0x10de\n");
  write("sys/class/drm/card10/device/device", "0x0700\n");
  const SystemProbe p = probeSystem(root_.string());
  EXPECT_EQ(p.cpu_mhz, 1596);  // the first "cpu MHz", rounded
  EXPECT_EQ(p.os_name, "Plain OS, kernel 6.1.0-18-amd64");
  EXPECT_EQ(p.kernel_driver, "nvidia");
  EXPECT_EQ(p.kernel_driver_version, "");
  EXPECT_EQ(p.pci_device, 0x0600u);
  EXPECT_EQ(p.num_gpus, 2);
  ASSERT_EQ(p.display_devices.size(), 2u);
  EXPECT_EQ(p.display_devices[1].pci_vendor, 0x10DEu);
  EXPECT_EQ(p.display_devices[1].pci_device, 0x0700u);
  EXPECT_EQ(p.display_devices[1].kernel_driver, "");
}

// Each file is present but unparsable: cpuinfo has no usable field, MemTotal and max_freq are not
// numbers and card1's class is text, so every value falls back to zero or empty and no card
// counts.
TEST_F(ProbeTree, EmptyOrGarbledTreeGivesZeros) {
  write("proc/cpuinfo", "garbage without colons\n\n:::\n");
  write("proc/meminfo", "MemTotal: lots\n");
  write("sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq", "fast\n");
  write("sys/class/drm/card1/device/class", "display\n");
  const SystemProbe p = probeSystem(root_.string());
  EXPECT_EQ(p.cpu_name, "");
  EXPECT_EQ(p.cpu_mhz, 0);
  EXPECT_EQ(p.physical_memory, 0u);
  EXPECT_EQ(p.num_gpus, 0);
  EXPECT_EQ(p.pci_vendor, 0u);
  EXPECT_EQ(p.kernel_driver, "");

  // A root with nothing in it still yields "Linux" as the OS name.
  const SystemProbe none = probeSystem((root_ / "nothing here").string());
  EXPECT_EQ(none.cpu_name, "");
  EXPECT_EQ(none.physical_memory, 0u);
  EXPECT_EQ(none.os_name, "Linux");
  EXPECT_EQ(none.num_gpus, 0);
  EXPECT_EQ(readGpuTemperature((root_ / "nothing here").string()), 0.0f);
}

// Sensors report thousandths of a degree: 65500 reads as 65.5. Only the counted display device's
// hwmon is used, so card0's 30000 is ignored, and temp1 is taken before temp2 even though temp2
// was written first.
TEST_F(ProbeTree, GpuTemperatureFromTheDisplayDeviceHwmon) {
  EXPECT_EQ(readGpuTemperature(root_.string()), 0.0f);  // no sensor
  // The platform card's sensor doesn't count; the board's temp1 does, before temp2.
  write("sys/class/drm/card0/device/hwmon/hwmon0/temp1_input", "30000\n");
  write("sys/class/drm/card1/device/hwmon/hwmon3/temp2_input", "71000\n");
  write("sys/class/drm/card1/device/hwmon/hwmon3/temp1_input", "65500\n");
  write("sys/class/drm/card1/device/hwmon/hwmon3/temp1_label", "edge\n");
  EXPECT_FLOAT_EQ(readGpuTemperature(root_.string()), 65.5f);
  // An unparsable temp1 makes the reader move on to temp2, 71000 or 71.0 degrees.
  write("sys/class/drm/card1/device/hwmon/hwmon3/temp1_input", "garbage\n");
  EXPECT_FLOAT_EQ(readGpuTemperature(root_.string()), 71.0f);
}

TEST(SystemProbe, RealMachine) {
  const SystemProbe p = probeSystem();
  EXPECT_FALSE(p.os_name.empty());
  // Any real machine has more than 64 MiB; the bound only guards against a zero or unit mistake.
  EXPECT_GT(p.physical_memory, 64ull << 20);
  // No sensor reads 0; a real one reads degrees, not thousandths of them.
  const float temperature = readGpuTemperature();
  EXPECT_TRUE(temperature == 0.0f || (temperature > 5.0f && temperature < 150.0f)) << temperature;
}
