/*
 * Drives FrameTimer with a scripted clock whose high-resolution counter, frequency and millisecond
 * tick count move independently, to fix how the timer reconciles them. Elapsed time is expected to
 * start at zero on construction and to follow the counter while it stays within 100 ms of the tick
 * count. A forward leap of the counter is dropped from the base, and a lagging counter jumps to
 * the tick count. Slow drift is corrected without going backwards. The frequency is re-read every
 * 200th read, and a zero frequency falls back to the tick count.
 */
#include <gtest/gtest.h>

#include "run/frame_timer.h"

namespace {

// Counter and tick count moved by hand; frequency changeable between reads.
struct ScriptedClock : os::Clock {
  // A frequency of 1e9 makes the counter nanoseconds. Ticks start at 5000, so raw readings differ
  // from elapsed values.
  int64_t counter = 1'000'000'000;
  int64_t freq = 1'000'000'000;
  uint32_t ticks = 5000;
  int frequency_reads = 0;
  int64_t performanceCounter() override { return counter; }
  int64_t performanceFrequency() override {
    ++frequency_reads;
    return freq;
  }
  uint32_t tickCountMs() override { return ticks; }
  // Converts milliseconds into counter units at the current frequency, so a later change of freq
  // reinterprets the counter without moving it.
  void advance(int64_t counter_ms, uint32_t tick_ms) {
    counter += counter_ms * freq / 1000;
    ticks += tick_ms;
  }
};

}  // namespace

TEST(FrameTimer, StartsAtZeroAndFollowsAgreeingClocks) {
  ScriptedClock clock;
  swirl::FrameTimer timer(clock);
  EXPECT_EQ(timer.elapsedMs(), 0);
  clock.advance(16, 16);
  EXPECT_EQ(timer.elapsedMs(), 16);
  clock.advance(1000, 1000);
  EXPECT_EQ(timer.elapsedMs(), 1016);
}

TEST(FrameTimer, CounterJumpAheadIsTakenOutOfTheBase) {
  ScriptedClock clock;
  swirl::FrameTimer timer(clock);
  clock.advance(100, 100);
  ASSERT_EQ(timer.elapsedMs(), 100);
  clock.advance(5016, 16);  // the counter leaps 5 s, the tick count moves one frame
  // The 5000 ms surplus of the counter leaves the base; elapsed moves only by the 16 the ticks
  // moved, 100 + 16 = 116.
  EXPECT_EQ(timer.elapsedMs(), 116);
  clock.advance(16, 16);
  EXPECT_EQ(timer.elapsedMs(), 132);
}

TEST(FrameTimer, LaggingCounterJumpsToTheTickCount) {
  ScriptedClock clock;
  swirl::FrameTimer timer(clock);
  clock.advance(800, 1000);
  EXPECT_EQ(timer.elapsedMs(), 1000);
}

TEST(FrameTimer, DisagreementOfExactly100MsIsTolerated) {
  struct Case {
    int64_t counter_ms;
    uint32_t tick_ms;
    int32_t expected;
  } cases[] = {{1100, 1000, 1100}, {900, 1000, 900}, {1101, 1000, 1000}, {899, 1000, 1000}};
  for (const Case& c : cases) {
    ScriptedClock clock;
    swirl::FrameTimer timer(clock);
    clock.advance(c.counter_ms, c.tick_ms);
    EXPECT_EQ(timer.elapsedMs(), c.expected) << c.counter_ms << " vs " << c.tick_ms;
  }
}

TEST(FrameTimer, SlowDriftIsCorrectedWithoutGoingBackwards) {
  ScriptedClock clock;
  swirl::FrameTimer timer(clock);
  int32_t previous = timer.elapsedMs();
  int corrections = 0;
  for (int i = 0; i < 2000; ++i) {
    clock.advance(17, 16);  // counter runs 6 % fast
    int32_t now = timer.elapsedMs();
    EXPECT_GE(now, previous) << "read " << i;
    int32_t ticks_elapsed = static_cast<int32_t>(clock.ticks - 5000);
    // The bound allows the 100 ms tolerance plus one 17 ms read.
    EXPECT_LE(now - ticks_elapsed, 100 + 17) << "read " << i;
    if (now - previous < 17) ++corrections;
    previous = now;
  }
  EXPECT_GT(corrections, 0);
}

TEST(FrameTimer, FrequencyIsReadAgainOnEvery200thRead) {
  ScriptedClock clock;
  swirl::FrameTimer timer(clock);
  ASSERT_EQ(clock.frequency_reads, 1);
  for (int i = 1; i < 200; ++i) timer.elapsedMs();
  EXPECT_EQ(clock.frequency_reads, 1);
  clock.advance(50, 50);
  clock.freq *= 2;  // the counter now ticks twice as fast: the same count means half the time
  // 50 ms of counter units at the old frequency, read at twice the frequency, is 25 ms.
  EXPECT_EQ(timer.elapsedMs(), 25);  // the 200th read already uses the new frequency
  EXPECT_EQ(clock.frequency_reads, 2);
  // The read counter restarts at 0 once the 200th read has re-read the frequency.
  EXPECT_EQ(timer.read_count, 0);
}

TEST(FrameTimer, ZeroFrequencyFallsBackToTheTickCount) {
  ScriptedClock clock;
  clock.freq = 0;
  swirl::FrameTimer timer(clock);
  EXPECT_EQ(timer.elapsedMs(), 0);
  clock.ticks += 250;
  clock.counter += 123456;
  // With a zero frequency the counter's 123456 is ignored, and the 250 ms of ticks are returned.
  EXPECT_EQ(timer.elapsedMs(), 250);
}

TEST(FrameTimer, MicrosecondsAreExactOnLongRunsAndFollowTheTickCountWithoutACounter) {
  ScriptedClock clock;
  swirl::FrameTimer timer(clock);
  clock.counter += 8LL * 3600 * 1'000'000'000 + 1'234'567;  // 8 hours and 1234.567 us on a ns counter
  // 1234.567 µs truncates to 1234, with nothing lost over the 8 hours.
  EXPECT_EQ(timer.elapsedUs(), 8LL * 3600 * 1'000'000 + 1234);

  clock.freq = 0;
  // After reset, with the frequency now zero, microseconds come from the tick count times 1000.
  timer.reset();
  clock.ticks += 1500;
  EXPECT_EQ(timer.elapsedUs(), 1'500'000);
}
