#pragma once
// What the machine is: the GL renderer's strings, the display device's PCI
// ids, the driver, CPU, memory, OS and GPU temperature. Filled when the
// renderer starts (GL strings need a context); the other facts come from
// /proc and /sys and are read on every call that needs them fresh.

#include <cstdint>
#include <mutex>
#include <string>

namespace Tarvos_nsp {

/// Hardware capabilities; reached through tvRenderer::getHardwareCaps.
class tvHardwareCaps {
public:
  /// Reads the GL strings of the current context and the machine facts (render thread).
  void refresh();
  /// Reads the machine facts under `root` instead of "/" (tests), keeping the GL strings.
  void refreshSystem(const char* root);

  /// GL_RENDERER, e.g. "llvmpipe (LLVM 15.0.6, 256 bits)".
  const char* getHardwareModelStr() const { return renderer_.c_str(); }
  /// GL_VENDOR.
  const char* getVendorStr() const { return vendor_.c_str(); }
  /// GL_VERSION.
  const char* getOpenGLVersionStr() const { return version_.c_str(); }
  /// Major GL version number (0 before refresh).
  int getOpenGLMajorVersion() const { return gl_major_; }
  int getOpenGLMinorVersion() const { return gl_minor_; }
  /// True when the context offers the GL extension `name`.
  bool hasExtension(const char* name) const;

  /// PCI vendor id of the display device (0 when there is none, e.g. software rendering).
  uint32_t getDisplayDeviceVendorID() const { return pci_vendor_; }
  /// PCI device id of the display device (0 when none).
  uint32_t getDisplayDeviceID() const { return pci_device_; }
  /// TV_GPU_VENDOR: 1 NVIDIA (0x10DE), 2 ATI/AMD (0x1002), 3 Intel (0x8086), else 0.
  int getGPUVendor() const;

  /// Graphics driver text: "OpenGL " + GL_VERSION.
  const char* getDriversStr() const { return drivers_.c_str(); }
  /// Kernel driver and its version, e.g. "amdgpu 6.1"; "" when there is no display device.
  const char* getDriversDesc() const { return drivers_desc_.c_str(); }

  /// CPU model name.
  const char* CPU_GetName() const { return cpu_name_.c_str(); }
  /// CPU clock in MHz (0 when unknown).
  int CPU_GetSpeedMHz() const { return cpu_mhz_; }
  /// Physical memory in bytes.
  uint64_t CPU_GetPhysicalMemory() const { return memory_; }
  /// OS name and kernel release.
  const char* OS_GetName() const { return os_name_.c_str(); }

  /// NVIDIA driver version ("" on other vendors or when unknown).
  const char* NVIDIA_ControlPanelData_GetDriversVersionStr() const { return nvidia_version_.c_str(); }
  /// Number of NVIDIA GPUs (display devices of vendor 0x10DE).
  int NVIDIA_ControlPanelData_GetNumGPUs() const;
  /// GPU core temperature in whole degrees Celsius, 0 when nothing reports (read now).
  long NVIDIA_ControlPanelData_GetCoreTemp() const;
  /// AMD driver version ("" on other vendors or when unknown).
  const char* GPU_Get_ATI_CatalystVersionString() const { return ati_version_.c_str(); }
  /// Number of ATI/AMD GPUs.
  int ATI_GetNumGPUs() const;
  /// Display devices of any vendor.
  int getNumGPUs() const { return num_gpus_; }
  /// GPU core temperature in degrees Celsius, 0 when nothing reports (read now).
  float getCoreTemperature() const;

private:
  std::string renderer_, vendor_, version_, extensions_;
  int gl_major_ = 0, gl_minor_ = 0;
  uint32_t pci_vendor_ = 0, pci_device_ = 0;
  std::string drivers_, drivers_desc_;
  std::string cpu_name_, os_name_;
  int cpu_mhz_ = 0;
  uint64_t memory_ = 0;
  std::string nvidia_version_, ati_version_;
  int num_gpus_ = 0, nvidia_gpus_ = 0, ati_gpus_ = 0;
  std::string root_ = "/";
};

}  // namespace Tarvos_nsp
