/*
 * Finds the AMD temperature path once per process and reads the current core temperature according
 * to the caps' vendor. initGpuTemperature opens the ROCm SMI library under the first of three
 * names that loads, binds its three calls, and hands them to initAmdTemperaturePath, which starts
 * the library and picks a device index. The result lives in amd_path, which the no-argument
 * readGpuTemperature passes on together with the engine's caps. A reading taken before
 * initGpuTemperature sees an unloaded path, so an AMD card goes to the caps' sensor.
 */
#include "results/gpu_temperature.h"

#include <mutex>

#include "os/shared_library.h"
#include "results/system_info.h"

namespace swirl {

namespace {

// rsmi_temperature_type_t and rsmi_temperature_metric_t: the edge sensor's current value.
constexpr uint32_t kSensorEdge = 0;
constexpr uint32_t kMetricCurrent = 0;

// Written only inside the call_once below; before that it is the default, unloaded path.
AmdTemperaturePath amd_path;
std::once_flag amd_once;

template <typename F>
F symbol(void* library, const char* name) {
  return reinterpret_cast<F>(os::librarySymbol(library, name));
}

}  // namespace

AmdTemperaturePath initAmdTemperaturePath(const RocmSmi& smi, int32_t display_devices) {
  AmdTemperaturePath path;
  path.smi = smi;
  // Without rsmi_dev_id_get no device index can be found, so the path stays unloaded.
  if (smi.device_id == nullptr) return path;
  path.loaded = true;
  // A missing rsmi_init is not an error: the library is taken as already started.
  if (smi.init != nullptr && smi.init(0) != 0) {
    // A library that does not start answers nothing; the reading falls back to the sensor.
    path.loaded = false;
    return path;
  }
  // With 2 display devices where only index 1 answers 0, the index ends at 1; when neither answers
  // it ends at 2.
  int32_t index = 0;
  for (; index < display_devices; ++index) {
    uint16_t id = 0;
    if (smi.device_id(static_cast<uint32_t>(index), &id) == 0) break;
  }
  path.device_index = index;
  return path;
}

void initGpuTemperature() {
  std::call_once(amd_once, [] {
    void* library = nullptr;
    for (const char* name : {"librocm_smi64.so", "librocm_smi64.so.1", "librocm_smi64.so.5"}) {
      library = os::openLibrary(name);
      if (library != nullptr) break;
    }
    if (library == nullptr) return;
    RocmSmi smi;
    smi.init = symbol<decltype(smi.init)>(library, "rsmi_init");
    smi.device_id = symbol<decltype(smi.device_id)>(library, "rsmi_dev_id_get");
    smi.temperature = symbol<decltype(smi.temperature)>(library, "rsmi_dev_temp_metric_get");
    amd_path = initAmdTemperaturePath(smi, EngineMachineCaps().numDisplayDevices());
  });
}

float readGpuTemperature(const MachineCaps& caps, const AmdTemperaturePath& amd) {
  const int32_t vendor = caps.gpuVendor();
  if (vendor == kGpuNvidia) return static_cast<float>(caps.nvidiaCoreTemp());
  if (vendor != kGpuAti) return 0.0f;
  if (!amd.loaded) return caps.sensorTemperature();
  if (amd.smi.temperature == nullptr) return 0.0f;
  int64_t thousandths = 0;
  if (amd.smi.temperature(static_cast<uint32_t>(amd.device_index), kSensorEdge, kMetricCurrent, &thousandths) != 0)
    return 0.0f;
  // A negative value is no reading, not four million degrees.
  if (thousandths <= 0 || thousandths > 0xFFFFFFFFll) return 0.0f;
  // Thousandths become degrees in double before narrowing: 45250 gives 45.25.
  return static_cast<float>(static_cast<double>(static_cast<uint32_t>(thousandths)) / 1000.0);
}

float readGpuTemperature() { return readGpuTemperature(EngineMachineCaps(), amd_path); }

float celsiusToFahrenheit(float celsius) {
  // The factor is 1.8f widened to double, so it is the float nearest 1.8 rather than 1.8 exactly;
  // 100 gives about 212.
  return static_cast<float>(static_cast<double>(celsius) * static_cast<double>(1.8f) + 32.0);
}

}  // namespace swirl
