#pragma once
// What the demo needs to know about the run it draws. The caller fills it
// from the program's run settings before cDemo::init; the demo keeps its own
// copy and never looks at the program's settings, so the demo layer stands
// below the application and a test or tool can build a demo on its own.

#include <cstdint>

namespace swirl {

/// The demo's run parameters; plain values, set before cDemo::init and read-only afterwards.
struct DemoSettings {
  int32_t run_mode = 1;             ///< 1 = benchmarking (orbit camera, progress bar); else stability test
  int32_t msaa = 0;                 ///< multisample count asked for, 0 = none
  int32_t time_based = 1;           ///< 1 = the run ends after max_time ms; 0 = after max_frames frames
  int32_t max_time = 60000;         ///< benchmark length, ms (time-based runs)
  int32_t max_frames = 0;           ///< benchmark length, frames (frame-based runs)
  int32_t num_max_particles = 60000;///< fluid capacity, particles
  int32_t particles_rate = 2000;    ///< emitter rate, particles/s
};

}  // namespace swirl
