#pragma once
// The result of a finished benchmark as the results dialog sees it, and the
// fixed-size record it fills for a submission. Every text field of the
// record is NUL-terminated within its width; the URL-safe forms and the
// hardware address are filled by the submission itself.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "results/run_series.h"
#include "results/run_summary.h"
#include "results/system_info.h"

namespace swirl {

/// What stepping the fluid cost over the run.
struct FluidCost {
  int32_t solver_threads = 0;    ///< the solver's worker threads, the stepping thread included (0: unknown)
  std::string kernel_target;     ///< instruction set of the solver's passes, e.g. "AVX2"
  uint64_t steps = 0;            ///< fixed 0.02 s sub-steps taken
  uint64_t particle_steps = 0;   ///< live particles at each step's start, summed over the steps
  uint64_t step_ns = 0;          ///< wall time of those steps, ns
};

/// Everything the results read about a finished run. Plain data, filled by the program after the render thread ended.
struct ResultsInput {
  RunSummary settings;            ///< the run's settings
  uint32_t result_frames = 0;      ///< frames when the benchmark ended (a time-based score)
  uint32_t elapsed_ms = 0;         ///< run time in ms (a frame-based score)
  int32_t fps_min = 0;             ///< once-a-second frame rates when the benchmark ended
  int32_t fps_max = 0;
  int32_t fps_avg = 0;
  SystemInfo system;               ///< the machine summary
  uint32_t physx_version = 0;      ///< physics driver version from the registry, 0 when absent
  int32_t gpu_vendor_id = 0;       ///< display device's vendor id
  int32_t gpu_device_id = 0;       ///< display device's device id
  bool hardware_physx = false;     ///< the fluid ran on physics hardware
  uint32_t frames = 0;             ///< frames counted when the run ended
  int32_t particles_end = 0;       ///< live particles when the run ended
  const float* frame_times = nullptr;  ///< per-frame times in ms, in frame order (not owned)
  size_t frame_time_count = 0;     ///< entries of frame_times
  FluidCost physics;               ///< the fluid's cost
  const RunSeries* series = nullptr;  ///< the run's per-frame series (not owned); null when not recorded
  const std::vector<ResultsInput>* runs = nullptr;  ///< a repeated benchmark's runs in order, this one last (not owned)
};

/// What the user typed (or a script passed); null or "" for none.
struct UserFields {
  const char* email = nullptr;     ///< at most 126 characters are kept
  const char* user_name = nullptr; ///< cut to 63 characters
  const char* gpuz_id = nullptr;   ///< at most 126 characters are kept
  const char* cpuz_id = nullptr;   ///< at most 126 characters are kept
};

/// The submission record; zero-filled before it is filled.
struct BenchmarkRecord {
  int32_t reserved;          ///< always 0
  int32_t score;             ///< tvMarks
  int32_t duration_s;        ///< whole seconds
  int32_t width;
  int32_t height;
  int32_t msaa;              ///< samples the renderer really used
  int32_t fullscreen;
  int32_t gpu_vendor_id;
  int32_t gpu_device_id;
  int32_t cpu_speed_mhz;
  int32_t num_gpus;
  uint32_t physx_version;    ///< unsigned, as the registry holds it
  int32_t physx_mode_used;   ///< 1 software, 2 hardware
  char email[128];
  char email_url[256];
  char mac_address[32];
  char renderer[128];
  char renderer_url[256];
  char drivers[128];
  char drivers_url[256];
  char cpu_name[128];
  char cpu_name_url[256];
  char os_name[128];
  char os_name_url[256];
  char user_name[128];
  char user_name_url[255];
  char gpuz_id[128];
  char gpuz_id_url[255];
  char cpuz_id[128];
  char cpuz_id_url[255];
};

/// A time-based run's length in whole seconds: max_time taken as unsigned, times the single-precision 0.001, truncated.
int32_t durationSeconds(int32_t max_time_ms);
/// The e-mail check: empty passes; otherwise "@" present and only letters, digits, "@", "." and "-".
bool emailFormatValid(const char* email);
/// Zero-fills `record` and fills its numbers and raw texts from `input` and `user`.
void fillBenchmarkRecord(const ResultsInput& input, const UserFields& user, BenchmarkRecord& record);

}  // namespace swirl
