#pragma once
// Milliseconds since the last reset, counted on the fine performance counter
// and kept within 100 ms of the coarse tick count. When the two disagree by
// more than 100 ms the counter's base moves so the timer follows the tick
// count again: a counter that jumped ahead loses the jump (but never more
// than the time since the previous read, so the timer never runs backwards),
// a counter that lags jumps forward. The frequency is re-read every 200th
// read.
//
// A frequency of 0 or less (no usable high-resolution counter) would divide
// by zero; the timer then counts on the tick count alone: elapsed = tick
// count - tick count at reset, and the drift correction has nothing to do.

#include <cstdint>

#include "os/clock.h"

namespace swirl {

/// The render thread's frame clock. Not thread-safe; after start-up only the render thread uses it.
class FrameTimer {
public:
  /// Resets at once on `clock` (not owned; must outlive the timer).
  explicit FrameTimer(os::Clock& clock);

  /// Starts the time at 0.
  void reset();
  /// Milliseconds since the last reset (signed 32-bit; wraps after ~24 days).
  int32_t elapsedMs();
  /// Microseconds since the last reset on the same base as elapsedMs (which it neither reads nor
  /// changes); on the tick count, in whole ms, when there is no counter. Exact for any run length.
  int64_t elapsedUs();

  int64_t base_count = 0;   ///< counter value of time 0
  int64_t frequency = 0;    ///< counter ticks per second
  uint32_t base_ticks = 0;  ///< tick count at the last reset, ms
  int64_t last_delta = 0;   ///< counter ticks since base_count at the previous read, after correction
  int32_t read_count = 0;   ///< reads since the last frequency refresh, 0..199

private:
  os::Clock& clock_;
};

}  // namespace swirl
