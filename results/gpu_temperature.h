#pragma once
// The graphics processor's core temperature in degrees Celsius, by vendor:
// NVIDIA through the engine's caps; AMD through the ROCm SMI library when it
// can be loaded at run time (device index found by asking the library, the
// temperature in thousandths of a degree), else through the card's own
// sensor as the caps read it; any other vendor has no reading (0).
//
// The library is looked for once, at initGpuTemperature, and stays loaded
// until the process ends. Render thread.

#include <cstdint>

namespace swirl {

class MachineCaps;

/// The ROCm SMI calls used here, as the library exports them; all return 0 on success.
struct RocmSmi {
  int (*init)(uint64_t flags) = nullptr;                                  ///< "rsmi_init"
  int (*device_id)(uint32_t index, uint16_t* id) = nullptr;               ///< "rsmi_dev_id_get"
  int (*temperature)(uint32_t index, uint32_t sensor, uint32_t metric, int64_t* value) =
      nullptr;                                                            ///< "rsmi_dev_temp_metric_get"
};

/// State of the AMD path: the library's calls and the device index found at initialisation.
struct AmdTemperaturePath {
  bool loaded = false;         ///< the library was loaded
  RocmSmi smi;                 ///< its exports (temperature may be null)
  int32_t device_index = 0;    ///< index the library answered for; one past the devices when none did
};

/// Loads "librocm_smi64.so" (then "librocm_smi64.so.1" and ".so.5") and finds the device index; once per process.
void initGpuTemperature();
/// As initGpuTemperature with the calls given (tests): starts the library and asks it
/// for each of `display_devices` indices in turn until one answers.
AmdTemperaturePath initAmdTemperaturePath(const RocmSmi& smi, int32_t display_devices);

/// Current reading in degrees Celsius; 0 when unavailable. Uses the process-wide AMD path.
float readGpuTemperature();
/// Reading from `caps` and `amd` (tests).
float readGpuTemperature(const MachineCaps& caps, const AmdTemperaturePath& amd);

/// F = C x 1.8 + 32 in single precision.
float celsiusToFahrenheit(float celsius);

}  // namespace swirl
