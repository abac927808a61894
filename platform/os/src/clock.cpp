/*
 * Provides the process-wide Clock, one SystemClock made on first use, reading the monotonic clock
 * so wall-clock changes never move it.
 */
#include "os/clock.h"

#include <ctime>

namespace os {
namespace {

class SystemClock final : public Clock {
public:
  int64_t performanceCounter() override {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Counts nanoseconds, matching performanceFrequency's 1e9 ticks per second.
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
  }
  int64_t performanceFrequency() override { return 1000000000; }
  uint32_t tickCountMs() override {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    // Milliseconds truncated to 32 bits, so the count wraps about every 49.7 days.
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
  }
};

}  // namespace

Clock& systemClock() {
  static SystemClock clock;
  return clock;
}

}  // namespace os
