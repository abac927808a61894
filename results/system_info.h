#pragma once
// The machine summary the results show: renderer, graphics driver, CPU, CPU
// speed, memory, operating system, the multisample count in use and the
// number of graphics processors. Filled once on the render thread while the
// demo is built, right after the renderer has started; read-only afterwards
// (the results dialog reads it on the main thread after the render thread
// has ended).
//
// Every fact comes through a MachineCaps, so a test can hand in any machine;
// EngineMachineCaps asks the engine's hardware caps afresh on every query.

#include <cstdint>

namespace swirl {

/// The machine summary; every text zero-terminated in its 256-byte buffer.
struct SystemInfo {
  int32_t msaa_samples = 0;  ///< multisample count the renderer really uses
  int32_t num_gpus = 0;      ///< graphics processors of the vendor found (1 for other vendors)
  char renderer[256] = {};   ///< renderer model string
  char drivers[256] = {};    ///< graphics driver text; "***N.A.***" when nothing is known
  char cpu_name[256] = {};
  char cpu_speed[256] = {};  ///< "%d MHz"
  char memory[256] = {};     ///< "%d Mb": whole MiB, rounded down
  char os_name[256] = {};
  int32_t cpu_speed_mhz = 0; ///< the number behind cpu_speed
};

/// The process-wide record; written by fillSystemInfo on the render thread.
extern SystemInfo system_info;

/// Graphics processor makers as the caps report them.
enum GpuVendor : int32_t { kGpuOther = 0, kGpuNvidia = 1, kGpuAti = 2 };

/// What the machine reports about itself (the engine's hardware caps, or a test's fake).
class MachineCaps {
public:
  virtual ~MachineCaps() = default;
  /// 1 NVIDIA, 2 ATI/AMD, anything else neither.
  virtual int32_t gpuVendor() const = 0;
  virtual const char* hardwareModel() const = 0;
  virtual const char* driversStr() const = 0;
  virtual const char* driversDesc() const = 0;
  /// NVIDIA driver version, "" when none.
  virtual const char* nvidiaDriversVersion() const = 0;
  /// AMD driver version, "" when none.
  virtual const char* atiCatalystVersion() const = 0;
  virtual const char* cpuName() const = 0;
  virtual int32_t cpuSpeedMHz() const = 0;
  /// Bytes.
  virtual uint64_t physicalMemory() const = 0;
  virtual const char* osName() const = 0;
  /// Multisample count the renderer uses.
  virtual int32_t multisampleCount() const = 0;
  virtual int32_t nvidiaNumGpus() const = 0;
  virtual int32_t atiNumGpus() const = 0;
  /// Display devices of any vendor.
  virtual int32_t numDisplayDevices() const = 0;
  /// NVIDIA core temperature, whole degrees C; 0 when none.
  virtual long nvidiaCoreTemp() const = 0;
  /// The display device's own sensor (hwmon), degrees C; 0 when none.
  virtual float sensorTemperature() const = 0;
};

/// MachineCaps of the running renderer (render thread, after the renderer has started).
class EngineMachineCaps : public MachineCaps {
public:
  int32_t gpuVendor() const override;
  const char* hardwareModel() const override;
  const char* driversStr() const override;
  const char* driversDesc() const override;
  const char* nvidiaDriversVersion() const override;
  const char* atiCatalystVersion() const override;
  const char* cpuName() const override;
  int32_t cpuSpeedMHz() const override;
  uint64_t physicalMemory() const override;
  const char* osName() const override;
  int32_t multisampleCount() const override;
  int32_t nvidiaNumGpus() const override;
  int32_t atiNumGpus() const override;
  int32_t numDisplayDevices() const override;
  long nvidiaCoreTemp() const override;
  float sensorTemperature() const override;
};

/// Fills `info` from `caps` (zeroed first).
void fillSystemInfo(SystemInfo& info, const MachineCaps& caps);
/// Fills the process-wide system_info from the engine. Render thread, renderer started.
void fillSystemInfo();

}  // namespace swirl
