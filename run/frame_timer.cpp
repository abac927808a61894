/*
 * Implements the frame clock on an os::Clock; elapsedMs corrects the counter base against the tick
 * count, and elapsedUs reads that base without changing it.
 */
#include "run/frame_timer.h"

namespace swirl {

FrameTimer::FrameTimer(os::Clock& clock) : clock_(clock) { reset(); }

void FrameTimer::reset() {
  frequency = clock_.performanceFrequency();
  base_count = clock_.performanceCounter();
  base_ticks = clock_.tickCountMs();
  last_delta = 0;
  read_count = 0;
}

int32_t FrameTimer::elapsedMs() {
  int64_t now = clock_.performanceCounter();
  if (++read_count >= 200) {
    read_count = 0;
    frequency = clock_.performanceFrequency();
  }
  if (frequency <= 0) return static_cast<int32_t>(clock_.tickCountMs() - base_ticks);

  int64_t delta = now - base_count;
  int64_t ms = delta * 1000 / frequency;
  // Unsigned arithmetic keeps the difference correct across a tick-count wrap.
  int32_t drift = static_cast<int32_t>(base_ticks + static_cast<uint32_t>(ms) - clock_.tickCountMs());
  if (drift < -100 || drift > 100) {
    int64_t since_last = delta - last_delta;
    int64_t adjust = static_cast<int64_t>(drift) * frequency / 1000;
    // Example: a counter 250 ms ahead at 1 MHz asks for 250000 ticks; if only 16000 ticks have
    // passed since the last read, only 16000 are taken.
    if (adjust >= since_last) adjust = since_last;
    base_count += adjust;
    delta -= adjust;
    ms = delta * 1000 / frequency;
  }
  last_delta = delta;
  return static_cast<int32_t>(static_cast<uint32_t>(ms));
}

int64_t FrameTimer::elapsedUs() {
  if (frequency <= 0) return static_cast<int64_t>(static_cast<uint32_t>(clock_.tickCountMs() - base_ticks)) * 1000;
  // Split so that delta * 1e6 cannot overflow: a nanosecond counter would after 2.5 hours.
  int64_t delta = clock_.performanceCounter() - base_count;
  // Example: a delta of 2500000 at 1 MHz gives 2000000 + 500000 us.
  return delta / frequency * 1'000'000 + delta % frequency * 1'000'000 / frequency;
}

}  // namespace swirl
