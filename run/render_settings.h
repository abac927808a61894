#pragma once
// What the render loop reads of a run's settings: its own record, filled by
// the program from the run settings before the thread starts and owned by
// the render thread from then on (it clears `fullscreen` in its own copy
// after a failed start, so no other thread ever sees a write).

#include <cstdint>

namespace swirl {

/// The render loop's settings; the fields mean what the run settings' fields of the same name mean.
struct RenderSettings {
  int32_t width = 1280;                   ///< window (or screen) width, pixels
  int32_t height = 1024;                  ///< window (or screen) height, pixels
  int32_t fullscreen = 0;                 ///< 1 = display mode switched
  int32_t run_mode = 1;                   ///< 1 = benchmarking; anything else = stability test
  int32_t time_based = 1;                 ///< 1 = ends after max_time ms; 0 = after max_frames frames
  int32_t max_time = 60000;               ///< benchmark length, ms
  int32_t max_frames = 0;                 ///< benchmark length, frames
  int32_t rendering_thread_priority = 0;  ///< render thread priority, Windows scale
  int32_t rendering_cpu_affinity = 1;     ///< render thread affinity mask
};

}  // namespace swirl
