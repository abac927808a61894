#pragma once
// The stability test's watch over a running demo. The render loop calls
// frameDone after every frame; the monitor then
//  - reads GL's error flags (and the driver's debug messages, where it has
//    them) and counts every error with its code;
//  - checks the fluid's particles (fluid_sanity.h);
//  - every check interval asks the fluid to run its next step twice and
//    compare (physics check), and re-renders the scene frozen at the first
//    check to compare it with its first rendering (pixel check);
//  - once a second reads the sensors and the fluid's live count (for the
//    warm-up, see WarmUp);
//  - times each frame for the per-minute frame rates and the stalls (a
//    frame's time runs from the end of the monitor's work after the frame
//    before, so the checks' own drawing never counts as a stall);
//  - keeps the overlay's check line and writes a log line per error found.
// Errors count from the first frame on; the warm-up only keeps the frame
// rates and stalls of a scene still filling up out of the verdict.
// finish() prints the verdict and writes the results file's section.
//
// Threads: frameDone and lengthReached on the render thread; finish on the
// main thread after the render thread has ended.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "stability/fluid_sanity.h"
#include "stability/pixel_check.h"
#include "stability/stability_tally.h"

namespace swirl {

/// How the stability test runs.
struct StabilityOptions {
  double length_seconds = 0;            ///< ends the test after this long; 0 = until the user ends it
  double check_interval_seconds = 10;   ///< seconds between pixel and physics checks (default 10)
  std::string sys_root = "/sys";        ///< where the sensors are read
  std::string results_file;             ///< gets the "stability" section; empty = no file
};

/// Faults a test puts in on purpose. Each is called on the render thread; null = none.
struct StabilityFaults {
  /// After frame `frame` (from 0) was drawn, before its GL errors are read.
  std::function<void(uint64_t frame)> after_frame;
  /// With pixel check `check`'s read-back (RGBA, rows bottom first) before it is compared; check 0 is the
  /// first drawing, which the later ones (from 1) are compared with.
  std::function<void(uint64_t check, std::span<uint8_t> rgba)> pixel_readback;
  /// During physics check `check` (from 1), between the live step and the comparison, with the live fluid.
  std::function<void(uint64_t check, NxFluid& fluid)> physics_live_step;
};

/// The watch over one stability test.
class StabilityMonitor {
public:
  explicit StabilityMonitor(StabilityOptions options, StabilityFaults faults = {});
  StabilityMonitor(const StabilityMonitor&) = delete;
  StabilityMonitor& operator=(const StabilityMonitor&) = delete;

  /// After each drawn frame of `demo`. Render thread.
  void frameDone(cDemo& demo);
  /// True once the test has run its length. Render thread.
  bool lengthReached() const;
  /// Releases the pixel check's GL objects; call on the render thread before the demo is terminated.
  void releaseGl();
  /// The counts so far (the render thread writes them while it runs).
  const StabilityTally& tally() const { return tally_; }
  /// Ends the test: the verdict line on stdout and in the log, the results
  /// file when asked for (a failure to write it goes to stderr). True when the run passed. Main thread.
  bool finish();
  /// True when finish could not write the results file asked for.
  bool resultsFileFailed() const { return results_file_failed_; }

private:
  using Clock = std::chrono::steady_clock;
  double secondsSince(Clock::time_point t) const;
  void readGlErrors(double now);
  void checkFluid(cDemo& demo, double now);
  void everySecond(cDemo& demo, double now);
  void runChecks(cDemo& demo, double now);
  void updateOverlay(cDemo& demo, double now);
  static void physicsHook(void* self, NxFluid& fluid);

  StabilityOptions options_;
  StabilityFaults faults_;
  StabilityTally tally_;
  FluidSanityCheck sanity_;
  PixelCheck pixels_;
  std::optional<Clock::time_point> start_;
  Clock::time_point last_frame_;
  double next_second_ = 0, next_check_ = 0;
  WarmUp warmup_;
  std::optional<uint64_t> last_throttle_;
  NxFluidStepCheck physics_seen_;
  bool debug_output_ = false;
  bool results_file_failed_ = false;
};

}  // namespace swirl
