/*
 * Defines the process-wide frame-time store and works out the room that a run's settings ask for.
 */
#include "run/frame_times.h"

namespace swirl {

FrameTimes frame_times;

void FrameTimes::reserve(size_t capacity) {
  data_ = capacity ? std::make_unique<float[]>(capacity) : nullptr;
  capacity_ = capacity;
  kept_ = 0;
  dropped_ = 0;
}

size_t frameTimesCapacity(const RenderSettings& s) {
  constexpr uint64_t kMax = 16u << 20;
  uint64_t n;
  if (s.time_based == 1)
    n = s.max_time > 0 ? static_cast<uint64_t>(s.max_time) * 4 : kMax;
  else
    n = s.max_frames > 0 ? static_cast<uint64_t>(s.max_frames) + 1 : kMax;
  // Example: max_time 60000 gives 240000 frames; the cap is 16777216 frames.
  return static_cast<size_t>(n < kMax ? n : kMax);
}

}  // namespace swirl
