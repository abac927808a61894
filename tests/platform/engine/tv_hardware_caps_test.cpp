// Hardware caps from a machine described by a fixture file tree: vendor
// mapping, driver strings, GPU counts and temperature.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/tv_hardware_caps.h"

using namespace Tarvos_nsp;
namespace fs = std::filesystem;

namespace {

// Creates the parent folders first; ofstream then writes or truncates the file.
void put(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

// A machine with one display card of `vendor` bound to kernel driver `driver`.
fs::path makeMachine(const char* tag, const char* vendor, const char* driver, const char* version, int cards) {
  fs::path root = fs::temp_directory_path() / (std::string("swirl-caps-") + tag);
  fs::remove_all(root);
  put(root / "proc/cpuinfo", "processor\t: 0\nmodel name\t: Test CPU 3000\ncpu MHz\t\t: 2999.9\n");
  put(root / "proc/meminfo", "MemTotal:        2097152 kB\n");
  put(root / "etc/os-release", "PRETTY_NAME=\"Test Linux 1\"\n");
  for (int i = 0; i < cards; ++i) {
    fs::path dev = root / "sys/devices/pci0000:00" / ("0000:00:0" + std::to_string(i + 1) + ".0");
    put(dev / "class", "0x030000\n");
    put(dev / "vendor", std::string(vendor) + "\n");
    put(dev / "device", "0x1c82\n");
    put(dev / "hwmon/hwmon0/temp1_input", "65000\n");
    // create_directories does nothing when the driver folder exists, so several cards can share
    // it.
    fs::create_directories(root / "sys/bus/pci/drivers" / driver);
    fs::create_directory_symlink(root / "sys/bus/pci/drivers" / driver, dev / "driver");
    fs::create_directories(root / "sys/class/drm" / ("card" + std::to_string(i)));
    fs::create_directory_symlink(dev, root / "sys/class/drm" / ("card" + std::to_string(i)) / "device");
  }
  put(root / "sys/module" / driver / "version", std::string(version) + "\n");
  return root;
}

}  // namespace

TEST(tvHardwareCaps, VendorsDriversAndCountsFromTheMachine) {
  // gpu_vendor is the code expected from the caps for each vendor id: 1 for 0x10de, 2 for 0x1002,
  // 3 for 0x8086. The per-vendor GPU counts and version strings must be filled only for the vendor
  // that matches.
  struct Case {
    const char* tag;
    const char* vendor;
    const char* driver;
    int cards;
    int gpu_vendor;
    int nvidia_gpus, ati_gpus;
    bool nvidia_version, ati_version;
  } cases[] = {
      {"nv", "0x10de", "nvidia", 2, 1, 2, 0, true, false},
      {"ati", "0x1002", "amdgpu", 1, 2, 0, 1, false, true},
      {"intel", "0x8086", "i915", 1, 3, 0, 0, false, false},
  };
  for (const Case& c : cases) {
    fs::path root = makeMachine(c.tag, c.vendor, c.driver, "9.8.7", c.cards);
    tvHardwareCaps caps;
    // Reads the fixture tree in place of the real root.
    caps.refreshSystem(root.c_str());
    EXPECT_EQ(caps.getGPUVendor(), c.gpu_vendor) << c.tag;
    EXPECT_EQ(caps.getDisplayDeviceID(), 0x1c82u);
    EXPECT_EQ(caps.NVIDIA_ControlPanelData_GetNumGPUs(), c.nvidia_gpus) << c.tag;
    EXPECT_EQ(caps.ATI_GetNumGPUs(), c.ati_gpus) << c.tag;
    EXPECT_EQ(caps.getNumGPUs(), c.cards);
    EXPECT_STREQ(caps.NVIDIA_ControlPanelData_GetDriversVersionStr(), c.nvidia_version ? "9.8.7" : "");
    EXPECT_STREQ(caps.GPU_Get_ATI_CatalystVersionString(), c.ati_version ? "9.8.7" : "");
    // The description joins the driver name and its module version with a space, such as "amdgpu
    // 9.8.7".
    EXPECT_EQ(std::string(caps.getDriversDesc()), std::string(c.driver) + " 9.8.7");
    // The sensor's 65000 thousandths read as 65 degrees.
    EXPECT_EQ(caps.NVIDIA_ControlPanelData_GetCoreTemp(), 65);
    EXPECT_STREQ(caps.CPU_GetName(), "Test CPU 3000");
    // 2097152 kB is 2 GiB, 2147483648 bytes.
    EXPECT_EQ(caps.CPU_GetPhysicalMemory(), 2147483648ull);
    EXPECT_NE(std::string(caps.OS_GetName()).find("Test Linux 1"), std::string::npos);
    fs::remove_all(root);
  }
}

// A tree with only meminfo: every display value must stay zero or empty.
TEST(tvHardwareCaps, NoDisplayDeviceMeansZerosNotGuesses) {
  fs::path root = fs::temp_directory_path() / "swirl-caps-none";
  fs::remove_all(root);
  put(root / "proc/meminfo", "MemTotal: 1048575 kB\n");
  tvHardwareCaps caps;
  caps.refreshSystem(root.c_str());
  EXPECT_EQ(caps.getDisplayDeviceVendorID(), 0u);
  EXPECT_EQ(caps.getDisplayDeviceID(), 0u);
  EXPECT_EQ(caps.getGPUVendor(), 0);
  EXPECT_EQ(caps.getNumGPUs(), 0);
  EXPECT_STREQ(caps.getDriversDesc(), "");
  EXPECT_EQ(caps.getCoreTemperature(), 0.0f);
  // 1048575 kB is 1073740800 bytes; shifted right by 20 this is 1023, one kB short of 1 GiB.
  EXPECT_EQ(caps.CPU_GetPhysicalMemory() >> 20, 1023u);
  fs::remove_all(root);
}
