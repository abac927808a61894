#pragma once
// What the results read of a run's settings: the record the program fills
// from its own settings when the run has ended.

#include <cstdint>

namespace swirl {

/// The run's settings as the score, the dialog, the submission and the results file report them. Plain data.
struct RunSummary {
  int32_t width = 0;              ///< window (or screen) width, pixels
  int32_t height = 0;             ///< window (or screen) height, pixels
  int32_t msaa = 0;               ///< requested multisample count, 0 = none
  int32_t fullscreen = 0;         ///< 1 = the display mode was switched
  int32_t run_mode = 0;           ///< 1 = benchmarking; anything else = stability test
  int32_t time_based = 1;         ///< 1 = ended after max_time ms; 0 = after max_frames frames
  int32_t max_time = 0;           ///< benchmark length, ms
  int32_t max_frames = 0;         ///< benchmark length, frames
  int32_t num_max_particles = 0;  ///< fluid capacity
  int32_t particles_rate = 0;     ///< emitter rate, particles/s
  int32_t xtreme_burning = 0;     ///< extreme-load flag
};

}  // namespace swirl
