/*
 * Turns a MachineCaps into the fixed-size text summary of SystemInfo, and implements
 * EngineMachineCaps by forwarding each query to the engine's current renderer and its hardware
 * caps. fillSystemInfo resets the record, then formats each field with snprintf, so long strings
 * are cut to fit their 256-byte buffers and stay zero-terminated. The driver text and the GPU
 * count both depend on the vendor code, which is read once per fill. The overload without
 * arguments fills the process-wide record from a fresh EngineMachineCaps.
 */
#include "results/system_info.h"

#include <cstdio>
#include <cstring>

#include "engine/tv_hardware_caps.h"
#include "engine/tv_renderer.h"

namespace swirl {

SystemInfo system_info;

namespace {

constexpr const char kUnknown[] = "***N.A.***";

// Each query fetches the renderer and its caps again, as they may be restarted between runs.
const Tarvos_nsp::tvHardwareCaps& caps() { return *Tarvos_nsp::tvRenderer::getInstance()->getHardwareCaps(); }

// Null and "" are treated alike, so a caps query that returns either one counts as no answer.
bool empty(const char* s) { return s == nullptr || *s == '\0'; }
// Lets a null string go to a "%s" format as an empty text.
const char* orEmpty(const char* s) { return s ? s : ""; }

}  // namespace

int32_t EngineMachineCaps::gpuVendor() const { return caps().getGPUVendor(); }
const char* EngineMachineCaps::hardwareModel() const { return caps().getHardwareModelStr(); }
const char* EngineMachineCaps::driversStr() const { return caps().getDriversStr(); }
const char* EngineMachineCaps::driversDesc() const { return caps().getDriversDesc(); }
const char* EngineMachineCaps::nvidiaDriversVersion() const {
  return caps().NVIDIA_ControlPanelData_GetDriversVersionStr();
}
const char* EngineMachineCaps::atiCatalystVersion() const { return caps().GPU_Get_ATI_CatalystVersionString(); }
const char* EngineMachineCaps::cpuName() const { return caps().CPU_GetName(); }
int32_t EngineMachineCaps::cpuSpeedMHz() const { return caps().CPU_GetSpeedMHz(); }
uint64_t EngineMachineCaps::physicalMemory() const { return caps().CPU_GetPhysicalMemory(); }
const char* EngineMachineCaps::osName() const { return caps().OS_GetName(); }
int32_t EngineMachineCaps::multisampleCount() const {
  return Tarvos_nsp::tvRenderer::getInstance()->getMultisampleCount();
}
int32_t EngineMachineCaps::nvidiaNumGpus() const { return caps().NVIDIA_ControlPanelData_GetNumGPUs(); }
int32_t EngineMachineCaps::atiNumGpus() const { return caps().ATI_GetNumGPUs(); }
int32_t EngineMachineCaps::numDisplayDevices() const { return caps().getNumGPUs(); }
long EngineMachineCaps::nvidiaCoreTemp() const { return caps().NVIDIA_ControlPanelData_GetCoreTemp(); }
float EngineMachineCaps::sensorTemperature() const { return caps().getCoreTemperature(); }

void fillSystemInfo(SystemInfo& info, const MachineCaps& c) {
  // Starts from the defaults so no text or number from an earlier fill survives.
  info = SystemInfo{};
  std::snprintf(info.renderer, sizeof info.renderer, "%s", kUnknown);
  std::snprintf(info.renderer, sizeof info.renderer, "%s", orEmpty(c.hardwareModel()));

  std::snprintf(info.drivers, sizeof info.drivers, "%s", kUnknown);
  // Read once, because the driver text and the GPU count below both branch on this one value.
  const int32_t vendor = c.gpuVendor();
  bool done = false;
  // A vendor-specific version wins; when it is null or empty, done stays false and the generic
  // driver strings are tried. Example: vendor 1 with an empty NVIDIA version falls through to
  // driversStr.
  if (vendor == kGpuNvidia && !empty(c.nvidiaDriversVersion())) {
    std::snprintf(info.drivers, sizeof info.drivers, "Forceware %s", c.nvidiaDriversVersion());
    done = true;
  } else if (vendor == kGpuAti && !empty(c.atiCatalystVersion())) {
    std::snprintf(info.drivers, sizeof info.drivers, "%s - Catalyst %s", orEmpty(c.driversStr()),
                  c.atiCatalystVersion());
    done = true;
  }
  // When there is no driversStr at all, drivers keeps the placeholder written above.
  if (!done && !empty(c.driversStr())) {
    if (!empty(c.driversDesc()))
      std::snprintf(info.drivers, sizeof info.drivers, "%s - %s", c.driversStr(), c.driversDesc());
    else
      std::snprintf(info.drivers, sizeof info.drivers, "%s", c.driversStr());
  }

  std::snprintf(info.cpu_name, sizeof info.cpu_name, "%s", orEmpty(c.cpuName()));
  info.cpu_speed_mhz = c.cpuSpeedMHz();
  std::snprintf(info.cpu_speed, sizeof info.cpu_speed, "%d MHz", info.cpu_speed_mhz);
  // Shifting the byte count right by 20 gives whole MiB, rounded down: 8589934592 bytes become
  // "8192 Mb".
  std::snprintf(info.memory, sizeof info.memory, "%d Mb", static_cast<int>(c.physicalMemory() >> 20));
  std::snprintf(info.os_name, sizeof info.os_name, "%s", orEmpty(c.osName()));
  info.msaa_samples = c.multisampleCount();
  info.num_gpus = 0;
  // Vendors other than the two known ones get a count of one processor, not numDisplayDevices.
  if (vendor == kGpuNvidia)
    info.num_gpus = c.nvidiaNumGpus();
  else if (vendor == kGpuAti)
    info.num_gpus = c.atiNumGpus();
  else
    info.num_gpus = 1;
}

// The temporary EngineMachineCaps lives until the call returns, which is as long as fillSystemInfo
// needs it.
void fillSystemInfo() { fillSystemInfo(system_info, EngineMachineCaps()); }

}  // namespace swirl
