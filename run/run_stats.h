#pragma once
// What the render thread tells the rest of the program about a run. The
// three flags are single words shared between threads (std::atomic, each
// with one writer side as documented); the figures are written by the render
// thread alone and read by other threads only after it has ended.

#include <atomic>
#include <cstdint>

namespace swirl {

/// Run statistics and end-of-run flags.
struct RunStats {
  std::atomic<int32_t> run_complete{0};        ///< 1 ends both loops; set by either thread, never cleared
  std::atomic<int32_t> benchmark_complete{0};  ///< 1 when a benchmark reached its end condition
  std::atomic<int32_t> demo_ready{0};          ///< 1 once the demo is built; never cleared
  uint32_t elapsed_ms = 0;      ///< sum of clamped frame times since the loop started, paused time included
  uint32_t frames = 0;          ///< frames begun while the simulation was not paused
  int32_t fps_current = 0;      ///< frames drawn in the last completed one-second window
  int32_t fps_min = 10000;      ///< lowest window count; 10000 until the first window completes
  int32_t fps_max = 0;          ///< highest window count
  int32_t fps_avg = 0;          ///< integer mean of the window counts
  int32_t result_fps_min = 0;   ///< fps_min when the benchmark ended
  int32_t result_fps_max = 0;   ///< fps_max when the benchmark ended
  int32_t result_fps_avg = 0;   ///< fps_avg when the benchmark ended
  uint32_t result_frames = 0;   ///< frames when the benchmark ended (a time-based run's score)
};

/// The process-wide record.
extern RunStats run_stats;

}  // namespace swirl
