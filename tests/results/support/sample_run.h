/*
 * Builds one ResultsInput holding every field the results, record and submission tests read, so
 * each test starts from the same known figures and overrides only what it checks.
 */
#pragma once
// A finished one-minute windowed benchmark on a plausible machine, for the results tests.

#include <cstring>

#include "results/benchmark_record.h"

namespace testing_support {

inline swirl::ResultsInput sampleRun() {
  swirl::ResultsInput in;
  in.settings.width = 1280;
  in.settings.height = 1024;
  in.settings.run_mode = 1;
  in.settings.time_based = 1;
  // With time_based set, 60000 ms is the 60-second duration that the record tests expect.
  in.settings.max_time = 60000;
  in.settings.num_max_particles = 60000;
  in.settings.particles_rate = 2000;
  in.result_frames = 1234;
  in.system.msaa_samples = 4;
  in.system.num_gpus = 1;
  in.system.cpu_speed_mhz = 2400;
  std::strcpy(in.system.renderer, "llvmpipe (LLVM 15.0.6, 256 bits)");
  std::strcpy(in.system.drivers, "Mesa 22.3.6");
  std::strcpy(in.system.cpu_name, "Intel(R) Core(TM) i5");
  std::strcpy(in.system.cpu_speed, "2400 MHz");
  std::strcpy(in.system.memory, "16384 Mb");
  std::strcpy(in.system.os_name, "Debian GNU/Linux 12");
  in.physx_version = 132622;
  in.gpu_vendor_id = 0x10de;
  in.gpu_device_id = 0x1f00;
  return in;
}

}  // namespace testing_support
