#pragma once
// Stand-in for the machine summary until its own header arrives; same fields.

#include <cstdint>

namespace swirl {

/// The machine summary; every text zero-terminated in its 256-byte buffer.
struct SystemInfo {
  int32_t msaa_samples = 0;
  int32_t num_gpus = 0;
  char renderer[256] = {};
  char drivers[256] = {};
  char cpu_name[256] = {};
  char cpu_speed[256] = {};
  char memory[256] = {};
  char os_name[256] = {};
  int32_t cpu_speed_mhz = 0;
};

}  // namespace swirl
