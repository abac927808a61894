#pragma once
// What the machine says about itself, read from /proc, /sys and os-release.
// Every reader takes the file-system root so tests can hand it a fixture tree.

#include <cstdint>
#include <string>
#include <vector>

namespace Tarvos_nsp::detail {

/// One DRM card whose device is a PCI display controller.
struct DisplayDevice {
  uint32_t pci_vendor = 0, pci_device = 0;
  std::string kernel_driver;          ///< e.g. "nvidia"; empty when no driver is bound
  std::string kernel_driver_version;  ///< /sys/module/<driver>/version when present
};

struct SystemProbe {
  std::string cpu_name;              ///< "model name" of /proc/cpuinfo
  int cpu_mhz = 0;                   ///< cpufreq maximum, else cpuinfo "cpu MHz", else 0
  uint64_t physical_memory = 0;      ///< bytes, MemTotal
  std::string os_name;               ///< PRETTY_NAME of os-release and the kernel release
  uint32_t pci_vendor = 0;           ///< PCI ids of the first DRM card with a PCI device; 0 when none
  uint32_t pci_device = 0;
  std::string kernel_driver;         ///< that card's kernel driver, e.g. "amdgpu"; empty when none
  std::string kernel_driver_version; ///< /sys/module/<driver>/version when present
  int num_gpus = 0;                  ///< DRM cards with a PCI display device
  std::vector<DisplayDevice> display_devices;  ///< all of them, in card order (the first gives the fields above)
};

/// Reads the facts below `root` ("/" on a real machine).
SystemProbe probeSystem(const std::string& root = "/");

/// GPU core temperature in degrees Celsius: NVML when its library loads and
/// reports, else the display device's hwmon; 0 when nothing reports.
float readGpuTemperature(const std::string& root = "/");

}  // namespace Tarvos_nsp::detail
