// The machine summary and the GPU temperature over a fake machine: the
// driver-text fallbacks, the GPU count and the temperature source by vendor,
// memory in whole MiB, and the Celsius to Fahrenheit conversion.

#include <gtest/gtest.h>

#include <string>

#include "results/gpu_temperature.h"
#include "results/system_info.h"

namespace {

using swirl::AmdTemperaturePath;
using swirl::RocmSmi;
using swirl::SystemInfo;

// Every query answers from a field or a constant, so each case overwrites only the fields it
// varies before the fill. The CPU, OS and multisample answers are constants that every case checks
// unchanged.
struct FakeCaps : swirl::MachineCaps {
  int32_t vendor = 0;
  const char *model = "Model X", *drivers = "OpenGL 4.5", *desc = "amdgpu 6.1", *nvidia = "", *catalyst = "";
  // 2147483648 bytes is exactly 2048 MiB, the "2048 Mb" the AMD and NVIDIA cases expect.
  uint64_t memory = 2147483648ull;
  long nvidia_temp = 0;
  float sensor = 0;
  int32_t gpuVendor() const override { return vendor; }
  const char* hardwareModel() const override { return model; }
  const char* driversStr() const override { return drivers; }
  const char* driversDesc() const override { return desc; }
  const char* nvidiaDriversVersion() const override { return nvidia; }
  const char* atiCatalystVersion() const override { return catalyst; }
  const char* cpuName() const override { return "CPU Y"; }
  int32_t cpuSpeedMHz() const override { return 2400; }
  uint64_t physicalMemory() const override { return memory; }
  const char* osName() const override { return "Debian 12"; }
  int32_t multisampleCount() const override { return 4; }
  // The NVIDIA count 2 and the ATI count 3 differ, so the expected GPU count shows which vendor's
  // count was taken; vendors 0 and 3 expect 1.
  int32_t nvidiaNumGpus() const override { return 2; }
  int32_t atiNumGpus() const override { return 3; }
  int32_t numDisplayDevices() const override { return 2; }
  long nvidiaCoreTemp() const override { return nvidia_temp; }
  float sensorTemperature() const override { return sensor; }
};

// The fake library: device ids answer from index `first_answer` on; the temperature is `millidegrees`.
int first_answer = 0;
int64_t millidegrees = 0;
// Starts at 99, an index no test expects, so a later check of 1 proves that the temperature call
// wrote it.
uint32_t asked_index = 99;
int fakeInit(uint64_t) { return 0; }
// Succeeds (0) for every index at or past first_answer and fails (2) below it, so first_answer
// decides which device the AMD path search settles on.
int fakeDeviceId(uint32_t index, uint16_t* id) {
  *id = 0x73bf;
  return int(index) >= first_answer ? 0 : 2;
}
// Records the index it was asked for and hands back millidegrees. It reports failure (3) only for
// a reading of -1, which is how the "amd, failed call" case makes the library call fail.
int fakeTemperature(uint32_t index, uint32_t, uint32_t, int64_t* value) {
  asked_index = index;
  *value = millidegrees;
  return millidegrees == -1 ? 3 : 0;
}

}  // namespace

