#pragma once
// The two clocks a frame timer needs: a fine performance counter and a coarse
// millisecond tick count, read independently so one can correct the other.

#include <cstdint>

namespace os {

/// Source of time readings. Implementations must be safe to call from any thread.
class Clock {
public:
  virtual ~Clock() = default;
  /// Current value of the high-resolution counter, in counter ticks.
  virtual int64_t performanceCounter() = 0;
  /// Counter ticks per second; 0 when the platform has no high-resolution counter.
  virtual int64_t performanceFrequency() = 0;
  /// Milliseconds since an arbitrary start, wrapping at 2^32.
  virtual uint32_t tickCountMs() = 0;
};

/// The machine's clocks: CLOCK_MONOTONIC in nanoseconds (frequency 1e9) for the
/// counter, CLOCK_MONOTONIC_COARSE in milliseconds for the tick count.
Clock& systemClock();

}  // namespace os
