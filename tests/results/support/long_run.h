#pragma once
// A synthetic run's per-frame series of any length: 60 frames/s with a small
// wobble, the fluid filling to 60000 particles over the first minute, a GPU
// reading each second, and one 900 ms stall at three quarters of the run.

#include <cmath>

#include "results/run_series.h"

namespace testing_support {

inline swirl::RunSeries longRun(double seconds) {
  swirl::RunSeries s;
  const size_t n = static_cast<size_t>(seconds * 60);
  s.frame_ms.resize(n);
  s.physics_ms.resize(n);
  s.particles.resize(n);
  for (size_t i = 0; i < n; ++i) {
    s.frame_ms[i] = 16.0f + static_cast<float>(i % 7) * 0.25f;
    s.physics_ms[i] = 4.0f + static_cast<float>(i % 5) * 0.1f;
    s.particles[i] = static_cast<int32_t>(std::min<size_t>(60000, i * 1000 / 60));
  }
  if (n) s.frame_ms[n * 3 / 4] = 900.0f;
  for (size_t t = 0; t < static_cast<size_t>(seconds); ++t)
    s.gpu_celsius.push_back({static_cast<double>(t), 50.0f + static_cast<float>(t % 600) / 30.0f});
  return s;
}

}  // namespace testing_support