// Each case pins one vendor branch of the temperature. NVIDIA (1) returns nvidia_temp. AMD (2)
// with the library loaded returns the reading in millidegrees over 1000: 65500 gives 65.5, and a
// failed call gives 0 rather than the sensor. AMD without the library returns the sensor. Vendors
// 0 and 3 give 0 even when nvidia_temp and sensor are set.
TEST(SystemInfo, TextsFallbacksGpuCountAndTemperatureByVendor) {
  struct Case {
    const char* what;
    int32_t vendor;
    const char *drivers, *desc, *nvidia, *catalyst;
    uint64_t memory;
    bool library;      // the AMD library is loaded
    int64_t smi_reading;
    long nvidia_temp;
    float sensor;
    const char* want_drivers;
    const char* want_memory;
    int32_t want_gpus;
    float want_celsius;
  };
  // Expected driver texts: NVIDIA with a version gives "Forceware <version>" alone, and AMD with a
  // Catalyst version gives "<drivers> - Catalyst <version>". Otherwise the text is "<drivers> -
  // <desc>", or just the drivers when desc is empty, and "***N.A.***" when drivers is empty.
  // 1073741823 bytes is one byte short of 1024 MiB, so "1023 Mb" shows that the division
  // truncates.
  const Case cases[] = {
      {"nvidia", 1, "OpenGL 4.5", "nvidia 535.1", "535.1", "", 2147483648ull, false, 0, 71, 50,
       "Forceware 535.1", "2048 Mb", 2, 71.0f},
      {"nvidia, no version", 1, "OpenGL 4.5", "nvidia", "", "", 1073741823ull, false, 0, 0, 0,
       "OpenGL 4.5 - nvidia", "1023 Mb", 2, 0.0f},
      {"amd through the library", 2, "OpenGL 4.6", "amdgpu", "", "6.1", 2147483648ull, true, 65500, 0, 40,
       "OpenGL 4.6 - Catalyst 6.1", "2048 Mb", 3, 65.5f},
      {"amd without the library", 2, "OpenGL 4.6", "amdgpu", "", "", 2147483648ull, false, 0, 0, 48.25f,
       "OpenGL 4.6 - amdgpu", "2048 Mb", 3, 48.25f},
      {"amd, failed call", 2, "OpenGL 4.6", "amdgpu", "", "6.1", 2147483648ull, true, -1, 0, 40,
       "OpenGL 4.6 - Catalyst 6.1", "2048 Mb", 3, 0.0f},
      {"other vendor", 0, "OpenGL 4.5", "", "", "", 0, false, 0, 60, 60, "OpenGL 4.5", "0 Mb", 1, 0.0f},
      {"nothing known", 3, "", "i915", "", "", 0, false, 0, 0, 0, "***N.A.***", "0 Mb", 1, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeCaps caps;
    caps.vendor = c.vendor;
    caps.drivers = c.drivers;
    caps.desc = c.desc;
    caps.nvidia = c.nvidia;
    caps.catalyst = c.catalyst;
    caps.memory = c.memory;
    caps.nvidia_temp = c.nvidia_temp;
    caps.sensor = c.sensor;
    SystemInfo info;
    info.drivers[0] = 'x';  // left over from before: the fill starts from zero
    swirl::fillSystemInfo(info, caps);
    EXPECT_STREQ(info.drivers, c.want_drivers);
    EXPECT_STREQ(info.memory, c.want_memory);
    EXPECT_EQ(info.num_gpus, c.want_gpus);
    EXPECT_STREQ(info.renderer, "Model X");
    EXPECT_STREQ(info.cpu_name, "CPU Y");
    EXPECT_STREQ(info.cpu_speed, "2400 MHz");
    EXPECT_EQ(info.cpu_speed_mhz, 2400);
    EXPECT_STREQ(info.os_name, "Debian 12");
    EXPECT_EQ(info.msaa_samples, 4);

    // A default-constructed path is the one without the library. Only library cases replace it,
    // and they reset first_answer to 0 so that device 0 answers.
    AmdTemperaturePath amd;
    if (c.library) {
      RocmSmi smi;
      smi.init = fakeInit;
      smi.device_id = fakeDeviceId;
      smi.temperature = fakeTemperature;
      first_answer = 0;
      amd = swirl::initAmdTemperaturePath(smi, 2);
    }
    // The fake reads millidegrees when it is called, so setting it after the path is built is
    // enough.
    millidegrees = c.smi_reading;
    EXPECT_FLOAT_EQ(swirl::readGpuTemperature(caps, amd), c.want_celsius);
  }
}

// Cases {first_answer, devices, want_index}: the index is the first one at or past first_answer.
// {5, 2, 2} expects the device count when no index below it answers, and {0, 0, 0} expects 0.
// loaded is expected in all of them.
TEST(GpuTemperature, AmdDeviceIndexIsTheFirstTheLibraryAnswersFor) {
  // init is never set on this RocmSmi, yet every case still expects loaded.
  RocmSmi smi;
  smi.device_id = fakeDeviceId;
  smi.temperature = fakeTemperature;
  struct Case {
    int first_answer, devices, want_index;
  };
  for (const Case& c : {Case{0, 2, 0}, Case{1, 3, 1}, Case{5, 2, 2}, Case{0, 0, 0}}) {
    first_answer = c.first_answer;
    const AmdTemperaturePath amd = swirl::initAmdTemperaturePath(smi, c.devices);
    EXPECT_TRUE(amd.loaded);
    EXPECT_EQ(amd.device_index, c.want_index) << c.first_answer << " of " << c.devices;
  }
  // The reading asks for the index found.
  FakeCaps caps;
  caps.vendor = 2;
  first_answer = 1;
  millidegrees = 70000;
  // With first_answer 1 the path picks index 1, and 70000 millidegrees read back as 70.0.
  EXPECT_FLOAT_EQ(swirl::readGpuTemperature(caps, swirl::initAmdTemperaturePath(smi, 3)), 70.0f);
  EXPECT_EQ(asked_index, 1u);
  // No device-id export: the library path is off and the sensor answers.
  smi.device_id = nullptr;
  caps.sensor = 51.0f;
  EXPECT_FLOAT_EQ(swirl::readGpuTemperature(caps, swirl::initAmdTemperaturePath(smi, 3)), 51.0f);
}

// 65.5 × 1.8 + 32 = 149.9, which truncates to 149. The last check expects the float 1.8 widened to
// double, the sum formed in double and then rounded back to float, which fixes the exact
// arithmetic.
TEST(GpuTemperature, CelsiusToFahrenheitInSinglePrecision) {
  EXPECT_FLOAT_EQ(swirl::celsiusToFahrenheit(0.0f), 32.0f);
  EXPECT_NEAR(swirl::celsiusToFahrenheit(100.0f), 212.0f, 1e-4f);
  EXPECT_EQ(static_cast<int>(swirl::celsiusToFahrenheit(65.5f)), 149);
  EXPECT_EQ(swirl::celsiusToFahrenheit(65.5f), static_cast<float>(65.5 * static_cast<double>(1.8f) + 32.0));
}
